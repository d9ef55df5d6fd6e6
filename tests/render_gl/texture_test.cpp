// The texture manager: records reused by identifier and checksum, sizes
// rounded to powers of two and limited, mip levels, alpha, the filtering
// modes and the scrap.
#include "render_gl/gl_env.h"

#include "core/console.h"

namespace {

using TextureTest = GLTest;

// With the default base the values run from 0 to 199 and then repeat, so index 255, the
// transparent one, does not turn up unless a test writes it.
std::vector<uint8_t> Texels(int w, int h, uint8_t base = 0) {
  std::vector<uint8_t> t(size_t(w) * size_t(h));
  for (size_t i = 0; i < t.size(); i++) t[i] = uint8_t(base + i % 200);
  return t;
}

TEST_F(TextureTest, SameIdentifierAndTexelsUploadOnce) {
  std::vector<uint8_t> t = Texels(16, 16);
  // With the mipmap argument 0 a load gives GL a single level, so the number of recorded uploads
  // equals the number of loads that reached GL.
  int first = GL_LoadTexture("wall", 16, 16, t.data(), 0, 0);
  ASSERT_EQ(1u, Uploads().size());
  EXPECT_EQ(first, GL_LoadTexture("wall", 16, 16, t.data(), 0, 0));
  EXPECT_EQ(1u, Uploads().size());

  // One texel changed: the same number, uploaded again, said at developer 32.
  Cvar_Assign("developer", "32");
  ConsoleCapture console;
  // Flips texel 7 from 6 to 7 or back, here 7 to 6. The size stays the same, so only the checksum
  // can tell the two loads apart.
  t[7] ^= 1;
  EXPECT_EQ(first, GL_LoadTexture("wall", 16, 16, t.data(), 0, 0));
  EXPECT_EQ(2u, Uploads().size());
  EXPECT_NE(std::string::npos, console.Text().find("GL_LoadTexture: cache mismatch, replacing old texture"));
  Cvar_Assign("developer", "0");

  // Another identifier, or none, takes a new number each time.
  int other = GL_LoadTexture("floor", 16, 16, t.data(), 0, 0);
  // The floor texels equal the ones now held for "wall", so equal content under another name must
  // not share a record.
  EXPECT_EQ(first + 1, other);
  Bytes bytes = PicBytes(4, 4, 3);
  const pic *p = reinterpret_cast<const pic *>(bytes.data());
  // The two declarators run from left to right, so a is made before b and the numbers can be
  // compared in order.
  int a = GL_LoadPicTexture(p), b = GL_LoadPicTexture(p);
  EXPECT_EQ(other + 1, a);
  EXPECT_EQ(a + 1, b);
  EXPECT_EQ(next_texture_number, b + 1);
}

// A size is first rounded up to a power of two, then shifted down by gl_picmip, then held to
// gl_max_size. 320 x 200 becomes 512 x 256, picmip 1 halves that to 256 x 128, and a limit of 256
// cuts just the width. For 4 x 4 at picmip 5 the shift gives 0, which is raised to 1.
TEST_F(TextureTest, SizesArePowersOfTwoMippedAndLimited) {
  struct row {
    int w, h;
    const char *picmip, *max_size;
    int want_w, want_h;
  } rows[] = {
      {320, 200, "0", "1024", 512, 256}, {320, 200, "1", "1024", 256, 128},
      {320, 200, "0", "256", 256, 256},  {64, 64, "0", "1024", 64, 64},
      {1024, 1024, "1", "1024", 512, 512}, {4, 4, "5", "1024", 1, 1},
  };
  int n = 0;
  for (const row &r : rows) {
    SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h) + " picmip " + r.picmip);
    Cvar_Assign("gl_picmip", r.picmip);
    Cvar_Assign("gl_max_size", r.max_size);
    Uploads().clear();
    std::vector<uint8_t> t = Texels(r.w, r.h);
    // Each row needs a name of its own. The first three rows load identical 320 x 200 texels, and
    // under one name the second would be taken from the record without an upload, leaving nothing
    // to measure.
    GL_LoadTexture(("t" + std::to_string(n++)).c_str(), r.w, r.h, t.data(), 0, 0);
    ASSERT_EQ(1u, Uploads().size());
    EXPECT_EQ(r.want_w, Uploads()[0].width);
    EXPECT_EQ(r.want_h, Uploads()[0].height);
  }
  // The last row left picmip at 5, which would shrink the next texture to 32 x 32 and keep it
  // under the limit.
  Cvar_Assign("gl_picmip", "0");
  Cvar_Assign("gl_max_size", "1024");
  std::vector<uint8_t> big = Texels(1024, 1024);
  // The same 1024 x 1024 source loaded at picmip 1 above, so the limit applies to the scaled size
  // and not to the source.
  EXPECT_FATAL(GL_LoadTexture("big", 1024, 1024, big.data(), 0, 0), "GL_LoadTexture: too big");
  std::vector<uint8_t> odd = Texels(3, 3);
  // 3 x 3 is 9 texels, and the count has to be a multiple of four.
  EXPECT_FATAL(GL_LoadTexture("odd", 3, 3, odd.data(), 0, 0), "GL_Upload8: s&3");
}

