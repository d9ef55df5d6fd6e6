// The game-data writers: archives that parse back, the palette and colour
// map the renderer expects, the console characters and the assembled
// game directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

#include "core/pakformat.h"
#include "core/wadformat.h"
#include "tools/lib/archive.h"
#include "tools/lib/basegame.h"
#include "tools/lib/font.h"
#include "tools/lib/gfx.h"
#include "tools/lib/palette.h"

namespace fs = std::filesystem;
using toolkit::Bytes;

namespace {

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Reads a pack as the engine does, checking every entry against the file.
std::map<std::string, Bytes> ReadPack(const Bytes& file) {
  std::map<std::string, Bytes> out;
  EXPECT_GE(file.size(), size_t(PACK_HEADER_SIZE));
  // A failed EXPECT does not leave the function, and ASSERT needs one that returns void, so the
  // test is repeated as a plain return. Without it the memcpy would read past the end of a short
  // file.
  if (file.size() < size_t(PACK_HEADER_SIZE)) return out;
  pack_header h;
  std::memcpy(&h, file.data(), sizeof h);
  EXPECT_EQ(0, std::memcmp(h.id, PACK_ID, 4));
  EXPECT_EQ(0, h.dirlen % PACK_DIRENT_SIZE);
  EXPECT_LE(h.dirlen / PACK_DIRENT_SIZE, PACK_MAX_FILES);
  EXPECT_TRUE(h.dirofs >= PACK_HEADER_SIZE && h.dirlen >= 0 && size_t(h.dirofs) + h.dirlen <= file.size());
  // The signs are tested before the sum, because a negative offset cast to size_t would turn into
  // a huge number. Past this point the whole directory lies inside the file.
  if (h.dirofs < 0 || h.dirlen < 0 || size_t(h.dirofs) + h.dirlen > file.size()) return out;
  for (int i = 0; i < h.dirlen / PACK_DIRENT_SIZE; i++) {
    pack_dirent e;
    // The entry is copied out, not read through a cast pointer, since the directory may start at
    // an offset that does not suit the struct's alignment.
    std::memcpy(&e, &file[size_t(h.dirofs) + size_t(i) * PACK_DIRENT_SIZE], sizeof e);
    EXPECT_NE(nullptr, std::memchr(e.name, 0, PACK_NAME_SIZE));
    EXPECT_TRUE(e.filepos >= 0 && e.filelen >= 0 && size_t(e.filepos) + e.filelen <= file.size());
    // strnlen keeps the read inside the field even when the terminator check above has failed.
    std::string name(e.name, strnlen(e.name, PACK_NAME_SIZE));
    // The assignment below would silently replace an earlier entry of the same name, so a
    // duplicate has to be caught first.
    EXPECT_EQ(0u, out.count(name)) << name;
    out[name] = Bytes(file.begin() + e.filepos, file.begin() + e.filepos + e.filelen);
  }
  return out;
}

// One lump as the directory describes it. For a picture, data still starts with the width and
// height words, so its size is the header plus the pixels.
struct WadLump {
  char type;
  Bytes data;
};

// Reads a WAD2 file, checking the directory and each lump against it.
std::map<std::string, WadLump> ReadWad(const Bytes& file) {
  std::map<std::string, WadLump> out;
  EXPECT_GE(file.size(), size_t(WAD_HEADER_SIZE));
  if (file.size() < size_t(WAD_HEADER_SIZE)) return out;
  wad_header h;
  std::memcpy(&h, file.data(), sizeof h);
  EXPECT_EQ(0, std::memcmp(h.id, WAD_ID, 4));
  // The sum is made in 64 bits because a damaged lump count times the entry size could overflow an
  // int and then pass the range test.
  int64_t end = int64_t(h.infotableofs) + int64_t(h.numlumps) * WAD_LUMPINFO_SIZE;
  EXPECT_TRUE(h.numlumps >= 0 && h.infotableofs >= 0 && end <= int64_t(file.size()));
  if (h.numlumps < 0 || h.infotableofs < 0 || end > int64_t(file.size())) return out;
  for (int i = 0; i < h.numlumps; i++) {
    wad_lumpinfo l;
    std::memcpy(&l, &file[size_t(h.infotableofs) + size_t(i) * WAD_LUMPINFO_SIZE], sizeof l);
    EXPECT_TRUE(l.filepos >= 0 && l.size >= 0 && int64_t(l.filepos) + l.size <= int64_t(file.size()));
    // Lumps are stored as they are: the size on disk equals the size in memory and the compression
    // byte is zero.
    EXPECT_EQ(l.size, l.disksize);
    EXPECT_EQ(0, l.compression);
    // Unlike a pack name, a lump name may fill its whole field with no NUL, so the length comes
    // from strnlen and no terminator is demanded.
    std::string name(l.name, strnlen(l.name, WAD_NAME_SIZE));
    Bytes data(file.begin() + l.filepos, file.begin() + l.filepos + l.size);
    if (l.type == WAD_TYPE_PIC) {
      EXPECT_GE(data.size(), size_t(PIC_HEADER_SIZE));
      pic_header p;
      std::memcpy(&p, data.data(), sizeof p);
      // One byte a pixel follows the header, so a 3 x 2 picture takes 8 + 6 = 14 bytes. The
      // product is taken in 64 bits, so odd dimensions cannot wrap round to a fitting size.
      EXPECT_EQ(int64_t(data.size()), PIC_HEADER_SIZE + int64_t(p.width) * p.height) << name;
    }
    out[name] = {l.type, data};
  }
  return out;
}

// Brightness as the eye weighs it, 0..255000.
int Luma(const toolkit::Palette& pal, int c) {
  // The weights add up to 1000, so white gives 255 * 1000 = 255000. Staying in integers makes the
  // comparisons between neighbouring colours exact.
  return 299 * pal[c * 3] + 587 * pal[c * 3 + 1] + 114 * pal[c * 3 + 2];
}

// The sheet has 16 cells of 8 x 8 in a row: the low four bits of the code pick the column and the
// rest the row. Code 65 is column 1, row 4, so its cell starts at pixel 8, 32.
bool CellHasColour(const toolkit::Image& sheet, int code, uint8_t colour) {
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++)
      if (sheet.At((code & 15) * 8 + x, (code >> 4) * 8 + y) == colour) return true;
  return false;
}

