// A compiled room for the movement tests: floor, walls, a pillar, a walled
// pocket, a pit, a water pool, and three brush submodels (a step block, a
// door and a platform) spawned as pushers; a small program whose frame,
// think, touch and blocked functions record their calls in globals; and a
// player in client slot 0.
#pragma once

#include <string>

#include "core/cvar.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "sim/edict.h"
#include "sim/model.h"
#include "sim/progs.h"
#include "sim/server.h"
#include "sim/world.h"
#include "world_env.h"

namespace physics_test {

// Cells are 32 units across and 16 high; rows run north (largest y) to
// south.  Layer 0 and the three floor layers above it are solid except the
// pool (x 320..416, y 192..288, water up to z 64) and the pit (x 320..416,
// y 32..96, down to z 16).  The room's floor is z 64 and its ceiling z 176.
// The step block '1' (x 160..224, y 64..128, z 64..80), the door '2' (x
// 64..128, y 192..224, z 64..112) and the platform '3' (x 160..224, y
// 224..288, z 64..80) are submodels 1, 2 and 3.  The pillar is x 256..288,
// y 128..192; the pocket x 32..64, y 32..64.
inline const char *const kRoom = R"(cell 32 16
material # solid wall
material ~ water *water
material 1 model 1 step
material 2 model 2 door
material 3 model 3 platform
texture wall bricks 5 1
texture *water liquid 13 11
texture step checker 2 9
texture door checker 3 9
texture platform checker 4 9
layer
##############
##############
##############
##############
##############
##############
##############
##############
##############
##############
end
layer 3
##############
##########~~~#
##########~~~#
##########~~~#
##############
##############
##############
##########...#
##########...#
##############
end
layer
##############
#....33......#
#....33......#
#.22.........#
#.......#....#
#.......#....#
#....11......#
##...11......#
#.#..........#
##############
end
layer 2
##############
#............#
#............#
#.22.........#
#.......#....#
#.......#....#
#............#
##...........#
#.#..........#
##############
end
layer 4
##############
#............#
#............#
#............#
#.......#....#
#.......#....#
#............#
##...........#
#.#..........#
##############
end
layer
##############
##############
##############
##############
##############
##############
##############
##############
##############
##############
end
)";

constexpr float kFloor = 64;

// The recording program: globals the engine's calls leave behind.
inline const char *const kProgram = R"(
set start_frame_fn = start_frame
set player_pre_think_fn = pre_think
set player_post_think_fn = post_think
global float frames
global float pre_thinks
global float post_thinks
global float thinks
global float think_time
global float touches
global float blocks
global entity blocked_self
global entity blocked_other
global float next_interval
builtin 67 move_to_goal(float dist)
function start_frame()
  ADD_F frames, 1, frames
end
function pre_think()
  ADD_F pre_thinks, 1, pre_thinks
end
function post_think()
  ADD_F post_thinks, 1, post_thinks
end
// Records its time and thinks again after next_interval when it is set.
function record_think()
  local pointer p
  local float t
  ADD_F thinks, 1, thinks
  STORE_F time, think_time
  IFNOT next_interval, done
  ADD_F time, next_interval, t
  ADDRESS self, next_think, p
  STOREP_F t, p
done:
end
function release_think()
  ADD_F thinks, 1, thinks
end
function count_touch()
  ADD_F touches, 1, touches
end
function door_blocked()
  ADD_F blocks, 1, blocks
  STORE_ENT self, blocked_self
  STORE_ENT other, blocked_other
end
// A walking monster's think: a step toward its goal every tenth of a second.
function chase_think()
  local pointer p
  local float t
  STORE_F 8, parm0
  CALL1 move_to_goal
  ADD_F time, 0.1, t
  ADDRESS self, next_think, p
  STOREP_F t, p
end
)";