// Nearest-texel resampling picks the texel under each output centre.
TEST_F(TextureTest, ResamplingTakesTheNearestTexel) {
  // 3 x 2 up to 4 x 4: columns step 3/4 from 3/8, rows i * 2 / 4.
  std::vector<uint8_t> t = {0, 1, 2, 4, 5, 6};
  std::vector<uint8_t> out(16);
  GL_ResamplePaletted(t.data(), 3, 2, out.data(), 4, 4);
  // The column centres fall at 0.375, 1.125, 1.875 and 2.625, which truncate to 0, 1, 1, 2. The
  // rows come out as 0, 0, 1, 1, so each source row appears twice.
  EXPECT_EQ((std::vector<uint8_t>{0, 1, 1, 2, 0, 1, 1, 2, 4, 5, 5, 6, 4, 5, 5, 6}), out);
}

TEST_F(TextureTest, MipLevelsAverageTwoByTwoBlocks) {
  // 4 x 2 texels: palette indices whose red values are the index.
  std::vector<uint8_t> t = {0, 4, 8, 12, 16, 20, 24, 28};
  GL_LoadTexture("mips", 4, 2, t.data(), 1, 0);
  ASSERT_EQ(3u, Uploads().size());  // 4 x 2, 2 x 1, 1 x 1
  const int sizes[3][2] = {{4, 2}, {2, 1}, {1, 1}};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(i, Uploads()[i].level);
    EXPECT_EQ(sizes[i][0], Uploads()[i].width);
    EXPECT_EQ(sizes[i][1], Uploads()[i].height);
  }
  auto red = [](const upload &u, int texel) { return int(u.texels[size_t(texel) * 4]); };
  // Red values are read back from the table, not taken as the index, because the start-up can bake
  // a gamma into the colours.
  const auto *c = reinterpret_cast<const uint8_t *>(palette_rgba_table);
  auto r = [c](int index) { return int(c[index * 4]); };
  // The left block holds indices 0, 4, 16 and 20. With red equal to the index that is 40 >> 2 =
  // 10, and the right block gives 72 >> 2 = 18.
  EXPECT_EQ((r(0) + r(4) + r(16) + r(20)) >> 2, red(Uploads()[1], 0));
  EXPECT_EQ((r(8) + r(12) + r(24) + r(28)) >> 2, red(Uploads()[1], 1));
  int a = red(Uploads()[1], 0), b = red(Uploads()[1], 1);
  // Level 1 is one row high, so that row is averaged with itself: (10 + 18 + 10 + 18) >> 2 = 14.
  EXPECT_EQ((a + b + a + b) >> 2, red(Uploads()[2], 0));
}

