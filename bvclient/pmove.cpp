// Player movement: one command applied to the player in movesim with the
// server's rules (friction, acceleration, gravity, stepping up to 18
// units, sliding along at most five planes, water movement and water
// jumps, the spectator's free flight).
#include "bvclient/pmove.h"

#include <cmath>

#include "core/mathlib.h"
#include "sim/world.h"

// Input and result of a move. The helpers change it in place and share the variables below, so one
// move must finish before another begins.
movesim pmove;
// -1 in the air, otherwise the trace.ent of the floor; 0 is therefore ground too.
int32_t pm_onground;
// 0 when dry, 1 with the feet in liquid, 2 with the middle, 3 with the point 22 units above the
// origin.
int32_t pm_waterlevel;
int32_t pm_watertype;

// The box around the origin: 32 units wide, 56 high, with the feet 24 below.
const float player_mins[3] = {-16, -16, -24};
const float player_maxs[3] = {16, 16, 32};

static const float kZero[3] = {0, 0, 0};
static constexpr float STEPSIZE = 18;
static constexpr float STOP_EPSILON = 0.1f;
static constexpr int MAX_CLIP_PLANES = 5;

// Movement state of the move in progress.
static float frametime;
static float forward[3], right[3], up[3];

static void PM_AddTouch(int index) {
  // Touches beyond the limit are dropped, and an entity hit twice is listed twice.
  if (pmove.numtouch < PM_MAX_TOUCH) pmove.touchindex[pmove.numtouch++] = index;
}

// Returns 1 for a floor, 2 for a step or wall.
static int PM_ClipVelocity(const float in[3], const float normal[3], float out[3], float overbounce) {
  int blocked = 0;
  // A ceiling, whose normal points down, sets neither bit.
  if (normal[2] > 0) blocked |= 1;
  if (normal[2] == 0) blocked |= 2;
  // With overbounce 1 just the part along the normal goes: (100, 0, -50) against a floor (0, 0, 1)
  // gives backoff -50 and leaves (100, 0, 0).
  float backoff = Vec3_Dot(in, normal) * overbounce;
  for (int i = 0; i < 3; i++) {
    out[i] = in[i] - normal[i] * backoff;
    // Remainders under 0.1 are cleared so that they do not become a slow drift.
    if (out[i] > -STOP_EPSILON && out[i] < STOP_EPSILON) out[i] = 0;
  }
  return blocked;
}

// Moves for frametime in up to four traces, turning the velocity along whatever is hit. The result
// has bit 1 for a floor and bit 2 for a wall; a start inside solid stops the player and gives 3.
static int PM_FlyMove() {
  float planes[MAX_CLIP_PLANES][3];
  int numplanes = 0;
  // Both keep the entry velocity for the whole move: each clip starts afresh from the first, and
  // the corner test compares with the second.
  float original_velocity[3], primal_velocity[3];
  Vec3_Copy(pmove.velocity, original_velocity);
  Vec3_Copy(pmove.velocity, primal_velocity);
  int blocked = 0;
  float time_left = frametime;

  for (int bump = 0; bump < 4; bump++) {
    float end[3];
    for (int i = 0; i < 3; i++) end[i] = pmove.origin[i] + time_left * pmove.velocity[i];
    pmtrace trace = PM_PlayerTrace(pmove.origin, end);
    if (trace.startsolid || trace.allsolid) {
      Vec3_Copy(kZero, pmove.velocity);
      return 3;
    }
    // Once the player has advanced, the planes hit before no longer confine him. At fraction 0
    // they still do, and the new plane joins them.
    if (trace.fraction > 0) {
      Vec3_Copy(trace.endpos, pmove.origin);
      numplanes = 0;
    }
    if (trace.fraction == 1) break;

    PM_AddTouch(trace.ent);
    // The limit for a floor here and in the tests below: 0.7 is a slope of about 45 degrees.
    if (trace.normal[2] > 0.7f) blocked |= 1;
    if (trace.normal[2] == 0) blocked |= 2;
    // With 0.1 s left and a hit at fraction 0.25, 0.075 s remain for the next trace.
    time_left -= time_left * trace.fraction;

    if (numplanes >= MAX_CLIP_PLANES) {
      Vec3_Copy(kZero, pmove.velocity);
      break;
    }
    Vec3_Copy(trace.normal, planes[numplanes]);
    numplanes++;

    // A velocity parallel to every plane hit since the last advance.
    int i;
    // Clips the entry velocity to one plane at a time and takes the first result that does not run
    // into another plane. i reaches numplanes when none fits.
    for (i = 0; i < numplanes; i++) {
      PM_ClipVelocity(original_velocity, planes[i], pmove.velocity, 1);
      int j;
      for (j = 0; j < numplanes; j++)
        if (j != i && Vec3_Dot(pmove.velocity, planes[j]) < 0) break;
      if (j == numplanes) break;
    }
    if (i == numplanes) {
      if (numplanes != 2) {
        Vec3_Copy(kZero, pmove.velocity);
        break;
      }
      // Two planes leave only the crease where they meet, which is their cross product. More
      // planes leave no way out, hence the stop above.
      float dir[3];
      Vec3_Cross(planes[0], planes[1], dir);
      Vec3_Scale(dir, Vec3_Dot(dir, pmove.velocity), pmove.velocity);
    }
    // Never turn back against the original direction: that is a corner.
    if (Vec3_Dot(pmove.velocity, primal_velocity) <= 0) {
      Vec3_Copy(kZero, pmove.velocity);
      break;
    }
  }
  // A water jump keeps its launch velocity even when the wall blocked this move, so the player can
  // still rise over the edge.
  if (pmove.waterjumptime) Vec3_Copy(primal_velocity, pmove.velocity);
  return blocked;
}

