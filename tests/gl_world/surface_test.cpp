// GL world surfaces without a GL context: lightmap block packing and
// texels, surface polygons, warp subdivision, dynamic-light marks, texture
// animation and skin gap filling.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "client/client.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "core/core_env.h"
#include "render_gl/gl_render.h"
#include "render_gl/gl_scene.h"
#include "render_gl/gl_surf.h"
#include "render_gl/gl_vid.h"
#include "render_sw/r_shared.h"
#include "sim/model.h"
#include "sim/model_alias.h"
#include "sim/world.h"
#include "support/traps.h"

namespace {

// A world of one node whose surfaces lie on the plane z = 0, with the
// texture axes along x and y.
struct world_fixture {
  model world{};
  plane floor{{0, 0, 1}, 0, 2, 0, {}};
  texmapping tex{};
  texture tx{};
  std::vector<bspsurface> surfaces;
  bspnode node{};
  bspleaf leaves[2]{};
  std::vector<bspvertex> verts;
  std::vector<bspedge> edges;
  std::vector<int32_t> surfedges;
  uint8_t light[1] = {0};

  world_fixture() {
    tex.vecs[0][0] = 1;
    tex.vecs[1][1] = 1;
    tex.texture = &tx;
    tx.width = tx.height = 64;
    leaves[0].contents = leaves[1].contents = CONT_EMPTY;
    node.plane = &floor;
    node.children[0] = &leaves[0];
    node.children[1] = &leaves[1];
    world.nodes = &node;
    world.lightdata = light;
  }

  // A surface on the floor with texture mins and extents.
  bspsurface &AddSurface(int mins_s, int mins_t, int extent_s, int extent_t) {
    bspsurface s{};
    s.plane = &floor;
    s.texinfo = &tex;
    s.texturemins[0] = static_cast<int16_t>(mins_s);
    s.texturemins[1] = static_cast<int16_t>(mins_t);
    s.extents[0] = static_cast<int16_t>(extent_s);
    s.extents[1] = static_cast<int16_t>(extent_t);
    s.styles[0] = s.styles[1] = s.styles[2] = s.styles[3] = 255;
    surfaces.push_back(s);
    node.firstsurface = 0;
    node.numsurfaces = static_cast<uint32_t>(surfaces.size());
    world.surfaces = surfaces.data();
    return surfaces.back();
  }

