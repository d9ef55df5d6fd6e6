// Writers of the two archive formats the engine reads: PACK files (the
// game's file tree) and WAD2 files (gfx.wad, the start-up pictures).
#pragma once

#include <string>
#include <vector>

#include "tools/lib/bytes.h"
#include "tools/lib/image.h"

namespace toolkit {

// Collects files and lays them out as one pack archive: the header, the
// file data in the order added, then the directory.
class PackWriter {
 public:
  // name: a relative path with "/" separators, at most 55 characters,
  // without "." or ".." components or a drive colon; each name once.
  void Add(const std::string& name, Bytes data);
  size_t Count() const { return files_.size(); }
  Bytes Build() const;

 private:
  struct File {
    std::string name;
    Bytes data;
  };
  std::vector<File> files_;
};

// Collects lumps and lays them out as one WAD2 archive: the header, the
// lump data (each lump 4-byte aligned), then the directory.
class WadWriter {
 public:
  // name: 1 to 16 characters, stored lower-case (the engine compares
  // lower-cased names); each name once.
  void AddPic(const std::string& name, const Image& pic);  // 'B' lump
  void AddRaw(const std::string& name, Bytes data);        // raw lump
  Bytes Build() const;

 private:
  struct Lump {
    std::string name;
    char type;
    Bytes data;
  };
  void AddLump(const std::string& name, char type, Bytes data);
  std::vector<Lump> lumps_;
};

// The bytes of a picture as a .lmp file or a 'B' lump holds it: the
// little-endian width and height, then the pixels.
Bytes PicBytes(const Image& pic);

}  // namespace toolkit
