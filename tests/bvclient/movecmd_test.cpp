// Movement commands: the delta coding, the finishing rules, the move
// packet as it leaves the socket (check byte, three commands, delta
// request) and the string commands for the server.
#include <cmath>

#include "frame_env.h"
#include "client/buttons.h"

namespace {

using bv_test::Bytes;

// The buttons, the impulse and the frame time are globals that feed the command code, so each test
// begins with no key down and a frame of 0.02 seconds, which is sent as 20 msec.
class MoveCmd : public bv_test::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    // Starts with delta requests allowed, whatever an earlier test assigned.
    Cvar_Assign("cl_nodelta", "0");
    for (button_state *b : {&in_forward, &in_back, &in_moveleft, &in_moveright, &in_attack, &in_jump,
                            &in_speed, &in_strafe, &in_klook, &in_up, &in_down})
      *b = button_state{};
    in_impulse = 0;
    host_delta = 0.02;
  }
};

TEST_F(MoveCmd, DeltaCodingSendsOnlyWhatChanged) {
  // The base has a nonzero yaw, forward speed and button, so a command of zeros differs from it in
  // exactly those three fields, as the last case needs.
  movecmd from{};
  from.angles[1] = 90;
  from.forward = 200;
  from.buttons = 1;
  struct Case {
    void (*change)(movecmd *);
    int bits;
    // An angle or a speed adds two bytes, buttons or impulse one. The last case is 1 + 2 + 2 + 1 +
    // 1 = 7.
    int length;  // flag byte, fields, msec
  } cases[] = {
      {[](movecmd *) {}, 0, 2},
      {[](movecmd *c) { c->angles[0] = 10; }, MCD_ANGLE0, 4},
      {[](movecmd *c) { c->angles[1] = 180; }, MCD_ANGLE1, 4},
      {[](movecmd *c) { c->angles[2] = -5; }, MCD_ANGLE2, 4},
      {[](movecmd *c) { c->forward = -400; }, MCD_FORWARD, 4},
      {[](movecmd *c) { c->side = 348; }, MCD_SIDE, 4},
      {[](movecmd *c) { c->up = 200; }, MCD_UP, 4},
      {[](movecmd *c) { c->buttons = 2; }, MCD_BUTTONS, 3},
      {[](movecmd *c) { c->impulse = 7; }, MCD_IMPULSE, 3},
      {[](movecmd *c) { *c = movecmd{}; c->msec = 13; }, MCD_ANGLE1 | MCD_FORWARD | MCD_BUTTONS, 7},
  };
  for (const Case &c : cases) {
    movecmd cmd = from;
    // Set before the change so that a case can override it, as the last one does with 13. The time
    // has no flag bit: it is sent even when nothing changed.
    cmd.msec = 16;
    c.change(&cmd);
    bv_test::Packet p;
    MSG_PutMoveCmd(&p.buf, &from, &cmd);
    ASSERT_EQ(c.length, p.buf.used) << c.bits;
    EXPECT_EQ(c.bits, p.data[0]);
    EXPECT_EQ(cmd.msec, p.data[p.buf.used - 1]);

    // The same bytes are now read back against the same base. Fields without a flag must be taken
    // from that base, so reader and writer have to agree on it.
    SetMessage(p.Get());
    movecmd back;
    MSG_GetMoveCmd(&from, &back);
    EXPECT_FALSE(msg_getbad);
    EXPECT_EQ(cmd.forward, back.forward);
    EXPECT_EQ(cmd.side, back.side);
    EXPECT_EQ(cmd.up, back.up);
    EXPECT_EQ(cmd.buttons, back.buttons);
    EXPECT_EQ(cmd.impulse, back.impulse);
    EXPECT_EQ(cmd.msec, back.msec);
    // Two bytes divide the circle into steps of 360 / 65536, about 0.0055 degrees, hence the
    // tolerance. Both sides are wrapped so that -5 and 355 compare as equal.
    for (int i = 0; i < 3; i++) EXPECT_NEAR(AngleWrap(cmd.angles[i]), AngleWrap(back.angles[i]), 0.006) << i;
  }
}

