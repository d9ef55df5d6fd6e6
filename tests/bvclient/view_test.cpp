// The internet client's view: the eye and weapon from the predicted player
// and the last received frame (dead and gibbed heights, stairs, bob, idle
// sway, punch, pitch drift, damage kick), the powerup tint, and the view
// module's variables and commands.
#include <cmath>
#include <string>

#include "bvclient/protocol.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/mathlib.h"
#include "frame_env.h"

namespace {

using bv_test::Packet;

constexpr float kEye = 1.0f / 16;

class View : public bv_test::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    Cvar_Declare("viewsize", "100", 0);  // the screen's
    static const char *const kDefaults[][2] = {
        {"cl_bobcycle", "0.6"}, {"cl_bobup", "0.5"}, {"cl_bob", "0.02"}, {"v_contentblend", "1"},
        {"v_idlescale", "0"},   {"viewsize", "100"}, {"v_centermove", "0.15"}, {"v_centerspeed", "500"},
    };
    for (const auto &d : kDefaults) Cvar_Assign(d[0], d[1]);
    V_ResetView();
    cls.netchan.incoming_sequence = 10;
    cls.netchan.outgoing_sequence = 12;
    cl.playernum = 2;
    cl.stats[CLSTAT_HEALTH] = 100;
    cl.stats[CLSTAT_WEAPON] = 3;
    cl.model_precache[3] = &weapon;
    cl.nodrift = 1;  // no pitch drift unless a test starts it
    const float origin[3] = {100, 200, 300}, angles[3] = {10, 90, 0};
    Vec3_Copy(origin, cl.simorg);
    Vec3_Copy(angles, cl.simangles);
    Vec3_Copy(angles, cl.viewangles);
    State().weaponframe = 4;
    pm_onground = 0;
    host_delta = 0.1;
    cl.time = 10;
  }

  playerinfo &State() { return cl.frames[10].players[2]; }

  // One frame's view, as the screen update composes it.
  void Frame() {
    V_ComposeView();
    cl.time += host_delta;
  }

  model weapon{};
};

TEST_F(View, EyeAndWeaponFollowTheDeadAndGibbedFlags) {
  const struct {
    int flags;
    float height, roll;
    bool weapon;
  } cases[] = {
      {0, 22, 0, true},
      {PIF_DEAD, -16, 80, false},
      {PIF_GIBBED, 8, 0, false},
      {PIF_DEAD | PIF_GIBBED, 8, 80, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.flags);
    V_ResetView();
    State().flags = c.flags;
    Frame();
    EXPECT_FLOAT_EQ(100 + kEye, r_viewdef.origin[0]);
    EXPECT_FLOAT_EQ(200 + kEye, r_viewdef.origin[1]);
    EXPECT_FLOAT_EQ(300 + kEye + c.height, r_viewdef.origin[2]);
    EXPECT_FLOAT_EQ(10, r_viewdef.angles[0]);
    EXPECT_FLOAT_EQ(90, r_viewdef.angles[1]);
    EXPECT_FLOAT_EQ(c.roll, r_viewdef.angles[2]);
    EXPECT_EQ(c.weapon ? &weapon : nullptr, cl.viewent.model);
    // The weapon: 22 up, 2 more for screen size 100, turned with the eye.
    EXPECT_FLOAT_EQ(300 + 22 + 2, cl.viewent.origin[2]);
    EXPECT_FLOAT_EQ(100, cl.viewent.origin[0]);
    EXPECT_EQ(4, cl.viewent.frame);
    EXPECT_FLOAT_EQ(-10, cl.viewent.angles[0]);
    EXPECT_FLOAT_EQ(90, cl.viewent.angles[1]);
  }

  // Outside ca_active nothing is composed, but the predicted roll is reset.
  cls.state = ca_signon;
  cl.simangles[2] = 7;
  r_viewdef.origin[2] = -1;
  Frame();
  EXPECT_EQ(0, cl.simangles[2]);
  EXPECT_EQ(-1, r_viewdef.origin[2]);
}

TEST_F(View, StairStepsRiseAtEightyUnitsASecondAndLagAtMostTwelve) {
  const struct {
    float z;
    int onground;
    double frametime;
    float lag;  // eye and weapon below where the body is
  } steps[] = {
      {300, 0, 0.1, 0},   {316, 0, 0.1, 8},   {316, 0, 0.1, 0},    // 16 up in two frames
      {332, 0, 0.05, 12}, {332, 0, 0.05, 8},  {332, 0, 0.1, 0},    // never more than 12 behind
      {348, -1, 0.1, 0},                                           // in the air: no smoothing
      {364, 0, 0.1, 8},   {300, 0, 0.1, 0},                        // down at once
  };
  for (const auto &s : steps) {
    SCOPED_TRACE(testing::Message() << s.z << " " << s.onground << " " << s.frametime);
    cl.simorg[2] = s.z;
    State().onground = s.onground;
    host_delta = s.frametime;
    Frame();
    EXPECT_NEAR(s.z + kEye + 22 - s.lag, r_viewdef.origin[2], 1e-3);
    EXPECT_NEAR(s.z + 24 - s.lag, cl.viewent.origin[2], 1e-3);
  }
}