  // A polygon face through the points, as vertices, edges and surfedges.
  void Outline(bspsurface &s, const std::vector<std::array<float, 3>> &points) {
    s.firstedge = static_cast<int32_t>(surfedges.size());
    s.numedges = static_cast<int32_t>(points.size());
    int first = static_cast<int>(verts.size());
    for (const auto &p : points) verts.push_back({{p[0], p[1], p[2]}});
    if (edges.empty()) edges.push_back({{0, 0}, 0});  // edge 0 is never used
    for (size_t i = 0; i < points.size(); i++) {
      edges.push_back({{first + static_cast<int>(i), first + static_cast<int>((i + 1) % points.size())}, 0});
      surfedges.push_back(static_cast<int32_t>(edges.size() - 1));
    }
    world.vertexes = verts.data();
    world.edges = edges.data();
    world.surfedges = surfedges.data();
  }
};

class GLSurfaces : public ::testing::Test {
 protected:
  void SetUp() override {
    StartCore();
    sys_dedicated = 1;  // textures get numbers, nothing reaches GL
    r_fullbright = Cvar_Declare("r_fullbright", "0", 0);
    r_dynamic = Cvar_Declare("r_dynamic", "1", 0);
    gl_keeptjunctions = Cvar_Declare("gl_keeptjunctions", "1", 0);
    gl_subdivide_size = Cvar_Declare("gl_subdivide_size", "128", 0);
    std::memset(lightmap_columns, 0, sizeof lightmap_columns);
    lightmap_format = GL_LUMINANCE;
    lightmap_bytes = 1;
    render_frame = 1;
    dlight_frame_mark = 0;
    for (int32_t &v : d_lightstylevalue) v = 256;
    cl.worldmodel = &w.world;
    loadmodel = &w.world;
    cl.time = 0;
    hunk_mark = Hunk_TakeLowMark();
  }
  void TearDown() override {
    Hunk_FreeToLowMark(hunk_mark);
    sys_dedicated = 0;
    cl.worldmodel = nullptr;
    loadmodel = nullptr;
    Cvar_Assign("r_fullbright", "0");
    Cvar_Assign("gl_keeptjunctions", "1");
    Cvar_Assign("gl_subdivide_size", "128");
  }
  world_fixture w;
  int hunk_mark = 0;
};

TEST_F(GLSurfaces, BlocksPackLeftToRightThenUpward) {
  struct row {
    int w, h;
    int block, x, y;
  };
  const row rows[] = {
      {17, 17, 0, 0, 0}, {17, 9, 0, 17, 0},  // side by side in an empty block
      {100, 1, 0, 17, 9},                    // the lowest place, leftmost among equals
      {10, 10, 0, 117, 0},                   // the free columns at the right
      {128, 120, 1, 0, 0},                   // too tall for block 0 now
  };
  for (const row &r : rows) {
    int x = -1, y = -1;
    EXPECT_EQ(r.block, AllocBlock(r.w, r.h, &x, &y)) << r.w << "x" << r.h;
    EXPECT_EQ(r.x, x);
    EXPECT_EQ(r.y, y);
  }
  for (int i = 2; i < LIGHTMAP_BLOCKS; i++) {
    int x, y;
    ASSERT_EQ(i, AllocBlock(128, 128, &x, &y));
  }
  int x, y;
  EXPECT_FATAL(AllocBlock(128, 120, &x, &y), "AllocBlock: full");
}

TEST_F(GLSurfaces, LightmapTexelsAreInvertedStyleSums) {
  bspsurface &s = w.AddSurface(0, 0, 16, 0);  // 2 x 1 samples
  uint8_t samples[4] = {100, 200, 50, 255};
  s.samples = samples;
  s.styles[0] = 0;
  s.styles[1] = 5;
  d_lightstylevalue[5] = 128;
  uint8_t out[8];

  // 100 * 256 + 50 * 128 = 32000: 255 - (32000 >> 7) = 5; the second sum
  // is past full light and clamps to 0.
  std::memset(out, 0xaa, sizeof out);
  R_BuildLightmap(&s, out, 4);
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 0xaa);
  EXPECT_EQ(s.cached_light[0], 256);
  EXPECT_EQ(s.cached_light[1], 128);

  lightmap_format = GL_RGBA;  // only the alpha byte of each texel
  std::memset(out, 0xaa, sizeof out);
  R_BuildLightmap(&s, out, 8);
  EXPECT_EQ((std::vector<uint8_t>{out, out + 8}), (std::vector<uint8_t>{0xaa, 0xaa, 0xaa, 5, 0xaa, 0xaa, 0xaa, 0}));

  lightmap_format = GL_LUMINANCE;
  Cvar_Assign("r_fullbright", "1");
  R_BuildLightmap(&s, out, 4);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);

  lightmap_format = GL_RGBA4;
  EXPECT_FATAL(R_BuildLightmap(&s, out, 4), "Bad lightmap format");
}

TEST_F(GLSurfaces, DynamicLightAddsIntoTheLightmapOnlyWhenItMarkedTheSurface) {
  bspsurface &s = w.AddSurface(0, 0, 32, 32);  // 3 x 3 samples, no light of its own
  uint8_t zero[9] = {};
  s.samples = zero;
  s.styles[0] = 0;
  cl_dynlights[0] = dyn_light{{16, 16, 10}, 100, 10, 0, 0, 0, {1, 1, 1}};
  uint8_t out[9];
  R_BuildLightmap(&s, out, 3);
  EXPECT_EQ(out[4], 255);  // dark: not marked

  dlight_frame_mark = render_frame;
  R_MarkLitSurfaces(&cl_dynlights[0], 1, &w.node);
  ASSERT_EQ(s.dlightframe, render_frame);
  R_BuildLightmap(&s, out, 3);
  EXPECT_EQ(s.cached_dlight, 1);  // rebuilt again next frame to take the light off
  // The sample under the light gets (90 - 0) * 256, the corners less.
  EXPECT_EQ(out[4], 255 - (90 * 256 >> 7));
  EXPECT_GT(out[0], out[4]);
  cl_dynlights[0] = dyn_light{};
}