TEST_F(MoveCmd, FinishingRoundsTimeSpeedsAndAngles) {
  struct Case {
    // Seconds become whole milliseconds, truncated: 0.0105 gives 10. A frame above 250 is sent as
    // 100, so 0.3 gives 100 while 0.25 keeps its 250.
    double frametime;
    // Speeds go down to a multiple of 4 (350 to 348, -1 to -4) and stop at 508 either way, which
    // is 127 x 4.
    int side;
    // Angles come out in the range from 0 up to 360: -90 becomes 270 and 360 becomes 0. The huge
    // yaw checks that an absurd value still gives a defined 0.
    float yaw;
    int msec, sent_side;
    float sent_yaw;
  } cases[] = {
      {0.3, 350, -90, 100, 348, 270}, {0.25, -1, 45, 250, -4, 45},
      {0.02, 600, 360, 20, 508, 0},   {0.0105, -600, 1e9f, 10, -508, 0},
  };
  CL_ResetLevelState();  // a new level: its first two commands go bare
  movecmd first{};
  // Held through the whole test. The two bare commands must hide it, and each later one must
  // report it as button 1.
  in_attack.state = BUTTON_HELD;
  CL_FinishMove(&first);
  CL_FinishMove(&first);
  EXPECT_EQ(0, first.msec);  // the first two of a level carry no time
  EXPECT_EQ(0, first.buttons);
  for (const Case &c : cases) {
    host_delta = c.frametime;
    cl.viewangles[1] = c.yaw;
    movecmd cmd{};
    cmd.side = static_cast<int16_t>(c.side);
    CL_FinishMove(&cmd);
    EXPECT_EQ(c.msec, cmd.msec) << c.frametime;
    EXPECT_EQ(c.sent_side, cmd.side) << c.side;
    EXPECT_FLOAT_EQ(c.sent_yaw, cmd.angles[1]) << c.yaw;
    EXPECT_EQ(1, cmd.buttons);
  }
}

TEST_F(MoveCmd, KeysBuildSpeedsTruncatedAtEveryStep) {
  // A fractional factor makes truncation visible; forward gives 200 x 1.5 = 300 exactly, side does
  // not come out whole.
  Cvar_Assign("cl_movespeedkey", "1.5");
  in_forward.state = BUTTON_HELD;
  in_moveright.state = BUTTON_HELD | BUTTON_WENT_DOWN;  // half the frame: 175
  in_speed.state = BUTTON_HELD;
  movecmd cmd;
  CL_BaseMove(&cmd);
  EXPECT_EQ(300, cmd.forward);
  EXPECT_EQ(262, cmd.side);  // 175 x 1.5 = 262.5, truncated
  EXPECT_EQ(0, cmd.up);
  // The variable outlives the test, so its value is put back for the others.
  Cvar_Assign("cl_movespeedkey", "2.0");
}

// These tests send a real packet over a loop channel and take it apart again, so they check the
// bytes on the wire together with the bookkeeping in the frame ring.
class MovePacket : public MoveCmd {
 protected:
  void SetUp() override {
    MoveCmd::SetUp();
    LoopChannel();
    // The ring has 64 frames, so the command about to be sent uses slot 100 & 63 = 36, and the two
    // before it use 34 and 35.
    cls.netchan.outgoing_sequence = 100;
    cls.netchan.incoming_sequence = 99;
    // Zero means neither waiting nor lost, so a frame counts as lost only where a test marks it.
    for (clientframe &f : cl.frames) f.receivedtime = 0;
    for (int32_t &e : packet_latency) e = 0;  // the ring outlives connections
  }

