// The loader of sprites over arbitrary bytes.
#include "fuzz_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzLoadModel(Mod_LoadSpriteModel, "progs/fuzz.spr", data, size);
  return 0;
}
