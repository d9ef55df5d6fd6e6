// The loader of alias models over arbitrary bytes.
#include "fuzz_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzLoadModel(Mod_LoadAliasModel, "progs/fuzz.mdl", data, size);
  return 0;
}
