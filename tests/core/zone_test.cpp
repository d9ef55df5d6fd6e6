/*
 * Checks the three allocators that share one heap: the zone, the hunk that grows from both ends,
 * and the cache that lives in the hunk's free middle. The Memory fixture sets up a fresh heap
 * before a test, and tests may call Init again for a new one. Many checks step back from a
 * returned pointer to the header in front of it and compare sizes, tags and links. Cache blocks
 * may move or vanish when the hunk grows, so those tests read the address from the cache_handle
 * afterwards.
 */
#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/zone.h"
#include "core_env.h"
#include "support/traps.h"

namespace {

// Size of the one free block in an empty zone of default size: everything behind the zone's own
// header.
constexpr int ZONE_FREE = ZONE_DEFAULT_SIZE - static_cast<int>(sizeof(zone_header));

// Header, data and trailer rounded to 8: the zone's rule for a block.
int BlockSize(int request) { return (request + static_cast<int>(sizeof(zone_block)) + 4 + 7) & ~7; }

// A request whose block is exactly bytes (a multiple of 8) long.
int RequestFor(int bytes) { return bytes - static_cast<int>(sizeof(zone_block)) - 4; }

// The header lies directly in front of the data, so this works only on a pointer the zone handed
// out.
zone_block *Header(void *p) { return static_cast<zone_block *>(p) - 1; }

// Init discards everything allocated before, so pointers from an earlier Init must not be used
// after it.
class Memory : public ::testing::Test {
 protected:
  void SetUp() override { Init(4 << 20); }
  void Init(int size) {
    // The heap is filled with 0xAA beforehand, so a block that reads as zero must have been
    // cleared by its allocator.
    FreshMemory(size, 0xAA);  // the heap is 16-aligned: the hunk is all of it
    total_ = size;
  }
  // Where the next low-end allocation begins.
  uint8_t *LowEnd() {
    // Makes an empty allocation, steps back over its header and releases it again. The probe is a
    // real low allocation and could push a cache block away, so call it before any exist.
    int mark = Hunk_TakeLowMark();
    auto *p = static_cast<uint8_t *>(Hunk_Alloc(0, "probe")) - sizeof(hunk_header);
    Hunk_FreeToLowMark(mark);
    return p;
  }
  // Counts the room between the two ends of the hunk. Cache blocks lie inside that room and are
  // not subtracted.
  int FreeSpace() { return total_ - Hunk_TakeLowMark() - Hunk_TakeHighMark(); }
  void Fill(void *p, int n, uint8_t v) { std::memset(p, v, n); }
  static bool Holds(const void *p, int n, uint8_t v) {
    auto *b = static_cast<const uint8_t *>(p);
    return std::all_of(b, b + n, [v](uint8_t x) { return x == v; });
  }

  int total_ = 0;
};

class Hunk : public Memory {};

// ---------------------------------------------------------------------------
// Zone

TEST_F(Memory, ZoneBlocksFollowTheSizeRule) {
  for (int request : {0, 1, 4, 5, 8, 100, 1000}) {
    SCOPED_TRACE(request);
    auto *a = static_cast<uint8_t *>(Z_Malloc(request));
    auto *b = static_cast<uint8_t *>(Z_Malloc(1));
    zone_block *h = Header(a);
    EXPECT_EQ(BlockSize(request), h->size);
    EXPECT_EQ(0, h->size % 8);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(a) % 8);
    EXPECT_EQ(b - a, h->size);  // the next block starts where this one ends
    EXPECT_EQ(1, h->tag);
    EXPECT_EQ(ZONEID, h->marker);
    int32_t trailer;
    // The trailer fills the last four bytes of the rounded block, which may lie some padding
    // beyond the requested data.
    std::memcpy(&trailer, reinterpret_cast<uint8_t *>(h) + h->size - 4, 4);
    EXPECT_EQ(ZONEID, trailer);
    EXPECT_TRUE(Holds(a, request, 0));
  }
}