// Walks along the floor. When the straight way is blocked it tries the move both at floor level
// and from a step higher, and keeps the one that got farther.
static void PM_GroundMove() {
  // This also drops the gravity that PM_AirMove has just added; on the ground it must not build
  // up.
  pmove.velocity[2] = 0;
  if (!pmove.velocity[0] && !pmove.velocity[1]) return;

  float dest[3] = {pmove.origin[0] + frametime * pmove.velocity[0],
                   pmove.origin[1] + frametime * pmove.velocity[1], pmove.origin[2]};
  pmtrace trace = PM_PlayerTrace(pmove.origin, dest);
  if (trace.fraction == 1) {
    Vec3_Copy(trace.endpos, pmove.origin);
    return;
  }

  float original[3], originalvel[3], down[3], downvel[3];
  Vec3_Copy(pmove.origin, original);
  Vec3_Copy(pmove.velocity, originalvel);

  PM_FlyMove();
  Vec3_Copy(pmove.origin, down);
  Vec3_Copy(pmove.velocity, downvel);

  // The same move from 18 units higher, then back down onto the step.
  Vec3_Copy(original, pmove.origin);
  Vec3_Copy(originalvel, pmove.velocity);
  dest[0] = pmove.origin[0];
  dest[1] = pmove.origin[1];
  dest[2] = pmove.origin[2] + STEPSIZE;
  trace = PM_PlayerTrace(pmove.origin, dest);
  // Under a low ceiling the trace ends early and the player rises by less than 18 units.
  if (!trace.startsolid && !trace.allsolid) Vec3_Copy(trace.endpos, pmove.origin);
  PM_FlyMove();

  dest[0] = pmove.origin[0];
  dest[1] = pmove.origin[1];
  dest[2] = pmove.origin[2] - STEPSIZE;
  trace = PM_PlayerTrace(pmove.origin, dest);
  // The step counts only if it ends on a floor flat enough to stand on; otherwise the floor-level
  // result is restored.
  if (trace.normal[2] < 0.7f) {
    Vec3_Copy(down, pmove.origin);
    Vec3_Copy(downvel, pmove.velocity);
  } else {
    if (!trace.startsolid && !trace.allsolid) Vec3_Copy(trace.endpos, pmove.origin);
    // Only horizontal distance counts, and squares suffice for the comparison. On a tie the step
    // is kept.
    float downdist = (down[0] - original[0]) * (down[0] - original[0]) +
                     (down[1] - original[1]) * (down[1] - original[1]);
    float updist = (pmove.origin[0] - original[0]) * (pmove.origin[0] - original[0]) +
                   (pmove.origin[1] - original[1]) * (pmove.origin[1] - original[1]);
    if (downdist > updist) {
      Vec3_Copy(down, pmove.origin);
      Vec3_Copy(downvel, pmove.velocity);
    }
  }
  // Whichever path won, the vertical speed is that of the floor-level move, so climbing a step
  // adds none.
  pmove.velocity[2] = downvel[2];
}

