// The video start-up: the context's size and the console size from the
// command line, the bits per pixel, and the start-up's messages.
#include "render_gl/gl_env.h"

#include "client/menu.h"
#include "core/keys.h"

namespace {

struct size_case {
  const char *name;
  std::vector<std::string> args;
  const char *conscale;
  int display_w, display_h, console_w, console_h;
  const char *mode;
};
void PrintTo(const size_case &c, std::ostream *os) { *os << c.name; }

struct VidSizeTest : GLTest, ::testing::WithParamInterface<size_case> {
  VidSizeTest() {
    args = GetParam().args;
    early_cvars = {{"gl_conscale", GetParam().conscale}};
  }
};

TEST_P(VidSizeTest, ContextAndConsole) {
  const size_case &c = GetParam();
  EXPECT_EQ(c.display_w, gl_display_width);
  EXPECT_EQ(c.display_h, gl_display_height);
  EXPECT_EQ(c.console_w, vid.width);
  EXPECT_EQ(c.console_h, vid.height);
  EXPECT_STREQ(c.mode, gl_mode_text);
  // A frame is the display's size.
  Begin2D();
  const pc_frame &f = Swap();
  EXPECT_EQ(c.display_w, f.width);
  EXPECT_EQ(c.display_h, f.height);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, VidSizeTest,
    ::testing::Values(
        size_case{"Default", {}, "1", 640, 480, 640, 480, "640x480x16"},
        size_case{"NarrowConsole", {"-width", "1024", "-height", "768", "-conwidth", "100"}, "1", 1024, 768, 320, 240,
                  "1024x768x16"},
        size_case{"LowConsole", {"-width", "1024", "-height", "768", "-conheight", "150"}, "1", 1024, 768, 640, 200,
                  "1024x768x16"},
        size_case{"UnscaledConsole", {"-width", "1000", "-height", "800"}, "0", 1000, 800, 1000, 750, "1000x800x16"},
        size_case{"ConsoleWithinDisplay", {"-width", "320", "-height", "200", "-conwidth", "1024"}, "1", 320, 200, 320, 200,
                  "320x200x16"},
        size_case{"Bpp24", {"-bpp", "24"}, "1", 640, 480, 640, 480, "640x480x16"},
        size_case{"Bpp32", {"-bpp", "32"}, "1", 640, 480, 640, 480, "640x480x32"},
        size_case{"NotANumber", {"-width", "abc"}, "1", 640, 480, 640, 480, "640x480x16"}),
    [](const ::testing::TestParamInfo<size_case> &info) { return std::string(info.param.name); });

using VidTest = GLTest;

TEST_F(VidTest, StringsAndStateAfterStartUp) {
  EXPECT_NE(nullptr, gl_vendor);
  EXPECT_NE(nullptr, gl_renderer);
  EXPECT_FALSE(gl_is_3dfx);  // the off-screen renderer is no 3dfx card
  EXPECT_FALSE(gl_multitexture_available);  // not asked for with -mtex
  ConsoleCapture console;
  Cbuf_AddText("gl_strings\n");
  Cbuf_Drain();
  std::vector<std::string> lines = console.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(0u, lines[0].find("GL_EXTENSIONS: "));
  EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "GL_ARB_multitexture"));
}

struct MultitextureTest : GLTest {
  MultitextureTest() { args = {"-mtex", "-8bit"}; }
};

TEST_F(MultitextureTest, FoundThroughTheContextInterface) {
  EXPECT_TRUE(gl_multitexture_available);
  EXPECT_EQ(GLenum(GL_TEXTURE1_ARB), texture_unit_1);
  // The off-screen renderer has no shared texture palette.
  EXPECT_FALSE(gl_shared_palette_on);
  GL_UseTexture(char_texture);
  GL_SetTextureUnit(texture_unit_1);
  EXPECT_EQ(-1, bound_texture);
  GL_SetTextureUnit(texture_unit_0);
  EXPECT_EQ(char_texture, bound_texture);
}

}  // namespace

namespace {

struct GammaTest : GLTest {
  GammaTest() { args = {"-gamma", "2"}; }
};

// The start-up gamma is baked into the base palette and its GL colours:
// 255 * ((p + 1) / 256)^2, rounded.
TEST_F(GammaTest, CorrectsTheBasePaletteInPlace) {
  EXPECT_EQ(64, palette[127 * 3]);        // red of index 127 was 127
  EXPECT_EQ(255, palette[255 * 3]);       // 255 stays
  EXPECT_EQ(0, palette[0 * 3]);           // 255 / 65536 rounds to 0
  EXPECT_EQ(64u, palette_rgba_table[127] & 0xFF);
}

using VideoMenuTest = GLTest;

TEST_F(VideoMenuTest, EscapeReturnsToTheOptions) {
  ASSERT_EQ(VID_MenuDraw, menu_video_draw);
  ASSERT_EQ(VID_MenuKey, menu_video_key);
  Write("kv1/gfx/vidmodes.lmp", PatternPic(64, 24, [](int, int) { return 210; }));
  Begin2D();
  VID_MenuDraw();
  // The title centred at the top of the 320-wide menu canvas, itself
  // centred on the 640-wide console.
  EXPECT_EQ(Color(210), At(Swap(), 320, 10));
  menu_screen = MENU_VIDEO;
  VID_MenuKey('a');
  EXPECT_EQ(MENU_VIDEO, menu_screen);
  VID_MenuKey(K_ESCAPE);
  EXPECT_EQ(MENU_OPTIONS, menu_screen);
}

}  // namespace
