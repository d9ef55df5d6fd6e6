// The start-up pictures of gfx.wad: the console character sheet, the
// loading disc and the backdrop tile.
#pragma once

#include "tools/lib/font.h"
#include "tools/lib/image.h"

#include <string>

namespace toolkit {

// Colours of the character sheet.
inline constexpr uint8_t kConsoleTextColour = 15;  // white grey
inline constexpr uint8_t kConsoleAltColour = 94;   // bright bronze

// 128 x 128: sixteen rows of sixteen 8 x 8 cells, cell (code >> 4, code &
// 15).  Index 0 is the background (drawn as transparent).  Codes 32..126
// are the font's characters in white, the same codes + 128 the alternate
// set in bronze; 10 and 11 are the two cursor shapes, 29, 30 and 31 the
// left end, middle and right end of a divider bar (and their alternate
// forms + 128), and 128..131 the progress bar's start, empty middle, end
// and filled mark.
Image BuildConchars(const Font8x8& font);

// 24 x 24, the loading disc, drawn opaque.
Image BuildDisc();

// 64 x 64, the tile shown around a view smaller than the screen; it
// repeats seamlessly.
Image BuildBacktile();

// 32 x 32 icons the screen shows at the view's top-left corner: the
// surface cache thrashing ("ram"), no word from the server ("net") and
// slow frames ("turtle").
Image BuildRamIcon();
Image BuildNetIcon();
Image BuildTurtleIcon();
// 320 x 200, the console backdrop; the lower right corner (from row 186,
// column 277) is kept plain for the version the engine stamps there.
Image BuildConback(const Font8x8& font);
// A plaque with a word in large letters (gfx/pause.lmp, gfx/loading.lmp),
// and a title banner at most 320 x 32 (gfx/vidmodes.lmp).
Image BuildPlaque(const Font8x8& font, const std::string& word);
Image BuildTitle(const Font8x8& font, const std::string& text);

// Text in the font at a scale (each set bit a scale x scale square) with a
// shadow one square down and right; and the bevelled steel frame of the
// panels and banners.
void DrawFontText(Image& img, const Font8x8& font, int x, int y, const std::string& text,
                  int scale, uint8_t colour, uint8_t shadow);
void DrawPanelFrame(Image& img);
}  // namespace toolkit
