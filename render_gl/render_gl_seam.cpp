// Entry points of the GL renderer's parts that are not built yet: each
// does nothing, and leaves this file when its part lands.
#include "client/client.h"
#include "render_gl/gl_render.h"
#include "render_sw/render.h"
#include "render_sw/vid.h"
#include "sim/modeldata.h"

// The view pass and its view state.
float r_origin[3], vpn[3], vright[3], vup[3];
void R_RenderView() {}
void R_ApplyDynamicLights() {}
// The colour-shift palette: the GL view blend takes its place.
void VID_ApplyPaletteShift(const uint8_t *) {}

// Efrags of static entities.
void R_AttachEfrags(client_entity *) {}
void R_UnlinkEfrags(client_entity *) {}

// The new map (lightmaps, world textures) and the player skins.
void R_PrepareMap() {}
void R_TranslateSkin(int) {}

// GL model data: textures, surfaces.
static texture *Seam_CreateTexture(const char *, uint32_t, uint32_t, const uint8_t *,
                                   const uint32_t[4], const char *) {
  return nullptr;
}
static texture *Seam_DefaultTexture() { return nullptr; }
static void Seam_CreateSurface(model *, bspsurface *) {}
static int Seam_PixelBytes() { return 1; }
static const uint16_t *Seam_Palette16() { return nullptr; }
static const modeldata_backend modeldata_seam = {Seam_CreateTexture, Seam_DefaultTexture,
                                                 Seam_CreateSurface, Seam_PixelBytes,
                                                 Seam_Palette16};
const modeldata_backend *modeldata = &modeldata_seam;
