// Server physics: one frame advances every entity by the frame time by its
// movement type: think functions when due, players (walking with stair
// steps, flying, swimming, no-clip), pushers that carry and block other
// entities, thrown, bouncing and flying objects and stepping monsters;
// touch functions, water levels and the server clock.
#include <cmath>

#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/sys.h"
#include "core/zone.h"
#include "sim/edict.h"
#include "sim/progs.h"
#include "sim/server.h"
#include "sim/world.h"

namespace {

// Advances the world by one server frame. SV_Physics runs the start-frame function, then gives
// each live edict in index order to the mover for its slot or movement type, and moves the clock
// last. Movers trace and slide through SV_FlyMove, SV_ShoveEntity and SV_DeflectVelocity; both of
// the first two call touch functions, which can free the entity being moved. SV_FlyMove changes an
// origin without linking it into the world, so its callers attach the edict afterwards. Program
// functions take their arguments from the shared globals time, self and other, which must be set
// before each run.
constexpr float STEP_HEIGHT = 18;
// A surface counts as floor when the z of its unit normal is above this, which is a slope of up to
// about 45 degrees.
constexpr float FLOOR_NORMAL_Z = 0.7f;
constexpr int MAX_SLIDE_PLANES = 5;

const vec_xyz vec_zero = {0, 0, 0};

float FrameTime() { return static_cast<float>(host_delta); }

int MoveType(const edict *e) { return static_cast<int>(e->v.move_type); }

int Flags(const edict *e) { return static_cast<int>(e->v.flags); }
void SetFlags(edict *e, int flags) { e->v.flags = static_cast<float>(flags); }

const char *ClassName(const edict *e) {
  const char *name = PR_StringOrNull(e->v.class_name);
  return name ? name : "";
}

// Runs a program function as the given self and other, at server time.
void RunAs(int32_t fn, edict *self, edict *other) {
  // The program's clock is a float copy of sv.time, refreshed before the run because a think
  // function may have left its own due time there.
  pr_global_struct->time = static_cast<float>(sv.time);
  pr_global_struct->self = EDICT_TO_PROG(self);
  pr_global_struct->other = EDICT_TO_PROG(other);
  PR_ExecuteProgram(fn);
}

// The same with other left as it is.
void RunAsSelf(int32_t fn, edict *self) {
  pr_global_struct->time = static_cast<float>(sv.time);
  pr_global_struct->self = EDICT_TO_PROG(self);
  PR_ExecuteProgram(fn);
}

// The flag and the ground entity belong together: SV_PusherMove takes an entity for a rider only
// when the flag is set and ground_entity names the pusher.
void SetGround(edict *e, edict *ground) {
  SetFlags(e, Flags(e) | FLAG_ONGROUND);
  e->v.ground_entity = EDICT_TO_PROG(ground);
}

}  // namespace

// ---- shared services ----------------------------------------------------

void SV_LimitVelocity(edict *e) {
  float limit = Cvar_FloatByName("sv_maxvelocity");
  for (int i = 0; i < 3; i++) {
    // The finite test must come before the clamp: comparisons with NaN are false, so a NaN would
    // pass both limits and spread into the origin.
    if (!std::isfinite(e->v.velocity[i])) {
      Con_PlainMessage("Got a NaN velocity on %s\n", ClassName(e));
      e->v.velocity[i] = 0;
    }
    if (!std::isfinite(e->v.origin[i])) {
      Con_PlainMessage("Got a NaN origin on %s\n", ClassName(e));
      e->v.origin[i] = 0;
    }
    // The limit holds for each axis on its own, not for the length, so a diagonal velocity can
    // still be longer than sv_maxvelocity.
    if (e->v.velocity[i] > limit)
      e->v.velocity[i] = limit;
    else if (e->v.velocity[i] < -limit)
      e->v.velocity[i] = -limit;
  }
}

void SV_ApplyGravity(edict *e) {
  float scale = 1;
  // An entity may carry its own gravity factor. A missing field and a value of 0 both mean the
  // normal factor 1, so 0 does not make an entity weightless.
  if (const int32_t *word = ED_FindFieldValue(e, "gravity")) {
    float value = PR_WordFloat(word);
    if (value != 0) scale = value;
  }
  // With sv_gravity 800, factor 1 and a frame of 0.05 s, the vertical velocity drops by 40.
  e->v.velocity[2] -= scale * Cvar_FloatByName("sv_gravity") * FrameTime();
}

