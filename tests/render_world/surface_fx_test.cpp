// The sky, the turbulent surfaces and the under-water warp: their drawers
// on hand-set gradients and coordinate-coded sources, and a map with sky,
// water and small liquids drawn through the whole pipeline.
#include <cmath>
#include <cstring>

#include "core/console.h"
#include "render_env.h"
#include "render_sw/warp.h"
#include "render_sw/screen.h"

namespace {

using render_test::RenderTest;

// A texture record followed by its level-0 pixels (pixel = f(row, col)).
std::vector<uint8_t> CodedTexture(const char *name, int w, int h, uint8_t (*f)(int row, int col)) {
  std::vector<uint8_t> bytes(sizeof(texture) + static_cast<size_t>(w * h));
  auto *tx = reinterpret_cast<texture *>(bytes.data());
  std::strncpy(tx->name, name, sizeof tx->name - 1);
  tx->width = static_cast<uint32_t>(w);
  tx->height = static_cast<uint32_t>(h);
  for (auto &o : tx->offsets) o = sizeof(texture);
  for (int r = 0; r < h; r++)
    for (int c = 0; c < w; c++) bytes[sizeof(texture) + static_cast<size_t>(r * w + c)] = f(r, c);
  return bytes;
}

class SurfaceFxTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    d_viewbuffer = vid.buffer;
    for (int i = 0; i < height; i++) d_viewrow_offset[i] = i * vid.row_stride;
  }
};

TEST_F(SurfaceFxTest, SkyStraightUpShowsTheScroll) {
  // Front layer: column-coded where row + col is odd, else transparent;
  // back layer: row-coded.
  auto sky = CodedTexture("skytest", 256, 128, [](int r, int c) -> uint8_t {
    if (c < 128) return (r + c) & 1 ? static_cast<uint8_t>(1 + (c & 127)) : 0;
    return static_cast<uint8_t>(128 + (r & 127));
  });
  R_SplitSkyLayers(reinterpret_cast<texture *>(sky.data()));
  r_viewdef.vrect = {0, 0, 320, 200, nullptr};
  const float up[3] = {0, 0, 1}, right[3] = {0, -1, 0}, vu[3] = {-1, 0, 0};
  Vec3_Copy(up, vpn);
  Vec3_Copy(right, vright);
  Vec3_Copy(vu, vup);
  for (double time : {0.0, 10.0}) {
    cl.time = time;
    R_SetSkyTime();
    scan_span span{160, 100, 100, nullptr};  // a piece starts at the centre
    D_DrawSkySpans(&span);
    int shift = static_cast<int>(time * 8) & 127;
    // The composite at (shift, shift): front pixel of row and column
    // shift + shift when it shows, else the back layer's row.
    int fr = (shift + shift) & 127, fc = (shift + shift) & 127;
    uint8_t expected = (fr + fc) & 1 ? static_cast<uint8_t>(1 + fc) : static_cast<uint8_t>(128 + shift);
    EXPECT_EQ(expected, Pixel(160, 100)) << time;
    EXPECT_EQ(expected, r_sky_composite[shift * 256 + shift]);
  }
  // Another size: a warning, the layers cleared, the sky drawn as colour 0.
  auto small = CodedTexture("skysmall", 128, 64, [](int, int) -> uint8_t { return 7; });
  ConsoleCapture out;
  R_SplitSkyLayers(reinterpret_cast<texture *>(small.data()));
  EXPECT_NE(std::string::npos, out.Text().find("skysmall")) << out.Text();
  cl.time = 3;
  R_SetSkyTime();
  scan_span span{0, 10, 320, nullptr};
  D_DrawSkySpans(&span);
  for (int x = 0; x < 320; x++) ASSERT_EQ(0, Pixel(x, 10));
}

// Screen pixel = texel s + u, t + v at z 1 with one texel per pixel.
void FlatGradients(int w, int h) {
  d_ziorigin = 1;
  d_zistepu = d_zistepv = 0;
  d_sdivzorigin = d_tdivzorigin = 0;
  d_sdivzstepu = 1;
  d_tdivzstepv = 1;
  d_sdivzstepv = d_tdivzstepu = 0;
  d_sadjust = d_tadjust = 0;
  d_bbextents = (w << 16) - 1;
  d_bbextentt = (h << 16) - 1;
  (void)w;
  (void)h;
}

