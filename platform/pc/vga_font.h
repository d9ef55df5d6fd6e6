// The VGA's built-in 8 x 16 character set.
#pragma once

#include <cstdint>

// Sixteen rows of the character's glyph, bit 7 the leftmost column.
const uint8_t *pc_vga_glyph(uint8_t ch);
