// The linear address space, conventional memory (DPMI 0100h/0101h),
// physical address mapping (0800h/0801h) and locking (0600h/0601h).
#include <sys/mman.h>

#include <cstdlib>
#include <cstdio>
#include <map>
#include <vector>

#include "platform/dos/dpmi.h"
#include "platform/pc/machine.h"
#include "platform/settings.h"

// 4 GB of linear addresses plus the 64 KB that segment:offset can reach
// above 4 GB - 1 is never needed, but FFFF:FFFF (10FFEFh) is: the first
// megabyte is backed together with that high memory area.
static const uint64_t kWindowSize = 1ull << 32;
static const uint32_t kLowBacked = 0x110000;
static const uint32_t kPage = 4096;

static uint8_t *window;

static uint8_t *Window() {
  if (window) return window;
  void *p = mmap(nullptr, kWindowSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                 -1, 0);
  if (p == MAP_FAILED || mprotect(p, kLowBacked, PROT_READ | PROT_WRITE) != 0) {
    std::fprintf(stderr, "stand-in: cannot reserve the linear address space\n");
    std::abort();
  }
  window = static_cast<uint8_t *>(p);
  return window;
}

uint8_t *dpmi_linear_base() { return Window(); }

// Ranges above the first megabyte that a device backs, by start.
static std::map<uint32_t, uint32_t> &Mapped() {
  static std::map<uint32_t, uint32_t> mapped;
  return mapped;
}

bool dpmi_linear_backed(uint32_t linear, uint32_t length) {
  uint64_t end = uint64_t(linear) + length;
  if (end <= kLowBacked) return true;
  for (auto &[start, len] : Mapped())
    if (linear >= start && end <= uint64_t(start) + len) return true;
  return false;
}

uint8_t *pc_map_physical(uint32_t physical, uint32_t length) {
  uint8_t *base = Window();
  uint64_t first = physical & ~uint64_t(kPage - 1);
  uint64_t end = (uint64_t(physical) + length + kPage - 1) & ~uint64_t(kPage - 1);
  if (length == 0 || physical < kLowBacked || end > kWindowSize) return nullptr;
  if (mprotect(base + first, end - first, PROT_READ | PROT_WRITE) != 0) return nullptr;
  Mapped()[physical] = length;
  return base + physical;
}

void pc_unmap_physical(uint32_t physical) {
  auto it = Mapped().find(physical);
  if (it == Mapped().end()) return;
  uint64_t first = physical & ~uint64_t(kPage - 1);
  uint64_t end = (uint64_t(physical) + it->second + kPage - 1) & ~uint64_t(kPage - 1);
  mmap(Window() + first, end - first, PROT_NONE,
       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
  Mapped().erase(it);
}

int dpmi_map_physical(uint32_t physical, uint32_t length, uint32_t *linear) {
  if (length == 0 || !dpmi_linear_backed(physical, length)) return -1;
  *linear = physical;
  return 0;
}

int dpmi_unmap_physical(uint32_t) { return 0; }

// Conventional memory: paragraphs 1000h (linear 10000h) up to the video
// memory at A000h, less what STANDIN_CONVMEM_KB withholds.  Blocks by
// segment, first fit.
static const uint32_t kConvFirst = 0x1000, kConvEnd = 0xA000;

struct conv_block {
  uint32_t paragraphs;
  uint16_t selector;
};

static std::map<uint32_t, conv_block> &Blocks() {
  static std::map<uint32_t, conv_block> blocks;
  return blocks;
}

static uint32_t ConvTop() {
  int kb = Plat_SettingInt("CONVMEM_KB", int((kConvEnd - kConvFirst) / 64));
  if (kb < 0) kb = 0;
  uint64_t top = kConvFirst + uint64_t(kb) * 64;
  return top < kConvEnd ? uint32_t(top) : kConvEnd;
}

int dpmi_alloc_dos_memory(uint32_t paragraphs, dos_block *out) {
  Window();
  if (paragraphs == 0 || paragraphs > 0xFFFF) return -1;
  uint32_t top = ConvTop(), seg = kConvFirst;
  for (auto &[start, b] : Blocks()) {
    if (start - seg >= paragraphs) break;
    seg = start + b.paragraphs;
  }
  if (seg + paragraphs > top) return -1;
  int sel = dpmi_alloc_descriptors(1);
  if (sel < 0) return -1;
  dpmi_set_segment_base(sel, seg * 16);
  dpmi_set_segment_limit(sel, paragraphs * 16 - 1);
  Blocks()[seg] = conv_block{paragraphs, uint16_t(sel)};
  *out = dos_block{paragraphs, 0, uint16_t(sel), 0, uint16_t(seg), 0};
  return 0;
}

int dpmi_free_dos_memory(uint16_t selector) {
  for (auto it = Blocks().begin(); it != Blocks().end(); ++it) {
    if (it->second.selector != selector) continue;
    dpmi_free_descriptor(selector);
    Blocks().erase(it);
    return 0;
  }
  return -1;
}

// Locked ranges, as (start, length) pairs; a range is unlocked by the
// same pair.
static std::vector<std::pair<uintptr_t, size_t>> &Locks() {
  static std::vector<std::pair<uintptr_t, size_t>> locks;
  return locks;
}

int dpmi_lock_linear(uintptr_t linear, size_t length) {
  if (Plat_SettingInt("LOCK_FAIL", 0)) return DPMI_ERR_PHYS_UNAVAILABLE;
  Locks().emplace_back(linear, length);
  return 0;
}

int dpmi_unlock_linear(uintptr_t linear, size_t length) {
  auto &l = Locks();
  for (auto it = l.begin(); it != l.end(); ++it)
    if (it->first == linear && it->second == length) {
      l.erase(it);
      break;
    }
  return 0;
}

bool pc_is_locked(uintptr_t linear, size_t length) {
  for (auto &[s, n] : Locks())
    if (linear >= s && linear + length <= s + n) return true;
  return false;
}
