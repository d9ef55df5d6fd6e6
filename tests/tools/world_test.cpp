// World collision on maps compiled by the map compiler: traces against
// walls, floors, a step and a door submodel for the point, player and
// large hulls; linking and touching; trace kinds and owner rules; and the
// fatal errors of bad data.
#include <cmath>
#include <string>
#include <vector>

#include "support/traps.h"
#include "world_env.h"

namespace {

using world_test::SpawnBox;
using world_test::StartWorld;

// Cells are 32 units across and 16 high.  The floor's top is z = 16, the
// walls stand at x = 32 and 224, y = 32 and 160, the ceiling at z = 112.
// On the floor: a water cell (x 32..64, y 64..96), the door submodel
// (x 64..96, y 32..64) and a step block (x 160..192, y 96..128), each 16
// units high.
const char *const kRoom = R"(cell 32 16
material # solid wall
material 1 model 1 door
material ~ water *water
texture wall bricks 5 1
texture door checker 2 9
texture *water liquid 13 11
layer
end
layer
########
#......#
#....#.#
#~.....#
#.1....#
########
end
layer 5
########
#......#
#......#
#......#
#......#
########
end
layer
end
entity info_player_start
  origin "128 80 40"
end
entity func_door
  model *1
end
)";

// Every other cell a pillar: many leaves.
const char *const kPillars = R"(cell 32 16
material # solid wall
texture wall bricks 5 1
layer
end
layer 2
#########
#.......#
#.#.#.#.#
#.......#
#.#.#.#.#
#.......#
#.#.#.#.#
#.......#
#########
end
layer
end
)";

// touch1 counts its calls, records self and other, and removes the edict in victim; touch2 just
// counts. The test sets victim and reads the other globals, so it can see who was touched and by
// whom.
const char *const kProgram = R"(
global float touched1
global float touched2
global entity victim
global entity seen_self
global entity seen_other
builtin 15 remove(entity e)
function touch1()
  ADD_F touched1, 1, touched1
  STORE_ENT self, seen_self
  STORE_ENT other, seen_other
  STORE_ENT victim, parm0
  CALL1 remove
end
function touch2()
  ADD_F touched2, 1, touched2
end
)";

// The gap a trace leaves in front of the plane it hits. 1/32 is a power of two, so sums such as 16
// + 0.03125 are exact in a float.
constexpr float kEps = 1.0f / 32;

const vec_xyz kPoint = {0, 0, 0};
// Corners relative to the origin. The feet are 24 below it, so a player on the floor at 16 has its
// origin at 40, and a wall stops it 16 units away.
const vec_xyz kPlayerMins = {-16, -16, -24}, kPlayerMaxs = {16, 16, 32};
// The large box stops 32 units from a wall but rests at the same height of 40.
const vec_xyz kLargeMins = {-32, -32, -24}, kLargeMaxs = {32, 32, 64};

class World : public ::testing::Test {
 protected:
  void SetUp() override { StartWorld("room", kRoom, kProgram); }

  edict *Door() {
    // The submodel keeps its map coordinates, so a zero origin puts it where it was built.
    vec_xyz origin = {0, 0, 0};
    edict *door = ED_Alloc();
    Vec3_Copy(origin, door->v.origin);
    door->v.model_index = 2;  // "*1"
    door->v.solid_type = SOLID_BSP;
    // The clipping code stops with a fatal error on a SOLID_BSP entity that has another move type.
    door->v.move_type = MOVETYPE_PUSH;
    Vec3_Copy(sv.models[2]->mins, door->v.mins);
    Vec3_Copy(sv.models[2]->maxs, door->v.maxs);
    Vec3_Sub(door->v.maxs, door->v.mins, door->v.size);
    // Traces find entities through the area lists, so the door has to be linked once its bounds
    // are set.
    SV_AttachEdict(door, false);
    return door;
  }
};

