// World collision: area tree, links, touching, contents and hull traces.
#include "sim/world.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/console.h"
#include "core/fconv.h"
#include "core/sys.h"
#include "sim/edict.h"
#include "sim/hulltrace.h"
#include "sim/model.h"
#include "sim/progs.h"
#include "sim/server.h"


// ---- box hull ------------------------------------------------------------

static box_hull sv_box_hull;

static void SV_InitBoxHull() { BoxHull_Init(&sv_box_hull); }

// The one static hull is set anew by each call, so a result has to be used up before the next box
// entity is clipped.
static const hull *SV_BoxHull(const vec_xyz mins, const vec_xyz maxs) {
  return BoxHull_Set(&sv_box_hull, mins, maxs);
}

// ---- area tree -------------------------------------------------------------

enum { AREA_DEPTH = 4, AREA_NODES = 32 };

struct areanode {
  int32_t axis;  // 0 x, 1 y, -1 leaf of the tree
  float dist;
  areanode *children[2];
  ringlink trigger_edicts;
  ringlink solid_edicts;
};

// Depths 0 to 4 take 1 + 2 + 4 + 8 + 16 = 31 nodes, which fits the array. Raising AREA_DEPTH means
// raising AREA_NODES too.
static areanode area_nodes[AREA_NODES];
// Zero doubles as the sign that no tree exists, which SV_AttachEdict tests.
static int num_area_nodes;

// Steps back from the link embedded in an edict to the edict itself. A list head lies in an
// areanode, so it must not be passed in.
static edict *EdictOfArea(ringlink *link) {
  return reinterpret_cast<edict *>(reinterpret_cast<uint8_t *>(link) - offsetof(edict, area));
}

// Halves the longer of the x and y extents; z is not split. Bounds of -1024..1024 in x and
// -512..512 in y give axis 0 and dist 0, with children[0] covering x 0..1024 and children[1]
// covering x -1024..0. The walks below rely on children[0] being the high side.
static areanode *SV_BuildAreaNode(int depth, const vec_xyz mins, const vec_xyz maxs) {
  areanode *node = &area_nodes[num_area_nodes++];
  Link_MakeEmpty(&node->trigger_edicts);
  Link_MakeEmpty(&node->solid_edicts);
  if (depth == AREA_DEPTH) {
    node->axis = -1;
    node->children[0] = node->children[1] = nullptr;
    return node;
  }
  node->axis = maxs[0] - mins[0] > maxs[1] - mins[1] ? 0 : 1;
  node->dist = 0.5f * (maxs[node->axis] + mins[node->axis]);
  vec_xyz mins1, maxs1, mins2, maxs2;
  Vec3_Copy(mins, mins1);
  Vec3_Copy(mins, mins2);
  Vec3_Copy(maxs, maxs1);
  Vec3_Copy(maxs, maxs2);
  maxs1[node->axis] = mins2[node->axis] = node->dist;
  node->children[0] = SV_BuildAreaNode(depth + 1, mins2, maxs2);
  node->children[1] = SV_BuildAreaNode(depth + 1, mins1, maxs1);
  return node;
}

void SV_ResetAreaTree() {
  SV_InitBoxHull();
  std::memset(area_nodes, 0, sizeof area_nodes);
  // The build takes slots from this counter, so zero puts the root at area_nodes[0], where
  // linking, touching and clipping start.
  num_area_nodes = 0;
  // Without a world model (no level) the tree stays empty: no edict links.
  if (sv.worldmodel) SV_BuildAreaNode(0, sv.worldmodel->mins, sv.worldmodel->maxs);
}

// Touch walks in progress, innermost first.  Unlinking an edict whose link
// is a walk's next element moves that walk on to the link after it.
struct touchwalk;
static touchwalk *touch_walks;
struct touchwalk {
  ringlink *next = nullptr;
  touchwalk *outer;
  // Construction pushes the walk and destruction pops it, so nested walks leave the list in the
  // reverse order of entry. A touch function that links another edict can start such a nested
  // walk.
  touchwalk() : outer(touch_walks) { touch_walks = this; }
  ~touchwalk() { touch_walks = outer; }
  // The list holds the address of the walk, so a copy would upset it on destruction.
  touchwalk(const touchwalk &) = delete;
  touchwalk &operator=(const touchwalk &) = delete;
};

