/*
 * Supplies 8 x 8 console glyphs, either from a table drawn in text or from a PSF font file of
 * version 1 or 2. Both end up as one byte per row with the leftmost pixel in the highest bit. A
 * font file is laid over a copy of the built-in font, so characters it lacks keep their built-in
 * shape. Reading goes through a cursor that checks the remaining length before each access and
 * throws tool_error when the file ends too soon.
 */
#include "tools/lib/font.h"

#include <cstring>
#include <vector>

namespace toolkit {
namespace {

// Each glyph: its character, then eight rows of five columns ('#' set).
// The cell's columns 1..5 hold the five; rows 0..6 are the body, row 7
// the descender.
constexpr const char* kGlyphs[] = {
    "  ..... ..... ..... ..... ..... ..... ..... .....",
    "! ..#.. ..#.. ..#.. ..#.. ..#.. ..... ..#.. .....",
    "\" .#.#. .#.#. .#.#. ..... ..... ..... ..... .....",
    "# .#.#. .#.#. ##### .#.#. ##### .#.#. .#.#. .....",
    "$ ..#.. .#### #.#.. .###. ..#.# ####. ..#.. .....",
    "% ##... ##..# ...#. ..#.. .#... #..## ...## .....",
    "& .##.. #..#. #.#.. .#... #.#.# #..#. .##.# .....",
    "' ..#.. ..#.. .#... ..... ..... ..... ..... .....",
    "( ...#. ..#.. .#... .#... .#... ..#.. ...#. .....",
    ") .#... ..#.. ...#. ...#. ...#. ..#.. .#... .....",
    "* ..... ..#.. #.#.# .###. #.#.# ..#.. ..... .....",
    "+ ..... ..#.. ..#.. ##### ..#.. ..#.. ..... .....",
    ", ..... ..... ..... ..... ..... .##.. ..#.. .#...",
    "- ..... ..... ..... ##### ..... ..... ..... .....",
    ". ..... ..... ..... ..... ..... .##.. .##.. .....",
    "/ ....# ...#. ...#. ..#.. .#... .#... #.... .....",
    "0 .###. #...# #..## #.#.# ##..# #...# .###. .....",
    "1 ..#.. .##.. ..#.. ..#.. ..#.. ..#.. .###. .....",
    "2 .###. #...# ....# ...#. ..#.. .#... ##### .....",
    "3 ##### ...#. ..#.. ...#. ....# #...# .###. .....",
    "4 ...#. ..##. .#.#. #..#. ##### ...#. ...#. .....",
    "5 ##### #.... ####. ....# ....# #...# .###. .....",
    "6 ..##. .#... #.... ####. #...# #...# .###. .....",
    "7 ##### ....# ...#. ..#.. .#... .#... .#... .....",
    "8 .###. #...# #...# .###. #...# #...# .###. .....",
    "9 .###. #...# #...# .#### ....# ...#. .##.. .....",
    ": ..... .##.. .##.. ..... .##.. .##.. ..... .....",
    "; ..... .##.. .##.. ..... .##.. ..#.. .#... .....",
    "< ...#. ..#.. .#... #.... .#... ..#.. ...#. .....",
    "= ..... ..... ##### ..... ##### ..... ..... .....",
    "> .#... ..#.. ...#. ....# ...#. ..#.. .#... .....",
    "? .###. #...# ....# ...#. ..#.. ..... ..#.. .....",
    "@ .###. #...# #.### #.#.# #.### #.... .###. .....",
    "A .###. #...# #...# ##### #...# #...# #...# .....",
    "B ####. #...# #...# ####. #...# #...# ####. .....",
    "C .###. #...# #.... #.... #.... #...# .###. .....",
    "D ###.. #..#. #...# #...# #...# #..#. ###.. .....",
    "E ##### #.... #.... ####. #.... #.... ##### .....",
    "F ##### #.... #.... ####. #.... #.... #.... .....",
    "G .###. #...# #.... #.### #...# #...# .#### .....",
    "H #...# #...# #...# ##### #...# #...# #...# .....",
    "I .###. ..#.. ..#.. ..#.. ..#.. ..#.. .###. .....",
    "J ..### ...#. ...#. ...#. ...#. #..#. .##.. .....",
    "K #...# #..#. #.#.. ##... #.#.. #..#. #...# .....",
    "L #.... #.... #.... #.... #.... #.... ##### .....",
    "M #...# ##.## #.#.# #.#.# #...# #...# #...# .....",
    "N #...# #...# ##..# #.#.# #..## #...# #...# .....",
    "O .###. #...# #...# #...# #...# #...# .###. .....",
    "P ####. #...# #...# ####. #.... #.... #.... .....",
    "Q .###. #...# #...# #...# #.#.# #..#. .##.# .....",
    "R ####. #...# #...# ####. #.#.. #..#. #...# .....",
    "S .#### #.... #.... .###. ....# ....# ####. .....",
    "T ##### ..#.. ..#.. ..#.. ..#.. ..#.. ..#.. .....",
    "U #...# #...# #...# #...# #...# #...# .###. .....",
    "V #...# #...# #...# #...# #...# .#.#. ..#.. .....",
    "W #...# #...# #...# #.#.# #.#.# #.#.# .#.#. .....",
    "X #...# #...# .#.#. ..#.. .#.#. #...# #...# .....",
    "Y #...# #...# .#.#. ..#.. ..#.. ..#.. ..#.. .....",
    "Z ##### ....# ...#. ..#.. .#... #.... ##### .....",
    "[ .###. .#... .#... .#... .#... .#... .###. .....",
    "\\ #.... .#... .#... ..#.. ...#. ...#. ....# .....",
    "] .###. ...#. ...#. ...#. ...#. ...#. .###. .....",
    "^ ..#.. .#.#. #...# ..... ..... ..... ..... .....",
    "_ ..... ..... ..... ..... ..... ..... ..... #####",
    "` .#... ..#.. ...#. ..... ..... ..... ..... .....",
    "a ..... ..... .###. ....# .#### #...# .#### .....",
    "b #.... #.... #.##. ##..# #...# #...# ####. .....",
    "c ..... ..... .###. #.... #.... #...# .###. .....",
    "d ....# ....# .##.# #..## #...# #...# .#### .....",
    "e ..... ..... .###. #...# ##### #.... .###. .....",
    "f ..##. .#..# .#... ###.. .#... .#... .#... .....",
    "g ..... ..... .#### #...# #...# .#### ....# .###.",
    "h #.... #.... #.##. ##..# #...# #...# #...# .....",
    "i ..#.. ..... .##.. ..#.. ..#.. ..#.. .###. .....",
    "j ...#. ..... ..##. ...#. ...#. ...#. #..#. .##..",
    "k #.... #.... #..#. #.#.. ##... #.#.. #..#. .....",
    "l .##.. ..#.. ..#.. ..#.. ..#.. ..#.. .###. .....",
    "m ..... ..... ##.#. #.#.# #.#.# #...# #...# .....",
    "n ..... ..... #.##. ##..# #...# #...# #...# .....",
    "o ..... ..... .###. #...# #...# #...# .###. .....",
    "p ..... ..... ####. #...# #...# ####. #.... #....",
    "q ..... ..... .#### #...# #...# .#### ....# ....#",
    "r ..... ..... #.##. ##..# #.... #.... #.... .....",
    "s ..... ..... .###. #.... .###. ....# ####. .....",
    "t .#... .#... ###.. .#... .#... .#..# ..##. .....",
    "u ..... ..... #...# #...# #...# #..## .##.# .....",
    "v ..... ..... #...# #...# #...# .#.#. ..#.. .....",
    "w ..... ..... #...# #...# #.#.# #.#.# .#.#. .....",
    "x ..... ..... #...# .#.#. ..#.. .#.#. #...# .....",
    "y ..... ..... #...# #...# #...# .#### ....# .###.",
    "z ..... ..... ##### ...#. ..#.. .#... ##### .....",
    "{ ...#. ..#.. ..#.. .#... ..#.. ..#.. ...#. .....",
    "| ..#.. ..#.. ..#.. ..#.. ..#.. ..#.. ..#.. .....",
    "} .#... ..#.. ..#.. ...#. ..#.. ..#.. .#... .....",
    "~ ..... ..... .#... #.#.# ...#. ..... ..... .....",
};

Font8x8 MakeBuiltin() {
  Font8x8 font;
  for (const char* g : kGlyphs) {
    unsigned char code = static_cast<unsigned char>(g[0]);
    // The character and a space come first, then rows of five columns with one separator each, so
    // row r starts at 2 + 6 * r. A glyph string with a missing or extra column would shift all its
    // later rows.
    const char* p = g + 2;
    for (int row = 0; row < 8; row++, p += 6) {
      // Column 0 sets 0x40 and column 4 sets 0x04, so ".###." becomes 0x38. Bits 7, 1 and 0 stay
      // clear, which keeps neighbouring characters apart.
      uint8_t bits = 0;
      for (int col = 0; col < 5; col++)
        if (p[col] == '#') bits |= uint8_t(0x40 >> col);
      font.glyphs[code][row] = bits;
    }
  }
  return font;
}

// Bounds-checked reading of the font file.
struct Reader {
  // Both are references, so the file bytes and the name must outlive the reader.
  const Bytes& data;
  const std::string& what;
  size_t pos = 0;

