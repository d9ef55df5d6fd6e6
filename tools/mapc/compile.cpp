// From a block-world description to compiled map data.
//
// The world is a grid of cubic cells surrounded by one layer of solid
// cells.  The drawing hull is an axial tree over the cell boundaries whose
// leaves are boxes of equal contents; every solid box is leaf 0.  Faces lie
// between open cells and what bounds them, each on the node whose plane
// separates its two cells, merged into rectangles of at most 256 units.
// The clip hulls are the same kind of tree over the solid cells grown by the
// hull box.  Each submodel is its own small grid (its cells solid, the rest
// empty) compiled the same way.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

#include "tools/mapc/kdtree.h"
#include "tools/mapc/mapc.h"

namespace mapc {

namespace {

constexpr int MAX_FACE_UNITS = 256;  // software surface blocks stay within 256 texels

bool is_liquid(int32_t c) { return c == CONTENTS_WATER || c == CONTENTS_SLIME || c == CONTENTS_LAVA; }
bool blocks_sight(int32_t c) { return c == CONTENTS_SOLID || c == CONTENTS_SKY; }

// A model's cells: contents and texture name per cell, with the outside.
struct cell_model {
  int origin[3];  // map cell index of grid cell 0
  int n[3];
  int cs[3];
  std::vector<int32_t> contents;
  std::vector<const std::string*> texture;
  int32_t outside;
  const std::string* outside_texture;

  size_t index(int x, int y, int z) const { return (static_cast<size_t>(z) * n[1] + y) * n[0] + x; }
  bool inside(const int c[3]) const {
    return c[0] >= 0 && c[1] >= 0 && c[2] >= 0 && c[0] < n[0] && c[1] < n[1] && c[2] < n[2];
  }
  int32_t at(const int c[3]) const { return inside(c) ? contents[index(c[0], c[1], c[2])] : outside; }
  const std::string* tex(const int c[3]) const { return inside(c) ? texture[index(c[0], c[1], c[2])] : outside_texture; }
  float world(int axis, int i) const { return static_cast<float>((origin[axis] + i) * cs[axis]); }
};

struct unit_face {
  int cell[3];  // the open cell the face is seen from
  int axis, sign;  // the face normal is sign along axis
};

struct compiler {
  compiler(const map_description& desc, const compile_options& options) : d(desc), opt(options) {}

  const map_description& d;
  const compile_options& opt;
  bsp_data b;

  std::map<std::pair<int, float>, int> plane_index;
  std::map<std::tuple<int, int, int>, int> texmap_index;  // axis, texture, flags
  std::map<std::string, int> texture_index;
  std::vector<texture_def> texture_defs;
  std::map<std::tuple<float, float, float>, uint32_t> vertex_index;
  std::map<std::pair<uint32_t, uint32_t>, int> edge_index;
  std::set<int> edge_reversed;
  cell_model world_cells;

  int plane(int axis, float dist) {
    auto key = std::make_pair(axis, dist);
    auto it = plane_index.find(key);
    if (it != plane_index.end()) return it->second;
    bspfile_plane p{};
    p.normal[axis] = 1;
    p.dist = dist;
    p.type = axis;
    b.planes.push_back(p);
    return plane_index[key] = static_cast<int>(b.planes.size()) - 1;
  }

  int texture(const std::string& name) {
    auto it = texture_index.find(name);
    if (it != texture_index.end()) return it->second;
    texture_defs.push_back(default_texture(name));
    return texture_index[name] = static_cast<int>(texture_defs.size()) - 1;
  }

  static bool special(const std::string& name) { return name.compare(0, 3, "sky") == 0 || (!name.empty() && name[0] == '*'); }