TEST_F(Memory, ZoneSplitsOnlyRemaindersAboveTheMinimum) {
  struct { int remainder; bool split; } cases[] = {{ZONE_SPLIT_MIN, false}, {ZONE_SPLIT_MIN + 8, true}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.remainder);
    Init(4 << 20);
    const int wanted = BlockSize(1);
    // Uses up the zone except for one minimal block plus the remainder under test, so the next
    // request has exactly that much to take from.
    Z_Malloc(RequestFor(ZONE_FREE - wanted - c.remainder));
    void *p = Z_Malloc(1);
    EXPECT_EQ(c.split ? wanted : wanted + c.remainder, Header(p)->size);
    if (c.split) {
      EXPECT_EQ(c.remainder, Header(p)->next->size);
      EXPECT_EQ(0, Header(p)->next->tag);
      EXPECT_NE(nullptr, Z_TagMalloc(1, 2));
    } else {
      // Z_TagMalloc reports a full zone with a null pointer, where Z_Malloc would be fatal.
      EXPECT_EQ(nullptr, Z_TagMalloc(1, 2));  // nothing is left
    }
  }
}

TEST_F(Memory, FreeingMergesNeighboursAndKeepsTheRoverOnALiveBlock) {
  // Must start sorted, as next_permutation stops after the last ordering; from here it passes
  // through all six orders of freeing.
  int order[] = {0, 1, 2};
  do {
    Init(4 << 20);
    void *p[3] = {Z_Malloc(100), Z_Malloc(200), Z_Malloc(300)};
    for (int i : order) {
      Z_Free(p[i]);
      Z_CheckHeap();
    }
    // Everything, the tail included, is one free block again.
    zone_block *first = zone_main->blocklist.next;
    EXPECT_EQ(ZONE_FREE, first->size);
    EXPECT_EQ(0, first->tag);
    EXPECT_EQ(&zone_main->blocklist, first->next);
    // The rover may have pointed at a header that merging swallowed, and must have been moved to
    // the surviving block.
    EXPECT_EQ(first, zone_main->rover);
  } while (std::next_permutation(order, order + 3));

  // The middle of three, with a guard block behind them.
  Init(4 << 20);
  // The guard keeps c from merging with the free tail, so the merged size is exactly the sum of
  // the three blocks.
  void *a = Z_Malloc(100), *b = Z_Malloc(200), *c = Z_Malloc(300), *guard = Z_Malloc(8);
  Z_Free(a);
  Z_Free(c);
  Z_Free(b);
  EXPECT_EQ(BlockSize(100) + BlockSize(200) + BlockSize(300), Header(a)->size);
  EXPECT_EQ(Header(guard), Header(a)->next);
  EXPECT_EQ(Header(a), Header(guard)->prev);
  Z_CheckHeap();
}

TEST_F(Memory, ZoneMisuseIsFatal) {
  void *p = Z_Malloc(16);
  void *q = Z_Malloc(16);
  Z_Free(q);
  uint8_t outside[64];
  EXPECT_FATAL(Z_Free(nullptr), "Z_Free: NULL pointer");
  EXPECT_FATAL(Z_Free(q), "Z_Free: freed a freed pointer");
  // The offset of 48 leaves bytes of the array in front of the pointer, where Z_Free looks for a
  // header.
  EXPECT_FATAL(Z_Free(outside + 48), "Z_Free: freed a pointer without ZONEID");
  EXPECT_FATAL(Z_Free(static_cast<uint8_t *>(p) + 8), "Z_Free: freed a pointer without ZONEID");
  EXPECT_FATAL(Z_TagMalloc(8, 0), "Z_TagMalloc: tried to use a 0 tag");
  // Near INT_MAX, adding the header and rounding would overflow. ZONE_FREE fails because the free
  // block must hold the header and trailer as well as the data.
  for (int size : {INT_MAX, INT_MAX - 30, -1, INT_MIN, ZONE_FREE})
    EXPECT_FATAL(Z_Malloc(size), "Z_Malloc: failed on allocation of " + std::to_string(size) + " bytes");
  // Nothing was disturbed.
  Z_CheckHeap();
  EXPECT_EQ(1, Header(p)->tag);
  Z_Free(p);
}

