// The mouse driver on INT 33h and the game port at 201h, driven as the
// engine's input code drives them.
#include <gtest/gtest.h>

#include <cstring>

#include "core/dos.h"
#include "platform/host/display.h"
#include "platform/pc/gameport.h"
#include "platform/settings.h"

#include "support/settings.h"

namespace {
// The whole shared register block is cleared first, so only AX carries a value into the interrupt.
// The result is returned by value, so a later call cannot change registers a test still holds.
dos_realregs MouseCall(uint16_t function) {
  std::memset(&dos_sharedregs, 0, sizeof dos_sharedregs);
  dos_sharedregs.eax = function;
  EXPECT_EQ(0, dos_realint(0x33));
  return dos_sharedregs;
}

TEST(Mouse, ResetReportsTheButtonsAndTheWheelInterface) {
  // Settings of 2 and 5 are reported as given, while 4 yields 3, the same count as the row with
  // null settings. The wheel interface answers in all but the row that sets it to 0.
  const struct {
    const char *buttons, *wheel;
    unsigned count;
    bool answers;
  } cases[] = {
      {nullptr, nullptr, 3, true}, {"2", "1", 2, true}, {"5", "0", 5, false}, {"4", nullptr, 3, true},
  };
  for (const auto &c : cases) {
    ScopedSetting buttons{"MOUSE_BUTTONS", c.buttons}, wheel{"MOUSE_WHEEL", c.wheel};
    dos_realregs r = MouseCall(0x00);
    EXPECT_EQ(0xFFFFu, r.eax & 0xFFFF);
    EXPECT_EQ(c.count, r.ebx & 0xFFFF);
    // Made directly rather than through MouseCall, which would also demand a zero return from
    // dos_realint. Here AX alone decides.
    std::memset(&dos_sharedregs, 0, sizeof dos_sharedregs);
    dos_sharedregs.eax = 0x11;
    dos_realint(0x33);
    EXPECT_EQ(c.answers, (dos_sharedregs.eax & 0xFFFF) == 0x574D) << c.count;
    if (c.answers) {
      EXPECT_EQ(1u, dos_sharedregs.ecx & 0xFF);
    }
  }
}

TEST(Mouse, WheelStepsSumInBhAndClearOnRead) {
  MouseCall(0x00);
  host_mouse_push({0, 0, 0, -1});
  host_mouse_push({0, 0, 0, -1});
  host_mouse_push({0, 0, 0, 1});
  // The steps sum to -1 - 1 + 1 = -1, which is 0xFF in BH; the int8_t cast restores the sign.
  EXPECT_EQ(int8_t(-1), int8_t(MouseCall(0x03).ebx >> 8));
  EXPECT_EQ(0, int8_t(MouseCall(0x03).ebx >> 8));
  ScopedSetting none{"MOUSE_WHEEL", "0"};
  host_mouse_push({0, 0, 0, 3});
  EXPECT_EQ(0, int8_t(MouseCall(0x03).ebx >> 8));
}

TEST(Mouse, WithoutDriverResetLeavesAxZero) {
  ScopedSetting off{"MOUSE", "0"};
  host_mouse_push({5, 5, 1, 0});
  EXPECT_EQ(0u, MouseCall(0x00).eax & 0xFFFF);
}

TEST(Mouse, MotionCountersSumSignedAndClearOnRead) {
  MouseCall(0x00);
  host_mouse_push({10, -3, 0, 0});
  host_mouse_push({-25, -4, 0, 0});
  dos_realregs r = MouseCall(0x0B);
  // 10 - 25 = -15 and -3 - 4 = -7. Only the low 16 bits count, so they are narrowed before
  // comparing.
  EXPECT_EQ(int16_t(-15), int16_t(r.ecx));
  EXPECT_EQ(int16_t(-7), int16_t(r.edx));
  r = MouseCall(0x0B);
  EXPECT_EQ(0u, r.ecx & 0xFFFF);
  EXPECT_EQ(0u, r.edx & 0xFFFF);
}

TEST(Mouse, ButtonStateIsTheLatest) {
  MouseCall(0x00);
  host_mouse_push({0, 0, 1, 0});
  host_mouse_push({0, 0, 5, 0});
  dos_realregs r = MouseCall(0x03);
  // The later mask 5 replaces the earlier 1, and BH stays 0 because no wheel step was pushed.
  EXPECT_EQ(5u, r.ebx & 0xFF);
  EXPECT_EQ(0u, (r.ebx >> 8) & 0xFF);
  host_mouse_push({0, 0, 0, 0});
  EXPECT_EQ(0u, MouseCall(0x03).ebx & 0xFFFF);
  // Motion taken by a button read still shows in the counters.
  host_mouse_push({4, 2, 0, 0});
  MouseCall(0x03);
  r = MouseCall(0x0B);
  EXPECT_EQ(4u, r.ecx & 0xFFFF);
  EXPECT_EQ(2u, r.edx & 0xFFFF);
}

// The engine's read: fire the timers, then count reads while each axis
// bit is still 1; -1 when the bits did not fall within 9999 reads.
void ReadStick(int *x, int *y) {
  *x = *y = 0;
  dos_writeport8(0x201, 0);
  for (int i = 0; i < 9999; i++) {
    uint8_t b = dos_readport8(0x201);
    *x += b & 1;
    *y += (b >> 1) & 1;
    // Both axes share one loop, so it ends only when both bits are 0. One axis that stays at 1
    // therefore makes both results -1.
    if (!(b & 3)) return;
  }
  *x = *y = -1;
}

TEST(GamePort, AxesTimeOutInProportionToPosition) {
  ScopedSetting stick{"JOYSTICK", "1"}, clock{"CLOCK", "hand"}, step{"CLOCK_STEP", "0"};
  struct {
    int x, y;
  } cases[] = {{0, 255}, {128, 128}, {255, 0}, {64, 192}};
  for (auto c : cases) {
    int axes[4] = {c.x, c.y, 128, 128};
    pc_joystick_set(axes, 0);
    int x, y;
    ReadStick(&x, &y);
    // Position 0 gives 24 reads, 128 about 574 and 255 about 1120, all well inside the 9999 limit.
    EXPECT_NEAR(24 + c.x * 4.3, x, 2) << c.x;
    EXPECT_NEAR(24 + c.y * 4.3, y, 2) << c.y;
  }
}

TEST(GamePort, ButtonsReadActiveLow) {
  ScopedSetting stick{"JOYSTICK", "1"};
  int centre[4] = {128, 128, 128, 128};
  struct {
    uint8_t held, high_nibble;
  } cases[] = {{0x0, 0xF}, {0x1, 0xE}, {0x5, 0xA}, {0xF, 0x0}};
  for (auto c : cases) {
    pc_joystick_set(centre, c.held);
    // Bits 4 to 7 are the inverse of the held mask: 0x5 held reads as 0xA.
    EXPECT_EQ(c.high_nibble, dos_readport8(0x201) >> 4) << int(c.held);
  }
  pc_joystick_set(centre, 0);
}

TEST(GamePort, NothingConnectedNeverResponds) {
  ScopedSetting clock{"CLOCK", "hand"}, step{"CLOCK_STEP", "0"};
  int x, y;
  ReadStick(&x, &y);
  // No joystick setting is made here, so the test relies on the default being no stick.
  EXPECT_EQ(-1, x);
  EXPECT_EQ(0xFF, dos_readport8(0x201));
}
}  // namespace
