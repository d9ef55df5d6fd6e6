// Alias meshes: the strips and fans cover every triangle once with its
// winding, texture coordinates follow the seam rule, and the mesh cache
// file is written, read back, and rebuilt when it does not fit the model.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "core/console.h"
#include "core/files.h"
#include "render_gl/gl_mesh.h"
#include "sim/model.h"
#include "sim/model_alias.h"
#include "support/files_fixture.h"
#include "support/traps.h"

namespace {

struct mesh {
  std::vector<aliastriangle> tris;
  std::vector<aliastexcoord> st;
  std::vector<aliasvertex> pose;
  gl_aliashdr hdr{};
  const aliasvertex *poses[1];

  alias_meshsource Source() {
    poses[0] = pose.data();
    return {tris.data(), st.data(), poses};
  }
};

mesh Make(int numverts, std::vector<aliastriangle> tris, int skinwidth = 64, int skinheight = 32) {
  mesh m;
  m.tris = std::move(tris);
  for (int i = 0; i < numverts; i++) {
    m.st.push_back({0, i * 2, i});
    m.pose.push_back({{static_cast<uint8_t>(i), static_cast<uint8_t>(i * 3), 7}, static_cast<uint8_t>(i % 162)});
  }
  m.hdr.numverts = numverts;
  m.hdr.numtris = static_cast<int32_t>(m.tris.size());
  m.hdr.skinwidth = skinwidth;
  m.hdr.skinheight = skinheight;
  m.hdr.numposes = 1;
  return m;
}

// A grid of w x h quads, each two front-facing triangles.
mesh Grid(int w, int h) {
  std::vector<aliastriangle> tris;
  auto at = [&](int x, int y) { return y * (w + 1) + x; };
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      tris.push_back({1, {at(x, y), at(x + 1, y), at(x + 1, y + 1)}});
      tris.push_back({1, {at(x, y), at(x + 1, y + 1), at(x, y + 1)}});
    }
  return Make((w + 1) * (h + 1), tris);
}

using triple = std::array<int32_t, 3>;

// A triangle's corners rotated so that the smallest comes first: equal
// for the same triangle with the same winding.
triple Canonical(triple t) {
  std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
  return t;
}

// The triangles the work arrays draw, with GL's strip and fan windings.
std::multiset<triple> Drawn() {
  std::multiset<triple> out;
  int pos = 0, vert = 0;
  for (int32_t n; (n = mesh_commands[pos++]) != 0;) {
    int count = n < 0 ? -n : n;
    const int32_t *v = mesh_vertex_order + vert;
    for (int k = 0; k + 2 < count; k++) {
      triple t = n < 0 ? triple{v[0], v[k + 1], v[k + 2]}
                       : (k & 1) ? triple{v[k + 1], v[k], v[k + 2]} : triple{v[k], v[k + 1], v[k + 2]};
      out.insert(Canonical(t));
    }
    pos += 2 * count;
    vert += count;
  }
  EXPECT_EQ(pos, mesh_command_count);
  EXPECT_EQ(vert, mesh_order_count);
  return out;
}

float CommandFloat(int i) {
  float f;
  std::memcpy(&f, &mesh_commands[i], 4);
  return f;
}

TEST(AliasMesh, OneTriangleIsAFan) {
  for (int facesfront : {1, 0}) {
    mesh m = Make(3, {{facesfront, {0, 1, 2}}});
    m.st[1].onseam = 1;
    GL_BuildAliasMesh(&m.hdr, m.Source());
    ASSERT_EQ(mesh_command_count, 8);
    ASSERT_EQ(mesh_order_count, 3);
    EXPECT_EQ(mesh_commands[0], -3);
    EXPECT_EQ(mesh_commands[7], 0);
    EXPECT_EQ((std::vector<int32_t>{mesh_vertex_order, mesh_vertex_order + 3}), (std::vector<int32_t>{0, 1, 2}));
    // Vertex 1 sits at s = 2, t = 1; on the seam of a back face it reads
    // the skin's right half.
    float s = facesfront ? 2 : 2 + 32;
    EXPECT_FLOAT_EQ(CommandFloat(3), (s + 0.5f) / 64) << facesfront;
    EXPECT_FLOAT_EQ(CommandFloat(4), (1 + 0.5f) / 32);
    EXPECT_FLOAT_EQ(CommandFloat(1), 0.5f / 64);  // off the seam: unchanged either way
  }
}

TEST(AliasMesh, RunsCoverEveryTriangleOnceWithItsWinding) {
  mesh grid = Grid(5, 4);
  // A back-facing triangle that shares an edge with a front one: a run
  // never joins the two.
  grid.tris.push_back({0, {1, 0, 6}});
  grid.hdr.numtris++;
  GL_BuildAliasMesh(&grid.hdr, grid.Source());
  std::multiset<triple> want;
  for (const auto &t : grid.tris) want.insert(Canonical({t.vertindex[0], t.vertindex[1], t.vertindex[2]}));
  EXPECT_EQ(Drawn(), want);

  int runs = 0;
  for (int pos = 0, n; (n = mesh_commands[pos]) != 0; pos += 1 + 2 * std::abs(n)) runs++;
  EXPECT_LT(runs, grid.hdr.numtris / 2);  // strips and fans, not single triangles
}

TEST(AliasMesh, LongStripsStopAtTheRunLimit) {
  // One row of 100 quads: 200 triangles in a single strip unless the limit
  // cuts it.
  mesh row = Grid(100, 1);
  GL_BuildAliasMesh(&row.hdr, row.Source());
  for (int pos = 0, n; (n = mesh_commands[pos]) != 0; pos += 1 + 2 * std::abs(n)) EXPECT_LE(std::abs(n), MESH_MAX_RUN);
  EXPECT_EQ(Drawn().size(), row.tris.size());
}

