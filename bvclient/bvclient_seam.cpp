// The internet client's calls into parts not built for it yet: each does
// nothing.  The renderer's view and frame globals stand here until the
// renderer is linked.
#include "bvclient/bv_ents.h"
#include "bvclient/client.h"
#include "client/input.h"
#include "client/menu.h"
#include "client/sbar.h"
#include "client/view.h"
#include "render_gl/gl_scene.h"
#include "render_gl/gl_vid.h"
#include "net/gamespy.h"
#include "render_sw/draw.h"
#include "render_sw/render.h"
#include "render_sw/screen.h"
#include "render_sw/vid.h"
#include "sim/model.h"
#include "sim/modeldata.h"
#include "sound/cdaudio.h"
#include "sound/sound.h"

// renderer, 2D drawing, screen and video
vid_info vid;
int32_t scr_framecount;
int32_t scr_loading_block;
float r_origin[3], vpn[3], vright[3], vup[3];
void R_BuildNoTexture() {}
void R_PrepareMap() {}
void R_Setup() {}
void VID_Setup(const uint8_t *) {}
void VID_Teardown() {}
void Draw_Setup() {}
// The 2D drawing the menus and the status bar call; weak, so that a test's
// recording stand-in takes their place.
static pic seam_pic;
[[gnu::weak]] pic *Draw_WadPic(const char *) { return &seam_pic; }
[[gnu::weak]] pic *Draw_CachePic(const char *) { return &seam_pic; }
[[gnu::weak]] void Draw_CharCell(int, int, int) {}
[[gnu::weak]] void Draw_Text(int, int, const char *) {}
[[gnu::weak]] void Draw_Pic(int, int, const pic *) {}
[[gnu::weak]] void Draw_TransPic(int, int, const pic *) {}
[[gnu::weak]] void Draw_TransPicRemap(int, int, const pic *, const uint8_t *) {}
[[gnu::weak]] void Draw_SubPic(int, int, const pic *, int, int, int, int) {}
[[gnu::weak]] void Draw_ConBackdrop(int) {}
[[gnu::weak]] void Draw_TileRect(int, int, int, int) {}
[[gnu::weak]] void Draw_Fill(int, int, int, int, int) {}
[[gnu::weak]] void Draw_DimScreen() {}
int32_t scr_copy_everything, scr_full_update, scr_sbar_lines;
float scr_con_current;
void Draw_DiscOn() {}
void Draw_DiscOff() {}
void SCR_Setup() {}
void SCR_ComposeFrame() {}
void SCR_LoadingEnd() {}
void CL_RegisterRendererCommands() {}
void R_ApplyDynamicLights() {}
void R_RenderView() {}
// the GL view blend and hardware gamma
float view_blend[4];
void VID_ApplyHardwareGamma() {}

// input
void IN_Setup() {}
void IN_PollButtons() {}
void IN_Close() {}

// sound and CD audio
void S_Setup() {}
void S_RunFrame(const float *, const float *, const float *, const float *) {}
void S_Teardown() {}
void S_CancelAllSounds(int) {}
void S_LocalSound(const char *) {}
void S_FeedMixer() {}
int32_t snd_gus_active;
sfx_t *S_PrepareSound(const char *) { return nullptr; }
int CDAudio_Init() { return -1; }
void CDAudio_Poll() {}
void CDAudio_Teardown() {}

// GL model data: no textures and nothing for the surfaces until the GL
// renderer is linked
static texture *NoTexture(const char *, uint32_t, uint32_t, const uint8_t *, const uint32_t *, const char *) {
  return nullptr;
}
static texture *NoDefaultTexture() { return nullptr; }
static void NoSurface(model *, bspsurface *) {}
static int OneBytePixels() { return 1; }
static const uint16_t *NoPalette16() { return nullptr; }
static const modeldata_backend modeldata_seam = {NoTexture, NoDefaultTexture, NoSurface, OneBytePixels,
                                                 NoPalette16};
const modeldata_backend *modeldata = &modeldata_seam;

void S_BrowserSound(const char *) {}

// what movement commands and the render list call on
void CL_MouseMove(movecmd *) {}


// models, skin colour translation, status bar, temporary entities, view, music
void CL_BuildTranslation(int) {}
void CL_LinkStaticEntity(render_entity *) {}
void CL_ResetViewSize() {}
void CL_PlayBackgroundTrack(int) {}
void SCR_SetCenterPrint(const char *) {}
void S_EmitSound(int, int, sfx_t *, const float *, float, float) {}
void S_CancelSound(int, int) {}
void S_SpawnStaticSound(sfx_t *, const float *, float, float) {}
void CDAudio_Suspend() {}
void CDAudio_Continue() {}