  // Axial projection: floors and ceilings s = x, t = -y; walls s along the
  // wall, t = -z.  One unit per texel.
  int texmapping(int axis, const std::string& name) {
    int tex = texture(name);
    int flags = special(name) ? TEXMAP_SPECIAL : 0;
    auto key = std::make_tuple(axis, tex, flags);
    auto it = texmap_index.find(key);
    if (it != texmap_index.end()) return it->second;
    bspfile_texmapping m{};
    if (axis == 2) {
      m.vecs[0][0] = 1;
      m.vecs[1][1] = -1;
    } else {
      m.vecs[0][axis == 0 ? 1 : 0] = 1;
      m.vecs[1][2] = -1;
    }
    m.miptex = tex;
    m.flags = flags;
    b.texmappings.push_back(m);
    return texmap_index[key] = static_cast<int>(b.texmappings.size()) - 1;
  }

  uint32_t vertex(const float p[3]) {
    auto key = std::make_tuple(p[0], p[1], p[2]);
    auto it = vertex_index.find(key);
    if (it != vertex_index.end()) return it->second;
    b.vertexes.push_back({{p[0], p[1], p[2]}});
    return vertex_index[key] = static_cast<uint32_t>(b.vertexes.size()) - 1;
  }

  // An edge already walked forward by another face is reused backwards.
  int32_t edge(uint32_t a, uint32_t c) {
    auto rev = edge_index.find({c, a});
    if (rev != edge_index.end() && !edge_reversed.count(rev->second)) {
      edge_reversed.insert(rev->second);
      return -rev->second;
    }
    b.edges.push_back({{a, c}});
    int e = static_cast<int>(b.edges.size()) - 1;
    edge_index[{a, c}] = e;
    return e;
  }

  cell_model model_cells(int submodel) {
    cell_model m;
    for (int a = 0; a < 3; a++) m.cs[a] = d.cell[a];
    if (submodel == 0) {
      for (int a = 0; a < 3; a++) m.origin[a] = -1, m.n[a] = d.size[a] + 2;
      m.outside = CONTENTS_SOLID;
    } else {
      int lo[3] = {d.size[0], d.size[1], d.size[2]}, hi[3] = {-1, -1, -1};
      for (int z = 0; z < d.size[2]; z++)
        for (int y = 0; y < d.size[1]; y++)
          for (int x = 0; x < d.size[0]; x++)
            if (d.materials.at(d.at(x, y, z)).submodel == submodel) {
              int c[3] = {x, y, z};
              for (int a = 0; a < 3; a++) lo[a] = std::min(lo[a], c[a]), hi[a] = std::max(hi[a], c[a]);
            }
      // room for the largest hull box around the cells
      for (int a = 0; a < 3; a++) {
        int pad = (64 + d.cell[a] - 1) / d.cell[a] + 1;
        m.origin[a] = lo[a] - pad;
        m.n[a] = hi[a] - lo[a] + 1 + 2 * pad;
      }
      m.outside = CONTENTS_EMPTY;
    }
    const material& border = d.materials.at('#');
    static const std::string wall = "wall";
    m.outside_texture = border.contents == CONTENTS_SOLID && border.submodel == 0 ? &border.texture : &wall;
    m.contents.resize(static_cast<size_t>(m.n[0]) * m.n[1] * m.n[2]);
    m.texture.resize(m.contents.size());
    for (int z = 0; z < m.n[2]; z++)
      for (int y = 0; y < m.n[1]; y++)
        for (int x = 0; x < m.n[0]; x++) {
          int mx = x + m.origin[0], my = y + m.origin[1], mz = z + m.origin[2];
          bool in_map = mx >= 0 && my >= 0 && mz >= 0 && mx < d.size[0] && my < d.size[1] && mz < d.size[2];
          size_t i = m.index(x, y, z);
          if (!in_map) {
            m.contents[i] = m.outside;
            m.texture[i] = m.outside_texture;
            continue;
          }
          const material& mat = d.materials.at(d.at(mx, my, mz));
          m.texture[i] = &mat.texture;
          if (submodel == 0)
            m.contents[i] = mat.submodel ? CONTENTS_EMPTY : mat.contents;
          else
            m.contents[i] = mat.submodel == submodel ? CONTENTS_SOLID : CONTENTS_EMPTY;
        }
    return m;
  }

