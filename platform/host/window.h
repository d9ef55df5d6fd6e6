// The display's window back-end (SDL2 when the build has it).
#pragma once

#include "platform/pc/vga.h"

// False when no window can be opened (or the build has no SDL2).
bool host_window_open();
void host_window_close();
void host_window_show(const pc_frame &frame);
// Takes the window's events: keys to the keyboard controller, mouse to
// the mouse queue.
void host_window_poll();
