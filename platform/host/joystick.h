// The host's joystick: the first one SDL2 finds feeds the game port.
#pragma once

#include <cstdint>

// Positions of stick A x, y and stick B x, y (0..255) and the four buttons
// held (bit 0 = button 1).  False when the host has no joystick (or the
// build has no SDL2); the port then keeps what it had.
bool host_joystick_read(int axes[4], uint8_t *buttons);