TEST_F(Memory, CheckHeapFindsBrokenBlocks) {
  struct {
    const char *message;
    // Receives two neighbouring live blocks, a before b. Clearing b's tag makes it a free block
    // next to the free tail, which merging should have ruled out.
    void (*damage)(zone_block *a, zone_block *b);
  } cases[] = {
      {"Z_CheckHeap: block size does not touch the next block\n", [](zone_block *a, zone_block *) { a->size += 8; }},
      {"Z_CheckHeap: next block doesn't have proper back link\n", [](zone_block *a, zone_block *b) { b->prev = a->prev; }},
      {"Z_CheckHeap: two consecutive free blocks\n", [](zone_block *, zone_block *b) { b->tag = 0; }},
  };
  for (auto &c : cases) {
    Init(4 << 20);
    zone_block *a = Header(Z_Malloc(32));
    zone_block *b = Header(Z_Malloc(32));  // followed by the free tail
    c.damage(a, b);
    EXPECT_FATAL(Z_CheckHeap(), c.message);
    // An allocation runs the same check first, so damage is reported before the broken list is
    // used.
    EXPECT_FATAL(Z_Malloc(1), c.message);
  }
}

TEST_F(Memory, RandomAllocFreeAgreesWithAModel) {
  // A fixed seed repeats the same sequence on every run, so a failure can be reproduced.
  std::mt19937 rng(1234);
  struct live { int size; uint8_t fill; };
  // Keyed by address, so walking the map later visits the blocks in memory order, which the
  // overlap check depends on.
  std::map<uint8_t *, live> model;
  for (int step = 0; step < 20000; step++) {
    // At most 400 blocks are live at once; below that, allocating and freeing are equally likely.
    // One size in eight is drawn from 0 to 4999, the others from 0 to 199.
    if (model.empty() || (model.size() < 400 && rng() % 2)) {
      int size = static_cast<int>(rng() % (rng() % 8 ? 200 : 5000));
      auto *p = static_cast<uint8_t *>(Z_TagMalloc(size, 1 + static_cast<int>(rng() % 3)));
      ASSERT_NE(nullptr, p);
      // A remainder too small to split stays with the block.
      ASSERT_GE(Header(p)->size, BlockSize(size));
      ASSERT_LE(Header(p)->size, BlockSize(size) + ZONE_SPLIT_MIN);
      uint8_t fill = static_cast<uint8_t>(rng());
      Fill(p, size, fill);
      model[p] = {size, fill};
    } else {
      auto it = std::next(model.begin(), static_cast<long>(rng() % model.size()));
      // Each block has its own fill byte, so a write by the allocator or a neighbour into live
      // data shows up before the block is freed.
      ASSERT_TRUE(Holds(it->first, it->second.size, it->second.fill));
      Z_Free(it->first);
      model.erase(it);
    }
    Z_CheckHeap();
  }
  // No two live blocks overlap, and every block still holds its data.
  uint8_t *end = nullptr;
  for (auto &[p, l] : model) {
    uint8_t *start = reinterpret_cast<uint8_t *>(Header(p));
    EXPECT_LE(end, start);
    end = start + Header(p)->size;
    EXPECT_TRUE(Holds(p, l.size, l.fill));
    Z_Free(p);
  }
  EXPECT_EQ(ZONE_FREE, zone_main->blocklist.next->size);
}

