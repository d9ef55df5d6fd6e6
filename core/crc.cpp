// CRC-16/CCITT-FALSE: polynomial 1021h, most significant bit first, start
// FFFFh, no reflection, no final XOR.  Used to key GL textures and to check
// progs.dat.
#include <array>

#include "core/common.h"

static constexpr uint16_t CRC16_POLY = 0x1021;

static constexpr std::array<uint16_t, 256> MakeTable() {
  std::array<uint16_t, 256> table{};
  for (int i = 0; i < 256; i++) {
    uint16_t r = static_cast<uint16_t>(i << 8);
    for (int bit = 0; bit < 8; bit++)
      r = static_cast<uint16_t>(r & 0x8000 ? (r << 1) ^ CRC16_POLY : r << 1);
    table[i] = r;
  }
  return table;
}

static constexpr std::array<uint16_t, 256> crc16_table = MakeTable();

void CRC16_Begin(uint16_t *crc) { *crc = 0xFFFF; }

void CRC16_AddByte(uint16_t *crc, uint8_t byte) {
  *crc = static_cast<uint16_t>((*crc << 8) ^ crc16_table[(*crc >> 8) ^ byte]);
}

uint16_t CRC16_Result(uint16_t crc) { return crc; }

uint16_t CRC16_OfBlock(const void *data, int length) {
  auto *bytes = static_cast<const uint8_t *>(data);
  uint16_t crc;
  CRC16_Begin(&crc);
  for (int i = 0; i < length; i++) CRC16_AddByte(&crc, bytes[i]);
  return CRC16_Result(crc);
}
