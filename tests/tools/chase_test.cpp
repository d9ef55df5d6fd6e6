// The chase camera in a compiled box room: the camera behind and above the
// eye, the pitch aimed at the traced point, and the wall right ahead.
#include <cmath>

#include "client/client.h"
#include "client/view.h"
#include "core/cvar.h"
#include "world_env.h"

namespace {

// Walls at x = 32 and 224, y = 32 and 160; floor top z = 16, ceiling z = 112.
const char *const kBox = R"(cell 32 16
material # solid wall
texture wall bricks 5 1
layer
end
layer
########
#......#
#......#
#......#
#......#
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
  origin "128 96 40"
end
)";

void ChaseSetup() {
  world_test::WorldSetup();
  Chase_RegisterCvars();
}

class Chase : public ::testing::Test {
 protected:
  void SetUp() override {
    world_test::StartWorld("chasebox", kBox, "", 1, 64, ChaseSetup);
    cl = client_level{};
    cl.worldmodel = sv.worldmodel;
    Cvar_Assign("chase_back", "100");
    Cvar_Assign("chase_up", "16");
    Cvar_Assign("chase_right", "0");
  }
  void TearDown() override { cl = client_level{}; }

  // The camera for an eye and view angles.
  void Place(float x, float y, float z, float pitch, float yaw) {
    r_viewdef.origin[0] = x, r_viewdef.origin[1] = y, r_viewdef.origin[2] = z;
    cl.viewangles[0] = pitch, cl.viewangles[1] = yaw, cl.viewangles[2] = 0;
    r_viewdef.angles[0] = pitch;
    Chase_PlaceCamera();
  }
};

TEST_F(Chase, BehindAndAboveWithThePitchKept) {
  Place(128, 96, 60, 30, 0);
  float back = 100 * std::cos(30 * 3.14159265f / 180);
  EXPECT_NEAR(128 - back, r_viewdef.origin[0], 1e-3);
  EXPECT_NEAR(96, r_viewdef.origin[1], 1e-3);
  EXPECT_NEAR(76, r_viewdef.origin[2], 1e-3);
  EXPECT_NEAR(30, r_viewdef.angles[0], 1e-2);

  Cvar_Assign("chase_right", "10");
  Place(128, 96, 60, 0, 90);  // right of yaw 90 is +x
  EXPECT_NEAR(118, r_viewdef.origin[0], 1e-3);
  EXPECT_NEAR(-4, r_viewdef.origin[1], 1e-3);
  EXPECT_NEAR(0, r_viewdef.angles[0], 1e-2);
}

TEST_F(Chase, TheTraceStopsAtTheWall) {
  float impact[3];
  const float start[3] = {128, 96, 60}, end[3] = {1000, 96, 60};
  Chase_ClipLine(start, end, impact);
  EXPECT_NEAR(224, impact[0], 0.05);
  EXPECT_FLOAT_EQ(60, impact[2]);

  // Half a unit before the wall the distance is held to 1.
  Place(223.5f, 96, 60, 30, 0);
  EXPECT_TRUE(std::isfinite(r_viewdef.angles[0]));
  EXPECT_GT(r_viewdef.angles[0], 10);
  EXPECT_LT(r_viewdef.angles[0], 30);
}

TEST_F(Chase, NoOffsetsAndStraightUpOrDown) {
  Cvar_Assign("chase_back", "0");
  Cvar_Assign("chase_up", "0");
  Place(128, 96, 60, 20, 45);
  EXPECT_FLOAT_EQ(128, r_viewdef.origin[0]);
  EXPECT_FLOAT_EQ(96, r_viewdef.origin[1]);
  EXPECT_FLOAT_EQ(60, r_viewdef.origin[2]);
  EXPECT_NEAR(20, r_viewdef.angles[0], 1e-2);

  for (float pitch : {90.0f, -90.0f, 89.999f, -89.999f}) {
    for (float yaw : {0.0f, 33.0f, 271.0f}) {
      Place(128, 96, 60, pitch, yaw);
      EXPECT_TRUE(std::isfinite(r_viewdef.angles[0])) << pitch << " " << yaw;
      EXPECT_NEAR(pitch, r_viewdef.angles[0], 0.5) << pitch << " " << yaw;
    }
  }
}

}  // namespace
