// Seam for the software renderer until it is built: no default texture,
// no sky layers, one byte per pixel.
#include "render_sw/render.h"

texture *r_notexture_mip;
int r_pixbytes = 1;
uint16_t r_palette_16bit[256];

void R_BuildNoTexture() {}
void R_SplitSkyLayers(texture *) {}