TEST_F(Memory, ZoneSizeComesFromTheCommandLine) {
  // Sizes are in kilobytes, and hexadecimal is accepted: 0x10 is 16, or 16384 bytes. A size of 0
  // here marks a row that must be fatal. 4194304 KB is 2^32 bytes, which would wrap to 0 in 32
  // bits.
  struct { std::vector<const char *> args; int size; } cases[] = {
      {{"brdos"}, ZONE_DEFAULT_SIZE},
      {{"brdos", "-zone", "64"}, 65536},
      {{"brdos", "-zone", "0x10", "-nosound"}, 16384},
      {{"brdos", "-zone"}, 0},
      {{"brdos", "-zone", "0"}, 0},
      {{"brdos", "-zone", "-64"}, 0},
      {{"brdos", "-zone", "4194304"}, 0},  // 4 GB
  };
  for (auto &c : cases) {
    COM_SetupArgs(static_cast<int>(c.args.size()), c.args.data());
    if (c.size) {
      Init(4 << 20);
      EXPECT_EQ(c.size, zone_main->size);
      EXPECT_EQ(c.size - static_cast<int>(sizeof(zone_header)), zone_main->blocklist.next->size);
      EXPECT_NE(nullptr, Z_Malloc(100));
    } else {
      EXPECT_FATAL(Init(4 << 20), "Memory_Init: you must specify a size in KB after -zone");
    }
  }
  // The arguments are global and Memory_Init reads them, so later tests would otherwise get the
  // zone size of the last row.
  const char *plain[] = {"brdos"};
  COM_SetupArgs(1, plain);
}

// Memory set up again, here with a larger zone, leaves nothing of the
// commands, aliases or arguments that lived on the old one.
TEST_F(Memory, SettingUpAgainForgetsTheCommands) {
  const char *small[] = {"brdos", "-zone", "64"};
  COM_SetupArgs(3, small);
  Init(4 << 20);
  Cmd_AddCommand("old_command", [] {});
  Cmd_RunLine("old_command with arguments", CmdOrigin_Local);
  const char *plain[] = {"brdos"};
  COM_SetupArgs(1, plain);
  Init(4 << 20);
  EXPECT_EQ(0, Cmd_ArgCount());
  EXPECT_FALSE(Cmd_IsDefined("old_command"));
  EXPECT_TRUE(Cmd_IsDefined("hunk_print"));
  // Running a command that setup registered shows that the new tables work. The count of 1 is the
  // command's own name.
  Cmd_RunLine("flush", CmdOrigin_Local);
  EXPECT_EQ(1, Cmd_ArgCount());
}

// ---------------------------------------------------------------------------
// Hunk

TEST_F(Hunk, AllocationsRoundToSixteenAndKeepSevenCharacters) {
  // A block is a 16-byte header plus the request rounded up to 16: for 17 bytes that is 16 + 32 =
  // 48, and for 100 it is 16 + 112 = 128.
  struct { int request, used; } cases[] = {{0, 16}, {1, 32}, {16, 32}, {17, 48}, {100, 128}};
  for (auto &c : cases) {
    int mark = Hunk_TakeLowMark();
    auto *p = static_cast<uint8_t *>(Hunk_Alloc(c.request, "abcdefghij"));
    EXPECT_EQ(c.used, Hunk_TakeLowMark() - mark) << c.request;
    auto *h = reinterpret_cast<hunk_header *>(p) - 1;
    EXPECT_STREQ("abcdefg", h->name);
    EXPECT_EQ(HUNK_GUARDWORD, h->magic);
    EXPECT_TRUE(Holds(p, c.used - 16, 0));
  }
  Hunk_Check();
}

TEST_F(Hunk, BadRequestsAreFatalAndChangeNothing) {
  int low = Hunk_TakeLowMark(), high = Hunk_TakeHighMark();
  int free_space = FreeSpace();
  EXPECT_FATAL(Hunk_Alloc(-1, "x"), "Hunk_Alloc: bad size: -1");
  EXPECT_FATAL(Hunk_Alloc(INT_MAX, "x"), "Hunk_Alloc: bad size: 2147483647");
  // Asking for all the free space fails because the header needs 16 bytes more, and the message
  // gives that larger number.
  EXPECT_FATAL(Hunk_Alloc(free_space, "x"), "Hunk_Alloc: failed on " + std::to_string(free_space + 16) + " bytes");
  EXPECT_FATAL(Hunk_HighAllocName(-5, "x"), "Hunk_HighAllocName: bad size: -5");
  EXPECT_FATAL(Hunk_HighAllocName(INT_MAX, "x"), "Hunk_HighAllocName: bad size: 2147483647");
  EXPECT_FATAL(Hunk_ScratchAlloc(INT_MAX), "Hunk_HighAllocName: bad size: 2147483647");
  EXPECT_FATAL(Hunk_FreeToLowMark(-1), "Hunk_FreeToLowMark: bad mark -1");
  // A mark above the present one would claim memory that was not allocated, so only marks up to
  // the current level are accepted.
  EXPECT_FATAL(Hunk_FreeToLowMark(low + 16), "Hunk_FreeToLowMark: bad mark " + std::to_string(low + 16));
  EXPECT_FATAL(Hunk_FreeToHighMark(high + 16), "Hunk_FreeToHighMark: bad mark " + std::to_string(high + 16));
  EXPECT_EQ(low, Hunk_TakeLowMark());
  EXPECT_EQ(high, Hunk_TakeHighMark());
  Hunk_Check();
  Z_CheckHeap();
}

