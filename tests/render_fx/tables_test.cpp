// The shared tables: the 162 vertex normals (and the model writer's choice
// among them) and the turbulence and warp sine tables.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <array>
#include <set>
#include <vector>

#include "render_sw/warp.h"
#include "sim/vertex_normals.h"
#include "tools/modelgen/modelgen.h"

namespace {

TEST(VertexNormals, GeodesicSphereWithTheFixedEnds) {
  const auto &n = VertexNormals();
  EXPECT_FLOAT_EQ(-0.525731f, n[0][0]);
  EXPECT_FLOAT_EQ(0, n[0][1]);
  EXPECT_FLOAT_EQ(0.850651f, n[0][2]);
  EXPECT_FLOAT_EQ(-0.688191f, n[161][0]);
  EXPECT_FLOAT_EQ(-0.587785f, n[161][1]);
  EXPECT_FLOAT_EQ(-0.425325f, n[161][2]);
  std::set<std::tuple<float, float, float>> distinct;
  for (const auto &v : n) {
    EXPECT_NEAR(1, std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 2e-6);
    distinct.insert({v[0], v[1], v[2]});
  }
  EXPECT_EQ(162u, distinct.size());
  // A frequency-4 geodesic sphere: every point has a neighbour within the
  // short edge and none closer than it.
  double closest = 10;
  for (int i = 0; i < 162; i++)
    for (int j = i + 1; j < 162; j++) {
      double d = 0;
      for (int k = 0; k < 3; k++) d += (n[i][k] - n[j][k]) * (n[i][k] - n[j][k]);
      closest = std::min(closest, std::sqrt(d));
    }
  EXPECT_NEAR(0.2759, closest, 1e-3);
  // Between the ends the points fall in z.
  for (int i = 2; i < 161; i++) EXPECT_GE(n[i - 1][2], n[i][2]) << i;
}

// Every vertex of every pose names a table normal nearest its vertex
// normal: the normalised sum of the unit normals of its triangles, which
// are wound clockwise seen from outside.
void ExpectNearestNormals(const modelgen::alias_model &m) {
  const auto &n = VertexNormals();
  std::set<int> used;
  for (const auto &f : m.frames)
    for (const auto &p : f.poses) {
      std::vector<std::array<float, 3>> pos, sum(p.vertices.size(), {0, 0, 0});
      for (const auto &v : p.vertices) {
        std::array<float, 3> x;
        for (int k = 0; k < 3; k++) x[k] = v.v[k] * m.header.scale[k] + m.header.scale_origin[k];
        pos.push_back(x);
      }
      for (const auto &t : m.triangles) {
        const auto &a = pos[t.vertindex[0]], &b = pos[t.vertindex[1]], &c = pos[t.vertindex[2]];
        float u[3], w[3];
        for (int k = 0; k < 3; k++) u[k] = b[k] - a[k], w[k] = c[k] - a[k];
        float nx = w[1] * u[2] - w[2] * u[1], ny = w[2] * u[0] - w[0] * u[2], nz = w[0] * u[1] - w[1] * u[0];
        float l = std::sqrt(nx * nx + ny * ny + nz * nz);
        for (int i : t.vertindex) sum[i][0] += nx / l, sum[i][1] += ny / l, sum[i][2] += nz / l;
      }
      for (size_t v = 0; v < p.vertices.size(); v++) {
        const auto &d = sum[v];
        float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        auto dot = [&](int i) { return (n[i][0] * d[0] + n[i][1] * d[1] + n[i][2] * d[2]) / l; };
        float best = -2;
        for (int i = 0; i < 162; i++) best = std::max(best, dot(i));
        // Within what the byte positions blur; neighbours differ by 0.04.
        EXPECT_NEAR(best, dot(p.vertices[v].lightnormalindex), 0.01) << v;
        used.insert(p.vertices[v].lightnormalindex);
      }
    }
  EXPECT_GE(used.size(), 8u);
}

TEST(VertexNormals, WriterNamesTheNearestNormal) {
  ExpectNearestNormals(modelgen::build_alias(
      "skinsize 8 8\nbox a -4 -4 -4 4 4 4 20\nbox b 10 0 0 20 5 40 40\nskin\nframe one\nframe two b 0 0 3\n"));
  std::ifstream in(std::string(TOOL_DATA_DIR) + "/models/walker.model");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(text.empty());
  modelgen::alias_model walker = modelgen::build_alias(text, "walker.model");
  ExpectNearestNormals(walker);
  // The game's progs/walker.mdl is that model, byte for byte.
  std::ifstream mdl(std::string(GAMEDATA_STAGE) + "/progs/walker.mdl", std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(mdl)), {});
  EXPECT_TRUE(modelgen::write_mdl(walker) == file) << file.size() << " bytes";
}

TEST(WarpTables, EntriesFromTheFormula) {
  R_BuildWarpTables();
  const struct {
    int index;
    int32_t turb, warp;
  } cases[] = {{0, 524288, 3}, {32, 1048575, 5}, {96, 0, 0}, {128, 524285, 2}};
  for (const auto &c : cases) {
    EXPECT_EQ(c.turb, turb_table[c.index]) << c.index;
    EXPECT_EQ(c.warp, warp_table[c.index]) << c.index;
  }
  int differ = 0;
  for (int i = 0; i < WARP_TABLE_SIZE; i++) {
    EXPECT_LE(warp_table[i], 5);
    EXPECT_GE(warp_table[i], 0);
    EXPECT_GE(turb_table[i], 0);
    EXPECT_LE(turb_table[i], 16 << 16);
    if (i < 2040 && turb_table[i] != turb_table[i + 128]) differ++;
  }
  EXPECT_EQ(1804, differ);  // computed, not copied from the first cycle
}

}  // namespace