void SV_DetachEdict(edict *e) {
  // A null prev means not linked, which makes a repeated detach do nothing.
  if (!e->area.prev) return;
  // This must run before Link_Detach, while e->area.next still names the following link. If that
  // is the list head, the walk simply ends.
  for (touchwalk *w = touch_walks; w; w = w->outer)
    if (w->next == &e->area) w->next = e->area.next;
  Link_Detach(&e->area);
  e->area.prev = e->area.next = nullptr;
}

// The bounds are inclusive: boxes that meet at a face, such as one ending at 16 and one starting
// at 16, overlap.
static bool BoxesOverlap(const float *amin, const float *amax, const float *bmin, const float *bmax) {
  for (int i = 0; i < 3; i++)
    if (amin[i] > bmax[i] || amax[i] < bmin[i]) return false;
  return true;
}

// Visits the trigger list of this node and then the sides e reaches. An edict is kept at the first
// node whose plane its box meets, so inner nodes hold triggers as well as leaves.
static void SV_TouchLinks(edict *e, areanode *node) {
  {
  // The inner braces end this walk before the recursion, so a finished list is no longer on the
  // touch_walks stack.
  touchwalk walk;
  for (ringlink *l = node->trigger_edicts.next; l != &node->trigger_edicts; l = walk.next) {
    if (!l) {
      Con_PlainMessage("SV_TouchLinks: encountered NULL link!\n");
      break;
    }
    // Saved before the touch function runs, since that function may unlink t. Should it unlink the
    // next trigger instead, SV_DetachEdict moves this field on.
    walk.next = l->next;
    edict *t = EdictOfArea(l);
    // The fields are read again here because t may have changed since it was linked.
    if (t == e || !t->v.touch_fn || t->v.solid_type != SOLID_TOUCHONLY) continue;
    if (!BoxesOverlap(e->v.abs_min, e->v.abs_max, t->v.abs_min, t->v.abs_max)) continue;
    // The walk may have been started from inside another program, which needs its own self and
    // other back afterwards.
    int32_t old_self = pr_global_struct->self;
    int32_t old_other = pr_global_struct->other;
    pr_global_struct->self = EDICT_TO_PROG(t);
    pr_global_struct->other = EDICT_TO_PROG(e);
    pr_global_struct->time = static_cast<float>(sv.time);
    PR_ExecuteProgram(t->v.touch_fn);
    pr_global_struct->self = old_self;
    pr_global_struct->other = old_other;
  }
  }
  if (node->axis == -1) return;
  // Strict tests suffice: an edict below children[0] has abs_min above dist, so a box that ends
  // exactly at dist cannot overlap it. The same holds for the low side.
  if (e->v.abs_max[node->axis] > node->dist) SV_TouchLinks(e, node->children[0]);
  if (e->v.abs_min[node->axis] < node->dist) SV_TouchLinks(e, node->children[1]);
}

// Adds the world leaves e's absolute box reaches, at most EDICT_MAX_LEAFS.
static void SV_FindTouchedLeafs(edict *e, bsptreenode *node) {
  if (node->contents == CONT_SOLID) return;
  // Negative contents mark a leaf; other values mark an inner node, which decides what the pointer
  // may be cast to.
  if (node->contents < 0) {
    if (e->num_leafs == EDICT_MAX_LEAFS) return;
    auto *leaf = static_cast<bspleaf *>(node);
    // The stored number is one less than the leaf's array position, so leafs[1] is recorded as 0.
    e->leafnums[e->num_leafs++] = static_cast<int32_t>(leaf - sv.worldmodel->leafs) - 1;
    return;
  }
  auto *n = static_cast<bspnode *>(node);
  const plane *p = n->plane;
  int sides;
  // Types 0 to 2 are planes across that axis, so one coordinate decides. With dist 64, a box of
  // 70..90 gives 1 (front), 10..50 gives 2 (back) and 10..90 gives 3 (both).
  if (p->type < 3) {
    if (p->dist <= e->v.abs_min[p->type])
      sides = 1;
    else if (p->dist >= e->v.abs_max[p->type])
      sides = 2;
    else
      sides = 3;
  } else {
    sides = BoxOnPlaneSide(e->v.abs_min, e->v.abs_max, p);
  }
  if (sides & 1) SV_FindTouchedLeafs(e, n->children[0]);
  if (sides & 2) SV_FindTouchedLeafs(e, n->children[1]);
}