static void PM_Friction() {
  if (pmove.waterjumptime) return;
  float *vel = pmove.velocity;
  float speed = Vec3_Length(vel);
  // Stops the horizontal creep and keeps the divisions by speed below away from zero; vertical
  // speed is left alone.
  if (speed < 1) {
    vel[0] = 0;
    vel[1] = 0;
    return;
  }

  float friction = cl.movevars.friction;
  if (pm_onground != -1) {
    // An edge ahead: no floor within 34 units below a point 16 units on.
    float start[3] = {pmove.origin[0] + vel[0] / speed * 16, pmove.origin[1] + vel[1] / speed * 16,
                      pmove.origin[2] + player_mins[2]};
    float stop[3] = {start[0], start[1], start[2] - 34};
    pmtrace trace = PM_PlayerTrace(start, stop);
    // This affects ground friction only; in water of level 2 or more the doubled value is not
    // used.
    if (trace.fraction == 1) friction *= 2;
  }

  // Stays 0 in the air. On the ground slow players brake as if at stopspeed: speed 50, stopspeed
  // 100, friction 4 and 0.01 s give a drop of 4, so 46 remains.
  float drop = 0;
  if (pm_waterlevel >= 2)
    drop += speed * cl.movevars.waterfriction * static_cast<float>(pm_waterlevel) * frametime;
  else if (pm_onground != -1)
    drop += (speed < cl.movevars.stopspeed ? cl.movevars.stopspeed : speed) * friction * frametime;

  float newspeed = speed - drop;
  if (newspeed < 0) newspeed = 0;
  newspeed /= speed;
  Vec3_Scale(vel, newspeed, vel);
}

// wishdir must have unit length. Only the speed already held along it counts: wishing 320 with 300
// there leaves 20 to add, so a step of 10 * 0.01 * 320 = 32 is cut to 20. Excess speed is never
// reduced here.
static void PM_Accelerate(const float wishdir[3], float wishspeed, float accel) {
  if (pmove.dead || pmove.waterjumptime) return;
  float addspeed = wishspeed - Vec3_Dot(pmove.velocity, wishdir);
  if (addspeed <= 0) return;
  float accelspeed = accel * frametime * wishspeed;
  if (accelspeed > addspeed) accelspeed = addspeed;
  Vec3_MulAdd(pmove.velocity, accelspeed, wishdir, pmove.velocity);
}

static void PM_AirAccelerate(const float wishdir[3], float wishspeed, float accel) {
  if (pmove.dead || pmove.waterjumptime) return;
  // The cap of 30 limits the speed reached along wishdir, while the rate below uses the full
  // wishspeed. A player flying at 300 can thus still gain up to 30 sideways.
  float wishspd = wishspeed > 30 ? 30 : wishspeed;
  float addspeed = wishspd - Vec3_Dot(pmove.velocity, wishdir);
  if (addspeed <= 0) return;
  float accelspeed = accel * wishspeed * frametime;
  if (accelspeed > addspeed) accelspeed = addspeed;
  Vec3_MulAdd(pmove.velocity, accelspeed, wishdir, pmove.velocity);
}

// The wish direction and speed (limited to maxspeed) of a wish velocity.
static float PM_WishDirection(const float wishvel[3], float wishdir[3], float maxspeed) {
  Vec3_Copy(wishvel, wishdir);
  float wishspeed = Vec3_Normalize(wishdir);
  // Caps the length, not the single inputs: 400 forward and 400 sideways make about 566, which a
  // maxspeed of 320 cuts to 320.
  return wishspeed > maxspeed ? maxspeed : wishspeed;
}

static void PM_WaterMove() {
  float wishvel[3];
  // forward keeps its pitch here, unlike in PM_AirMove, so the player swims where he looks.
  for (int i = 0; i < 3; i++)
    wishvel[i] = forward[i] * pmove.cmd.forward + right[i] * pmove.cmd.side;
  if (!pmove.cmd.forward && !pmove.cmd.side && !pmove.cmd.up)
    wishvel[2] -= 60;  // sinking
  else
    wishvel[2] += pmove.cmd.up;

  float wishdir[3];
  float wishspeed = PM_WishDirection(wishvel, wishdir, cl.movevars.maxspeed) * 0.7f;
  PM_Accelerate(wishdir, wishspeed, cl.movevars.wateraccelerate);

  // Step up out of the water onto a ledge.
  float dest[3], start[3];
  for (int i = 0; i < 3; i++) dest[i] = pmove.origin[i] + frametime * pmove.velocity[i];
  Vec3_Copy(dest, start);
  start[2] += STEPSIZE + 1;
  // Traced down from 19 units above the target: in open water it ends at the target itself, over a
  // ledge on top of it. Only when the raised start is in solid does PM_FlyMove take over.
  pmtrace trace = PM_PlayerTrace(start, dest);
  if (!trace.startsolid && !trace.allsolid) {
    Vec3_Copy(trace.endpos, pmove.origin);
    return;
  }
  PM_FlyMove();
}

