// The clipping-hull primitives shared by the server's collision and the
// internet client's player movement: the contents at a point and the
// recursive trace of a line through a hull.  Each user names itself for
// the fatal messages and brings its own trace record (any record with the
// fields allsolid, startsolid, inopen, inwater, fraction, endpos, normal
// and dist).
#pragma once

#include <cmath>

#include "core/console.h"
#include "core/mathlib.h"
#include "core/sys.h"
#include "sim/model.h"

enum { HULL_CONTENTS_EMPTY = -1, HULL_CONTENTS_SOLID = -2 };

// 1/32 unit: trace end points stay this far off the plane they hit.
constexpr float HULL_DIST_EPSILON = 0.03125f;

// Contents of hull h at p, starting at node num.  With signbit_side a
// distance of -0 counts as behind the plane.  A walk longer than the hull
// has nodes can only be a cycle in bad data and is fatal like a bad node.
inline int Hull_Contents(const hull *h, int num, const float p[3], const char *who,
                         bool signbit_side = false) {
  int steps = h->lastclipnode - h->firstclipnode + 1;
  while (num >= 0) {
    if (num < h->firstclipnode || num > h->lastclipnode || steps-- <= 0)
      Sys_Fatal("%s: bad node number", who);
    const clipnode *node = &h->clipnodes[num];
    const plane *pl = &h->planes[node->planenum];
    float d = pl->type < 3 ? p[pl->type] - pl->dist : Vec3_Dot(pl->normal, p) - pl->dist;
    bool back = signbit_side ? std::signbit(d) : d < 0;
    num = node->children[back ? 1 : 0];
  }
  return num;
}

// Six axial planes around a box; only their distances change per use.
struct box_hull {
  hull h;
  clipnode clipnodes[6];
  plane planes[6];
};

// Node i uses plane i, axial on axis i >> 1; its child (i AND 1) is empty
// and the other leads to node i + 1, solid after node 5.
inline void BoxHull_Init(box_hull *b) {
  b->h.clipnodes = b->clipnodes;
  b->h.planes = b->planes;
  b->h.firstclipnode = 0;
  b->h.lastclipnode = 5;
  for (int i = 0; i < 6; i++) {
    b->clipnodes[i].planenum = i;
    int side = i & 1;
    b->clipnodes[i].children[side] = HULL_CONTENTS_EMPTY;
    b->clipnodes[i].children[side ^ 1] = static_cast<int16_t>(i != 5 ? i + 1 : HULL_CONTENTS_SOLID);
    b->planes[i] = plane{};
    b->planes[i].type = static_cast<uint8_t>(i >> 1);
    b->planes[i].normal[i >> 1] = 1;
  }
}

inline const hull *BoxHull_Set(box_hull *b, const float mins[3], const float maxs[3]) {
  for (int axis = 0; axis < 3; axis++) {
    b->planes[axis * 2].dist = maxs[axis];
    b->planes[axis * 2 + 1].dist = mins[axis];
  }
  return &b->h;
}

struct hull_check_names {
  const char *check;     // named by a bad node of the trace
  const char *contents;  // named by a bad node of the contents tests
  bool signbit_side;     // passed to Hull_Contents
};

// The recursive trace from p1 (fraction p1f) to p2 (p2f) through node num.
// Returns 1 to go on, 0 when the trace ended in this subtree.  depth counts
// the nesting, so that a cycle in bad data is fatal rather than endless.
template <class Trace>
int Hull_RecursiveCheck(const hull *h, int num, float p1f, float p2f, const float p1[3], const float p2[3],
                        Trace *trace, const hull_check_names &names, int depth = 0) {
  if (num < 0) {
    if (num != HULL_CONTENTS_SOLID) {
      trace->allsolid = 0;
      if (num == HULL_CONTENTS_EMPTY)
        trace->inopen = 1;
      else
        trace->inwater = 1;
    } else {
      trace->startsolid = 1;
    }
    return 1;
  }
  if (num < h->firstclipnode || num > h->lastclipnode || depth >= h->lastclipnode - h->firstclipnode + 1)
    Sys_Fatal("%s: bad node number", names.check);

  const clipnode *node = &h->clipnodes[num];
  const plane *pl = &h->planes[node->planenum];
  float t1, t2;
  if (pl->type < 3) {
    t1 = p1[pl->type] - pl->dist;
    t2 = p2[pl->type] - pl->dist;
  } else {
    t1 = Vec3_Dot(pl->normal, p1) - pl->dist;
    t2 = Vec3_Dot(pl->normal, p2) - pl->dist;
  }
  if (t1 >= 0 && t2 >= 0)
    return Hull_RecursiveCheck(h, node->children[0], p1f, p2f, p1, p2, trace, names, depth + 1);
  if (t1 < 0 && t2 < 0)
    return Hull_RecursiveCheck(h, node->children[1], p1f, p2f, p1, p2, trace, names, depth + 1);

  float frac = t1 < 0 ? (t1 + HULL_DIST_EPSILON) / (t1 - t2) : (t1 - HULL_DIST_EPSILON) / (t1 - t2);
  if (frac < 0) frac = 0;
  if (frac > 1) frac = 1;
  float midf = p1f + (p2f - p1f) * frac;
  float mid[3];
  for (int i = 0; i < 3; i++) mid[i] = p1[i] + frac * (p2[i] - p1[i]);
  int side = t1 < 0;

  if (!Hull_RecursiveCheck(h, node->children[side], p1f, midf, p1, mid, trace, names, depth + 1)) return 0;

  if (Hull_Contents(h, node->children[side ^ 1], mid, names.contents, names.signbit_side) !=
      HULL_CONTENTS_SOLID)
    return Hull_RecursiveCheck(h, node->children[side ^ 1], midf, p2f, mid, p2, trace, names, depth + 1);

  if (trace->allsolid) return 0;

  if (!side) {
    Vec3_Copy(pl->normal, trace->normal);
    trace->dist = pl->dist;
  } else {
    for (int i = 0; i < 3; i++) trace->normal[i] = -pl->normal[i];
    trace->dist = -pl->dist;
  }

  while (Hull_Contents(h, h->firstclipnode, mid, names.contents, names.signbit_side) == HULL_CONTENTS_SOLID) {
    frac -= 0.1f;
    // A NaN fraction (from NaN or infinite coordinates) ends here too.
    if (!(frac >= 0)) {
      trace->fraction = midf;
      Vec3_Copy(mid, trace->endpos);
      Con_DevMessage(DEVFLAG_NET, "backup past 0\n");
      return 0;
    }
    midf = p1f + (p2f - p1f) * frac;
    for (int i = 0; i < 3; i++) mid[i] = p1[i] + frac * (p2[i] - p1[i]);
  }
  trace->fraction = midf;
  Vec3_Copy(mid, trace->endpos);
  return 0;
}
