/*
 * Draws the status bar and menu pictures from filled rectangles, round shapes and font text. Each
 * small builder returns a finished Image and keeps no state; the functions at the end call them
 * and attach the names. AddStatusBarPics hands its pictures to a WadWriter, while MenuPicFiles
 * returns a list of .lmp files; StatusBarPicNames draws nothing and only lists names. Within a
 * builder the order of the fills matters, because later ones paint over earlier ones.
 */
#include "tools/lib/menupics.h"

#include <cmath>

#include "tools/lib/gfx.h"
#include "tools/lib/palette.h"

namespace toolkit {
namespace {

// The position is the weapon number WeaponPic draws from: index 6 gets the coil, so reordering
// these names would put them on the wrong pictures.
const char* const kWeapons[7] = {"shotgun", "sshotgun", "nailgun", "snailgun",
                                 "rlaunch", "srlaunch", "lightng"};

// Clamps the level to 0..15, so callers can add highlights freely: WeaponPic asks for 8 + 8 = 16
// on the first flashing step and gets 15.
uint8_t Shade(Ramp ramp, int level) { return RampColour(ramp, level < 0 ? 0 : level > 15 ? 15 : level); }

// --- status bar -------------------------------------------------------------

// Seven segments of a 24 x 24 digit: top, upper left, upper right, middle,
// lower left, lower right, bottom.
void Segments(Image& img, int mask, uint8_t colour, uint8_t edge) {
  const int rects[7][4] = {{5, 1, 14, 3},  {3, 3, 3, 9},   {18, 3, 3, 9}, {5, 11, 14, 3},
                           {3, 13, 3, 9},  {18, 13, 3, 9}, {5, 21, 14, 2}};
  for (int s = 0; s < 7; s++) {
    if (!(mask & (1 << s))) continue;
    const int* r = rects[s];
    img.Fill(r[0], r[1], r[2], r[3], edge);
    // Inset one column on the left and one row at the bottom, so the edge colour survives only
    // there: the top segment keeps column 5 and row 3 as its rim.
    img.Fill(r[0] + 1, r[1], r[2] - 1, r[3] - 1, colour);
  }
}

// Glyphs 0..9 are digits, 10 the minus, 11 the colon, and any other value gives the slash. A
// digit's mask picks its segments: 2 is 0x5D, bits 0, 2, 3, 4 and 6, which leaves out upper left
// and lower right.
Image BigDigit(int glyph, Ramp ramp) {
  // Bits: 0 top, 1 upper left, 2 upper right, 3 middle, 4 lower left, 5
  // lower right, 6 bottom.
  const int masks[10] = {0x77, 0x24, 0x5D, 0x6D, 0x2E, 0x6B, 0x7B, 0x25, 0x7F, 0x6F};
  Image img(24, 24, kTransparent);
  uint8_t colour = Shade(ramp, 13), edge = Shade(ramp, 6);
  if (glyph >= 0 && glyph <= 9) {
    Segments(img, masks[glyph], colour, edge);
  } else if (glyph == 10) {  // minus
    Segments(img, 0x08, colour, edge);
  } else if (glyph == 11) {  // colon
    img.Fill(9, 6, 5, 5, edge);
    img.Fill(9, 15, 5, 5, edge);
    img.Fill(10, 7, 3, 3, colour);
    img.Fill(10, 16, 3, 3, colour);
  } else {  // slash
    for (int y = 1; y < 23; y++) {
      // The stroke leans from x = 19 on row 1 to 19 - 352 / 22 = 3 on row 22, so its four columns
      // stay inside the cell.
      int x = 19 - y * 16 / 22;
      img.Fill(x, y, 4, 1, edge);
      img.Fill(x + 1, y, 2, 1, colour);
    }
  }
  return img;
}

// A small dark well with a bevel, the background of every icon.
Image Well(int w, int h, Ramp ramp, int light) {
  Image img(w, h, Shade(ramp, 2 + light));
  img.Fill(0, 0, w, 1, Shade(ramp, 6 + light));
  img.Fill(0, 0, 1, h, Shade(ramp, 6 + light));
  img.Fill(0, h - 1, w, 1, Shade(ramp, 0));
  img.Fill(w - 1, 0, 1, h, Shade(ramp, 0));
  return img;
}

// A weapon silhouette: a barrel whose length and thickness tell the seven
// apart, and a stock.
Image WeaponPic(int weapon, int row) {
  // row 0 plain, 1 selected, 2..6 the flashing steps after a pickup.
  int light = row == 0 ? 0 : row == 1 ? 5 : 8 - (row - 2) * 2;
  // light is 0 for plain, 5 for selected, then 8, 6, 4, 2, 0 for rows 2..6, so the last flashing
  // step is the same picture as the plain one.
  Image img = Well(24, 16, RAMP_STEEL, light / 2);
  uint8_t metal = Shade(row == 1 ? RAMP_GOLD : RAMP_STEEL, 8 + light);
  uint8_t wood = Shade(RAMP_BROWN, 7 + light / 2);
  // For weapons 0..6 the lengths are 10, 14, 11, 15, 12, 16, 13 and thick is 1, 1, 1, 2, 2, 2, 3,
  // so weapons of equal thickness differ in length.
  int length = 10 + (weapon % 2) * 4 + weapon / 2, thick = 1 + weapon / 3;
  img.Fill(3, 9, 6, 4, wood);
  img.Fill(8, 8 - thick / 2, length > 19 ? 13 : length - 6, thick + 1, metal);
  img.Fill(9, 11, 2, 3, metal);
  if (weapon == 6) {  // the lightning gun's coil
    for (int x = 10; x < 20; x += 3) img.Fill(x, 5, 1, 6, Shade(RAMP_LIGHTS, 12));
  }
  return img;
}

Image AmmoPic(int kind) {
  Image img = Well(24, 24, RAMP_BROWN, 1);
  switch (kind) {
    case 0:  // shells
      for (int i = 0; i < 3; i++) {
        img.Fill(4 + i * 6, 6, 4, 12, Shade(RAMP_RED, 9));
        img.Fill(4 + i * 6, 16, 4, 3, Shade(RAMP_GOLD, 12));
      }
      break;
    case 1:  // nails
      for (int i = 0; i < 4; i++) img.Fill(4 + i * 5, 4, 2, 16, Shade(RAMP_STEEL, 12));
      img.Fill(3, 4, 18, 2, Shade(RAMP_STEEL, 14));
      break;
    case 2:  // rockets
      img.Fill(9, 5, 6, 15, Shade(RAMP_GREEN, 8));
      img.Fill(10, 2, 4, 3, Shade(RAMP_RED, 11));
      img.Fill(7, 17, 10, 3, Shade(RAMP_GREEN, 5));
      break;
    default:  // cells
      img.Fill(5, 6, 14, 13, Shade(RAMP_BLUE, 7));
      img.Fill(9, 3, 6, 3, Shade(RAMP_BLUE, 10));
      img.Fill(8, 10, 8, 2, Shade(RAMP_LIGHTS, 14));
      break;
  }
  return img;
}

// level indexes ramps unchecked and must be 0..2.
Image ArmorPic(int level) {
  const Ramp ramps[3] = {RAMP_GREEN, RAMP_GOLD, RAMP_RED};
  Image img(24, 24, Shade(RAMP_GREY, 2));
  for (int y = 2; y < 22; y++) {
    // Full width down to row 12, then one column less on each side per row: row 20 is 2 wide, and
    // on row 21 half is 0, so nothing is drawn.
    int half = y < 12 ? 9 : 9 - (y - 12);
    img.Fill(12 - half, y, 2 * half, 1, Shade(ramps[level], 7 + (y < 6 ? 3 : 0)));
  }
  img.Fill(11, 4, 2, 14, Shade(ramps[level], 12));
  return img;
}

// item must be 0..5, in the order of the items table in AddStatusBarPics; it picks the ramp, and
// values below 2 become keys, the rest balls.
Image ItemPic(int item) {
  Image img = Well(16, 16, RAMP_GREY, 1);
  const Ramp ramps[6] = {RAMP_STEEL, RAMP_GOLD, RAMP_VIOLET, RAMP_RED, RAMP_GREEN, RAMP_BLUE};
  uint8_t c = Shade(ramps[item], 12);
  if (item < 2) {  // keys: a bow and a bit
    img.Fill(3, 3, 5, 5, c);
    img.Fill(7, 5, 6, 2, c);
    img.Fill(11, 7, 2, 3, c);
  } else {
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 16; x++) {
        double dx = x - 7.5, dy = y - 7.5;
        if (dx * dx + dy * dy < 25) img.Set(x, y, c);
      }
    img.Fill(6, 6, 4, 4, Shade(ramps[item], 15));
  }
  return img;
}

Image SigilPic(int n) {
  Image img(8, 16, Shade(RAMP_GREY, 1));
  img.Fill(2, 2, 4, 12, Shade(RAMP_PURPLE, 8));
  // n counts from 0 and gives n + 1 marks. The fourth covers rows 12 and 13, the last of the slab,
  // so a fifth would fall outside it.
  for (int i = 0; i <= n; i++) img.Fill(3, 3 + i * 3, 2, 2, Shade(RAMP_GLOW, 14));
  return img;
}

// The player's face: paler and more battered as health drops (index 0 is
// the worst, 4 healthy), red-washed in pain.
Image FacePic(int index, bool pain, Ramp skin = RAMP_FLESH) {
  Image img(24, 24, Shade(RAMP_GREY, 2));
  // Runs from 6 at index 0 to 10 at index 4. Pain swaps the ramp but keeps this level, so skin
  // then has no effect.
  int tone = 6 + index;
  for (int y = 2; y < 23; y++)
    for (int x = 3; x < 21; x++) {
      double dx = (x - 11.5) / 8.5, dy = (y - 12.0) / 10.0;
      if (dx * dx + dy * dy <= 1) img.Set(x, y, Shade(pain ? RAMP_RED : skin, tone));
    }
  uint8_t dark = Shade(RAMP_GREY, 1);
  img.Fill(7, 9, 3, 2, dark);
  img.Fill(14, 9, 3, 2, dark);
  int mouth = index >= 3 ? 0 : 1;
  img.Fill(8, 17 - mouth, 8, 1 + mouth, dark);
  for (int s = 0; s < 4 - index; s++) img.Fill(5 + s * 4, 4 + s * 3, 2, 1, Shade(RAMP_RED, 5));
  return img;
}

// A bar of the status area: a dark panel, with framed wells where the
// numbers and pictures go.
Image Bar(const std::vector<std::pair<int, int>>& wells, Ramp ramp) {
  Image bar(320, 24, Shade(ramp, 3));
  for (int x = 0; x < 320; x += 4) bar.Fill(x, 0, 2, 24, Shade(ramp, 4));
  bar.Fill(0, 0, 320, 1, Shade(ramp, 8));
  bar.Fill(0, 23, 320, 1, Shade(ramp, 0));
  for (auto [x, w] : wells) {
    // Wells start at row 1 and are 22 high, so they cover the stripes yet spare the bright top and
    // dark bottom lines.
    bar.Fill(x, 1, w, 22, Shade(ramp, 1));
    bar.Fill(x, 1, w, 1, Shade(ramp, 0));
  }
  return bar;
}

// --- menus ------------------------------------------------------------------

uint8_t Gold() { return Shade(RAMP_GOLD, 14); }
uint8_t Shadow() { return Shade(RAMP_GREY, 0); }

// A banner of a given size with the text centred, large when it fits.
Image Banner(const Font8x8& font, const std::string& text, int width, int height = 24) {
  Image img(width, height, 0);
  DrawPanelFrame(img);
  // Large letters take 16 pixels each, plus 8 spare at both ends: the 18 characters of THE GATE IS
  // CLOSED need 18 * 16 + 16 = 304, exactly the width MenuPicFiles gives that banner. One more
  // character would drop it to scale 1.
  int scale = int(text.size()) * 16 + 16 <= width && height >= 22 ? 2 : 1;
  int x = (width - int(text.size()) * 8 * scale) / 2;
  DrawFontText(img, font, x, (height - 8 * scale) / 2, text, scale, Gold(), Shadow());
  return img;
}

// Item labels 20 pixels apart on a transparent sheet.
Image ItemSheet(const Font8x8& font, const std::vector<std::string>& labels, int width,
                uint8_t colour) {
  // The height follows the number of labels: five give 100 rows. A label fills rows 1..16 of its
  // strip and its shadow reaches two rows lower, still within the 20.
  Image img(width, int(labels.size()) * 20, kTransparent);
  for (size_t i = 0; i < labels.size(); i++)
    DrawFontText(img, font, 2, int(i) * 20 + 1, labels[i], 2, colour, Shadow());
  return img;
}

Image Plaque(const Font8x8& font) {
  Image img(32, 144, 0);
  DrawPanelFrame(img);
  const std::string word = "BRELK";
  for (size_t i = 0; i < word.size(); i++)
    DrawFontText(img, font, 8, 12 + int(i) * 26, std::string(1, word[i]), 2,
                 Shade(RAMP_FIRE, 13), Shadow());
  return img;
}

// Frame n (1..6) of the spinning cursor: a ring with a bright sixth.
Image Spinner(int n) {
  Image img(16, 16, kTransparent);
  const double pi = std::acos(-1.0);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) {
      double dx = x - 7.5, dy = y - 7.5, r = std::sqrt(dx * dx + dy * dy);
      if (r > 7.5 || r < 3.5) continue;
      double a = std::atan2(dy, dx) + pi;  // 0 .. 2 pi
      // atan2 is -pi at the left, so sector 0 starts there, and since y grows downwards the
      // sectors run clockwise over the top. The modulo turns an angle of exactly 2 pi into sector
      // 0 instead of 6.
      int sector = int(a / (pi / 3)) % 6;
      img.Set(x, y, sector == n - 1 ? Shade(RAMP_FIRE, 15) : Shade(RAMP_FIRE, 7));
    }
  return img;
}

