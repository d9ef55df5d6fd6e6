// The stand-in machine seen through the engine's DOS helpers.
#include <cstring>
#include <vector>

#include "core/dos.h"
#include "platform/dos/realmode.h"
#include "platform/dos/runtime.h"
#include "platform/pc/machine.h"
#include "platform/settings.h"
#include "support/settings.h"
#include "support/traps.h"

namespace {
// The engine's keyboard handler in miniature: take the byte, acknowledge.
std::vector<uint8_t> keys;
// Port 0x60 gives the scan code, and writing 0x20 to port 0x20 is the end-of-interrupt command for
// the first 8259. Without that write the keyboard line stays in service and later bytes are held
// back, which ForgetfulHandler relies on.
void KeyHandler() {
  keys.push_back(dos_readport8(0x60));
  dos_writeport8(0x20, 0x20);
}
void ForgetfulHandler() { keys.push_back(dos_readport8(0x60)); }

// The handlers are plain functions with no context argument, so they share the global keys, which
// is emptied before each test. TearDown unhooks vector 9 and turns interrupts on even when a test
// stopped early, so the next one starts from a known state.
struct Keyboard : ::testing::Test {
  void SetUp() override { keys.clear(); }
  void TearDown() override {
    dos_unhookint(9);
    dos_irq_on();
  }
};
}  // namespace

TEST_F(Keyboard, ByteReachesTheHookedHandler) {
  dos_hookint(9, KeyHandler);
  pc_key_inject(0x1E);
  pc_key_inject(0x9E);
  EXPECT_EQ((std::vector<uint8_t>{0x1E, 0x9E}), keys);

  // With interrupts off the bytes wait in the controller, then arrive in
  // order once they are on again.
  EXPECT_EQ(1, dos_irq_off());
  // dos_irq_off and dos_irq_on return the state before the call: 1 for the first switch off, 0 for
  // this repeat. The calls do not nest, so a single dos_irq_on below undoes both.
  EXPECT_EQ(0, dos_irq_off());
  pc_key_inject(0x2A);
  pc_key_inject(0xAA);
  EXPECT_EQ(2u, keys.size());
  EXPECT_EQ(0, dos_irq_on());
  EXPECT_EQ((std::vector<uint8_t>{0x1E, 0x9E, 0x2A, 0xAA}), keys);

  // A masked line waits too.
  uint8_t mask = dos_readport8(0x21);
  // Bit 1 of the mask register at 0x21 is IRQ 1, the keyboard. The other lines keep their bits,
  // and writing the saved mask back delivers the waiting 0x10 at once.
  dos_writeport8(0x21, mask | 2);
  pc_key_inject(0x10);
  EXPECT_EQ(4u, keys.size());
  dos_writeport8(0x21, mask);
  EXPECT_EQ(0x10, keys.back());

  // Unhooked, the old (default) handler takes the bytes.
  dos_unhookint(9);
  pc_key_inject(0x11);
  EXPECT_EQ(5u, keys.size());
}

TEST_F(Keyboard, NoEndOfInterruptBlocksTheLine) {
  dos_hookint(9, ForgetfulHandler);
  pc_key_inject(0x1E);
  pc_key_inject(0x1F);
  EXPECT_EQ((std::vector<uint8_t>{0x1E}), keys);
  // Acknowledging 0x1E lets the waiting 0x1F through, and its handler again leaves the line in
  // service. The second write at the end clears that too, so later tests find the line free.
  dos_writeport8(0x20, 0x20);
  EXPECT_EQ((std::vector<uint8_t>{0x1E, 0x1F}), keys);
  dos_writeport8(0x20, 0x20);
}

