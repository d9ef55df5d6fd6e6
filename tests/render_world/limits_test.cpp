// The renderer's set-up tables and limits, and the world's harder cases,
// as property checks on compiled maps (edited where the block format
// cannot say what a case needs): the view rectangle and projection, the
// latched surface count, the visible set, edge-on and coplanar faces, a
// door through a wall and the brush-edge limit, the draw order, span
// batching in a large view, too-large and tiled surfaces, animation, a
// second light style, dynamic-light marks and the under-water copy.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/common.h"
#include "core/console.h"
#include "maps.h"
#include "render_env.h"
#include "render_sw/screen.h"
#include "sim/server.h"
#include "support/traps.h"

namespace {

using render_test::kDoorRoom;
using render_test::kMaterials;
using render_test::kPillarRoom;
using render_test::Map;
using render_test::RenderTest;
using render_test::TexelClass;

// The box room over the textures by class.
const std::string kBox = Map(render_test::kBoxLayers);

class LimitsTest : public RenderTest {
 protected:
  void TearDown() override {
    R_SetSpanBuffer(nullptr, 0);
    RenderTest::TearDown();
  }

  int CountClass(int cls, int x0, int y0, int w, int h) const {
    int n = 0;
    for (int y = y0; y < y0 + h; y++)
      for (int x = x0; x < x0 + w; x++) n += TexelClass(Pixel(x, y)) == cls;
    return n;
  }

  // The world face on the axial plane (axis, dist) whose centre lies on
  // the given side of the plane's other axes (nullptr: any).
  static int FindFace(const mapc::bsp_data &bsp, int axis, float dist, bool (*where)(const float c[3]) = nullptr) {
    for (size_t i = 0; i < bsp.faces.size(); i++) {
      const auto &f = bsp.faces[i];
      const auto &p = bsp.planes[static_cast<size_t>(f.planenum)];
      if (std::fabs(p.normal[axis]) != 1 || std::fabs(p.dist * p.normal[axis] - dist) > 0.01f) continue;
      float c[3] = {0, 0, 0};
      for (int e = 0; e < f.numedges; e++) {
        int32_t se = bsp.surfedges[static_cast<size_t>(f.firstedge + e)];
        uint32_t v = se >= 0 ? bsp.edges[static_cast<size_t>(se)].v[0] : bsp.edges[static_cast<size_t>(-se)].v[1];
        for (int k = 0; k < 3; k++) c[k] += bsp.vertexes[v].point[k] / static_cast<float>(f.numedges);
      }
      if (!where || where(c)) return static_cast<int>(i);
    }
    return -1;
  }

  // Gives face its own copy of its texture mapping and returns it.
  static bspfile_texmapping &OwnMapping(mapc::bsp_data &bsp, int face) {
    bsp.texmappings.push_back(bsp.texmappings[static_cast<size_t>(bsp.faces[static_cast<size_t>(face)].texinfo)]);
    bsp.faces[static_cast<size_t>(face)].texinfo = static_cast<int32_t>(bsp.texmappings.size() - 1);
    return bsp.texmappings.back();
  }

  // Splits the first edge of face into pieces along its line until the
  // face has count edges.
  static void SplitFirstEdge(mapc::bsp_data &bsp, int face, int count) {
    auto &f = bsp.faces[static_cast<size_t>(face)];
    std::vector<uint32_t> ring;
    for (int e = 0; e < f.numedges; e++) {
      int32_t se = bsp.surfedges[static_cast<size_t>(f.firstedge + e)];
      ring.push_back(se >= 0 ? bsp.edges[static_cast<size_t>(se)].v[0] : bsp.edges[static_cast<size_t>(-se)].v[1]);
    }
    int extra = count - f.numedges;
    bspfile_vertex a = bsp.vertexes[ring[0]], b = bsp.vertexes[ring[1]];  // copies: the array grows
    std::vector<uint32_t> inserted;
    for (int i = 1; i <= extra; i++) {
      bspfile_vertex v;
      float t = static_cast<float>(i) / static_cast<float>(extra + 1);
      for (int k = 0; k < 3; k++) v.point[k] = a.point[k] + t * (b.point[k] - a.point[k]);
      bsp.vertexes.push_back(v);
      inserted.push_back(static_cast<uint32_t>(bsp.vertexes.size() - 1));
    }
    ring.insert(ring.begin() + 1, inserted.begin(), inserted.end());
    f.firstedge = static_cast<int32_t>(bsp.surfedges.size());
    f.numedges = static_cast<int32_t>(ring.size());
    for (size_t i = 0; i < ring.size(); i++) {
      bsp.edges.push_back({{ring[i], ring[(i + 1) % ring.size()]}});
      bsp.surfedges.push_back(static_cast<int32_t>(bsp.edges.size() - 1));
    }
  }

