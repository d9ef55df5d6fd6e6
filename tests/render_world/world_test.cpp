// The world drawn through the whole pipeline on compiled box rooms: every
// sampled pixel checked against an independent ray cast (wall class and
// 1/z), nothing written outside the view, the counters, and the pieces
// (surface cache, light styles, light sampling, efrags, span steps).
#include <algorithm>
#include <cmath>

#include "core/common.h"
#include "core/console.h"
#include "maps.h"
#include "render_env.h"
#include "support/traps.h"

namespace {

using render_test::kBoxRoom;
using render_test::RenderTest;

constexpr float ROOM_MIN[3] = {64, 64, 64}, ROOM_MAX[3] = {256, 256, 192};

// The class and view depth a ray from the eye meets in the box room, for
// the pixel (u, v) by the projection of the view set-up.
struct Hit {
  int cls;
  float z;
};
Hit CastBoxRay(const float eye[3], float u, float v) {
  vec_xyz f, r, up;
  AnglesToBasis(r_viewdef.angles, f, r, up);
  float a = (u - xcenter) / xscale, b = -(v - ycenter) / yscale;
  float d[3];
  for (int i = 0; i < 3; i++) d[i] = f[i] + a * r[i] + b * up[i];
  float best = 1e30f;
  int cls = -1;
  for (int axis = 0; axis < 3; axis++) {
    if (d[axis] == 0) continue;
    float bound = d[axis] > 0 ? ROOM_MAX[axis] : ROOM_MIN[axis];
    float t = (bound - eye[axis]) / d[axis];
    if (t > 0 && t < best) {
      best = t;
      cls = axis < 2 ? 1 : (d[axis] > 0 ? 2 : 0);
    }
  }
  return {cls, best};  // the forward component of d is 1: t is the view depth
}

TEST_F(RenderTest, BoxRoomMatchesTheRayCastOracle) {
  LoadWorld(kBoxRoom);
  struct Case {
    vec_xyz eye, angles;
    int subdiv16;
  } cases[] = {
      {{160, 160, 128}, {0, 0, 0}, 1},     {{160, 160, 128}, {0, 45, 0}, 1},
      {{100, 200, 90}, {30, -60, 0}, 1},   {{240, 80, 180}, {-40, 135, 0}, 0},
      {{160, 160, 128}, {80, 10, 0}, 0},
  };
  for (const Case &c : cases) {
    Cvar_AssignNumber("d_subdiv16", static_cast<float>(c.subdiv16));
    SetView(0, 0, 320, 152, c.eye, c.angles);
    Render();
    int checked = 0, wrong_class = 0, wrong_depth = 0;
    for (int y = 1; y < 151; y += 3) {
      for (int x = 1; x < 319; x += 3) {
        Hit h = CastBoxRay(c.eye, static_cast<float>(x), static_cast<float>(y));
        bool near_edge = false;
        for (int dy = -1; dy <= 1 && !near_edge; dy++)
          for (int dx = -1; dx <= 1; dx++)
            if (CastBoxRay(c.eye, static_cast<float>(x + dx), static_cast<float>(y + dy)).cls != h.cls) near_edge = true;
        if (near_edge) continue;
        checked++;
        if (render_test::TexelClass(Pixel(x, y)) != h.cls) wrong_class++;
        int expect = static_cast<int>(std::ldexp(1.0 / h.z, 31)) >> 16;
        if (std::abs(Depth(x, y) - expect) > 2 + expect / 100) wrong_depth++;
      }
    }
    EXPECT_GT(checked, 3000);
    EXPECT_EQ(wrong_class, 0) << "yaw " << c.angles[1];
    EXPECT_EQ(wrong_depth, 0) << "yaw " << c.angles[1];
    EXPECT_EQ(r_surfaces_short + r_edges_short, 0);
  }
}


TEST_F(RenderTest, SmallViewWritesOnlyInsideAndLeavesNoBackground) {
  LoadWorld(kBoxRoom);
  vec_xyz eye = {160, 160, 128};
  for (float yaw : {0.f, 90.f, 200.f}) {
    vec_xyz angles = {0, yaw, 0};
    SetView(24, 10, 200, 120, eye, angles);
    Render();
    EXPECT_EQ(WrittenOutside(24, 10, 200, 120), 0);
    int background = 0;
    for (int y = 10; y < 130; y++)
      for (int x = 24; x < 224; x++) background += Pixel(x, y) == render_test::CLEAR_COLOR;
    EXPECT_EQ(background, 0);
    // Culling is per node box and every box of a box room holds the eye:
    // all six faces are submitted, the ones in view emitted.
    EXPECT_EQ(c_faces_submitted, 6);
    EXPECT_GE(c_faces_emitted, 3);
    EXPECT_LE(c_faces_emitted, 5);
  }
}

TEST_F(RenderTest, EmptyViewIsBackgroundAtInfinity) {
  // One open leaf looking away from the only walls there are: an
  // all-visible room seen from outside its solid, through the ceiling.
  LoadWorld(kBoxRoom);
  vec_xyz eye = {160, 160, 128}, up = {-90, 0, 0};
  SetView(0, 0, 320, 152, eye, up);
  Cvar_Assign("r_drawflat", "0");
  // Nothing to draw: every face skipped by making the surface array full.
  r_surface_count = 2;
  Render();
  for (int y = 0; y < 152; y++)
    for (int x = 0; x < 320; x++) ASSERT_EQ(Pixel(x, y), render_test::CLEAR_COLOR);
  EXPECT_EQ(static_cast<uint16_t>(Depth(10, 10)), 0x8CCC);
  EXPECT_GT(r_surfaces_short, 0);
  r_surface_count = R_MIN_SURFACES;
}

TEST_F(RenderTest, NoTextureCheckers) {
  const uint8_t *base = reinterpret_cast<const uint8_t *>(r_notexture_mip);
  const uint8_t *l0 = base + r_notexture_mip->offsets[0], *l1 = base + r_notexture_mip->offsets[1];
  EXPECT_EQ(l0[0], 255);
  EXPECT_EQ(l0[8], 0);
  EXPECT_EQ(l0[8 * 16 + 8], 255);
  EXPECT_EQ(l1[4], 0);
}

TEST_F(RenderTest, LightStyleValues) {
  cl_styles[0].length = 4;
  std::memcpy(cl_styles[0].map, "mnoq", 4);
  const struct {
    double time;
    int value;
  } rows[] = {{0.05, 264}, {0.15, 286}, {0.25, 308}, {0.35, 352}};
  for (auto r : rows) {
    cl.time = r.time;
    R_CycleLightStyles();
    EXPECT_EQ(d_lightstylevalue[0], r.value) << r.time;
  }
  const struct {
    const char *text;
    int value;
  } letters[] = {{"a", 0}, {"z", 550}, {"", 256}, {"A", 0}, {"\xF0", (0xF0 - 'a') * 22}};
  for (auto l : letters) {
    cl_styles[1].length = static_cast<int32_t>(std::strlen(l.text));
    std::memcpy(cl_styles[1].map, l.text, std::strlen(l.text));
    R_CycleLightStyles();
    EXPECT_EQ(d_lightstylevalue[1], l.value) << l.text;
  }
}

// A floor lit with one known lightmap byte under style 'm'.
TEST_F(RenderTest, LightRowsAndSampledLight) {
  mapc::bsp_data bsp = mapc::compile_map(mapc::parse_map(kBoxRoom, "box"));
  const struct {
    uint8_t byte;
    int row;
  } rows[] = {{255, 0}, {128, 30}, {0, 63}};
  for (auto r : rows) {
    std::fill(bsp.lighting.begin(), bsp.lighting.end(), r.byte);
    LoadCompiled(bsp);
    colormap = render_test::LightColormap();
    vid.colormap = colormap.data();
    cl_styles[0].length = 1;
    cl_styles[0].map[0] = 'm';
    vec_xyz eye = {160, 160, 128}, down = {90, 0, 0};
    SetView(0, 0, 320, 152, eye, down);
    Render();
    EXPECT_EQ(Pixel(160, 76), r.row) << int(r.byte);
    vec_xyz above = {160, 160, 100};
    EXPECT_EQ(R_SampleLight(above), r.byte * 264 >> 8);
  }
  Cvar_Assign("r_fullbright", "1");
  vec_xyz eye = {160, 160, 128}, down = {90, 0, 0};
  SetView(0, 0, 320, 152, eye, down);
  Render();
  EXPECT_EQ(Pixel(160, 76), 0);
  Cvar_Assign("r_fullbright", "0");
  // Bad letters and a huge ambient keep every colour-map read in range.
  cl_styles[0].map[0] = '!';
  Cvar_Assign("r_ambient", "100000");
  Render();
  EXPECT_EQ(Pixel(160, 76), 0);
  Cvar_Assign("r_ambient", "0");
}

TEST_F(RenderTest, SurfaceCacheWrapsAndThrashes) {
  SetVideo(320, 200, 4096);
  std::vector<surfcache *> blocks;
  surfcache *slots[8] = {};
  for (int i = 0; i < 3; i++) blocks.push_back(D_SCAlloc(16, 1000));
  EXPECT_EQ(d_rover_wrapped, 0);
  D_StartFrameCache();
  surfcache *again = D_SCAlloc(16, 1000);  // wraps to the start
  EXPECT_EQ(again, blocks[0]);
  EXPECT_EQ(d_rover_wrapped, 1);
  EXPECT_EQ(r_cache_thrash, 0);
  for (int i = 0; i < 4; i++) D_SCAlloc(16, 1000);  // a second wrap in the frame
  EXPECT_EQ(r_cache_thrash, 1);
  const uint8_t *guard = cache.data() + cache.size() - 4;
  EXPECT_EQ(guard[0] | guard[1] << 8 | guard[2] << 16 | guard[3] << 24, 0x03020100);
  (void)slots;
}

TEST_F(RenderTest, EfragsLinkOnceAndReturnToThePool) {
  model *world = LoadWorld(kBoxRoom);
  for (int i = 0; i < CL_MAX_EFRAGS - 1; i++) cl_efragpool[i].entnext = &cl_efragpool[i + 1];
  cl_efragpool[CL_MAX_EFRAGS - 1].entnext = nullptr;
  cl.free_efrags = cl_efragpool;
  client_entity ent{};
  ent.model = world;  // a box the size of the room: every leaf of it
  ent.origin[0] = ent.origin[1] = ent.origin[2] = 0;
  R_AttachEfrags(&ent);
  int links = 0;
  for (efrag *ef = ent.efrags; ef; ef = ef->entnext) links++;
  EXPECT_GE(links, 1);
  vec_xyz eye = {160, 160, 128}, ang = {0, 0, 0};
  SetView(0, 0, 320, 152, eye, ang);
  cl_visiblecount = 0;
  Render();
  EXPECT_EQ(std::count(cl_visible, cl_visible + cl_visiblecount, &ent), 1);
  R_UnlinkEfrags(&ent);
  int free_count = 0;
  for (efrag *ef = cl.free_efrags; ef; ef = ef->entnext) free_count++;
  EXPECT_EQ(free_count, CL_MAX_EFRAGS);
  EXPECT_EQ(ent.efrags, nullptr);

  // An empty pool prints and leaves the entity unlinked.
  cl.free_efrags = nullptr;
  ConsoleCapture out;
  R_AttachEfrags(&ent);
  EXPECT_NE(out.Text().find("Too many efrags!"), std::string::npos);
  EXPECT_EQ(ent.efrags, nullptr);
}

// The last segment of 4 pixels spanning exactly 3 texels steps by
// floor(196608 * floor(2^31 / 3) / 2^31) = 65535.
TEST_F(RenderTest, LastSegmentReciprocalStepIsOneUnitShort) {
  std::vector<uint8_t> src(256 * 4);
  for (int i = 0; i < 256; i++) src[i] = static_cast<uint8_t>(i);
  d_source = src.data();
  d_source_width = 256;
  d_viewbuffer = vid.buffer;
  for (int i = 0; i < 200; i++) d_viewrow_offset[i] = i * vid.row_stride;
  // s/z grows by one texel per pixel at z = 1 (zi 1 everywhere).
  d_ziorigin = 1;
  d_zistepu = d_zistepv = 0;
  d_sdivzorigin = 0.5f;  // s starts half a texel in
  d_sdivzstepu = 1;
  d_sdivzstepv = d_tdivzorigin = d_tdivzstepu = d_tdivzstepv = 0;
  d_sadjust = d_tadjust = 0;
  d_bbextents = (256 << 16) - 1;
  d_bbextentt = (4 << 16) - 1;
  scan_span span{0, 0, 4, nullptr};
  D_SpanDrawer16(&span);
  // s = 0.5, then steps of 65535/65536: 1.49998, 2.49997, 3.49995.
  EXPECT_EQ(Pixel(0, 0), 0);
  EXPECT_EQ(Pixel(1, 0), 1);
  EXPECT_EQ(Pixel(2, 0), 2);
  EXPECT_EQ(Pixel(3, 0), 3);
  // A one-pixel span draws the texel at its clamped start.
  d_sdivzorigin = -5;
  scan_span one{5, 1, 1, nullptr};
  D_SpanDrawer8(&one);
  EXPECT_EQ(Pixel(5, 1), 0);
}

}  // namespace
