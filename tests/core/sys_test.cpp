// The system layer: scancodes through the keyboard controller, the heap
// switches, the dedicated console line, the end screen and the main loop's
// pacing on the hand clock.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/dos.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/sys.h"
#include "core/zone.h"
#include "platform/pc/machine.h"
#include "platform/settings.h"
#include "core_env.h"
#include "support/traps.h"

namespace {

void SetArgs(std::vector<const char *> args) {
  args.insert(args.begin(), "brdos");
  COM_SetupArgs(int(args.size()), args.data());
}

struct SysKeyboard : ::testing::Test {
  void SetUp() override {
    key_ring_head = key_ring_tail = 0;
    std::memset(key_held, 0, sizeof key_held);
    std::memset(key_repeat_count, 0, sizeof key_repeat_count);
    cls.state = ca_offline;
    dos_hookint(9, Sys_KeyboardISR);
  }
  void TearDown() override { dos_unhookint(9); }
  static void Inject(std::vector<uint8_t> bytes) {
    for (uint8_t b : bytes) pc_key_inject(b);
  }
};

}  // namespace

TEST_F(SysKeyboard, ScancodesBecomeKeyEvents) {
  struct row {
    std::vector<uint8_t> bytes;
    int key;
    int held, repeats;  // after the bytes
    int not_held;       // a key that must show no press
  } rows[] = {
      {{0x11}, 'w', 1, 1, K_SHIFT},
      {{0x11, 0x91}, 'w', 0, 0, K_SHIFT},
      {{0xE0, 0x2A, 0xE0, 0x48}, K_UPARROW, 1, 1, K_SHIFT},   // fake shift dropped
      {{0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, K_PAUSE, 1, 1, K_CTRL},  // no release
      {{0x2A}, K_SHIFT, 1, 1, 0},
      {{0x36}, K_SHIFT, 1, 1, 0},
      {{0xAA}, K_SHIFT, 0, 0, 0},
      {{0xE0, 0x1C}, K_ENTER, 1, 1, 0},  // keypad Enter maps like Enter
  };
  for (const row &r : rows) {
    SetUp();
    pc_clear_port_trace();
    Inject(r.bytes);
    Sys_PumpKeys();
    EXPECT_EQ(r.held, key_held[r.key]) << "key " << r.key;
    EXPECT_EQ(r.repeats, key_repeat_count[r.key]) << "key " << r.key;
    if (r.not_held) {
      EXPECT_EQ(0, key_held[r.not_held]);
    }
    // Every interrupt ends with the end-of-interrupt command at port 20h.
    size_t eois = 0;
    for (const port_access &a : pc_port_trace())
      if (a.write && a.port == 0x20 && a.value == 0x20) eois++;
    EXPECT_EQ(r.bytes.size(), eois);
    TearDown();
  }
}

TEST_F(SysKeyboard, FullRingKeepsWhatItHolds) {
  for (int i = 0; i < 300; i++) pc_key_inject(i < 255 ? 0x11 : 0x1E);  // 45 'a' presses last
  EXPECT_EQ(255, (key_ring_head - key_ring_tail) & 255);
  Sys_PumpKeys();
  EXPECT_EQ(255, key_repeat_count['w']);
  EXPECT_EQ(0, key_repeat_count['a']);
  EXPECT_EQ(key_ring_head, key_ring_tail);
}

TEST(SysHeap, SizeFromTheSwitches) {
  struct row {
    std::vector<const char *> args;
    int32_t size;
  } rows[] = {
      {{}, 33554432},
      {{"-mem", "48"}, 48 << 20},
      {{"-mem", "48", "-heapsize", "20000"}, 20480000},
      {{"-heapsize", "20000", "-mem", "48"}, 20480000},
      {{"-mem"}, 33554432},  // no number after it
  };
  for (const row &r : rows) {
    SetArgs(r.args);
    EXPECT_EQ(r.size, Sys_HeapSize());
  }
  SetArgs({"-mem", "0"});
  EXPECT_FATAL(Sys_HeapSize(), "Sys_TakeHeap: -mem must be a positive number of megabytes");
  SetArgs({"-heapsize", "-5"});
  EXPECT_FATAL(Sys_HeapSize(), "Sys_TakeHeap: -heapsize must be a positive number of kilobytes");
  SetArgs({"-mem", "4096"});
  EXPECT_FATAL(Sys_HeapSize(), "Sys_TakeHeap: a heap of 4294967296 bytes is too large");
  // Sizes whose bytes would wrap around to a small heap.
  for (const char *mb : {"17592186044417", "99999999999999999999"}) {
    SetArgs({"-mem", mb});
    EXPECT_FATAL(Sys_HeapSize(), "Sys_TakeHeap: a heap of 9223372036854775807 bytes is too large");
  }
  SetArgs({"-heapsize", "9007199254740993"});
  EXPECT_FATAL(Sys_HeapSize(), "Sys_TakeHeap: a heap of 9223372036854775807 bytes is too large");
}

// Typed text arrives through a pipe in place of standard input.
TEST(SysConsole, LinesFromStandardInput) {
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  int saved = dup(0);
  dup2(fds[0], 0);
  sys_dedicated = 1;

  auto type = [&](const std::string &text) {
    ASSERT_EQ(ssize_t(text.size()), write(fds[1], text.data(), text.size()));
  };
  testing::internal::CaptureStdout();
  type("\x7f");  // backspace on an empty line: a blank and nothing else
  EXPECT_EQ(nullptr, Sys_ReadConsoleLine());
  EXPECT_EQ(" ", testing::internal::GetCapturedStdout());

  testing::internal::CaptureStdout();
  type("\n");  // an empty line returns nothing
  EXPECT_EQ(nullptr, Sys_ReadConsoleLine());
  type("statux\x7fs\n");
  const char *line = Sys_ReadConsoleLine();
  ASSERT_NE(nullptr, line);
  EXPECT_STREQ("status", line);
  EXPECT_EQ("\nstatux\b \bs\n", testing::internal::GetCapturedStdout());

  // A line stops storing at 255 characters.
  testing::internal::CaptureStdout();
  type(std::string(300, 'x') + "\r");
  line = Sys_ReadConsoleLine();
  testing::internal::GetCapturedStdout();
  ASSERT_NE(nullptr, line);
  EXPECT_EQ(std::string(255, 'x'), line);

  sys_dedicated = 0;
  type("quit\n");
  EXPECT_EQ(nullptr, Sys_ReadConsoleLine());  // not a dedicated server
  dup2(saved, 0);
  close(saved);
  close(fds[0]);
  close(fds[1]);
}

TEST(SysEndScreen, ImageFromTheFile) {
  std::vector<uint8_t> file(END_SCREEN_SIZE);
  for (size_t i = 0; i < file.size(); i++) file[i] = uint8_t(i * 7 + 1);
  struct row {
    int length;
  } rows[] = {{END_SCREEN_SIZE}, {100}, {0}};
  for (const row &r : rows) {
    uint8_t image[END_SCREEN_SIZE];
    Sys_BuildEndScreen(r.length ? file.data() : nullptr, r.length, image);
    for (int i = 0; i < END_SCREEN_SIZE; i++) {
      int row = i / 160, col = (i % 160) / 2;
      if (row == 0 && col >= 72 && col <= 77 && !(i & 1)) {
        EXPECT_EQ(" v1.09"[col - 72], image[i]);
      } else if (i < r.length) {
        ASSERT_EQ(file[i], image[i]) << i;
      } else {
        ASSERT_EQ((i & 1) ? 0x07 : 0x20, image[i]) << i;  // blank cells
      }
    }
  }
}

TEST(SysEndScreen, ShownOnTheTextScreen) {
  uint8_t image[END_SCREEN_SIZE];
  std::vector<uint8_t> file(END_SCREEN_SIZE, 0x41);
  Sys_BuildEndScreen(file.data(), END_SCREEN_SIZE, image);
  Sys_ShowEndScreen(image);
  EXPECT_EQ('A', pc_text_char(24, 79));
  EXPECT_EQ(0x41, pc_text_attr(10, 10));
  EXPECT_EQ('v', pc_text_char(0, 73));
  EXPECT_EQ('9', pc_text_char(0, 77));
  int row, col;
  pc_text_cursor(0, &row, &col);
  EXPECT_EQ(22, row);
  EXPECT_EQ(0, col);
}

TEST(SysEndScreenDeathTest, QuitWithoutTheFile) {
  EXPECT_EXIT(
      {
        dup2(2, 1);  // the message goes to standard output
        Sys_QuitToDos();
      },
      testing::ExitedWithCode(0), "couldn't load endscreen.");
}

// On the hand clock, which moves 1 ms at each reading, a dedicated server
// runs at most 20 frames a simulated second; a listen server never waits.
TEST(SysMainLoop, DedicatedServerWaitsForTheTicRate) {
  Plat_OverrideSetting("CLOCK", "hand");
  SetArgs({});
  FreshMemory(8 << 20);
  StartCommands();
  Host_RegisterLocals();

  struct row {
    int32_t state;
    int max_frames, min_frames;
  } rows[] = {{ca_serveronly, 20, 19}, {ca_offline, 1000, 300}};
  for (const row &r : rows) {
    cls.state = r.state;
    Cvar_Assign("cl_maxfps", r.state == ca_serveronly ? "72" : "1000");
    double old_time = Sys_Seconds(), start = old_time;
    int frames = host_frame_number;
    while (Sys_Seconds() - start < 1.0) Sys_MainLoopStep(&old_time);
    frames = host_frame_number - frames;
    EXPECT_LE(frames, r.max_frames);
    EXPECT_GE(frames, r.min_frames);
  }
  Plat_OverrideSetting("CLOCK", nullptr);
}