  // A face seen from cell c towards its neighbour n, and the texture it shows.
  static const std::string* face_texture(const cell_model& m, const int c[3], const int n[3]) {
    int32_t a = m.at(c), o = m.at(n);
    if (a == o || blocks_sight(a)) return nullptr;
    if (blocks_sight(o) || is_liquid(o)) return m.tex(n);
    return is_liquid(a) ? m.tex(c) : nullptr;
  }

  // Grid over the model's cell boundaries, or for a clip hull over the
  // boundaries shifted by the hull box: a point is solid when the box around
  // it overlaps a solid (or sky) cell, else it has the contents of its cell.
  kd_grid hull_grid(const cell_model& m, int hull) {
    kd_grid g;
    for (int a = 0; a < 3; a++) {
      std::set<float> c;
      float lo = m.world(a, 0), hi = m.world(a, m.n[a]);
      for (int i = 0; i <= m.n[a]; i++) {
        float base = m.world(a, i);
        for (float v : {base, base - HULL_MAXS[hull][a], base - HULL_MINS[hull][a]})
          if (v >= lo && v <= hi) c.insert(v);
      }
      g.coord[a].assign(c.begin(), c.end());
      g.n[a] = static_cast<int>(g.coord[a].size()) - 1;
    }
    // prefix sums of cells that stop a box, for overlap counts in O(1)
    int sx = m.n[0] + 1, sy = m.n[1] + 1;
    std::vector<int> sum(static_cast<size_t>(sx) * sy * (m.n[2] + 1), 0);
    auto S = [&](int x, int y, int z) -> int& { return sum[(static_cast<size_t>(z) * sy + y) * sx + x]; };
    for (int z = 0; z < m.n[2]; z++)
      for (int y = 0; y < m.n[1]; y++)
        for (int x = 0; x < m.n[0]; x++) {
          int c[3] = {x, y, z};
          S(x + 1, y + 1, z + 1) = (blocks_sight(m.at(c)) ? 1 : 0) + S(x, y + 1, z + 1) + S(x + 1, y, z + 1) +
                                   S(x + 1, y + 1, z) - S(x, y, z + 1) - S(x, y + 1, z) - S(x + 1, y, z) + S(x, y, z);
        }
    g.cls.resize(static_cast<size_t>(g.n[0]) * g.n[1] * g.n[2]);
    for (int z = 0; z < g.n[2]; z++)
      for (int y = 0; y < g.n[1]; y++)
        for (int x = 0; x < g.n[0]; x++) {
          int gi[3] = {x, y, z}, lo[3], hi[3], cell[3];
          bool outside = false;
          for (int a = 0; a < 3; a++) {
            double p = (g.coord[a][gi[a]] + g.coord[a][gi[a] + 1]) / 2;
            double rel0 = (p + HULL_MINS[hull][a]) / m.cs[a] - m.origin[a];
            double rel1 = (p + HULL_MAXS[hull][a]) / m.cs[a] - m.origin[a];
            lo[a] = static_cast<int>(std::floor(rel0));
            hi[a] = static_cast<int>(std::ceil(rel1));  // exclusive
            if (lo[a] < 0 || hi[a] > m.n[a]) outside = true;
            lo[a] = std::max(lo[a], 0);
            hi[a] = std::max(std::min(hi[a], m.n[a]), lo[a]);
            cell[a] = static_cast<int>(std::floor(p / m.cs[a])) - m.origin[a];
          }
          int32_t cls;
          int solid = S(hi[0], hi[1], hi[2]) - S(lo[0], hi[1], hi[2]) - S(hi[0], lo[1], hi[2]) - S(hi[0], hi[1], lo[2]) +
                      S(lo[0], lo[1], hi[2]) + S(lo[0], hi[1], lo[2]) + S(hi[0], lo[1], lo[2]) - S(lo[0], lo[1], lo[2]);
          if (solid > 0 || (outside && m.outside == CONTENTS_SOLID)) {
            cls = CONTENTS_SOLID;
          } else {
            cls = m.at(cell);
            if (cls == CONTENTS_SKY) cls = CONTENTS_SOLID;
          }
          g.cls[(static_cast<size_t>(z) * g.n[1] + y) * g.n[0] + x] = cls;
        }
    return g;
  }

