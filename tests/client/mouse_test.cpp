// Mouse, joystick and the external control device, on the stand-in's
// mouse driver, game port and a fake device driver.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "client/input.h"
#include "client_env.h"
#include "core/cmd.h"
#include "core/dos.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/sys.h"
#include "platform/dos/realmode.h"
#include "platform/host/display.h"
#include "platform/pc/gameport.h"
#include "platform/pc/machine.h"
#include "support/settings.h"

namespace {

class DevicesTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    // With this binding a press of key 200 runs "+k 200" and its release "-k 200", so the recorded
    // command names both the key and the direction.
    for (int key : {200, 201, 239, 240, 203, 207, 212})
      Key_StoreBinding(key, "+k");
    key_dest = key_game;
    Cvar_Declare("tz_fullpitch", "0", 0);
    for (const char *name : {"tz_fullpitch", "cl_fullpitch", "m_filter", "lookstrafe"})
      Cvar_Assign(name, "0");
    Cvar_Assign("in_freelook", "1");
    // Sensitivity 3 times 0.022 gives 0.066 degrees per mouse count, so 10 counts turn the view by
    // 0.66 degrees.
    Cvar_Assign("sensitivity", "3");
    Cvar_Assign("m_yaw", "0.022");
    Cvar_Assign("m_pitch", "0.022");
    // The joystick turns at a rate per second, so the frame length decides how far one Move goes:
    // a tenth of the yaw speed.
    host_delta = 0.1;
    host_mouse_event e;
    // Motion left in the queue by an earlier test would be added to the first Poll or Move, so it
    // is taken out here.
    while (host_mouse_take(&e)) {
    }
  }
  // The hook goes first, because it works on a script object owned by the test. The switches are
  // then reduced to the program name, so that a -control or -nomouse does not carry over.
  void TearDown() override {
    pc_joystick_set_read_hook(nullptr);
    const char *plain[] = {"brdos"};
    COM_SetupArgs(1, plain);
    ClientTest::TearDown();
  }
  // IN_Setup with these switches; the console text it printed.
  std::string Setup(std::vector<const char *> args = {}) {
    args.insert(args.begin(), "brdos");
    COM_SetupArgs(static_cast<int>(args.size()), args.data());
    ConsoleCapture out;
    IN_Setup();
    return out.Text();
  }
  // Polling puts the bound commands in the command buffer and draining it runs them. The record is
  // cleared first, so the result holds the commands of this one poll.
  std::vector<std::string> Poll() {
    Ran().clear();
    IN_PollButtons();
    Cbuf_Drain();
    return Ran();
  }
  // The command starts at zero, so what comes back is this frame's movement alone. Any turn is a
  // side effect on cl.viewangles.
  move_cmd Move() {
    move_cmd cmd{};
    IN_AccumulateMove(&cmd);
    return cmd;
  }
};

bool Has(const std::string &text, const char *line) { return text.find(line) != std::string::npos; }

// Each row gives the mouse settings, the switches, and text that must or must not be printed. Five
// buttons are reported as three, and -nowheel silences the wheel line even when a wheel is
// present.
TEST_F(DevicesTest, StartUpLines) {
  const struct {
    const char *mouse, *buttons, *wheel;
    std::vector<const char *> args;
    std::vector<const char *> present, absent;
  } cases[] = {
      {"1", "5", "1", {}, {"3-button mouse available", "mouse wheel support available"}, {"No mouse"}},
      {"1", "2", "0", {}, {"2-button mouse available"}, {"wheel"}},
      {"1", "3", "1", {"-nowheel"}, {"3-button mouse available"}, {"wheel"}},
      {"0", "3", "1", {}, {"No mouse found"}, {"mouse available"}},
      {"1", "3", "1", {"-nomouse", "-nojoy"}, {}, {"mouse", "joystick", "IN_ReadJoystick"}},
  };
  for (const auto &c : cases) {
    // The settings have to be in place before Setup looks for the mouse. They end with the
    // iteration, so rows do not affect each other.
    ScopedSetting mouse{"MOUSE", c.mouse}, buttons{"MOUSE_BUTTONS", c.buttons},
        wheel{"MOUSE_WHEEL", c.wheel};
    std::string text = Setup(c.args);
    for (const char *line : c.present) EXPECT_TRUE(Has(text, line)) << line << "\n" << text;
    for (const char *line : c.absent) EXPECT_FALSE(Has(text, line)) << line << "\n" << text;
  }
  // Nothing on the game port: no response at once, no calibration.
  std::string text = Setup();
  EXPECT_TRUE(Has(text, "IN_ReadJoystick: no response\njoystick not found")) << text;
}

