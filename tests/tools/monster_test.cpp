// Monster movement on the compiled room: the ground test at ledges, steps
// off ledges, turning before stepping, flyers and swimmers, a monster
// boxed in, and a chase around the pillar with a seeded generator.
#include <cmath>
#include <vector>

#include "core/random.h"
#include "sim/pr_builtins.h"
#include "physics_env.h"

namespace {

using namespace physics_test;

class Monster : public ::testing::Test {
 protected:
  void SetUp() override { StartRoom(); }
};

// A monster's box reaches 24 below its origin, so this puts its feet 0.1 above the floor, clear of
// touching it.
const float kStand = kFloor + 24 + 0.1f;

TEST_F(Monster, GroundUnderEveryCornerWithinAStep) {
  const vec_xyz open = {100, 150, kStand};
  EXPECT_TRUE(SV_HasGroundUnder(SpawnMonster(open, FLAG_ONGROUND)));

  // On the step block raised by offset, one corner over its east edge
  // (x 224): the floor lies 16 + offset below that corner.
  struct Case {
    float offset;
    bool ground;
  } cases[] = {{2, true}, {3, false}};
  for (const Case &c : cases) {
    StartRoom();
    const vec_xyz block = {0, 0, c.offset};
    SpawnBrush(1, block);
    // The box spans x 196 to 228, 4 units past the block's edge. Offset 2 makes the drop to the
    // floor 18, which still counts as ground; offset 3 makes it 19, which does not.
    const vec_xyz edge = {212, 96, kFloor + 16 + c.offset + 24 + 0.5f};
    EXPECT_EQ(c.ground, SV_HasGroundUnder(SpawnMonster(edge, FLAG_ONGROUND))) << c.offset;
  }
}

TEST_F(Monster, WalkersStopAtLedgesUnlessPartlyOverOne) {
  // The pit (x 320..416) drops 48 units: no floor within the step's reach.
  const vec_xyz edge = {310, 64, kStand};
  const vec_xyz move = {30, 0, 0};
  edict *m = SpawnMonster(edge, FLAG_ONGROUND);
  // A refused step must leave the monster exactly where it was. At x 340 the box would span 324 to
  // 356, wholly over the pit.
  EXPECT_FALSE(SV_MonsterStep(m, move, true));
  EXPECT_EQ(310, m->v.origin[0]);

  // Assigning the flags replaces them all, so FLAG_MONSTER, which SpawnMonster had added, is given
  // again. With partial ground the same step is taken, and the monster is then in the air.
  m->v.flags = FLAG_ONGROUND | FLAG_PARTIALGROUND | FLAG_MONSTER;
  EXPECT_TRUE(SV_MonsterStep(m, move, true));
  EXPECT_EQ(340, m->v.origin[0]);
  EXPECT_FALSE(static_cast<int>(m->v.flags) & FLAG_ONGROUND);
}

TEST_F(Monster, StepsOntoGroundAndClearsPartialGround) {
  const vec_xyz at = {100, 150, kStand};
  const vec_xyz move = {8, 0, 0};
  edict *m = SpawnMonster(at, FLAG_ONGROUND | FLAG_PARTIALGROUND);
  ASSERT_TRUE(SV_MonsterStep(m, move, true));
  EXPECT_NEAR(108, m->v.origin[0], 0.01);
  EXPECT_NEAR(kFloor + 24, m->v.origin[2], 0.1);
  EXPECT_FALSE(static_cast<int>(m->v.flags) & FLAG_PARTIALGROUND);
  EXPECT_EQ(sv.edicts, PROG_TO_EDICT(m->v.ground_entity));
}

TEST_F(Monster, TurnsBeforeSteppingWhenFacingAway) {
  const vec_xyz at = {100, 150, kStand};
  edict *m = SpawnMonster(at, FLAG_ONGROUND);
  m->v.angles[1] = 90;
  m->v.yaw_speed = 20;
  // True comes back even though only the turn was made: 90 goes down by the yaw speed of 20 to 70,
  // still more than 45 away from the wanted 0.
  EXPECT_TRUE(SV_StepToward(m, 0, 8));
  EXPECT_NEAR(70, m->v.angles[1], 0.01);  // angles are kept to 1/65536 of a turn
  EXPECT_EQ(100, m->v.origin[0]);
  EXPECT_EQ(0, m->v.ideal_yaw);

  // Facing within 45 degrees it steps.
  m->v.angles[1] = 30;
  EXPECT_TRUE(SV_StepToward(m, 0, 8));
  EXPECT_NEAR(10, m->v.angles[1], 0.01);
  EXPECT_NEAR(108, m->v.origin[0], 0.01);
}

TEST_F(Monster, FlyersApproachTheirEnemysHeight) {
  const vec_xyz enemy_at = {200, 150, 100};
  edict *enemy = SpawnMonster(enemy_at, FLAG_ONGROUND);
  const vec_xyz at = {100, 150, 150};
  edict *m = SpawnMonster(at, FLAG_FLY);
  m->v.enemy = EDICT_TO_PROG(enemy);
  const vec_xyz move = {8, 0, 0};
  ASSERT_TRUE(SV_MonsterStep(m, move, true));
  EXPECT_NEAR(108, m->v.origin[0], 0.01);
  // The move asked for no change in height; the 8 units down come from the enemy being 50 lower.
  EXPECT_NEAR(142, m->v.origin[2], 0.01);
}

TEST_F(Monster, SwimmersStayInTheWater) {
  const vec_xyz at = {368, 240, 41};
  edict *m = SpawnMonster(at, FLAG_SWIM);
  const vec_xyz up = {0, 0, 30}, across = {8, 0, 0};
  // The water ends at z 64, so rising 30 from 41 would bring the origin to 71, out of the pool.
  EXPECT_FALSE(SV_MonsterStep(m, up, true));
  EXPECT_EQ(41, m->v.origin[2]);
  EXPECT_TRUE(SV_MonsterStep(m, across, true));
  EXPECT_NEAR(376, m->v.origin[0], 0.01);
}

TEST_F(Monster, BoxedInKeepsItsOldDirection) {
  struct Case {
    float height;  // above the floor
    bool partial;
  } cases[] = {{0.1f, false}, {40, true}};
  for (const Case &c : cases) {
    StartRoom();
    const vec_xyz goal_at = {330, 150, kStand};
    edict *goal = SpawnMonster(goal_at, FLAG_ONGROUND);
    // The pocket is 32 units wide, just the width of the box, so there is no room for a step in
    // any direction.
    const vec_xyz pocket = {48, 48, kFloor + 24 + c.height};
    edict *m = SpawnMonster(pocket, FLAG_ONGROUND);
    m->v.ideal_yaw = 80;
    Sys_SeedRandom(7);
    SV_PickChaseDirection(m, goal, 8);
    // The old yaw of 80 comes back as 45, the multiple of 45 below it.
    EXPECT_EQ(45, m->v.ideal_yaw);
    EXPECT_EQ(48, m->v.origin[0]);
    EXPECT_EQ(48, m->v.origin[1]);
    // Raised by 40, the feet have no floor within a step's reach, so the monster is marked as only
    // partly on ground; at 0.1 the floor is found.
    EXPECT_EQ(c.partial, (static_cast<int>(m->v.flags) & FLAG_PARTIALGROUND) != 0) << c.height;
  }
}

// A stepping monster thinking every tenth of a second, chasing a goal on
// the far side of the pillar (x 256..288, y 128..192).
std::vector<float> Chase(uint32_t seed, int frames, bool *reached) {
  StartRoom();
  // StartRoom sets 0.05, so this has to follow it. At 0.1 a frame matches the interval at which
  // chase_think asks to run again.
  host_delta = 0.1;
  Sys_SeedRandom(seed);
  const vec_xyz goal_at = {340, 160, kStand};
  edict *goal = SpawnMonster(goal_at, FLAG_ONGROUND);
  const vec_xyz at = {210, 160, kStand};
  edict *m = SpawnMonster(at, FLAG_ONGROUND);
  m->v.goal_entity = EDICT_TO_PROG(goal);
  m->v.enemy = EDICT_TO_PROG(goal);
  m->v.yaw_speed = 45;
  m->v.think_fn = Fn("chase_think");
  m->v.next_think = 1.0f;
  std::vector<float> path;
  *reached = false;
  for (int i = 0; i < frames && !*reached; i++) {
    SV_Physics();
    path.push_back(m->v.origin[0]);
    path.push_back(m->v.origin[1]);
    *reached = SV_GoalInReach(m, goal, 8);
  }
  return path;
}

TEST_F(Monster, ChasesItsGoalAroundThePillarRepeatably) {
  bool reached = false, again = false;
  std::vector<float> first = Chase(1234, 600, &reached);
  EXPECT_TRUE(reached);
  std::vector<float> second = Chase(1234, 600, &again);
  // Exact equality covers every position and, through the length, the number of frames needed.
  EXPECT_EQ(first, second);
}

TEST_F(Monster, MoveToGoalNeedsGroundFlightOrWater) {
  const vec_xyz goal_at = {330, 150, kStand};
  edict *goal = SpawnMonster(goal_at, FLAG_ONGROUND);
  const vec_xyz at = {100, 150, kStand + 20};
  edict *m = SpawnMonster(at, 0);
  m->v.goal_entity = EDICT_TO_PROG(goal);
  pr_global_struct->self = EDICT_TO_PROG(m);
  PR_SetWordFloat(pr_globals + OFS_PARM0, 8);
  // A value other than 0 is put in the return slot first, so the 0 read below must have been
  // written by the call.
  PR_SetWordFloat(pr_globals + OFS_RETURN, 5);
  PF_MoveToGoal();
  EXPECT_EQ(0, PR_WordFloat(pr_globals + OFS_RETURN));
  EXPECT_EQ(100, m->v.origin[0]);
}

}  // namespace