  // Clip nodes of one hull; returns the head node.
  int32_t emit_clip_hull(const cell_model& m, int hull) {
    kd_grid g = hull_grid(m, hull);
    kd_tree t = build_kd(g);
    int32_t base = static_cast<int32_t>(b.clipnodes.size());
    for (const auto& n : t.nodes) {
      bspfile_clipnode32 c{plane(n.axis, n.dist), {}};
      for (int i = 0; i < 2; i++) c.children[i] = n.child[i] >= 0 ? base + n.child[i] : t.leaves[-1 - n.child[i]].cls;
      b.clipnodes.push_back(c);
    }
    return base;
  }

  struct leaf_info {
    int leaf;  // file leaf
    int lo[3], hi[3];  // cells
  };

  // Lightmaps of the last face: samples every 16 texels from the texture
  // mins, lit by every light in sight of a point just off the face, one
  // lightmap per light style that reaches it (style 0 always first, then
  // the others in increasing order, at most four).  Sets the face's styles
  // and light offset.
  void light_face(int axis, int sign, const float rect_lo[3], const float rect_hi[3]) {
    const int face = static_cast<int>(b.faces.size()) - 1;
    int mins[2], extents[2];
    face_extents(b, face, mins, extents);
    int smax = extents[0] / 16 + 1, tmax = extents[1] / 16 + 1;
    int su = axis == 2 ? 0 : (axis == 0 ? 1 : 0);  // world axis of s
    int tv = axis == 2 ? 1 : 2;                   // world axis of t (t = -coordinate)
    std::map<int, std::vector<double>> by_style;  // style: samples
    by_style[0].assign(static_cast<size_t>(smax * tmax), 0.0);
    for (int t = 0; t < tmax; t++)
      for (int s = 0; s < smax; s++) {
        float p[3];
        p[axis] = rect_lo[axis] + sign * 1.0f;
        p[su] = std::clamp(static_cast<float>(mins[0] + s * 16), rect_lo[su] + 1, rect_hi[su] - 1);
        p[tv] = std::clamp(static_cast<float>(-(mins[1] + t * 16)), rect_lo[tv] + 1, rect_hi[tv] - 1);
        for (const auto& l : lights) {
          double dir[3] = {l.origin[0] - p[0], l.origin[1] - p[1], l.origin[2] - p[2]};
          double dist = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
          if (dist >= l.intensity) continue;
          double dot = dist > 0 ? sign * dir[axis] / dist : 1;
          if (dot <= 0 || !line_of_sight(p, l.origin)) continue;
          auto& samples = by_style[l.style];
          samples.resize(static_cast<size_t>(smax * tmax), 0.0);
          samples[static_cast<size_t>(t * smax + s)] += (l.intensity - dist) * (0.5 + 0.5 * dot);
        }
      }
    bspfile_face32& f = b.faces.back();
    f.lightofs = static_cast<int32_t>(b.lighting.size());
    int kept = 0;
    for (const auto& [style, samples] : by_style) {
      if (kept == 4) {
        std::fprintf(stderr, "mapc: warning: face %d is lit by more than four light styles; style %d is left out\n",
                     face, style);
        continue;
      }
      f.styles[kept++] = static_cast<uint8_t>(style);
      for (double v : samples) b.lighting.push_back(static_cast<uint8_t>(std::clamp(v, 0.0, 255.0)));
    }
  }

  struct light {
    float origin[3];
    double intensity;
    int style;  // 0..63
  };
  std::vector<light> lights;

