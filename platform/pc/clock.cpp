// The 1193180 Hz tick counter: the host's monotonic clock, or a hand
// clock for tests (STANDIN_CLOCK=hand) that advances by STANDIN_CLOCK_STEP
// ticks on every read and by the length of every wait, so that busy-wait
// loops end.
#include <time.h>

#include <cstring>
#include <thread>

#include "platform/pc/machine.h"
#include "platform/pc/vga.h"
#include "platform/settings.h"

static uint64_t hand_ticks;

static void (*polls[8])();
static int poll_count;

void pc_register_poll(void (*poll)()) {
  if (poll_count < 8) polls[poll_count++] = poll;
}

// A device's poll may raise an interrupt whose handler reads the clock;
// other threads (the host's audio) read the clock but never poll.
static void Poll() {
  static bool polling;
  static const std::thread::id program_thread = std::this_thread::get_id();
  if (polling || std::this_thread::get_id() != program_thread) return;
  polling = true;
  for (int i = 0; i < poll_count; i++) polls[i]();
  polling = false;
}

static bool HandMode() { return std::strcmp(Plat_Setting("CLOCK", "host"), "hand") == 0; }

static uint64_t ReadClock() {
  if (HandMode()) {
    int step = Plat_SettingInt("CLOCK_STEP", 1193);
    if (step > 0) hand_ticks += uint64_t(step);
  }
  return pc_ticks_now();
}

uint64_t pc_ticks_now() {
  if (HandMode()) return hand_ticks;
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Seconds and nanoseconds apart, so the product cannot overflow.
  return uint64_t(ts.tv_sec) * PC_TIMER_HZ + uint64_t(ts.tv_nsec) * PC_TIMER_HZ / 1000000000u;
}

// Each reading lets the devices that run on the clock catch up (the
// monitor's refresh) and those fed from the host look at it.
uint64_t pc_ticks() {
  Poll();
  uint64_t now = ReadClock();
  pc_display_clock(now);
  return now;
}

void pc_clock_advance(uint64_t ticks) { hand_ticks += ticks; }

void pc_wait_us(uint64_t microseconds) {
  Poll();
  if (HandMode()) {
    hand_ticks += microseconds * PC_TIMER_HZ / 1000000u;
    return;
  }
  timespec ts{time_t(microseconds / 1000000u), long(microseconds % 1000000u) * 1000};
  while (nanosleep(&ts, &ts) != 0) {
  }
}
