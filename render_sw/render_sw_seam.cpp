// Seam for the software renderer, 2D drawing, the screen and the video
// layer until they are built: no 2D drawing, no mode is set, no sky
// layers and no particles.
#include "render_sw/draw.h"
#include "render_sw/render.h"
#include "render_sw/screen.h"
#include "render_sw/vid.h"

int32_t scr_loading_block;
float scr_centertime_off;
int32_t scr_framecount;
int32_t scr_sbar_lines;

void Draw_CharCell(int, int, int) {}
void Draw_ConBackdrop(int) {}
void Draw_DiscOn() {}
void Draw_DiscOff() {}
void SCR_ComposeFrame() {}
void SCR_LoadingEnd() {}

void R_SplitSkyLayers(texture *) {}

void SCR_LoadingBegin() {}
void SCR_SetCenterPrint(const char *) {}
void R_EmitParticleEffect(const float *, const float *, int, int) {}
void R_TrailParticles(const float *, const float *, int) {}
void R_NormalShellParticles(client_entity *) {}
void SCR_Setup() {}
void Draw_Setup() {}
void VID_InitExtra() {}
pic *Draw_CachePic(const char *) {
  static pic nothing;
  return &nothing;
}