TEST_F(View, IdleSwayMovesTheEyeAndTheWeaponBack) {
  Cvar_Assign("v_idlescale", "2");
  cl.time = 3;
  Frame();
  float roll = 2 * std::sin(3 * 0.5f) * 0.1f, pitch = 2 * std::sin(3 * 1.0f) * 0.3f,
        yaw = 2 * std::sin(3 * 2.0f) * 0.3f;
  EXPECT_NEAR(10 + pitch, r_viewdef.angles[0], 1e-4);
  EXPECT_NEAR(90 + yaw, r_viewdef.angles[1], 1e-4);
  EXPECT_NEAR(roll, r_viewdef.angles[2], 1e-4);
  EXPECT_NEAR(-(10 + pitch) - pitch, cl.viewent.angles[0], 1e-4);
  EXPECT_NEAR(90 + yaw - yaw, cl.viewent.angles[1], 1e-4);
  EXPECT_NEAR(-roll, cl.viewent.angles[2], 1e-4);

  // The intermission view: the predicted origin itself, no weapon, and the
  // sway at scale 1 whatever v_idlescale says.
  Cvar_Assign("v_idlescale", "0");
  cl.intermission = 1;
  cl.time = 3;
  Frame();
  for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(cl.simorg[i], r_viewdef.origin[i]);
  EXPECT_NEAR(10 + pitch / 2, r_viewdef.angles[0], 1e-4);
  EXPECT_NEAR(roll / 2, r_viewdef.angles[2], 1e-4);
  EXPECT_EQ(nullptr, cl.viewent.model);
}

TEST_F(View, TheWalkingBobKeepsItsOwnClock) {
  cl.simvel[0] = 100;  // amplitude 2
  cl.time = 1234.5;    // the client time plays no part
  const struct {
    int ground;
    bool spectator;
    double frametime;
    double bobtime;  // -1: the last value is kept
  } steps[] = {{0, false, 0.1, 0.1}, {-1, false, 0.1, -1}, {0, false, 0.2, 0.3}, {0, true, 0.1, -2}};
  float last = 0;
  for (const auto &s : steps) {
    SCOPED_TRACE(s.bobtime);
    pm_onground = s.ground;
    cl.spectator = s.spectator;
    host_delta = s.frametime;
    float bob = V_BobOffset();
    if (s.bobtime == -2) {
      EXPECT_EQ(0, bob);
      continue;
    }
    if (s.bobtime == -1) {
      EXPECT_EQ(last, bob);
      continue;
    }
    double cycle = s.bobtime / 0.6;
    double phase = cycle < 0.5 ? M_PI * cycle / 0.5 : M_PI + M_PI * (cycle - 0.5) / 0.5;
    EXPECT_NEAR(2 * 0.3 + 2 * 0.7 * std::sin(phase), bob, 1e-4);
    last = bob;
  }

  // Running at 320 units a second the bob is held to 4.
  cl.spectator = 0;
  pm_onground = 0;
  cl.simvel[0] = 320;
  V_ResetView();
  host_delta = 0.1;
  EXPECT_FLOAT_EQ(4, V_BobOffset());
}

TEST_F(View, ThePunchFadesAtTenDegreesASecond) {
  for (float kick : {-2.0f, -4.0f}) {
    cl.punchangle = kick;
    host_delta = 0.05;
    for (float expected = kick + 0.5f; expected <= 0.5f; expected += 0.5f) {
      Frame();
      EXPECT_NEAR(10 + (expected < 0 ? expected : 0), r_viewdef.angles[0], 1e-4) << kick;
    }
    EXPECT_EQ(0, cl.punchangle);
  }
}

TEST_F(View, PitchDriftsBackWhileRunningButNotInTheAirOrADemo) {
  const struct {
    int onground;
    bool demo;
    int forward;
    float pitch;  // after five frames of 0.1 s
  } cases[] = {{0, false, 400, 0}, {0, false, 100, 10}, {-1, false, 400, 10}, {0, true, 400, 10}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.onground << " " << c.demo << " " << c.forward);
    cl.viewangles[0] = 10;
    cl.nodrift = 1;
    cl.pitchvel = 0;
    cl.driftmove = 0;
    cls.demoplayback = c.demo;
    State().onground = c.onground;
    cl.frames[11].cmd.forward = static_cast<int16_t>(c.forward);
    for (int i = 0; i < 5; i++) Frame();
    EXPECT_FLOAT_EQ(c.pitch, cl.viewangles[0]);
  }
  cls.demoplayback = 0;

  // centerview starts the drift at once; it speeds up by 500 a second.
  cl.viewangles[0] = 40;
  Cmd_RunLine("centerview", CmdOrigin_Local);
  State().onground = 0;
  Frame();  // the speed was 500: 50 units would pass 0
  EXPECT_FLOAT_EQ(0, cl.viewangles[0]);
  EXPECT_EQ(0, cl.pitchvel);
}