// The box pieces: 8 x 8 sides and corners and 16 x 8 middles.  kind says
// which edges carry the border: bit 0 top, 1 bottom, 2 left, 3 right.
Image BoxPiece(int width, int edges, int pattern) {
  Image img(width, 8, Shade(RAMP_BROWN, 2 + pattern));
  uint8_t light = Shade(RAMP_STEEL, 11), dark = Shade(RAMP_STEEL, 4);
  // In this order the vertical sides win the corners: the top right piece keeps its dark right
  // border up to row 0, the bottom left its light one down to row 7.
  if (edges & 1) img.Fill(0, 0, width, 3, light);
  if (edges & 2) img.Fill(0, 5, width, 3, dark);
  if (edges & 4) img.Fill(0, 0, 3, 8, light);
  if (edges & 8) img.Fill(5, 0, 3, 8, dark);
  if (pattern)
    for (int x = 1; x < width; x += 4) img.Set(x, 4, Shade(RAMP_BROWN, 4));
  return img;
}

Image BigBox() {
  Image img(72, 72, 0);
  DrawPanelFrame(img);
  img.Fill(4, 4, 64, 64, Shade(RAMP_GREY, 4));
  return img;
}

// The player in the setup screen: the shirt in the colours the translation
// replaces (16..31), the trousers in 96..111.
Image MenuPlayer() {
  Image img(48, 56, kTransparent);
  img.Fill(18, 2, 12, 12, Shade(RAMP_FLESH, 9));   // head
  img.Fill(20, 6, 2, 2, Shade(RAMP_GREY, 0));
  img.Fill(26, 6, 2, 2, Shade(RAMP_GREY, 0));
  // Raw palette indices, not Shade, because the translation works on these indices. The 18 rows
  // spread over 16 colours: row 14 gives 16, row 31 gives 16 + 17 * 15 / 17 = 31.
  for (int y = 14; y < 32; y++) img.Fill(12, y, 24, 1, uint8_t(16 + (y - 14) * 15 / 17));
  img.Fill(6, 15, 6, 14, 20);                         // arms
  img.Fill(36, 15, 6, 14, 20);
  for (int y = 32; y < 54; y++) {
    // Row 32 gives 96 and row 53 gives 96 + 21 * 15 / 21 = 111. The divisor is the row count less
    // one; a smaller one would run past 111.
    uint8_t c = uint8_t(96 + (y - 32) * 15 / 21);
    img.Fill(14, y, 8, 1, c);
    img.Fill(26, y, 8, 1, c);
  }
  return img;
}