// Runs the think function if it falls due before the end of this frame, at most once per call.
// Returns 0 only when the function freed the edict, and the caller must then leave it alone; not
// being due also returns 1.
int SV_DueThink(edict *e) {
  float t = e->v.next_think;
  if (t <= 0 || t > sv.time + host_delta) return 1;
  // The function sees its own due time, not the frame's: at sv.time 10 with a frame of 0.05, a
  // think set for 10.03 runs at 10.03, and one set for 10.06 waits. An overdue time is raised to
  // sv.time so the program's clock does not run backwards.
  if (t < sv.time) t = static_cast<float>(sv.time);
  // Cleared before the call, so that a new time set by the think function itself survives.
  e->v.next_think = 0;
  float old_frame = e->v.frame;
  pr_global_struct->time = t;
  pr_global_struct->self = EDICT_TO_PROG(e);
  pr_global_struct->other = EDICT_TO_PROG(sv.edicts);
  PR_ExecuteProgram(e->v.think_fn);
  if (e->free) {
    e->send_interval = 0;
    return 0;
  }
  // The client interpolates to the next think when its interval fits a
  // byte of 1/255 s; 25 and 26 (a tenth of a second) are its default.
  e->send_interval = 0;
  if (e->v.next_think != 0 && (MoveType(e) == MOVETYPE_STEPPER || e->v.frame != old_frame)) {
    // A gap of 0.2 s gives 51 and is sent. A gap of 0.1 s gives 25.5, which float error can round
    // to either side, hence the two excluded values.
    long i = std::lround((e->v.next_think - t) * 255.0f);
    e->send_interval = i >= 0 && i <= 255 && i != 25 && i != 26;
  }
  return 1;
}

void SV_TouchPair(edict *e1, edict *e2) {
  // Touches can happen in the middle of a program function that moves an entity, so its self and
  // other are put back afterwards.
  int32_t old_self = pr_global_struct->self;
  int32_t old_other = pr_global_struct->other;
  if (e1->v.touch_fn && static_cast<int>(e1->v.solid_type) != SOLID_NONE) RunAs(e1->v.touch_fn, e1, e2);
  // Tested after the first function has run, so a touch that makes e2 non-solid or clears its
  // touch function prevents this second call.
  if (e2->v.touch_fn && static_cast<int>(e2->v.solid_type) != SOLID_NONE) RunAs(e2->v.touch_fn, e2, e1);
  pr_global_struct->self = old_self;
  pr_global_struct->other = old_other;
}

int SV_DeflectVelocity(const vec_xyz in, const vec_xyz normal, vec_xyz out, float overbounce) {
  int blocked = 0;
  if (normal[2] > 0) blocked |= 1;  // floor
  if (normal[2] == 0) blocked |= 2;  // wall or step
  // An overbounce of 1 removes the part of the velocity going into the surface, and more than 1
  // throws it back. Falling at -50 onto a flat floor gives 0 with 1 and +25 with 1.5. The backoff
  // is complete before out is written, so in and out may be the same vector, as in
  // SV_Physics_Thrown.
  float backoff = Vec3_Dot(in, normal) * overbounce;
  for (int i = 0; i < 3; i++) {
    out[i] = in[i] - normal[i] * backoff;
    // Tiny leftovers are cut to zero so that an object comes to rest instead of creeping.
    if (out[i] > -0.1f && out[i] < 0.1f) out[i] = 0;
  }
  return blocked;
}

