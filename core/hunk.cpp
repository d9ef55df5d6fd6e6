// The hunk and the cache that lives in its free middle, and Memory_Init,
// which sets up both and the zone.
#include <algorithm>
#include <climits>
#include <cstring>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/keys.h"
#include "core/sys.h"
#include "core/zone.h"
#include "sim/model.h"

// Hunk state; a mark is the value of a fill.
static struct {
  uint8_t *start;
  int32_t total;
  int32_t low_fill;
  int32_t high_fill;
  int32_t scratch_mark;
  bool scratch_active;
} hunk;

void Hunk_Extent(const uint8_t **start, int32_t *size) {
  *start = hunk.start;
  *size = hunk.total;
}

static int32_t HunkFree() { return hunk.total - hunk.low_fill - hunk.high_fill; }

// The hunk's share of a request: header plus the request rounded up to 16,
// in 64 bits so that a request near INT_MAX cannot wrap.
static int64_t HunkBlockSize(int64_t size) {
  return static_cast<int64_t>(sizeof(hunk_header)) + ((size + 15) & ~int64_t{15});
}

static void HunkSetHeader(hunk_header *h, int32_t size, const char *name) {
  h->magic = HUNK_GUARDWORD;
  h->size = size;
  std::strncpy(h->name, name, sizeof h->name - 1);
  h->name[sizeof h->name - 1] = 0;
}

// ---------------------------------------------------------------------------
// Cache

static cache_block cache_ring;

static int64_t Offset(const void *p) { return static_cast<const uint8_t *>(p) - hunk.start; }

static void Cache_Setup() {
  cache_ring.addr_next = cache_ring.addr_prev = &cache_ring;
  cache_ring.use_next = cache_ring.use_prev = &cache_ring;
}

static void Cache_UnlinkLRU(cache_block *cs) {
  if (!cs->use_next || !cs->use_prev) Sys_Fatal("Cache_UnlinkLRU: NULL link");
  cs->use_next->use_prev = cs->use_prev;
  cs->use_prev->use_next = cs->use_next;
  cs->use_prev = cs->use_next = nullptr;
}

static void Cache_MakeLRU(cache_block *cs) {
  if (cs->use_next || cs->use_prev) Sys_Fatal("Cache_MakeLRU: active link");
  cache_ring.use_next->use_prev = cs;
  cs->use_next = cache_ring.use_next;
  cs->use_prev = &cache_ring;
  cache_ring.use_next = cs;
}

// Puts a fresh block of total bytes at offset in front of next in the
// address ring and makes it the most recently used.
static cache_block *Cache_Place(int64_t offset, int64_t total, cache_block *next) {
  auto *cs = reinterpret_cast<cache_block *>(hunk.start + offset);
  std::memset(cs, 0, sizeof *cs);
  cs->size = static_cast<int32_t>(total);
  cs->addr_next = next;
  cs->addr_prev = next->addr_prev;
  next->addr_prev->addr_next = cs;
  next->addr_prev = cs;
  Cache_MakeLRU(cs);
  return cs;
}

// Finds room for total bytes between the low and the high end: the first
// gap in address order, skipping the one below the lowest block when
// no_bottom is set (the block being moved up is that lowest block).  A gap
// never reaches below the low end or above the high end, where blocks that
// are being moved out of the hunk's way may still lie.
static cache_block *Cache_TryAlloc(int64_t total, bool no_bottom) {
  const int64_t low = hunk.low_fill, high = int64_t{hunk.total} - hunk.high_fill;
  if (!no_bottom && cache_ring.addr_next == &cache_ring) {
    if (HunkFree() < total) Sys_Fatal("Cache_TryAlloc: %i is greater then free hunk", static_cast<int>(total));
    return Cache_Place(low, total, &cache_ring);
  }
  int64_t place = low;
  for (cache_block *cs = cache_ring.addr_next; cs != &cache_ring; cs = cs->addr_next) {
    if ((!no_bottom || cs != cache_ring.addr_next) && std::min(Offset(cs), high) - place >= total)
      return Cache_Place(place, total, cs);
    place = std::max(place, Offset(cs) + cs->size);
  }
  if (high - place >= total) return Cache_Place(place, total, &cache_ring);
  return nullptr;
}

void Cache_Free(cache_handle *c) {
  if (!c->data) Sys_Fatal("Cache_Free: not allocated");
  cache_block *cs = static_cast<cache_block *>(c->data) - 1;
  cs->addr_prev->addr_next = cs->addr_next;
  cs->addr_next->addr_prev = cs->addr_prev;
  cs->addr_next = cs->addr_prev = nullptr;
  c->data = nullptr;
  Cache_UnlinkLRU(cs);
}

// Moves a block to a place above the lowest block, or frees it when there
// is none; the owner's handle follows the data or becomes null.
static void Cache_Relocate(cache_block *cs) {
  cache_block *moved = Cache_TryAlloc(cs->size, true);
  if (moved) {
    std::memcpy(moved + 1, cs + 1, cs->size - sizeof(cache_block));
    moved->handle = cs->handle;
    std::memcpy(moved->name, cs->name, sizeof moved->name);
    Cache_Free(cs->handle);
    moved->handle->data = moved + 1;
  } else {
    Cache_Free(cs->handle);
  }
}