void SV_AttachEdict(edict *e, bool touch_triggers) {
  if (e->area.prev) SV_DetachEdict(e);
  // Before a level's tree exists nothing can be linked.
  if (e == sv.edicts || e->free || !num_area_nodes) return;

  Vec3_Add(e->v.origin, e->v.mins, e->v.abs_min);
  Vec3_Add(e->v.origin, e->v.maxs, e->v.abs_max);
  // Items grow by 15 sideways and not in height, while other edicts grow by 1 on every side. With
  // origin 100 and mins -16 in x, abs_min is 69 for an item and 83 otherwise.
  if (static_cast<int32_t>(Float_TruncToInt(e->v.flags)) & FLAG_ITEM) {
    e->v.abs_min[0] -= 15;
    e->v.abs_min[1] -= 15;
    e->v.abs_max[0] += 15;
    e->v.abs_max[1] += 15;
  } else {
    for (int i = 0; i < 3; i++) {
      e->v.abs_min[i] -= 1;
      e->v.abs_max[i] += 1;
    }
  }

  e->num_leafs = 0;
  if (e->v.model_index != 0 && sv.worldmodel && sv.worldmodel->nodes)
    SV_FindTouchedLeafs(e, sv.worldmodel->nodes);

  // The leaf list is filled by now, so a non-solid edict with a model still has its leaves
  // although it joins no area list.
  if (e->v.solid_type == SOLID_NONE) return;

  areanode *node = area_nodes;
  // Goes down until the box meets a plane or a leaf is reached. With dist 0, a box of 10..40 moves
  // to children[0], while -5..40 stays at this node.
  while (node->axis != -1) {
    if (e->v.abs_min[node->axis] > node->dist)
      node = node->children[0];
    else if (e->v.abs_max[node->axis] < node->dist)
      node = node->children[1];
    else
      break;
  }
  ringlink *list = e->v.solid_type == SOLID_TOUCHONLY ? &node->trigger_edicts : &node->solid_edicts;
  Link_PutBefore(&e->area, list);

  // Touching comes last because a touch function may move, unlink or relink e, and nothing here
  // depends on its links afterwards.
  if (touch_triggers) SV_TouchLinks(e, area_nodes);
}

// ---- contents --------------------------------------------------------------

static const hull_check_names sv_hull_names = {"SV_RecursiveHullCheck", "SV_HullContents", true};

int SV_HullContents(const hull *h, int num, const vec_xyz p) {
  return Hull_Contents(h, num, p, sv_hull_names.contents, sv_hull_names.signbit_side);
}

// Needs a loaded world model, as the pointer is not tested.
int SV_RawContentsAt(const vec_xyz p) { return SV_HullContents(&sv.worldmodel->hulls[0], 0, p); }

int SV_ContentsAt(const vec_xyz p) {
  int contents = SV_RawContentsAt(p);
  // The current values run downward, so the range is -14 to -9; -11, for example, becomes -3.
  if (contents <= CONT_CURRENT_0 && contents >= CONT_CURRENT_DOWN) contents = CONT_WATER;
  return contents;
}

// ---- hull trace --------------------------------------------------------