// Moves for the given time, sliding along what it hits, in at most four traces. The result is a
// bit set: 1 for a floor, 2 for a wall or step; 3 also means wedged in solid, and 7 a dead stop
// between planes. steptrace may be null; otherwise it receives the last vertical surface hit.
int SV_FlyMove(edict *e, float time, traceoutcome *steptrace) {
  int blocked = 0;
  vec_xyz start_velocity, primal_velocity, new_velocity, end;
  vec_xyz planes[MAX_SLIDE_PLANES];
  int numplanes = 0;
  float time_left = time;
  Vec3_Copy(e->v.velocity, start_velocity);
  Vec3_Copy(e->v.velocity, primal_velocity);

  for (int bump = 0; bump < 4; bump++) {
    if (!e->v.velocity[0] && !e->v.velocity[1] && !e->v.velocity[2]) break;
    Vec3_MulAdd(e->v.origin, time_left, e->v.velocity, end);
    traceoutcome trace = SV_TraceMove(e->v.origin, e->v.mins, e->v.maxs, end, TRACE_NORMAL, e);
    if (trace.allsolid) {  // wedged in solid
      Vec3_Copy(vec_zero, e->v.velocity);
      return 3;
    }
    if (trace.fraction > 0) {  // moved some distance: the clipping starts over
      Vec3_Copy(trace.endpos, e->v.origin);
      // Deflections start from the velocity held when the entity last made headway. Planes hit at
      // one spot are thus all tested against the same input, not against an already bent one.
      Vec3_Copy(e->v.velocity, start_velocity);
      numplanes = 0;
    }
    if (trace.fraction == 1) break;
    if (!trace.ent) Sys_Fatal("SV_FlyMove: !trace.ent");

    if (trace.normal[2] > FLOOR_NORMAL_Z) {
      blocked |= 1;
      // Only a brush entity becomes ground; landing on another kind of entity sets the floor bit
      // but leaves FLAG_ONGROUND alone.
      if (static_cast<int>(trace.ent->v.solid_type) == SOLID_BSP) SetGround(e, trace.ent);
    }
    if (trace.normal[2] == 0) {
      blocked |= 2;
      if (steptrace) *steptrace = trace;
    }
    SV_TouchPair(e, trace.ent);
    // The touch function may have removed the entity, and its fields must not be moved any
    // further.
    if (e->free) break;

    // The fraction applies to the time still left: with 0.1 s left and a hit at 0.25, the next
    // trace covers 0.075 s.
    time_left -= time_left * trace.fraction;
    if (numplanes >= MAX_SLIDE_PLANES) {
      Vec3_Copy(vec_zero, e->v.velocity);
      return 3;
    }
    Vec3_Copy(trace.normal, planes[numplanes]);
    numplanes++;

    // The first plane whose deflection leaves every other plane.
    int i = 0;
    for (; i < numplanes; i++) {
      SV_DeflectVelocity(start_velocity, planes[i], new_velocity, 1);
      int j = 0;
      for (; j < numplanes; j++)
        if (j != i && Vec3_Dot(new_velocity, planes[j]) < 0) break;
      if (j == numplanes) break;
    }
    if (i != numplanes) {
      Vec3_Copy(new_velocity, e->v.velocity);
    } else {
      if (numplanes != 2) {
        Vec3_Copy(vec_zero, e->v.velocity);
        return 7;
      }
      // Two planes form a crease, and only movement along it is possible. For walls facing (1,0,0)
      // and (0,1,0) the cross product is (0,0,1), so a velocity of (0,-40,-20) becomes (0,0,-20).
      // With three or more planes there is no such line and the move stops.
      vec_xyz dir;
      Vec3_Cross(planes[0], planes[1], dir);
      Vec3_Scale(dir, Vec3_Dot(dir, e->v.velocity), e->v.velocity);
    }
    // Never turn back against the original direction: that oscillates in
    // corners.
    if (Vec3_Dot(e->v.velocity, primal_velocity) <= 0) {
      Vec3_Copy(vec_zero, e->v.velocity);
      return blocked;
    }
  }
  return blocked;
}

// One straight move with no sliding, linked at the place where it ends. Linking with true and the
// impact call can both run touch functions, so a caller has to expect that the edict was freed or
// changed.
traceoutcome SV_ShoveEntity(edict *e, const vec_xyz push) {
  vec_xyz end;
  Vec3_Add(e->v.origin, push, end);
  int solid = static_cast<int>(e->v.solid_type);
  int kind = TRACE_NORMAL;
  if (MoveType(e) == MOVETYPE_PROJECTILE)
    kind = TRACE_MISSILE;
  else if (solid == SOLID_TOUCHONLY || solid == SOLID_NONE)
    kind = TRACE_NOMONSTERS;
  traceoutcome trace = SV_TraceMove(e->v.origin, e->v.mins, e->v.maxs, end, kind, e);
  Vec3_Copy(trace.endpos, e->v.origin);
  SV_AttachEdict(e, true);
  if (trace.ent) SV_TouchPair(e, trace.ent);
  return trace;
}

