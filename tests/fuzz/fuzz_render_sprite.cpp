// The software renderer drawing each sprite that the loader accepts.
#include "fuzz_entity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzLoadModel(Mod_LoadSpriteModel, "progs/fuzz.spr", data, size, fuzz_entity::Draw);
  return 0;
}