  // Sends the frame's command and parses the packet that comes back.
  struct Sent {
    Bytes prefix;  // what came before clc_movement
    int loss;
    movecmd cmds[3];
    int deltaseq = -1;
    bool checks;
  };
  Sent Send() {
    CL_SendCmd();
    Bytes b = ReceiveOwnPacket();
    Sent s{};
    // The search stops at the first byte equal to clc_movement, so a text queued ahead of the
    // movement must not contain that value.
    size_t at = 0;
    while (at < b.size() && b[at] != clc_movement) at++;
    s.prefix.assign(b.begin(), b.begin() + static_cast<long>(at));
    EXPECT_LT(at + 2, b.size());
    SetMessage(Bytes(b.begin() + static_cast<long>(at) + 1, b.end()));
    int check = MSG_GetByte();
    s.loss = MSG_GetByte();
    // The three commands form a chain: the first is coded against a command of zeros, each later
    // one against the one before, so they must be decoded in this order.
    static const movecmd nullcmd{};
    MSG_GetMoveCmd(&nullcmd, &s.cmds[0]);
    MSG_GetMoveCmd(&s.cmds[0], &s.cmds[1]);
    MSG_GetMoveCmd(&s.cmds[1], &s.cmds[2]);
    // Taken before the next read moves the position. The check byte covers the loss byte and the
    // three commands, not itself and not the delta request that may follow.
    int end = msg_getpos;
    if (MSG_GetByte() == clc_deltaseq) s.deltaseq = MSG_GetByte();
    // Sending has already advanced the counter, so the packet's own sequence is one less.
    s.checks = check == COM_SequenceCheckByte(net_message.bytes + 1, end - 1, cls.netchan.outgoing_sequence - 1);
    return s;
  }
};

TEST_F(MovePacket, RepeatsTheLastThreeCommandsUnderACheckByte) {
  cl.frames[98 & UPDATE_MASK].cmd.forward = 100;
  cl.frames[99 & UPDATE_MASK].cmd.forward = 200;
  CL_ResetFinishedCommands();
  // Two finishes use up the bare commands that would otherwise go out with no time. They are
  // written to slot 0, which is not among the slots 34 to 36 of this packet.
  CL_FinishMove(&cl.frames[0].cmd);
  CL_FinishMove(&cl.frames[0].cmd);
  in_forward.state = BUTTON_HELD;
  CL_StringCmd(0, "drop %d", 5);
  Sent s = Send();
  EXPECT_EQ((Bytes{clc_textcmd, 'd', 'r', 'o', 'p', ' ', '5', 0}), s.prefix);
  EXPECT_EQ(0, cls.cmdmsg.used);
  EXPECT_TRUE(s.checks);
  EXPECT_EQ(100, s.cmds[0].forward);
  EXPECT_EQ(200, s.cmds[1].forward);
  EXPECT_EQ(200, s.cmds[2].forward);  // 200 x 1 held the whole frame
  EXPECT_EQ(20, s.cmds[2].msec);
  // The frame being sent counts as lost, but 1 x 100 / 256 truncates to 0.
  EXPECT_EQ(0, s.loss);
  EXPECT_EQ(101, cls.netchan.outgoing_sequence);
  EXPECT_DOUBLE_EQ(host_realclock, cl.frames[100 & UPDATE_MASK].senttime);
  EXPECT_EQ(-1, cl.frames[100 & UPDATE_MASK].receivedtime);
}

TEST_F(MovePacket, AsksForADeltaOnlyFromAUsableFrame) {
  struct Case {
    // Zero means that there is no frame to build a delta on. Only too great an age clears the
    // value; the nodelta setting and the sign-on state suppress the request but keep it.
    int validsequence;
    const char *nodelta;
    int state;
    int deltaseq;     // in the packet, -1 none
    int recorded;     // the frame's delta sequence
    int valid_after;
  } cases[] = {
      {90, "0", ca_active, 90, 90, 90},
      {0, "0", ca_active, -1, -1, 0},
      {90, "1", ca_active, -1, -1, 90},
      {90, "0", ca_signon, -1, -1, 90},
      {38, "0", ca_active, 38, 38, 38},  // 62 behind the outgoing 100: still usable
      {37, "0", ca_active, -1, -1, 0},   // 63 behind: dropped until a full update
  };
  for (const Case &c : cases) {
    cl.validsequence = c.validsequence;
    Cvar_Assign("cl_nodelta", c.nodelta);
    cls.state = c.state;
    // Read before Send, which advances it; the frame's record is found under the old number.
    int seq = cls.netchan.outgoing_sequence;
    Sent s = Send();
    EXPECT_EQ(c.deltaseq, s.deltaseq) << c.validsequence << " " << c.nodelta;
    EXPECT_EQ(c.recorded, cl.frames[seq & UPDATE_MASK].delta_sequence) << c.validsequence;
    EXPECT_EQ(c.valid_after, cl.validsequence) << c.validsequence;
    // Each case measures its age from 100, so the counter goes back: 100 - 38 = 62 and 100 - 37 =
    // 63.
    cls.netchan.outgoing_sequence = 100;
  }
}