int SV_RecursiveHullCheck(const hull *h, int num, float p1f, float p2f, const vec_xyz p1,
                          const vec_xyz p2, traceoutcome *trace) {
  return Hull_RecursiveCheck(h, num, p1f, p2f, p1, p2, trace, sv_hull_names);
}

// ---- entity clipping -------------------------------------------------------

const hull *SV_EntityHull(edict *e, const vec_xyz mins, const vec_xyz maxs, vec_xyz offset) {
  if (e->v.solid_type == SOLID_BSP) {
    if (e->v.move_type != MOVETYPE_PUSH) Sys_Fatal("SOLID_BSP without MOVETYPE_PUSH");
    int32_t index = Float_TruncToInt(e->v.model_index);
    model *m = index >= 0 && index < MAX_MODELS ? sv.models[index] : nullptr;
    if (!m || m->kind != MODEL_BRUSH) Sys_Fatal("SOLID_BSP with a non bsp model");
    vec_xyz size;
    Vec3_Sub(maxs, mins, size);
    const hull *h;
    // The x size alone picks the hull: a point takes hulls[0], a 32-unit box hulls[1] and a
    // 64-unit box hulls[2].
    if (size[0] < 3)
      h = &m->hulls[0];
    else if (size[0] <= 32)
      h = &m->hulls[1];
    else
      h = &m->hulls[2];
    // Lines up the low corner of the moving box with that of the hull. A box with mins 0 against
    // clip_mins -16 shifts the hull by -16 before the origin is added.
    Vec3_Sub(h->clip_mins, mins, offset);
    Vec3_Add(offset, e->v.origin, offset);
    return h;
  }
  vec_xyz hullmins, hullmaxs;
  // Growing the entity by the moving box lets the trace treat the mover as a point. A 32-unit cube
  // (-16..16) met by another of the same size gives a hull of -32..32.
  Vec3_Sub(e->v.mins, maxs, hullmins);
  Vec3_Sub(e->v.maxs, mins, hullmaxs);
  Vec3_Copy(e->v.origin, offset);
  return SV_BoxHull(hullmins, hullmaxs);
}

traceoutcome SV_ClipToEntity(edict *e, const vec_xyz start, const vec_xyz mins,
                             const vec_xyz maxs, const vec_xyz end) {
  // Starts as an unblocked move with allsolid set, so a result without allsolid means the hull
  // check cleared it.
  traceoutcome trace{};
  trace.fraction = 1;
  trace.allsolid = 1;
  Vec3_Copy(end, trace.endpos);

  vec_xyz offset, start_l, end_l;
  const hull *h = SV_EntityHull(e, mins, maxs, offset);
  Vec3_Sub(start, offset, start_l);
  Vec3_Sub(end, offset, end_l);
  SV_RecursiveHullCheck(h, h->firstclipnode, 0, 1, start_l, end_l, &trace);

  // With fraction 1, endpos is still the world-space end copied above, so adding the offset would
  // shift it wrongly.
  if (trace.fraction != 1) Vec3_Add(trace.endpos, offset, trace.endpos);
  if (trace.fraction < 1 || trace.startsolid) trace.ent = e;
  return trace;
}

// The pointers borrow the arguments of SV_TraceMove, so the struct is of use only during that
// call.
struct moveclip {
  vec_xyz boxmins, boxmaxs;  // of the whole move
  const float *mins, *maxs;  // of the moving box
  vec_xyz mins2, maxs2;      // the box used against monsters
  const float *start, *end;
  traceoutcome trace;
  int kind;
  edict *ignore;
};

