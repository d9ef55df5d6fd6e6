// The two other context interfaces a GL library may offer, each on a build
// of the library module that offers only that one.
#include "render_gl/gl_env.h"

namespace {

// One start-up to try: the library module and command line going in, then the display size, mode
// text and console lines expected back.
struct BackendCase {
  const char *name, *module;
  std::vector<std::string> args;
  int display_w, display_h;
  const char *mode;
  std::vector<std::string> printed;  // in this order
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// failures instead of its raw bytes.
void PrintTo(const BackendCase &c, std::ostream *os) { *os << c.name; }

struct BackendTest : GLTest, ::testing::WithParamInterface<BackendCase> {
  // The parameter is already set when the fixture is constructed, so the library and arguments are
  // in place before SetUp runs.
  BackendTest() {
    library = std::string(GL_MODULE_DIR) + "/" + GetParam().module;
    args = GetParam().args;
    early_cvars = {{"developer", "32"}};
  }
};

TEST_P(BackendTest, OpensTheContextAndShowsFrames) {
  const BackendCase &c = GetParam();
  EXPECT_EQ(c.display_w, gl_display_width);
  EXPECT_EQ(c.display_h, gl_display_height);
  EXPECT_STREQ(c.mode, gl_mode_text);
  std::string text = startup_console->Text();
  size_t at = 0;
  for (const std::string &line : c.printed) {
    size_t found = text.find(line, at);
    ASSERT_NE(std::string::npos, found) << line << "\n" << text;
    // The next search starts after this match, so lines that are all present but in the wrong
    // order still fail.
    at = found + line.size();
  }
  Begin2D();
  Draw_Fill(0, 0, 10, 10, 99);
  const pc_frame &f = Swap();
  EXPECT_EQ(c.display_w, f.width);
  // Pixel (5, 5) lies inside the 10 by 10 fill, so its colour shows that drawing reaches the
  // swapped frame.
  EXPECT_EQ(Color(99), At(f, 5, 5));
}

// A request for 700x500 is rounded up to 800x600, a width of 2000 falls back to 640x480, and 32
// bpp ends as 16 on both interfaces.
INSTANTIATE_TEST_SUITE_P(
    Interfaces, BackendTest,
    ::testing::Values(
        BackendCase{"FxMesaRoundsUp", "gl_fxmesa.dxe", {"-width", "700", "-height", "500", "-bpp", "32"},
                    800, 600, "800x600x16",
                    {"DOSGL: driver using fxMesa API.", "ignoring 32 bpp request, using 16 bpp."}},
        BackendCase{"FxMesaTooWide", "gl_fxmesa.dxe", {"-width", "2000"}, 640, 480, "640x480x16",
                    {"DOSGL: driver using fxMesa API."}},
        BackendCase{"SageFallsBackTo16", "gl_sage.dxe", {"-bpp", "32"}, 640, 480, "640x480x16",
                    {"DOSGL: driver using sage API.", "32 bpp not supported. Falling back to 16 bpp.",
                     "Running SAGE performance hack", "Video mode 640x480x16 initialized."}}),
    [](const ::testing::TestParamInfo<BackendCase> &info) { return std::string(info.param.name); });

}  // namespace
