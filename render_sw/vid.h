// The video layer: the list of video modes, mode switching, the per-frame
// present, the palette and the direct rectangles drawn on the visible
// screen at once.  It owns the description of the frame being drawn
// (vid_info), which every drawing module reads.
#pragma once

#include <cstdint>

struct cvar;

struct vid_info {
  uint8_t *buffer;  // the frame being drawn
  uint8_t *colormap;  // the host's 64-level colour map
  uint16_t *colormap_16bit;
  int32_t first_fullbright;
  int32_t row_stride;
  int32_t width;
  int32_t height;
  float aspect;  // height / width * 4/3
  int32_t page_count;
  int32_t recalc_view;  // the screen must recompute its view rectangles
  uint8_t *con_buffer;  // the console's target: the frame buffer in every mode here
  int32_t con_row_stride;
  int32_t con_width;
  int32_t con_height;
  int32_t warp_max_width;  // always 320
  int32_t warp_max_height;  // always 200
  uint8_t *direct;  // the visible screen memory; null before the first mode
};
extern vid_info vid;

// A changed rectangle of the frame; the screen hands a list to present.
struct pixelrect {
  int32_t x, y, width, height;
  pixelrect *next;
};

// One entry of the mode list.  set_mode returns 1 done, 0 the hardware
// refused, -1 not enough memory.
struct video_mode {
  video_mode *next;
  const char *name;  // "320x240"
  const char *header;  // group heading printed before the entry, or null
  int32_t width, height;
  float aspect;
  int32_t row_stride;
  int32_t planar;  // 1 for the planar (mode-X) layout
  int32_t page_count;
  void *extra;  // the driver's own data
  int (*set_mode)(vid_info *vid, video_mode *mode);
  void (*present)(vid_info *vid, video_mode *mode, pixelrect *rects);
  void (*load_palette)(vid_info *vid, video_mode *mode, const uint8_t *palette);
  void (*put_direct_rect)(vid_info *vid, video_mode *mode, int x, int y, const uint8_t *pixels,
                          int width, int height);
  void (*restore_direct_rect)(vid_info *vid, video_mode *mode, int x, int y, int width,
                              int height);
};

// The mode variables other drivers and the menus read.
extern cvar *vid_mode, *vid_wait, *vid_nopageflip, *vid_wait_override, *vid_default_mode;

// Start-up (not on a dedicated server): variables, commands, the mode list
// (the extra modes unless -stdvid, then the eleven VGA modes in front),
// the first mode with the game's palette (768 bytes), the menu entries.
void VID_Setup(const uint8_t *palette);
// Back to text mode 3; any mode test ends.
void VID_Teardown();

// 1 done, 0 failed (the previous mode stays).
int VID_SetMode(int number, const uint8_t *palette);
// The entry of a mode number; an empty list or a number off its end is
// fatal.
video_mode *VID_GetModePtr(int number);
int VID_ModeCount();
// The mode's name, and its group heading when header is given; null for a
// number that is not in the list.
const char *VID_DescribeMode(int number, const char **header = nullptr);
// The number of the current mode, -1 before the first.
int VID_CurrentMode();
// Whether a mode of this size fits in memory beside the game.
bool VID_ModeFits(int width, int height, int row_stride, int needs_back_buffer);
// Links count entries, first .. last, in front of the list; the drivers
// call it at start-up (the extra modes first, the VGA modes last).
void VID_PrependModes(video_mode *first, video_mode *last, int count);
// The extra (VESA) modes, found at start-up.
void VID_InitExtra();

// Copies the palette into the current one (unless it is that buffer) and
// loads it into the hardware.
void VID_LoadPalette(const uint8_t *palette);
// The view's colour-shifted palette.
void VID_ApplyPaletteShift(const uint8_t *palette);
// The palette last loaded (768 bytes).
const uint8_t *VID_CurrentPalette();

// The per-frame step: shows the changed rectangles, switches to a new
// vid_mode and ends a mode test.
void VID_Present(pixelrect *rects);

// The loading disc: pixels drawn on the visible screen, with what was
// under them kept and put back.  0 < width <= 24, a multiple of 4, and
// 0 < height <= 24 (a multiple of 4 to restore); others are ignored.
void VID_PutDirectRect(int x, int y, const uint8_t *pixels, int width, int height);
void VID_RestoreDirectRect(int x, int y, int width, int height);

// The video-mode menu screen's draw and key entries.
void VID_MenuDraw();
void VID_MenuKey(int key);

// Runs a register program: commands 1 (port, value), 2 (port, and, or),
// 3 (port, value as an index/data pair), ending with 0.
void VideoRegisterSet(const uint32_t *program);
