// The host's display: where the stand-in machine's frames go, and where
// the host's keyboard and mouse come from.
//
// Back-ends, chosen by STANDIN_DISPLAY at the first frame:
//  - "headless" (and "auto" when neither DISPLAY nor WAYLAND_DISPLAY is
//    set, or when no window can be opened): each frame is kept, the last
//    one readable and writable as a PNG;
//  - "sdl" (and "auto" with a display): a window shows the frames as well,
//    stretched to a 4:3 screen; key events become set-1 scancodes at the
//    keyboard controller, mouse motion and buttons are queued for the
//    mouse driver, closing the window switches the machine off.
// STANDIN_SCREENSHOT_DIR names a folder where the last frame of each
// picture size (written when the size changes) and the last frame at the
// program's exit are written as screen-000.png, screen-001.png, ...
//
// Frames arrive from the machine (pc_display_present, platform/pc/vga.h)
// on the program's thread; host input is taken at each frame.
#pragma once

#include <cstdint>

#include "platform/pc/vga.h"

// The machine's display is switched on: the back-end is chosen (a window
// opens), and at the program's exit the final picture is presented.
void host_display_start();
void host_display_show(const pc_frame &frame);
// Whether the frames go to a window.
bool host_display_windowed();
// The last frame shown; empty (0 x 0) before the first.
const pc_frame &host_display_last();
// Writes the last frame as a PNG; false when there is none or the file
// cannot be written.
bool host_display_write_png(const char *path);

// Mouse input since the last take: motion in host pixels, the buttons
// held (bit 0 left, bit 1 right, bit 2 middle, bits 3-4 the side buttons)
// and wheel steps (toward the user positive).  False when none is queued;
// the queue keeps the latest 256.
struct host_mouse_event {
  int dx, dy;
  uint8_t buttons;
  int wheel;
};
bool host_mouse_take(host_mouse_event *out);
void host_mouse_push(const host_mouse_event &event);

// The mouse driver was reset: from now on the window holds the pointer
// (relative motion) while it has the focus.
void host_mouse_capture();
bool host_mouse_capture_wanted();
