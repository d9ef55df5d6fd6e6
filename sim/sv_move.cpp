// Monster movement: discrete steps with the stair and ledge rules, the
// ground test under a box, steps in a direction and the choice of a chase
// direction toward a goal.
#include <cmath>
#include <cstdlib>

#include "core/mathlib.h"
#include "core/random.h"
#include "sim/edict.h"
#include "sim/pr_builtins.h"
#include "sim/progs.h"
#include "sim/server.h"
#include "sim/world.h"

namespace {

// The most a walker may step up or down, and the furthest a corner may hang below the floor under
// its middle.
constexpr float STEP_HEIGHT = 18;
constexpr float NO_DIRECTION = -1;

const vec_xyz vec_zero = {0, 0, 0};

int Flags(const edict *e) { return static_cast<int>(e->v.flags); }
void SetFlags(edict *e, int flags) { e->v.flags = static_cast<float>(flags); }

}  // namespace

// Tells whether the box has enough floor under it. It reads e->v.origin, so a caller testing a new
// place must move the entity there first.
bool SV_HasGroundUnder(edict *e) {
  vec_xyz mins, maxs, start, stop;
  Vec3_Add(e->v.origin, e->v.mins, mins);
  Vec3_Add(e->v.origin, e->v.maxs, maxs);

  // Solid world under all four corners is ground without tracing.
  start[2] = mins[2] - 1;
  bool all_solid = true;
  for (int x = 0; x <= 1 && all_solid; x++)
    for (int y = 0; y <= 1 && all_solid; y++) {
      start[0] = x ? maxs[0] : mins[0];
      start[1] = y ? maxs[1] : mins[1];
      if (SV_ContentsAt(start) != CONT_SOLID) all_solid = false;
    }
  if (all_solid) return true;

  // The floor under the middle, then no corner more than a step below it.
  start[2] = mins[2];
  start[0] = (mins[0] + maxs[0]) * 0.5f;
  start[1] = (mins[1] + maxs[1]) * 0.5f;
  Vec3_Copy(start, stop);
  stop[2] = start[2] - 2 * STEP_HEIGHT;
  traceoutcome trace = SV_TraceMove(start, vec_zero, vec_zero, stop, TRACE_NOMONSTERS, e);
  if (trace.fraction == 1) return false;
  float mid = trace.endpos[2];
  for (int x = 0; x <= 1; x++)
    for (int y = 0; y <= 1; y++) {
      start[0] = stop[0] = x ? maxs[0] : mins[0];
      start[1] = stop[1] = y ? maxs[1] : mins[1];
      trace = SV_TraceMove(start, vec_zero, vec_zero, stop, TRACE_NOMONSTERS, e);
      // With the middle at -10, a corner at -28 passes and one at -29 fails. A corner higher than
      // the middle passes, since the difference is negative.
      if (trace.fraction == 1 || mid - trace.endpos[2] > STEP_HEIGHT) return false;
    }
  return true;
}