// Clears the cache out of the way of a low end grown to new_low.
static void Cache_EvictLow(int64_t new_low) {
  for (;;) {
    cache_block *cs = cache_ring.addr_next;
    if (cs == &cache_ring || Offset(cs) >= new_low) return;
    Cache_Relocate(cs);
  }
}

// Clears the cache out of the way of a high end grown down to new_high.
static void Cache_EvictHigh(int64_t new_high) {
  cache_block *prev = nullptr;
  for (;;) {
    cache_block *cs = cache_ring.addr_prev;
    if (cs == &cache_ring || Offset(cs) + cs->size <= new_high) return;
    if (cs == prev) {
      Cache_Free(cs->handle);
    } else {
      Cache_Relocate(cs);
      prev = cs;
    }
  }
}

void *Cache_Lookup(cache_handle *c) {
  if (!c->data) return nullptr;
  cache_block *cs = static_cast<cache_block *>(c->data) - 1;
  Cache_UnlinkLRU(cs);
  Cache_MakeLRU(cs);
  return c->data;
}

void *Cache_Alloc(cache_handle *c, int size, const char *name) {
  if (c->data) Sys_Fatal("Cache_Alloc: allready allocated");
  int64_t total = (int64_t{size} + static_cast<int64_t>(sizeof(cache_block)) + 15) & ~int64_t{15};
  if (size <= 0 || total > INT_MAX) Sys_Fatal("Cache_Alloc: size %i", size);

  cache_block *cs;
  while (!(cs = Cache_TryAlloc(total, false))) {
    if (cache_ring.use_prev == &cache_ring) Sys_Fatal("Cache_Alloc: out of memory");
    Cache_Free(cache_ring.use_prev->handle);
  }
  std::strncpy(cs->name, name, sizeof cs->name - 1);
  cs->handle = c;
  c->data = cs + 1;
  return Cache_Lookup(c);
}

void Cache_FreeAll() {
  while (cache_ring.addr_next != &cache_ring) Cache_Free(cache_ring.addr_next->handle);
}

void Cache_ShowSize() {
  Con_DevMessage(DEVFLAG_MEMORY, "%4.1f megabyte data cache\n", HunkFree() / 1048576.0);
}

// ---------------------------------------------------------------------------
// Hunk

void Hunk_Check() {
  for (uint8_t *p = hunk.start; p < hunk.start + hunk.low_fill;) {
    auto *h = reinterpret_cast<hunk_header *>(p);
    if (h->magic != HUNK_GUARDWORD) Sys_Fatal("Hunk_Check: trahsed sentinal");
    if (h->size < 16 || Offset(p) + h->size > hunk.total) Sys_Fatal("Hunk_Check: bad size");
    p += h->size;
  }
}

void Hunk_Print(bool all, hunk_printer print) {
  if (!print) print = Con_PlainMessage;
  uint8_t *p = hunk.start;
  uint8_t *end_low = hunk.start + hunk.low_fill;
  uint8_t *start_high = hunk.start + hunk.total - hunk.high_fill;
  uint8_t *end_high = hunk.start + hunk.total;
  int sum = 0, blocks = 0;

  print("          :%8i total hunk size\n", hunk.total);
  print("-------------------------\n");
  for (;;) {
    if (p == end_low) {
      print("-------------------------\n");
      print("          :%8i REMAINING\n", HunkFree());
      print("-------------------------\n");
      p = start_high;
    }
    if (p == end_high) break;
    auto *h = reinterpret_cast<hunk_header *>(p);
    if (h->magic != HUNK_GUARDWORD) Sys_Fatal("Hunk_Check: trahsed sentinal");
    if (h->size < 16 || Offset(p) + h->size > hunk.total) Sys_Fatal("Hunk_Check: bad size");
    uint8_t *next = p + h->size;
    blocks++;
    sum += h->size;
    char name[8];
    std::memcpy(name, h->name, sizeof name);
    name[7] = 0;
    if (all) print("%8p :%8i %8s\n", static_cast<void *>(h), h->size, name);
    if (next == end_low || next == end_high ||
        std::strncmp(h->name, reinterpret_cast<hunk_header *>(next)->name, 7) != 0) {
      if (!all) print("          :%8i %8s (TOTAL)\n", sum, name);
      sum = 0;
    }
    p = next;
  }
  print("-------------------------\n");
  print("%8i total blocks\n", blocks);
}

static void Hunk_Print_f() { Hunk_Print(false); }

