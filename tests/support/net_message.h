// A message buffer over storage of its own, and the bytes a test reads
// back from net_message.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/msg.h"

struct Message {
  std::vector<uint8_t> storage;
  sizebuf buf;
  explicit Message(const std::vector<uint8_t> &bytes)
      : storage(bytes.empty() ? 1 : bytes.size()),
        buf{0, 0, storage.data(), static_cast<int32_t>(storage.size()),
            static_cast<int32_t>(bytes.size())} {
    if (!bytes.empty()) std::memcpy(storage.data(), bytes.data(), bytes.size());
  }
  explicit Message(size_t length, uint8_t fill = 0x5A)
      : Message(std::vector<uint8_t>(length, fill)) {}
};

inline std::vector<uint8_t> Received() {
  return {net_message.bytes, net_message.bytes + net_message.used};
}

// length bytes of a pattern that differs with seed.
inline std::vector<uint8_t> Bytes(size_t length, int seed) {
  std::vector<uint8_t> b(length);
  for (size_t i = 0; i < length; i++) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}
