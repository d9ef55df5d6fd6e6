// Reads the input as a demo file: the track line, then every record until
// the end or a refused length.  Never a crash, an out-of-bounds read or a
// hang.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "client/demo.h"
#include "core/msg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static std::vector<uint8_t> bytes(DEMO_MAX_MESSAGE);
  if (!size) return 0;
  FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "rb");
  if (!f) return 0;
  // The first byte picks how much of the file counts, as for a demo that
  // ends with its pack entry.
  demo_reader demo{f, data[0] & 1 ? static_cast<int64_t>(size) : static_cast<int64_t>(size / 2)};
  int32_t track;
  if (CL_ReadDemoTrack(&demo, &track)) {
    sizebuf buf{0, 0, bytes.data(), data[0] & 2 ? 1024 : DEMO_MAX_MESSAGE, 0};
    float angles[3];
    while (CL_ReadDemoRecord(&demo, &buf, angles) == 1) {
      if (buf.used > buf.capacity) __builtin_trap();
    }
  }
  std::fclose(f);
  return 0;
}