TEST(AliasMesh, CachePathDropsTheDirectoryAndExtension) {
  struct row {
    const char *name, *path;
  };
  const row rows[] = {
      {"progs/player.mdl", "glbrelk/player.ms2"},
      {"maps/ab.mdl", "glbrelk/b.ms2"},  // a 5-letter directory loses a letter of the name
      {"progs/v_axe", "glbrelk/v_axe.ms2"},
      {"pro", "glbrelk/.ms2"},
  };
  for (const row &r : rows) {
    char path[FS_PATH_SIZE];
    ASSERT_TRUE(GL_MeshCachePath(r.name, path, sizeof path)) << r.name;
    EXPECT_STREQ(path, r.path);
  }
  for (const char *bad : {"progs/../../etc/x.mdl", "progs//abs.mdl", "progs/c:x.mdl", "progs/a\\b.mdl"}) {
    char path[FS_PATH_SIZE];
    EXPECT_FALSE(GL_MeshCachePath(bad, path, sizeof path)) << bad;
  }
}

class MeshCache : public FileTree {
 protected:
  void SetUp() override {
    FileTree::SetUp();
    std::filesystem::create_directories(Path("kv1"));
    COM_AddSearchDir(Path("kv1").c_str());
  }

  // Prepares the model on the hunk; returns whether it was meshed anew.
  bool Prepare(mesh &m, const char *name, gl_aliashdr **out = nullptr) {
    model mod{};
    Str_AssignBounded(mod.name, name, sizeof mod.name);
    auto *hdr = static_cast<gl_aliashdr *>(Hunk_Alloc(sizeof(gl_aliashdr), "test"));
    *hdr = m.hdr;
    Con_PlainMessage("\n");  // the capture starts at a line start
    ConsoleCapture capture;
    GL_PrepareAliasMesh(&mod, hdr, m.Source());
    if (out) *out = hdr;
    return capture.Text().find("meshing " + std::string(name) + "...") != std::string::npos;
  }

  Bytes ReadBytes(const std::string &rel) const {
    std::string text = Read(rel);
    return Bytes(text.begin(), text.end());
  }
};

TEST_F(MeshCache, WrittenOnceAndReadBack) {
  mesh m = Grid(3, 2);
  gl_aliashdr *first, *second;
  EXPECT_TRUE(Prepare(m, "progs/grid.mdl", &first));  // the directory is made on the way
  ASSERT_TRUE(std::filesystem::exists(Path("kv1/glbrelk/grid.ms2")));
  Bytes file = ReadBytes("kv1/glbrelk/grid.ms2");
  ASSERT_EQ(file.size(), 8 + 4u * (mesh_command_count + mesh_order_count));

  EXPECT_FALSE(Prepare(m, "progs/grid.mdl", &second));
  EXPECT_EQ(second->poseverts, first->poseverts);
  const auto *c1 = Alias_At<int32_t>(first, first->commands), *c2 = Alias_At<int32_t>(second, second->commands);
  EXPECT_TRUE(std::equal(c1, c1 + mesh_command_count, c2));
  // The pose data follows the vertex order.
  const auto *poses = Alias_At<aliasvertex>(second, second->posedata);
  for (int j = 0; j < second->poseverts; j++)
    EXPECT_EQ(0, std::memcmp(&poses[j], &m.pose[mesh_vertex_order[j]], sizeof(aliasvertex))) << j;
}

TEST_F(MeshCache, FileThatDoesNotFitTheModelIsBuiltAgain) {
  mesh small = Make(3, {{1, {0, 1, 2}}});
  mesh big = Grid(2, 2);
  ASSERT_TRUE(Prepare(big, "progs/m.mdl"));
  // The file names vertices up to 8; a model of 3 vertices rebuilds it.
  EXPECT_TRUE(Prepare(small, "progs/m.mdl"));
  EXPECT_FALSE(Prepare(small, "progs/m.mdl"));

  struct damage {
    const char *what;
    Bytes bytes;
  };
  Bytes good = ReadBytes("kv1/glbrelk/m.ms2");
  Bytes short_file(good.begin(), good.begin() + 10);
  Bytes huge = good;
  PutLong(huge, 0, 1 << 30);
  Bytes no_end = good;
  PutLong(no_end, 8 + 4 * 7, 5);  // the end word
  Bytes bad_run = good;
  PutLong(bad_run, 8, -40);
  for (const damage &d : {damage{"short", short_file}, damage{"huge count", huge}, damage{"no end word", no_end},
                          damage{"run past the end", bad_run}}) {
    Write("kv1/glbrelk/m.ms2", d.bytes);
    EXPECT_TRUE(Prepare(small, "progs/m.mdl")) << d.what;
    EXPECT_EQ(ReadBytes("kv1/glbrelk/m.ms2"), good) << d.what;
  }
}

TEST_F(MeshCache, UnsafeNamesAreMeshedWithoutAFile) {
  mesh m = Make(3, {{1, {0, 1, 2}}});
  EXPECT_TRUE(Prepare(m, "progs/../../escape.mdl"));
  EXPECT_TRUE(Prepare(m, "progs/../../escape.mdl"));
  EXPECT_FALSE(std::filesystem::exists(Path("escape.ms2")));
  EXPECT_FALSE(std::filesystem::exists(Path("kv1/glbrelk/../../escape.ms2")));
}

}  // namespace