// The table holds four hooks. Three rounds make twelve hooks in all, which works only if
// dos_unhookint gives each slot back. The vectors 0x60 to 0x63 are hooked but never raised here.
TEST_F(Keyboard, FourHooksLiveAtOnceAndRestoredOnesAreReused) {
  for (int round = 0; round < 3; round++) {
    for (int v = 0x60; v < 0x64; v++) dos_hookint(v, KeyHandler);
    for (int v = 0x60; v < 0x64; v++) dos_unhookint(v);
  }
  for (int v = 0x60; v < 0x64; v++) dos_hookint(v, KeyHandler);
  EXPECT_FATAL(dos_hookint(0x64, KeyHandler), "dos_hookint: too many hooks");
  for (int v = 0x60; v < 0x64; v++) dos_unhookint(v);
  dos_hookint(9, KeyHandler);  // room again
  pc_key_inject(0x1C);
  EXPECT_EQ((std::vector<uint8_t>{0x1C}), keys);
}

// A block's real size is read from the distance to the block allocated right after it: 17 bytes
// take two paragraphs, so the segment of b is two above that of a. This needs the two blocks to be
// neighbours.
TEST(ConventionalMemory, BlocksAreParagraphsInTheFirstMegabyte) {
  struct {
    int bytes, paragraphs;
  } cases[] = {{1, 1}, {16, 1}, {17, 2}, {4096, 256}};
  for (auto &c : cases) {
    uint8_t *a = static_cast<uint8_t *>(dos_getmemory(c.bytes));
    uint8_t *b = static_cast<uint8_t *>(dos_getmemory(1));
    ASSERT_TRUE(a && b);
    // The packed form has the segment in the high 16 bits and the offset in the low 16.
    uint32_t seg_a = dos_near_to_segoff(a), seg_b = dos_near_to_segoff(b);
    EXPECT_EQ(0u, seg_a & 0xFFFF) << "offset 0";
    EXPECT_EQ(uint32_t(c.paragraphs), (seg_b >> 16) - (seg_a >> 16)) << c.bytes;
    EXPECT_LT(dos_linearaddr(a), 0xA0000u);
    std::memset(a, 0x5A, c.bytes);
    EXPECT_EQ(0, dos_freememory(b));
    EXPECT_EQ(0, dos_freememory(a));
  }
}

TEST(ConventionalMemory, TableLimitsAndBadFrees) {
  std::vector<void *> blocks;
  // Ten blocks fill the table of the DOS helpers, so the eleventh request is fatal although memory
  // is left.
  for (int i = 0; i < 10; i++) blocks.push_back(dos_getmemory(32));
  EXPECT_FATAL(dos_getmemory(32), "dos_getmemory: Reached MAX_SEGINFO");
  void *first = blocks.front();
  for (void *b : blocks) EXPECT_EQ(0, dos_freememory(b));
  // The pointer was freed in the loop above, so no table entry matches it any more and the second
  // free is fatal.
  EXPECT_FATAL(dos_freememory(first), "dos_freememory: Unknown seginfo");
  // The block refused for the full table went back to DOS.
  void *again = dos_getmemory(32);
  EXPECT_EQ(first, again);
  dos_freememory(again);
}

TEST(ConventionalMemory, ExhaustionAndImpossibleSizesGiveNull) {
  EXPECT_EQ(nullptr, dos_getmemory(-1));
  // 0x100000 bytes are 0x10000 paragraphs, one more than a 16-bit paragraph count can hold.
  EXPECT_EQ(nullptr, dos_getmemory(0x100000));
  // With 4 KB in all, the 4096-byte block takes everything, and even one more paragraph is
  // refused.
  ScopedSetting small("CONVMEM_KB", "4");
  void *a = dos_getmemory(4096);
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(nullptr, dos_getmemory(16));
  dos_freememory(a);
  // More than there is gives all there is.
  ScopedSetting huge("CONVMEM_KB", "4294967296");
  // The setting is 2 to the power 32, which would become 0 if cut to 32 bits. Getting 512 KB shows
  // that it is capped instead.
  void *all = dos_getmemory(512 * 1024);
  EXPECT_NE(nullptr, all);
  dos_freememory(all);
}

