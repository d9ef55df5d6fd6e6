// Shared set-up of the model loader fuzzers: a heap, fatal errors and
// Host_Error returning to the fuzzer, and one load of the input held in a
// buffer of exactly its size, optionally used (drawn) once loaded, with
// everything it allocated freed after.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"
#include "sim/model.h"

struct fuzz_model_fatal {};

inline void FuzzModelFatal(const char *) { throw fuzz_model_fatal{}; }

using fuzz_loader = void (*)(model *, const uint8_t *, int);
using fuzz_user = void (*)(model *);

inline void FuzzLoadModel(fuzz_loader loader, const char *name, const uint8_t *data, size_t size,
                          fuzz_user use = nullptr) {
  static bool ready = [] {
    static std::vector<uint8_t> heap(64 << 20);
    Memory_Init(heap.data(), static_cast<int>(heap.size()));
    Sys_SetFatalTrap(FuzzModelFatal);
    Mod_Setup();
    return true;
  }();
  (void)ready;
  if (size > (16 << 20)) return;
  std::vector<uint8_t> file(data, data + size);
  int mark = Hunk_TakeLowMark();
  model *mod = Mod_FindName(name);
  std::strcpy(loadname, "fuzz");
  try {
    loader(mod, file.data(), static_cast<int>(file.size()));
    if (use) use(mod);
  } catch (const fuzz_model_fatal &) {
  } catch (const host_abort &) {
  }
  for (auto &m : mod_known) {
    if (m.kind == MODEL_ALIAS && m.cache.data) Cache_Free(&m.cache);
    m = model{};
  }
  mod_numknown = 0;
  Hunk_FreeToLowMark(mark);
}
