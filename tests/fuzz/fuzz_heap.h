// Shared set-up of the fuzzers that run on the engine's memory: a heap of
// the given size made once, the fatal-error trap installed, and the hunk
// mark each run frees back to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/sys.h"
#include "core/zone.h"

inline int FuzzHeapMark(size_t bytes, void (*trap)(const char *)) {
  static std::vector<uint8_t> heap;
  static int mark;
  if (heap.empty()) {
    heap.resize(bytes);
    Memory_Init(heap.data(), static_cast<int>(heap.size()));
    Sys_SetFatalTrap(trap);
    mark = Hunk_TakeLowMark();
  }
  return mark;
}