TEST_F(GLSurfaces, LightsMarkSurfacesByTheirDistanceToTheRectangle) {
  w.AddSurface(0, 0, 256, 256);  // a wall from 0 to 256 on both axes
  struct row {
    float x, y, z, radius;
    bool lit;
  };
  const row rows[] = {
      {128, 128, 50, 100, true},    // over the middle
      {300, 300, 10, 100, true},    // 44 + 44 off the corner: 62 away
      {360, 360, 10, 100, false},   // near the plane, but 147 from the corner
      {128, 128, 150, 100, false},  // beyond the radius from the plane
  };
  for (const row &r : rows) {
    w.surfaces[0].dlightframe = 0;
    dyn_light l{{r.x, r.y, r.z}, r.radius, 10, 0, 0, 0, {}};
    dlight_frame_mark = 7;
    R_MarkLitSurfaces(&l, 4, &w.node);
    EXPECT_EQ(r.lit, w.surfaces[0].dlightframe == 7) << r.x << "," << r.y << "," << r.z;
    if (r.lit) {
      EXPECT_EQ(w.surfaces[0].dlightbits, 4);
    }
  }
  // A second light the same frame adds its bit; a new frame starts over.
  dyn_light l{{128, 128, 10}, 100, 10, 0, 0, 0, {}};
  R_MarkLitSurfaces(&l, 4, &w.node);
  R_MarkLitSurfaces(&l, 1, &w.node);
  EXPECT_EQ(w.surfaces[0].dlightbits, 5);
  dlight_frame_mark = 8;
  R_MarkLitSurfaces(&l, 2, &w.node);
  EXPECT_EQ(w.surfaces[0].dlightbits, 2);
}

TEST_F(GLSurfaces, CollinearVerticesGoUnlessJunctionsAreKept) {
  for (const char *keep : {"1", "0"}) {
    Cvar_Assign("gl_keeptjunctions", keep);
    bspsurface &s = w.AddSurface(0, 0, 64, 64);
    // A square with an extra vertex in the middle of its first edge.
    w.Outline(s, {{0, 0, 0}, {32, 0, 0}, {64, 0, 0}, {64, 64, 0}, {0, 64, 0}});
    s.light_s = 3;
    R_BuildSurfacePolygon(&w.world, &s);
    ASSERT_NE(s.polys, nullptr);
    EXPECT_EQ(s.polys->numverts, keep[0] == '1' ? 5 : 4) << keep;
    // Texture and lightmap coordinates of the corner (64, 64): s = 64 / 64;
    // lightmap s = (64 - 0 + 3 * 16 + 8) / 2048.
    const float *v = s.polys->verts[keep[0] == '1' ? 3 : 2];
    EXPECT_FLOAT_EQ(v[0], 64);
    EXPECT_FLOAT_EQ(v[3], 1);
    EXPECT_FLOAT_EQ(v[5], 120.0f / 2048);
    w.surfaces.clear();
  }
}

