// The video layer's description of the frame being drawn.
#pragma once

#include <cstdint>

struct vid_info {
  uint8_t *buffer;
  uint8_t *colormap;
  uint16_t *colormap_16bit;
  int32_t first_fullbright;
  int32_t row_stride;
  int32_t width;
  int32_t height;
  float aspect;
  int32_t page_count;
  int32_t recalc_view;
  uint8_t *con_buffer;
  int32_t con_row_stride;
  int32_t con_width;
  int32_t con_height;
  int32_t warp_max_width;
  int32_t warp_max_height;
  uint8_t *direct;
};
extern vid_info vid;

// A changed rectangle of the frame; the screen hands a list to present.
struct pixelrect {
  int32_t x, y, width, height;
  pixelrect *next;
};

// Sets the first video mode with the game's palette (768 bytes).
void VID_Setup(const uint8_t *palette);
// Back to text mode 3.
void VID_Teardown();
// The view's colour-shifted palette.
void VID_ApplyPaletteShift(const uint8_t *palette);