// Moves e by one step if obstacles and ground allow it. When it returns false the origin is as
// before. With relink false the caller must attach the edict itself.
bool SV_MonsterStep(edict *e, const float move[3], bool relink) {
  vec_xyz old_origin, target, end;
  Vec3_Copy(e->v.origin, old_origin);

  if (Flags(e) & (FLAG_FLY | FLAG_SWIM)) {
    // Flyers and swimmers try once toward their enemy's height, then level.
    for (int attempt = 0; attempt < 2; attempt++) {
      Vec3_Add(e->v.origin, move, target);
      bool has_enemy = e->v.enemy != EDICT_TO_PROG(sv.edicts);
      if (attempt == 0 && has_enemy) {
        float dz = e->v.origin[2] - PROG_TO_EDICT(e->v.enemy)->v.origin[2];
        // This holds the monster 30 to 40 units above its enemy: from 50 above it sinks by 8, from
        // 20 it rises by 8.
        if (dz > 40) target[2] -= 8;
        if (dz < 30) target[2] += 8;
      }
      traceoutcome trace = SV_TraceMove(e->v.origin, e->v.mins, e->v.maxs, target, TRACE_NORMAL, e);
      if (trace.fraction == 1) {
        if ((Flags(e) & FLAG_SWIM) && SV_ContentsAt(trace.endpos) == CONT_EMPTY)
          return false;  // a swimmer stays in the water
        Vec3_Copy(trace.endpos, e->v.origin);
        if (relink) SV_AttachEdict(e, true);
        return true;
      }
      // Without an enemy the first try was already level, so a second would only repeat it.
      if (!has_enemy) break;
    }
    return false;
  }

  // Walkers: from a step above the target down to a step below it.
  Vec3_Add(e->v.origin, move, target);
  target[2] += STEP_HEIGHT;
  Vec3_Copy(target, end);
  end[2] -= 2 * STEP_HEIGHT;
  traceoutcome trace = SV_TraceMove(target, e->v.mins, e->v.maxs, end, TRACE_NORMAL, e);
  if (trace.allsolid) return false;
  if (trace.startsolid) {
    // The raised start may be stuck in a low ceiling. Starting at the target's own height still
    // allows a step down.
    target[2] -= STEP_HEIGHT;
    trace = SV_TraceMove(target, e->v.mins, e->v.maxs, end, TRACE_NORMAL, e);
    if (trace.allsolid || trace.startsolid) return false;
  }
  if (trace.fraction == 1) {
    // Nothing to stand on: only a monster already partly off an edge falls.
    if (Flags(e) & FLAG_PARTIALGROUND) {
      Vec3_Add(e->v.origin, move, e->v.origin);
      if (relink) SV_AttachEdict(e, true);
      SetFlags(e, Flags(e) & ~FLAG_ONGROUND);
      return true;
    }
    return false;
  }

  // SV_HasGroundUnder reads the origin, so the new place is set first and undone below if the test
  // fails.
  Vec3_Copy(trace.endpos, e->v.origin);
  if (!SV_HasGroundUnder(e)) {
    // A monster already marked as partly off an edge may keep to poor ground, or it could be
    // pinned there.
    if (Flags(e) & FLAG_PARTIALGROUND) {
      if (relink) SV_AttachEdict(e, true);
      return true;
    }
    Vec3_Copy(old_origin, e->v.origin);
    return false;
  }
  SetFlags(e, Flags(e) & ~FLAG_PARTIALGROUND);
  e->v.ground_entity = EDICT_TO_PROG(trace.ent);
  if (relink) SV_AttachEdict(e, true);
  return true;
}

// Turns by at most yaw_speed, the shorter way round. From 350 to 10 the raw difference of -340
// becomes 20, and with a speed of 15 the yaw ends near 5.
void SV_TurnTowardIdealYaw(edict *e) {
  float current = AngleWrap(e->v.angles[1]);
  float ideal = e->v.ideal_yaw;
  float speed = e->v.yaw_speed;
  if (current == ideal) return;
  float move = ideal - current;
  if (ideal > current) {
    if (move >= 180) move -= 360;
  } else {
    if (move <= -180) move += 360;
  }
  if (move > 0) {
    if (move > speed) move = speed;
  } else {
    if (move < -speed) move = -speed;
  }
  e->v.angles[1] = AngleWrap(current + move);
}

// Returns true when the direction is open, even if the step was taken back because e still faces
// elsewhere. The step is made without relinking, as the edict is attached once its final origin is
// known.
bool SV_StepToward(edict *e, float yaw, float distance) {
  e->v.ideal_yaw = yaw;
  SV_TurnTowardIdealYaw(e);
  double radians = yaw * M_PI * 2 / 360;
  vec_xyz move = {static_cast<float>(std::cos(radians) * distance),
                  static_cast<float>(std::sin(radians) * distance), 0};
  vec_xyz old_origin;
  Vec3_Copy(e->v.origin, old_origin);
  if (SV_MonsterStep(e, move, false)) {
    // Still facing well away from the direction: turn first, step later.
    float delta = e->v.angles[1] - e->v.ideal_yaw;
    if (delta > 45 && delta < 315) Vec3_Copy(old_origin, e->v.origin);
    SV_AttachEdict(e, true);
    return true;
  }
  SV_AttachEdict(e, true);
  return false;
}

