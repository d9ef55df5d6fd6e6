// Player movement on compiled block worlds: stepping, jumping, water,
// edge friction, wall slides, box physents, spectator flight, slopes on a
// hand-made hull and the hull's bad node numbers.
#include <cmath>
#include <string>

#include "frame_env.h"
#include "support/traps.h"

namespace {

// 8 cells east (x 0..256) by 3 rows (y 0..96); layer 0 is the floor and
// layer 1 holds the blocks given, four layers of air above.
std::string Room(int cell_height, const char *layer1) {
  std::string rows;
  for (int i = 0; i < 3; i++) rows += std::string(layer1) + "\n";
  return "cell 32 " + std::to_string(cell_height) +
         "\nmaterial # solid wall\nmaterial ~ water *water\n"
         "texture wall bricks 5 1\ntexture *water liquid 13 11\n"
         "layer\n########\n########\n########\nend\n"
         "layer\n" + rows + "end\nlayer 4\n........\n........\n........\nend\n";
}

enum { CONT_EMPTY = -1, CONT_SOLID = -2 };

class PlayerMove : public bv_test::ClientTest {
 protected:
  void LoadRoom(int cell_height, const char *layer1) {
    static int n = 0;
    std::string name = "maps/pm" + std::to_string(n++) + ".bsp";
    world = Load(name, CompileMap(Room(cell_height, layer1)));
    ASSERT_NE(nullptr, world);
    pmove = movesim{};
    pmove.physents[0].model = world;
    pmove.numphysent = 1;
  }

  void Place(float x, float y, float z) {
    pmove.origin[0] = x;
    pmove.origin[1] = y;
    pmove.origin[2] = z;
    pmove.velocity[0] = pmove.velocity[1] = pmove.velocity[2] = 0;
  }

  // Runs n commands of msec each with the given speeds, yaw and buttons.
  void Run(int n, int msec, int fwd, int side, float yaw = 0, int buttons = 0, int upmove = 0) {
    for (int i = 0; i < n; i++) {
      pmove.cmd = movecmd{};
      pmove.cmd.msec = static_cast<uint8_t>(msec);
      pmove.cmd.forward = static_cast<int16_t>(fwd);
      pmove.cmd.side = static_cast<int16_t>(side);
      pmove.cmd.up = static_cast<int16_t>(upmove);
      pmove.cmd.angles[1] = yaw;
      pmove.cmd.buttons = static_cast<uint8_t>(buttons);
      pmove.angles[0] = pmove.angles[2] = 0;
      pmove.angles[1] = yaw;
      PM_PlayerMove();
    }
  }

