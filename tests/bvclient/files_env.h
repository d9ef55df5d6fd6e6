// Files of the download and skin tests: what lies under the client's base
// directory, removed again after each test.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bv_env.h"
#include "support/pcx_file.h"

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

using bvtest::Pcx;
using bvtest::PcxHeader;

}  // namespace bv_files
