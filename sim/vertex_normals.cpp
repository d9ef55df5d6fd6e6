/*
 * Builds a fixed table of unit directions once and answers nearest-direction queries against it.
 * The table constructor makes faces from corner triples, splits them, drops repeated points, sorts
 * the rest and stores them as floats. VertexNormals keeps the result in a function-local static,
 * so the work is done on the first call, and VertexNormal_Nearest fetches it the same way before
 * scanning it in full.
 */
#include "sim/vertex_normals.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

using point = std::array<double, 3>;

// The length is not tested, so p must not be the zero vector. The midpoints passed in belong to
// face edges, which do not join opposite points of the sphere.
point Normalised(const point &p) {
  double l = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
  return {p[0] / l, p[1] / l, p[2] / l};
}

double Distance2(const point &a, const point &b) {
  double d = 0;
  for (int i = 0; i < 3; i++) d += (a[i] - b[i]) * (a[i] - b[i]);
  return d;
}

struct table {
  float n[VERTEX_NORMAL_COUNT][3];
  table();
};

// The icosahedron's 12 corners are (+-a, 0, +-b) and their cyclic
// permutations; its 20 faces are the corner triples one edge apart.  Each
// of two rounds splits every face into four at its edge midpoints, pushed
// out onto the unit sphere.  The first and last entries are fixed; the
// others follow by falling z, then rising angle about z.
table::table() {
  const double a = 0.525731112119133606, b = 0.850650808352039932;
  std::vector<point> corners;
  for (int sx = -1; sx <= 1; sx += 2)
    for (int sz = -1; sz <= 1; sz += 2) {
      corners.push_back({sx * a, 0, sz * b});
      corners.push_back({sz * b, sx * a, 0});
      corners.push_back({0, sz * b, sx * a});
    }
  // (a, 0, b) and (-a, 0, b) differ by 2a in x alone, so a squared edge is 4 * a * a, about 1.106.
  // The next larger squared corner distance is about 2.894, far outside the tolerance.
  const double edge2 = 4 * a * a;
  auto is_edge = [&](const point &p, const point &q) { return std::fabs(Distance2(p, q) - edge2) < 1e-9; };
  std::vector<std::array<point, 3>> faces;
  for (size_t i = 0; i < corners.size(); i++)
    for (size_t j = i + 1; j < corners.size(); j++)
      for (size_t k = j + 1; k < corners.size(); k++)
        if (is_edge(corners[i], corners[j]) && is_edge(corners[j], corners[k]) && is_edge(corners[i], corners[k]))
          faces.push_back({corners[i], corners[j], corners[k]});
  // The face count goes 20, 80, 320.
  for (int round = 0; round < 2; round++) {
    std::vector<std::array<point, 3>> split;
    for (const auto &f : faces) {
      point m[3];
      for (int e = 0; e < 3; e++) {
        const point &p = f[e], &q = f[(e + 1) % 3];
        m[e] = Normalised({(p[0] + q[0]) / 2, (p[1] + q[1]) / 2, (p[2] + q[2]) / 2});
      }
      split.push_back({f[0], m[0], m[2]});
      split.push_back({m[0], f[1], m[1]});
      split.push_back({m[2], m[1], f[2]});
      split.push_back({m[0], m[1], m[2]});
    }
    faces = split;
  }
  std::vector<point> points;
  for (const auto &f : faces)
    for (const auto &p : f) {
      point r;
      // Rounding also makes points of equal height exactly equal in z, which the sort below needs
      // before it falls through to the angle.
      for (int i = 0; i < 3; i++) r[i] = std::round(p[i] * 1e6) / 1e6;
      // Neighbouring faces share corners, so the 960 face corners shrink to 162 distinct points
      // here.
      if (std::none_of(points.begin(), points.end(), [&](const point &q) { return Distance2(q, r) < 1e-10; }))
        points.push_back(r);
    }
  const point first = {-0.525731, 0, 0.850651}, last = {-0.688191, -0.587785, -0.425325};
  auto is = [](const point &p, const point &q) { return Distance2(p, q) < 1e-10; };
  std::vector<point> rest;
  for (const auto &p : points)
    if (!is(p, first) && !is(p, last)) rest.push_back(p);
  std::stable_sort(rest.begin(), rest.end(), [](const point &p, const point &q) {
    if (p[2] != q[2]) return p[2] > q[2];
    return std::atan2(p[1], p[0]) < std::atan2(q[1], q[0]);
  });
  std::vector<point> order;
  order.push_back(first);
  order.insert(order.end(), rest.begin(), rest.end());
  order.push_back(last);
  for (int i = 0; i < VERTEX_NORMAL_COUNT && i < static_cast<int>(order.size()); i++)
    for (int k = 0; k < 3; k++) n[i][k] = static_cast<float>(order[static_cast<size_t>(i)][k]);
}

}  // namespace

const float (&VertexNormals())[VERTEX_NORMAL_COUNT][3] {
  static const table t;
  return t.n;
}

int VertexNormal_Nearest(const float n[3]) {
  const auto &table = VertexNormals();
  int best = 0;
  double best_dot = -1e30;
  for (int i = 0; i < VERTEX_NORMAL_COUNT; i++) {
    double d = static_cast<double>(table[i][0]) * n[0] + static_cast<double>(table[i][1]) * n[1] +
               static_cast<double>(table[i][2]) * n[2];
    // The strict comparison keeps the lowest index on a tie; a zero n gives index 0.
    if (d > best_dot) best_dot = d, best = i;
  }
  return best;
}
