// The game's 256-colour palette and the colour map computed from it.
//
// Sixteen ramps of sixteen colours.  Ramps 0-7 run from dark (lowest
// index) to bright; ramps 8-15 run the other way, as the player colour
// translation expects (it copies those ramps in reverse).  Indices the
// engine uses directly:
//   0-15    greys, 0 black (smoke 3-6, spark hits 0-7, teleport 7-14)
//   64-79   reds (blood 67-79, the crosshair 79)
//   96-111  fire, 111 the hottest (explosion and fire ramps 97-111)
//   144-159 purples (purple trails 152-155, two-tone blasts 150-155)
//   224-254 full-bright colours: fire and lava 224-239, lights 240-254
//   255     the transparent colour
#pragma once

#include <array>
#include <cstdint>

#include "tools/lib/bytes.h"

namespace toolkit {

using Palette = std::array<uint8_t, 768>;

// First index of each ramp.
enum Ramp : uint8_t {
  RAMP_GREY = 0,
  RAMP_BROWN = 16,
  RAMP_STEEL = 32,
  RAMP_GREEN = 48,
  RAMP_RED = 64,
  RAMP_BRONZE = 80,
  RAMP_FIRE = 96,
  RAMP_FLESH = 112,
  RAMP_VIOLET = 128,
  RAMP_PURPLE = 144,
  RAMP_KHAKI = 160,
  RAMP_TEAL = 176,
  RAMP_GOLD = 192,
  RAMP_BLUE = 208,
  RAMP_GLOW = 224,    // full-bright fire and lava
  RAMP_LIGHTS = 240,  // full-bright lights; 255 is transparent
};

inline constexpr int kFirstFullbright = 224;  // 224..254 are never lit
inline constexpr uint8_t kTransparent = 255;
inline constexpr int kLightRows = 64;         // colour map rows
inline constexpr int kNormalLightRow = 32;    // the row that keeps colours

// The palette index of a ramp at a brightness level from 0 (darkest) to
// 15 (brightest), whichever way the ramp runs.
uint8_t RampColour(Ramp ramp, int level);

Palette MakePalette();

// 64 rows of 256: row r maps each colour to the nearest lit colour at
// brightness (64 - r) / 32, so row 0 is twice as bright, row 32 leaves
// the colours as they are and row 63 is nearly black.  Full-bright
// colours and the transparent colour map to themselves in every row.
Bytes MakeColormap(const Palette& palette);

// The index in [first, last] whose colour is nearest to (r, g, b).
uint8_t NearestColour(const Palette& palette, int r, int g, int b, int first, int last);

}  // namespace toolkit