static void PM_AirMove() {
  // Flattened and brought back to unit length, so that looking up or down does not slow the walk.
  float fwd[3] = {forward[0], forward[1], 0}, rgt[3] = {right[0], right[1], 0};
  Vec3_Normalize(fwd);
  Vec3_Normalize(rgt);
  float wishvel[3];
  for (int i = 0; i < 2; i++) wishvel[i] = fwd[i] * pmove.cmd.forward + rgt[i] * pmove.cmd.side;
  wishvel[2] = 0;

  float wishdir[3];
  float wishspeed = PM_WishDirection(wishvel, wishdir, cl.movevars.maxspeed);
  float fall = cl.movevars.entgravity * cl.movevars.gravity * frametime;
  if (pm_onground != -1) {
    // Cleared first so that PM_Accelerate measures and changes horizontal speed alone.
    pmove.velocity[2] = 0;
    PM_Accelerate(wishdir, wishspeed, cl.movevars.accelerate);
    pmove.velocity[2] -= fall;
    PM_GroundMove();
  } else {
    PM_AirAccelerate(wishdir, wishspeed, cl.movevars.accelerate);
    pmove.velocity[2] -= fall;
    PM_FlyMove();
  }
}

static void PM_CategorizePosition() {
  // Someone rising this fast has left the ground. Without the test, a jump of 270 would be pulled
  // back to the floor by the snap below.
  if (pmove.velocity[2] > 180) {
    pm_onground = -1;
  } else {
    float point[3] = {pmove.origin[0], pmove.origin[1], pmove.origin[2] - 1};
    pmtrace trace = PM_PlayerTrace(pmove.origin, point);
    if (trace.normal[2] < 0.7f)
      pm_onground = -1;
    else
      pm_onground = trace.ent;
    if (pm_onground != -1) {
      pmove.waterjumptime = 0;
      // Sets the player down exactly on the floor within one unit below.
      if (!trace.startsolid && !trace.allsolid) Vec3_Copy(trace.endpos, pmove.origin);
    }
    if (trace.ent > 0) PM_AddTouch(trace.ent);
  }

  pm_waterlevel = 0;
  pm_watertype = CONT_EMPTY;
  float point[3] = {pmove.origin[0], pmove.origin[1], pmove.origin[2] + player_mins[2] + 1};
  int cont = PM_PointContents(point);
  // Constants below CONT_WATER pass too. Each higher sample is taken only when the one beneath it
  // is in liquid.
  if (cont <= CONT_WATER) {
    pm_watertype = cont;
    pm_waterlevel = 1;
    // (-24 + 32) * 0.5 puts the second sample 4 units above the origin.
    point[2] = pmove.origin[2] + (player_mins[2] + player_maxs[2]) * 0.5f;
    if (PM_PointContents(point) <= CONT_WATER) {
      pm_waterlevel = 2;
      point[2] = pmove.origin[2] + 22;
      if (PM_PointContents(point) <= CONT_WATER) pm_waterlevel = 3;
    }
  }
}

static void PM_JumpButton() {
  if (pmove.dead) {
    pmove.oldbuttons |= 2;  // no jump until the button is let go
    return;
  }
  if (pmove.waterjumptime) {
    // The timer runs down only while jump is held; otherwise falling or reaching ground clears it.
    pmove.waterjumptime -= frametime;
    if (pmove.waterjumptime < 0) pmove.waterjumptime = 0;
    return;
  }
  // Swimming up sets the speed anew for each command and needs no release of the button, unlike
  // the jump below.
  if (pm_waterlevel >= 2) {
    pm_onground = -1;
    if (pm_watertype == CONT_WATER)
      pmove.velocity[2] = 100;
    else if (pm_watertype == CONT_SLIME)
      pmove.velocity[2] = 80;
    else
      pmove.velocity[2] = 50;
    return;
  }
  if (pm_onground == -1) return;
  if (pmove.oldbuttons & 2) return;  // held since the last jump
  pm_onground = -1;
  // Added to the present vertical speed, not put in its place.
  pmove.velocity[2] += 270;
  pmove.oldbuttons |= 2;
}

