// 8 x 8 bitmap fonts for the console characters: the project's own font,
// and a reader for PC console fonts (PSF version 1 and 2).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "tools/lib/bytes.h"

namespace toolkit {

// Glyphs of the printable ASCII characters 32..126, 8 rows each, bit 7 of
// a row the leftmost pixel.  Other codes are blank.
struct Font8x8 {
  std::array<std::array<uint8_t, 8>, 128> glyphs{};
};

// The project's own 5 x 7 font (with descenders) in 8 x 8 cells.
const Font8x8& BuiltinFont();

// Reads an 8 x 8 PSF font.  Characters are found through the font's
// Unicode table when it has one, else by their glyph number; a character
// the font lacks keeps the built-in glyph.  A malformed file, or one whose
// glyphs are not 8 x 8, throws tool_error naming `what`.
Font8x8 ReadPsfFont(const Bytes& file, const std::string& what);

}  // namespace toolkit