TEST_F(Hunk, HighEndFailsSoftlyAndMarksRestore) {
  // The high end returns null when it is full, unlike Hunk_Alloc, so its callers have to check.
  EXPECT_EQ(nullptr, Hunk_HighAllocName(FreeSpace(), "big"));
  EXPECT_EQ(0, Hunk_TakeHighMark());

  auto *top = static_cast<uint8_t *>(Hunk_HighAllocName(100, "first"));
  EXPECT_EQ(TestHeap().heap + total_, top + 112);  // grows down from the end
  EXPECT_TRUE(Holds(top, 112, 0));
  Fill(top, 100, 7);
  int mark = Hunk_TakeHighMark();
  Hunk_HighAllocName(1000, "second");
  Hunk_FreeToHighMark(mark);
  // The third block takes the place of the released second one: 1000 rounds to 1008, and with the
  // header that is 1024 bytes below the first.
  EXPECT_EQ(top - 1024, Hunk_HighAllocName(1000, "third"));
  EXPECT_TRUE(Holds(top, 100, 7));
}

TEST_F(Hunk, ScratchBlockIsReleasedByTheNextHighCall) {
  void *a = Hunk_ScratchAlloc(500);
  // The same address comes back because the first scratch block was released. A scratch pointer is
  // therefore valid only until the next call at the high end.
  EXPECT_EQ(a, Hunk_ScratchAlloc(500));
  EXPECT_EQ(a, Hunk_HighAllocName(500, "kept"));  // took the scratch block's place
  EXPECT_EQ(512 + 16, Hunk_TakeHighMark());
  // A failed scratch allocation is still the one to release.
  EXPECT_EQ(nullptr, Hunk_ScratchAlloc(FreeSpace()));
  EXPECT_EQ(512 + 16, Hunk_TakeHighMark());
}

// Global because Hunk_Print takes a plain function pointer, which can carry no state. Clear it
// before a report.
std::vector<std::string> printed;
void Capture(const char *format, ...) {
  char line[256];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  printed.push_back(line);
}

TEST_F(Hunk, ReportSumsRunsByName) {
  Hunk_Alloc(10, "model");
  Hunk_Alloc(20, "model");
  Hunk_Alloc(0, "sizebuffer");
  Hunk_Alloc(0, "sizebuf");
  Hunk_HighAllocName(32, "temp");
  printed.clear();
  Hunk_Print(false, Capture);
  int zone = ZONE_DEFAULT_SIZE + 16;
  int commands = 2 * 48;  // hunk_print and flush, registered by Memory_Init
  // Model takes 32 + 48 = 80 bytes, the two empty blocks 16 each, and temp 32 + 16 = 48. The names
  // sizebuffer and sizebuf are the same after seven characters, so they form one run.
  int free_space = total_ - zone - commands - 80 - 32 - 48;
  char remaining[64];
  std::snprintf(remaining, sizeof remaining, "          :%8i REMAINING\n", free_space);
  std::vector<std::string> expected = {
      "          : 4194304 total hunk size\n",
      "-------------------------\n",
      "          : " + std::to_string(zone) + "     zone (TOTAL)\n",
      "          :      96  unknown (TOTAL)\n",
      "          :      80    model (TOTAL)\n",
      "          :      32  sizebuf (TOTAL)\n",
      "-------------------------\n",
      remaining,
      "-------------------------\n",
      "          :      48     temp (TOTAL)\n",
      "-------------------------\n",
      "       8 total blocks\n",
  };
  EXPECT_EQ(expected, printed);

  printed.clear();
  Hunk_Print(true, Capture);
  // The summary has 12 lines, 5 of them for runs. With 8 blocks listed in their place it comes to
  // 12 - 5 + 8 = 15.
  EXPECT_EQ(15u, printed.size());  // one line per block instead of per run
}

