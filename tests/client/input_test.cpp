// Input buttons and the move built from them.
#include "client/client.h"
#include "client_env.h"
#include "core/cmd.h"
#include "core/host.h"

namespace {

// Move() plays one client frame of 0.1 s, so each call uses up the edge bits and the pending
// impulse and turns the view. Tests set buttons through commands where edges matter, or through
// state directly where a button is just held.
class InputTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    host_delta = 0.1;
    Cvar_Declare("tz_fullpitch", "0", 0);
    Cvar_Assign("tz_fullpitch", "0");
  }
  // Needs a client past signon, because CL_BuildMove otherwise leaves cmd as it was, and cmd
  // starts without values here.
  move_record Move() {
    move_cmd cmd;
    CL_BuildMove(&cmd);
    move_record rec;
    CL_FillMoveRecord(&cmd, &rec);
    return rec;
  }
};

TEST_F(InputTest, FractionOfAFrame) {
  const struct {
    const char *what;
    std::vector<const char *> lines;
    float first, second;
  } cases[] = {
      {"tap within the frame", {"+forward 10", "-forward 10"}, 0.25f, 0},
      {"pressed this frame and held", {"+forward 10"}, 0.5f, 1},
      {"released this frame", {}, 0, 0},
  };
  for (const auto &c : cases) {
    // The second case ends with key 10 still down. Without a fresh state the next case's press of
    // key 10 would count as a repeat.
    in_forward = button_state{};
    // An empty list stands for a release after an earlier press. The extra CL_ButtonFraction call
    // ends that earlier frame by using up the went-down bit, so only the went-up bit remains to be
    // measured, giving 0.
    if (c.lines.empty()) {
      Cmd_RunLine("+forward 10", CmdOrigin_Local);
      CL_ButtonFraction(&in_forward);
      Cmd_RunLine("-forward 10", CmdOrigin_Local);
    }
    for (const char *line : c.lines) Cmd_RunLine(line, CmdOrigin_Local);
    EXPECT_EQ(c.first, CL_ButtonFraction(&in_forward)) << c.what;
    // The first call cleared the edge bits, so the second sees the held bit alone: 1 for a key
    // still down, 0 for the tap.
    EXPECT_EQ(c.second, CL_ButtonFraction(&in_forward)) << c.what;
  }
  // Held from an earlier frame.
  in_forward.state = 1;
  EXPECT_EQ(1.0f, CL_ButtonFraction(&in_forward));
  // Down, up and down again within one frame.
  in_forward.state = 1 | 2 | 4;
  EXPECT_EQ(0.75f, CL_ButtonFraction(&in_forward));
}

TEST_F(InputTest, TwoKeysHoldAButtonAndAThirdIsRefused) {
  Cmd_RunLine("+forward 10", CmdOrigin_Local);
  Cmd_RunLine("+forward 11", CmdOrigin_Local);
  Cmd_RunLine("+forward 10", CmdOrigin_Local);  // key repeat
  ConsoleCapture out;
  // Keys 10 and 11 fill both slots of the button, and the repeat of 10 took none, so 12 has
  // nowhere to go.
  Cmd_RunLine("+forward 12", CmdOrigin_Local);
  EXPECT_EQ("Three keys down for a button!", out.Text());
  Cmd_RunLine("-forward 10", CmdOrigin_Local);
  EXPECT_EQ(1, in_forward.state & 1);
  Cmd_RunLine("-forward 12", CmdOrigin_Local);  // never held it
  EXPECT_EQ(1, in_forward.state & 1);
  Cmd_RunLine("-forward 11", CmdOrigin_Local);
  EXPECT_EQ(0, in_forward.state & 1);

  Cmd_RunLine("+forward 10", CmdOrigin_Local);
  Cmd_RunLine("+forward 11", CmdOrigin_Local);
  Cmd_RunLine("-forward", CmdOrigin_Local);  // typed: releases whatever holds it
  // Exactly the went-up bit. A keyed release keeps the went-down bit, which is how a tap still
  // scores 0.25, but the typed one drops it too.
  EXPECT_EQ(4, in_forward.state);
  EXPECT_EQ(0, in_forward.keys[0]);
  EXPECT_EQ(0, in_forward.keys[1]);
}

