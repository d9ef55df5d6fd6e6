// Prediction: command steps split above 50 ms, the replay of the commands
// in flight with its limits, interpolation for the client time, teleports,
// cl_nopred, pushlatency and the switch to the active state.
#include <cmath>

#include "frame_env.h"

namespace {

class Prediction : public bv_test::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    const std::string room =
        "cell 32 32\nmaterial # solid wall\ntexture wall bricks 5 1\n"
        "layer\n########################\n########################\n########################\nend\n"
        "layer 4\n........................\n........................\n........................\nend\n";
    cl.model_precache[1] = Load("maps/pred.bsp", CompileMap(room));
    ASSERT_NE(nullptr, cl.model_precache[1]);
    CL_SetSolidEntities();
    cl.stats[CLSTAT_HEALTH] = 100;
    cl.validsequence = 1;
    cls.state = ca_signon;
    Cvar_Assign("cl_nopred", "0");
    Cvar_Assign("pushlatency", "-999");
    host_realclock = 100;
    cls.netchan.incoming_sequence = 10;
    cls.netchan.outgoing_sequence = 13;
    Own(10).origin[0] = 64;
    Own(10).origin[1] = 48;
    Own(10).origin[2] = 56;
    for (int s = 11; s <= 12; s++) {
      cl.frames[s & UPDATE_MASK].cmd = Cmd(20, 0);
      cl.frames[s & UPDATE_MASK].senttime = 99.9 + 0.1 * (s - 11);  // 99.9, 100.0
    }
    for (float &v : cl.simorg) v = -1;
  }

  static playerinfo &Own(int sequence) { return cl.frames[sequence & UPDATE_MASK].players[cl.playernum]; }

  static movecmd Cmd(int msec, int forward) {
    movecmd c{};
    c.msec = static_cast<uint8_t>(msec);
    c.forward = static_cast<int16_t>(forward);
    return c;
  }

  // The origin after one command step of msec from a player walking east.
  static float StepX(int msec) {
    playerinfo from{}, to{};
    from.origin[0] = 64;
    from.origin[1] = 48;
    from.origin[2] = 56;
    from.velocity[0] = 300;
    movecmd c = Cmd(msec, 320);
    CL_SimulateCmd(&from, &to, &c, 0);
    return to.origin[0];
  }
};

TEST_F(Prediction, LongCommandsAreSteppedInTwoHalves) {
  // 51 ms goes as 25 + 25: the same as 50.
  EXPECT_FLOAT_EQ(StepX(50), StepX(51));
  EXPECT_LT(StepX(50), StepX(52));
  // 120 ms is 60 + 60, each of them 30 + 30.
  playerinfo from{}, mid{}, half{}, whole{};
  from.origin[0] = 64;
  from.origin[1] = 48;
  from.origin[2] = 56;
  from.velocity[0] = 300;
  movecmd c30 = Cmd(30, 320), c120 = Cmd(120, 320);
  CL_SimulateCmd(&from, &mid, &c30, 0);
  CL_SimulateCmd(&mid, &half, &c30, 0);
  CL_SimulateCmd(&half, &mid, &c30, 0);
  CL_SimulateCmd(&mid, &half, &c30, 0);
  CL_SimulateCmd(&from, &whole, &c120, 0);
  EXPECT_FLOAT_EQ(half.origin[0], whole.origin[0]);
  EXPECT_EQ(0, whole.onground);
}

TEST_F(Prediction, ReplayInterpolatesForTheClientTime) {
  cl.frames[11 & UPDATE_MASK].cmd = Cmd(20, 0);
  Own(10).velocity[0] = 0;
  host_realclock = 99.95;  // half way between the sent times of 11 and 12
  cl.frames[11 & UPDATE_MASK].cmd.forward = 0;
  cl.frames[12 & UPDATE_MASK].cmd = Cmd(20, 320);
  CL_PredictMove();
  EXPECT_EQ(ca_active, cls.state);  // the first predicted frame ends the sign-on
  float a = Own(11).origin[0], b = Own(12).origin[0];
  EXPECT_GT(b, a);
  EXPECT_NEAR(a + 0.5f * (b - a), cl.simorg[0], 0.01);
  EXPECT_NEAR(0.5f * Own(12).velocity[0], cl.simvel[0], 0.01);
  EXPECT_EQ(1, pmove.numphysent);  // the players made solid are gone again
}

TEST_F(Prediction, TeleportsAreShownWithoutInterpolation) {
  Own(10).velocity[0] = 9000;  // 180 units a command through the air
  Own(10).origin[2] = 100;
  host_realclock = 99.95;
  CL_PredictMove();
  ASSERT_GT(std::fabs(Own(12).origin[0] - Own(11).origin[0]), 128);
  EXPECT_FLOAT_EQ(Own(12).origin[0], cl.simorg[0]);
  EXPECT_FLOAT_EQ(Own(12).velocity[0], cl.simvel[0]);
}

TEST_F(Prediction, NothingIsPredictedOutsideItsLimits) {
  struct Case {
    void (*set)();
    bool predicted;
  } cases[] = {
      {[] { cls.netchan.outgoing_sequence = 10 + 63; }, false},  // more than 62 in flight
      {[] { cl.validsequence = 0; }, false},
      {[] { cl.intermission = 1; }, false},
      {[] { cl.paused = 1; }, false},
      {[] { cls.netchan.outgoing_sequence = 10 + 62; }, true},
  };
  for (const Case &c : cases) {
    TearDown();  // each case on a fresh set-up
    SetUp();
    for (int s = 11; s < 73; s++) {
      cl.frames[s & UPDATE_MASK].cmd = Cmd(20, 0);
      cl.frames[s & UPDATE_MASK].senttime = 200;
    }
    c.set();
    CL_PredictMove();
    EXPECT_EQ(c.predicted, cl.simorg[0] != -1) << cls.netchan.outgoing_sequence;
    EXPECT_EQ(c.predicted ? ca_active : ca_signon, cls.state);
  }
}

TEST_F(Prediction, NoPredictionShowsTheConfirmedStateAndPushlatencyOnlyDelays) {
  Cvar_Assign("cl_nopred", "1");
  Own(10).origin[0] = 77;
  Own(10).velocity[2] = -5;
  Cvar_Assign("pushlatency", "50");
  CL_PredictMove();
  EXPECT_STREQ("0", Cvar_TextByName("pushlatency"));
  EXPECT_EQ(77, cl.simorg[0]);
  EXPECT_EQ(-5, cl.simvel[2]);
  EXPECT_DOUBLE_EQ(100, cl.time);

  Cvar_Assign("pushlatency", "0");
  cl.latency = 0.05f;
  CL_PredictMove();
  EXPECT_NEAR(100 - 0.05, cl.time, 1e-6);  // behind by the latency estimate
  Cvar_Assign("pushlatency", "-999");
}

}  // namespace

namespace {

class PredictionWithoutWorld : public bv_test::ClientTest {};

// Entities can come before the model list: prediction then moves freely
// rather than reading a world that is not there.
TEST_F(PredictionWithoutWorld, MovesWithNothingSolid) {
  CL_SetSolidEntities();
  EXPECT_EQ(0, pmove.numphysent);
  playerinfo from{}, to{};
  from.velocity[0] = 100;
  movecmd c{};
  c.msec = 20;
  CL_SimulateCmd(&from, &to, &c, 0);
  EXPECT_NEAR(2, to.origin[0], 0.01);
  EXPECT_EQ(-1, to.onground);
}

}  // namespace
