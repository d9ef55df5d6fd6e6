// The game port at 201h: what is plugged into it.
#pragma once

#include <cstdint>

// Stick positions, 0 (left/up) .. 255 (right/down), for axes 0-3 (stick
// A x, y, stick B x, y), and the four buttons held (bit 0 = button 1).
// Takes effect for a stick only when STANDIN_JOYSTICK is not 0.
void pc_joystick_set(const int axes[4], uint8_t buttons);

// Tests: called on every read of the port while a stick is plugged in,
// so that a script can move the stick and press its buttons as a program
// polls; null removes it.
void pc_joystick_set_read_hook(void (*hook)());
