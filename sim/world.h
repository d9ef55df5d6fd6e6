// World collision: the area tree that sorts linked edicts by space, linking
// with the touched-leaf list and trigger touching, point contents, the
// recursive hull trace and the move trace over the world and every linked
// entity.
#pragma once

#include <cstdint>

#include "core/mathlib.h"

struct edict;
struct hull;

// Contents of leaves and clip-node children.  -9..-14 are water currents.
enum {
  CONT_EMPTY = -1,
  CONT_SOLID = -2,
  CONT_WATER = -3,
  CONT_SLIME = -4,
  CONT_LAVA = -5,
  CONT_SKY = -6,
  CONT_CURRENT_0 = -9,
  CONT_CURRENT_DOWN = -14,
};

// Values of the solid_type field (a float, so plain ints).
constexpr int SOLID_NONE = 0;
constexpr int SOLID_TOUCHONLY = 1;
constexpr int SOLID_BOX = 2;
constexpr int SOLID_SLIDINGBOX = 3;
constexpr int SOLID_BSP = 4;

// Trace kinds: NOMONSTERS is stopped only by the world and brush entities;
// MISSILE hits monsters with a 30-unit cube whatever its own box.
enum { TRACE_NORMAL = 0, TRACE_NOMONSTERS = 1, TRACE_MISSILE = 2 };

struct traceoutcome {
  int32_t allsolid;    // the whole move was inside solid
  int32_t startsolid;  // the start point was in solid
  int32_t inopen;
  int32_t inwater;
  float fraction;  // of the move completed
  vec_xyz endpos;
  vec_xyz normal;  // plane of the impact
  float dist;
  edict *ent;  // what was hit; null when nothing
};

// At map start: the box hull, the cleared area nodes and the area tree over
// the world model's bounds.
void SV_ResetAreaTree();
// Links e into the area tree and its touched-leaf list; with
// touch_triggers the touch functions of the triggers it overlaps run.
void SV_AttachEdict(edict *e, bool touch_triggers);
// Safe while a touch walk is running: the walk moves past the link.
void SV_DetachEdict(edict *e);

// Contents of the world's hull 0 at p, currents folded into CONT_WATER.
int SV_ContentsAt(const vec_xyz p);
int SV_RawContentsAt(const vec_xyz p);
int SV_HullContents(const hull *h, int num, const vec_xyz p);

// 1 to go on, 0 when the trace ended in this subtree.
int SV_RecursiveHullCheck(const hull *h, int num, float p1f, float p2f, const vec_xyz p1,
                          const vec_xyz p2, traceoutcome *trace);
// The hull a box of mins..maxs is clipped against for e, and the offset of
// that hull in the world.
const hull *SV_EntityHull(edict *e, const vec_xyz mins, const vec_xyz maxs, vec_xyz offset);
traceoutcome SV_ClipToEntity(edict *e, const vec_xyz start, const vec_xyz mins,
                             const vec_xyz maxs, const vec_xyz end);
traceoutcome SV_TraceMove(const vec_xyz start, const vec_xyz mins, const vec_xyz maxs,
                          const vec_xyz end, int kind, edict *ignore);
// The world edict when e's box at its origin is in solid, else null.
edict *SV_EntityStuck(edict *e);
