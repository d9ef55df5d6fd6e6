// The check byte of a move packet: the low byte of the CRC-16 over the
// packet's leading bytes and four bytes of a fixed table picked and mixed
// by the packet's sequence number.  The server computes the same byte, so
// a packet replayed under another sequence number does not check.
#include <array>
#include <cstring>

#include "bvclient/bv_ents.h"
#include "core/common.h"

namespace {

constexpr int CHECK_TABLE_SIZE = 1024;
constexpr int CHECK_DATA_LIMIT = 60;  // leading data bytes that count

// The table: bytes of a fixed linear congruential sequence.
constexpr std::array<uint8_t, CHECK_TABLE_SIZE> MakeTable() {
  std::array<uint8_t, CHECK_TABLE_SIZE> t{};
  uint32_t x = 0x2545F491u;
  for (auto &b : t) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return t;
}

constexpr std::array<uint8_t, CHECK_TABLE_SIZE> check_table = MakeTable();

}  // namespace

uint8_t COM_SequenceCheckByte(const uint8_t *data, int length, int sequence) {
  uint8_t buf[CHECK_DATA_LIMIT + 4];
  if (length < 0) length = 0;
  if (length > CHECK_DATA_LIMIT) length = CHECK_DATA_LIMIT;
  std::memcpy(buf, data, static_cast<size_t>(length));

  uint32_t seq = static_cast<uint32_t>(sequence);
  const uint8_t *p = &check_table[seq % (CHECK_TABLE_SIZE - 4)];
  buf[length + 0] = static_cast<uint8_t>(p[0] ^ (seq & 0xFF));
  buf[length + 1] = p[1];
  buf[length + 2] = static_cast<uint8_t>(p[2] ^ ((seq >> 8) & 0xFF));
  buf[length + 3] = p[3];
  return static_cast<uint8_t>(CRC16_OfBlock(buf, length + 4) & 0xFF);
}
