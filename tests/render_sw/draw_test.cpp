// 2D drawing: characters and their clipping, pictures and their bounds,
// fills, tiles, the console backdrop, the dimmed screen, the crosshair,
// the loading disc and the picture cache.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/console.h"
#include "core/cvar.h"
#include "core/keys.h"
#include "net/gamespy.h"
#include "render_sw/draw_env.h"
#include "render_sw/screen.h"

namespace {
// The frame after drawing character c at (x, y) onto a frame of 0xEE.
Bytes ExpectedChar(int c, int x, int y) {
  // Rows are packed without the stride, as Frame() returns them, so the two compare directly. Rows
  // outside the frame are dropped, but px is not checked: callers must keep x between 0 and the
  // width less 8.
  Bytes out(size_t(vid.width) * size_t(vid.height), 0xEE);
  for (int r = 0; r < 8; r++)
    for (int k = 0; k < 8; k++) {
      int px = x + k, py = y + r;
      if (py < 0 || py >= vid.height) continue;
      if (uint8_t p = FontPixel(c, r, k)) out[size_t(py) * size_t(vid.width) + size_t(px)] = p;
    }
  return out;
}

TEST_F(DrawTest, CharactersAreCutAtTheTopAndSkippedOutsideTheScreen) {
  // Clipping works at the top edge alone: y = -3 loses three rows and y = -7 still shows the last
  // one. On the other sides a character that does not fit whole is skipped, so 312 and 192 are the
  // last positions that draw on a 320 x 200 frame.
  struct {
    int x, y;
    bool drawn;
  } cases[] = {{40, 30, true}, {40, -3, true},  {40, -7, true},  {40, -8, false},
               {-1, 30, false}, {313, 30, false}, {312, 192, true}, {40, 193, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    FillFrame(0xEE);
    // The glyph varies with x. For x = -1 the remainder is -1, which gives '@', still a valid
    // cell.
    Draw_CharCell(c.x, c.y, 'A' + c.x % 7);
    Bytes expected = c.drawn ? ExpectedChar('A' + c.x % 7, c.x, c.y) : Bytes(64000, 0xEE);
    EXPECT_EQ(expected, Frame());
  }
  FillFrame(0xEE);
  Draw_Text(8, 8, "hi");
  Bytes expected = ExpectedChar('h', 8, 8);
  Bytes second = ExpectedChar('i', 16, 8);
  // The cells lie side by side, so laying the second glyph's pixels over the first frame gives the
  // picture of both.
  for (size_t i = 0; i < expected.size(); i++)
    if (second[i] != 0xEE) expected[i] = second[i];
  EXPECT_EQ(expected, Frame());
}

TEST_F(DrawTest, PicturesOutsideTheFrameAreFatalAndFillsOnlyReported) {
  const pic *ram = Draw_WadPic("ram");
  // The icon is 32 wide, so its right edge would be at 321, one past the frame.
  EXPECT_FATAL(Draw_Pic(320 - 31, 0, ram), "Draw_Pic: bad coordinates");
  EXPECT_FATAL(Draw_TransPic(0, -1, ram), "Draw_TransPic: bad coordinates");
  // The remapping variant reports under the same name as the plain one. Here 169 + 32 = 201 is one
  // row too many.
  EXPECT_FATAL(Draw_TransPicRemap(0, 169, ram, CodedPalette()), "Draw_TransPic: bad coordinates");
  FillFrame(7);
  Bytes before = Frame();
  ConsoleCapture out;
  // 300 + 21 passes the right edge by one. The whole fill is dropped, not cut, and the report
  // prints the colour as a character.
  Draw_Fill(300, 10, 21, 5, 'A');
  EXPECT_EQ(std::vector<std::string>{"Bad Draw_Fill(300, 10, 21, 5, A)"}, out.Lines());
  EXPECT_EQ(before, Frame());
  // Exactly reaches the edge: columns 300 to 319, rows 10 to 14. The checks take its last pixel
  // and the neighbours to the left and below.
  Draw_Fill(300, 10, 20, 5, 9);
  EXPECT_EQ(9, At(319, 14));
  EXPECT_EQ(7, At(299, 14));
  EXPECT_EQ(7, At(319, 15));
}

TEST_F(DrawTest, TransparentPicturesSkipIndex255AndRemapTheRest) {
  uint8_t translation[256];
  for (int i = 0; i < 256; i++) translation[i] = uint8_t(255 - i);
  // Laid out like a pic: width, height, then the pixels row by row.
  struct {
    int32_t w, h;
    uint8_t data[4];
  } two = {2, 2, {255, 10, 20, 255}};
  const pic *p = reinterpret_cast<const pic *>(&two);
  FillFrame(1);
  Draw_TransPic(4, 4, p);
  // Transparency is decided on the source index, before the remap. Index 255 would map to 0, yet
  // (8, 4) must keep the background 1.
  Draw_TransPicRemap(8, 4, p, translation);
  EXPECT_EQ(1, At(4, 4));
  EXPECT_EQ(10, At(5, 4));
  EXPECT_EQ(20, At(4, 5));
  EXPECT_EQ(1, At(5, 5));
  EXPECT_EQ(245, At(9, 4));
  EXPECT_EQ(235, At(8, 5));
  EXPECT_EQ(1, At(8, 4));
}

TEST_F(DrawTest, TileIsAnchoredAtTheFrameCorner) {
  FillFrame(0xEE);
  Draw_TileRect(70, 10, 100, 80);
  int wrong = 0;
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 320; x++) {
      bool inside = x >= 70 && x < 170 && y >= 10 && y < 90;
      wrong += At(x, y) != (inside ? TilePixel(x % 64, y % 64) : 0xEE);
    }
  EXPECT_EQ(0, wrong);
  // The pattern starts at the frame's corner and not at the rectangle's: column 70 shows tile
  // column 70 - 64 = 6.
  EXPECT_EQ(TilePixel(6, 10), At(70, 10));
  Draw_TileRect(-20, 150, 400, 100);  // clipped to the frame
  EXPECT_EQ(TilePixel(63, 199 % 64), At(319, 199));
}

TEST_F(DrawTest, BackdropScalesToTheConsoleAndCarriesTheVersion) {
  Draw_ConBackdrop(200);
  // "1.09" from column 277 of row 186, font pixels as 96 + pixel.
  const char *version = "1.09";
  int wrong = 0;
  for (int i = 0; i < 4; i++)
    for (int r = 0; r < 8; r++)
      for (int k = 0; k < 8; k++) {
        int x = 277 + i * 8 + k, y = 186 + r;
        uint8_t p = FontPixel(version[i], r, k);
        // The sum wraps to a byte. For '9' at row 7, column 6 the font pixel is 177, and 96 + 177
        // = 273 is stored as 17.
        wrong += At(x, y) != (p ? uint8_t(96 + p) : ConbackPixel(x, y));
      }
  EXPECT_EQ(0, wrong);
  EXPECT_EQ(ConbackPixel(10, 0), At(10, 0));
  // Drawing again must leave the version text as it was, so the two frames are compared whole.
  Bytes once = Frame();
  Draw_ConBackdrop(200);
  EXPECT_EQ(once, Frame());

  // Half the screen shows the picture's lower half.
  FillFrame(0xEE);
  Draw_ConBackdrop(100);
  EXPECT_EQ(ConbackPixel(5, 100), At(5, 0));
  EXPECT_EQ(0xEE, At(5, 100));
  Draw_ConBackdrop(1000);  // cut to the console's height
  EXPECT_EQ(ConbackPixel(5, 199), At(5, 199));

  // A 400-wide console takes source column (k * (320 << 16) / 400) >> 16.
  std::vector<uint8_t> wide(400 * 200, 0);
  // The whole structure is saved and put back right after the draw, since con_buffer would
  // otherwise point into a vector that dies with this test.
  vid_info saved = vid;
  vid.con_buffer = wide.data();
  vid.con_width = 400;
  vid.con_row_stride = 400;
  Draw_ConBackdrop(200);
  vid = saved;
  EXPECT_EQ(ConbackPixel(319, 0), wide[399]);
  EXPECT_EQ(ConbackPixel(0, 0), wide[0]);
  // The step is truncated to 52428, so column 250 reads source column 199 where exact scaling
  // would give 200. The row is unscaled at this height.
  EXPECT_EQ(ConbackPixel((250 * ((320 << 16) / 400)) >> 16, 50), wide[50 * 400 + 250]);
}

TEST_F(DrawTest, BackdropSmallerThanTheScreenIsFatal) {
  // One row short of the 320 x 200 the backdrop needs.
  Write("kv1/gfx/conback.lmp", PatternPic(320, 199, ConbackPixel));
  EXPECT_FATAL(Draw_ConBackdrop(200), "Draw_ConBackdrop: gfx/conback.lmp is too small");
}

TEST_F(DrawTest, DimmedScreenKeepsOnePixelInFour) {
  FillFrame(9);
  Draw_DimScreen();
  int wrong = 0;
  // Even rows keep columns 0, 4, 8 and so on, odd rows 2, 6, 10. Adding 4 before the second
  // remainder handles j = 0 on an odd row, where j - 2 is negative.
  for (int i = 0; i < 200; i++)
    for (int j = 0; j < 320; j++) wrong += At(j, i) != ((((j - 2 * (i & 1)) % 4 + 4) % 4 == 0) ? 9 : 0);
  EXPECT_EQ(0, wrong);
}

TEST_F(DrawTest, CrosshairFollowsItsVariablesAndStaysInsideTheFrame) {
  Cvar_Declare("crosshair", "0", CVF_CONFIG);
  Cvar_Declare("crosshaircolor", "79", CVF_CONFIG);
  Cvar_Declare("cl_crossx", "0", CVF_CONFIG);
  Cvar_Declare("cl_crossy", "0", CVF_CONFIG);
  // The view's centre is (112 + 48, 46 + 30) = (160, 76), away from its edges and from the
  // frame's.
  scr_vrect = {112, 46, 96, 60, nullptr};
  struct {
    const char *crosshair, *x, *y;
  } cases[] = {{"1", "0", "0"}, {"3", "5", "-2"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.crosshair);
    Cvar_Assign("crosshair", c.crosshair);
    Cvar_Assign("cl_crossx", c.x);
    Cvar_Assign("cl_crossy", c.y);
    FillFrame(0xEE);
    Draw_AimMark();
    // The 8 x 8 glyph is moved back by 4 to sit on the centre: (156, 72) without offsets, (161,
    // 70) with 5 and -2.
    EXPECT_EQ(ExpectedChar('+', 112 + 48 - 4 + atoi(c.x), 46 + 30 - 4 + atoi(c.y)), Frame());
  }
  Cvar_Assign("crosshair", "2");
  Cvar_Assign("cl_crossx", "0");
  Cvar_Assign("cl_crossy", "0");
  FillFrame(0xEE);
  Draw_AimMark();
  Bytes expected(64000, 0xEE);
  // Style 2 is eight single dots, at distances 1 and 3 on each arm, with the centre itself left
  // alone.
  for (auto d : {std::pair{-1, 0}, {-3, 0}, {1, 0}, {3, 0}, {0, -1}, {0, -3}, {0, 1}, {0, 3}})
    expected[size_t(76 + d.second) * 320 + size_t(160 + d.first)] = 79;
  EXPECT_EQ(expected, Frame());

  // No frame is compared for these offsets; the calls just have to return. At 158 the centre is
  // (318, 234) and at -160 it is (0, -84).
  for (const char *off : {"10000", "-10000", "158", "-160"}) {
    Cvar_Assign("cl_crossx", off);
    Cvar_Assign("cl_crossy", off);
    FillFrame(0xEE);
    Draw_AimMark();  // the dots that land outside are skipped
  }
  Cvar_Assign("crosshair", "0");
  FillFrame(0xEE);
  Draw_AimMark();
  EXPECT_EQ(Bytes(64000, 0xEE), Frame());
}

TEST_F(DrawTest, DiscShowsOnTheVisibleScreenAndGoesAgain) {
  pc_frame before;
  pc_vga_scanout(&before);
  Draw_DiscOn();
  pc_frame shown;
  pc_vga_scanout(&shown);
  // The 24 x 24 disc sits in the top right corner, from column 320 - 24 = 296. It is read from the
  // scanout because it must appear without a frame update.
  EXPECT_EQ(128 + 0 + 0, IndexAt(shown, 296, 0));
  EXPECT_EQ(128 + 23 + 23, IndexAt(shown, 319, 23));
  Draw_DiscOff();
  pc_frame after;
  pc_vga_scanout(&after);
  EXPECT_EQ(before.rgb, after.rgb);
}

TEST_F(DrawTest, PictureCacheReloadsEvictedPicturesAndHoldsAtMost128Names) {
  Write("kv1/gfx/a.lmp", PatternPic(3, 2, [](int x, int y) { return x + 10 * y; }));
  const pic *p = Draw_CachePic("gfx/a.lmp");
  ASSERT_EQ(3, p->width);
  // The pixels are copied because Cache_FreeAll can take away the memory p points at, and p has to
  // be fetched again afterwards.
  Bytes first(p->data, p->data + 6);
  EXPECT_EQ(p, Draw_CachePic("gfx/a.lmp"));
  Cache_FreeAll();
  p = Draw_CachePic("gfx/a.lmp");
  EXPECT_EQ(first, Bytes(p->data, p->data + 6));

  // With gfx/a.lmp these 127 make 128 names. Evicting the pixels now and then does not give a
  // name's place back.
  for (int i = 1; i < 128; i++) {
    std::string name = "gfx/p" + std::to_string(i) + ".lmp";
    Write("kv1/" + name, PatternPic(1, 1, [i](int, int) { return i; }));
    ASSERT_EQ(i, Draw_CachePic(name.c_str())->data[0]);
    if (i % 16 == 0) Cache_FreeAll();
  }
  EXPECT_EQ(0, Draw_CachePic("gfx/a.lmp")->data[0]);  // a known name is still found
  Write("kv1/gfx/last.lmp", PatternPic(1, 1, [](int, int) { return 1; }));
  // The file exists and is valid; it fails for being the 129th name.
  EXPECT_FATAL(Draw_CachePic("gfx/last.lmp"), "menu_numcachepics == MAX_CACHED_PICS");
}

TEST_F(DrawTest, PicturesThatDoNotMatchTheirFileAreFatal) {
  Bytes lying = PicBytes(10, 10, 3);
  // The header promises 10 x 10 pixels but 99 follow it.
  lying.resize(8 + 99);
  Write("kv1/gfx/short.lmp", lying);
  EXPECT_FATAL(Draw_CachePic("gfx/short.lmp"), "Draw_CachePic: failed to load gfx/short.lmp");
  Write("kv1/gfx/negative.lmp", PicBytes(-1, 4, 3));
  EXPECT_FATAL(Draw_CachePic("gfx/negative.lmp"), "Draw_CachePic: failed to load gfx/negative.lmp");
  // Three bytes do not even hold the 8-byte header.
  Write("kv1/gfx/tiny.lmp", Bytes{1, 0, 0});
  EXPECT_FATAL(Draw_CachePic("gfx/tiny.lmp"), "Draw_CachePic: failed to load gfx/tiny.lmp");
  EXPECT_FATAL(Draw_CachePic("gfx/missing.lmp"), "Draw_CachePic: failed to load gfx/missing.lmp");
  // 64 characters are already too many, and the length is reported even though no such file
  // exists.
  std::string long_name(64, 'x');
  EXPECT_FATAL(Draw_CachePic(long_name.c_str()), "Draw_CachePic: " + long_name + " is too long");
}
TEST_F(DrawTest, ConsolePanelAndNotifyLinesStayInsideTheFrame) {
  // Every drawing path of the console, for the sanitizers.
  for (int i = 0; i < 50; i++) Con_PlainMessage("row %i\n", i);
  static int query;
  // The pointer is there to be non-null and really points at an int, so the panel must not read
  // through it.
  gamespy_query = reinterpret_cast<listquery *>(&query);
  for (int progress : {0, 55, 100}) {
    gamespy_progress = progress;
    Con_DrawPanel(200);
  }
  gamespy_query = nullptr;
  // Scrolls far above the 50 rows printed, and the panel is then drawn at 480 lines, more than the
  // frame has.
  con_active->viewline = con_active->writeline - 5000;
  Con_DrawPanel(480);
  con_active->viewline = con_active->writeline;
  key_edit_cursor = KEY_LINE_SIZE - 1;
  Con_DrawPanel(100);
  Con_EmptyInputLine();
  host_realclock = 1;
  Con_PlainMessage("notify\n");
  key_dest = key_message;
  // Fills the chat line to its limit, leaving the last byte for the terminator.
  std::memset(chat_text, 'c', CHAT_SIZE - 1);
  chat_length = CHAT_SIZE - 1;
  Con_DrawRecentLines();
  EXPECT_GT(con_notify_bottom, 0);
  // The chat text and the clock are globals, so they are put back for the tests that run after
  // this one.
  chat_text[0] = 0;
  chat_length = 0;
  host_realclock = 0;
}
}  // namespace
