// The zone: small allocations freed one by one, first fit from a rover over
// a ring of blocks in address order, with neighbouring free blocks merged.
#include "core/zone.h"

#include <cstring>

#include "core/sys.h"

zone_header *zone_main;

// The trailer is the last 4 bytes of an allocated block.
static constexpr int64_t ZONE_TRAILER = 4;

static zone_block *BlockAt(void *base, int64_t offset) {
  return reinterpret_cast<zone_block *>(static_cast<uint8_t *>(base) + offset);
}

// The zone is one free block after the header, linked to the sentinel in
// both directions.
void Z_Format(zone_header *zone, int size) {
  zone_block *block = BlockAt(zone, sizeof(zone_header));
  zone->size = size;
  zone->blocklist = {0, 1, 0, 0, block, block};
  zone->rover = block;
  *block = {size - static_cast<int32_t>(sizeof(zone_header)), 0, ZONEID, 0, &zone->blocklist,
            &zone->blocklist};
}

// The block size for a request: header, data and trailer, rounded to 8.
// Computed in 64 bits so that no request can wrap; a negative request gives
// a size no zone can hold.
static int64_t ZoneBlockSize(int size) {
  if (size < 0) return INT64_MAX;
  return (static_cast<int64_t>(size) + static_cast<int64_t>(sizeof(zone_block)) + ZONE_TRAILER + 7) &
         ~int64_t{7};
}

void *Z_TagMalloc(int size, int tag) {
  if (!tag) Sys_Fatal("Z_TagMalloc: tried to use a 0 tag");
  zone_header *zone = zone_main;
  int64_t needed = ZoneBlockSize(size);
  if (needed > zone->size) return nullptr;

  // First fit over consecutive blocks from the rover; one lap without a fit
  // ends the search.
  zone_block *base = zone->rover, *rover = base, *start = base->prev;
  do {
    if (rover == start) return nullptr;
    if (rover->tag)
      base = rover = rover->next;
    else
      rover = rover->next;
  } while (base->tag || base->size < needed);

  int32_t extra = base->size - static_cast<int32_t>(needed);
  if (extra > ZONE_SPLIT_MIN) {
    zone_block *rest = BlockAt(base, needed);
    *rest = {extra, 0, ZONEID, 0, base->next, base};
    base->next->prev = rest;
    base->next = rest;
    base->size = static_cast<int32_t>(needed);
  }
  base->tag = tag;
  base->marker = ZONEID;
  std::memcpy(reinterpret_cast<uint8_t *>(base) + base->size - ZONE_TRAILER, &ZONEID, ZONE_TRAILER);
  zone->rover = base->next;
  return base + 1;
}

void *Z_Malloc(int size) {
  Z_CheckHeap();
  void *p = Z_TagMalloc(size, 1);
  if (!p) Sys_Fatal("Z_Malloc: failed on allocation of %i bytes", size);
  std::memset(p, 0, size);
  return p;
}

// Merges next into block: block takes its size and its place in the ring.
static void Absorb(zone_header *zone, zone_block *block, zone_block *next) {
  block->size += next->size;
  block->next = next->next;
  block->next->prev = block;
  if (zone->rover == next) zone->rover = block;
}

void Z_Free(void *ptr) {
  if (!ptr) Sys_Fatal("Z_Free: NULL pointer");
  zone_header *zone = zone_main;
  // A pointer outside the zone has no header to read.
  auto *first = reinterpret_cast<uint8_t *>(zone) + sizeof(zone_header) + sizeof(zone_block);
  auto *end = reinterpret_cast<uint8_t *>(zone) + zone->size;
  auto *p = static_cast<uint8_t *>(ptr);
  if (p < first || p >= end) Sys_Fatal("Z_Free: freed a pointer without ZONEID");
  zone_block *block = reinterpret_cast<zone_block *>(p) - 1;
  if (block->marker != ZONEID) Sys_Fatal("Z_Free: freed a pointer without ZONEID");
  if (block->tag == 0) Sys_Fatal("Z_Free: freed a freed pointer");

  block->tag = 0;
  zone_block *other = block->prev;
  if (!other->tag) {
    Absorb(zone, other, block);
    block = other;
  }
  other = block->next;
  if (!other->tag) Absorb(zone, block, other);
}

void Z_CheckHeap() {
  zone_header *zone = zone_main;
  for (zone_block *block = zone->blocklist.next; block->next != &zone->blocklist;
       block = block->next) {
    if (BlockAt(block, block->size) != block->next)
      Sys_Fatal("Z_CheckHeap: block size does not touch the next block\n");
    if (block->next->prev != block) Sys_Fatal("Z_CheckHeap: next block doesn't have proper back link\n");
    if (!block->tag && !block->next->tag) Sys_Fatal("Z_CheckHeap: two consecutive free blocks\n");
  }
}