TEST_F(SurfaceFxTest, TurbulenceShiftsByEightAtTimeZeroAndWrapsSmallTextures) {
  R_BuildWarpTables();
  cl.time = 0;
  for (int size : {64, 32, 16, 48}) {
    // Exactly the texels: ASan reports any read past them.
    std::vector<uint8_t> tex(static_cast<size_t>(size * size));
    for (int r = 0; r < size; r++)
      for (int c = 0; c < size; c++) tex[static_cast<size_t>(r * size + c)] = static_cast<uint8_t>(r * 4 + (c & 3));
    d_source = tex.data();
    d_source_width = d_source_height = size;
    FlatGradients(1024, 1024);  // a face larger than its texture
    scan_span span{0, 0, 300, nullptr};
    D_DrawTurbulentSpans(&span);
    // Row 0: s = u, t = 0, so s + turb[0] = u + 8 and t + turb[u & 127];
    // piece ends are clamped at 16, so t is 16 from the second piece on.
    for (int u = 0; u < 300; u++) {
      int t = u >= 16 ? 16 : 0;
      int ss = (u + 8) % size;
      int tt = ((t + turb_table[u & 127]) >> 16) % size;
      ASSERT_EQ(tex[static_cast<size_t>(tt * size + ss)], Pixel(u, 0)) << size << " " << u;
    }
  }
  // At time 0 the first pixel is texel (8, 8) of the 64 x 64 texture.
  std::vector<uint8_t> tex(64 * 64);
  for (int i = 0; i < 64 * 64; i++) tex[static_cast<size_t>(i)] = static_cast<uint8_t>(i & 255);
  d_source = tex.data();
  d_source_width = d_source_height = 64;
  scan_span one{3, 5, 1, nullptr};
  FlatGradients(64, 64);
  d_sdivzorigin = -3;  // s 0 at u 3
  d_tdivzorigin = -5;
  D_DrawTurbulentSpans(&one);
  EXPECT_EQ(tex[8 * 64 + 8], Pixel(3, 5));
}

TEST_F(SurfaceFxTest, WarpMovesPixelsAtMostSixRowsAndColumns) {
  R_BuildWarpTables();
  static uint8_t warp[R_WARP_WIDTH * R_WARP_HEIGHT];
  d_warpbuffer = warp;
  // Coordinate-coded: row in one test, column in the other.
  r_viewdef.vrect = {0, 0, 320, 200, nullptr};
  scr_vrect = {0, 0, 320, 200, nullptr};
  for (int axis = 0; axis < 2; axis++) {
    for (int y = 0; y < 200; y++)
      for (int x = 0; x < 320; x++) warp[y * 320 + x] = static_cast<uint8_t>(axis ? x & 255 : y);
    for (double time : {0.0, 1.3, 7.77}) {
      cl.time = time;
      D_WarpView();
      int lo = 0, hi = 0;
      for (int y = 0; y < 200; y++)
        for (int x = 0; x < 256; x++) {
          int d = Pixel(x, y) - (axis ? x : y);
          lo = std::min(lo, d);
          hi = std::max(hi, d);
        }
      EXPECT_GE(lo, -6) << axis << " " << time;
      EXPECT_LE(hi, 6) << axis << " " << time;
    }
  }
  // Screen row v reads warp row (int)((v + warp[u]) * 200 / 206) at u.
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 320; x++) warp[y * 320 + x] = static_cast<uint8_t>(y);
  cl.time = 0;
  D_WarpView();
  for (int v : {0, 50, 199})
    for (int u : {0, 7, 100})
      EXPECT_EQ(static_cast<int>(static_cast<float>(v + warp_table[u]) * (200.0f / 200) * 200 / 206), Pixel(u, v));
  EXPECT_EQ(0, WrittenOutside(0, 0, 320, 200));
}

// A room whose ceiling is sky and whose floor holds water and two small
// liquids, looked at from above the water, from inside it and upwards.
const char *const kLiquidRoom = R"(cell 64 64
material # solid wall
material ^ sky skyodd
material ~ water *water
material w water *small
material v lava *tiny
texture wall solid 5 5
texture skyodd sky 3 7 256 128
texture *small liquid 13 9 16 16
texture *tiny liquid 13 9 32 32
layer
#####
#####
#####
#####
#####
end
layer
#####
#~wv#
#~~~#
#~~~#
#####
end
layer 2
#####
#...#
#...#
#...#
#####
end
layer
^^^^^
^^^^^
^^^^^
^^^^^
^^^^^
end
)";

TEST_F(SurfaceFxTest, LiquidsAndSkyDrawInsideTheView) {
  LoadWorld(kLiquidRoom);
  // Going into or out of the water fits the view to the screen's layout
  // again: viewsize 80 puts it at (32, 20, 256, 160), inside the rectangle.
  Cvar_AssignNumber("viewsize", 80);
  scr_sbar_lines = 0;
  const float above[3] = {160, 160, 170}, down[3] = {60, 45, 0}, under[3] = {160, 160, 100},
              flat[3] = {0, 30, 0}, upward[3] = {-60, 0, 0};
  struct {
    const float *eye, *angles;
  } views[] = {{above, down}, {under, flat}, {above, upward}};
  for (const auto &v : views) {
    for (double time : {0.0, 2.5}) {
      cl.time = time;
      SetView(8, 8, 300, 180, v.eye, v.angles);
      scr_vrect = {8, 8, 300, 180, nullptr};  // where the warp puts the view
      Render();
      EXPECT_EQ(0, WrittenOutside(8, 8, 300, 180));
    }
  }
  Cvar_AssignNumber("viewsize", 100);
}

}  // namespace