  model *world = nullptr;
};

// A box physent of x 128..256 across the room, standing on the floor.
void AddStep(float height) {
  physent &step = pmove.physents[pmove.numphysent++];
  step = physent{};
  step.origin[0] = 192;
  step.origin[1] = 48;
  step.origin[2] = 32;
  step.mins[0] = -64;
  step.mins[1] = -48;
  step.maxs[0] = 64;
  step.maxs[1] = 48;
  step.maxs[2] = height;
}

TEST_F(PlayerMove, StepsOfEighteenUnitsAreClimbedHigherOnesBlock) {
  struct Case {
    float height;
    bool climbs;
  } cases[] = {{16, true}, {18, true}, {19, false}, {24, false}};
  for (const Case &c : cases) {
    LoadRoom(32, "........");
    AddStep(c.height);
    Place(64, 48, 32 + 24);
    Run(40, 20, 320, 0);
    if (c.climbs) {
      EXPECT_GT(pmove.origin[0], 160) << c.height;
      EXPECT_NEAR(32 + c.height + 24, pmove.origin[2], 0.05) << c.height;
      EXPECT_EQ(1, pm_onground) << c.height;
    } else {
      EXPECT_NEAR(128 - 16, pmove.origin[0], 0.1) << c.height;
      EXPECT_NEAR(32 + 24, pmove.origin[2], 0.05) << c.height;
      EXPECT_EQ(0, pm_onground) << c.height;
    }
  }
}

TEST_F(PlayerMove, JumpingNeedsTheButtonReleasedBetweenJumps) {
  LoadRoom(32, "........");
  Place(64, 48, 32 + 24);
  Run(1, 0, 0, 0);
  auto jumps_in = [&](int commands, int buttons) {
    int jumps = 0;
    for (int i = 0; i < commands; i++) {
      bool grounded = pm_onground != -1 && pmove.velocity[2] == 0;
      Run(1, 20, 0, 0, 0, buttons);
      if (grounded && pmove.velocity[2] > 200) jumps++;
    }
    return jumps;
  };
  EXPECT_EQ(1, jumps_in(100, 2));  // held for two seconds: one jump
  EXPECT_EQ(0, pm_onground);
  EXPECT_NEAR(56, pmove.origin[2], 0.05);
  EXPECT_EQ(0, jumps_in(1, 0));
  EXPECT_EQ(1, jumps_in(1, 2));
  EXPECT_EQ(-1, pm_onground);
}

TEST_F(PlayerMove, ZeroMsecCommandOnlyCategorises) {
  LoadRoom(32, "~~~~....");
  struct Case {
    float x, z;
    int onground, waterlevel;
  } cases[] = {
      {200, 56, 0, 0},   // standing on the floor
      {64, 56, 0, 2},    // on the pool's floor (z 32), waist deep
      {64, 70, -1, 1},   // floating, feet in the water
      {64, 96, -1, 0},   // above the surface (z 64)
  };
  for (const Case &c : cases) {
    Place(c.x, 48, c.z);
    pmove.velocity[0] = 50;
    pm_onground = -2;
    pm_waterlevel = -1;
    Run(1, 0, 200, 0);
    EXPECT_FLOAT_EQ(c.x, pmove.origin[0]);
    EXPECT_FLOAT_EQ(c.z, pmove.origin[2]);
    EXPECT_EQ(c.onground, pm_onground) << c.x << " " << c.z;
    EXPECT_EQ(c.waterlevel, pm_waterlevel) << c.x << " " << c.z;
  }
}

TEST_F(PlayerMove, FallingLandsAndWaterSinksSlowly) {
  LoadRoom(32, "~~~~....");
  Place(200, 48, 150);
  Run(50, 20, 0, 0);
  EXPECT_NEAR(56, pmove.origin[2], 0.05);
  EXPECT_EQ(0, pm_onground);
  EXPECT_EQ(0, pmove.velocity[2]);

  // Deep water: no gravity, the idle sink of 60 x 0.7.
  LoadRoom(64, "~~~~....");
  Place(64, 48, 100);
  Run(50, 20, 0, 0);
  EXPECT_EQ(3, pm_waterlevel);
  EXPECT_NEAR(-42, pmove.velocity[2], 0.5);
  EXPECT_LT(pmove.origin[2], 100);
  EXPECT_GT(pmove.origin[2], 100 - 42);

  // Jumping in water swims up at 100, less this command's water drag.
  Run(1, 20, 0, 0, 0, 2);
  EXPECT_GT(pmove.velocity[2], 80);
  EXPECT_LT(pmove.velocity[2], 100);
}

TEST_F(PlayerMove, FrictionDoublesAtALedgeOnlyOverADeepDrop) {
  struct Case {
    int drop;   // height of the ledge over the floor east of it
    float x;    // origin; the ledge ends at x 128
    float speed;
  } cases[] = {
      {64, 136, 84},  // the point 16 ahead has no floor within 34 below: doubled
      {64, 90, 92},   // far from the edge
      {48, 136, 92},  // the lower floor is near enough
  };
  for (const Case &c : cases) {
    LoadRoom(c.drop, "####....");
    Place(c.x, 48, 2 * c.drop + 24.0f);
    pmove.velocity[0] = 100;
    Run(1, 20, 0, 0);
    EXPECT_NEAR(c.speed, pmove.velocity[0], 0.01) << c.drop << " " << c.x;
    EXPECT_EQ(0, pm_onground);
  }
}

TEST_F(PlayerMove, WallsAndBoxesClipTheMove) {
  LoadRoom(32, "........");
  // North-east into the north wall (y 96): slides east along it.
  Place(40, 48, 56);
  Run(50, 20, 320, 0, 45);
  EXPECT_NEAR(96 - 16, pmove.origin[1], 0.1);
  EXPECT_GT(pmove.origin[0], 180);
  EXPECT_NEAR(0, pmove.velocity[1], 0.001);

  // A box physent stands in the way of a trace and of the player.
  physent &box = pmove.physents[1];
  box = physent{};
  box.origin[0] = 150;
  box.origin[1] = 48;
  box.origin[2] = 56;
  for (int i = 0; i < 3; i++) {
    box.mins[i] = -16;
    box.maxs[i] = 16;
  }
  pmove.numphysent = 2;
  const float start[3] = {40, 48, 56}, end[3] = {220, 48, 56};
  pmtrace t = PM_PlayerTrace(start, end);
  EXPECT_EQ(1, t.ent);
  EXPECT_NEAR(150 - 32, t.endpos[0], 0.05);
  EXPECT_FLOAT_EQ(-1, t.normal[0]);
  const float inside[3] = {140, 48, 56}, clear[3] = {60, 48, 56};
  EXPECT_EQ(0, PM_TestPlayerPosition(inside));
  EXPECT_EQ(1, PM_TestPlayerPosition(clear));

  Place(60, 48, 56);
  Run(50, 20, 320, 0);
  EXPECT_NEAR(150 - 32, pmove.origin[0], 0.1);
}

TEST_F(PlayerMove, SpectatorsFlyThroughWalls) {
  LoadRoom(32, "........");
  pmove.spectator = 1;
  Place(200, 48, 56);
  Run(60, 20, 500, 0);
  EXPECT_GT(pmove.origin[0], 400);  // out through the east wall
  float speed = pmove.velocity[0];
  EXPECT_NEAR(500, speed, 1);
  Run(1, 20, 0, 0);  // no input: friction x 1.5
  EXPECT_NEAR(speed - speed * 4 * 1.5f * 0.02f, pmove.velocity[0], 0.01);
}

// A world of one clip node: solid below a plane through the origin whose
// normal has the given z (and leans toward +x, the way down).
struct SlopeWorld {
  plane planes[1];
  clipnode nodes[1];
  model m{};
  explicit SlopeWorld(float nz) {
    planes[0] = plane{};
    planes[0].normal[0] = std::sqrt(1 - nz * nz);
    planes[0].normal[2] = nz;
    planes[0].type = 3;
    nodes[0].planenum = 0;
    nodes[0].children[0] = CONT_EMPTY;
    nodes[0].children[1] = CONT_SOLID;
    for (hull &h : m.hulls) {
      h.clipnodes = nodes;
      h.planes = planes;
      h.firstclipnode = 0;
      h.lastclipnode = 0;
    }
  }
};

TEST_F(PlayerMove, SteepSlopesAreNotStoodOn) {
  struct Case {
    float nz;
    int onground;
  } cases[] = {{0.69f, -1}, {0.71f, 0}};
  for (const Case &c : cases) {
    SlopeWorld w(c.nz);
    pmove = movesim{};
    pmove.physents[0].model = &w.m;
    pmove.numphysent = 1;
    Place(0, 0, 0.5f);
    Run(10, 20, 0, 0);
    EXPECT_EQ(c.onground, pm_onground) << c.nz;
    if (c.onground == -1) {
      EXPECT_GT(pmove.origin[0], 1) << "slides down the slope";
      EXPECT_LT(pmove.velocity[2], 0);
    } else {
      EXPECT_NEAR(0, pmove.origin[0], 0.01);
    }
  }
}

TEST_F(PlayerMove, BadNodeNumbersAreFatal) {
  SlopeWorld w(1);
  pmove = movesim{};
  pmove.physents[0].model = &w.m;
  pmove.numphysent = 1;
  const float a[3] = {0, 0, 10}, b[3] = {0, 0, -10};
  pmtrace t{};
  EXPECT_FATAL(PM_RecursiveHullCheck(&w.m.hulls[1], 1, 0, 1, a, b, &t), "PM_RecursiveHullCheck: bad node number");
  EXPECT_FATAL(PM_HullPointContents(&w.m.hulls[1], 3, a), "PM_HullPointContents: bad node number");
  w.nodes[0].children[0] = 0;  // a cycle
  EXPECT_FATAL(PM_PointContents(a), "PM_HullPointContents: bad node number");
}

}  // namespace