struct trace_case {
  const char *what;
  const float *mins, *maxs;
  vec_xyz start, end;
  int axis;        // of the plane hit
  float stop;      // where that coordinate of the end position stops
  float normal;    // the plane normal's component on that axis
  // Distance of the plane along its normal, so it is negative when the normal points down the
  // axis: the step's face at x = 160 has normal -1 and distance -160.
  float dist;
};

// For a box, the plane hit is moved out by the box's extent on that side: the floor is at 16 + 24
// = 40 for the player, and the step's face at 160 - 16 = 144.
TEST_F(World, TracesStopOneThirtySecondOffThePlaneTheyHit) {
  const trace_case cases[] = {
      {"point onto the floor", kPoint, kPoint, {128, 80, 60}, {128, 80, 0}, 2, 16 + kEps, 1, 16},
      {"player onto the floor", kPlayerMins, kPlayerMaxs, {128, 80, 70}, {128, 80, 0}, 2, 40 + kEps, 1, 40},
      {"large onto the floor", kLargeMins, kLargeMaxs, {112, 100, 46}, {112, 100, -20}, 2, 40 + kEps, 1, 40},
      {"point into the west wall", kPoint, kPoint, {112, 100, 60}, {0, 100, 60}, 0, 32 + kEps, 1, 32},
      {"player into the west wall", kPlayerMins, kPlayerMaxs, {112, 100, 60}, {0, 100, 60}, 0, 48 + kEps, 1, 48},
      {"large into the west wall", kLargeMins, kLargeMaxs, {112, 100, 44}, {0, 100, 44}, 0, 64 + kEps, 1, 64},
      {"point into the step", kPoint, kPoint, {100, 112, 24}, {200, 112, 24}, 0, 160 - kEps, -1, -160},
      {"player into the step", kPlayerMins, kPlayerMaxs, {100, 112, 41}, {200, 112, 41}, 0, 144 - kEps, -1, -144},
      {"point onto the step", kPoint, kPoint, {176, 112, 60}, {176, 112, 0}, 2, 32 + kEps, 1, 32},
      {"point up to the ceiling", kPoint, kPoint, {128, 80, 60}, {128, 80, 200}, 2, 112 - kEps, -1, -112},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    traceoutcome t = SV_TraceMove(c.start, c.mins, c.maxs, c.end, TRACE_NORMAL, nullptr);
    // The fraction takes the gap into account: the first case stops at 16.03125 on its way from 60
    // to 0, so 43.96875 / 60 = 0.7328.
    float expected = (c.stop - c.start[c.axis]) / (c.end[c.axis] - c.start[c.axis]);
    EXPECT_NEAR(expected, t.fraction, 1e-5);
    EXPECT_NEAR(c.stop, t.endpos[c.axis], 1e-4);
    for (int i = 0; i < 3; i++) {
      if (i != c.axis) {
        EXPECT_FLOAT_EQ(c.start[i], t.endpos[i]);
      }
      EXPECT_EQ(i == c.axis ? c.normal : 0.0f, t.normal[i]);
    }
    EXPECT_EQ(c.dist, t.dist);
    EXPECT_EQ(sv.edicts, t.ent);
    EXPECT_FALSE(t.startsolid);
    EXPECT_FALSE(t.allsolid);
  }
}

// A move that starts in solid is not stopped by it, so the fraction stays 1. allsolid tells
// whether the move came out: z 8 to 4 stays inside the floor, while z 8 to 60 leaves it at 16.
TEST_F(World, TracesInSolidReportStartAndAllSolid) {
  const vec_xyz in_floor = {128, 80, 8}, deeper = {128, 80, 4}, above = {128, 80, 60};
  traceoutcome stuck = SV_TraceMove(in_floor, kPoint, kPoint, deeper, TRACE_NORMAL, nullptr);
  EXPECT_EQ(1, stuck.startsolid);
  EXPECT_EQ(1, stuck.allsolid);
  EXPECT_EQ(1.0f, stuck.fraction);

  traceoutcome out = SV_TraceMove(in_floor, kPoint, kPoint, above, TRACE_NORMAL, nullptr);
  EXPECT_EQ(1, out.startsolid);
  EXPECT_EQ(0, out.allsolid);
  EXPECT_EQ(1.0f, out.fraction);
  EXPECT_EQ(1, out.inopen);

  traceoutcome open = SV_TraceMove(above, kPoint, kPoint, above, TRACE_NORMAL, nullptr);
  EXPECT_EQ(0, open.startsolid);
  EXPECT_EQ(nullptr, open.ent);
}