static void PM_CheckWaterJump() {
  if (pmove.waterjumptime) return;
  if (pmove.velocity[2] < -180) return;

  float flatforward[3] = {forward[0], forward[1], 0};
  Vec3_Normalize(flatforward);
  float spot[3];
  // Looks for a ledge 24 units ahead: solid at 8 units above the origin, empty at 32.
  Vec3_MulAdd(pmove.origin, 24, flatforward, spot);
  spot[2] += 8;
  if (PM_PointContents(spot) != CONT_SOLID) return;
  spot[2] += 24;
  if (PM_PointContents(spot) != CONT_EMPTY) return;
  Vec3_Scale(flatforward, 50, pmove.velocity);
  pmove.velocity[2] = 310;
  // While this is set, friction and acceleration are skipped and PM_FlyMove restores the launch
  // velocity.
  pmove.waterjumptime = 2;
  pmove.oldbuttons |= 2;
}

// Moves the player by an eighth of a unit on any axis where that frees it.
static void PM_NudgePosition() {
  // 0 comes first, so the unmoved position is tried before any other, and height, the outermost
  // loop, changes last. If all 27 fail, the origin is put back.
  static const float sign[3] = {0, -1, 1};
  float base[3];
  Vec3_Copy(pmove.origin, base);
  for (int z = 0; z < 3; z++)
    for (int x = 0; x < 3; x++)
      for (int y = 0; y < 3; y++) {
        pmove.origin[0] = base[0] + sign[x] * 0.125f;
        pmove.origin[1] = base[1] + sign[y] * 0.125f;
        pmove.origin[2] = base[2] + sign[z] * 0.125f;
        if (PM_TestPlayerPosition(pmove.origin)) return;
      }
  Vec3_Copy(base, pmove.origin);
}

static void PM_SpectatorMove() {
  float *vel = pmove.velocity;
  float speed = Vec3_Length(vel);
  if (speed < 1) {
    Vec3_Copy(kZero, vel);
  } else {
    // As ground friction, but half as strong again and without regard to floor or water.
    float drop = (speed < cl.movevars.stopspeed ? cl.movevars.stopspeed : speed) * cl.movevars.friction * 1.5f * frametime;
    float newspeed = speed - drop;
    if (newspeed < 0) newspeed = 0;
    Vec3_Scale(vel, newspeed / speed, vel);
  }

  float fwd[3], rgt[3];
  Vec3_Copy(forward, fwd);
  Vec3_Copy(right, rgt);
  Vec3_Normalize(fwd);
  Vec3_Normalize(rgt);
  float wishvel[3];
  for (int i = 0; i < 3; i++) wishvel[i] = fwd[i] * pmove.cmd.forward + rgt[i] * pmove.cmd.side;
  wishvel[2] += pmove.cmd.up;

  float wishdir[3];
  float wishspeed = PM_WishDirection(wishvel, wishdir, cl.movevars.spectatormaxspeed);
  float addspeed = wishspeed - Vec3_Dot(vel, wishdir);
  if (addspeed <= 0) return;
  float accelspeed = cl.movevars.accelerate * frametime * wishspeed;
  if (accelspeed > addspeed) accelspeed = addspeed;
  Vec3_MulAdd(vel, accelspeed, wishdir, vel);
  // No trace is made, so walls do not stop a spectator.
  Vec3_MulAdd(pmove.origin, frametime, vel, pmove.origin);
}

void PM_PlayerMove() {
  pmove.numtouch = 0;
  frametime = pmove.cmd.msec * 0.001f;
  AnglesToBasis(pmove.angles, forward, right, up);

  if (pmove.spectator) {
    // pm_onground and the water variables keep their earlier values for a spectator.
    PM_SpectatorMove();
    return;
  }

  PM_NudgePosition();
  Vec3_Copy(pmove.cmd.angles, pmove.angles);

  PM_CategorizePosition();
  // Must come before PM_JumpButton, which sees the timer and returns; otherwise it would replace
  // the launch speed of 310 with the swimming speed.
  if (pm_waterlevel == 2) PM_CheckWaterJump();
  if (pmove.velocity[2] < 0) pmove.waterjumptime = 0;

  if (pmove.cmd.buttons & 2)
    PM_JumpButton();
  else
    pmove.oldbuttons &= ~2;

  // After the jump, which sets pm_onground to -1, so the command that takes off loses no speed to
  // the ground.
  PM_Friction();
  if (pm_waterlevel >= 2)
    PM_WaterMove();
  else
    PM_AirMove();

  // The move may have changed floor and water, so both are found again for the final position.
  PM_CategorizePosition();
}
