// Protected-mode descriptors (DPMI 0000h/0001h/0006h/0007h/0008h): a small
// local table whose selectors name ranges of the linear window.
#include "platform/dos/dpmi.h"

namespace {
struct descriptor {
  bool used;
  uint32_t base, limit;
};
// Indexes below 16 are never handed out, so the lowest selector is 16 * 8 + 7 = 87h, and 240
// descriptors are available.
const int kFirst = 16, kCount = 256;
descriptor table[kCount];

// A valid selector carries its table index above three low bits that are all set: 87h gives index
// 16. Negative, out-of-range and freed selectors give null.
descriptor *Find(int selector) {
  int i = selector >> 3;
  if ((selector & 7) != 7 || i < kFirst || i >= kCount || !table[i].used) return nullptr;
  return &table[i];
}
}  // namespace

int dpmi_alloc_descriptors(int count) {
  if (count <= 0) return -1;
  for (int i = kFirst; i + count <= kCount; i++) {
    int n = 0;
    while (n < count && !table[i + n].used) n++;
    if (n < count) {
      // Entry i + n is taken, so no run that includes it can fit; the loop's i++ then steps past
      // it.
      i += n;
      continue;
    }
    for (int k = 0; k < count; k++) table[i + k] = descriptor{true, 0, 0};
    return (i << 3) | 7;
  }
  return -1;
}

int dpmi_free_descriptor(int selector) {
  descriptor *d = Find(selector);
  if (!d) return -1;
  d->used = false;
  return 0;
}

int dpmi_get_segment_base(int selector, uint32_t *base) {
  descriptor *d = Find(selector);
  if (!d) return -1;
  *base = d->base;
  return 0;
}

int dpmi_set_segment_base(int selector, uint32_t base) {
  descriptor *d = Find(selector);
  if (!d) return -1;
  d->base = base;
  return 0;
}

// The limit is the last valid offset, not a length: 16 bytes need a limit of 15.
int dpmi_set_segment_limit(int selector, uint32_t limit) {
  descriptor *d = Find(selector);
  if (!d) return -1;
  d->limit = limit;
  return 0;
}

bool pc_descriptor_range(int selector, uint32_t *base, uint32_t *limit) {
  descriptor *d = Find(selector);
  if (!d) return false;
  *base = d->base;
  *limit = d->limit;
  return true;
}
