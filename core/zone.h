// Engine memory: the hunk, the zone inside it and the evictable cache.
//
// The heap block handed to Memory_Init is the hunk: a stack growing from its
// low end (level and program lifetime data) and from its high end (large
// short-lived buffers), both freed only back to marks.  The space between
// the two ends holds the cache, whose blocks are moved or thrown away, least
// recently used first, when the hunk needs room.  The zone, taken from the
// low end at start-up, serves small allocations freed one by one.
#pragma once

#include <cstdint>

constexpr int32_t ZONEID = 0x1D4A11;
constexpr int32_t HUNK_GUARDWORD = 0x1DF001ED;
// A free remainder larger than this is split off into a block of its own.
constexpr int32_t ZONE_SPLIT_MIN = 64;
constexpr int ZONE_DEFAULT_SIZE = 1048576;

// In front of every zone block.  size counts header, data and the 4-byte
// trailer (ZONEID) and is a multiple of 8; tag 0 is free, 1 is Z_Malloc's,
// any other nonzero tag is allocated too.  All blocks in address order form
// a ring through the zone header's sentinel.
struct zone_block {
  int32_t size;
  int32_t tag;
  int32_t marker;
  int32_t reserved;  // keeps the data 8-byte aligned
  zone_block *next;
  zone_block *prev;
};
static_assert(sizeof(zone_block) % 8 == 0);

struct zone_header {
  int32_t size;
  zone_block blocklist;  // sentinel: size 0, tag 1, marker 0
  zone_block *rover;     // where the next search starts
};
static_assert(sizeof(zone_header) % 8 == 0);

// In front of every hunk allocation; size counts the header and the request
// rounded up to 16.
struct hunk_header {
  int32_t magic;  // HUNK_GUARDWORD
  int32_t size;
  char name[8];   // at most 7 characters and a NUL
};
static_assert(sizeof(hunk_header) == 16);

// The owner's word for a cache entry: the data, or null when nothing is
// cached or the cache evicted it.
struct cache_handle {
  void *data;
};

// In front of every cache block; size counts the header and is a multiple
// of 16.  The address ring runs lowest first, the use ring most recently
// used first, both through a static sentinel.
struct cache_block {
  int32_t size;
  cache_handle *handle;
  char name[16];
  cache_block *addr_prev, *addr_next;
  cache_block *use_prev, *use_next;
};
static_assert(sizeof(cache_block) % 16 == 0);

// Takes the heap block, sets up the cache and the zone (1 MB, or -zone in
// KB) and registers the hunk_print and flush commands.
void Memory_Init(void *base, int size);

extern zone_header *zone_main;

void Z_Format(zone_header *zone, int size);
void *Z_Malloc(int size);              // zero-filled; never null
void *Z_TagMalloc(int size, int tag);  // null when nothing fits
void Z_Free(void *ptr);
void Z_CheckHeap();

void *Hunk_Alloc(int size, const char *name);  // zero-filled; never null
void *Hunk_AllocUnnamed(int size);
void *Hunk_HighAllocName(int size, const char *name);  // null when full
// The one temporary high-end block; the next high-end call releases it.
void *Hunk_ScratchAlloc(int size);
int Hunk_TakeLowMark();
void Hunk_FreeToLowMark(int mark);
int Hunk_TakeHighMark();
void Hunk_FreeToHighMark(int mark);
void Hunk_Check();
// The whole heap block the hunk manages (null and 0 before Memory_Init).
void Hunk_Extent(const uint8_t **start, int32_t *size);

// The hunk report: every block with all set, else runs of blocks summed by
// name.  Lines go to print (the console by default).
using hunk_printer = void (*)(const char *format, ...);
void Hunk_Print(bool all, hunk_printer print = nullptr);

void *Cache_Alloc(cache_handle *c, int size, const char *name);
void *Cache_Lookup(cache_handle *c);  // marks the block most recently used
void Cache_Free(cache_handle *c);
void Cache_FreeAll();
void Cache_ShowSize();
