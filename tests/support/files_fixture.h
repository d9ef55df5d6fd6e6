// A scratch game tree for file-system tests: a fresh base directory on the
// started core, the command line given, and byte builders for small pack and
// wad archives (including malformed ones).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/common.h"
#include "core/files.h"
#include "core/pakformat.h"
#include "core/wadformat.h"
#include "core/zone.h"
#include "core/core_env.h"  // tests/core: the core as the host starts it

using Bytes = std::vector<uint8_t>;

inline Bytes TextBytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

inline void PutLong(Bytes &b, size_t at, int32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  std::memcpy(b.data() + at, &v, 4);  // the host is little-endian
}

// A pack archive: header, the files' data, then the directory.
inline Bytes PackBytes(const std::vector<std::pair<std::string, Bytes>> &files) {
  Bytes b(PACK_HEADER_SIZE);
  std::memcpy(b.data(), PACK_ID, 4);
  std::vector<int32_t> offsets;
  for (auto &f : files) {
    offsets.push_back(static_cast<int32_t>(b.size()));
    b.insert(b.end(), f.second.begin(), f.second.end());
  }
  PutLong(b, 4, static_cast<int32_t>(b.size()));
  PutLong(b, 8, static_cast<int32_t>(files.size() * PACK_DIRENT_SIZE));
  for (size_t i = 0; i < files.size(); i++) {
    size_t at = b.size();
    b.resize(at + PACK_DIRENT_SIZE);
    std::strncpy(reinterpret_cast<char *>(b.data() + at), files[i].first.c_str(), PACK_NAME_SIZE);
    PutLong(b, at + 56, offsets[i]);
    PutLong(b, at + 60, static_cast<int32_t>(files[i].second.size()));
  }
  return b;
}

struct WadLump {
  std::string name;  // copied into the 16-byte field as it stands
  char type;
  Bytes data;
};

// A WAD2 archive: header, lump data, then the directory.
inline Bytes WadBytes(const std::vector<WadLump> &lumps) {
  Bytes b(WAD_HEADER_SIZE);
  std::memcpy(b.data(), WAD_ID, 4);
  std::vector<int32_t> offsets;
  for (auto &l : lumps) {
    offsets.push_back(static_cast<int32_t>(b.size()));
    b.insert(b.end(), l.data.begin(), l.data.end());
  }
  PutLong(b, 4, static_cast<int32_t>(lumps.size()));
  PutLong(b, 8, static_cast<int32_t>(b.size()));
  for (size_t i = 0; i < lumps.size(); i++) {
    size_t at = b.size();
    b.resize(at + WAD_LUMPINFO_SIZE);
    PutLong(b, at, offsets[i]);
    PutLong(b, at + 4, static_cast<int32_t>(lumps[i].data.size()));
    PutLong(b, at + 8, static_cast<int32_t>(lumps[i].data.size()));
    b[at + 12] = static_cast<uint8_t>(lumps[i].type);
    std::memcpy(b.data() + at + 16, lumps[i].name.data(),
                std::min<size_t>(lumps[i].name.size(), WAD_NAME_SIZE));
  }
  return b;
}

// A 'B' picture: width, height, then width * height pixels.
inline Bytes PicBytes(int32_t w, int32_t h, uint8_t fill) {
  Bytes b;
  PutLong(b, 0, w);
  PutLong(b, 4, h);
  b.resize(8 + static_cast<size_t>(w) * h, fill);
  return b;
}

class FileTree : public ::testing::Test {
 protected:
  std::string base;
  int hunk_mark = 0;

  void SetUp() override {
    StartCore();
    hunk_mark = Hunk_TakeLowMark();
    // Dots in the folders above the game tree change nothing.
    char tmpl[] = "/tmp/fs.test-1.09.XXXXXX";
    base = mkdtemp(tmpl);
    ResetFileSystem();
  }

  void TearDown() override {
    ResetFileSystem();
    Hunk_FreeToLowMark(hunk_mark);
    std::filesystem::remove_all(base);
    // The search path other fixtures set up on this memory is gone: the
    // next one sets its memory up again.
    TestHeap().generation++;
  }

  // Empties the search path: packs are closed, the entries start-up made in
  // the zone are freed (those of -path live on the hunk until TearDown).
  static void ResetFileSystem() {
    auto *zone_start = reinterpret_cast<uint8_t *>(zone_main);
    while (pathentry *e = search_path) {
      search_path = e->next;
      COM_ClosePack(e->pack);
      auto *at = reinterpret_cast<uint8_t *>(e);
      if (at >= zone_start && at < zone_start + zone_main->size) Z_Free(e);
    }
    prog_hack = 0;
    game_dir[0] = 0;
    cache_tree[0] = 0;
  }

  std::string Path(const std::string &rel) const { return base + "/" + rel; }

  void Write(const std::string &rel, const Bytes &data) const {
    std::filesystem::create_directories(std::filesystem::path(Path(rel)).parent_path());
    std::ofstream(Path(rel), std::ios::binary)
        .write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
  }

  std::string Read(const std::string &rel) const {
    std::ifstream in(Path(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Starts the file system with the program name and these arguments.
  void Start(std::vector<std::string> args = {}) {
    args.insert(args.begin(), "brdos");
    static std::vector<std::string> keep;
    keep = args;
    std::vector<const char *> argv;
    for (auto &a : keep) argv.push_back(a.c_str());
    COM_SetupArgs(static_cast<int>(argv.size()), argv.data());
    COM_Startup(base.c_str(), nullptr);
  }

  // The search path as "pack:<path>:<count>" and "dir:<path>" texts.
  static std::vector<std::string> SearchPath() {
    std::vector<std::string> out;
    for (pathentry *e = search_path; e; e = e->next)
      out.push_back(e->pack ? "pack:" + std::string(e->pack->path) + ":" +
                                  std::to_string(e->pack->filecount)
                            : "dir:" + std::string(e->dirname));
    return out;
  }

  // The text of a file found on the search path, or "<none>".
  static std::string Found(const char *name) {
    uint8_t *data = COM_LoadFile(name, LOAD_ZONE);
    if (!data) return "<none>";
    std::string s(reinterpret_cast<char *>(data), last_file_size);
    Z_Free(data);
    return s;
  }
};