Image NetItem(const Font8x8& font, const std::string& label, bool dim) {
  Image img(232, 18, kTransparent);
  DrawFontText(img, font, 2, 1, label, 2, dim ? Shade(RAMP_GREY, 5) : Gold(), Shadow());
  return img;
}

Image HelpPage(const Font8x8& font, int page) {
  // page must be 0..5. Each page needs all eight strings, with empty ones for blank lines: a
  // missing one would be a null pointer, from which no std::string can be made.
  static const char* const pages[6][8] = {
      {"BRELK", "", "Fight your way through the", "gate and every hall behind it.", "",
       "Arrow keys move you, CTRL fires,", "SPACE jumps, ENTER uses.", "Page 1 of 6"},
      {"MOVING", "", "UP / DOWN: walk forward, back", "LEFT / RIGHT: turn", "ALT + arrows: sidestep",
       "SHIFT: run", "A and D: step aside", "Page 2 of 6"},
      {"FIGHTING", "", "CTRL or the mouse: fire", "1 to 7: choose a weapon", "/ : next weapon",
       "Ammunition is shown at the", "right of the status bar.", "Page 3 of 6"},
      {"ITEMS", "", "Armour takes part of the harm.", "Keys open the matching doors.",
       "Power-ups last thirty seconds.", "", "", "Page 4 of 6"},
      {"PLAYING TOGETHER", "", "Multiplayer: LAN, serial", "cable or modem.",
       "-listen hosts a game,", "-dedicated runs a server.", "", "Page 5 of 6"},
      {"THE CONSOLE", "", "~ opens the console.", "Type commands and settings,", "for example:",
       "  map start", "  screenshot", "Page 6 of 6"},
  };
  Image img(320, 200, 0);
  DrawPanelFrame(img);
  img.Fill(4, 4, 312, 192, Shade(RAMP_BROWN, 2));
  DrawFontText(img, font, 24, 16, pages[page][0], 2, Gold(), Shadow());
  for (int line = 1; line < 8; line++)
    DrawFontText(img, font, 24, 40 + line * 18, pages[page][line], 1,
                 line == 7 ? Shade(RAMP_GREY, 9) : Shade(RAMP_GREY, 14), Shadow());
  return img;
}