void SV_PickChaseDirection(edict *e, edict *goal, float distance) {
  // Cuts the yaw down to a multiple of 45: 100 gives 90, whose turnaround is 270.
  float old = AngleWrap(static_cast<float>(static_cast<int>(e->v.ideal_yaw / 45) * 45));
  float turnaround = AngleWrap(old - 180);

  float dx = goal->v.origin[0] - e->v.origin[0];
  float dy = goal->v.origin[1] - e->v.origin[1];
  float d1 = dx > 10 ? 0 : dx < -10 ? 180 : NO_DIRECTION;
  float d2 = dy < -10 ? 270 : dy > 10 ? 90 : NO_DIRECTION;

  // The turnaround is left out here and tried last, so a monster reverses only when nothing else
  // works. A successful try has already moved or turned it, so the search must stop there.
  auto try_direction = [&](float dir) {
    return dir != NO_DIRECTION && dir != turnaround && SV_StepToward(e, dir, distance);
  };

  if (d1 != NO_DIRECTION && d2 != NO_DIRECTION) {
    // A goal at dx 50 and dy -30 gives 0 and 270, so the diagonal is 315.
    float diagonal = d1 == 0 ? (d2 == 90 ? 45 : 315) : (d2 == 90 ? 135 : 225);
    if (try_direction(diagonal)) return;
  }
  // The y direction goes first when its offset is larger, and otherwise about half the time.
  if ((Sys_Random() & 1) || std::abs(static_cast<int>(dy)) > std::abs(static_cast<int>(dx))) {
    float t = d1;
    d1 = d2;
    d2 = t;
  }
  if (try_direction(d1) || try_direction(d2)) return;
  if (old != NO_DIRECTION && SV_StepToward(e, old, distance)) return;
  if (Sys_Random() & 1) {
    for (int dir = 0; dir <= 315; dir += 45)
      if (try_direction(static_cast<float>(dir))) return;
  } else {
    for (int dir = 315; dir >= 0; dir -= 45)
      if (try_direction(static_cast<float>(dir))) return;
  }
  if (turnaround != NO_DIRECTION && SV_StepToward(e, turnaround, distance)) return;

  e->v.ideal_yaw = old;  // boxed in
  // The mark lets a later SV_MonsterStep accept a step over the edge, so a monster stuck on a
  // ledge can get off it.
  if (!SV_HasGroundUnder(e)) SetFlags(e, Flags(e) | FLAG_PARTIALGROUND);
}

// The boxes may be up to distance apart on each axis; a gap of exactly distance still counts as in
// reach.
bool SV_GoalInReach(edict *e, edict *goal, float distance) {
  for (int i = 0; i < 3; i++) {
    if (goal->v.abs_min[i] > e->v.abs_max[i] + distance) return false;
    if (goal->v.abs_max[i] < e->v.abs_min[i] - distance) return false;
  }
  return true;
}

void PF_MoveToGoal() {
  edict *e = PROG_TO_EDICT(pr_global_struct->self);
  edict *goal = PROG_TO_EDICT(e->v.goal_entity);
  float distance = PR_WordFloat(pr_globals + OFS_PARM0);
  if (!(Flags(e) & (FLAG_ONGROUND | FLAG_FLY | FLAG_SWIM))) {
    PR_SetWordFloat(pr_globals + OFS_RETURN, 0);
    return;
  }
  if (e->v.enemy != EDICT_TO_PROG(sv.edicts) && SV_GoalInReach(e, goal, distance)) return;
  // About one time in four a new direction is picked without trying the current one, because the
  // || then skips the step.
  if ((Sys_Random() & 3) == 1 || !SV_StepToward(e, e->v.ideal_yaw, distance))
    SV_PickChaseDirection(e, goal, distance);
}