TEST_F(InputTest, MovesFromTheButtons) {
  const struct {
    const char *what;
    std::vector<button_state *> held;
    int forward, side, up;
  } cases[] = {
      {"forward", {&in_forward}, 400, 0, 0},
      {"forward and speed", {&in_forward, &in_speed}, 800, 0, 0},
      {"back", {&in_back}, -400, 0, 0},
      {"strafe and right", {&in_strafe, &in_right}, 0, 350, 0},
      {"strafe and left", {&in_strafe, &in_left}, 0, -350, 0},
      {"jump held", {&in_jump}, 0, 0, 200},
      {"klook turns forward into pitch", {&in_klook, &in_forward}, 0, 0, 0},
  };
  for (const auto &c : cases) {
    // Each case lists everything it holds, so buttons left from the previous one must be up again;
    // left and right together would not give 350.
    SetUp();
    // Held with no edge bits counts as a full frame, hence 400 and not the 200 of a press made
    // this frame.
    for (button_state *b : c.held) b->state = 1;
    move_record rec = Move();
    EXPECT_EQ(c.forward, rec.forwardmove) << c.what;
    EXPECT_EQ(c.side, rec.sidemove) << c.what;
    EXPECT_EQ(c.up, rec.upmove) << c.what;
  }
}

TEST_F(InputTest, AttackTapIsSentButJumpTapIsNot) {
  Cmd_RunLine("+attack 1", CmdOrigin_Local);
  Cmd_RunLine("-attack 1", CmdOrigin_Local);
  Cmd_RunLine("+jump 2", CmdOrigin_Local);
  Cmd_RunLine("-jump 2", CmdOrigin_Local);
  move_record rec = Move();
  // The value is the attack bit alone: attack counts its went-down bit, while jump must still be
  // held when the move is built.
  EXPECT_EQ(1, rec.buttons);
  EXPECT_EQ(0, Move().buttons);  // the went-down bit is used up
}

TEST_F(InputTest, ImpulseGoesOutOnce) {
  Cmd_RunLine("impulse 10", CmdOrigin_Local);
  EXPECT_EQ(10, Move().impulse);
  EXPECT_EQ(0, Move().impulse);
}

TEST_F(InputTest, KeyboardPitchIsClampedByTheServerSetting) {
  const struct {
    const char *fullpitch;
    button_state *key;
    float pitch;
  } cases[] = {
      {"0", &in_lookdown, 80}, {"0", &in_lookup, -70}, {"1", &in_lookdown, 90}, {"1", &in_lookup, -90},
  };
  for (const auto &c : cases) {
    // Must come before the assignments, since SetUp puts tz_fullpitch back to 0.
    SetUp();
    Cvar_Assign("tz_fullpitch", c.fullpitch);
    Cvar_Assign("cl_fullpitch", "1");  // the keyboard does not follow it
    c.key->state = 1;
    // A hundred moves of 0.1 s are ten seconds of looking, long enough to run into the limit from
    // level.
    for (int i = 0; i < 100; i++) Move();
    EXPECT_EQ(c.pitch, cl.viewangles[0]);
  }
  // SetUp in this fixture resets only tz_fullpitch, so the other variable is put back by hand.
  Cvar_Assign("cl_fullpitch", "0");
}

TEST_F(InputTest, TurningKeysTurnAndWrapYaw) {
  in_left.state = 1;
  // 350 + 14 = 364, which wraps to 4.
  cl.viewangles[1] = 350;
  Move();  // 0.1 s at 140 degrees a second
  EXPECT_NEAR(4.0f, cl.viewangles[1], 0.01f);
  in_left.state = 0;
  in_speed.state = in_right.state = 1;
  Move();
  // Speed makes turning one and a half times as fast: 0.1 * 140 * 1.5 = 21, and 4 - 21 = -17 wraps
  // to 343.
  EXPECT_NEAR(4.0f - 21.0f + 360.0f, cl.viewangles[1], 0.01f);
}

TEST_F(InputTest, NoMoveBeforeTheSignonEnds) {
  cls.signon = 3;
  in_forward.state = 1;
  move_cmd cmd{};
  // A marker value: a built move would have put 400 here.
  cmd.forward = 5;
  CL_BuildMove(&cmd);
  EXPECT_EQ(5, cmd.forward);
}

}  // namespace
