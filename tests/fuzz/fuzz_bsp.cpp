// The loader of brush models (maps) in any of their four forms over arbitrary bytes.
#include "fuzz_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzLoadModel(Mod_LoadBrushModel, "maps/fuzz.bsp", data, size);
  return 0;
}
