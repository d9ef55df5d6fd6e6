/*
 * Builds a 256-colour palette from fifteen three-point ramps and sixteen lights, then works out
 * from it which index stands for each colour at each light level. MakePalette has to run first, as
 * the searches compare against the bytes it fills in. RampColour decides which way a ramp is
 * stored, so callers ask for a brightness and not for an index.
 */
#include "tools/lib/palette.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace toolkit {
namespace {

struct Rgb {
  int r, g, b;
};

// A ramp from dark through mid to bright, sixteen steps.
struct RampSpec {
  Ramp first;
  Rgb dark, mid, bright;
};

// These fifteen ramps and kLights make 16 * 16 = 256 entries, so the whole palette gets set.
constexpr RampSpec kRamps[] = {
    {RAMP_GREY, {0, 0, 0}, {118, 118, 118}, {235, 235, 235}},
    {RAMP_BROWN, {15, 10, 5}, {100, 70, 40}, {200, 160, 110}},
    {RAMP_STEEL, {10, 12, 18}, {80, 95, 120}, {175, 190, 215}},
    {RAMP_GREEN, {5, 14, 4}, {50, 110, 30}, {150, 220, 100}},
    {RAMP_RED, {18, 2, 2}, {130, 20, 15}, {240, 80, 60}},
    {RAMP_BRONZE, {20, 10, 3}, {140, 80, 25}, {230, 170, 80}},
    {RAMP_FIRE, {40, 4, 0}, {200, 80, 10}, {255, 240, 150}},
    {RAMP_FLESH, {25, 14, 10}, {150, 100, 75}, {245, 200, 170}},
    {RAMP_VIOLET, {14, 8, 22}, {100, 80, 140}, {200, 170, 230}},
    {RAMP_PURPLE, {16, 4, 18}, {130, 40, 140}, {230, 130, 230}},
    {RAMP_KHAKI, {15, 14, 6}, {115, 105, 65}, {220, 210, 150}},
    {RAMP_TEAL, {4, 16, 14}, {40, 120, 110}, {140, 230, 215}},
    {RAMP_GOLD, {22, 16, 2}, {170, 130, 30}, {255, 235, 120}},
    {RAMP_BLUE, {3, 6, 24}, {40, 70, 170}, {130, 170, 255}},
    {RAMP_GLOW, {140, 20, 0}, {255, 140, 20}, {255, 250, 170}},
};

// Ramps whose index grows as the colour darkens.
bool Reversed(Ramp ramp) { return ramp >= RAMP_VIOLET; }

int Lerp(int a, int b, double t) { return static_cast<int>(std::lround(a + (b - a) * t)); }

// Each half of the ramp is blended on its own. Level 5 of RAMP_GREY has t = 1/3 and u = 2/3, so
// 118 * 2/3 gives 79. The mid colour is passed between levels 7 and 8.
Rgb RampStep(const RampSpec& s, int level) {
  double t = level / 15.0;
  if (t <= 0.5) {
    double u = t * 2;
    return {Lerp(s.dark.r, s.mid.r, u), Lerp(s.dark.g, s.mid.g, u), Lerp(s.dark.b, s.mid.b, u)};
  }
  double u = (t - 0.5) * 2;
  return {Lerp(s.mid.r, s.bright.r, u), Lerp(s.mid.g, s.bright.g, u), Lerp(s.mid.b, s.bright.b, u)};
}

// 240..254: lights that stay bright in the dark, then the transparent key.
constexpr Rgb kLights[16] = {
    {210, 240, 255}, {180, 220, 255}, {150, 200, 255}, {125, 175, 250},
    {100, 150, 245}, {80, 125, 240},  {60, 100, 235},  {40, 75, 230},
    {255, 90, 60},   {255, 40, 30},   {220, 20, 10},   {255, 255, 100},
    {255, 255, 180}, {255, 255, 255}, {120, 255, 120}, {255, 0, 255},
};

}  // namespace

// Level 15 is 111 for RAMP_FIRE (96 + 15) but 224 for RAMP_GLOW (224 + 0). Clamping keeps the
// result inside the ramp's sixteen indices.
uint8_t RampColour(Ramp ramp, int level) {
  level = std::clamp(level, 0, 15);
  return static_cast<uint8_t>(ramp + (Reversed(ramp) ? 15 - level : level));
}

