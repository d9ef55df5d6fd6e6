// Files of the download and skin tests: what lies under the client's base
// directory, removed again after each test, and small PCX pictures.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bv_env.h"

namespace bv_files {

using Bytes = std::vector<uint8_t>;

inline std::filesystem::path UnderBase(const std::string &name) { return BvBaseDir() / name; }

inline bool Exists(const std::string &name) { return std::filesystem::exists(UnderBase(name)); }

inline Bytes Read(const std::string &name) {
  std::ifstream in(UnderBase(name), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void Write(const std::string &name, const Bytes &bytes) {
  std::filesystem::path p = UnderBase(name);
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// The folders the tests write into, emptied.
inline void RemoveTestFolders() {
  for (const char *dir : {"bv/sound", "bv/progs", "bv/skins", "bv/dl", "kv1/maps", "kv1/skins"})
    std::filesystem::remove_all(UnderBase(dir));
}

// Bytes 0..n-1 of a recognisable pattern.
inline Bytes Pattern(size_t n, int seed = 1) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = uint8_t((i * 7 + size_t(seed) * 13 + i / 256) & 0xFF);
  return b;
}

// An 8-bit run-length coded PCX header with the given maxima.
inline Bytes PcxHeader(int xmax, int ymax) {
  Bytes h(128, 0);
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

// A PCX picture of (xmax + 1) x (ymax + 1) pixels, pixel (x, y) =
// (x + 3 y) AND 0x3F, each coded as a run of one (values below 0xC0), and
// a 769-byte palette after the data.
inline Bytes Pcx(int xmax, int ymax) {
  Bytes b = PcxHeader(xmax, ymax);
  for (int y = 0; y <= ymax; y++)
    for (int x = 0; x <= xmax; x++) b.push_back(uint8_t((x + 3 * y) & 0x3F));
  b.insert(b.end(), 769, 0);
  return b;
}

}  // namespace bv_files
