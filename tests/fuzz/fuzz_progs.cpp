// Runs the progs.dat loader over arbitrary bytes.  A malformed file must
// end in the loader's fatal error, never in a crash or a read outside it.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/sys.h"
#include "fuzz_heap.h"
#include "core/zone.h"
#include "sim/progs.h"

namespace {
struct fatal {};
void Trap(const char *) { throw fatal{}; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  int mark = FuzzHeapMark(64 << 20, Trap);
  if (size > (1 << 20)) return 0;
  // The file in a block of exactly its size, so any read past it is caught.
  std::vector<uint8_t> file(data, data + size);
  try {
    PR_LoadProgsFromMemory(file.data(), static_cast<int32_t>(file.size()));
  } catch (const fatal &) {
  }
  Hunk_FreeToLowMark(mark);
  return 0;
}