// The polygons a warped face of the given outline is cut into, as their
// bounds on x and y.
std::vector<std::array<float, 4>> Pieces(world_fixture &w, const std::vector<std::array<float, 3>> &outline) {
  bspsurface &s = w.AddSurface(-8192, -8192, 16384, 16384);
  w.Outline(s, outline);
  GL_DivideWarpSurface(&s);
  std::vector<std::array<float, 4>> out;
  for (const gl_poly *p = s.polys; p; p = p->next) {
    std::array<float, 4> b = {9999, 9999, -9999, -9999};
    for (int i = 0; i < p->numverts; i++) {
      b[0] = std::min(b[0], p->verts[i][0]);
      b[1] = std::min(b[1], p->verts[i][1]);
      b[2] = std::max(b[2], p->verts[i][0]);
      b[3] = std::max(b[3], p->verts[i][1]);
      EXPECT_FLOAT_EQ(p->verts[i][3], p->verts[i][0]);  // s: the raw axis dot product
    }
    out.push_back(b);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(GLSurfaces, WarpedFacesAreCutOnTheSubdivisionGrid) {
  using pieces = std::vector<std::array<float, 4>>;
  EXPECT_EQ(Pieces(w, {{0, 0, 0}, {256, 0, 0}, {256, 256, 0}, {0, 256, 0}}),
            (pieces{{0, 0, 128, 128}, {0, 128, 128, 256}, {128, 0, 256, 128}, {128, 128, 256, 256}}));
  // The cut at 128 would leave 2 units: not cut.
  EXPECT_EQ(Pieces(w, {{0, 0, 0}, {130, 0, 0}, {130, 130, 0}, {0, 130, 0}}), (pieces{{0, 0, 130, 130}}));
  Cvar_Assign("gl_subdivide_size", "64");
  EXPECT_EQ(Pieces(w, {{0, 0, 0}, {128, 0, 0}, {128, 64, 0}, {0, 64, 0}}), (pieces{{0, 0, 64, 64}, {64, 0, 128, 64}}));

  // A face of more vertices than a warp polygon may have.
  std::vector<std::array<float, 3>> many;
  for (int i = 0; i < 61; i++) many.push_back({static_cast<float>(i), static_cast<float>(i * i % 7), 0});
  bspsurface &s = w.AddSurface(0, 0, 16, 16);
  w.Outline(s, many);
  EXPECT_FATAL(GL_DivideWarpSurface(&s), "numverts = 61");
}

TEST_F(GLSurfaces, AnimatedTexturesFollowTheClock) {
  texture frames[3]{};
  for (int i = 0; i < 3; i++) {
    frames[i].anim_total = 6;
    frames[i].anim_min = i * 2;
    frames[i].anim_max = i * 2 + 2;
    frames[i].anim_next = &frames[(i + 1) % 3];
  }
  currententity = nullptr;
  for (auto [time, want] : {std::pair{0.0, 0}, {0.25, 1}, {0.45, 2}, {0.65, 0}}) {
    cl.time = time;
    EXPECT_EQ(R_TextureAnimation(&frames[0]), &frames[want]) << time;
  }
  frames[2].anim_next = nullptr;
  cl.time = 0.05;
  EXPECT_FATAL(R_TextureAnimation(&frames[1]), "R_TextureAnimation: broken cycle");
  frames[2].anim_next = &frames[2];
  frames[2].anim_min = 100;
  cl.time = 0.45;
  EXPECT_FATAL(R_TextureAnimation(&frames[0]), "R_TextureAnimation: infinite cycle");
}

TEST_F(GLSurfaces, SkinBackgroundTakesTheColoursAroundIt) {
  uint32_t saved[256];
  std::memcpy(saved, palette_rgba_table, sizeof saved);
  std::memset(palette_rgba_table, 0, sizeof palette_rgba_table);
  palette_rgba_table[3] = 0x000000ff;  // the first pure red: the colour where nothing else borders
  // Skin 4 x 3: background 5 joined to the top-left, a figure of 9, and
  // a 5 the fill does not reach.  Each filled texel takes the last colour
  // met among its neighbours (left, right, up, down).
  uint8_t skin[12] = {5, 5, 9, 5,  //
                      5, 9, 9, 9,  //
                      5, 5, 9, 7};
  Mod_FillSkinGaps(skin, 4, 3);
  EXPECT_EQ((std::vector<uint8_t>{skin, skin + 12}), (std::vector<uint8_t>{3, 9, 9, 5, 3, 9, 9, 9, 3, 9, 9, 7}));

  // A transparent corner, or one already of the fill's own colour, leaves
  // the skin as it is.
  for (uint8_t corner : {255, 3}) {
    uint8_t same[4] = {corner, corner, 5, 5};
    Mod_FillSkinGaps(same, 2, 2);
    EXPECT_EQ((std::vector<uint8_t>{same, same + 4}), (std::vector<uint8_t>{corner, corner, 5, 5}));
  }
  std::memcpy(palette_rgba_table, saved, sizeof saved);
}

}  // namespace