TEST(NearPointers, LinearAddressesRoundTrip) {
  // Going to segment and offset normalises: 0xB8010 becomes B801:0000, while the way back also
  // accepts B800:0010 for the same byte. FFFF:FFFF is 0xFFFF0 + 0xFFFF = 0x10FFEF, so addresses
  // just above the first megabyte do not wrap to 0.
  EXPECT_EQ(0xB8010000u, dos_near_to_segoff(dos_nearptr(0xB8010)));
  EXPECT_EQ(dos_nearptr(0xB8010), dos_segoff_to_near(0xB8000010u));
  EXPECT_EQ(dos_nearptr(0x10FFEF), dos_segoff_to_near(0xFFFFFFFFu));
  for (uint32_t linear : {0x0u, 0x400u, 0xA0000u, 0xB8000u, 0xFFFFFu})
    EXPECT_EQ(linear, dos_linearaddr(dos_nearptr(linear)));
}

TEST(NearPointers, ReachAMappedFrameBuffer) {
  uint8_t *lfb = pc_map_physical(0xE0000000u, 640 * 480);
  ASSERT_NE(nullptr, lfb);
  uint32_t linear = 0;
  // The first call puts memory at the physical address as a card would, and this one maps it as a
  // program does. Writing the first and last byte through the near pointer and reading them
  // through lfb shows both views share all 307200 bytes.
  ASSERT_EQ(0, dpmi_map_physical(0xE0000000u, 640 * 480, &linear));
  uint8_t *p = static_cast<uint8_t *>(dos_nearptr(linear));
  p[0] = 7;
  p[640 * 480 - 1] = 9;
  EXPECT_EQ(7, lfb[0]);
  EXPECT_EQ(9, lfb[640 * 480 - 1]);
  EXPECT_EQ(-1, dpmi_map_physical(0xD0000000u, 4096, &linear)) << "nothing there";
  pc_unmap_physical(0xE0000000u);
}

TEST(NearPointers, TextScreenAndCursor) {
  // What the quit path does: fill the screen, put the cursor on row 22.
  uint8_t *screen = static_cast<uint8_t *>(dos_nearptr(0xB8000));
  // A text cell is two bytes, character then attribute, in rows of 80: row 1, column 2 starts at
  // byte 164.
  screen[(1 * 80 + 2) * 2] = 'Q';
  screen[(1 * 80 + 2) * 2 + 1] = 0x1F;
  std::memset(&dos_sharedregs, 0, sizeof dos_sharedregs);
  // Function 02h of INT 10h sets the cursor from DH (row) and DL (column). The page in BH is 0
  // from the memset.
  dos_sharedregs.eax = 0x0200;
  dos_sharedregs.edx = 22 << 8 | 0;
  EXPECT_EQ(0, dos_realint(0x10));
  EXPECT_EQ('Q', pc_text_char(1, 2));
  EXPECT_EQ(0x1F, pc_text_attr(1, 2));
  int row, col;
  pc_text_cursor(0, &row, &col);
  EXPECT_EQ(22, row);
  EXPECT_EQ(0, col);
}

TEST(RealMode, ServicesAndTheirSettings) {
  struct {
    int intno;
    uint32_t eax;
    const char *setting, *value;
    int result;
    uint32_t ax, bx;  // low words after the call
  } cases[] = {
      {0x2F, 0x160A, nullptr, nullptr, 1, 0x160A, 0},  // nobody answers
      {0x2F, 0x160A, "WINDOWS", "1", 0, 0x0000, 0x0400},
      {0x21, 0x3306, nullptr, nullptr, 0, 0x3306, 0x0A07},
      {0x21, 0x3306, "DOSVER", "5.50", 0, 0x3306, 0x3205},
      {0x21, 0x71A0, nullptr, nullptr, 0, 0x71A0, 0x4002},
      {0x21, 0x71A0, "LFN", "0", 1, 0x7100, 0},
  };
  // Each case sets and clears its own setting, so the rows without one see the default. The
  // registers are zeroed first, so a BX left by the previous call cannot pass for an answer. In
  // the 5.50 row, BX 0x3205 is major 5 in BL and minor 50 (0x32) in BH.
  for (auto &c : cases) {
    if (c.setting) Plat_OverrideSetting(c.setting, c.value);
    std::memset(&dos_sharedregs, 0, sizeof dos_sharedregs);
    dos_sharedregs.eax = c.eax;
    EXPECT_EQ(c.result, dos_realint(c.intno)) << std::hex << c.eax << " " << c.value;
    EXPECT_EQ(c.ax, dos_sharedregs.eax & 0xFFFF) << std::hex << c.eax;
    EXPECT_EQ(c.bx, dos_sharedregs.ebx & 0xFFFF) << std::hex << c.eax;
    if (c.setting) Plat_OverrideSetting(c.setting, nullptr);
  }
}