TEST_F(View, DamageKicksFromThePredictedView) {
  // A hit from the player's right: a roll kick, and the red flash.
  vec_xyz forward, right, up;
  AnglesToBasis(cl.simangles, forward, right, up);
  Packet p;
  p.Byte(0).Byte(20);
  for (int i = 0; i < 3; i++) p.Coord(cl.simorg[i] + 64 * right[i]);
  SetMessage(p.Get());
  CL_ParseDamage();
  EXPECT_EQ(net_message.used, msg_getpos);
  EXPECT_EQ(255, cl.cshifts[1].destcolor[0]);
  EXPECT_EQ(30, cl.cshifts[1].percent);
  EXPECT_FLOAT_EQ(10.2f, cl.faceanimtime);
  Frame();
  EXPECT_NEAR(10 * 0.6f, r_viewdef.angles[2], 1e-3);  // count 10, straight from the right
  EXPECT_NEAR(10, r_viewdef.angles[0], 1e-3);

  // A damage message cut short changes nothing.
  cl.cshifts[1] = color_shift{};
  SetMessage(Packet().Byte(0).Byte(20).Coord(1).Get());
  CL_ParseDamage();
  EXPECT_TRUE(msg_getbad);
  EXPECT_EQ(0, cl.cshifts[1].percent);
  msg_getbad = 0;
}

TEST_F(View, PowerupTintByTheFirstItemThatApplies) {
  const struct {
    int items;
    bool blend;
    color_shift shift;
  } cases[] = {
      {0x400000 | 0x200000, true, {{0, 0, 255}, 30}}, {0x200000 | 0x80000, true, {{0, 255, 0}, 20}},
      {0x80000, true, {{100, 100, 100}, 100}},        {0x100000, true, {{255, 255, 0}, 30}},
      {0x1, true, {{0, 0, 0}, 0}},                    {0x400000, false, {{0, 0, 0}, 0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.items);
    Cvar_Assign("v_contentblend", c.blend ? "1" : "0");
    cl.cshifts[3] = color_shift{};
    cl.stats[CLSTAT_ITEMS] = c.items;
    V_PowerupTint();
    EXPECT_EQ(c.shift.percent, cl.cshifts[3].percent);
    for (int j = 0; j < 3 && c.shift.percent; j++) EXPECT_EQ(c.shift.destcolor[j], cl.cshifts[3].destcolor[j]);
  }
}

TEST_F(View, VariablesAndCommandsOfTheView) {
  const struct {
    const char *name, *value;
    int flags;
  } vars[] = {
      {"v_centermove", "0.15", 0},  {"v_centerspeed", "500", 0}, {"v_iyaw_cycle", "2", 0},
      {"v_iroll_cycle", "0.5", 0},  {"v_ipitch_cycle", "1", 0},  {"v_iyaw_level", "0.3", 0},
      {"v_iroll_level", "0.1", 0},  {"v_ipitch_level", "0.3", 0}, {"v_idlescale", "0", 0},
      {"crosshaircolor", "79", 1},  {"crosshair", "0", 1},       {"cl_crossx", "0", 1},
      {"cl_crossy", "0", 1},        {"gl_cshiftpercent", "100", 0}, {"cl_rollspeed", "200", 0},
      {"cl_rollangle", "2.0", 0},   {"cl_bob", "0.02", 0},       {"cl_bobcycle", "0.6", 0},
      {"cl_bobup", "0.5", 0},       {"v_kicktime", "0.5", 0},    {"v_kickroll", "0.6", 0},
      {"v_kickpitch", "0.6", 0},    {"net_showchat", "1", 1},    {"net_showchatgfx", "1", 1},
      {"v_contentblend", "1", 1},   {"gamma", "1", 1},
  };
  for (const auto &v : vars) {
    const cvar *c = Cvar_Lookup(v.name);
    ASSERT_NE(nullptr, c) << v.name;
    EXPECT_STREQ(v.value, c->defaulttext) << v.name;
    EXPECT_EQ(v.flags, c->flags) << v.name;
  }
  EXPECT_STREQ("Disable palette blends.", Cvar_Lookup("v_contentblend")->description);
  for (const char *absent : {"lcd_x", "lcd_yaw", "scr_ofsx", "scr_ofsz"})
    EXPECT_EQ(nullptr, Cvar_Lookup(absent)) << absent;
  for (const char *command : {"v_cshift", "bf", "centerview", "r_blend"})
    EXPECT_TRUE(Cmd_IsDefined(command)) << command;

  // bf flashes, v_cshift sets the empty tint, r_blend does nothing.
  Cmd_RunLine("bf", CmdOrigin_Local);
  EXPECT_EQ(50, cl.cshifts[2].percent);
  EXPECT_EQ(215, cl.cshifts[2].destcolor[0]);
  Cmd_RunLine("r_blend", CmdOrigin_Local);
  EXPECT_EQ(50, cl.cshifts[2].percent);
  Cmd_RunLine("v_cshift 10 20 30 40", CmdOrigin_Local);
  V_ApplyContentsTint(-1);
  EXPECT_EQ(40, cl.cshifts[0].percent);
  EXPECT_EQ(20, cl.cshifts[0].destcolor[1]);
  Cmd_RunLine("v_cshift 130 80 50 0", CmdOrigin_Local);
}

}  // namespace