bool SV_UpdateWaterLevel(edict *e) {
  // Probes feet, middle and eyes, and goes higher only when the lower point is in liquid. With
  // origin z 100, mins z -24, maxs z 32 and an eye offset of 22 the heights are 77, 104 and 122.
  // Contents count as liquid from CONT_WATER downwards. The result is true from level 2, which
  // turns off gravity for a walking player.
  vec_xyz point = {e->v.origin[0], e->v.origin[1], e->v.origin[2] + e->v.mins[2] + 1};
  e->v.water_level = 0;
  e->v.water_type = CONT_EMPTY;
  int contents = SV_ContentsAt(point);
  if (contents <= CONT_WATER) {
    e->v.water_type = static_cast<float>(contents);
    e->v.water_level = 1;
    point[2] = e->v.origin[2] + (e->v.mins[2] + e->v.maxs[2]) * 0.5f;
    if (SV_ContentsAt(point) <= CONT_WATER) {
      e->v.water_level = 2;
      point[2] = e->v.origin[2] + e->v.view_offset[2];
      if (SV_ContentsAt(point) <= CONT_WATER) e->v.water_level = 3;
    }
  }
  return e->v.water_level > 1;
}

void SV_WaterTransition(edict *e) {
  int contents = SV_ContentsAt(e->v.origin);
  // A type of zero means no earlier state is known, so it is recorded without a splash. Later
  // calls compare the old type with the new contents before overwriting it, and the sound plays
  // only on crossing between empty and liquid, not from one liquid to another.
  if (!e->v.water_type) {  // just spawned here
    e->v.water_type = static_cast<float>(contents);
    e->v.water_level = 1;
    return;
  }
  if (contents <= CONT_WATER) {
    if (static_cast<int>(e->v.water_type) == CONT_EMPTY) SV_StartSound(e, 0, "misc/h2ohit1.wav", 255, 1);
    e->v.water_type = static_cast<float>(contents);
    e->v.water_level = 1;
  } else {
    if (static_cast<int>(e->v.water_type) != CONT_EMPTY) SV_StartSound(e, 0, "misc/h2ohit1.wav", 255, 1);
    e->v.water_type = CONT_EMPTY;
    e->v.water_level = static_cast<float>(contents);
  }
}

// ---- players --------------------------------------------------------------

// A player found inside solid goes back to its last free position, or to
// the first free one nearby.
static void SV_UnstickPlayer(edict *e) {
  if (!SV_EntityStuck(e)) {
    // Each frame that finds the player free refreshes the fallback position used below.
    Vec3_Copy(e->v.origin, e->v.old_origin);
    return;
  }
  vec_xyz start;
  Vec3_Copy(e->v.origin, start);
  Vec3_Copy(e->v.old_origin, e->v.origin);
  if (!SV_EntityStuck(e)) {
    Con_DevMessage(DEVFLAG_SERVER, "Unstuck.\n");
    SV_AttachEdict(e, true);
    return;
  }
  // Height is the outer loop, so all nine spots at one level are tried before going one unit
  // higher, which keeps the shift small. The 162 candidates are not linked until one is free; when
  // none is, the start position is restored.
  for (int z = 0; z < STEP_HEIGHT; z++)
    for (int x = -1; x <= 1; x++)
      for (int y = -1; y <= 1; y++) {
        e->v.origin[0] = start[0] + static_cast<float>(x);
        e->v.origin[1] = start[1] + static_cast<float>(y);
        e->v.origin[2] = start[2] + static_cast<float>(z);
        if (!SV_EntityStuck(e)) {
          Con_DevMessage(DEVFLAG_SERVER, "Unstuck.\n");
          SV_AttachEdict(e, true);
          return;
        }
      }
  Vec3_Copy(start, e->v.origin);
  Con_DevMessage(DEVFLAG_SERVER, "player is stuck.\n");
}

