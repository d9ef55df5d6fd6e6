// The pack directory reader over arbitrary archives: every accepted entry
// must lie inside the file.
#include <cstring>

#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string path = FuzzWrite("fuzz.pak", data, size);
  try {
    packfile *pack = COM_OpenPack(path.c_str());
    if (pack) {
      for (int i = 0; i < pack->filecount; i++) {
        const packentry &e = pack->entries[i];
        if (e.offset < 0 || e.length < 0 || uint64_t(e.offset) + uint64_t(e.length) > size ||
            std::strlen(e.name) >= sizeof e.name)
          __builtin_trap();
      }
      COM_ClosePack(pack);
    }
  } catch (const fuzz_fatal &) {
  }
  return 0;
}
