// Small 8-bit run-length coded PCX pictures for the skin tests.
#pragma once

#include <cstdint>
#include <vector>

namespace bvtest {

// The 128-byte header with the given maxima.
inline std::vector<uint8_t> PcxHeader(int xmax, int ymax) {
  std::vector<uint8_t> h(128, 0);
  h[0] = 0x0A;
  h[1] = 5;
  h[2] = 1;
  h[3] = 8;
  h[8] = uint8_t(xmax & 0xFF);
  h[9] = uint8_t(xmax >> 8);
  h[10] = uint8_t(ymax & 0xFF);
  h[11] = uint8_t(ymax >> 8);
  return h;
}

// A picture of (xmax + 1) x (ymax + 1) pixels, pixel (x, y) =
// (x + 3 y) AND 0x3F, each coded as a run of one (values below 0xC0), and
// a 769-byte palette after the data.
inline std::vector<uint8_t> Pcx(int xmax, int ymax) {
  std::vector<uint8_t> b = PcxHeader(xmax, ymax);
  for (int y = 0; y <= ymax; y++)
    for (int x = 0; x <= xmax; x++) b.push_back(uint8_t((x + 3 * y) & 0x3F));
  b.insert(b.end(), 769, 0);
  return b;
}

}  // namespace bvtest