  // Exact walk of the world cells a segment passes; solid and sky stop it.
  bool line_of_sight(const float a[3], const float c[3]) const {
    const cell_model& m = world_cells;
    int cell[3], step[3];
    double tmax[3], tdelta[3], dir[3];
    for (int i = 0; i < 3; i++) {
      double rel = a[i] / m.cs[i] - m.origin[i];
      cell[i] = static_cast<int>(std::floor(rel));
      dir[i] = (c[i] - a[i]) / m.cs[i];
      step[i] = dir[i] > 0 ? 1 : (dir[i] < 0 ? -1 : 0);
      double frac = rel - cell[i];
      tdelta[i] = step[i] ? 1.0 / std::fabs(dir[i]) : 1e30;
      tmax[i] = step[i] > 0 ? (1 - frac) * tdelta[i] : (step[i] < 0 ? frac * tdelta[i] : 1e30);
    }
    for (;;) {
      if (blocks_sight(m.at(cell))) return false;
      int i = tmax[0] < tmax[1] ? (tmax[0] < tmax[2] ? 0 : 2) : (tmax[1] < tmax[2] ? 1 : 2);
      if (tmax[i] > 1) return true;
      cell[i] += step[i];
      tmax[i] += tdelta[i];
    }
  }

  // One submodel: its node tree and leaves, faces and clip hulls.
  bspfile_submodel emit_model(int submodel) {
    cell_model m = model_cells(submodel);
    if (submodel == 0) world_cells = m;
    kd_grid g;
    for (int a = 0; a < 3; a++) {
      g.n[a] = m.n[a];
      for (int i = 0; i <= m.n[a]; i++) g.coord[a].push_back(m.world(a, i));
    }
    g.cls = m.contents;
    kd_tree t = build_kd(g);

    bspfile_submodel sm{};
    int32_t node_base = static_cast<int32_t>(b.nodes.size());
    sm.headnode[0] = node_base;

    // leaves: every solid box is leaf 0
    std::vector<int> file_leaf(t.leaves.size());
    for (size_t i = 0; i < t.leaves.size(); i++) {
      const auto& l = t.leaves[i];
      if (l.cls == CONTENTS_SOLID) {
        file_leaf[i] = 0;
        continue;
      }
      bspfile_leafbsp2 r{};
      r.contents = l.cls;
      r.visofs = -1;
      for (int a = 0; a < 3; a++) r.mins[a] = g.coord[a][l.lo[a]], r.maxs[a] = g.coord[a][l.hi[a]];
      file_leaf[i] = static_cast<int>(b.leaves.size());
      b.leaves.push_back(r);
      if (submodel == 0) sm.visleafs++;
    }
    for (const auto& n : t.nodes) {
      bspfile_nodebsp2 r{};
      r.planenum = plane(n.axis, n.dist);
      for (int i = 0; i < 2; i++) r.children[i] = n.child[i] >= 0 ? node_base + n.child[i] : -1 - file_leaf[-1 - n.child[i]];
      for (int a = 0; a < 3; a++) r.mins[a] = g.coord[a][n.lo[a]], r.maxs[a] = g.coord[a][n.hi[a]];
      b.nodes.push_back(r);
    }

    // unit faces grouped by node, facing and texture
    std::map<std::tuple<int, int, int, int>, std::map<std::pair<int, int>, int>> groups;  // node, axis, sign, tex -> (u,v) -> cell leaf
    std::vector<std::array<int, 3>> unit_cells;
    int c[3];
    for (c[2] = 0; c[2] < m.n[2]; c[2]++)
      for (c[1] = 0; c[1] < m.n[1]; c[1]++)
        for (c[0] = 0; c[0] < m.n[0]; c[0]++)
          for (int axis = 0; axis < 3; axis++)
            for (int dirn = -1; dirn <= 1; dirn += 2) {
              int n[3] = {c[0], c[1], c[2]};
              n[axis] += dirn;
              const std::string* tex = face_texture(m, c, n);
              if (!tex) continue;
              // the separating node: where both cells part along this axis
              int k = std::max(c[axis], n[axis]);
              int node = 0;
              for (;;) {
                const auto& nd = t.nodes[node];
                if (nd.axis == axis && nd.k == k) break;
                node = nd.child[c[nd.axis] >= nd.k ? 0 : 1];
                if (node < 0) throw error("internal: face between cells of one leaf");
              }
              int u = axis == 0 ? 1 : 0, v = axis == 2 ? 1 : 2;
              int leaf = t.locate(c);
              groups[{node, axis, -dirn, texture(*tex)}][{c[v], c[u]}] = file_leaf[-1 - leaf];
            }

    sm.firstface = static_cast<int32_t>(b.faces.size());
    std::vector<std::set<int>> leaf_faces(b.leaves.size());
    int node_count = static_cast<int>(t.nodes.size());
    auto it = groups.begin();
    for (int node = 0; node < node_count; node++) {
      b.nodes[node_base + node].firstface = static_cast<uint32_t>(b.faces.size());
      for (; it != groups.end() && std::get<0>(it->first) == node; ++it) {
        auto [nd, axis, sign, tex] = it->first;
        auto& cells = it->second;
        int u = axis == 0 ? 1 : 0, v = axis == 2 ? 1 : 2;
        int max_w = MAX_FACE_UNITS / m.cs[u], max_h = MAX_FACE_UNITS / m.cs[v];
        std::set<std::pair<int, int>> used;
        for (const auto& entry : cells) {
          const auto& vu = entry.first;
          if (used.count(vu)) continue;
          auto free_cell = [&](int cv, int cu) { return cells.count({cv, cu}) && !used.count({cv, cu}); };
          int v0 = vu.first, u0 = vu.second, w = 1, h = 1;
          while (w < max_w && free_cell(v0, u0 + w)) w++;
          for (bool grow = true; grow && h < max_h;) {
            for (int i = 0; i < w; i++) grow = grow && free_cell(v0 + h, u0 + i);
            if (grow) h++;
          }
          std::set<int> leaves;
          for (int j = 0; j < h; j++)
            for (int i = 0; i < w; i++) {
              used.insert({v0 + j, u0 + i});
              leaves.insert(cells.at({v0 + j, u0 + i}));
            }
          // rectangle on the boundary plane (the open cell's side)
          float lo[3], hi[3];
          int k = t.nodes[nd].k;
          lo[axis] = hi[axis] = m.world(axis, k);
          lo[u] = m.world(u, u0);
          hi[u] = m.world(u, u0 + w);
          lo[v] = m.world(v, v0);
          hi[v] = m.world(v, v0 + h);
          int face = emit_face(axis, sign, texture_defs[tex].name, lo, hi);
          for (int l : leaves) leaf_faces[l].insert(face);
        }
      }
      b.nodes[node_base + node].numfaces = static_cast<uint32_t>(b.faces.size()) - b.nodes[node_base + node].firstface;
    }
    sm.numfaces = static_cast<int32_t>(b.faces.size()) - sm.firstface;

    // mark surfaces of this model's leaves
    for (size_t l = 1; l < b.leaves.size(); l++) {
      if (leaf_faces[l].empty() || b.leaves[l].nummarksurfaces) continue;
      b.leaves[l].firstmarksurface = static_cast<uint32_t>(b.marksurfaces.size());
      for (int f : leaf_faces[l]) b.marksurfaces.push_back(static_cast<uint32_t>(f));
      b.leaves[l].nummarksurfaces = static_cast<uint32_t>(leaf_faces[l].size());
    }

    sm.headnode[1] = emit_clip_hull(m, 1);
    sm.headnode[2] = emit_clip_hull(m, 2);
    sm.headnode[3] = 0;

    // bounds: the whole grid for the world, the cells for a submodel
    for (int a = 0; a < 3; a++) {
      sm.mins[a] = 1e30f;
      sm.maxs[a] = -1e30f;
    }
    for (c[2] = 0; c[2] < m.n[2]; c[2]++)
      for (c[1] = 0; c[1] < m.n[1]; c[1]++)
        for (c[0] = 0; c[0] < m.n[0]; c[0]++) {
          if (submodel && m.at(c) != CONTENTS_SOLID) continue;
          for (int a = 0; a < 3; a++) {
            sm.mins[a] = std::min(sm.mins[a], m.world(a, c[a]));
            sm.maxs[a] = std::max(sm.maxs[a], m.world(a, c[a] + 1));
          }
        }
    return sm;
  }

