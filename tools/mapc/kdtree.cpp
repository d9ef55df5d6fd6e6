/*
 * Cuts a grid into boxes that each hold one class of cell, by recursive splits along the axes.
 * build_kd starts the recursion on the whole grid. Each call picks a boundary, stores its node,
 * builds the front and back halves and then writes their indexes into the node. A region without
 * differing neighbours becomes a leaf, and locate later follows the same front and back rule down
 * to it.
 */
#include "tools/mapc/kdtree.h"

#include <cmath>

namespace mapc {

namespace {

struct builder {
  const kd_grid& g;
  kd_tree t;

  // Marks sep[k] for every boundary k inside the region across which two
  // neighbouring cells differ; returns whether any does.
  bool separators(const int lo[3], const int hi[3], int axis, std::vector<char>& sep) const {
    sep.assign(g.n[axis] + 1, 0);
    bool any = false;
    int c[3];
    for (c[2] = lo[2]; c[2] < hi[2]; c[2]++)
      for (c[1] = lo[1]; c[1] < hi[1]; c[1]++)
        for (c[0] = lo[0]; c[0] < hi[0]; c[0]++) {
          // The region's lower face is no boundary inside it, and for cell 0 the neighbour would
          // lie outside the grid.
          if (c[axis] == lo[axis]) continue;
          int p[3] = {c[0], c[1], c[2]};
          p[axis]--;
          if (g.at(c[0], c[1], c[2]) != g.at(p[0], p[1], p[2])) {
            sep[c[axis]] = 1;
            any = true;
          }
        }
    return any;
  }

  int leaf(const int lo[3], const int hi[3]) {
    kd_tree::leaf l{g.at(lo[0], lo[1], lo[2]), {lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}};
    t.leaves.push_back(l);
    // The size is taken after the push, so the first leaf gives -1, which is -1 - 0.
    return -static_cast<int>(t.leaves.size());
  }

  // Splits at the separating boundary nearest the middle of its axis, so
  // the tree stays shallow while every split divides different cells.
  int build(const int lo[3], const int hi[3], bool root) {
    int best_axis = -1, best_k = 0;
    // With ascending boundaries a score is at most 0.5, so any separator beats 2. For a region
    // from 0 to 192, a boundary at 64 scores 32 / 192, about 0.17. Ties keep the lower axis, then
    // the lower k.
    double best_score = 2;
    std::vector<char> sep;
    for (int a = 0; a < 3; a++) {
      if (hi[a] - lo[a] < 2 || !separators(lo, hi, a, sep)) continue;
      double mid = (g.coord[a][lo[a]] + g.coord[a][hi[a]]) / 2, span = g.coord[a][hi[a]] - g.coord[a][lo[a]];
      for (int k = lo[a] + 1; k < hi[a]; k++) {
        if (!sep[k]) continue;
        double score = std::fabs(g.coord[a][k] - mid) / span;
        if (score < best_score) best_score = score, best_axis = a, best_k = k;
      }
    }
    if (best_axis < 0) {
      if (!root) return leaf(lo, hi);
      // uniform: one node over the longest axis keeps a node at the root
      best_axis = 0;
      for (int a = 1; a < 3; a++)
        if (hi[a] - lo[a] > hi[best_axis] - lo[best_axis]) best_axis = a;
      // A single cell cannot be split, so both children of the root name the same leaf.
      if (hi[best_axis] - lo[best_axis] < 2) {
        kd_tree::node n{best_axis, lo[best_axis], g.coord[best_axis][lo[best_axis]], {0, 0}, {}, {}};
        for (int i = 0; i < 3; i++) n.lo[i] = lo[i], n.hi[i] = hi[i];
        t.nodes.push_back(n);
        int l = leaf(lo, hi);
        t.nodes[0].child[0] = t.nodes[0].child[1] = l;
        return 0;
      }
      best_k = (lo[best_axis] + hi[best_axis]) / 2;
    }
    int index = static_cast<int>(t.nodes.size());
    kd_tree::node n{best_axis, best_k, g.coord[best_axis][best_k], {0, 0}, {}, {}};
    for (int i = 0; i < 3; i++) n.lo[i] = lo[i], n.hi[i] = hi[i];
    t.nodes.push_back(n);
    int flo[3] = {lo[0], lo[1], lo[2]}, bhi[3] = {hi[0], hi[1], hi[2]};
    flo[best_axis] = best_k;
    bhi[best_axis] = best_k;
    // The recursion pushes onto t.nodes and may move them, so the child is stored through the
    // index afterwards, not through a reference held across the call.
    int front = build(flo, hi, false);
    t.nodes[index].child[0] = front;
    int back = build(lo, bhi, false);
    t.nodes[index].child[1] = back;
    return index;
  }
};

}  // namespace

int kd_tree::locate(const int cell[3]) const {
  int n = 0;
  while (n >= 0) {
    const node& nd = nodes[n];
    n = nd.child[cell[nd.axis] >= nd.k ? 0 : 1];
  }
  return n;
}

kd_tree build_kd(const kd_grid& grid) {
  builder b{grid, {}};
  int lo[3] = {0, 0, 0}, hi[3] = {grid.n[0], grid.n[1], grid.n[2]};
  b.build(lo, hi, true);
  return b.t;
}

}  // namespace mapc