// An event is x, y, a button mask and wheel steps. Buttons are compared with the previous state,
// so a held button gives one press and then nothing until it is let go.
TEST_F(DevicesTest, ButtonsAndWheelBecomeKeys) {
  Setup({"-nojoy"});
  host_mouse_push({0, 0, 1, 0});
  EXPECT_EQ((std::vector<std::string>{"+k 200"}), Poll());
  EXPECT_TRUE(Poll().empty());
  host_mouse_push({0, 0, 0, 0});
  EXPECT_EQ((std::vector<std::string>{"-k 200"}), Poll());
  // A wheel step toward the user, and one each way within a frame.
  host_mouse_push({0, 0, 0, 1});
  EXPECT_EQ((std::vector<std::string>{"+k 240", "-k 240"}), Poll());
  host_mouse_push({0, 0, 0, -1});
  EXPECT_EQ((std::vector<std::string>{"+k 239", "-k 239"}), Poll());
  host_mouse_push({0, 0, 0, 1});
  // The steps of one frame are summed: 1 and -1 make 0, so neither wheel key is pressed.
  host_mouse_push({0, 0, 0, -1});
  EXPECT_TRUE(Poll().empty());
}

TEST_F(DevicesTest, MotionTurnsAndMoves) {
  Setup({"-nojoy"});
  cl.viewangles[1] = 90;
  host_mouse_push({10, 0, 0, 0});
  Move();
  EXPECT_NEAR(90 - 10 * 3 * 0.022, cl.viewangles[1], 1e-4);

  // Filtered: half this frame, half the next.
  Move();  // the previous reading is 0
  Cvar_Assign("m_filter", "1");
  cl.viewangles[1] = 90;
  // The filter averages this reading with the previous one: (10 + 0) / 2 = 5 now and (0 + 10) / 2
  // = 5 in the next frame, so the full 10 counts arrive over two frames.
  host_mouse_push({10, 0, 0, 0});
  Move();
  EXPECT_NEAR(90 - 5 * 3 * 0.022, cl.viewangles[1], 1e-4);
  Move();
  EXPECT_NEAR(90 - 10 * 3 * 0.022, cl.viewangles[1], 1e-4);
  Move();
  Cvar_Assign("m_filter", "0");

  // Pitch within -70..80, or -90..90 with the full range.
  const struct {
    const char *full;
    int dy;
    float pitch;
  } pitches[] = {{"0", 10000, 80}, {"0", -10000, -70}, {"1", 10000, 90}, {"1", -10000, -90}};
  // 10000 counts at 0.066 degrees come to 660 degrees, far past either limit, so the result must
  // be exactly the limit. The pitch is set back to 0 for each row.
  for (const auto &p : pitches) {
    Cvar_Assign("cl_fullpitch", p.full);
    cl.viewangles[0] = 0;
    host_mouse_push({0, p.dy, 0, 0});
    Move();
    EXPECT_FLOAT_EQ(p.pitch, cl.viewangles[0]) << p.full << " " << p.dy;
  }

  // Strafe held: x is side movement and y forward movement, even with mouse look.
  in_strafe.state = 1;
  cl.viewangles[0] = 0;
  host_mouse_push({4, 2, 0, 0});
  move_cmd cmd = Move();
  EXPECT_FLOAT_EQ(4 * 3 * Cvar_FloatByName("m_side"), cmd.side);
  EXPECT_FLOAT_EQ(-2 * 3 * Cvar_FloatByName("m_forward"), cmd.forward);
  EXPECT_EQ(0, cl.viewangles[0]);
}

class JoystickTest : public DevicesTest {
 protected:
  // As members these are set before SetUp runs and last until after TearDown, so the stick is
  // plugged in for the whole test.
  ScopedSetting stick{"JOYSTICK", "1"}, clock{"CLOCK", "hand"}, step{"CLOCK_STEP", "0"};
  void SetUp() override {
    DevicesTest::SetUp();
    Plat_OverrideSetting("JOYSTICK", "1");  // the first set-up of memory unplugs it
    int centre[4] = {128, 128, 128, 128};
    pc_joystick_set(centre, 0);
    // Interrupt 9 is the PC keyboard interrupt. With the handler hooked, scan codes injected by
    // the calibration script reach the engine as keys.
    dos_hookint(9, Sys_KeyboardISR);
  }
  void TearDown() override {
    dos_unhookint(9);
    DevicesTest::TearDown();
  }
};

