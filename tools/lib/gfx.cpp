#include "tools/lib/gfx.h"

#include <cmath>

#include "tools/lib/palette.h"

namespace toolkit {
namespace {

using Glyph = std::array<uint8_t, 8>;

constexpr Glyph kCursorLine = {0, 0, 0, 0, 0, 0, 0x7E, 0x7E};
constexpr Glyph kCursorBlock = {0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0};
constexpr Glyph kBarLeft = {0, 0, 0x60, 0x7F, 0x7F, 0x60, 0, 0};
constexpr Glyph kBarMiddle = {0, 0, 0, 0xFF, 0xFF, 0, 0, 0};
constexpr Glyph kBarRight = {0, 0, 0x06, 0xFE, 0xFE, 0x06, 0, 0};
constexpr Glyph kProgressStart = {0, 0x7F, 0x40, 0x40, 0x40, 0x40, 0x7F, 0};
constexpr Glyph kProgressEmpty = {0, 0xFF, 0, 0, 0, 0, 0xFF, 0};
constexpr Glyph kProgressEnd = {0, 0xFE, 0x02, 0x02, 0x02, 0x02, 0xFE, 0};
constexpr Glyph kProgressFill = {0, 0, 0x7E, 0x7E, 0x7E, 0x7E, 0, 0};

void DrawCell(Image& sheet, int code, const Glyph& g, uint8_t colour) {
  sheet.DrawBits((code & 15) * 8, (code >> 4) * 8, g.data(), 8, colour);
}

// A small deterministic hash for texture noise, 0..255.
int Noise(int x, int y) {
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return int((h ^ (h >> 16)) & 255);
}

}  // namespace

Image BuildConchars(const Font8x8& font) {
  Image sheet(128, 128, 0);
  for (int c = 32; c < 127; c++) {
    DrawCell(sheet, c, font.glyphs[c], kConsoleTextColour);
    if (c + 128 > 131) DrawCell(sheet, c + 128, font.glyphs[c], kConsoleAltColour);
  }
  for (int half : {0, 128}) {
    uint8_t colour = half ? kConsoleAltColour : kConsoleTextColour;
    DrawCell(sheet, half + 10, kCursorLine, colour);
    DrawCell(sheet, half + 11, kCursorBlock, colour);
    DrawCell(sheet, half + 29, kBarLeft, colour);
    DrawCell(sheet, half + 30, kBarMiddle, colour);
    DrawCell(sheet, half + 31, kBarRight, colour);
  }
  DrawCell(sheet, 128, kProgressStart, kConsoleAltColour);
  DrawCell(sheet, 129, kProgressEmpty, kConsoleAltColour);
  DrawCell(sheet, 130, kProgressEnd, kConsoleAltColour);
  DrawCell(sheet, 131, kProgressEmpty, kConsoleAltColour);
  DrawCell(sheet, 131, kProgressFill, RampColour(RAMP_GOLD, 15));
  return sheet;
}

Image BuildDisc() {
  Image disc(24, 24, 0);
  for (int y = 0; y < 24; y++)
    for (int x = 0; x < 24; x++) {
      double dx = x - 11.5, dy = y - 11.5;
      double r = std::sqrt(dx * dx + dy * dy);
      if (r > 11.5 || r < 2.5) continue;  // outside, or the centre hole
      int level;
      if (r > 10.5 || r < 3.5) {
        level = 4;  // rims
      } else {
        // Light from the top left, with faint grooves.
        double light = 0.5 - (dx + dy) / 46.0;
        level = int(6 + light * 8) + ((int(r * 2) & 1) ? 0 : 1);
      }
      disc.Set(x, y, RampColour(RAMP_STEEL, level));
    }
  // The label ring.
  for (int y = 0; y < 24; y++)
    for (int x = 0; x < 24; x++) {
      double dx = x - 11.5, dy = y - 11.5;
      double r = std::sqrt(dx * dx + dy * dy);
      if (r >= 3.5 && r < 5.5) disc.Set(x, y, RampColour(RAMP_GOLD, r < 4.5 ? 12 : 9));
    }
  return disc;
}

Image BuildBacktile() {
  // Bricks of 32 x 16 with 2-pixel joints, every other course shifted by
  // half a brick; the pattern's period divides the tile, so tiles join.
  Image tile(64, 64, 0);
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++) {
      int course = y / 16;
      int bx = (x + (course & 1) * 16) & 31, by = y & 15;
      bool joint = bx >= 30 || by >= 14;
      int n = Noise(x, y);
      int brick = ((x + (course & 1) * 16) & 63) / 32;
      int level = joint ? 1 + (n & 1) : 4 + (n % 3) + (Noise(course, brick) & 1);
      if (!joint && (bx == 0 || by == 0)) level += 1;  // worn top-left edges catch the light
      tile.Set(x, y, RampColour(RAMP_BROWN, level));
    }
  return tile;
}

}  // namespace toolkit
