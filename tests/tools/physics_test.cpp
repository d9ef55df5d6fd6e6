// Server physics on a compiled room: think timing, falling and bouncing
// objects, walking with stair steps and wall slides, unsticking, pushers
// that carry, push and are blocked, water levels, retouching and the
// fatal movement types.
#include <cmath>
#include <limits>

#include "core/console.h"
#include "core/core_env.h"
#include "physics_env.h"
#include "support/traps.h"

namespace {

using namespace physics_test;

class Physics : public ::testing::Test {
 protected:
  void SetUp() override { StartRoom(); }
};

// A box of half size h standing still in the open.
edict *Box(const vec_xyz origin, float h, int movetype, int solid = SOLID_BOX) {
  const vec_xyz mins = {-h, -h, -h}, maxs = {h, h, h};
  edict *e = world_test::SpawnBox(origin, mins, maxs, solid);
  e->v.move_type = static_cast<float>(movetype);
  return e;
}

// The clock starts at 1.0 and the frame ends at 1.1. A think at 1.05 falls inside and sees 1.05,
// one at 0.5 is late and sees 1.0, and one at 1.2 has to wait. Zero and negative times mean that
// no think is set.
TEST_F(Physics, ThinksRunWhenDueWithTheirOwnTime) {
  struct Case {
    float next_think;
    float frame_time;
    int thinks;
    float time;
  } cases[] = {
      {1.05f, 0.1f, 1, 1.05f},  // due within this frame: runs at its own time
      {0.5f, 0.1f, 1, 1.0f},    // overdue: runs at the server time
      {1.2f, 0.1f, 0, 0},       // later
      {0, 0.1f, 0, 0},          // never set
      {-1, 0.1f, 0, 0},
  };
  for (const Case &c : cases) {
    StartRoom();
    host_delta = c.frame_time;
    const vec_xyz at = {100, 100, 120};
    edict *e = Box(at, 8, MOVETYPE_STILL);
    e->v.think_fn = Fn("record_think");
    e->v.next_think = c.next_think;
    SV_Physics();
    EXPECT_EQ(c.thinks, GlobalF("thinks")) << c.next_think;
    if (c.thinks) {
      EXPECT_FLOAT_EQ(c.time, GlobalF("think_time"));
      // next_interval is 0 after StartRoom, so record_think does not ask to run again and the
      // cleared time stays.
      EXPECT_EQ(0, e->v.next_think);
    }
  }
  EXPECT_NEAR(1.1, sv.time, 1e-6);  // the clock advanced by the frame
  EXPECT_EQ(1, GlobalF("frames"));
}

// The think runs at 1.0 and sets the next one at 1.0 plus the interval. Only 0.05 raises the flag:
// 0.1 does not, and neither does 2.0, so differing from 0.1 is not enough.
TEST_F(Physics, StepperSendIntervalFollowsTheNextThink) {
  struct Case {
    float interval;
    int flag;
  } cases[] = {{0.1f, 0}, {0.05f, 1}, {2.0f, 0}};
  for (const Case &c : cases) {
    StartRoom();
    const vec_xyz at = {100, 100, kFloor + 24};
    edict *e = SpawnMonster(at, FLAG_ONGROUND);
    e->v.think_fn = Fn("record_think");
    e->v.next_think = 1.0f;
    SetGlobalF("next_interval", c.interval);
    SV_Physics();
    EXPECT_EQ(c.flag, e->send_interval) << c.interval;
  }
}

TEST_F(Physics, ADroppedBoxLandsOnTheFloorAndStays) {
  const vec_xyz at = {100, 100, 150};
  edict *e = Box(at, 8, MOVETYPE_THROWN);
  // Two seconds of frames. The fall of 78 units at gravity 800 takes about 0.44 s, which leaves
  // ample time to settle.
  RunFrames(40);
  EXPECT_TRUE(static_cast<int>(e->v.flags) & FLAG_ONGROUND);
  EXPECT_NEAR(kFloor + 8, e->v.origin[2], 0.1);
  EXPECT_EQ(0, e->v.velocity[2]);
  EXPECT_EQ(sv.edicts, PROG_TO_EDICT(e->v.ground_entity));
  float rest = e->v.origin[2];
  RunFrames(5);
  EXPECT_EQ(rest, e->v.origin[2]);
}

TEST_F(Physics, LandingBouncesOnlyFastBouncers) {
  Cvar_Assign("sv_gravity", "0");
  struct Case {
    int movetype;
    float speed;
    bool rests;
    float after;  // vertical speed after the landing frame
  } cases[] = {
      {MOVETYPE_BOUNCER, 200, false, 100},
      {MOVETYPE_BOUNCER, 100, true, 0},  // 100 comes back as 50: below 60
      {MOVETYPE_THROWN, 100, true, 0},
      {MOVETYPE_THROWN, 200, true, 0},
  };
  for (const Case &c : cases) {
    StartRoom();
    // StartRoom's set-up can put 800 back, so the zero is given after it. Without gravity the
    // landing speed is exactly the one set below.
    Cvar_Assign("sv_gravity", "0");
    const vec_xyz at = {100, 100, kFloor + 8 + 2};
    edict *e = Box(at, 8, c.movetype);
    // The gap to the floor is 2 units and even the slower speed covers 5 in a frame, so each case
    // lands in its single frame. A bouncer returns with half its speed: 200 becomes 100.
    e->v.velocity[2] = -c.speed;
    e->v.angular_velocity[1] = 90;
    SV_Physics();
    EXPECT_EQ(c.rests, (static_cast<int>(e->v.flags) & FLAG_ONGROUND) != 0) << c.movetype << " " << c.speed;
    EXPECT_NEAR(c.after, e->v.velocity[2], 0.01);
    if (c.rests) {
      EXPECT_EQ(0, e->v.angular_velocity[1]);
    }
  }
  Cvar_Assign("sv_gravity", "800");
}

TEST_F(Physics, EnteringWaterSoundsOnce) {
  sv.sound_precache[1] = world_test::HunkText("misc/h2ohit1.wav");
  const vec_xyz at = {368, 240, 120};
  edict *e = Box(at, 4, MOVETYPE_THROWN);
  e->v.water_type = CONT_EMPTY;  // has been in the air
  int sounds = 0;
  for (int i = 0; i < 60; i++) {
    // Emptied before each frame, so bytes found afterwards were sent by that frame and one sound
    // is not counted twice.
    SZ_Reset(&sv.datagram);
    SV_Physics();
    if (sv.datagram.used) {
      EXPECT_EQ(svc_sound, sv.datagram.bytes[0]);
      sounds++;
    }
  }
  EXPECT_EQ(1, sounds);
  EXPECT_EQ(CONT_WATER, e->v.water_type);
  EXPECT_EQ(1, e->v.water_level);
}

// Walks the player east along the step strip for 0.4 s: onto the block,
// not off its far side.
float WalkIntoStep(float step_offset) {
  // The block's top lies 16 + step_offset above the floor, so offsets 2 and 3 make steps of 18 and
  // 19 units.
  const vec_xyz block = {0, 0, step_offset};
  SpawnBrush(1, block);
  const vec_xyz start = {112, 96, kFloor + 24 + 0.1f};
  edict *p = SpawnPlayer(start);
  for (int i = 0; i < 8; i++) {
    // Set anew each frame so that a loss of speed does not add up. Eight frames of 10 units take
    // the player from x 112 to about 192, the middle of the block.
    p->v.velocity[0] = 200;
    SV_Physics();
  }
  return p->v.origin[2];
}

TEST_F(Physics, WalkersClimbEighteenUnitStepsButNotNineteen) {
  float top = kFloor + 16;
  EXPECT_NEAR(top + 2 + 24, WalkIntoStep(2), 0.1);
  StartRoom();
  EXPECT_NEAR(kFloor + 24, WalkIntoStep(3), 0.1);
  edict *p = svs.clients[0].player;
  EXPECT_NEAR(160 - 16, p->v.origin[0], 0.1);  // against the step's face
  StartRoom();
  // With stepping turned off even the 18 unit step, climbed above, holds the player at floor
  // height.
  Cvar_Assign("sv_nostep", "1");
  EXPECT_NEAR(kFloor + 24, WalkIntoStep(2), 0.1);
  Cvar_Assign("sv_nostep", "0");
}

TEST_F(Physics, WallsKeepTheParallelSpeedUnlessFacedInto) {
  struct Case {
    float yaw;
    float speed_x;
  } cases[] = {{0, 100}, {-90, 50}};  // facing along the wall, facing into it
  for (const Case &c : cases) {
    StartRoom();
    // The box's south side is at y 34, 2 units from the wall at 32, and the frame would carry it
    // 5, so it hits the wall within the frame.
    const vec_xyz start = {280, 50, kFloor + 24 + 0.1f};
    edict *p = SpawnPlayer(start);
    p->v.flags = FLAG_ONGROUND;
    p->v.view_angle[1] = c.yaw;
    p->v.velocity[0] = 100;
    p->v.velocity[1] = -100;
    SV_Physics();
    // Facing straight into the wall halves the speed along it. The position check below holds for
    // both cases, so the distance of this frame is not halved.
    EXPECT_NEAR(c.speed_x, p->v.velocity[0], 0.5) << c.yaw;
    EXPECT_EQ(0, p->v.velocity[1]);
    EXPECT_NEAR(32 + 16, p->v.origin[1], 0.1);
    EXPECT_GT(p->v.origin[0], 280 + 4);
  }
}

TEST_F(Physics, SunkenPlayersAreLiftedOrReportedStuck) {
  Cvar_Assign("developer", "256");
  {
    // The feet are 5 units inside the floor, near enough to be lifted out; the second player's are
    // 44 inside and it must stay where it is.
    const vec_xyz sunk = {100, 100, kFloor + 24 - 5};
    edict *p = SpawnPlayer(sunk);
    ConsoleCapture out;
    SV_Physics();
    EXPECT_NE(std::string::npos, out.Text().find("Unstuck.")) << out.Text();
    EXPECT_NEAR(kFloor + 24, p->v.origin[2], 0.1);
  }
  StartRoom();
  // StartRoom sets developer to 0, so it has to be raised again before the second player is tried.
  Cvar_Assign("developer", "256");
  {
    const vec_xyz deep = {100, 100, kFloor - 20};
    edict *p = SpawnPlayer(deep);
    ConsoleCapture out;
    SV_Physics();
    EXPECT_NE(std::string::npos, out.Text().find("player is stuck.")) << out.Text();
    EXPECT_EQ(kFloor - 20, p->v.origin[2]);
  }
  Cvar_Assign("developer", "0");
}

// The door (x 64..128, front face y 224) moving north at 100 units a
// second toward a player at y 256 with the north wall at y 288.
edict *SpawnDoor(float seconds) {
  const vec_xyz zero = {0, 0, 0};
  edict *door = SpawnBrush(2, zero);
  door->v.velocity[1] = 100;
  // A pusher's think time runs on its own clock, which starts at 0, and not on the server's, which
  // is already at 1.0. The value is therefore the length of the move: 0.2 s at 100 units a second
  // is 20 units.
  door->v.next_think = seconds;
  door->v.think_fn = Fn("record_think");
  door->v.blocked_fn = Fn("door_blocked");
  return door;
}

struct DoorScene {
  edict *door, *player;
  explicit DoorScene(float seconds) {
    door = SpawnDoor(seconds);
    const vec_xyz at = {96, 256, kFloor + 24 + 0.1f};
    player = SpawnPlayer(at);
    player->v.flags = FLAG_ONGROUND;
  }
};

TEST_F(Physics, DoorsPushPlayers) {
  DoorScene s(0.2f);
  RunFrames(6);
  EXPECT_NEAR(20, s.door->v.origin[1], 0.01);
  EXPECT_EQ(1, GlobalF("thinks"));  // the door's think at the end of its move
  EXPECT_GE(s.player->v.origin[1] - 16, 224 + 20 - 0.01);
  // After three frames the door's front is at y 239, just short of the player's side at 240. The
  // fourth moves it to 244 and shifts the player by the full 5 units of that frame, not by the
  // overlap of 4, so 256 becomes 261.
  EXPECT_NEAR(261, s.player->v.origin[1], 0.5);
  EXPECT_EQ(0, GlobalF("blocks"));
}

TEST_F(Physics, ABlockedDoorCallsItsBlockedFunctionAndStays) {
  DoorScene s(1.0f);
  // The door's offset is never negative here, so -1 marks that no block has been seen yet.
  float door_at_block = -1;
  for (int i = 0; i < 20; i++) {
    SV_Physics();
    if (GlobalF("blocks") && door_at_block < 0) door_at_block = s.door->v.origin[1];
  }
  ASSERT_GT(GlobalF("blocks"), 0);
  EXPECT_EQ(EDICT_TO_PROG(s.door), GlobalE("blocked_self"));
  EXPECT_EQ(EDICT_TO_PROG(s.player), GlobalE("blocked_other"));
  // The player is left where the last push that fitted put it, short of
  // the wall; the door goes back each time it tries and never enters it.
  float player_south = s.player->v.origin[1] + s.player->v.mins[1];
  EXPECT_LE(s.player->v.origin[1] + s.player->v.maxs[1], 288);
  // The pushes put the player at 261, 266 and 271. One more would bring its north side to 292,
  // beyond the wall at 288, so it stops less than one 5 unit push short of the wall.
  EXPECT_GT(player_south, 288 - 32 - 5);
  EXPECT_EQ(door_at_block, s.door->v.origin[1]);
  EXPECT_LE(224 + s.door->v.origin[1], player_south + 0.01);
}

TEST_F(Physics, CorpsesInTheWayBecomePoints) {
  edict *door = SpawnDoor(0.5f);
  const vec_xyz at = {96, 256, kFloor + 16};
  edict *corpse = Box(at, 14, MOVETYPE_THROWN, SOLID_NONE);
  corpse->v.flags = FLAG_ONGROUND;
  RunFrames(20);
  EXPECT_EQ(0, GlobalF("blocks"));
  // The door's front ends at y 274, which leaves 14 units before the wall. The corpse's box is 28
  // deep, so the door can finish only because the box has shrunk.
  EXPECT_NEAR(50, door->v.origin[1], 0.01);
  EXPECT_EQ(0, corpse->v.mins[0]);
  EXPECT_EQ(0, corpse->v.mins[1]);
  // The box need only be flat here: its x and y are checked for 0, its height merely for being the
  // same at both ends.
  EXPECT_TRUE(Vec3_Equal(corpse->v.mins, corpse->v.maxs));
}

TEST_F(Physics, RidersMoveWithTheirPlatform) {
  const vec_xyz zero = {0, 0, 0};
  edict *platform = SpawnBrush(3, zero);
  platform->v.velocity[2] = 50;
  platform->v.next_think = 0.2f;
  platform->v.think_fn = Fn("record_think");
  const vec_xyz at = {192, 256, kFloor + 16 + 24 + 0.05f};
  edict *p = SpawnPlayer(at);
  p->v.flags = FLAG_ONGROUND;
  // Names the platform as what the player stands on before the first frame. After the ride of 10
  // units the player must be 24 above the new top and still name it.
  p->v.ground_entity = EDICT_TO_PROG(platform);
  RunFrames(6);
  EXPECT_NEAR(10, platform->v.origin[2], 0.01);
  EXPECT_NEAR(kFloor + 16 + 10 + 24, p->v.origin[2], 0.1);
  EXPECT_EQ(EDICT_TO_PROG(platform), p->v.ground_entity);
}

TEST_F(Physics, WaterLevelFollowsThePool) {
  struct Case {
    float z;
    int level;
    int type;
  } cases[] = {
      {40, 3, CONT_WATER}, {56, 2, CONT_WATER}, {70, 1, CONT_WATER}, {100, 0, CONT_EMPTY},
  };
  for (const Case &c : cases) {
    const vec_xyz at = {368, 240, c.z};
    edict *p = SpawnPlayer(at);
    // The surface is at z 64; the feet are 24 below the origin, the box's middle 4 above and the
    // eyes 22 above. At z 40 the eyes are at 62, under water: level 3. At 56 the middle is at 60
    // but the eyes at 78: level 2. At 70 only the feet are in: level 1. The call returns true from
    // level 2 up.
    EXPECT_EQ(c.level > 1, SV_UpdateWaterLevel(p)) << c.z;
    EXPECT_EQ(c.level, p->v.water_level) << c.z;
    EXPECT_EQ(c.type, p->v.water_type) << c.z;
  }
}

TEST_F(Physics, ForcedRetouchRelinksWithTouchesForItsFrames) {
  const vec_xyz at = {100, 100, 120};
  edict *trigger = Box(at, 20, MOVETYPE_STILL, SOLID_TOUCHONLY);
  trigger->v.touch_fn = Fn("count_touch");
  Box(at, 4, MOVETYPE_STILL);
  pr_global_struct->force_retouch = 2;
  RunFrames(3);
  // The counter drops by one a frame, so of three frames only two touch. Neither box moves, so the
  // touches come from the forced relinking alone.
  EXPECT_EQ(2, GlobalF("touches"));
  EXPECT_EQ(0, pr_global_struct->force_retouch);
}

TEST_F(Physics, NaNVelocitiesAreReportedAndCleared) {
  const vec_xyz at = {100, 100, 120};
  edict *e = Box(at, 4, MOVETYPE_FLYER);
  e->v.class_name = world_test::HunkString("gib");
  e->v.velocity[0] = std::numeric_limits<float>::quiet_NaN();
  // Infinity is cleared like NaN, and the origin checked below must not have taken in either
  // value.
  e->v.velocity[1] = std::numeric_limits<float>::infinity();
  ConsoleCapture out;
  SV_Physics();
  EXPECT_NE(std::string::npos, out.Text().find("Got a NaN velocity on gib")) << out.Text();
  EXPECT_EQ(0, e->v.velocity[0]);
  EXPECT_EQ(0, e->v.velocity[1]);
  EXPECT_EQ(100, e->v.origin[0]);
}

TEST_F(Physics, UnknownMovementTypesAreFatal) {
  const vec_xyz at = {100, 100, 120};
  edict *e = Box(at, 4, 11);
  EXPECT_FATAL(SV_Physics(), "SV_Physics: bad movetype 11");
  // Made valid again so that the player is the only entity left with a bad type.
  e->v.move_type = MOVETYPE_STILL;
  const vec_xyz start = {200, 100, kFloor + 24};
  edict *p = SpawnPlayer(start);
  // Monsters may use this type, but a client's entity may not, and the message names the client
  // function.
  p->v.move_type = MOVETYPE_STEPPER;
  EXPECT_FATAL(SV_Physics(), "SV_Physics_client: bad movetype 4");
}

}  // namespace