void *Hunk_Alloc(int size, const char *name) {
  if (size < 0) Sys_Fatal("Hunk_Alloc: bad size: %i", size);
  int64_t total = HunkBlockSize(size);
  if (total > INT_MAX) Sys_Fatal("Hunk_Alloc: bad size: %i", size);
  if (HunkFree() < total) Sys_Fatal("Hunk_Alloc: failed on %i bytes", static_cast<int>(total));

  auto *h = reinterpret_cast<hunk_header *>(hunk.start + hunk.low_fill);
  hunk.low_fill += static_cast<int32_t>(total);
  Cache_EvictLow(hunk.low_fill);
  std::memset(h, 0, total);
  HunkSetHeader(h, static_cast<int32_t>(total), name);
  return h + 1;
}

void *Hunk_AllocUnnamed(int size) { return Hunk_Alloc(size, "unknown"); }

int Hunk_TakeLowMark() { return hunk.low_fill; }

void Hunk_FreeToLowMark(int mark) {
  if (mark < 0 || mark > hunk.low_fill) Sys_Fatal("Hunk_FreeToLowMark: bad mark %i", mark);
  Cmd_ForgetFreed(hunk.start + mark);  // while their links are still there
  std::memset(hunk.start + mark, 0, hunk.low_fill - mark);
  hunk.low_fill = mark;
}

static void Hunk_ReleaseScratch() {
  if (!hunk.scratch_active) return;
  hunk.scratch_active = false;
  Hunk_FreeToHighMark(hunk.scratch_mark);
}

int Hunk_TakeHighMark() {
  Hunk_ReleaseScratch();
  return hunk.high_fill;
}

void Hunk_FreeToHighMark(int mark) {
  Hunk_ReleaseScratch();
  if (mark < 0 || mark > hunk.high_fill) Sys_Fatal("Hunk_FreeToHighMark: bad mark %i", mark);
  std::memset(hunk.start + hunk.total - hunk.high_fill, 0, hunk.high_fill - mark);
  hunk.high_fill = mark;
}

// High-end allocation of a request already known to be non-negative.
static void *Hunk_HighAlloc(int64_t size, const char *name) {
  int64_t total = HunkBlockSize(size);
  if (total > INT_MAX) Sys_Fatal("Hunk_HighAllocName: bad size: %i", static_cast<int>(size));
  if (HunkFree() < total) {
    Con_PlainMessage("Hunk_HighAlloc: failed on %i bytes\n", static_cast<int>(total));
    return nullptr;
  }
  hunk.high_fill += static_cast<int32_t>(total);
  Cache_EvictHigh(int64_t{hunk.total} - hunk.high_fill);
  auto *h = reinterpret_cast<hunk_header *>(hunk.start + hunk.total - hunk.high_fill);
  std::memset(h, 0, total);
  HunkSetHeader(h, static_cast<int32_t>(total), name);
  return h + 1;
}

void *Hunk_HighAllocName(int size, const char *name) {
  if (size < 0) Sys_Fatal("Hunk_HighAllocName: bad size: %i", size);
  Hunk_ReleaseScratch();
  return Hunk_HighAlloc(size, name);
}

void *Hunk_ScratchAlloc(int size) {
  int64_t rounded = (int64_t{size} + 15) & ~int64_t{15};
  if (size < 0 || HunkBlockSize(rounded) > INT_MAX) Sys_Fatal("Hunk_HighAllocName: bad size: %i", size);
  hunk.scratch_mark = Hunk_TakeHighMark();
  void *p = Hunk_HighAlloc(rounded, "temp");
  hunk.scratch_active = true;
  return p;
}

// ---------------------------------------------------------------------------

// The zone's size in bytes: 1 MB, or the number of KB after -zone.  A
// number that is not a positive size in bytes of 32 bits is no size.
static int ZoneSize() {
  int index = COM_ArgIndex("-zone");
  if (!index) return ZONE_DEFAULT_SIZE;
  int64_t bytes = index + 1 < com_argcount ? int64_t{Str_ToInt(com_argvalues[index + 1])} * 1024 : 0;
  if (bytes <= 0 || bytes > INT_MAX) Sys_Fatal("Memory_Init: you must specify a size in KB after -zone");
  return static_cast<int>(bytes);
}

void Memory_Init(void *base, int size) {
  // The block is used from a 16-byte boundary in whole 16-byte units so that
  // every header at either end is aligned.
  auto *start = static_cast<uint8_t *>(base);
  auto skip = static_cast<int>((16 - reinterpret_cast<uintptr_t>(start) % 16) % 16);
  hunk = {};
  hunk.start = start + skip;
  hunk.total = std::max(size - skip, 0) & ~15;
  Cache_Setup();
  // Whatever lived on earlier memory is gone with it.
  Cmd_ForgetAll();
  Cvar_ForgetAll();
  Key_ForgetBindings();
  COM_ForgetSearchPath();
  Mod_ForgetAll();

  int zone_size = ZoneSize();
  zone_main = static_cast<zone_header *>(Hunk_Alloc(zone_size, "zone"));
  Z_Format(zone_main, zone_size);

  Cmd_AddCommand("hunk_print", Hunk_Print_f);
  Cmd_AddCommand("flush", Cache_FreeAll);
}
