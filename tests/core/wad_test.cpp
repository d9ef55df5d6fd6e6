/*
 * Checks the loading of wad files and the lookup of their lumps. A test builds a small wad as
 * bytes, and the fixture's Load writes it to the game directory, starts the file system and loads
 * it. Lookups then go through W_LumpByName and W_GetLumpinfo. The malformed cases start from a
 * good image and change one thing in it, so that each message has a single cause.
 */
#include "core/wad.h"
#include "support/files_fixture.h"
#include "support/traps.h"

class Wad : public FileTree {
 protected:
  void Load(const Bytes &wad) {
    Write("kv1/gfx.wad", wad);
    Start();
    W_LoadWadFile("gfx.wad");
  }
};

TEST_F(Wad, LumpsAreFoundByNormalisedName) {
  Bytes raw = {1, 2, 3, 0x42, 0xff};
  Load(WadBytes({{"conchars", WAD_TYPE_RAW, raw},
                 {"abcdefghijklmnop", WAD_TYPE_RAW, {7}},  // 16 characters, no NUL
                 {"after", WAD_TYPE_RAW, {8}},
                 {"disc", WAD_TYPE_PIC, PicBytes(3, 2, 9)}}));
  auto *conchars = static_cast<uint8_t *>(W_LumpByName("CONCHARS"));
  EXPECT_EQ(raw, Bytes(conchars, conchars + raw.size()));  // raw bytes unchanged
  // Names match without regard to case and only on their first 16 characters, so the differing
  // tails do not matter.
  EXPECT_EQ(W_GetLumpinfo("ABCDEFGHIJKLMNOPqrs"), W_GetLumpinfo("abcdefghijklmnopXYZ"));
  EXPECT_EQ(7, *static_cast<uint8_t *>(W_LumpByName("abcdefghijklmnopq")));
  EXPECT_EQ(8, *static_cast<uint8_t *>(W_LumpByName("after")));
  pic_header disc;
  // Copied out because lump data need not be aligned for a pic_header.
  std::memcpy(&disc, W_LumpByName("disc"), sizeof disc);
  EXPECT_EQ(3, disc.width);
  EXPECT_EQ(2, disc.height);
  // An 8-byte header and 3 * 2 pixels.
  EXPECT_EQ(14, W_GetLumpinfo("disc")->size);
  EXPECT_FATAL(W_GetLumpinfo("foo"), "W_GetLumpinfo: foo not found");
}

TEST_F(Wad, EmptyWadLoadsAndFindsNothing) {
  Load(WadBytes({}));
  EXPECT_FATAL(W_GetLumpinfo("conchars"), "W_GetLumpinfo: conchars not found");
}

TEST_F(Wad, MalformedWadsAreFatal) {
  Bytes one = WadBytes({{"a", WAD_TYPE_RAW, {1, 2, 3, 4}}});  // directory at 16, 48 bytes
  // Returns a copy with one long replaced. Offset 4 is the lump count and 8 the directory offset;
  // the directory entry at 16 has the lump's offset first and its size 8 bytes in.
  auto with = [&](size_t at, int32_t v) {
    Bytes b = one;
    PutLong(b, at, v);
    return b;
  };
  Bytes bad_id = one;
  bad_id[3] = '3';
  Bytes short_dir = one;
  short_dir.pop_back();
  Bytes pic = WadBytes({{"p", WAD_TYPE_PIC, PicBytes(4, 4, 1)}});
  Bytes pic_short = pic;
  PutLong(pic_short, pic.size() - 32 + 8, 23);  // one pixel short
  Bytes pic_negative = pic;
  PutLong(pic_negative, 12, -4);
  Bytes pic_tiny = WadBytes({{"p", WAD_TYPE_PIC, {1, 0, 0, 0}}});
  Bytes huge_pic = pic;
  // 65536 * 65536 is 2^32, which wraps to 0 in 32 bits, so a size check done in 32 bits would
  // accept this picture.
  PutLong(huge_pic, 12, 65536);
  PutLong(huge_pic, 16, 65536);

  struct { const char *what; Bytes bytes; const char *message; } cases[] = {
      {"bad id", bad_id, "Wad file gfx.wad doesn't have WAD2 id\n"},
      {"two bytes", TextBytes("WA"), "Wad file gfx.wad doesn't have WAD2 id\n"},
      {"short header", TextBytes("WAD2\1\0\0\0"), "W_LoadWadFile: gfx.wad is too short"},
      {"negative count", with(4, -1), "W_LoadWadFile: bad directory in gfx.wad (-1 lumps at 16)"},
      {"negative offset", with(8, -16), "W_LoadWadFile: bad directory in gfx.wad (1 lumps at -16)"},
      {"directory past the end", short_dir, "W_LoadWadFile: bad directory in gfx.wad (1 lumps at 16)"},
      {"huge count", with(4, 0x7fffffff),
       "W_LoadWadFile: bad directory in gfx.wad (2147483647 lumps at 16)"},
      {"lump past the end", with(16 + 8, 45), "W_LoadWadFile: lump a in gfx.wad lies outside the file"},
      {"negative lump offset", with(16, -1), "W_LoadWadFile: lump a in gfx.wad lies outside the file"},
      {"negative lump size", with(16 + 8, -1), "W_LoadWadFile: lump a in gfx.wad lies outside the file"},
      {"picture under its header", pic_tiny, "W_LoadWadFile: picture p in gfx.wad is too small"},
      {"picture pixels short", pic_short, "W_LoadWadFile: picture p in gfx.wad is too small"},
      {"negative width", pic_negative, "W_LoadWadFile: picture p in gfx.wad is too small"},
      {"huge picture", huge_pic, "W_LoadWadFile: picture p in gfx.wad is too small"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Load starts the file system anew for every row, so the previous one has to be taken down
    // first.
    ResetFileSystem();
    EXPECT_FATAL(Load(c.bytes), c.message);
  }
  ResetFileSystem();
  // The last malformed row left its file on disk; it must go for the load to find nothing.
  std::filesystem::remove(Path("kv1/gfx.wad"));
  Start();
  EXPECT_FATAL(W_LoadWadFile("gfx.wad"), "W_LoadWadFile: couldn't load gfx.wad");
}