TEST_F(Hunk, CheckFindsTrashedHeaders) {
  struct { const char *message; void (*damage)(hunk_header *); } cases[] = {
      {"Hunk_Check: trahsed sentinal", [](hunk_header *h) { h->magic = 0; }},
      {"Hunk_Check: bad size", [](hunk_header *h) { h->size = 8; }},
      {"Hunk_Check: bad size", [](hunk_header *h) { h->size = INT_MAX; }},
  };
  for (auto &c : cases) {
    Init(4 << 20);
    c.damage(static_cast<hunk_header *>(Hunk_Alloc(64, "victim")) - 1);
    EXPECT_FATAL(Hunk_Check(), c.message);
    // The report walks the same chain of headers, so it must stop at the damage too instead of
    // following a bad size.
    EXPECT_FATAL(Hunk_Print(false, Capture), c.message);
  }
}

// ---------------------------------------------------------------------------
// Cache

uint8_t *BlockOf(cache_handle &c) { return static_cast<uint8_t *>(c.data) - sizeof(cache_block); }

TEST_F(Hunk, FirstCacheBlockSitsAtTheLowEnd) {
  cache_handle c{};
  // Taken before the cache block exists, both to learn where it should go and to keep the probe
  // from moving it.
  uint8_t *low = LowEnd();
  void *data = Cache_Alloc(&c, 100, "a_name_longer_than_15");
  EXPECT_EQ(data, c.data);
  EXPECT_EQ(low, BlockOf(c));
  auto *cs = reinterpret_cast<cache_block *>(BlockOf(c));
  EXPECT_EQ((100 + static_cast<int>(sizeof(cache_block)) + 15) & ~15, cs->size);
  EXPECT_STREQ("a_name_longer_t", cs->name);
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(data) % 16);
  Cache_Free(&c);
  EXPECT_EQ(nullptr, c.data);
}

TEST_F(Hunk, LowAllocationMovesOrDropsCacheBlocks) {
  cache_handle c{};
  Fill(Cache_Alloc(&c, 1000, "sound"), 1000, 0x5C);
  void *old = c.data;
  void *h = Hunk_Alloc(64, "level");
  ASSERT_NE(nullptr, c.data);
  // The hunk took the block's old place, so its contents moved and the handle was updated. Code
  // that uses cached data must read the pointer from the handle again after a hunk allocation.
  EXPECT_NE(old, c.data);
  EXPECT_GE(BlockOf(c), static_cast<uint8_t *>(h) + 64);
  EXPECT_TRUE(Holds(c.data, 1000, 0x5C));
  EXPECT_TRUE(Holds(h, 64, 0));

  // With no room left above it, the block is dropped.
  Hunk_Alloc(FreeSpace() - 1024, "level");
  EXPECT_EQ(nullptr, c.data);
}

// A gap left between two cache blocks below the new low end is no place to
// move the lowest one to: it is about to belong to the hunk.
TEST_F(Hunk, BlocksAreNeverMovedBelowTheLowEnd) {
  cache_handle a{}, gap{}, b{};
  Fill(Cache_Alloc(&a, 1000, "a"), 1000, 1);
  Cache_Alloc(&gap, 3000, "gap");
  Fill(Cache_Alloc(&b, 1000, "b"), 1000, 2);
  Cache_Free(&gap);
  // Asks for 500 bytes more than the data of a and the gap together, so the place of a and the gap
  // behind it both fall to the hunk.
  auto *level = static_cast<uint8_t *>(Hunk_Alloc(1000 + 3000 + 500, "level"));
  ASSERT_NE(nullptr, a.data);
  ASSERT_NE(nullptr, b.data);
  EXPECT_GE(BlockOf(a), level + 4500);
  EXPECT_GE(BlockOf(b), level + 4500);
  EXPECT_TRUE(Holds(a.data, 1000, 1));
  EXPECT_TRUE(Holds(b.data, 1000, 2));
  EXPECT_TRUE(Holds(level, 4500, 0));
}