inline void DeclareServerVariables() {
  static const char *const vars[][2] = {
      {"sv_friction", "4"},     {"sv_stopspeed", "100"}, {"sv_gravity", "800"},  {"sv_maxvelocity", "2000"},
      {"sv_nostep", "0"},       {"edgefriction", "2"},   {"sv_maxspeed", "320"}, {"sv_accelerate", "10"},
      {"sv_altnoclip", "1"},    {"sv_idealpitchscale", "0.8"},
  };
  for (const auto &v : vars) {
    if (!Cvar_Lookup(v[0])) Cvar_Declare(v[0], v[1], 0);
    Cvar_Assign(v[0], v[1]);
  }
}

inline float GlobalF(const char *name) {
  const progsdef *d = ED_GlobalDefByName(name);
  EXPECT_NE(nullptr, d) << name;
  return d ? PR_WordFloat(pr_globals + d->ofs) : 0;
}

inline int32_t GlobalE(const char *name) {
  const progsdef *d = ED_GlobalDefByName(name);
  EXPECT_NE(nullptr, d) << name;
  return d ? pr_globals[d->ofs] : 0;
}

inline void SetGlobalF(const char *name, float value) {
  const progsdef *d = ED_GlobalDefByName(name);
  ASSERT_NE(nullptr, d) << name;
  PR_SetWordFloat(pr_globals + d->ofs, value);
}

// Starts the room with the recording program (or another) and the
// movement variables at their defaults; frame time 0.05 s.
inline void StartRoom(const std::string &program = kProgram, int maxclients = 1) {
  // The server's variables live on the hunk below the level mark.
  world_test::StartWorld("physroom", kRoom, program, maxclients, 128, [] {
    world_test::WorldSetup();
    DeclareServerVariables();
  });
  sv.state = SS_ACTIVE;
  sv.time = 1.0;
  host_delta = 0.05;
  if (cvar_developer) Cvar_Assign("developer", "0");
}

// A pusher of brush submodel n (1..3) at origin.
inline edict *SpawnBrush(int n, const vec_xyz origin) {
  edict *e = ED_Alloc();
  model *m = sv.models[n + 1];
  e->v.model_index = static_cast<float>(n + 1);
  e->v.model_name = PR_SetString(sv.model_precache[n + 1]);
  Vec3_Copy(m->mins, e->v.mins);
  Vec3_Copy(m->maxs, e->v.maxs);
  Vec3_Sub(m->maxs, m->mins, e->v.size);
  Vec3_Copy(origin, e->v.origin);
  e->v.solid_type = SOLID_BSP;
  e->v.move_type = MOVETYPE_PUSH;
  SV_AttachEdict(e, false);
  return e;
}

// The player of slot 0: the player's box, walking, standing at origin.
inline edict *SpawnPlayer(const vec_xyz origin, int slot = 0) {
  clientslot *c = &svs.clients[slot];
  c->active = 1;
  c->spawned = 1;
  edict *e = c->player;
  ED_Wipe(e);
  e->free = 0;
  const vec_xyz mins = {-16, -16, -24}, maxs = {16, 16, 32};
  Vec3_Copy(mins, e->v.mins);
  Vec3_Copy(maxs, e->v.maxs);
  Vec3_Sub(maxs, mins, e->v.size);
  Vec3_Copy(origin, e->v.origin);
  Vec3_Copy(origin, e->v.old_origin);
  e->v.view_offset[2] = 22;
  e->v.health = 100;
  e->v.solid_type = SOLID_SLIDINGBOX;
  e->v.move_type = MOVETYPE_WALKER;
  e->v.class_name = world_test::HunkString("player");
  SV_AttachEdict(e, false);
  return e;
}

// A monster box (-16..16, 0..40 high) at origin.
inline edict *SpawnMonster(const vec_xyz origin, int flags, int movetype = MOVETYPE_STEPPER) {
  const vec_xyz mins = {-16, -16, -24}, maxs = {16, 16, 16};
  edict *e = world_test::SpawnBox(origin, mins, maxs, SOLID_SLIDINGBOX);
  e->v.move_type = static_cast<float>(movetype);
  e->v.flags = static_cast<float>(flags | FLAG_MONSTER);
  e->v.yaw_speed = 20;
  return e;
}

inline void RunFrames(int n) {
  for (int i = 0; i < n; i++) SV_Physics();
}

}  // namespace physics_test