// Sliding along a wall the view faces into slows the player.
static void SV_ApplyWallFriction(edict *e, const traceoutcome *trace) {
  vec_xyz forward, right, up;
  AnglesToBasis(e->v.view_angle, forward, right, up);
  // Friction starts once the view points far enough into the wall. Looking straight at it gives -1
  // + 0.5 = -0.5, and half of the sideways speed is kept; a dot product of -0.8 keeps 70 percent.
  // At -0.5 or above nothing changes.
  float d = Vec3_Dot(trace->normal, forward) + 0.5f;
  if (d >= 0) return;
  float into = Vec3_Dot(trace->normal, e->v.velocity);
  vec_xyz side;
  for (int i = 0; i < 2; i++) side[i] = e->v.velocity[i] - trace->normal[i] * into;
  e->v.velocity[0] = side[0] * (1 + d);
  e->v.velocity[1] = side[1] * (1 + d);
}

// A player caught on a corner tries small moves in eight directions.
static int SV_TryFreePlayer(edict *e, const vec_xyz old_velocity) {
  static const float dirs[8][2] = {{2, 0}, {0, 2}, {-2, 0}, {0, -2}, {2, 2}, {-2, 2}, {2, -2}, {-2, -2}};
  vec_xyz start;
  Vec3_Copy(e->v.origin, start);
  for (const auto &d : dirs) {
    // A nudge of 2 units is followed by a tenth of a second at the old horizontal velocity. The
    // try counts only if it got more than 4 units away on x or y; otherwise the next direction
    // starts from the same spot.
    vec_xyz push = {d[0], d[1], 0};
    SV_ShoveEntity(e, push);
    e->v.velocity[0] = old_velocity[0];
    e->v.velocity[1] = old_velocity[1];
    e->v.velocity[2] = 0;
    traceoutcome steptrace{};
    int clip = SV_FlyMove(e, 0.1f, &steptrace);
    if (std::fabs(start[1] - e->v.origin[1]) > 4 || std::fabs(start[0] - e->v.origin[0]) > 4) return clip;
    Vec3_Copy(start, e->v.origin);
  }
  Vec3_Copy(vec_zero, e->v.velocity);
  return 7;
}

// The slide move, and when it hit a wall or step, the same move from 18
// units higher set down again; the step is kept only when it lands on a
// floor.
static void SV_PlayerWalkMove(edict *e) {
  float dt = FrameTime();
  bool was_on_ground = Flags(e) & FLAG_ONGROUND;
  // Cleared before the move so that being on the ground has to be earned again by this frame's
  // traces; the old state is kept to decide about stepping.
  SetFlags(e, Flags(e) & ~FLAG_ONGROUND);
  vec_xyz old_origin, old_velocity;
  Vec3_Copy(e->v.origin, old_origin);
  Vec3_Copy(e->v.velocity, old_velocity);
  traceoutcome steptrace{};
  int clip = SV_FlyMove(e, dt, &steptrace);

  if (!(clip & 2)) return;
  // Stepping needs a start from the ground or from water, so a jumping player does not climb
  // ledges in mid-air.
  if (!was_on_ground && e->v.water_level == 0) return;
  if (MoveType(e) != MOVETYPE_WALKER) return;
  if (Cvar_FloatByName("sv_nostep") != 0) return;
  if (Flags(e) & FLAG_WATERJUMP) return;

  // The plain slide result is saved because the attempt below starts over from the old origin, and
  // may have to be dropped.
  vec_xyz nostep_origin, nostep_velocity;
  Vec3_Copy(e->v.origin, nostep_origin);
  Vec3_Copy(e->v.velocity, nostep_velocity);

  Vec3_Copy(old_origin, e->v.origin);
  const vec_xyz upmove = {0, 0, STEP_HEIGHT};
  // The vertical velocity is set to zero for the raised slide, so the frame's fall is added to the
  // way down: at -100 and 0.05 s the drop is 18 + 5 = 23 units.
  const vec_xyz downmove = {0, 0, -STEP_HEIGHT + old_velocity[2] * dt};
  SV_ShoveEntity(e, upmove);
  e->v.velocity[0] = old_velocity[0];
  e->v.velocity[1] = old_velocity[1];
  e->v.velocity[2] = 0;
  clip = SV_FlyMove(e, dt, &steptrace);

  // Blocked with less than 1/32 unit of progress on both axes means the raised move was caught as
  // well.
  if (clip && std::fabs(old_origin[1] - e->v.origin[1]) < 0.03125f &&
      std::fabs(old_origin[0] - e->v.origin[0]) < 0.03125f)
    clip = SV_TryFreePlayer(e, old_velocity);
  if (clip & 2) SV_ApplyWallFriction(e, &steptrace);

  traceoutcome down = SV_ShoveEntity(e, downmove);
  if (down.normal[2] > FLOOR_NORMAL_Z) {
    if (static_cast<int>(e->v.solid_type) == SOLID_BSP) SetGround(e, down.ent);
  } else {
    // Stepped up onto nothing it can stand on: keep the move without the step.
    Vec3_Copy(nostep_origin, e->v.origin);
    Vec3_Copy(nostep_velocity, e->v.velocity);
  }
}

