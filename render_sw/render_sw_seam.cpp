// Seam for the software renderer and the VESA modes until they are built:
// no sky layers, no particles and no VESA modes.
#include "render_sw/render.h"
#include "render_sw/vid.h"

void R_SplitSkyLayers(texture *) {}

void R_EmitParticleEffect(const float *, const float *, int, int) {}
void R_TrailParticles(const float *, const float *, int) {}
void R_NormalShellParticles(client_entity *) {}
void VID_InitExtra() {}