  [[noreturn]] void Fail(const std::string& why) const { throw tool_error(what + ": " + why); }
  void Need(size_t n) const {
    // Compares with what is left instead of adding n to pos, which could wrap. This relies on pos
    // never passing the end, so code that sets pos directly has to check the new value itself.
    if (n > data.size() - pos) Fail("truncated font file");
  }
  uint8_t Peek() const {
    Need(1);
    return data[pos];
  }
  uint8_t U8() {
    Need(1);
    return data[pos++];
  }
  uint16_t U16() {
    Need(2);
    // Low byte first: 41 00 reads as 0x0041.
    uint16_t v = uint16_t(data[pos] | data[pos + 1] << 8);
    pos += 2;
    return v;
  }
  uint32_t U32() {
    Need(4);
    uint32_t v = static_cast<uint32_t>(GetLE32(&data[pos]));
    pos += 4;
    return v;
  }
};

// Decodes one UTF-8 sequence of a PSF2 table entry.
uint32_t ReadUtf8(Reader& in) {
  uint8_t b = in.U8();
  // The lead byte tells how many continuation bytes follow: 0x41 none, 0xC3 one, 0xE2 two, 0xF0
  // three. A stray continuation byte such as 0x80, or 0xF8 and above, gives -1.
  int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0) in.Fail("bad UTF-8 in the Unicode table");
  // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three extra bytes.
  // For C3 A9 that leaves 3, and the loop makes 3 << 6 | 0x29 = 0xE9.
  uint32_t cp = extra == 0 ? b : b & (0x3F >> extra);
  for (int i = 0; i < extra; i++) {
    uint8_t c = in.U8();
    if ((c & 0xC0) != 0x80) in.Fail("bad UTF-8 in the Unicode table");
    cp = cp << 6 | (c & 0x3F);
  }
  return cp;
}

}  // namespace