// The intermission's labels, placed beside the rows the numbers go on.
Image InterLabels(const Font8x8& font) {
  Image img(160, 136, kTransparent);
  DrawFontText(img, font, 16, 12, "TIME", 2, Gold(), Shadow());
  DrawFontText(img, font, 16, 52, "SECRETS", 2, Gold(), Shadow());
  DrawFontText(img, font, 16, 92, "KILLS", 2, Gold(), Shadow());
  return img;
}

}  // namespace

// Lists the same 107 names that AddStatusBarPics adds, in a different order: here the num_ digits
// come before the anum_ ones, there they alternate. A picture added or renamed in one function
// needs the same change in the other.
std::vector<std::string> StatusBarPicNames() {
  std::vector<std::string> names;
  for (const char* prefix : {"num_", "anum_"}) {
    for (int i = 0; i < 10; i++) names.push_back(prefix + std::to_string(i));
    names.push_back(std::string(prefix) + "minus");
  }
  names.push_back("num_colon");
  names.push_back("num_slash");
  for (const char* prefix : {"inv_", "inv2_", "inva1_", "inva2_", "inva3_", "inva4_", "inva5_"})
    for (const char* w : kWeapons) names.push_back(std::string(prefix) + w);
  for (const char* n : {"sb_shells", "sb_nails", "sb_rocket", "sb_cells", "sb_armor1",
                        "sb_armor2", "sb_armor3", "sb_key1", "sb_key2", "sb_invis", "sb_invuln",
                        "sb_suit", "sb_quad", "sb_sigil1", "sb_sigil2", "sb_sigil3", "sb_sigil4"})
    names.push_back(n);
  for (int i = 1; i <= 5; i++) names.push_back("face" + std::to_string(i));
  for (int i = 1; i <= 5; i++) names.push_back("face_p" + std::to_string(i));
  for (const char* n : {"face_invis", "face_invul2", "face_inv2", "face_quad", "sbar", "ibar",
                        "scorebar"})
    names.push_back(n);
  return names;
}