  int emit_face(int axis, int sign, const std::string& tex, const float lo[3], const float hi[3]) {
    bspfile_face32 f{};
    f.planenum = plane(axis, lo[axis]);
    f.side = sign < 0 ? 1 : 0;
    f.texinfo = texmapping(axis, tex);
    // corners clockwise as seen from the front: (u0,v1) (u1,v1) (u1,v0) (u0,v0)
    // with u x v along the normal
    int u = (axis + 1) % 3, v = (axis + 2) % 3;
    if (sign < 0) std::swap(u, v);
    float corners[4][3];
    const float uu[4] = {lo[u], hi[u], hi[u], lo[u]}, vv[4] = {hi[v], hi[v], lo[v], lo[v]};
    for (int i = 0; i < 4; i++) {
      corners[i][axis] = lo[axis];
      corners[i][u] = uu[i];
      corners[i][v] = vv[i];
    }
    uint32_t vi[4];
    for (int i = 0; i < 4; i++) vi[i] = vertex(corners[i]);
    f.firstedge = static_cast<int32_t>(b.surfedges.size());
    for (int i = 0; i < 4; i++) b.surfedges.push_back(edge(vi[i], vi[(i + 1) % 4]));
    f.numedges = 4;
    std::memset(f.styles, 255, sizeof f.styles);
    f.lightofs = -1;
    b.faces.push_back(f);
    if (!special(tex)) light_face(axis, sign, lo, hi);
    return static_cast<int>(b.faces.size()) - 1;
  }