TEST_F(MovePacket, LossByteCountsLostFramesOfTheRing) {
  for (int i = 0; i < 64; i++) {
    cl.frames[i].senttime = 1.0;
    cl.frames[i].receivedtime = i < 16 ? -1 : 1.5;
  }
  cl.frames[20].receivedtime = -2;
  cl.frames[21].invalid = 1;
  Sent s = Send();
  // 1700 / 256 gives 6. Counting the frames marked -2 or invalid as well would give at least 1800
  // / 256 = 7, so they must stay out.
  EXPECT_EQ(17 * 100 / 256, s.loss);  // 16, and the frame being sent
  EXPECT_EQ(9999, packet_latency[64 + 3]);  // sequence 67 is frame 3
  EXPECT_EQ(10000, packet_latency[64 + 20]);
  EXPECT_EQ(9998, packet_latency[64 + 21]);
  EXPECT_EQ(10, packet_latency[64 + 22]);  // half a second in 20ths
}

TEST(CheckByte, DependsOnDataAndSequence) {
  const uint8_t data[] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(COM_SequenceCheckByte(data, 8, 77), COM_SequenceCheckByte(data, 8, 77));
  int differ_seq = 0, differ_data = 0;
  uint8_t other[8];
  std::memcpy(other, data, 8);
  other[3] ^= 1;
  for (int seq = 0; seq < 32; seq++) {
    // Two different inputs may share a one-byte result by chance, so the test asks for more than
    // 24 differences out of 32 instead of all.
    if (COM_SequenceCheckByte(data, 8, seq) != COM_SequenceCheckByte(data, 8, seq + 1)) differ_seq++;
    if (COM_SequenceCheckByte(data, 8, seq) != COM_SequenceCheckByte(other, 8, seq)) differ_data++;
  }
  EXPECT_GT(differ_seq, 24);
  EXPECT_GT(differ_data, 24);
  // Only the leading 60 bytes count; any length is safe.
  std::vector<uint8_t> big(5000, 9);
  uint8_t a = COM_SequenceCheckByte(big.data(), 5000, 3);
  big[4000] = 1;
  EXPECT_EQ(a, COM_SequenceCheckByte(big.data(), 5000, 3));
}

TEST_F(MoveCmd, ForwardedCommandsGoReliablyWithTheirArguments) {
  struct Case {
    int state;
    const char *line;
    // The text arrives as typed, with the double space kept. A leading cmd is dropped, and cmd
    // alone sends nothing.
    std::string sent;  // empty: nothing
    const char *printed;
  } cases[] = {
      {ca_idle, "kill\n", "", "Can't \"kill\", not connected"},
      {ca_idle, "cmd foo\n", "", "Can't \"cmd\", not connected"},
      {ca_online, "kill\n", "kill", nullptr},
      {ca_online, "say hello  there\n", "say hello  there", nullptr},
      {ca_online, "cmd pause now\n", "pause now", nullptr},
      {ca_online, "cmd\n", "", nullptr},
  };
  for (const Case &c : cases) {
    cls.state = c.state;
    SZ_Reset(&cls.netchan.message);
    BvConsole out;
    Cbuf_AddText(c.line);
    Cbuf_Drain();
    std::string got;
    if (cls.netchan.message.used) {
      EXPECT_EQ(clc_textcmd, cls.netchan.message.bytes[0]);
      got.assign(reinterpret_cast<char *>(cls.netchan.message.bytes + 1));
      // Two bytes beyond the text: the command number in front and the terminating zero.
      EXPECT_EQ(got.size() + 2, static_cast<size_t>(cls.netchan.message.used));
    }
    EXPECT_EQ(c.sent, got) << c.line;
    if (c.printed) {
      EXPECT_NE(std::string::npos, out.Text().find(c.printed)) << out.Text();
    }
  }
  // The state is online here, so the playback flag alone has to stop the command.
  cls.demoplayback = 1;
  cls.state = ca_online;
  SZ_Reset(&cls.netchan.message);
  Cbuf_AddText("kill\n");
  Cbuf_Drain();
  EXPECT_EQ(0, cls.netchan.message.used);  // nothing during demo playback
}

}  // namespace