  bspsurface *WorldFaceWithMapping(model *m, int texinfo) {
    for (int i = 0; i < m->numsurfaces; i++)
      if (m->surfaces[i].texinfo == &m->texinfo[texinfo]) return &m->surfaces[i];
    return nullptr;
  }
};

// The view rectangle for the screen size and status bar, fitted in the
// frame set-up before the rounding switches to truncation.
TEST_F(LimitsTest, ViewRectangleTableAndNothingDrawnOutsideIt) {
  LoadWorld(kPillarRoom);
  const struct {
    int viewsize, sbar_lines;
    float lcd_x;
    int x, y, w, h;
  } rows[] = {
      {100, 48, 0, 0, 0, 320, 152}, {50, 48, 0, 80, 26, 160, 100}, {30, 48, 0, 112, 46, 96, 60},
      {120, 0, 0, 0, 0, 320, 200},  {100, 48, 1, 0, 0, 320, 76},
  };
  vec_xyz eye = {224, 100, 160}, angles = {10, 80, 0};
  Vec3_Copy(eye, r_viewdef.origin);
  Vec3_Copy(angles, r_viewdef.angles);
  r_viewdef.fov_x = 90;
  for (auto r : rows) {
    std::fill(frame.begin(), frame.end(), render_test::CANARY);
    Cvar_AssignNumber("viewsize", static_cast<float>(r.viewsize));
    Cvar_AssignNumber("lcd_x", r.lcd_x);
    scr_sbar_lines = r.sbar_lines;
    r_view_changed = 1;
    Render();
    const pixelrect &v = r_viewdef.vrect;
    EXPECT_EQ(r.x, v.x) << r.viewsize;
    EXPECT_EQ(r.y, v.y) << r.viewsize;
    EXPECT_EQ(r.w, v.width) << r.viewsize;
    EXPECT_EQ(r.h, v.height) << r.viewsize;
    EXPECT_EQ(0, WrittenOutside(v.x, v.y, v.width, v.height)) << r.viewsize;
    int canary_inside = 0;
    for (int y = v.y; y < v.y + v.height; y++)
      for (int x = v.x; x < v.x + v.width; x++) canary_inside += Pixel(x, y) == render_test::CANARY;
    EXPECT_EQ(0, canary_inside) << r.viewsize;
  }
  Cvar_AssignNumber("lcd_x", 0);
  Cvar_AssignNumber("viewsize", 100);
  scr_sbar_lines = 0;
}

TEST_F(LimitsTest, ProjectionAndParticleSizes) {
  vec_xyz eye = {0, 0, 0}, angles = {0, 0, 0};
  SetView(0, 0, 320, 152, eye, angles);
  EXPECT_NEAR(2.0f, r_viewdef.hfov_scale, 1e-5);
  EXPECT_NEAR(160.0f, xscale, 1e-3);
  EXPECT_NEAR(133.333f, yscale, 1e-2);
  EXPECT_NEAR(0.833333f, r_pixel_aspect, 1e-5);
  EXPECT_FLOAT_EQ(159.5f, xcenter);
  EXPECT_FLOAT_EQ(75.5f, ycenter);
  EXPECT_NEAR(157.0f, xscaleshrink, 1e-3);
  EXPECT_NEAR(1.0f, r_res_scale, 1e-5);
  EXPECT_NEAR(200.0f, r_aliastransition, 1e-3);
  EXPECT_NEAR(100.0f, r_resfudge, 1e-3);

  const struct {
    int w, h, min, max, shift;
  } sizes[] = {{320, 200, 1, 4, 7}, {640, 480, 1, 8, 10}};
  for (auto r : sizes) {
    SetVideo(r.w, r.h);
    SetView(0, 0, r.w, r.h, eye, angles);
    EXPECT_EQ(r.min, d_particle_min) << r.w;
    EXPECT_EQ(r.max, d_particle_max) << r.w;
    EXPECT_EQ(r.shift, d_particle_shift) << r.w;
  }
}

// r_maxsurfs is read when a map is prepared: up to 1000 records live in
// the renderer, more on the hunk, never more than edges can name.
TEST_F(LimitsTest, SurfaceCountIsTakenAtTheNextMapAndCapped) {
  const struct {
    const char *value;
    int count;
    bool hunk;
  } rows[] = {{"500", 1000, false}, {"1500", 1500, true}, {"100000", 65535, true}};
  vec_xyz eye = {224, 100, 160}, angles = {10, 80, 0};
  for (auto r : rows) {
    Cvar_Assign("r_maxsurfs", r.value);
    LoadWorld(kPillarRoom);
    EXPECT_EQ(r.count, r_surface_count) << r.value;
    EXPECT_EQ(r.hunk, r_hunk_surfaces != nullptr) << r.value;
    SetView(0, 0, 320, 152, eye, angles);
    Render();
    EXPECT_EQ(0, std::count(frame.begin(), frame.end(), render_test::CLEAR_COLOR));
    EXPECT_EQ(0, WrittenOutside(0, 0, 320, 152));
  }
  // A change waits for the next map.
  Cvar_Assign("r_maxsurfs", "2000");
  Render();
  EXPECT_EQ(65535, r_surface_count);
  Cvar_Assign("r_maxsurfs", "1000");
  LoadWorld(kPillarRoom);
  EXPECT_EQ(1000, r_surface_count);
}

// Two rooms sealed from each other: from one, looking at the other
// through the wall, the other's faces are not even submitted.
TEST_F(LimitsTest, SealedRoomIsOutsideTheVisibleSet) {
  const std::string two_rooms = Map(R"(layer
=========
=========
=========
=========
=========
end
layer
#########
#...#...#
#...#...#
#...#...#
#########
end
layer
---------
---------
---------
---------
---------
end
light 160 160 150 300
light 416 160 150 300
)");
  vec_xyz eye = {160, 160, 128}, east = {0, 0, 0}, west = {0, 180, 0};
  // Room A alone: what may be submitted from it.
  std::string room_a = two_rooms;
  for (size_t at = 0; (at = room_a.find("#...#...#", at)) != std::string::npos;) room_a.replace(at + 5, 3, "###");
  int submitted[3];
  for (int i = 0; i < 3; i++) {
    mapc::compile_options options;
    options.all_visible = i == 1;
    LoadWorld(i == 2 ? room_a : two_rooms, options);
    SetView(0, 0, 320, 152, eye, east);
    Render();
    submitted[i] = c_faces_submitted;
    EXPECT_EQ(0, WrittenOutside(0, 0, 320, 152));
  }
  EXPECT_EQ(submitted[2], submitted[0]);
  EXPECT_GT(submitted[1], submitted[0]);

  // Turning away drops the east wall from the emitted faces only.
  LoadWorld(two_rooms);
  int east_wall = -1;
  for (int i = 0; i < cl.worldmodel->numsurfaces; i++) {
    const bspsurface &f = cl.worldmodel->surfaces[i];
    if (f.plane->normal[0] != 0 && f.plane->dist * f.plane->normal[0] == 256) east_wall = i;
  }
  ASSERT_GE(east_wall, 0);
  auto emitted = [&] {
    for (scan_surface *s = surfaces + 1; s < surface_p; s++)
      if (s->face == cl.worldmodel->surfaces + east_wall) return true;
    return false;
  };
  SetView(0, 0, 320, 152, eye, east);
  Render();
  int submitted_east = c_faces_submitted;
  EXPECT_TRUE(emitted());
  SetView(0, 0, 320, 152, eye, west);
  Render();
  EXPECT_EQ(submitted_east, c_faces_submitted);
  EXPECT_FALSE(emitted());
}

// Two walls meeting in a corner that lies wholly inside the view share
// the corner's edge record: together they use one edge less than the two
// drawn alone (the world's other faces are left out of the leaves).
TEST_F(LimitsTest, FacesShareTheEdgeRecordOfTheirCommonEdge) {
  model *world = LoadWorld(kBox);
  bspsurface *north = nullptr, *east = nullptr;
  for (int i = 0; i < world->numsurfaces; i++) {
    bspsurface *f = &world->surfaces[i];
    if (f->plane->normal[1] != 0 && f->plane->dist * f->plane->normal[1] == 256) north = f;
    if (f->plane->normal[0] != 0 && f->plane->dist * f->plane->normal[0] == 256) east = f;
  }
  ASSERT_TRUE(north && east);
  std::vector<bspsurface *> marks(world->marksurfaces, world->marksurfaces + world->nummarksurfaces);
  auto only = [&](bspsurface *a, bspsurface *b) {
    for (int i = 0; i < world->nummarksurfaces; i++)
      world->marksurfaces[i] = marks[static_cast<size_t>(i)] == b ? b : a;
  };
  vec_xyz eye = {100, 100, 128}, angles = {0, 45, 0};
  SetView(0, 0, 320, 152, eye, angles);
  int used[3];
  bspsurface *cases[3][2] = {{north, east}, {north, north}, {east, east}};
  for (int i = 0; i < 3; i++) {
    only(cases[i][0], cases[i][1]);
    Render();
    used[i] = r_edges_used_last;
    EXPECT_EQ(i == 0 ? 2 : 1, c_faces_emitted) << i;
  }
  EXPECT_EQ(used[1] + used[2] - 1, used[0]);
  // The count is reported at the next frame.
  only(north, east);
  Render();
  Cvar_Assign("r_numedges", "1");
  ConsoleCapture out;
  Render();
  Cvar_Assign("r_numedges", "0");
  EXPECT_NE(std::string::npos, out.Text().find("Used " + std::to_string(used[0]) + " of ")) << out.Text();
}

// The pillar's top at z 128 seen from its own plane: within 0.01 it is
// drawn from neither side, and just outside from above only; no view
// grazing it writes outside the view.
TEST_F(LimitsTest, EdgeOnFaceIsNotDrawn) {
  LoadWorld(kPillarRoom);
  vec_xyz angles = {0, 90, 0};
  const struct {
    float z;
    int extra;  // faces emitted beyond those seen from just below, -1: not checked
  } rows[] = {{127.995f, 0}, {128.0f, 0}, {128.005f, 0}, {128.011f, -1}, {128.02f, -1}, {128.5f, 1}};
  int below = -1;
  for (auto r : rows) {
    vec_xyz eye = {224, 96, r.z};
    SetView(0, 0, 320, 152, eye, angles);
    Render();
    if (below < 0) below = c_faces_emitted;
    if (r.extra >= 0) {
      EXPECT_EQ(below + r.extra, c_faces_emitted) << r.z;
    }
    EXPECT_EQ(0, WrittenOutside(0, 0, 320, 152)) << r.z;
    EXPECT_EQ(0, r_surfaces_short + r_edges_short);
  }
}

// Coplanar floor faces of two classes: along every row the class changes
// at most once between them.
TEST_F(LimitsTest, CoplanarFacesDoNotAlternateAlongARow) {
  LoadWorld(Map(R"(layer
#######
#=====#
#=%%%=#
#=%%%=#
#=%%%=#
#=====#
#######
end
layer
#######
#.....#
#.....#
#.....#
#.....#
#.....#
#######
end
layer
-------
-------
-------
-------
-------
-------
-------
end
light 224 224 150 300
)"));
  for (float yaw : {30.f, 90.f, 137.f}) {
    vec_xyz eye = {100, 100, 180}, angles = {50, yaw, 0};
    SetView(0, 0, 320, 152, eye, angles);
    Render();
    int seen = 0;
    for (int y = 0; y < 152; y++) {
      int changes = 0, last = -1;
      for (int x = 0; x < 320; x++) {
        int c = TexelClass(Pixel(x, y));
        if (c != 0 && c != 3) {
          last = -1;
          continue;
        }
        seen += c == 3;
        if (last >= 0 && c != last) changes++;
        last = c;
      }
      EXPECT_LE(changes, 2) << "row " << y << " yaw " << yaw;
    }
    EXPECT_GT(seen, 0) << yaw;
  }
}

// r_draworder 1 draws back to front: the wall behind the pillar covers it.
TEST_F(LimitsTest, DrawOrderReversesOcclusionWithALocalServer) {
  LoadWorld(kPillarRoom);
  vec_xyz eye = {224, 96, 96}, angles = {0, 90, 0};
  SetView(0, 0, 320, 152, eye, angles);
  sv.active = 1;
  int saved_clients = svs.maxclients;
  svs.maxclients = 1;
  const struct {
    const char *order;
    int cls;
  } rows[] = {{"0", 3}, {"1", 1}};
  for (auto r : rows) {
    Cvar_Assign("r_draworder", r.order);
    Render();
    EXPECT_EQ(r.cls, TexelClass(Pixel(160, 76))) << r.order;
  }
  // Without the server the order is the normal one.
  sv.active = 0;
  Cvar_Assign("r_draworder", "0");
  Cvar_Assign("r_draworder", "1");
  Render();
  EXPECT_EQ(3, TexelClass(Pixel(160, 76)));
  Cvar_Assign("r_draworder", "0");
  svs.maxclients = saved_clients;
}

// A wall of 16-unit cells of two materials seen whole in large and tall
// views makes far more spans than the buffer holds: the batches give the
// same image as one large buffer, and nothing lands outside the view.
TEST_F(LimitsTest, SpanBatchesMatchOneLargeBuffer) {
  std::string open(32, '.');
  open[0] = open[31] = '#';
  // The wall is the north side of an open room 30 cells deep.
  std::string room = "cell 16 16\n" + std::string(kMaterials).substr(std::strlen("cell 64 64\n"));
  room += "layer\n";
  for (int y = 0; y < 34; y++) room += std::string(32, '=') + "\n";
  room += "end\n";
  for (int z = 0; z < 20; z++) {
    room += "layer\n" + std::string(32, '#') + "\n";
    std::string wall = "#";
    for (int x = 0; x < 30; x++) wall += ((x + z) & 1) ? '#' : 'P';
    room += wall + "#\n";
    for (int y = 0; y < 30; y++) room += open + "\n";
    room += std::string(32, '#') + "\n" + "end\n";
  }
  room += "layer\n";
  for (int y = 0; y < 34; y++) room += std::string(32, '-') + "\n";
  room += "end\nlight 256 100 200 400\n";
  LoadWorld(room);
  std::vector<scan_span> large(1 << 20);
  const struct {
    int w, h;
    float pitch;
  } views[] = {{1024, 768, 0}, {1600, 1200, 0}, {320, 1200, -10}};
  for (auto v : views) {
    SetVideo(v.w, v.h);
    vec_xyz eye = {256, 40, 176}, angles = {v.pitch, 90, 0};
    SetView(0, 0, v.w, v.h, eye, angles);
    R_SetSpanBuffer(nullptr, 0);
    Render();
    std::vector<uint8_t> batched = frame;
    EXPECT_EQ(0, WrittenOutside(0, 0, v.w, v.h)) << v.w;
    EXPECT_GT(CountClass(3, 0, 0, v.w, v.h), v.w * v.h / 20) << v.w;
    R_SetSpanBuffer(large.data(), static_cast<int>(large.size()));
    std::fill(frame.begin(), frame.end(), render_test::CANARY);
    Render();
    EXPECT_TRUE(batched == frame) << v.w;
  }
}

struct DoorScene {
  float eye[3];
  float angles[3];
};

class DoorTest : public LimitsTest {
 protected:
  client_entity door{};

  model *Load(const mapc::bsp_data &bsp) {
    LoadCompiled(bsp);
    model *m = Mod_FindName("*1");
    door = client_entity{};
    door.model = m;
    door.origin[1] = 32;  // y 224..288 across the wall at 256
    return m;
  }
  void RenderWithDoor(const DoorScene &s) {
    SetView(0, 0, 320, 152, s.eye, s.angles);
    cl_visiblecount = 0;
    cl_visible[cl_visiblecount++] = &door;
    Render();
  }
};

// Class of the nearest of the room box (64..256 on x and y, 64..192 on z)
// and the door's part inside it (x 128..192, y 224..256, z 64..192).
int CastDoorRay(const float eye[3], float u, float v) {
  vec_xyz f, r, up;
  AnglesToBasis(r_viewdef.angles, f, r, up);
  float a = (u - xcenter) / xscale, b = -(v - ycenter) / yscale;
  float d[3];
  for (int i = 0; i < 3; i++) d[i] = f[i] + a * r[i] + b * up[i];
  const float room_min[3] = {64, 64, 64}, room_max[3] = {256, 256, 192};
  float best = 1e30f;
  int cls = -1;
  for (int axis = 0; axis < 3; axis++) {
    if (d[axis] == 0) continue;
    float t = ((d[axis] > 0 ? room_max[axis] : room_min[axis]) - eye[axis]) / d[axis];
    if (t > 0 && t < best) {
      best = t;
      cls = axis < 2 ? 1 : (d[axis] > 0 ? 2 : 0);
    }
  }
  const float door_min[3] = {128, 224, 64}, door_max[3] = {192, 256, 192};
  float tmin = 0, tmax = 1e30f;
  for (int axis = 0; axis < 3; axis++) {
    if (d[axis] == 0) {
      if (eye[axis] < door_min[axis] || eye[axis] > door_max[axis]) return cls;
      continue;
    }
    float t0 = (door_min[axis] - eye[axis]) / d[axis], t1 = (door_max[axis] - eye[axis]) / d[axis];
    if (t0 > t1) std::swap(t0, t1);
    tmin = std::max(tmin, t0);
    tmax = std::min(tmax, t1);
  }
  return tmin < tmax && tmin < best ? 3 : cls;
}

TEST_F(DoorTest, DoorAcrossAWallShowsOnlyItsFrontHalf) {
  Load(mapc::compile_map(mapc::parse_map(kDoorRoom, "door")));
  const DoorScene scenes[] = {{{160, 100, 170}, {20, 90, 0}}, {{90, 120, 100}, {-5, 60, 0}}, {{230, 110, 180}, {35, 120, 0}}};
  for (const DoorScene &s : scenes) {
    RenderWithDoor(s);
    int checked = 0, wrong = 0, door_pixels = 0;
    for (int y = 1; y < 151; y += 2)
      for (int x = 1; x < 319; x += 2) {
        int cls = CastDoorRay(s.eye, static_cast<float>(x), static_cast<float>(y));
        bool near_edge = false;
        for (int dy = -1; dy <= 1 && !near_edge; dy++)
          for (int dx = -1; dx <= 1; dx++)
            if (CastDoorRay(s.eye, static_cast<float>(x + dx), static_cast<float>(y + dy)) != cls) near_edge = true;
        if (near_edge) continue;
        checked++;
        door_pixels += cls == 3;
        wrong += TexelClass(Pixel(x, y)) != cls;
      }
    EXPECT_GT(checked, 5000);
    EXPECT_GT(door_pixels, 50) << s.angles[1];
    EXPECT_EQ(0, wrong) << s.angles[1];
    EXPECT_EQ(0, WrittenOutside(0, 0, 320, 152));
  }
}

// The door's west side, split by the wall's plane, given many edges along one
// side: with 1000 brush edges, 900 fit with their pieces, 1000 fill the
// array when split and 1001 do not fit at all; the faces after it draw.
// A larger r_maxbmodeledges makes room from the next frame on.
TEST_F(DoorTest, BrushFaceWithTooManyEdgesIsSkipped) {
  mapc::bsp_data base = mapc::compile_map(mapc::parse_map(kDoorRoom, "door"));
  const DoorScene above = {{80, 150, 128}, {0, 60, 0}};
  Load(base);
  RenderWithDoor(above);
  int whole = CountClass(3, 0, 0, 320, 152);
  ASSERT_GT(whole, 500);
  const struct {
    int edges, limit;
    bool drawn;
  } rows[] = {{900, 1000, true}, {1000, 1000, false}, {1001, 1000, false}, {1001, 1200, true}};
  for (auto r : rows) {
    mapc::bsp_data bsp = base;
    const auto &sub = bsp.submodels[1];
    int top = -1;
    for (int i = sub.firstface; i < sub.firstface + sub.numfaces; i++) {
      const auto &p = bsp.planes[static_cast<size_t>(bsp.faces[static_cast<size_t>(i)].planenum)];
      if (p.normal[0] != 0 && p.dist * p.normal[0] == 128) top = i;
    }
    ASSERT_GE(top, 0);
    SplitFirstEdge(bsp, top, r.edges);
    Load(bsp);
    Cvar_AssignNumber("r_maxbmodeledges", static_cast<float>(r.limit));
    Render();  // a new limit rebuilds the array, and the view with it
    std::fill(frame.begin(), frame.end(), render_test::CANARY);
    ConsoleCapture out;
    RenderWithDoor(above);
    bool told = out.Text().find("Out of edges for bmodel") != std::string::npos;
    EXPECT_EQ(!r.drawn, told) << r.edges << ": " << out.Text();
    int door = CountClass(3, 0, 0, 320, 152);
    if (r.drawn) {
      EXPECT_NEAR(whole, door, whole / 50) << r.edges;
    } else {
      EXPECT_LT(door, whole - 100) << r.edges;
    }
    EXPECT_GT(door, 0) << "the door's other faces, " << r.edges;
    EXPECT_EQ(0, WrittenOutside(0, 0, 320, 152));
  }
  Cvar_AssignNumber("r_maxbmodeledges", 1000);
  Render();  // the rebuild happens here, not in the next test
}

// The floor's mapping stretched along s to extents 1024 (too wide below
// mip 2) or 4096 (too wide at every mip), seen from close by.
TEST_F(LimitsTest, TooLargeSurfaceIsDrawnFromACoarserMipOrNotAtAll) {
  const struct {
    int extent;
    int mip;  // -1: not drawn
  } rows[] = {{1024, 2}, {4096, -1}};
  for (auto r : rows) {
    mapc::bsp_data bsp = mapc::compile_map(mapc::parse_map(kBox, "big"));
    int floor = FindFace(bsp, 2, 64);
    ASSERT_GE(floor, 0);
    bspfile_texmapping &tm = OwnMapping(bsp, floor);
    tm.flags |= 1;
    // s runs from 2 to extent - 2 across the 192 units of the floor.
    float k = static_cast<float>(r.extent - 4) / 192.0f;
    for (int i = 0; i < 3; i++) tm.vecs[0][i] *= k;
    float low = 1e30f;
    const auto &f = bsp.faces[static_cast<size_t>(floor)];
    for (int e = 0; e < f.numedges; e++) {
      int32_t se = bsp.surfedges[static_cast<size_t>(f.firstedge + e)];
      const float *v = bsp.vertexes[bsp.edges[static_cast<size_t>(se >= 0 ? se : -se)].v[0]].point;
      low = std::min(low, v[0] * tm.vecs[0][0] + v[1] * tm.vecs[0][1] + v[2] * tm.vecs[0][2]);
    }
    tm.vecs[0][3] = 2 - low;
    bsp.faces[static_cast<size_t>(floor)].lightofs = -1;
    model *m = LoadCompiled(bsp);
    bspsurface *face = WorldFaceWithMapping(m, static_cast<int>(bsp.texmappings.size() - 1));
    ASSERT_NE(nullptr, face);
    EXPECT_EQ(r.extent, face->extents[0]);
    vec_xyz eye = {160, 160, 72}, down = {90, 0, 0};
    SetView(0, 0, 320, 152, eye, down);
    Render();
    for (int mip = 0; mip < 4; mip++) EXPECT_EQ(mip == r.mip, face->cachespots[mip] != nullptr) << r.extent << " mip " << mip;
    EXPECT_EQ(0, WrittenOutside(0, 0, 320, 152));
    if (r.mip >= 0) {
      EXPECT_EQ(0, TexelClass(Pixel(160, 76)));
    }
  }
}

// A texture minimum of -32 on a 64-wide texture: the surface's left
// column comes from texel column 32.
TEST_F(LimitsTest, NegativeTextureMinimumTilesFromTheMiddle) {
  mapc::bsp_data bsp = mapc::compile_map(mapc::parse_map(kPillarRoom, "tile"));
  int floor = FindFace(bsp, 2, 64, [](const float c[3]) { return c[0] < 200 && c[1] < 200; });
  ASSERT_GE(floor, 0);
  bspfile_texmapping &tm = OwnMapping(bsp, floor);
  // Column-coded texture: texel (row, col) = col at level 0.
  auto *lump = bsp.textures.data();
  int32_t offset;
  std::memcpy(&offset, lump + 4 + 4 * tm.miptex, 4);
  bspfile_miptex header;
  std::memcpy(&header, lump + offset, sizeof header);
  ASSERT_EQ(64u, header.width);
  for (uint32_t row = 0; row < header.height; row++)
    for (uint32_t col = 0; col < header.width; col++) lump[offset + header.offsets[0] + row * header.width + col] = static_cast<uint8_t>(col);
  model *m = LoadCompiled(bsp);
  bspsurface *face = WorldFaceWithMapping(m, bsp.faces[static_cast<size_t>(floor)].texinfo);
  ASSERT_NE(nullptr, face);
  // Move the mapping so that s starts at -32 on this face.
  face->texinfo->vecs[0][3] += static_cast<float>(-32 - face->texturemins[0]);
  face->texturemins[0] = -32;
  vec_xyz eye = {160, 160, 90}, down = {90, 0, 0};
  SetView(0, 0, 320, 152, eye, down);
  Render();
  ASSERT_NE(nullptr, face->cachespots[0]);
  surfcache *block = face->cachespots[0];
  for (uint32_t row = 0; row < block->height; row++) {
    EXPECT_EQ(32, block->data()[row * block->width]) << row;
    EXPECT_EQ(63, block->data()[row * block->width + 31]) << row;
    EXPECT_EQ(0, block->data()[row * block->width + 32]) << row;
  }
}

// An animated pair at 10 Hz, two tenths a frame: frame 0 at 0.15, frame 1
// at 0.25, rebuilt into the same block.
TEST_F(LimitsTest, AnimatedTextureIsRebuiltInPlace) {
  std::string text = kPillarRoom;
  text.replace(text.find("material = solid floor"), std::strlen("material = solid floor"), "material = solid +0flow");
  text.replace(text.find("texture floor solid 1 1"), std::strlen("texture floor solid 1 1"),
               "texture +0flow solid 1 1\ntexture +1flow solid 13 13");
  model *m = LoadWorld(text);
  vec_xyz eye = {100, 100, 120}, down = {90, 0, 0};
  SetView(0, 0, 320, 152, eye, down);
  cl.time = 0.15;
  Render();
  EXPECT_EQ(0, TexelClass(Pixel(160, 76)));
  bspsurface *face = nullptr;
  for (int i = 0; i < m->numsurfaces && !face; i++)
    if (m->surfaces[i].cachespots[0] && m->surfaces[i].texinfo->texture->name[0] == '+') face = &m->surfaces[i];
  ASSERT_NE(nullptr, face);
  surfcache *block = face->cachespots[0];
  int built = c_surfaces_built;
  cl.time = 0.25;
  Render();
  EXPECT_EQ(3, TexelClass(Pixel(160, 76)));
  EXPECT_EQ(block, face->cachespots[0]);
  EXPECT_EQ(built + 1, c_surfaces_built);
  cl.time = 0;
}

// A second lightmap under style 70 (never set) adds nothing.
TEST_F(LimitsTest, SecondLightmapUnderStyle70ChangesNothing) {
  mapc::bsp_data bsp = mapc::compile_map(mapc::parse_map(kPillarRoom, "styles"));
  colormap = render_test::LightColormap();
  vid.colormap = colormap.data();
  vec_xyz eye = {224, 100, 160}, angles = {30, 70, 0};
  LoadCompiled(bsp);
  SetView(0, 0, 320, 152, eye, angles);
  Render();
  std::vector<uint8_t> one = frame;
  for (auto &f : bsp.faces) {
    if (f.lightofs < 0 || f.styles[0] == 255) continue;
    ASSERT_EQ(255, f.styles[1]);
    int mins[2], extents[2];
    face_extents(bsp, static_cast<int>(&f - bsp.faces.data()), mins, extents);
    size_t samples = static_cast<size_t>(((extents[0] >> 4) + 1) * ((extents[1] >> 4) + 1));
    size_t at = bsp.lighting.size();
    bsp.lighting.insert(bsp.lighting.end(), bsp.lighting.begin() + f.lightofs, bsp.lighting.begin() + f.lightofs + static_cast<std::ptrdiff_t>(samples));
    bsp.lighting.insert(bsp.lighting.end(), samples, 255);
    f.lightofs = static_cast<int32_t>(at);
    f.styles[1] = 70;
  }
  LoadCompiled(bsp);
  SetView(0, 0, 320, 152, eye, angles);
  Render();
  EXPECT_TRUE(one == frame);
}

// A dynamic light marks the faces within its radius (at exactly the radius
// too), their blocks are rebuilt lit this frame and again unlit after;
// lights 5 and 37 share a bit.
TEST_F(LimitsTest, DynamicLightMarksAndRebuilds) {
  model *m = LoadWorld(kPillarRoom);
  colormap = render_test::LightColormap();
  vid.colormap = colormap.data();
  vec_xyz eye = {100, 100, 150}, down = {90, 0, 0};
  SetView(0, 0, 320, 152, eye, down);
  cl.time = 1;
  Render();
  int dark = Pixel(160, 76);
  bspsurface *floor = nullptr;
  for (int i = 0; i < m->numsurfaces; i++)
    if (m->surfaces[i].cachespots[0] && m->surfaces[i].plane->normal[2] != 0 && m->surfaces[i].plane->dist == 64)
      floor = &m->surfaces[i];
  ASSERT_NE(nullptr, floor);

  for (int index : {5, 37}) {
    dyn_light &l = cl_dynlights[index];
    l = dyn_light{};
    l.origin[0] = 100, l.origin[1] = 100, l.origin[2] = 64 + 30;
    l.radius = 30;  // exactly its radius above the floor's plane
    l.die = 2;
    R_ApplyDynamicLights();
    int built = c_surfaces_built;
    Render();
    EXPECT_EQ(render_frame, floor->dlightframe) << index;
    EXPECT_EQ(1 << 5, floor->dlightbits) << index;
    EXPECT_GT(c_surfaces_built, built) << index;
    ASSERT_NE(nullptr, floor->cachespots[0]);
    EXPECT_EQ(1, floor->cachespots[0]->dlight);
    // Closer: the light reaches the floor and brightens it.
    l.radius = 200;
    l.origin[2] = 80;
    R_ApplyDynamicLights();
    Render();
    EXPECT_LT(Pixel(160, 76), dark) << index;
    l = dyn_light{};
    built = c_surfaces_built;
    R_ApplyDynamicLights();
    Render();
    EXPECT_EQ(0, floor->cachespots[0]->dlight) << index;
    EXPECT_EQ(dark, Pixel(160, 76)) << index;
  }
  cl.time = 0;
}

// Under water the view is drawn into the warp buffer and copied back
// through the row and column tables: the whole view, and nothing else.
TEST_F(LimitsTest, UnderWaterViewIsCopiedIntoTheViewOnly) {
  LoadWorld(Map(R"(layer
=====
=====
=====
=====
=====
end
layer
#####
#~~~#
#~~~#
#~~~#
#####
end
layer
#####
#...#
#...#
#...#
#####
end
layer
-----
-----
-----
-----
-----
end
light 160 160 150 300
)"));
  // The view of a screen larger than the warp buffer is fitted to the
  // buffer's shape: 640 x 480 becomes 266 x 200, the view 264 x 200 in it.
  const struct {
    int w, h, viewsize, sbar;
    int x, y, vw, vh;  // the view in the warp buffer
  } rows[] = {{320, 200, 100, 48, 0, 0, 320, 152}, {320, 200, 50, 48, 80, 26, 160, 100}, {640, 480, 120, 0, 1, 0, 264, 200}};
  vec_xyz eye = {160, 160, 96}, angles = {20, 30, 0};
  for (auto r : rows) {
    SetVideo(r.w, r.h);
    SetView(0, 0, 320, 152, eye, angles);
    Cvar_AssignNumber("viewsize", static_cast<float>(r.viewsize));
    scr_sbar_lines = r.sbar;
    R_FitViewRect({0, 0, r.w, r.h, nullptr}, &scr_vrect, r.sbar);  // as the screen does
    r_view_changed = 1;
    Render();
    ASSERT_TRUE(r_view_underwater);
    const pixelrect &in = r_viewdef.vrect;
    EXPECT_EQ(r.x, in.x) << r.w << " " << r.viewsize;
    EXPECT_EQ(r.y, in.y) << r.w << " " << r.viewsize;
    EXPECT_EQ(r.vw, in.width) << r.w << " " << r.viewsize;
    EXPECT_EQ(r.vh, in.height) << r.w << " " << r.viewsize;
    const pixelrect &v = scr_vrect;
    EXPECT_EQ(0, WrittenOutside(v.x, v.y, v.width, v.height)) << r.w << " " << r.viewsize;
    int left = 0;
    for (int y = v.y; y < v.y + v.height; y++)
      for (int x = v.x; x < v.x + v.width; x++) left += Pixel(x, y) == render_test::CANARY;
    EXPECT_EQ(0, left) << r.w << " " << r.viewsize;
  }
  Cvar_AssignNumber("viewsize", 100);
  scr_sbar_lines = 0;
  scr_vrect = {};
}

}  // namespace