  // Visibility rows of the world's leaves: a leaf sees another when a line
  // between sample points of the two avoids solid cells; each leaf then also
  // sees the neighbours of what it sees, which covers sight lines the
  // samples miss.
  void emit_visibility(int visleafs) {
    if (opt.all_visible || visleafs == 0) return;
    std::vector<std::vector<std::array<float, 3>>> samples(visleafs);
    for (int i = 0; i < visleafs; i++) {
      const auto& l = b.leaves[i + 1];
      float mid[3];
      for (int a = 0; a < 3; a++) mid[a] = (l.mins[a] + l.maxs[a]) / 2;
      samples[i].push_back({mid[0], mid[1], mid[2]});
      for (int corner = 0; corner < 8; corner++) {
        std::array<float, 3> p;
        for (int a = 0; a < 3; a++) p[a] = (corner >> a) & 1 ? l.maxs[a] - 1 : l.mins[a] + 1;
        samples[i].push_back(p);
      }
    }
    std::vector<std::vector<char>> sees(visleafs, std::vector<char>(visleafs, 0));
    for (int i = 0; i < visleafs; i++) {
      sees[i][i] = 1;
      for (int j = i + 1; j < visleafs; j++) {
        bool seen = false;
        for (size_t a = 0; a < samples[i].size() && !seen; a++)
          for (size_t c = 0; c < samples[j].size() && !seen; c++) seen = line_of_sight(samples[i][a].data(), samples[j][c].data());
        sees[i][j] = sees[j][i] = seen;
      }
    }
    std::vector<std::vector<int>> touching(visleafs);
    for (int i = 0; i < visleafs; i++)
      for (int j = 0; j < visleafs; j++) {
        if (i == j) continue;
        const auto &p = b.leaves[i + 1], &q = b.leaves[j + 1];
        bool touch = true;
        for (int a = 0; a < 3; a++) touch = touch && p.mins[a] <= q.maxs[a] && q.mins[a] <= p.maxs[a];
        if (touch) touching[i].push_back(j);
      }
    std::vector<std::vector<char>> grown = sees;
    for (int i = 0; i < visleafs; i++)
      for (int j = 0; j < visleafs; j++)
        if (sees[i][j])
          for (int k : touching[j]) grown[i][k] = grown[k][i] = 1;

    size_t rowlen = (static_cast<size_t>(visleafs) + 7) / 8;
    for (int i = 0; i < visleafs; i++) {
      std::vector<uint8_t> row(rowlen, 0);
      for (int j = 0; j < visleafs; j++)
        if (grown[i][j]) row[j >> 3] |= static_cast<uint8_t>(1 << (j & 7));
      b.leaves[i + 1].visofs = static_cast<int32_t>(b.visibility.size());
      for (size_t k = 0; k < rowlen; k++) {
        if (row[k]) {
          b.visibility.push_back(row[k]);
          continue;
        }
        size_t run = 0;
        while (k + run < rowlen && row[k + run] == 0 && run < 255) run++;
        b.visibility.push_back(0);
        b.visibility.push_back(static_cast<uint8_t>(run));
        k += run - 1;
      }
    }
  }