// A cell counts as empty when all its 64 pixels hold index 0; the cell is found as in
// CellHasColour.
bool CellEmpty(const toolkit::Image& sheet, int code) {
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++)
      if (sheet.At((code & 15) * 8 + x, (code >> 4) * 8 + y) != 0) return false;
  return true;
}

// A directory that lasts as long as the object. The process id and the test's name keep runs side
// by side apart. It must be made inside a running test, since current_test_info() is null
// elsewhere.
class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() /
            ("gamedata_test_" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed never reached its destructor, and a later process can get the same id,
    // so leftovers are cleared before the directory is made.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

TEST(PackWriter, WritesAnArchiveThatParsesBack) {
  toolkit::PackWriter pack;
  // With ".bsp" added the string has PACK_NAME_MAX characters. Below, "maps/" takes the place of
  // its first five, so the full name is still exactly at the limit and must be accepted.
  std::string longest(PACK_NAME_MAX - 4, 'n');
  longest += ".bsp";
  pack.Add("progs.dat", B("bytecode"));
  pack.Add("maps/" + longest.substr(5), B("map"));
  pack.Add("sound/empty.wav", {});
  Bytes file = pack.Build();
  auto files = ReadPack(file);
  ASSERT_EQ(3u, files.size());
  EXPECT_EQ(B("bytecode"), files["progs.dat"]);
  EXPECT_EQ(B("map"), files["maps/" + longest.substr(5)]);
  // An empty file still needs a directory entry. Indexing the map would create a missing one, but
  // the count of three above has already shown that it is there.
  EXPECT_TRUE(files["sound/empty.wav"].empty());
  // A pack with no files is still a valid archive: ReadPack checks its header and finds a
  // directory of length zero.
  EXPECT_TRUE(ReadPack(toolkit::PackWriter().Build()).empty());
}

TEST(PackWriter, RefusesNamesTheFileSystemWouldNot) {
  // The second name is as long as the whole field and leaves no room for the terminator. The last,
  // "dup", is well formed and fails only because the loop adds it once beforehand.
  const std::string names[] = {
      "", std::string(PACK_NAME_SIZE, 'x'), "../x", "maps/../../x", "/etc/passwd", "\\x",
      "maps\\start.bsp", "c:autoexec.bat", "maps//start.bsp", "./x", "maps/", "dup",
  };
  for (const std::string& name : names) {
    // A new writer for each name, so that nothing left by one refusal can cause the next.
    toolkit::PackWriter pack;
    pack.Add("dup", {});
    EXPECT_THROW(pack.Add(name, {}), toolkit::tool_error) << '"' << name << '"';
  }
}

TEST(WadWriter, WritesPicturesAndRawLumpsThatParseBack) {
  toolkit::Image pic(3, 2);
  pic.Fill(0, 0, 3, 2, 7);
  // The bottom right pixel differs from the rest, so it must come out as the very last byte: rows
  // are written top to bottom and left to right.
  pic.Set(2, 1, 255);
  Bytes raw = {0, 1, 2, 3, 4};
  toolkit::WadWriter wad;
  wad.AddPic("Backtile", pic);
  wad.AddRaw("sixteen_chars_ab", raw);  // fills the name field without a NUL
  // The lump before this one is five bytes long, so these bytes are found only if the directory
  // gives the offset at which they were really written.
  wad.AddRaw("after", B("xyz"));
  auto lumps = ReadWad(wad.Build());
  ASSERT_EQ(3u, lumps.size());

  const WadLump& p = lumps["backtile"];  // stored lower-case
  EXPECT_EQ(WAD_TYPE_PIC, p.type);
  // Width 3 and height 2 as little-endian 32-bit words, then the six pixels row by row.
  Bytes expected = {3, 0, 0, 0, 2, 0, 0, 0, 7, 7, 7, 7, 7, 255};
  EXPECT_EQ(expected, p.data);

  EXPECT_NE(WAD_TYPE_PIC, lumps["sixteen_chars_ab"].type);
  EXPECT_EQ(raw, lumps["sixteen_chars_ab"].data);
  EXPECT_EQ(B("xyz"), lumps["after"].data);

  EXPECT_THROW(wad.AddRaw("seventeen_chars_x", {}), toolkit::tool_error);
  EXPECT_THROW(wad.AddRaw("", {}), toolkit::tool_error);
  EXPECT_THROW(wad.AddRaw("AFTER", {}), toolkit::tool_error);  // same name once lower-cased
  EXPECT_TRUE(ReadWad(toolkit::WadWriter().Build()).empty());
}

TEST(Palette, LaysOutRampsTheEngineIndexes) {
  toolkit::Palette pal = toolkit::MakePalette();
  EXPECT_EQ(768u, pal.size());
  EXPECT_EQ(0, pal[0] + pal[1] + pal[2]);  // index 0 is black
  for (int c = 0; c < 255; c++) {
    EXPECT_FALSE(std::equal(&pal[c * 3], &pal[c * 3 + 3], &pal[255 * 3])) << "colour " << c << " is the transparent one";
    // Only colours below kFirstFullbright have to differ from one another. For c at or above it
    // this loop does not run, so a full-bright colour may repeat an ordinary one.
    for (int d = c + 1; d < toolkit::kFirstFullbright; d++)
      EXPECT_FALSE(std::equal(&pal[c * 3], &pal[c * 3 + 3], &pal[d * 3])) << c << " and " << d;
  }
  // Ramps 0-7 brighten with the index, 8-13 and the glow ramp darken (the
  // player colour translation reverses them).
  for (int ramp = 0; ramp < 15; ramp++)
    for (int i = 1; i < 16; i++) {
      // i starts at 1, so a colour is compared only with its neighbour in the same ramp. The ramps
      // end at 14, the glow ramp of 224 to 239; indices 240 to 255 follow no order tested here.
      int c = ramp * 16 + i;
      if (ramp < 8) {
        EXPECT_GT(Luma(pal, c), Luma(pal, c - 1)) << c;
      } else {
        EXPECT_LT(Luma(pal, c), Luma(pal, c - 1)) << c;
      }
    }
  // The hot end of the fire ramp and the lava glow are bright and warm.
  for (int c : {111, 109, 224}) EXPECT_TRUE(pal[c * 3] > 230 && pal[c * 3] > pal[c * 3 + 2] + 60) << c;
  // All three indices lie in ramp 4, which runs from 64 to 79.
  for (int c : {67, 73, 79}) EXPECT_GT(pal[c * 3], 2 * pal[c * 3 + 1]) << c << " is blood red";
}

TEST(Colormap, LightsFromBrightToDarkAndLeavesFullbrightsAlone) {
  toolkit::Palette pal = toolkit::MakePalette();
  Bytes map = toolkit::MakeColormap(pal);
  ASSERT_EQ(size_t(64 * 256), map.size());
  for (int c = 0; c < 256; c++) {
    EXPECT_EQ(c, map[toolkit::kNormalLightRow * 256 + c]) << "row 32 keeps colour " << c;
    // Each row is compared with the one before it, so the loop starts at 1.
    for (int row = 1; row < 64; row++) {
      if (c >= toolkit::kFirstFullbright) {
        EXPECT_EQ(c, map[row * 256 + c]) << "full-bright " << c << " lit in row " << row;
      } else {
        // Equal brightness is allowed, since a light step can be smaller than the gap between
        // palette colours and two rows then choose the same index.
        EXPECT_LE(Luma(pal, map[row * 256 + c]), Luma(pal, map[(row - 1) * 256 + c])) << c << " row " << row;
      }
      if (c != 255) {
        EXPECT_NE(255, map[row * 256 + c]) << c << " lit into the transparent colour";
      }
    }
  }
  EXPECT_GT(Luma(pal, map[8]), Luma(pal, 8));  // row 0 is brighter than the palette
  EXPECT_EQ(0, map[63 * 256 + 8]);             // row 63 turns a mid grey black
}

TEST(Font, ReadsPsfOneAndTwoThroughTheirUnicodeTables) {
  // One byte for each of the eight rows, the highest bit being the leftmost pixel: 0x18 is the tip
  // of the A, 0x7E its bar, and the last row is blank.
  const uint8_t glyph_a[8] = {0x18, 0x24, 0x42, 0x7E, 0x42, 0x42, 0x42, 0};
  // PSF1, 256 glyphs with a table naming glyph 200 as 'A' (and a combining
  // sequence that must not count as 'B').
  Bytes psf1 = {0x36, 0x04, 0x02, 8};
  // Four header bytes, then 256 glyphs of eight rows, so glyph 200 starts at 4 + 1600 = 1604. The
  // others stay blank.
  psf1.resize(4 + 256 * 8);
  std::memcpy(&psf1[4 + 200 * 8], glyph_a, 8);
  for (int g = 0; g < 256; g++) {
    auto put16 = [&](int v) { psf1.push_back(uint8_t(v)); psf1.push_back(uint8_t(v >> 8)); };
    if (g == 200) put16('A');
    // 0xFFFE opens a sequence and 0xFFFF closes a glyph's list. Glyph 201 is blank, so if the 'B'
    // in its sequence counted as a name, the comparison with the built-in 'B' below would fail.
    if (g == 201) { put16(0xFFFE); put16('B'); }
    put16(0xFFFF);
  }
  // PSF2, 2 glyphs of 8 x 8, glyph 1 named 'A' in UTF-8 beside U+00C5.
  Bytes psf2 = {0x72, 0xB5, 0x4A, 0x86};
  // After the magic number: version 0, header of 32 bytes, flag 1 for a Unicode table, 2 glyphs, 8
  // bytes a glyph, height 8, width 8.
  for (uint32_t v : {0u, 32u, 1u, 2u, 8u, 8u, 8u}) toolkit::PutLE32(psf2, int32_t(v));
  psf2.resize(32 + 16);
  std::memcpy(&psf2[32 + 8], glyph_a, 8);
  // The first 0xFF ends glyph 0, which has no name. 0xC3 0x85 is U+00C5 in UTF-8 and 0x41 is 'A',
  // so the reader must go on past the first name of glyph 1.
  for (int b : {0xFF, 0xC3, 0x85, 0x41, 0xFF}) psf2.push_back(uint8_t(b));

  for (const Bytes* file : {&psf1, &psf2}) {
    toolkit::Font8x8 font = toolkit::ReadPsfFont(*file, "test.psf");
    EXPECT_EQ(0, std::memcmp(glyph_a, font.glyphs['A'].data(), 8));
    EXPECT_EQ(toolkit::BuiltinFont().glyphs['B'], font.glyphs['B']);  // missing: built-in glyph
  }

  Bytes tall = {0x36, 0x04, 0x00, 16};
  // The file has its full length for 16 rows a glyph, so it cannot be refused for being cut short.
  tall.resize(4 + 256 * 16);
  Bytes short_table = psf1;
  // The last three bytes are the end mark of glyph 255 and half of that of glyph 254, so the table
  // stops in the middle of a word.
  short_table.resize(psf1.size() - 3);
  Bytes bad_utf8 = psf2;
  // The two bytes changed are those of U+00C5: a lead byte is now followed by 'x', which cannot
  // continue it.
  bad_utf8[bad_utf8.size() - 4] = 0xC3;
  bad_utf8[bad_utf8.size() - 3] = 'x';
  const Bytes bad[] = {{}, B("PSF"), Bytes(psf1.begin(), psf1.begin() + 100), tall, short_table,
                       Bytes(psf2.begin(), psf2.begin() + 40), bad_utf8};
  for (const Bytes& file : bad) EXPECT_THROW(toolkit::ReadPsfFont(file, "bad.psf"), toolkit::tool_error);
}

TEST(Conchars, HoldsBothCharacterSetsAndTheConsoleShapes) {
  toolkit::Image sheet = toolkit::BuildConchars(toolkit::BuiltinFont());
  ASSERT_EQ(128, sheet.width());
  ASSERT_EQ(128, sheet.height());
  for (int c = 33; c < 127; c++) {
    EXPECT_TRUE(CellHasColour(sheet, c, toolkit::kConsoleTextColour)) << c;
    EXPECT_TRUE(CellHasColour(sheet, c + 128, toolkit::kConsoleAltColour)) << c + 128;
  }
  for (int c : {10, 11, 29, 30, 31, 138, 139, 157, 158, 159, 128, 129, 130, 131})
    EXPECT_FALSE(CellEmpty(sheet, c)) << c;
  // 0 and 1 must be blank although 128 and 129 are drawn, so the upper half is more than a
  // recoloured copy of the lower. 32 and 160 are the two spaces.
  for (int c : {0, 1, 32, 127, 160, 255}) EXPECT_TRUE(CellEmpty(sheet, c)) << c;
  // The console stamps its version as 96 + the glyph pixel: it stays in the fire ramp.
  EXPECT_LT(96 + toolkit::kConsoleTextColour, 112);
}

TEST(GameDirectory, PacksTheBaseFilesAndTheStagedOnes) {
  TempDir tmp;
  fs::path stage = tmp.path() / "stage";
  // TempDir has made neither the stage nor its maps directory, so WriteFile has to create the
  // parents itself.
  toolkit::WriteFile(stage / "maps/start.bsp", B("map"));
  toolkit::WriteFile(stage / "notes.txt", B("loose"));
  // Files are listed by full path, but their names in the game are relative to the stage:
  // stage/maps/start.bsp becomes maps/start.bsp.
  toolkit::GameDirPlan plan{tmp.path() / "kv1", stage, {stage / "maps/start.bsp"}, {stage / "notes.txt"}};
  toolkit::WriteGameDirectory(plan, toolkit::BaseGameFiles(toolkit::BuiltinFont()));

  auto files = ReadPack(toolkit::ReadFile(tmp.path() / "kv1/pak0.pak"));
  EXPECT_EQ(B("map"), files["maps/start.bsp"]);
  // A loose file goes beside the pack and not into it. count() is used since indexing the map
  // would add the very entry that must be absent.
  EXPECT_EQ(0u, files.count("notes.txt"));
  EXPECT_EQ(B("loose"), toolkit::ReadFile(tmp.path() / "kv1/notes.txt"));
  EXPECT_EQ(768u, files["gfx/palette.lmp"].size());
  EXPECT_EQ(size_t(64 * 256), files["gfx/colormap.lmp"].size());
  EXPECT_EQ(4000u, files["end2.bin"].size());

  auto lumps = ReadWad(files["gfx.wad"]);
  EXPECT_EQ(16384u, lumps["conchars"].data.size());
  EXPECT_NE(WAD_TYPE_PIC, lumps["conchars"].type);  // the sheet has no picture header
  for (const char* name : {"disc", "backtile", "ram", "net", "turtle"})
    EXPECT_EQ(WAD_TYPE_PIC, lumps[name].type) << name;
  // The screen's pictures: width and height words, then exactly that many
  // pixels; the video menu's title fits its 320 x 32 slot.
  auto size_of = [](const Bytes& pic) {
    int32_t w, h;
    std::memcpy(&w, pic.data(), 4);
    std::memcpy(&h, pic.data() + 4, 4);
    EXPECT_EQ(size_t(8) + size_t(w) * size_t(h), pic.size());
    return std::pair{w, h};
  };
  EXPECT_EQ((std::pair{320, 200}), size_of(files["gfx/conback.lmp"]));
  // The returned sizes are dropped here; the call is made for the length check inside size_of.
  for (const char* name : {"gfx/pause.lmp", "gfx/loading.lmp"}) size_of(files[name]);
  auto title = size_of(files["gfx/vidmodes.lmp"]);
  EXPECT_LE(title.first, 320);
  EXPECT_LE(title.second, 32);
  EXPECT_EQ((Bytes{24, 0, 0, 0, 24, 0, 0, 0}), Bytes(lumps["disc"].data.begin(), lumps["disc"].data.begin() + 8));

  std::string rc(files["brelk.rc"].begin(), files["brelk.rc"].end());
  EXPECT_NE(std::string::npos, rc.find("exec default.cfg\n"));
  // "stuffcmds\n" is ten characters, so this is the end of the script: the line must come last,
  // after default.cfg has been named.
  EXPECT_EQ("stuffcmds\n", rc.substr(rc.size() - 10));
  std::string cfg(files["default.cfg"].begin(), files["default.cfg"].end());
  for (const char* line : {"unbindall\n", "bind w \"+forward\"\n", "bind ` \"toggleconsole\"\n", "bind ESCAPE \"togglemenu\"\n"})
    EXPECT_NE(std::string::npos, cfg.find(line)) << line;

  // A staged file must lie under the stage directory and have a lower-case name.
  plan.loose.clear();
  for (fs::path bad : {tmp.path() / "elsewhere.bsp", stage / "maps/Start.bsp"}) {
    // The file is really written, so a missing file cannot be the reason for the refusal; only its
    // place or its name can.
    toolkit::WriteFile(bad, B("x"));
    plan.packed = {bad};
    EXPECT_THROW(toolkit::WriteGameDirectory(plan, {}), toolkit::tool_error) << bad;
  }
}

// Every picture the menus, the status bar and the intermission load is in
// the generated game, and fits where the screens draw it on 320 x 200 (a
// missing picture, or one past the frame's edge, is fatal in 2D drawing).
TEST(GameDirectory, HoldsEveryMenuAndStatusBarPictureAtItsPlace) {
  std::map<std::string, Bytes> files;
  for (toolkit::GameFile& f : toolkit::BaseGameFiles(toolkit::BuiltinFont())) files[f.name] = f.data;
  auto lumps = ReadWad(files["gfx.wad"]);
  // Width and height of a picture whose bytes are exactly its header and pixels.
  auto size_of = [](const std::string& name, const Bytes& pic) {
    // The -1 values stay when the data is shorter than a header, so the check below fails with the
    // picture's name and nothing past the end is read.
    int32_t wh[2] = {-1, -1};
    if (pic.size() >= 8) std::memcpy(wh, pic.data(), 8);
    EXPECT_TRUE(wh[0] > 0 && wh[1] > 0 && size_t(8) + size_t(wh[0]) * size_t(wh[1]) == pic.size()) << name;
    return std::pair{wh[0], wh[1]};
  };

  // Status-bar lumps, at the sizes the bar's layout gives them.
  std::vector<std::pair<std::string, std::pair<int, int>>> bar;
  auto add = [&](const std::string& name, int w, int h) { bar.push_back({name, {w, h}}); };
  for (int i = 0; i < 10; i++) add("num_" + std::to_string(i), 24, 24), add("anum_" + std::to_string(i), 24, 24);
  for (const char* n : {"num_minus", "anum_minus", "num_colon", "num_slash", "sb_shells", "sb_nails",
                        "sb_rocket", "sb_cells", "sb_armor1", "sb_armor2", "sb_armor3", "face_invis",
                        "face_invul2", "face_inv2", "face_quad", "disc"})
    add(n, 24, 24);
  // Seven weapons, each in seven rows: 49 pictures.
  for (const char* w : {"shotgun", "sshotgun", "nailgun", "snailgun", "rlaunch", "srlaunch", "lightng"})
    for (const char* row : {"inv_", "inv2_", "inva1_", "inva2_", "inva3_", "inva4_", "inva5_"})
      add(std::string(row) + w, 24, 16);
  for (const char* n : {"sb_key1", "sb_key2", "sb_invis", "sb_invuln", "sb_suit", "sb_quad"}) add(n, 16, 16);
  for (int i = 1; i <= 4; i++) add("sb_sigil" + std::to_string(i), 8, 16);
  for (int i = 1; i <= 5; i++) add("face" + std::to_string(i), 24, 24), add("face_p" + std::to_string(i), 24, 24);
  for (const char* n : {"sbar", "ibar", "scorebar"}) add(n, 320, 24);
  // 20 digits, 16 in the mixed list, 49 weapons, 6 small items, 4 sigils, 10 faces and 3 bars make
  // 108, which catches a name lost from the lists above.
  EXPECT_EQ(size_t(108), bar.size());  // the 107 of the status bar and the disc
  for (auto& [name, wh] : bar) {
    // This stops the test at a missing lump, before indexing the map would add an empty one in its
    // place.
    ASSERT_EQ(1u, lumps.count(name)) << name;
    EXPECT_EQ(WAD_TYPE_PIC, lumps[name].type) << name;
    EXPECT_EQ(wh, size_of(name, lumps[name].data)) << name;
  }

  // Files, each with the place it is drawn at on the 320 x 200 canvas (x -1:
  // centred) and, for the box pieces, the exact size the box layout needs.
  struct place {
    std::string name;
    int x, y, width, height;  // width and height 0: any that fits
  };
  std::vector<place> places = {
      {"bplaque", 16, 4, 0, 0},    {"mainmenu", 72, 32, 0, 0}, {"sp_menu", 72, 32, 0, 0},
      {"mp_menu", 72, 32, 0, 0},   {"bigbox", 160, 64, 0, 0},  {"menuplyr", 172, 72, 0, 0},
      {"ranking", -1, 8, 0, 0},    {"complete", 64, 24, 0, 0}, {"inter", 0, 56, 0, 0},
      {"finale", -1, 16, 0, 0},    {"conback", 0, 0, 320, 200},
  };
  for (const char* t : {"ttl_main", "ttl_sgl", "p_load", "p_save", "p_multi", "p_option", "ttl_cstm"})
    places.push_back({t, -1, 4, 0, 0});
  // At y = 32 + 80 = 112 a dot may be at most 88 pixels high.
  for (int i = 1; i <= 6; i++) places.push_back({"menudot" + std::to_string(i), 54, 32 + 20 * 4, 0, 0});
  for (int i = 0; i < 6; i++) places.push_back({"help" + std::to_string(i), 0, 0, 0, 0});
  const char* net[4][2] = {{"netmen1", "dim_modm"}, {"netmen2", "dim_drct"}, {"netmen3", "dim_ipx"}, {"netmen4", "dim_tcp"}};
  // The rows are 19 pixels apart, so the last pair is drawn at y = 32 + 57 = 89.
  for (int i = 0; i < 4; i++)
    for (const char* n : net[i]) places.push_back({n, 72, 32 + 19 * i, 0, 0});
  for (const char* n : {"box_tl", "box_ml", "box_bl", "box_tr", "box_mr", "box_br"}) places.push_back({n, 0, 0, 8, 8});
  for (const char* n : {"box_tm", "box_mm", "box_mm2", "box_bm"}) places.push_back({n, 0, 0, 16, 8});
  for (const place& p : places) {
    std::string path = "gfx/" + p.name + ".lmp";
    ASSERT_EQ(1u, files.count(path)) << path;
    auto [w, h] = size_of(path, files[path]);
    if (p.width) {
      EXPECT_EQ((std::pair{p.width, p.height}), (std::pair{w, h})) << path;
    }
    // A width of 100 gives x = 110. A picture 321 wide gives x = 0, since the division drops the
    // half, and is then caught by x + w; wider ones fail there or by a negative x.
    int x = p.x < 0 ? (320 - w) / 2 : p.x;
    EXPECT_TRUE(x >= 0 && x + w <= 320 && p.y + h <= 200) << path << " " << w << "x" << h;
  }
  // 144 is what the 200 rows leave below y = 56, where the table draws this picture.
  EXPECT_LE(size_of("inter", files["gfx/inter.lmp"]).second, 144);
}