// Button 1 pressed for the first reads after each prompt.
struct Calibration {
  // Captures from construction on, and doubles as the script's input: the prompts printed so far
  // decide where the stick stands.
  ConsoleCapture out;
  size_t seen = 0;
  int reads = 0;
  int pos[2] = {128, 128};
  bool escape_at_second = false;
  // The read hook carries no context argument, so it finds the running script here. It must be set
  // before the hook is installed.
  static Calibration *now;
  static void Hook() {
    Calibration &c = *now;
    std::string text = c.out.Text();
    size_t prompts = 0;
    for (size_t at = 0; (at = text.find("press button 1", at)) != std::string::npos; at++) prompts++;
    // A prompt that was not there at the last read moves the stick and restarts the read count.
    // The second prompt, for example, picks index (2 - 1) % 3 = 1, the upper left corner.
    if (prompts != c.seen) {
      c.seen = prompts;
      static const int places[][2] = {{128, 128}, {0, 0}, {255, 255}};
      c.pos[0] = places[(prompts - 1) % 3][0];
      c.pos[1] = places[(prompts - 1) % 3][1];
      c.reads = 0;
      if (c.escape_at_second && prompts == 2) {
        // Scan code 0x01 is Escape going down and 0x81 is its release. Being inside this branch,
        // the pair is sent once and not on every read.
        pc_key_inject(0x01);
        pc_key_inject(0x81);
      }
    }
    c.reads++;
    int axes[4] = {c.pos[0], c.pos[1], 128, 128};
    // The button is down on the second and third read after a prompt. The first read shows it up,
    // so each prompt sees a fresh press, and nothing is pressed before the first prompt.
    pc_joystick_set(axes, c.seen && c.reads > 1 && c.reads <= 3 ? 1 : 0);
  }
};
Calibration *Calibration::now;

// IN_Setup with the stick following the calibration script.
std::string Calibrate(Calibration &cal) {
  Calibration::now = &cal;
  pc_joystick_set_read_hook(Calibration::Hook);
  const char *args[] = {"brdos", "-nomouse"};
  COM_SetupArgs(2, args);
  IN_Setup();
  pc_joystick_set_read_hook(nullptr);
  return cal.out.Text();
}

TEST_F(JoystickTest, CalibrationThenTheStickTurnsAndLooks) {
  Calibration cal;
  std::string text = Calibrate(cal);
  EXPECT_TRUE(Has(text, "joystick found\nCENTER the joystick\nand press button 1 (ESC to skip):\n"
                        "Push the joystick to the UPPER LEFT\nand press button 1 (ESC to skip):\n"
                        "Push the joystick to the LOWER RIGHT\nand press button 1 (ESC to skip):\n"
                        "joystick configured."))
      << text;

  // Left turns left; up looks down with mouse look on; up walks forward without.
  int left_up[4] = {0, 0, 128, 128};
  pc_joystick_set(left_up, 0);
  cl.viewangles[0] = 0;
  cl.viewangles[1] = 90;
  Move();
  // The stick is hard left, so one frame of 0.1 seconds turns by a tenth of cl_yawspeed. A
  // positive pitch looks down.
  EXPECT_NEAR(90 + 0.1 * Cvar_FloatByName("cl_yawspeed"), cl.viewangles[1], 0.01);
  EXPECT_GT(cl.viewangles[0], 0);
  Cvar_Assign("in_freelook", "0");
  move_cmd cmd = Move();
  EXPECT_FLOAT_EQ(Cvar_FloatByName("cl_forwardspeed"), cmd.forward);

  // Its buttons become JOY keys.
  pc_joystick_set(left_up, 1);
  EXPECT_EQ((std::vector<std::string>{"+k 203"}), Poll());
}

