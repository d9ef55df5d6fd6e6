// The internet client's calls into parts not built for it yet: each does
// nothing.  The renderer's view and frame globals stand here until the
// renderer is linked.
#include "bvclient/client.h"
#include "client/input.h"
#include "client/menu.h"
#include "client/sbar.h"
#include "client/view.h"
#include "net/gamespy.h"
#include "render_sw/draw.h"
#include "render_sw/render.h"
#include "render_sw/screen.h"
#include "render_sw/vid.h"
#include "sim/model.h"
#include "sound/cdaudio.h"
#include "sound/sound.h"

// renderer, 2D drawing, screen and video
vid_info vid;
int32_t scr_framecount;
int32_t scr_loading_block;
float r_origin[3], vpn[3], vright[3], vup[3];
void R_BuildNoTexture() {}
void R_Setup() {}
void VID_Setup(const uint8_t *) {}
void VID_Teardown() {}
void Draw_Setup() {}
void Draw_CharCell(int, int, int) {}
void Draw_ConBackdrop(int) {}
void Draw_DiscOn() {}
void Draw_DiscOff() {}
void SCR_Setup() {}
void SCR_ComposeFrame() {}
void SCR_LoadingEnd() {}
void CL_RegisterRendererCommands() {}

// view, status bar, menus, input
void V_Startup() {}
void Sbar_Startup() {}
void Menu_Startup() {}
void Menu_Toggle() {}
void Menu_DispatchKey(int) {}
void CL_OpenQuitMenu() {}
void IN_Setup() {}
void IN_PollButtons() {}
void IN_Close() {}

// sound and CD audio
void S_Setup() {}
void S_RunFrame(const float *, const float *, const float *, const float *) {}
void S_Teardown() {}
void S_CancelAllSounds(int) {}
void S_LocalSound(const char *) {}
int CDAudio_Init() { return -1; }
void CDAudio_Poll() {}
void CDAudio_Teardown() {}

// model cache
void Mod_Setup() {}

void Menu_BrowserListChanged() {}
void S_BrowserSound(const char *) {}

// HTTP downloads
void CL_HTTP_Init() {}
void CL_HTTP_Frame() {}
void CL_HTTP_Shutdown() {}

// movement, entities, prediction
void CL_SendCmd() {}
void CL_ForwardToServer() {}
void CL_SetUpPlayerPrediction(int) {}
void CL_PredictMove() {}
void CL_EmitEntities() {}
void CL_DecayLights() {}
void CL_RegisterOtherVariables() {}

// downloads, demos, skins, spectator camera
void CL_ParseChunk() {}
void CL_AbandonTransfers() {}
void CL_ResetDownloadRate() {}
void CL_RegisterDownloadCommands() {}
void CL_RegisterDemoCommands() {}
void CL_RegisterSkinCommands() {}
void CL_StopDemoLoop() {}
void CL_StopRecording() {}
void CL_StopPlayback() {}
int CL_GetDemoPacket() { return 0; }
void CL_ResetSpectatorCam() {}

void CL_ParsePacketEntities(int) {}
void CL_ParsePlayerinfo() {}
void CL_ParseProjectiles() {}
void CL_ResetProjectiles() {}
void CL_ReadEntityDelta(const netentity *, netentity *, int) {}
void CL_SetSolidEntities() {}
dyn_light *CL_AllocDlight(int) { return nullptr; }

// models, skins, status bar, temporary entities, view, music
void CL_ClearModels() {}
void CL_SkinForSlot(int) {}
void CL_BuildTranslation(int) {}
void CL_LinkStaticEntity(render_entity *) {}
void CL_StatusBarChanged() {}
void CL_ParseTempEntity() {}
void CL_ClearTempEntities() {}
void CL_ParseDamage() {}
void CL_ResetViewSize() {}
void CL_PlayBackgroundTrack(int) {}
void SCR_SetCenterPrint(const char *) {}
void S_EmitSound(int, int, sfx_t *, const float *, float, float) {}
void S_CancelSound(int, int) {}
void S_SpawnStaticSound(sfx_t *, const float *, float, float) {}
void CDAudio_Suspend() {}
void CDAudio_Continue() {}

// downloads
void CL_ParseDownload() {}
void CL_SoundDownloadCheck() {}
void CL_ModelDownloadCheck() {}