// The points are the centres of their cells: 48 80 24 is the middle of the water cell and 176 112
// 24 the middle of the step.
TEST_F(World, ContentsFoldCurrentsIntoWater) {
  struct {
    vec_xyz p;
    int contents;
  } cases[] = {
      {{128, 80, 60}, CONT_EMPTY}, {{128, 80, 8}, CONT_SOLID}, {{48, 80, 24}, CONT_WATER},
      {{176, 112, 24}, CONT_SOLID}, {{80, 48, 24}, CONT_EMPTY},  // the door is not the world
  };
  for (const auto &c : cases) EXPECT_EQ(c.contents, SV_ContentsAt(c.p)) << c.p[0] << " " << c.p[2];
}

// One plane at z = 0 with empty space in front.
struct one_plane_hull {
  // A child is either a node number or, as here, the contents on that side, with the front side
  // first.
  clipnode node{0, {CONT_EMPTY, CONT_SOLID}};
  plane p{};
  hull h{};
  // The hull points at members of the same object, so a copy would still refer to the original's
  // node and plane.
  one_plane_hull() {
    p.normal[2] = 1;
    p.type = 2;
    h.clipnodes = &node;
    h.planes = &p;
    h.firstclipnode = h.lastclipnode = 0;
  }
};

// 0.0f and -0.0f compare equal, so telling them apart depends on the sign bit of the distance and
// not on a plain test for less than zero.
TEST(HullContents, NegativeZeroCountsAsBehind) {
  one_plane_hull hull;
  const vec_xyz plus = {0, 0, 0.0f}, minus = {0, 0, -0.0f}, up = {0, 0, 1}, down = {0, 0, -1};
  EXPECT_EQ(CONT_EMPTY, SV_HullContents(&hull.h, 0, plus));
  EXPECT_EQ(CONT_SOLID, SV_HullContents(&hull.h, 0, minus));
  EXPECT_EQ(CONT_EMPTY, SV_HullContents(&hull.h, 0, up));
  EXPECT_EQ(CONT_SOLID, SV_HullContents(&hull.h, 0, down));
}

TEST_F(World, SubmodelsClipAtTheirOriginAndCountAsHit) {
  edict *door = Door();
  const vec_xyz above = {80, 48, 60}, below = {80, 48, 0};
  traceoutcome t = SV_TraceMove(above, kPoint, kPoint, below, TRACE_NORMAL, nullptr);
  EXPECT_EQ(door, t.ent);
  EXPECT_NEAR(32 + kEps, t.endpos[2], 1e-4);
  EXPECT_EQ(1.0f, t.normal[2]);

  // Eight units down puts the door's top at 32 - 8 = 24. Linking again brings the bounds used to
  // find it up to date.
  door->v.origin[2] = -8;
  SV_AttachEdict(door, false);
  t = SV_TraceMove(above, kPoint, kPoint, below, TRACE_NORMAL, nullptr);
  EXPECT_EQ(door, t.ent);
  EXPECT_NEAR(24 + kEps, t.endpos[2], 1e-4);

  // The player's hull of the submodel: 24 above its top.
  const vec_xyz above2 = {80, 52, 60}, below2 = {80, 52, 0};
  // The stop at 24 + 24 = 48 is still above the 40 where the floor would hold the player. At y =
  // 52 the player's box begins at 36, clear of the wall at 32.
  t = SV_TraceMove(above2, kPlayerMins, kPlayerMaxs, below2, TRACE_NORMAL, nullptr);
  EXPECT_EQ(door, t.ent);
  EXPECT_NEAR(48 + kEps, t.endpos[2], 1e-4);
}

