// A harness for the software renderer's world drawing: a compiled map
// loaded as the client's world, a frame buffer with canary bytes around
// it, a depth buffer, a surface cache, an identifying colour map, and a
// view set directly (no screen or view module).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/view.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "render_sw/particles.h"
#include "render_sw/r_local.h"
#include "render_sw/render.h"
#include "render_sw/vid.h"
#include "tools/mapc/mapc.h"
#include "tools/model_env.h"

namespace render_test {

constexpr uint8_t CANARY = 0xEE;
constexpr int CLEAR_COLOR = 254;  // no test texture uses it

// Colour maps that make pixels decodable: the texel map (pixel = texel)
// and the light map (pixel = light row).
inline std::vector<uint8_t> TexelColormap() {
  std::vector<uint8_t> m(64 * 256);
  for (int r = 0; r < 64; r++)
    for (int t = 0; t < 256; t++) m[r * 256 + t] = static_cast<uint8_t>(t);
  return m;
}
inline std::vector<uint8_t> LightColormap() {
  std::vector<uint8_t> m(64 * 256);
  for (int r = 0; r < 64; r++)
    for (int t = 0; t < 256; t++) m[r * 256 + t] = static_cast<uint8_t>(r);
  return m;
}

// Texture class of a texel of the test textures: ramps 1, 5, 9, 13 give
// classes 0..3 in the top two bits.
inline int TexelClass(uint8_t texel) { return texel >> 6; }

class RenderTest : public model_test::ModelTest {
 protected:
  int width = 320, height = 200;
  std::vector<uint8_t> frame, colormap;
  std::vector<uint16_t> depth;
  std::vector<uint8_t> cache;
  static constexpr int GUARD = 64;  // canary rows and columns around the frame

  void SetUp() override {
    ModelTest::SetUp();
    // Rounding to nearest again after a test whose frame ended in a trapped
    // fatal error, before the map compiler runs.
    Sys_FPUExtended();
    static int set_up_on = -1;
    if (FirstOnThisHeap(set_up_on)) {
      V_Startup();
      R_Setup();
    }
    R_BuildNoTexture();
    R_AllocParticles();  // on this test's hunk, as the no-texture is
    Cvar_Assign("r_clearcolor", std::to_string(CLEAR_COLOR).c_str());
    cl = client_level{};
    cl_visiblecount = 0;
    for (auto &s : cl_styles) s = light_style{};
    for (auto &d : cl_dynlights) d = dyn_light{};
    colormap = TexelColormap();
    SetVideo(320, 200);
  }

  void TearDown() override {
    cl.worldmodel = nullptr;
    R_FreeDynamicEdges();
    ModelTest::TearDown();
  }

  // A frame buffer of w x h inside canary bytes, its depth buffer, and a
  // surface cache of cache_bytes.
  void SetVideo(int w, int h, int cache_bytes = 4 << 20) {
    // Faces let go of their blocks in the old cache before it goes.
    if (!cache.empty()) D_ResetSurfaceCache();
    width = w;
    height = h;
    frame.assign(static_cast<size_t>((w + 2 * GUARD) * (h + 2 * GUARD)), CANARY);
    depth.assign(static_cast<size_t>(w * h), 0x1234);
    cache.assign(static_cast<size_t>(cache_bytes), 0);
    vid.buffer = frame.data() + GUARD * (w + 2 * GUARD) + GUARD;
    vid.row_stride = w + 2 * GUARD;
    vid.width = w;
    vid.height = h;
    vid.aspect = static_cast<float>(h) / static_cast<float>(w) * 4.0f / 3.0f;
    vid.colormap = colormap.data();
    d_pzbuffer = depth.data();
    D_StartSurfaceCache(cache.data(), cache_bytes);
  }

  // Compiles and loads a map as the client's world.
  model *LoadWorld(const std::string &text, const mapc::compile_options &options = {}) {
    return LoadCompiled(mapc::compile_map(mapc::parse_map(text, "test"), options));
  }
  model *LoadCompiled(const mapc::bsp_data &bsp) {
    // A new name each time: the model table keeps what it loaded by name.
    static int serial;
    std::string name = "maps/t" + std::to_string(serial++) + ".bsp";
    model *m = Load(name, mapc::write_bsp(bsp, mapc::bsp_form::v29));
    cl.worldmodel = m;
    R_PrepareMap();
    return m;
  }

  // The view: rectangle, eye and angles, field of view 90.
  void SetView(int x, int y, int w, int h, const vec_xyz origin, const vec_xyz angles, float fov = 90) {
    r_viewdef.vrect = {x, y, w, h, nullptr};
    r_viewdef.fov_x = fov;
    Vec3_Copy(origin, r_viewdef.origin);
    Vec3_Copy(angles, r_viewdef.angles);
    R_SetViewGeometryRect(vid.aspect);
    r_view_changed = 0;
  }

  void Render() { R_RenderViewBody(); }

  uint8_t Pixel(int x, int y) const { return vid.buffer[y * vid.row_stride + x]; }
  int16_t Depth(int x, int y) const { return static_cast<int16_t>(depth[static_cast<size_t>(y * width + x)]); }

  // Pixels outside the rectangle that differ from the canary.
  int WrittenOutside(int x0, int y0, int w, int h) const {
    int bad = 0;
    int full_w = width + 2 * GUARD, full_h = height + 2 * GUARD;
    for (int y = 0; y < full_h; y++)
      for (int x = 0; x < full_w; x++) {
        bool inside = x >= GUARD + x0 && x < GUARD + x0 + w && y >= GUARD + y0 && y < GUARD + y0 + h;
        if (!inside && frame[static_cast<size_t>(y * full_w + x)] != CANARY) bad++;
      }
    return bad;
  }
};

}  // namespace render_test
