// The software renderer's model data: textures are records on the hunk
// with their pixels behind them, a sky texture is split into the sky
// layers, and missing textures use the renderer's checkerboard.
#include <cstring>

#include "core/zone.h"
#include "render_sw/render.h"
#include "sim/model.h"
#include "sim/modeldata.h"

static texture *SW_CreateTexture(const char *name, uint32_t width, uint32_t height,
                                 const uint8_t *pixels, const uint32_t mip_offsets[4],
                                 const char *hunk_name) {
  texture *tx = Mod_CopyTextureRecord(name, width, height, pixels, mip_offsets, hunk_name);
  // The sky layers are the two 128 x 128 halves of a 256 x 128 texture;
  // the splitter refuses any other size with a warning.
  if (!std::strncmp(name, "sky", 3)) R_SplitSkyLayers(tx);
  return tx;
}

static texture *SW_DefaultTexture() { return r_notexture_mip; }

static void SW_CreateSurface(model *, bspsurface *) {}

static int SW_PixelBytes() { return r_pixbytes; }

static const uint16_t *SW_Palette16() { return r_palette_16bit; }

const modeldata_backend modeldata_sw = {SW_CreateTexture, SW_DefaultTexture, SW_CreateSurface,
                                        SW_PixelBytes, SW_Palette16};
const modeldata_backend *modeldata = &modeldata_sw;