static void SV_Physics_Thrown(edict *e);

static void SV_Physics_client(edict *e, int num) {
  // Edict 0 is the world, so player edict n belongs to client slot n - 1.
  if (!svs.clients[num - 1].active) return;
  float dt = FrameTime();
  // The order matters: the pre-think may change velocity or movement type, so the limit and the
  // switch come after it, and the post-think sees the finished, linked position. A player freed by
  // its think function skips the rest.
  RunAsSelf(pr_global_struct->player_pre_think_fn, e);
  SV_LimitVelocity(e);

  switch (MoveType(e)) {
    case MOVETYPE_STILL:
      if (!SV_DueThink(e)) return;
      break;
    case MOVETYPE_WALKER:
      if (!SV_DueThink(e)) return;
      if (!SV_UpdateWaterLevel(e) && !(Flags(e) & FLAG_WATERJUMP)) SV_ApplyGravity(e);
      SV_UnstickPlayer(e);
      SV_PlayerWalkMove(e);
      break;
    case MOVETYPE_THROWN:
    case MOVETYPE_BOUNCER:
      SV_Physics_Thrown(e);
      break;
    case MOVETYPE_FLYER:
      if (!SV_DueThink(e)) return;
      SV_FlyMove(e, dt, nullptr);
      break;
    case MOVETYPE_GHOST:
      if (!SV_DueThink(e)) return;
      // No trace is made, so the player passes through walls.
      Vec3_MulAdd(e->v.origin, dt, e->v.velocity, e->v.origin);
      break;
    default:
      Sys_Fatal("SV_Physics_client: bad movetype %i", MoveType(e));
  }
  // The slide and no-clip moves changed the origin without linking, and the walking move may have
  // gone back to its unstepped position, so the final place is linked here.
  SV_AttachEdict(e, true);
  RunAsSelf(pr_global_struct->player_post_think_fn, e);
}

// ---- other movement types ---------------------------------------------------

static void SV_Physics_Ghost(edict *e) {
  if (!SV_DueThink(e)) return;
  float dt = FrameTime();
  Vec3_MulAdd(e->v.angles, dt, e->v.angular_velocity, e->v.angles);
  Vec3_MulAdd(e->v.origin, dt, e->v.velocity, e->v.origin);
  // Linked without touching triggers, unlike the other moving types.
  SV_AttachEdict(e, false);
}

static void SV_Physics_Thrown(edict *e) {
  if (!SV_DueThink(e)) return;
  // A resting object needs no traces. It stays put until something clears the flag, as
  // SV_PusherMove does for what it moves.
  if (Flags(e) & FLAG_ONGROUND) return;
  SV_LimitVelocity(e);
  // Read after the think function, which may have changed it, and kept in a local because the
  // touch functions during the move may change it again.
  int type = MoveType(e);
  if (type != MOVETYPE_FLYER && type != MOVETYPE_PROJECTILE) SV_ApplyGravity(e);
  float dt = FrameTime();
  Vec3_MulAdd(e->v.angles, dt, e->v.angular_velocity, e->v.angles);
  vec_xyz move;
  Vec3_Scale(e->v.velocity, dt, move);
  traceoutcome trace = SV_ShoveEntity(e, move);
  if (trace.fraction == 1 || e->free) return;

  SV_DeflectVelocity(e->v.velocity, trace.normal, e->v.velocity, type == MOVETYPE_BOUNCER ? 1.5f : 1.0f);
  // A bouncer rests once its rebound is below 60: hitting a flat floor at -100 gives +50 and stops
  // it, while -200 gives +100 and it goes on. Other types stop on the first floor they hit. The
  // spin is cleared too, so the object does not turn while lying still.
  if (trace.normal[2] > FLOOR_NORMAL_Z && (e->v.velocity[2] < 60 || type != MOVETYPE_BOUNCER)) {
    SetGround(e, trace.ent);
    Vec3_Copy(vec_zero, e->v.velocity);
    Vec3_Copy(vec_zero, e->v.angular_velocity);
  }
  SV_WaterTransition(e);
}

