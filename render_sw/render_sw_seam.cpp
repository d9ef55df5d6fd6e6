// Seam for the software renderer, 2D drawing, the screen and the video
// layer until they are built: nothing is drawn, no mode is set, there is
// no default texture and no sky layers, and pixels are one byte.
#include "render_sw/draw.h"
#include "render_sw/render.h"
#include "render_sw/screen.h"
#include "render_sw/vid.h"

int32_t scr_loading_block;
float scr_centertime_off;
int32_t scr_framecount;
float r_origin[3], vpn[3], vright[3], vup[3];

void Draw_CharCell(int, int, int) {}
void Draw_ConBackdrop(int) {}
void Draw_DiscOn() {}
void Draw_DiscOff() {}
void SCR_ComposeFrame() {}
void SCR_LoadingEnd() {}

texture *r_notexture_mip;
int r_pixbytes = 1;
uint16_t r_palette_16bit[256];

void R_BuildNoTexture() {}
void R_SplitSkyLayers(texture *) {}

void SCR_LoadingBegin() {}
void SCR_SetCenterPrint(const char *) {}
void R_PrepareMap() {}
void R_AttachEfrags(client_entity *) {}
void R_UnlinkEfrags(client_entity *) {}
void R_EmitParticleEffect(const float *, const float *, int, int) {}
void R_TrailParticles(const float *, const float *, int) {}
void R_NormalShellParticles(client_entity *) {}
void R_Rebuild_f() {}
void SCR_Setup() {}
void Draw_Setup() {}
void R_Setup() {}
void R_RenderView() {}
void R_ApplyDynamicLights() {}
void R_FreeDynamicEdges() {}
void D_ResetSurfaceCache() {}
void R_SetViewGeometry(const pixelrect &, int, float) {}
uint16_t *d_pzbuffer;
void D_StartSurfaceCache(uint8_t *, int) {}
int32_t r_cache_thrash;
void VID_InitExtra() {}
pic *Draw_CachePic(const char *) {
  static pic nothing;
  return &nothing;
}