TEST_F(World, LinkingWidensTheBoxAndSkipsWorldAndFreeEdicts) {
  const vec_xyz origin = {128, 80, 60}, mins = {-4, -4, -4}, maxs = {4, 4, 4};
  edict *plain = SpawnBox(origin, mins, maxs);
  for (int i = 0; i < 3; i++) {
    // One unit on each side: on x the lower bound is 128 - 4 - 1 = 123.
    EXPECT_EQ(origin[i] + mins[i] - 1, plain->v.abs_min[i]);
    EXPECT_EQ(origin[i] + maxs[i] + 1, plain->v.abs_max[i]);
  }
  edict *item = ED_Alloc();
  Vec3_Copy(origin, item->v.origin);
  Vec3_Copy(mins, item->v.mins);
  Vec3_Copy(maxs, item->v.maxs);
  item->v.solid_type = SOLID_TOUCHONLY;
  item->v.flags = FLAG_ITEM;
  SV_AttachEdict(item, false);
  // An item gets 15 units on x and y instead, here 128 - 4 - 15 = 109, and none on z, where the
  // lower bound stays at 60 - 4 = 56.
  EXPECT_EQ(origin[0] + mins[0] - 15, item->v.abs_min[0]);
  EXPECT_EQ(origin[1] + maxs[1] + 15, item->v.abs_max[1]);
  EXPECT_EQ(origin[2] + mins[2], item->v.abs_min[2]);
  EXPECT_EQ(origin[2] + maxs[2], item->v.abs_max[2]);
  // A null link means that the edict is in no area list.
  EXPECT_NE(nullptr, item->area.prev);

  SV_AttachEdict(sv.edicts, false);
  EXPECT_EQ(nullptr, sv.edicts->area.prev);
  // Releasing unlinks the edict, and linking it while it is free must do nothing.
  ED_Release(plain);
  EXPECT_EQ(nullptr, plain->area.prev);
  SV_AttachEdict(plain, false);
  EXPECT_EQ(nullptr, plain->area.prev);

  edict *none = SpawnBox(origin, mins, maxs, SOLID_NONE);
  // With a model, even an entity that is not solid has its leaves recorded, though it stays out of
  // the area lists.
  none->v.model_index = 1;
  SV_AttachEdict(none, false);
  EXPECT_EQ(nullptr, none->area.prev);
  EXPECT_GT(none->num_leafs, 0);
}

TEST(WorldLeaves, AnEntityKeepsAtMostSixteenLeaves) {
  StartWorld("pillars", kPillars, kProgram);
  int open = 0;
  for (int i = 1; i <= sv.worldmodel->numleafs; i++)
    if (sv.worldmodel->leafs[i].contents != CONT_SOLID) open++;
  // With 16 open leaves or fewer, the limit would not be put to the test.
  ASSERT_GT(open, 16);
  // The map is 9 cells of 32 wide, 288 units, so a box reaching 200 from its centre at 144 covers
  // all of it. On z it spans 24 to 40, between floor and ceiling.
  const vec_xyz origin = {144, 144, 32}, mins = {-200, -200, -8}, maxs = {200, 200, 8};
  edict *big = SpawnBox(origin, mins, maxs);
  big->v.model_index = 1;
  SV_AttachEdict(big, false);
  EXPECT_EQ(16, big->num_leafs);
  for (int i = 0; i < big->num_leafs; i++) {
    EXPECT_GE(big->leafnums[i], 0);
    // Stored numbers are one less than the leaf's index, hence the + 1.
    EXPECT_NE(CONT_SOLID, sv.worldmodel->leafs[big->leafnums[i] + 1].contents);
  }
}