static void SV_Physics_Stepper(edict *e) {
  if (!(Flags(e) & (FLAG_ONGROUND | FLAG_FLY | FLAG_SWIM))) {
    float gravity = Cvar_FloatByName("sv_gravity");
    // Measured before the move, because landing removes the downward speed. With sv_gravity 800,
    // falling faster than 80 makes the landing audible.
    bool hard_landing = e->v.velocity[2] < gravity * -0.1f;
    SV_ApplyGravity(e);
    SV_LimitVelocity(e);
    SV_FlyMove(e, FrameTime(), nullptr);
    SV_AttachEdict(e, true);
    if ((Flags(e) & FLAG_ONGROUND) && hard_landing) SV_StartSound(e, 0, "demon/dland2.wav", 255, 1);
  }
  if (!SV_DueThink(e)) return;
  SV_WaterTransition(e);
}

// Moves the pusher and everything it carries or runs into; the move is
// undone when something it cannot push stays in its way.
static void SV_PusherMove(edict *p, float movetime) {
  if (!p->v.velocity[0] && !p->v.velocity[1] && !p->v.velocity[2]) {
    // A pusher standing still keeps its own clock running, since its think times are compared with
    // local_time and not with sv.time.
    p->v.local_time += movetime;
    return;
  }
  vec_xyz move, mins, maxs, pusher_origin;
  Vec3_Scale(p->v.velocity, movetime, move);
  Vec3_Add(p->v.abs_min, move, mins);
  Vec3_Add(p->v.abs_max, move, maxs);
  Vec3_Copy(p->v.origin, pusher_origin);
  Vec3_Add(p->v.origin, move, p->v.origin);
  p->v.local_time += movetime;
  // The pusher is linked at its destination first, so the stuck tests below find whatever it now
  // overlaps.
  SV_AttachEdict(p, false);

  // Touch functions may spawn edicts while the loop runs: the arrays hold
  // the edicts that existed when it started, and only those are visited.
  int count = sv.num_edicts;
  int mark = Hunk_TakeLowMark();
  auto **moved = static_cast<edict **>(Hunk_Alloc(count * static_cast<int>(sizeof(edict *)), "moved"));
  auto *moved_from = static_cast<vec_xyz *>(Hunk_Alloc(count * static_cast<int>(sizeof(vec_xyz)), "movedfrom"));
  int num_moved = 0;
  int32_t pusher_value = EDICT_TO_PROG(p);

  for (int n = 1; n < count && n < sv.num_edicts; n++) {
    edict *check = EDICT_NUM(n);
    if (check->free) continue;
    int type = MoveType(check);
    if (type == MOVETYPE_PUSH || type == MOVETYPE_STILL || type == MOVETYPE_GHOST) continue;
    bool riding = (Flags(check) & FLAG_ONGROUND) && check->v.ground_entity == pusher_value;
    if (!riding) {
      // A cheap box test against the destination drops distant entities before the costlier stuck
      // test. Riders skip both, as they must be carried even when nothing overlaps.
      if (check->v.abs_min[0] >= maxs[0] || check->v.abs_min[1] >= maxs[1] || check->v.abs_min[2] >= maxs[2] ||
          check->v.abs_max[0] <= mins[0] || check->v.abs_max[1] <= mins[1] || check->v.abs_max[2] <= mins[2])
        continue;
      if (!SV_EntityStuck(check)) continue;
    }
    if (type != MOVETYPE_WALKER) SetFlags(check, Flags(check) & ~FLAG_ONGROUND);

    vec_xyz check_origin;
    Vec3_Copy(check->v.origin, check_origin);
    // Recorded before the shove, so the entity that turns out to block the move is in the undo
    // list too.
    Vec3_Copy(check->v.origin, moved_from[num_moved]);
    moved[num_moved++] = check;

    // The pusher is made non-solid for the shove, or it would stop the very entity it is carrying.
    p->v.solid_type = SOLID_NONE;
    SV_ShoveEntity(check, move);
    p->v.solid_type = SOLID_BSP;

    if (!SV_EntityStuck(check)) continue;
    // An entity without width is already a point and does not hold the pusher up.
    if (check->v.mins[0] == check->v.maxs[0]) continue;
    int solid = static_cast<int>(check->v.solid_type);
    if (solid == SOLID_NONE || solid == SOLID_TOUCHONLY) {
      // A corpse in the way becomes a point and lets the pusher by.
      check->v.mins[0] = check->v.mins[1] = 0;
      Vec3_Copy(check->v.mins, check->v.maxs);
      continue;
    }

    Vec3_Copy(check_origin, check->v.origin);
    SV_AttachEdict(check, true);
    Vec3_Copy(pusher_origin, p->v.origin);
    SV_AttachEdict(p, false);
    // Taking the time back as well keeps local_time in step with the position, so the pusher still
    // covers its full distance later.
    p->v.local_time -= movetime;
    if (p->v.blocked_fn) RunAs(p->v.blocked_fn, p, check);
    for (int i = 0; i < num_moved; i++) {
      Vec3_Copy(moved_from[i], moved[i]->v.origin);
      SV_AttachEdict(moved[i], false);
    }
    Hunk_FreeToLowMark(mark);
    return;
  }
  Hunk_FreeToLowMark(mark);
}

