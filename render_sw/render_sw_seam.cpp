// Seam for the software renderer and the VESA modes until they are built:
// no 3D view is drawn, there is no default texture, no sky layers and no
// surface cache, and pixels are one byte.
#include "render_sw/render.h"
#include "render_sw/vid.h"

float r_origin[3], vpn[3], vright[3], vup[3];


texture *r_notexture_mip;
int r_pixbytes = 1;
uint16_t r_palette_16bit[256];

void R_BuildNoTexture() {}
void R_SplitSkyLayers(texture *) {}

void R_PrepareMap() {}
void R_AttachEfrags(client_entity *) {}
void R_UnlinkEfrags(client_entity *) {}
void R_Rebuild_f() {}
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