// Both triggers overlap the mover when it is linked. touch1 runs first and removes the second
// trigger, which must then not run although it was in reach when the pass began.
TEST_F(World, TouchingRunsEachTriggerOnceAndSurvivesItsRemoval) {
  const vec_xyz origin = {128, 80, 60}, mins = {-8, -8, -8}, maxs = {8, 8, 8};
  edict *first = SpawnBox(origin, mins, maxs, SOLID_TOUCHONLY);
  edict *second = SpawnBox(origin, mins, maxs, SOLID_TOUCHONLY);
  first->v.touch_fn = Fn("touch1");
  second->v.touch_fn = Fn("touch2");
  *Global("victim") = EDICT_TO_PROG(second);
  // Recognisable values that must be back after the touch functions have run with their own self
  // and other.
  pr_global_struct->self = 17 * pr_edict_size;
  pr_global_struct->other = 19 * pr_edict_size;

  edict *mover = SpawnBox(origin, mins, maxs);
  SV_AttachEdict(mover, true);
  EXPECT_EQ(1.0f, GlobalFloat("touched1"));
  EXPECT_EQ(0.0f, GlobalFloat("touched2"));
  EXPECT_TRUE(second->free);
  EXPECT_EQ(EDICT_TO_PROG(first), *Global("seen_self"));
  EXPECT_EQ(EDICT_TO_PROG(mover), *Global("seen_other"));
  EXPECT_EQ(17 * pr_edict_size, pr_global_struct->self);
  EXPECT_EQ(19 * pr_edict_size, pr_global_struct->other);

  SV_AttachEdict(mover, true);
  EXPECT_EQ(2.0f, GlobalFloat("touched1"));

  // Away from the trigger nothing runs.
  mover->v.origin[0] = 200;
  // The mover now spans x 192 to 208, far from the trigger around 128.
  SV_AttachEdict(mover, true);
  EXPECT_EQ(2.0f, GlobalFloat("touched1"));
}

TEST_F(World, TraceKindsAndOwnersDecideWhatIsHit) {
  const vec_xyz small_min = {-1, -1, -1}, small_max = {1, 1, 1};
  const vec_xyz monster_at = {128, 80, 60};
  edict *monster = SpawnBox(monster_at, small_min, small_max);
  monster->v.flags = FLAG_MONSTER;
  const vec_xyz from = {100, 90, 60}, to = {160, 90, 60};
  traceoutcome normal = SV_TraceMove(from, kPoint, kPoint, to, TRACE_NORMAL, nullptr);
  EXPECT_EQ(nullptr, normal.ent);
  traceoutcome missile = SV_TraceMove(from, kPoint, kPoint, to, TRACE_MISSILE, nullptr);
  EXPECT_EQ(monster, missile.ent);
  // A missile trace widens a monster's box by 15, so its face is at 128 - 1 - 15 = 112. On y the
  // box then reaches 96, which the line at y = 90 hits; the plain box ends at 81 and is missed.
  EXPECT_NEAR(112 - kEps, missile.endpos[0], 1e-4);

  // A box entity on the door: only the door stops a trace without monsters.
  edict *door = Door();
  const vec_xyz box_at = {80, 48, 45}, box_min = {-4, -4, -4}, box_max = {4, 4, 4};
  edict *box = SpawnBox(box_at, box_min, box_max);
  const vec_xyz above = {80, 48, 70}, below = {80, 48, 0};
  traceoutcome t = SV_TraceMove(above, kPoint, kPoint, below, TRACE_NORMAL, nullptr);
  EXPECT_EQ(box, t.ent);
  EXPECT_NEAR(49 + kEps, t.endpos[2], 1e-4);
  // The box, with its top at 49, is passed over and the door below it stops the move.
  t = SV_TraceMove(above, kPoint, kPoint, below, TRACE_NOMONSTERS, nullptr);
  EXPECT_EQ(door, t.ent);

  // Owner rules: ignoring a passes through a's missile and a's owner.
  const vec_xyz a_at = {128, 130, 90}, missile_at = {128, 130, 60}, owner_at = {128, 130, 40};
  edict *a = SpawnBox(a_at, box_min, box_max);
  edict *shot = SpawnBox(missile_at, box_min, box_max);
  edict *owner = SpawnBox(owner_at, box_min, box_max);
  shot->v.owner = EDICT_TO_PROG(a);
  a->v.owner = EDICT_TO_PROG(owner);
  const vec_xyz top = {128, 130, 80}, floor = {128, 130, 0};
  // The missile at z 56 to 64 and the owner at 36 to 44 both lie on the path, and both are
  // skipped, so the move reaches the floor.
  t = SV_TraceMove(top, kPoint, kPoint, floor, TRACE_NORMAL, a);
  EXPECT_EQ(sv.edicts, t.ent);
  EXPECT_NEAR(16 + kEps, t.endpos[2], 1e-4);
  edict *other = SpawnBox(a_at, box_min, box_max);
  other->v.origin[0] = 200;
  SV_AttachEdict(other, false);
  // other has no tie to these boxes, so ignoring it changes nothing and the upper one stops the
  // move.
  t = SV_TraceMove(top, kPoint, kPoint, floor, TRACE_NORMAL, other);
  EXPECT_EQ(shot, t.ent);
}