TEST_F(TextureTest, AlphaOnlyWhereIndex255Appears) {
  std::vector<uint8_t> opaque = Texels(8, 8);
  // Both loads ask for alpha, but the request alone is not enough: without index 255 among the
  // texels the upload uses the format without alpha.
  GL_LoadTexture("opaque", 8, 8, opaque.data(), 0, 1);
  std::vector<uint8_t> holed = opaque;
  holed[5] = 255;
  GL_LoadTexture("holed", 8, 8, holed.data(), 0, 1);
  ASSERT_EQ(2u, Uploads().size());
  EXPECT_EQ(rgb_internal_format, Uploads()[0].internal_format);
  EXPECT_EQ(rgba_internal_format, Uploads()[1].internal_format);
  EXPECT_EQ(0, Uploads()[1].texels[5 * 4 + 3]);  // index 255 is transparent
  EXPECT_EQ(255, Uploads()[1].texels[4 * 4 + 3]);
}

TEST_F(TextureTest, TextureModesByNameAndNumber) {
  ConsoleCapture console;
  // Names match whatever their case. A number picks the mode by its place in the list, and the
  // variable is then rewritten with the full name.
  Draw_TextureMode("gl_linear");
  EXPECT_EQ(GL_LINEAR, texture_filter_mag);
  EXPECT_EQ(GL_LINEAR, texture_filter_min);
  Draw_TextureMode("2");
  EXPECT_STREQ("GL_NEAREST_MIPMAP_NEAREST", Cvar_TextByName("gl_texturemode"));
  EXPECT_EQ(GL_NEAREST, texture_filter_mag);
  EXPECT_EQ(GL_NEAREST_MIPMAP_NEAREST, texture_filter_min);
  Draw_TextureMode("7");
  EXPECT_STREQ("GL_NEAREST_MIPMAP_NEAREST", Cvar_TextByName("gl_texturemode"));
  Draw_TextureMode("x");
  Draw_TextureMode("GL_BOGUS");
  // Rejected values must leave the filter as the last valid mode set it.
  EXPECT_EQ(GL_NEAREST_MIPMAP_NEAREST, texture_filter_min);
  std::string text = console.Text();
  EXPECT_NE(std::string::npos, text.find("\"7\" is not a valid texturemode"));
  EXPECT_NE(std::string::npos, text.find("\"x\" is not a valid texturemode"));
  EXPECT_NE(std::string::npos, text.find("\"GL_BOGUS\" is not a valid texturemode"));
}

TEST_F(TextureTest, ScrapPacksLeftmostLowestAndSpillsToTheSecondBlock) {
  int x, y;
  // Zeroed column heights make both blocks empty, so the positions below start from (0, 0).
  std::memset(scrap_columns, 0, sizeof scrap_columns);  // the disc is in it already
  EXPECT_EQ(0, Scrap_AllocBlock(100, 10, &x, &y));
  EXPECT_EQ(0, x);
  EXPECT_EQ(0, y);
  EXPECT_EQ(0, Scrap_AllocBlock(100, 20, &x, &y));
  EXPECT_EQ(100, x);
  EXPECT_EQ(0, y);
  // Columns 0 to 99 are filled to 10 and 100 to 199 to 20. The free strip from 200 is 56 wide, too
  // narrow, so the lowest place is on top of the first block.
  EXPECT_EQ(0, Scrap_AllocBlock(100, 5, &x, &y));  // lowest: over the first
  EXPECT_EQ(0, x);
  EXPECT_EQ(10, y);
  // A full-width block rests on the tallest column, 20, and ends at row 250.
  EXPECT_EQ(0, Scrap_AllocBlock(256, 230, &x, &y));
  EXPECT_EQ(0, x);
  EXPECT_EQ(20, y);
  EXPECT_EQ(1, Scrap_AllocBlock(256, 100, &x, &y));  // block 0 is full now
  EXPECT_EQ(0, y);
  // 100 + 156 fills the second block to exactly 256 rows.
  EXPECT_EQ(1, Scrap_AllocBlock(256, 156, &x, &y));
  EXPECT_EQ(0, Scrap_AllocBlock(1, 6, &x, &y));  // the last rows of block 0
  EXPECT_EQ(250, y);
  // In block 0 even the lower columns would need 250 + 7 = 257 rows, and block 1 has none left.
  EXPECT_FATAL(Scrap_AllocBlock(256, 7, &x, &y), "Scrap_AllocBlock: full");
}

}  // namespace