  void check_animations() {
    std::map<std::string, std::pair<std::set<int>, std::set<int>>> seqs;
    for (const auto& t : texture_defs) {
      if (t.name.empty() || t.name[0] != '+') continue;
      char f = t.name.size() > 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(t.name[1]))) : 0;
      auto& s = seqs[t.name.substr(std::min<size_t>(2, t.name.size()))];
      if (f >= '0' && f <= '9')
        s.first.insert(f - '0');
      else if (f >= 'A' && f <= 'J')
        s.second.insert(f - 'A');
      else
        throw error("bad animating texture " + t.name);
    }
    for (const auto& [base, s] : seqs)
      for (const auto* frames : {&s.first, &s.second})
        if (!frames->empty() && *frames->rbegin() + 1 != static_cast<int>(frames->size()))
          throw error("animation +" + base + " misses a frame");
  }

  void emit_entities() {
    std::string text;
    for (const auto& e : d.entities) {
      text += "{\n";
      for (const auto& [k, v] : e.keys) text += "\"" + k + "\" \"" + v + "\"\n";
      text += "}\n";
    }
    b.entities.assign(text.begin(), text.end());
    b.entities.push_back(0);
  }

  void collect_lights() {
    for (const auto& e : d.entities) {
      const std::string* cls = e.find("classname");
      if (!cls || *cls != "light") continue;
      light l{};
      const std::string* o = e.find("origin");
      if (!o || std::sscanf(o->c_str(), "%f %f %f", &l.origin[0], &l.origin[1], &l.origin[2]) != 3)
        throw error("light without an origin");
      const std::string* v = e.find("light");
      l.intensity = v ? std::atof(v->c_str()) : 300;
      const std::string* style = e.find("style");
      l.style = style ? std::atoi(style->c_str()) : 0;
      if (l.style < 0 || l.style > 63) throw error("light style " + *style + " is not 0 to 63");
      lights.push_back(l);
    }
  }

  bsp_data run() {
    std::set<int> submodels;
    for (const auto& [ch, mat] : d.materials)
      if (mat.submodel && std::find(d.cells.begin(), d.cells.end(), ch) != d.cells.end()) submodels.insert(mat.submodel);
    int count = static_cast<int>(submodels.size());
    if (count && *submodels.rbegin() != count) throw error("submodels must be numbered 1 to " + std::to_string(count));

    for (const auto& t : d.textures) {
      if (texture_index.count(t.name)) throw error("texture " + t.name + " declared twice");
      texture_defs.push_back(t);
      texture_index[t.name] = static_cast<int>(texture_defs.size()) - 1;
    }
    collect_lights();
    b.edges.push_back({{0, 0}});  // edge 0 cannot be walked backwards
    bspfile_leafbsp2 solid{};
    solid.contents = CONTENTS_SOLID;
    solid.visofs = -1;
    b.leaves.push_back(solid);
    for (int i = 0; i <= count; i++) b.submodels.push_back(emit_model(i));
    emit_visibility(b.submodels[0].visleafs);
    check_animations();
    std::vector<std::vector<uint8_t>> mips;
    for (const auto& t : texture_defs) {
      // the renderers split sky into two 128 x 128 layers; liquids wrap by
      // their own size
      if (t.name.compare(0, 3, "sky") == 0 && (t.width != 256 || t.height != 128))
        throw error("sky texture " + t.name + " must be 256 x 128");
      mips.push_back(make_miptex(t));
    }
    b.textures = make_texture_lump(mips);
    emit_entities();
    return std::move(b);
  }
};

}  // namespace

bsp_data compile_map(const map_description& desc, const compile_options& options) {
  return compiler(desc, options).run();
}

}  // namespace mapc
