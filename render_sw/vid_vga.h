// The VGA driver's pieces that the other video driver shares: the driver
// state, the "video" hunk block, the screen clear, the retrace wait, the
// DAC load and the direct rectangles.
#pragma once

#include <cstdint>

#include "render_sw/vid.h"

// The VGA entries' extra data.
struct vga_mode_extra {
  int32_t needs_back_buffer;
  const uint32_t *program;  // register program; empty for mode 0
};

struct vga_driver_state {
  uint8_t *screen_base;  // near pointer to the screen (A0000h for VGA, page 0 for VESA)
  int32_t row_bytes;  // row_stride / 4 in planar modes, else row_stride
  int32_t width;  // rounded up to a multiple of 32
  int32_t height;
  int32_t planar;
  video_mode *last_set;  // the entry last set by a driver, for clearing
};
extern vga_driver_state vga;

// The "video" block at the hunk's high end for the size in vid: depth
// buffer, surface cache, and the back buffer when asked for (buffer and
// con_buffer then point at it).  0 when it does not fit.
int VGA_AllocBuffers(vid_info *vid, int needs_back_buffer);
// Clears the screen of the entry last set (all planes in planar modes).
void VGA_ClearScreen();
// Reads the input status register (3DAh) until (status & mask) == value,
// in rounds of 100000 reads until 0.1 s have passed: 1 when it was seen.
int VGA_WaitStatus(uint8_t value, uint8_t mask);
// Polls the input status register until the vertical retrace.
void VGA_WaitRetrace();
// Whether the status bit(s) of mask go 0, set, 0 ... ten waits in a row:
// 1 when every wait saw its value.
int VGA_StatusToggles(uint8_t mask);
// The host's colour map (and its first fullbright index) into vid.
void VGA_TakeColormap(vid_info *vid);
// Starts the surface cache in the video block of the last allocation.
void VGA_StartSurfaceCache();
// Copies the list's rectangles that lie inside the frame from the back
// buffer to the screen (rows screen_stride apart).
void VGA_CopyRects(const vid_info *vid, uint8_t *screen, int screen_stride, pixelrect *rects);

int VGA_SetMode(vid_info *vid, video_mode *mode);
void VGA_Present(vid_info *vid, video_mode *mode, pixelrect *rects);
void VGA_LoadPalette(vid_info *vid, video_mode *mode, const uint8_t *palette);
void VGA_PutDirectRect(vid_info *vid, video_mode *mode, int x, int y, const uint8_t *pixels,
                       int width, int height);
void VGA_RestoreDirectRect(vid_info *vid, video_mode *mode, int x, int y, int width, int height);

// Links the eleven VGA modes in front of the list.
void VGA_InitModes();