TEST_F(Hunk, HighAllocationMovesCacheBlocksDown) {
  cache_handle low{}, top{};
  Cache_Alloc(&low, 1000, "low");
  // Fill the middle so the next block lands at the very top.
  cache_handle mid{};
  // FreeSpace does not count cache blocks, so the room for low and for the coming top block is
  // subtracted here. The request for mid then leaves out its own header.
  int room = FreeSpace() - 2 * ((1000 + static_cast<int>(sizeof(cache_block)) + 15) & ~15);
  Cache_Alloc(&mid, room - static_cast<int>(sizeof(cache_block)), "mid");
  Fill(Cache_Alloc(&top, 1000, "top"), 1000, 9);
  const int block = (1000 + static_cast<int>(sizeof(cache_block)) + 15) & ~15;
  EXPECT_EQ(TestHeap().heap + total_, BlockOf(top) + block);
  // Opens a gap below top, which gives the block somewhere to move when the high end grows into
  // it.
  Cache_Free(&mid);
  auto *h = static_cast<uint8_t *>(Hunk_HighAllocName(500, "high"));
  ASSERT_NE(nullptr, top.data);
  EXPECT_LE(static_cast<uint8_t *>(top.data) + 1000, h - 16);
  EXPECT_TRUE(Holds(top.data, 1000, 9));
  EXPECT_NE(nullptr, low.data);
}

TEST_F(Hunk, FullCacheEvictsLeastRecentlyUsedFirst) {
  // The 128 bytes taken off leave room for headers and rounding, so three blocks fit but a fourth
  // needs an eviction.
  const int third = FreeSpace() / 3 - 128;
  cache_handle a{}, b{}, c{}, d{};
  Cache_Alloc(&a, third, "a");
  Cache_Alloc(&b, third, "b");
  Cache_Alloc(&c, third, "c");
  // A lookup counts as a use and renews the block; without it a, the oldest, would be evicted
  // instead of b.
  Cache_Lookup(&a);  // b is now the least recently used
  Cache_Alloc(&d, third, "d");
  EXPECT_NE(nullptr, a.data);
  EXPECT_EQ(nullptr, b.data);
  EXPECT_NE(nullptr, c.data);
  EXPECT_NE(nullptr, d.data);
  EXPECT_EQ(nullptr, Cache_Lookup(&b));

  Cache_FreeAll();
  for (cache_handle *h : {&a, &b, &c, &d}) EXPECT_EQ(nullptr, h->data);
}

TEST_F(Hunk, CacheMisuseIsFatal) {
  cache_handle c{}, empty{};
  Cache_Alloc(&c, 10, "x");
  EXPECT_FATAL(Cache_Alloc(&c, 10, "x"), "Cache_Alloc: allready allocated");
  EXPECT_FATAL(Cache_Free(&empty), "Cache_Free: not allocated");
  // Zero and negative sizes are refused, and so are sizes that would overflow an int once the
  // cache header is added.
  for (int size : {0, -1, INT_MAX, INT_MAX - 40})
    EXPECT_FATAL(Cache_Alloc(&empty, size, "x"), "Cache_Alloc: size " + std::to_string(size));
  Cache_Free(&c);
  // The message reports the size with header and rounding. The request is larger than the whole
  // free hunk, so evicting blocks could not help.
  int total = (FreeSpace() + 16 + static_cast<int>(sizeof(cache_block)) + 15) & ~15;
  EXPECT_FATAL(Cache_Alloc(&empty, FreeSpace() + 16, "x"),
               "Cache_TryAlloc: " + std::to_string(total) + " is greater then free hunk");
  EXPECT_EQ(nullptr, empty.data);
  Hunk_Check();
}

}  // namespace
