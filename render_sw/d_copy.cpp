// The two copies of a finished frame from the back buffer to the screen:
// into the four planes of a planar mode, and a rectangle of a linear one.
#include <cstring>

#include "core/dos.h"
#include "render_sw/render.h"
#include "render_sw/vid_vga.h"

void D_CopyToModeX(const uint8_t *source) {
  // The map mask is selected once; each plane's bytes of a pair of rows
  // go out under its own mask.
  dos_writeport8(0x3C4, 2);
  const int width = vga.width, stride = vid.row_stride, row_bytes = vga.row_bytes;
  for (int y = 0; y < vga.height; y += 2) {
    for (int p = 0; p < 4; p++) {
      dos_writeport8(0x3C5, uint8_t(1 << p));
      for (int r = y; r < y + 2 && r < vga.height; r++) {
        const uint8_t *s = source + r * stride + p;
        uint8_t *d = vga.screen_base + r * row_bytes;
        for (int x = 0; x < width; x += 16, s += 16, d += 4) {
          d[0] = s[0];
          d[1] = s[4];
          d[2] = s[8];
          d[3] = s[12];
        }
      }
    }
  }
}

void D_CopyRect(const uint8_t *source, uint8_t *destination, int width, int height,
                int source_stride, int destination_stride) {
  const size_t words = size_t(width / 4);
  for (int i = 0; i < height; i++) {
    std::memcpy(destination, source, words * 4);
    source += source_stride;
    destination += destination_stride;
  }
}
