// The software renderer drawing each alias model that the loader accepts.
#include "fuzz_entity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzLoadModel(Mod_LoadAliasModel, "progs/fuzz.mdl", data, size, fuzz_entity::Draw);
  return 0;
}