TEST_F(JoystickTest, EscapeAbortsAndAStickThatNeverAnswersIsLeftAlone) {
  Calibration cal;
  cal.escape_at_second = true;
  std::string text = Calibrate(cal);
  EXPECT_TRUE(Has(text, "UPPER LEFT\nand press button 1 (ESC to skip):\naborted.")) << text;
  EXPECT_FALSE(Has(text, "configured"));
  int left[4] = {0, 128, 128, 128};
  // The stick is hard left with its button down, yet neither may have an effect after the aborted
  // calibration.
  pc_joystick_set(left, 1);
  cl.viewangles[1] = 90;
  Move();
  EXPECT_EQ(90, cl.viewangles[1]);
  EXPECT_TRUE(Poll().empty());

  // Unplugged: one "no response", then not read again until recalibrated.
  ScopedSetting unplugged{"JOYSTICK", "0"};
  ConsoleCapture out;
  Cmd_RunLine("joy_recalibrate", CmdOrigin_Local);
  Move();
  // Comparing the whole text also proves that Move stayed silent, as a second read would have
  // printed the line again.
  EXPECT_EQ("\nIN_ReadJoystick: no response\njoystick not found", out.Text());
}

// The external device's block (the layout the program shares with it).
#pragma pack(push, 1)
struct test_block {
  int32_t interrupt;
  // Fills all 16 bytes when the name is that long, so it need not end in a zero.
  char name[16];
  int32_t axes, buttons, flags;
  float pitch, yaw, roll, forward, side, up;
  int32_t button_bits;
};
#pragma pack(pop)

// Shared by the test and the fake driver. It is null while no block exists, and the driver then
// declines the call.
test_block *device;

// The fake device driver: turns the view by 10 and holds button 6.
bool FakeDevice(dpmi_regs &) {
  if (!device) return false;
  // Adds to what is there. The view goes from 90 to 100 and then to 110, so the yaw has to be
  // cleared between calls; otherwise the second call would add 20.
  device->yaw += 10;
  device->button_bits = 1 << 5;
  return true;
}

TEST_F(DevicesTest, ExternalDeviceTurnsTheViewAndPressesAux) {
  static bool registered;
  // The service stays registered for the life of the process, so a repeated run of this test must
  // not add it again.
  if (!registered) rm_register_service(0x66, FakeDevice);
  registered = true;
  device = static_cast<test_block *>(dos_getmemory(sizeof(test_block)));
  ASSERT_NE(nullptr, device);
  *device = test_block{};
  device->interrupt = 0x66;
  std::memcpy(device->name, "TESTDEV", 8);
  device->axes = 6;
  // More than the 32 bits of button_bits can carry; the start-up line is expected to say 32.
  device->buttons = 40;
  std::string address = std::to_string(dos_linearaddr(device));
  std::string text = Setup({"-nomouse", "-nojoy", "-control", address.c_str()});
  EXPECT_TRUE(Has(text, "TESTDEV Initialized\n  6 axes  32 buttons")) << text;
  cl.viewangles[1] = 90;
  Move();
  EXPECT_FLOAT_EQ(100, cl.viewangles[1]);
  Move();
  EXPECT_FLOAT_EQ(110, cl.viewangles[1]);
  EXPECT_EQ((std::vector<std::string>{"+k 212"}), Poll());

  // A name of all 16 characters is printed as far as it goes.
  std::memcpy(device->name, "ABCDEFGHIJKLMNOP", 16);
  text = Setup({"-nomouse", "-nojoy", "-control", address.c_str()});
  EXPECT_TRUE(Has(text, "ABCDEFGHIJKLMNOP Initialized\n")) << text;

  // Outside conventional memory, running past its end, or no number: off.
  for (const char *bad : {"0xA0000", "655301", "0x100000", "junk", "99999999999"}) {
    // The block is 60 bytes long and conventional memory ends at 655360. Address 655301 would need
    // bytes up to 655361, one too many, while 0xA0000 is 655360 itself.
    text = Setup({"-nomouse", "-nojoy", "-control", bad});
    EXPECT_TRUE(Has(text, "must lie in conventional memory")) << bad << "\n" << text;
    EXPECT_FALSE(Has(text, "Initialized")) << bad;
    cl.viewangles[1] = 90;
    Move();
    EXPECT_FLOAT_EQ(90, cl.viewangles[1]) << bad;
  }
  dos_freememory(device);
  // The driver is still registered, so the pointer must not outlive the block it points to.
  device = nullptr;
}

}  // namespace
