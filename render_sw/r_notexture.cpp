// The checkerboard that stands in for missing map textures, shared by
// both renderers.
#include <cstring>

#include "core/zone.h"
#include "render_sw/render.h"
#include "sim/model.h"

// Builds a 16 by 16 two-tone texture and its three smaller mip levels in one hunk block, then
// publishes it through this pointer.
texture *r_notexture_mip;

void R_BuildNoTexture() {
  enum { LEVELS_BYTES = 16 * 16 + 8 * 8 + 4 * 4 + 2 * 2 };
  auto *tx = static_cast<texture *>(Hunk_Alloc(static_cast<int>(sizeof(texture)) + LEVELS_BYTES, "notexture"));
  std::strcpy(tx->name, "notexture");
  tx->width = tx->height = 16;
  // Offsets count from the start of the header, not of the pixels: level 1 lies at sizeof(texture)
  // + 256.
  uint32_t offset = sizeof(texture);
  for (int m = 0; m < 4; m++) {
    int size = 16 >> m;
    tx->offsets[m] = offset;
    uint8_t *dest = reinterpret_cast<uint8_t *>(tx) + offset;
    for (int y = 0; y < size; y++)
      for (int x = 0; x < size; x++)
        dest[y * size + x] = ((x < size / 2) == (y < size / 2)) ? 255 : 0;
    offset += static_cast<uint32_t>(size * size);
  }
  r_notexture_mip = tx;
}
