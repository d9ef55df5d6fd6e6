// 2D drawing as the display shows it: characters, pictures of their own
// and from the scrap, transparency, fills, tiles, the dimmed screen and the
// console background.
#include "render_gl/gl_env.h"

namespace {

struct DrawTest : GLTest {
  DrawTest() {
    // Lumps padded to whole words, as a wad keeps them.
    Bytes small = PatternPic(63, 63, [](int x, int) { return x < 10 ? 255 : 50; });
    small.resize((small.size() + 3) & ~size_t(3));
    extra_lumps = {{"small", WAD_TYPE_PIC, small},
                   {"wide", WAD_TYPE_PIC, PatternPic(64, 8, [](int, int) { return 60; })}};
  }
};

TEST_F(DrawTest, ConsoleAndDisplaySizes) {
  EXPECT_EQ(640, gl_display_width);
  EXPECT_EQ(480, gl_display_height);
  EXPECT_EQ(640, vid.width);
  EXPECT_EQ(480, vid.height);
  EXPECT_STREQ("640x480x16", gl_mode_text);
  // Index 255 alone is transparent.
  EXPECT_EQ(0u, palette_rgba_table[255] >> 24);
  EXPECT_EQ(255u, palette_rgba_table[254] >> 24);
}

TEST_F(DrawTest, CharactersFillsAndPicturesLandOnTheirPixels) {
  Begin2D();
  Draw_Fill(100, 100, 20, 10, 77);
  Draw_CharCell(8, 8, 'A');
  Draw_CharCell(16, 8, 32);   // a blank is skipped
  Draw_CharCell(24, 8, 288);  // 288 draws cell 32
  Draw_Pic(300, 200, Draw_WadPic("small"));
  Draw_Pic(300, 300, Draw_WadPic("wide"));
  const pc_frame &f = Swap();
  ASSERT_EQ(640, f.width);
  ASSERT_EQ(480, f.height);
  EXPECT_EQ(Color(77), At(f, 100, 100));
  EXPECT_EQ(Color(77), At(f, 119, 109));
  EXPECT_EQ((std::vector<int>{0, 0, 0}), At(f, 120, 100));
  EXPECT_EQ(Color(1 + 'A'), At(f, 12, 12));
  EXPECT_EQ((std::vector<int>{0, 0, 0}), At(f, 8, 8));  // the glyph's transparent pixel
  EXPECT_EQ((std::vector<int>{0, 0, 0}), At(f, 20, 12));
  EXPECT_EQ(Color(1 + 32), At(f, 28, 12));
  // The scrap picture: its first columns are index 255, see-through.
  EXPECT_EQ((std::vector<int>{0, 0, 0}), At(f, 305, 230));
  EXPECT_EQ(Color(50), At(f, 340, 230));
  EXPECT_EQ(Color(50), At(f, 362, 262));
  EXPECT_EQ((std::vector<int>{0, 0, 0}), At(f, 363, 263));
  EXPECT_EQ(Color(60), At(f, 330, 304));
}

TEST_F(DrawTest, SmallWadPicturesShareTheScrap) {
  const pic *small = Draw_WadPic("small");
  const pic *wide = Draw_WadPic("wide");
  EXPECT_EQ(63, small->width);  // the size stays readable
  EXPECT_EQ(scrap_texture_base, PicGL(small).texnum);
  EXPECT_NEAR(63.0 / 256, PicGL(small).sh - PicGL(small).sl, 0.001);
  EXPECT_NEAR(63.0 / 256, PicGL(small).th - PicGL(small).tl, 0.001);
  EXPECT_NE(scrap_texture_base, PicGL(wide).texnum);
  EXPECT_EQ(1.0f, PicGL(wide).sh);
  // Asked again, the same picture and texture.
  EXPECT_EQ(small, Draw_WadPic("small"));
  EXPECT_EQ(scrap_texture_base, PicGL(small).texnum);
}

TEST_F(DrawTest, TilesDimmingAndTheConsoleBackground) {
  Begin2D();
  Draw_TileRect(0, 0, 128, 64);
  const pc_frame &tiles = Swap();
  EXPECT_EQ(Color(10), At(tiles, 5, 5));
  EXPECT_EQ(Color(20), At(tiles, 40, 5));
  EXPECT_EQ(Color(10), At(tiles, 70, 5));  // the tile repeats every 64 pixels

  Begin2D();
  Draw_ConBackdrop(480);  // more than three quarters: opaque
  EXPECT_EQ(Color(40), At(Swap(), 100, 100));

  Begin2D();
  Draw_Fill(0, 0, 640, 480, 200);
  Draw_ConBackdrop(180);  // translucent: 1.2 * 180 / 360 = 0.6 of the background
  const pc_frame &half = Swap();
  std::vector<int> c = At(half, 100, 100), fill = Color(200), back = Color(40);
  for (int i = 0; i < 3; i++) EXPECT_NEAR(0.6 * back[i] + 0.4 * fill[i], c[i], 2.0) << i;
  EXPECT_EQ(fill, At(half, 100, 300));  // below the console's lines

  Begin2D();
  Draw_Fill(0, 0, 640, 480, 200);
  Draw_DimScreen();
  std::vector<int> dim = At(Swap(), 320, 240);
  for (int i = 0; i < 3; i++) EXPECT_NEAR(0.2 * fill[i], dim[i], 2.0) << i;
}

TEST_F(DrawTest, BadPlacementsAndPicturesAreFatal) {
  const pic *wide = Draw_WadPic("wide");
  EXPECT_FATAL(Draw_TransPic(600, 0, wide), "Draw_TransPic: bad coordinates");
  EXPECT_FATAL(Draw_TransPic(-1, 0, wide), "Draw_TransPic: bad coordinates");
  EXPECT_FATAL(Draw_CachePic("gfx/missing.lmp"), "Draw_CachePic: failed to load gfx/missing.lmp");
  Bytes cut = PicBytes(16, 16, 1);
  cut.resize(100);
  Write("kv1/gfx/short.lmp", cut);
  EXPECT_FATAL(Draw_CachePic("gfx/short.lmp"), "Draw_CachePic: failed to load gfx/short.lmp");
}

}  // namespace
