// The host keyboard as a PC keyboard: keys (numbered as USB HID usages,
// which SDL's scancodes follow) become set-1 scancode bytes.
#pragma once

#include <cstdint>
#include <vector>

// The keyboard's own state: which shift keys are down, and Num Lock
// (on, as the BIOS leaves it, and toggled by its key).
struct host_keyboard {
  bool left_shift = false, right_shift = false, num_lock = true;
  // The bytes for a key going down (also for each repeat) or up: break
  // codes have bit 7 set, extended keys an E0h prefix, and the grey
  // cursor-block keys the fake shifts the keyboard adds around them.
  // Pause sends E1 1D 45 E1 9D C5 when pressed and nothing when released.
  // Unknown keys give nothing.
  std::vector<uint8_t> bytes(int usage, bool down);
};

// The set-1 bytes that type one character on a US keyboard: the key's make
// and break codes, inside a left shift's for capitals and shifted symbols;
// line feed is Enter, backspace and DEL Backspace, tab Tab.  Other
// characters give nothing.
std::vector<uint8_t> host_keyboard_type(char c);
