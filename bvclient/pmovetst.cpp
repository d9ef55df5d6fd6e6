// Collision of the player movement: the player box traced against the
// world's and the solid entities' hull 1, or a box hull for boxes.
#include "bvclient/pmove.h"
#include "sim/hulltrace.h"

static box_hull pm_box_hull;

static const hull_check_names pm_hull_names = {"PM_RecursiveHullCheck", "PM_HullPointContents", false};

void PM_InitBoxHull() { BoxHull_Init(&pm_box_hull); }

int PM_HullPointContents(const hull *h, int num, const float point[3]) {
  return Hull_Contents(h, num, point, pm_hull_names.contents);
}

int PM_PointContents(const float point[3]) {
  // Before the world model is known (entities sent ahead of the model
  // list) there is nothing to be inside.
  if (!pmove.numphysent || !pmove.physents[0].model) return HULL_CONTENTS_EMPTY;
  const hull *h = &pmove.physents[0].model->hulls[0];
  return Hull_Contents(h, h->firstclipnode, point, pm_hull_names.contents);
}

int PM_RecursiveHullCheck(const hull *h, int num, float p1f, float p2f, const float p1[3],
                          const float p2[3], pmtrace *trace) {
  return Hull_RecursiveCheck(h, num, p1f, p2f, p1, p2, trace, pm_hull_names);
}

// The hull a physent is tested with: its model's hull 1, or the box hull
// grown by the player's box.
static const hull *PM_PhysentHull(const physent *pe) {
  if (pe->model) return &pe->model->hulls[1];
  float mins[3], maxs[3];
  for (int i = 0; i < 3; i++) {
    mins[i] = pe->mins[i] - player_maxs[i];
    maxs[i] = pe->maxs[i] - player_mins[i];
  }
  return BoxHull_Set(&pm_box_hull, mins, maxs);
}

int PM_TestPlayerPosition(const float point[3]) {
  for (int i = 0; i < pmove.numphysent; i++) {
    const physent *pe = &pmove.physents[i];
    const hull *h = PM_PhysentHull(pe);
    float test[3];
    Vec3_Sub(point, pe->origin, test);
    if (PM_HullPointContents(h, h->firstclipnode, test) == HULL_CONTENTS_SOLID) return 0;
  }
  return 1;
}

pmtrace PM_PlayerTrace(const float start[3], const float end[3]) {
  pmtrace total{};
  total.fraction = 1;
  total.ent = -1;
  Vec3_Copy(end, total.endpos);
  for (int i = 0; i < pmove.numphysent; i++) {
    const physent *pe = &pmove.physents[i];
    const hull *h = PM_PhysentHull(pe);
    float start_l[3], end_l[3];
    Vec3_Sub(start, pe->origin, start_l);
    Vec3_Sub(end, pe->origin, end_l);

    pmtrace trace{};
    trace.fraction = 1;
    trace.allsolid = 1;
    Vec3_Copy(end, trace.endpos);
    PM_RecursiveHullCheck(h, h->firstclipnode, 0, 1, start_l, end_l, &trace);
    if (trace.allsolid) trace.startsolid = 1;
    if (trace.startsolid) trace.fraction = 0;

    if (trace.fraction < total.fraction) {
      Vec3_Add(trace.endpos, pe->origin, trace.endpos);
      total = trace;
      total.ent = i;
    }
  }
  return total;
}