void AddStatusBarPics(WadWriter& wad, const Font8x8&) {
  for (int i = 0; i < 10; i++) {
    wad.AddPic("num_" + std::to_string(i), BigDigit(i, RAMP_GOLD));
    wad.AddPic("anum_" + std::to_string(i), BigDigit(i, RAMP_RED));
  }
  wad.AddPic("num_minus", BigDigit(10, RAMP_GOLD));
  wad.AddPic("anum_minus", BigDigit(10, RAMP_RED));
  wad.AddPic("num_colon", BigDigit(11, RAMP_GOLD));
  wad.AddPic("num_slash", BigDigit(12, RAMP_GOLD));
  // The position is WeaponPic's row: inv_ plain, inv2_ selected, inva1_ to inva5_ the flashing
  // steps.
  const char* prefixes[7] = {"inv_", "inv2_", "inva1_", "inva2_", "inva3_", "inva4_", "inva5_"};
  for (int row = 0; row < 7; row++)
    for (int w = 0; w < 7; w++) wad.AddPic(std::string(prefixes[row]) + kWeapons[w], WeaponPic(w, row));
  const char* ammo[4] = {"sb_shells", "sb_nails", "sb_rocket", "sb_cells"};
  for (int i = 0; i < 4; i++) wad.AddPic(ammo[i], AmmoPic(i));
  for (int i = 0; i < 3; i++) wad.AddPic("sb_armor" + std::to_string(i + 1), ArmorPic(i));
  const char* items[6] = {"sb_key1", "sb_key2", "sb_invis", "sb_invuln", "sb_suit", "sb_quad"};
  for (int i = 0; i < 6; i++) wad.AddPic(items[i], ItemPic(i));
  for (int i = 0; i < 4; i++) wad.AddPic("sb_sigil" + std::to_string(i + 1), SigilPic(i));
  // face1 is the healthy face, face5 the worst.
  for (int i = 1; i <= 5; i++) {
    wad.AddPic("face" + std::to_string(i), FacePic(5 - i, false));
    wad.AddPic("face_p" + std::to_string(i), FacePic(5 - i, true));
  }
  wad.AddPic("face_invis", FacePic(4, false, RAMP_VIOLET));
  wad.AddPic("face_invul2", FacePic(4, false, RAMP_GOLD));
  wad.AddPic("face_inv2", FacePic(4, false, RAMP_PURPLE));
  wad.AddPic("face_quad", FacePic(4, false, RAMP_BLUE));
  wad.AddPic("sbar", Bar({{24, 72}, {136, 72}, {248, 72}}, RAMP_BROWN));
  // The two wells meet at column 192 and together span all 320, so no stripes show, just the bar's
  // top and bottom lines.
  wad.AddPic("ibar", Bar({{0, 192}, {192, 128}}, RAMP_STEEL));
  wad.AddPic("scorebar", Bar({}, RAMP_BROWN));
}