TEST(RealMode, UnservedInterruptSetsCarryAndKeepsRegisters) {
  dos_realregs in{};
  in.eax = 0x12345678;
  in.es = 0x1234;
  in.sp = 0x100;
  in.ss = 0x2000;
  dos_realregs out;
  EXPECT_EQ(1, dos_realint_with(0x66, &in, &out));
  EXPECT_EQ(0x12345678u, in.eax);
  EXPECT_EQ(0x100, in.sp) << "the caller's block is left alone";
  // The result is the input block with SS:SP zeroed and carry, bit 0 of the flags, set.
  dos_realregs expect = in;
  expect.sp = expect.ss = 0;
  expect.flags |= 1;
  EXPECT_EQ(0, std::memcmp(&expect, &out, sizeof out));
}

TEST(RealMode, FarCallReachesItsEntry) {
  static int calls;
  uint32_t entry = rm_register_farcall([](dpmi_regs &r) {
    calls++;
    r.eax = 0x77;
  });
  dpmi_regs r{};
  r.cs = uint16_t(entry >> 16);
  r.ip = uint16_t(entry);
  EXPECT_EQ(0, dpmi_simulate_farcall(&r));
  EXPECT_EQ(1, calls);
  EXPECT_EQ(0x77u, r.eax);
  // Only the exact entry address is served; one byte further on the call fails.
  r.ip = uint16_t(r.ip + 1);
  EXPECT_EQ(-1, dpmi_simulate_farcall(&r));
}

TEST(Locking, SucceedsUnlessMadeToFail) {
  static char region[4096];
  EXPECT_EQ(0, dos_lockregion(region, sizeof region));
  EXPECT_EQ(0, dos_unlockregion(region, sizeof region));
  ScopedSetting fail("LOCK_FAIL", "1");
  EXPECT_EQ(0x8013, dos_lockregion(region, sizeof region));
}

TEST(Ports, UnclaimedPortsFloatAndAccessesAreTraced) {
  pc_clear_port_trace();
  EXPECT_EQ(0xFF, dos_readport8(0x2E0));
  EXPECT_EQ(0xFFFF, dos_readport16(0x2E0));
  dos_writeport8(0x2E0, 0x12);
  dos_writeport16(0x2E2, 0x3456);
  EXPECT_EQ(0xFF, dos_readport8(0x2E0));
  const auto &t = pc_port_trace();
  // Five accesses give five entries, reads included, so the writes are at 2 and 3. A 16-bit access
  // is one entry of width 16, not two of width 8.
  ASSERT_EQ(5u, t.size());
  EXPECT_TRUE(t[2].write && t[2].port == 0x2E0 && t[2].value == 0x12 && t[2].width == 8);
  EXPECT_TRUE(t[3].write && t[3].port == 0x2E2 && t[3].value == 0x3456 && t[3].width == 16);
}

TEST(Clock, HandClockMovesOnReadsAndWaits) {
  ScopedSetting hand("CLOCK", "hand");
  ScopedSetting step("CLOCK_STEP", "10");
  int64_t t0 = rt_uclock();
  EXPECT_EQ(t0 + 10, rt_uclock());
  rt_usleep(1000000);
  // The two reads before the sleep moved the clock by 20 and the sleep of a million microseconds
  // by PC_TIMER_HZ.
  EXPECT_EQ(t0 + 20 + PC_TIMER_HZ, rt_uclock());
  // A busy wait for a tenth of a second ends.
  int64_t until = rt_uclock() + PC_TIMER_HZ / 10;
  // Only the reads move the hand clock, 10 ticks each, so with a step of 0 this loop would never
  // end.
  while (rt_uclock() < until) {
  }
}
