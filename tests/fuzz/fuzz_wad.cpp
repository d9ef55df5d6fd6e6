// The wad loader over arbitrary files, then a few lookups.
#include "core/wad.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzWrite("gfx.wad", data, size);
  // Taken before loading, so the release at the end also covers a load that failed partway.
  int mark = Hunk_TakeLowMark();
  try {
    W_LoadWadFile("gfx.wad");
    for (const char *name : {"conchars", "disc", "backtile"}) {
      try {
        // The volatile read forces a real access to the lump's first byte.
        volatile uint8_t first = *static_cast<uint8_t *>(W_LumpByName(name));
        (void)first;
      } catch (const fuzz_fatal &) {
      }
    }
  } catch (const fuzz_fatal &) {
  }
  Hunk_FreeToLowMark(mark);
  return 0;
}
