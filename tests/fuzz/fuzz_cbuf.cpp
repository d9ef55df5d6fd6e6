// Arbitrary text through the command buffer: line splitting, tokenizing,
// aliases, variables and bindings (scripts and stuffed text come from
// files and servers).  The core is set up afresh for every input so that
// what one input declares cannot fill the zone over a long run.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/host.h"
#include "core/zone.h"
#include "fuzz_core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzStartCore();
  // What lies above the mark is level memory, which a level change
  // (memclear) frees, as the host's own start-up arranges it.
  host_level_mark = Hunk_TakeLowMark();
  // Pieces between NUL bytes are queued one after the other.
  std::string text(reinterpret_cast<const char *>(data), size);
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    Cbuf_AddText(text.substr(start, end - start).c_str());
    start = end + 1;
  }
  // A few frames: text behind a wait runs in the next one.
  for (int frame = 0; frame < 8; frame++) Cbuf_Drain();
  return 0;
}