// With the origin at 20 the feet are at -4, inside the floor. At 60 they are at 36 and the head at
// 92, below the ceiling at 112.
TEST_F(World, EntityStuckNamesTheWorld) {
  const vec_xyz in_floor = {128, 80, 20}, open = {128, 80, 60};
  edict *e = SpawnBox(in_floor, kPlayerMins, kPlayerMaxs);
  EXPECT_EQ(sv.edicts, SV_EntityStuck(e));
  Vec3_Copy(open, e->v.origin);
  SV_AttachEdict(e, false);
  EXPECT_EQ(nullptr, SV_EntityStuck(e));
}

TEST_F(World, BadDataIsFatal) {
  const vec_xyz a = {128, 80, 60}, b = {128, 80, 0};
  edict *e = SpawnBox(a, kPoint, kPoint);
  e->v.solid_type = SOLID_BSP;
  e->v.model_index = 2;
  EXPECT_FATAL(SV_ClipToEntity(e, a, kPoint, kPoint, b), "SOLID_BSP without MOVETYPE_PUSH");
  // Gets the next calls past the move type check, so that they reach the one for the model.
  e->v.move_type = MOVETYPE_PUSH;
  // No model, a number past the table, a negative one, and a NaN, for which both < and > are
  // false, so a test that rejects on those alone would let it pass.
  for (float index : {0.0f, 5000.0f, -1.0f, NAN}) {
    e->v.model_index = index;
    EXPECT_FATAL(SV_ClipToEntity(e, a, kPoint, kPoint, b), "SOLID_BSP with a non bsp model");
  }
  // Still linked, this edict would be met by the trace below and could raise its own error instead
  // of the expected one.
  SV_DetachEdict(e);

  edict *trigger = SpawnBox(a, kPlayerMins, kPlayerMaxs);
  trigger->v.solid_type = SOLID_TOUCHONLY;  // still in the solid list
  EXPECT_FATAL(SV_TraceMove(a, kPoint, kPoint, b, TRACE_NORMAL, nullptr), "Trigger in clipping list");
  SV_DetachEdict(trigger);

  traceoutcome t{};
  const hull *h = &sv.worldmodel->hulls[0];
  // The first number past the hull's last node.
  EXPECT_FATAL(SV_RecursiveHullCheck(h, h->lastclipnode + 1, 0, 1, a, b, &t),
               "SV_RecursiveHullCheck: bad node number");

  // A node that leads back to itself.
  one_plane_hull loop;
  // Node 0 is in range, so a range check alone accepts this loop. Both ends of the move count as
  // in front of the plane, so without a limit the descent would not end.
  loop.node.children[0] = 0;
  EXPECT_FATAL(SV_RecursiveHullCheck(&loop.h, 0, 0, 1, a, b, &t), "SV_RecursiveHullCheck: bad node number");
  EXPECT_FATAL(SV_HullContents(&loop.h, 0, b), "SV_HullContents: bad node number");
}

}  // namespace
