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

// Text in the font at a scale, each set bit a scale x scale square, with a
// shadow one square down and right.
void DrawText(Image& img, const Font8x8& font, int x, int y, const std::string& text, int scale,
              uint8_t colour, uint8_t shadow) {
  for (int pass = 0; pass < 2; pass++)
    for (size_t i = 0; i < text.size(); i++) {
      const auto& glyph = font.glyphs[uint8_t(text[i]) & 127];
      for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) {
          if (!(glyph[r] & (0x80 >> c))) continue;
          int px = x + (int(i) * 8 + c) * scale, py = y + r * scale;
          if (pass == 0)
            img.Fill(px + scale / 2 + 1, py + scale / 2 + 1, scale, scale, shadow);
          else
            img.Fill(px, py, scale, scale, colour);
        }
    }
}

// A framed panel: a bevelled steel border around a dark field.
void Frame(Image& img) {
  int w = img.width(), h = img.height();
  img.Fill(0, 0, w, h, RampColour(RAMP_STEEL, 3));
  img.Fill(0, 0, w, 2, RampColour(RAMP_STEEL, 10));
  img.Fill(0, 0, 2, h, RampColour(RAMP_STEEL, 10));
  img.Fill(0, h - 2, w, 2, RampColour(RAMP_STEEL, 1));
  img.Fill(w - 2, 0, 2, h, RampColour(RAMP_STEEL, 1));
}

}  // namespace

void DrawFontText(Image& img, const Font8x8& font, int x, int y, const std::string& text,
                  int scale, uint8_t colour, uint8_t shadow) {
  DrawText(img, font, x, y, text, scale, colour, shadow);
}

void DrawPanelFrame(Image& img) { Frame(img); }

Image BuildRamIcon() {
  Image icon(32, 32, 0);
  Frame(icon);
  // A memory chip: a body with legs along both sides.
  icon.Fill(9, 6, 14, 20, RampColour(RAMP_GREEN, 4));
  for (int y = 8; y < 25; y += 4) {
    icon.Fill(5, y, 4, 2, RampColour(RAMP_GOLD, 12));
    icon.Fill(23, y, 4, 2, RampColour(RAMP_GOLD, 12));
  }
  icon.Fill(11, 8, 3, 3, RampColour(RAMP_GREEN, 10));
  return icon;
}

Image BuildNetIcon() {
  Image icon(32, 32, 0);
  Frame(icon);
  // Two linked terminals with the link broken in the middle.
  icon.Fill(4, 6, 9, 7, RampColour(RAMP_BLUE, 10));
  icon.Fill(19, 19, 9, 7, RampColour(RAMP_BLUE, 10));
  icon.Fill(8, 13, 2, 6, RampColour(RAMP_GREY, 12));
  icon.Fill(8, 18, 6, 2, RampColour(RAMP_GREY, 12));
  icon.Fill(18, 12, 6, 2, RampColour(RAMP_GREY, 12));
  icon.Fill(22, 12, 2, 7, RampColour(RAMP_GREY, 12));
  icon.Fill(15, 13, 2, 6, RampColour(RAMP_RED, 14));
  return icon;
}

Image BuildTurtleIcon() {
  Image icon(32, 32, 0);
  Frame(icon);
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 32; x++) {
      double dx = (x - 15.5) / 10.0, dy = (y - 17.5) / 7.0;
      if (dx * dx + dy * dy <= 1.0 && y <= 19)
        icon.Set(x, y, RampColour(RAMP_GREEN, ((x / 4 + y / 4) & 1) ? 6 : 9));
    }
  icon.Fill(25, 15, 4, 4, RampColour(RAMP_KHAKI, 10));  // head
  for (int leg : {8, 20}) icon.Fill(leg, 20, 3, 4, RampColour(RAMP_KHAKI, 8));
  return icon;
}

Image BuildConback(const Font8x8& font) {
  Image back(320, 200, 0);
  // A dark stone wall, lighter towards the top, with the game's name.
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 320; x++) {
      int n = Noise(x, y);
      int level = 1 + (200 - y) / 50 + (n & 1) + ((n >> 4) % 3 == 0 ? 1 : 0);
      back.Set(x, y, RampColour(RAMP_BROWN, level));
    }
  DrawText(back, font, 60, 70, "BRELK", 5, RampColour(RAMP_FIRE, 13), RampColour(RAMP_BROWN, 0));
  // The corner the version goes into stays one even shade.
  back.Fill(272, 182, 48, 16, RampColour(RAMP_BROWN, 1));
  return back;
}

Image BuildPlaque(const Font8x8& font, const std::string& word) {
  Image plaque(int(word.size()) * 16 + 24, 32, 0);
  Frame(plaque);
  DrawText(plaque, font, 12, 8, word, 2, RampColour(RAMP_GOLD, 14), RampColour(RAMP_GREY, 0));
  return plaque;
}

Image BuildTitle(const Font8x8& font, const std::string& text) {
  int scale = int(text.size()) * 16 + 16 <= 320 ? 2 : 1;
  Image title(int(text.size()) * 8 * scale + 16, 24, 0);
  Frame(title);
  DrawText(title, font, 8, 12 - 4 * scale, text, scale, RampColour(RAMP_GOLD, 14),
           RampColour(RAMP_GREY, 0));
  return title;
}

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
  // The status bar's small digits (codes 18..27) and the brackets that mark
  // the local player (16, 17), and the scoreboard's marker (12).
  const uint8_t gold = RampColour(RAMP_GOLD, 15);
  for (int d = 0; d < 10; d++) DrawCell(sheet, 18 + d, font.glyphs['0' + d], gold);
  DrawCell(sheet, 16, font.glyphs['['], gold);
  DrawCell(sheet, 17, font.glyphs[']'], gold);
  DrawCell(sheet, 12, font.glyphs['>'], gold);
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
