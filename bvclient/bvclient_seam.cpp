// The internet client's calls into parts not built for it yet: each does
// nothing.
#include "bvclient/bv_ents.h"
#include "bvclient/client.h"
#include "client/input.h"
#include "client/menu.h"
#include "client/sbar.h"
#include "client/view.h"
#include "net/gamespy.h"
#include "render_gl/gl_bv.h"
#include "render_sw/draw.h"
#include "render_sw/render.h"
#include "render_sw/screen.h"
#include "render_sw/vid.h"
#include "sim/model.h"
#include "sim/modeldata.h"
#include "sound/cdaudio.h"
#include "sound/sound.h"

// what movement commands and the render list call on
void CL_SpectatorCamAdjust(movecmd *) {}
void CL_SpectatorCamFinish(movecmd *) {}
int Cam_DrawPlayer(int) { return 1; }

// spectator camera
void Cam_Reset() {}
int Cam_AutoCamState() { return 0; }
int Cam_TrackedSlot() { return 0; }

// view
void CL_ResetViewSize() {}

// the spectator camera's say on the weapon model
int Cam_DrawViewModel() { return 1; }
