// Axial partition of a grid of boxes into a tree whose leaves each hold one
// class of cell.  The grid's boundaries need not be evenly spaced, so the
// same builder serves the drawing hull (the cell grid) and the clip hulls
// (the cell grid with every boundary shifted by the hull box).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mapc {

struct kd_grid {
  std::vector<float> coord[3];  // boundaries, n[a] + 1 of them per axis
  int n[3] = {0, 0, 0};
  std::vector<int32_t> cls;  // (z * n[1] + y) * n[0] + x
  int32_t at(int x, int y, int z) const { return cls[(static_cast<size_t>(z) * n[1] + y) * n[0] + x]; }
};

struct kd_tree {
  struct node {
    int axis;
    int k;       // boundary index: cells with index >= k are in front (child 0)
    float dist;  // coord[axis][k]
    int child[2];  // >= 0 node, < 0 leaf -1 - child
    int lo[3], hi[3];  // cell range, half open
  };
  struct leaf {
    int32_t cls;
    int lo[3], hi[3];
  };
  std::vector<node> nodes;  // parents before their children; the root is 0
  std::vector<leaf> leaves;

  // Node or leaf (as for children) holding a cell.
  int locate(const int cell[3]) const;
};

// Always has at least one node: a uniform grid gets one splitting node with
// the same class on both sides.
kd_tree build_kd(const kd_grid& grid);

}  // namespace mapc
