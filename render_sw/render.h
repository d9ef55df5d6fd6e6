// Renderer front end and the surface cache.
#pragma once

void R_Setup();
// The checkerboard texture that stands in for missing ones.
void R_BuildNoTexture();
void R_FreeDynamicEdges();
void D_ResetSurfaceCache();
// The last rendered view: origin and forward, right and up vectors.
extern float r_origin[3], vpn[3], vright[3], vup[3];