std::vector<GameFile> MenuPicFiles(const Font8x8& font) {
  std::vector<GameFile> files;
  auto add = [&files](const std::string& name, const Image& img) {
    files.push_back({"gfx/" + name + ".lmp", PicBytes(img)});
  };
  add("bplaque", Plaque(font));
  add("ttl_main", Banner(font, "MAIN MENU", 200));
  add("ttl_sgl", Banner(font, "SINGLE PLAYER", 232));
  add("ttl_cstm", Banner(font, "CUSTOMIZE", 200));
  add("p_load", Banner(font, "LOAD GAME", 200));
  add("p_save", Banner(font, "SAVE GAME", 200));
  // Wide enough that the connection screens' boxes stay on a 320 canvas.
  add("p_multi", Banner(font, "MULTIPLAYER", 232));
  add("p_option", Banner(font, "OPTIONS", 200));
  add("ranking", Banner(font, "RANKINGS", 200));
  add("complete", Banner(font, "COMPLETE", 192));
  add("finale", Banner(font, "THE GATE IS CLOSED", 304));
  add("inter", InterLabels(font));
  uint8_t label = Shade(RAMP_GOLD, 13);
  add("mainmenu", ItemSheet(font, {"SINGLE PLAYER", "MULTIPLAYER", "OPTIONS", "HELP", "QUIT"},
                            232, label));
  add("sp_menu", ItemSheet(font, {"NEW GAME", "LOAD", "SAVE"}, 232, label));
  add("mp_menu", ItemSheet(font, {"JOIN A GAME", "NEW GAME", "SETUP"}, 232, label));
  for (int i = 1; i <= 6; i++) add("menudot" + std::to_string(i), Spinner(i));
  // The edge bits add up: 1 | 4 is top and left, a corner. box_mm and box_mm2 have no border, and
  // only the second is dotted.
  add("box_tl", BoxPiece(8, 1 | 4, 0));
  add("box_ml", BoxPiece(8, 4, 0));
  add("box_bl", BoxPiece(8, 2 | 4, 0));
  add("box_tr", BoxPiece(8, 1 | 8, 0));
  add("box_mr", BoxPiece(8, 8, 0));
  add("box_br", BoxPiece(8, 2 | 8, 0));
  add("box_tm", BoxPiece(16, 1, 0));
  add("box_mm", BoxPiece(16, 0, 0));
  add("box_mm2", BoxPiece(16, 0, 1));
  add("box_bm", BoxPiece(16, 2, 0));
  add("bigbox", BigBox());
  add("menuplyr", MenuPlayer());
  const char* nets[4][3] = {{"netmen1", "dim_modm", "MODEM"},
                            {"netmen2", "dim_drct", "DIRECT CONNECT"},
                            {"netmen3", "dim_ipx", "IPX"},
                            {"netmen4", "dim_tcp", "TCP/IP"}};
  for (auto& n : nets) {
    add(n[0], NetItem(font, n[2], false));
    add(n[1], NetItem(font, n[2], true));
  }
  // File numbers start at 0 but the printed ones at 1: help0 shows Page 1 of 6.
  for (int page = 0; page < 6; page++) add("help" + std::to_string(page), HelpPage(font, page));
  return files;
}

}  // namespace toolkit