// Narrows clip->trace to the nearest hit, entity by entity. The cheap rejections come first,
// before the hull trace.
static void SV_ClipAgainstArea(areanode *node, moveclip *clip) {
  for (ringlink *l = node->solid_edicts.next; l != &node->solid_edicts; l = l->next) {
    edict *t = EdictOfArea(l);
    if (t->v.solid_type == SOLID_NONE || t == clip->ignore) continue;
    if (t->v.solid_type == SOLID_TOUCHONLY) Sys_Fatal("Trigger in clipping list");
    if (clip->kind == TRACE_NOMONSTERS && t->v.solid_type != SOLID_BSP) continue;
    if (!BoxesOverlap(clip->boxmins, clip->boxmaxs, t->v.abs_min, t->v.abs_max)) continue;
    // Sizes are judged by x alone: a mover with some width passes through entities without any.
    if (clip->ignore && clip->ignore->v.size[0] && !t->v.size[0]) continue;
    // A move wholly inside solid cannot be cut shorter, so the rest of this list and the subtree
    // are skipped.
    if (clip->trace.allsolid) return;
    // Entity values are compared as they stand: an owner value that names
    // no edict in use cannot match either edict.
    if (clip->ignore) {
      // Owner and owned do not block each other, whichever of the two is moving.
      if (t->v.owner == EDICT_TO_PROG(clip->ignore)) continue;
      if (clip->ignore->v.owner == EDICT_TO_PROG(t)) continue;
    }
    traceoutcome trace;
    if (static_cast<int32_t>(Float_TruncToInt(t->v.flags)) & FLAG_MONSTER)
      trace = SV_ClipToEntity(t, clip->start, clip->mins2, clip->maxs2, clip->end);
    else
      trace = SV_ClipToEntity(t, clip->start, clip->mins, clip->maxs, clip->end);
    if (trace.allsolid || trace.startsolid || trace.fraction < clip->trace.fraction) {
      trace.ent = t;
      // A start in solid must outlast a later, nearer hit: if one entity holds the start point and
      // another stops the move at 0.4, the result has fraction 0.4 and startsolid 1.
      if (clip->trace.startsolid) {
        clip->trace = trace;
        clip->trace.startsolid = 1;
      } else {
        clip->trace = trace;
      }
    }
  }
  if (node->axis == -1) return;
  if (clip->boxmaxs[node->axis] > node->dist) SV_ClipAgainstArea(node->children[0], clip);
  if (clip->boxmins[node->axis] < node->dist) SV_ClipAgainstArea(node->children[1], clip);
}

traceoutcome SV_TraceMove(const vec_xyz start, const vec_xyz mins, const vec_xyz maxs,
                          const vec_xyz end, int kind, edict *ignore) {
  moveclip clip;
  std::memset(&clip, 0, sizeof clip);
  // The world is clipped first with the real box, so entities replace its result by stopping the
  // move sooner or by holding the start in solid.
  clip.trace = SV_ClipToEntity(sv.edicts, start, mins, maxs, end);
  clip.start = start;
  clip.end = end;
  clip.mins = mins;
  clip.maxs = maxs;
  clip.kind = kind;
  clip.ignore = ignore;
  if (kind == TRACE_MISSILE) {
    for (int i = 0; i < 3; i++) {
      clip.mins2[i] = -15;
      clip.maxs2[i] = 15;
    }
  } else {
    Vec3_Copy(mins, clip.mins2);
    Vec3_Copy(maxs, clip.maxs2);
  }
  // Bounds the whole path, with 1 unit to spare, whichever way each axis moves. From 0 to 100 with
  // a box of -16..16 the range is -17..117.
  for (int i = 0; i < 3; i++) {
    if (end[i] > start[i]) {
      clip.boxmins[i] = start[i] + clip.mins2[i] - 1;
      clip.boxmaxs[i] = end[i] + clip.maxs2[i] + 1;
    } else {
      clip.boxmins[i] = end[i] + clip.mins2[i] - 1;
      clip.boxmaxs[i] = start[i] + clip.maxs2[i] + 1;
    }
  }
  SV_ClipAgainstArea(area_nodes, &clip);
  return clip.trace;
}

// A move of zero length tests the spot e occupies, with e itself ignored. The world edict returned
// serves as a yes, whatever entity is in the way.
edict *SV_EntityStuck(edict *e) {
  traceoutcome trace = SV_TraceMove(e->v.origin, e->v.mins, e->v.maxs, e->v.origin, TRACE_NORMAL, e);
  return trace.startsolid ? sv.edicts : nullptr;
}
