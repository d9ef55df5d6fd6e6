// The internet client's calls into parts not built for it yet: each does
// nothing.  The menus' video hooks stand here until the menus are linked.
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

// status bar, menus
void Sbar_Startup() {}
void Menu_Startup() {}
void Menu_Toggle() {}
void Menu_DispatchKey(int) {}
void CL_OpenQuitMenu() {}

void Menu_BrowserListChanged() {}

// what movement commands and the render list call on
void CL_SpectatorCamAdjust(movecmd *) {}
void CL_SpectatorCamFinish(movecmd *) {}
int Cam_DrawPlayer(int) { return 1; }
void CL_WriteDemoCmd(const clientframe *) {}

// demos, spectator camera
void CL_RegisterDemoCommands() {}
void CL_StopDemoLoop() {}
void CL_StopRecording() {}
void CL_StopPlayback() {}
int CL_GetDemoPacket() { return 0; }
void CL_ResetSpectatorCam() {}

// status bar, view
void CL_StatusBarChanged() {}
void CL_ResetViewSize() {}

// what the renderer and the screen call on: the status bar, the menus and
// the spectator camera
void Sbar_Render() {}
void Sbar_MarkDirty() {}
void Sbar_DrawIntermission() {}
void Sbar_DrawFinale() {}
void Menu_DrawActive() {}
void Menu_PutTextBox(int, int, int, int) {}
void Menu_PutPic(int, int, const pic *) {}
void Menu_PutText(int, int, const char *) {}
void Menu_PutAltText(int, int, const char *) {}
void Menu_OpenOptions() {}
int Cam_DrawViewModel() { return 1; }
void (*menu_video_draw)();
void (*menu_video_key)(int key);
