// Runs the message readers over arbitrary bytes.  The first byte gives the
// number of reads n; the next n bytes choose the readers; the rest is the
// message.  The message sits in a buffer of exactly its size, so any read
// past it is caught.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/msg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  size_t reads = std::min<size_t>(data[0], size - 1);
  const uint8_t *ops = data + 1;
  std::vector<uint8_t> message(data + 1 + reads, data + size);
  net_message = {0, 0, message.data(), static_cast<int32_t>(message.size()),
                 static_cast<int32_t>(message.size())};
  MSG_BeginGet();
  for (size_t i = 0; i < reads; i++) {
    int32_t before = msg_getpos;
    switch (ops[i] % 12) {
      case 0: MSG_GetChar(); break;
      case 1: MSG_GetByte(); break;
      case 2: MSG_GetShort(); break;
      case 3: MSG_GetLong(); break;
      case 4: MSG_GetFloat(); break;
      case 5: if (std::strlen(MSG_GetString()) > 2047) std::abort(); break;
      case 6: MSG_GetCoord(); break;
      case 7: MSG_GetAngle(); break;
      case 8: MSG_GetAngle16(); break;
      case 9: MSG_GetCoord24(); break;
      case 10: MSG_BeginGet(); break;
      default: msg_getbad = 0; break;
    }
    if (msg_getpos < 0 || msg_getpos > net_message.used) std::abort();
    if (msg_getpos < before && ops[i] % 12 != 10) std::abort();
  }
  return 0;
}
