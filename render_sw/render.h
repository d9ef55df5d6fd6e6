// Renderer front end: what the rest of the engine reads from it.
#pragma once

#include <cstdint>

struct texture;

void R_Setup();
// The checkerboard texture that stands in for missing map textures.
void R_BuildNoTexture();
extern texture *r_notexture_mip;
// Builds the two sky layers from a 256 x 128 sky texture.
void R_SplitSkyLayers(texture *tx);
// Bytes per pixel of the drawing code (1, or 2 for 16-bit colour), and the
// palette in that 16-bit form.
extern int r_pixbytes;
extern uint16_t r_palette_16bit[256];
void R_FreeDynamicEdges();
void D_ResetSurfaceCache();
// The last rendered view: origin and forward, right and up vectors.
extern float r_origin[3], vpn[3], vright[3], vup[3];