Palette MakePalette() {
  Palette pal{};
  auto put = [&pal](int index, Rgb c) {
    pal[index * 3 + 0] = static_cast<uint8_t>(std::clamp(c.r, 0, 255));
    pal[index * 3 + 1] = static_cast<uint8_t>(std::clamp(c.g, 0, 255));
    pal[index * 3 + 2] = static_cast<uint8_t>(std::clamp(c.b, 0, 255));
  };
  for (const RampSpec& s : kRamps)
    for (int level = 0; level < 16; level++) put(RampColour(s.first, level), RampStep(s, level));
  for (int i = 0; i < 16; i++) put(RAMP_LIGHTS + i, kLights[i]);
  return pal;
}

namespace {

// Brightness times 1000, as the weights add up to 1000: white is 255000, and comparisons need no
// rounding.
int Luma(const Palette& pal, int c) { return 299 * pal[c * 3] + 587 * pal[c * 3 + 1] + 114 * pal[c * 3 + 2]; }

long Distance(const Palette& pal, int i, int r, int g, int b) {
  // Green weighs most and blue least, roughly as the eye sees them.
  long dr = r - pal[i * 3], dg = g - pal[i * 3 + 1], db = b - pal[i * 3 + 2];
  return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

// The nearest lit colour whose brightness lies in [min_luma, max_luma].
uint8_t NearestInBand(const Palette& pal, int r, int g, int b, int min_luma, int max_luma) {
  // The band must hold at least one lit colour, or index 0 comes back.
  long best = -1;
  int found = 0;
  for (int i = 0; i < kFirstFullbright; i++) {
    int luma = Luma(pal, i);
    if (luma < min_luma || luma > max_luma) continue;
    long d = Distance(pal, i, r, g, b);
    if (best < 0 || d < best) {
      best = d;
      found = i;
    }
  }
  return static_cast<uint8_t>(found);
}

}  // namespace

// Both ends are included and must be palette indices. On a tie the lowest index wins, because only
// a smaller distance replaces the find.
uint8_t NearestColour(const Palette& pal, int r, int g, int b, int first, int last) {
  long best = -1;
  int found = first;
  for (int i = first; i <= last; i++) {
    long d = Distance(pal, i, r, g, b);
    if (best < 0 || d < best) {
      best = d;
      found = i;
    }
  }
  return static_cast<uint8_t>(found);
}

Bytes MakeColormap(const Palette& pal) {
  // Row 32 is the palette itself.  Going up from it each row may only get
  // brighter, going down only darker, so light that fades never makes a
  // texel flicker brighter on the way.
  Bytes map(size_t(kLightRows) * 256);
  auto at = [&map](int row, int c) -> uint8_t& { return map[size_t(row) * 256 + size_t(c)]; };
  for (int c = 0; c < 256; c++) {
    if (c >= kFirstFullbright) {
      for (int row = 0; row < kLightRows; row++) at(row, c) = static_cast<uint8_t>(c);
      continue;
    }
    auto lit = [&](int row, int channel) {
      // Row 0 gives 2.0, row 48 gives 0.5. A channel of 200 in row 0 comes to 400 and is capped at
      // 255.
      double scale = double(kLightRows - row) / kNormalLightRow;
      return std::min(255, static_cast<int>(std::lround(pal[c * 3 + channel] * scale)));
    };
    // Set without a search, so that two indices of the same colour keep their own numbers. Both
    // loops below start from this row's brightness.
    at(kNormalLightRow, c) = static_cast<uint8_t>(c);
    // Each row reads its neighbour nearer to row 32, so the loops must run outward. That
    // neighbour's own colour meets the limit, so the band is not empty.
    for (int row = kNormalLightRow - 1; row >= 0; row--)
      at(row, c) = NearestInBand(pal, lit(row, 0), lit(row, 1), lit(row, 2), Luma(pal, at(row + 1, c)), INT32_MAX);
    for (int row = kNormalLightRow + 1; row < kLightRows; row++)
      at(row, c) = NearestInBand(pal, lit(row, 0), lit(row, 1), lit(row, 2), 0, Luma(pal, at(row - 1, c)));
  }
  return map;
}

}  // namespace toolkit