const Font8x8& BuiltinFont() {
  // Built once, on the first call; the returned reference stays valid until the program ends.
  static const Font8x8 font = MakeBuiltin();
  return font;
}

// Reads the header of either version into the same few variables, checks that the bitmaps fit in
// the file, works out which glyph serves each ASCII character, then copies those glyphs. The
// argument what serves only to name the font in error messages.
Font8x8 ReadPsfFont(const Bytes& file, const std::string& what) {
  Reader in{file, what};
  uint32_t glyph_count = 0, glyph_size = 0;
  size_t glyph_start = 0;
  bool has_table = false, psf2 = false;
  if (file.size() >= 2 && file[0] == 0x36 && file[1] == 0x04) {
    in.pos = 2;
    uint8_t mode = in.U8();
    // Version 1 stores only the glyph height, as its width is fixed at 8, so a size of 8 is enough
    // to prove an 8 x 8 font.
    glyph_size = in.U8();
    // Bit 0 of the mode selects 512 glyphs; either of the next two bits announces a Unicode table.
    glyph_count = (mode & 1) ? 512 : 256;
    has_table = (mode & 6) != 0;
    glyph_start = 4;
  } else if (file.size() >= 4 && file[0] == 0x72 && file[1] == 0xB5 && file[2] == 0x4A &&
             file[3] == 0x86) {
    psf2 = true;
    in.pos = 4;
    in.U32();  // version
    // The glyphs start where the header says it ends, which may lie beyond the known fields. Eight
    // fields of four bytes, the magic included, make the minimum of 32 checked below.
    uint32_t header_size = in.U32();
    uint32_t flags = in.U32();
    glyph_count = in.U32();
    glyph_size = in.U32();
    uint32_t height = in.U32(), width = in.U32();
    if (width != 8 || height != 8) in.Fail("not an 8 x 8 font");
    if (header_size < 32 || header_size > file.size()) in.Fail("bad header size");
    // The upper bound also keeps the bitmap size small: 65536 glyphs of 8 bytes are 524288 bytes.
    if (glyph_count == 0 || glyph_count > 65536) in.Fail("bad glyph count");
    has_table = (flags & 1) != 0;
    glyph_start = header_size;
  } else {
    in.Fail("not a PSF font");
  }
  // Eight rows of one byte each; the fixed steps of 8 in the final copy depend on this.
  if (glyph_size != 8) in.Fail("not an 8 x 8 font");
  // Need measures from pos, so pos has to stand at the first glyph before the bitmaps are checked.
  in.pos = glyph_start;
  in.Need(size_t(glyph_count) * glyph_size);
  const uint8_t* glyphs = &file[glyph_start];
  // The Unicode table, if there is one, follows directly after the last bitmap.
  in.pos = glyph_start + size_t(glyph_count) * glyph_size;

  // For each printable character, the first glyph that stands for it.
  std::vector<int32_t> glyph_of(128, -1);
  if (has_table) {
    // The table has one entry per glyph, in glyph order, each closed by a terminator. If one is
    // missing, the reader runs on to the end of the file and fails there.
    for (uint32_t g = 0; g < glyph_count; g++) {
      bool in_sequence = false;  // combining sequences name no single character
      for (;;) {
        uint32_t cp;
        if (psf2) {
          // 0xFF ends an entry and 0xFE starts a sequence. Neither byte can occur in UTF-8, so one
          // byte of lookahead is enough to tell a marker from a character.
          uint8_t b = in.Peek();
          if (b == 0xFF || b == 0xFE) {
            in.pos++;
            if (b == 0xFF) break;
            // Stays set until the entry ends, so the code points after the marker are still
            // decoded to move the cursor but are not mapped.
            in_sequence = true;
            continue;
          }
          cp = ReadUtf8(in);
        } else {
          cp = in.U16();
          // Version 1 uses 16-bit units, with 0xFFFF and 0xFFFE in the roles of the two marker
          // bytes.
          if (cp == 0xFFFF) break;
          if (cp == 0xFFFE) {
            in_sequence = true;
            continue;
          }
        }
        // The first claim wins: if glyphs 1 and 65 both list 'A', glyph 1 is used. The test
        // against 128 keeps the index inside the vector and drops all other characters.
        if (!in_sequence && cp < 128 && glyph_of[cp] < 0) glyph_of[cp] = int32_t(g);
      }
    }
  } else {
    // Without a table the glyph number is the character code; in a font of fewer than 128 glyphs
    // the remaining characters stay at -1.
    for (uint32_t c = 0; c < 128 && c < glyph_count; c++) glyph_of[c] = int32_t(c);
  }

  Font8x8 font = BuiltinFont();
  // Covers '!' to '~' only, so the space and the control codes keep what the built-in font has.
  // The rows are copied unchanged, and a file glyph may fill all eight columns.
  for (int c = 33; c < 127; c++)
    if (glyph_of[c] >= 0) std::memcpy(font.glyphs[c].data(), glyphs + size_t(glyph_of[c]) * 8, 8);
  return font;
}

}  // namespace toolkit