static void SV_RunPusher(edict *p) {
  float dt = FrameTime();
  float old_local_time = p->v.local_time;
  float think_time = p->v.next_think;
  float movetime = dt;
  // The move is cut short at the think time so the pusher does not overshoot: local time 4, think
  // time 4.03 and a frame of 0.05 give a move of 0.03. With no think pending the time is 0,
  // movetime becomes 0 and the pusher stays where it is.
  if (think_time < p->v.local_time + dt) {
    movetime = think_time - p->v.local_time;
    if (movetime < 0) movetime = 0;
  }
  if (movetime != 0) SV_PusherMove(p, movetime);
  // The think runs only when local_time has passed it in this call. A blocked move has put
  // local_time back, so the think waits until the pusher really arrives.
  if (think_time > old_local_time && think_time <= p->v.local_time) {
    p->v.next_think = 0;
    RunAs(p->v.think_fn, p, sv.edicts);
  }
}

// ---- the frame ------------------------------------------------------------------

void SV_Physics() {
  RunAs(pr_global_struct->start_frame_fn, sv.edicts, sv.edicts);
  // The count is read again on each pass, so entities spawned during the frame at the end of the
  // list are moved in the same frame.
  for (int n = 0; n < sv.num_edicts; n++) {
    edict *e = EDICT_NUM(n);
    if (e->free) continue;
    // Relinks entities that have not moved, so their trigger touches are checked as well. The
    // value counts frames and goes down by one after the loop.
    if (pr_global_struct->force_retouch != 0) SV_AttachEdict(e, true);
    if (n > 0 && n <= svs.maxclients) {
      SV_Physics_client(e, n);
      continue;
    }
    switch (MoveType(e)) {
      case MOVETYPE_PUSH:
        SV_RunPusher(e);
        break;
      case MOVETYPE_STILL:
        SV_DueThink(e);
        break;
      case MOVETYPE_GHOST:
        SV_Physics_Ghost(e);
        break;
      case MOVETYPE_STEPPER:
        SV_Physics_Stepper(e);
        break;
      case MOVETYPE_THROWN:
      case MOVETYPE_BOUNCER:
      case MOVETYPE_FLYER:
      case MOVETYPE_PROJECTILE:
        SV_Physics_Thrown(e);
        break;
      default:
        Sys_Fatal("SV_Physics: bad movetype %i", MoveType(e));
    }
  }
  if (pr_global_struct->force_retouch != 0) pr_global_struct->force_retouch -= 1;
  // The clock moves last: the whole frame runs at its start time, and SV_DueThink adds host_delta
  // itself to find the end.
  sv.time += host_delta;
}
