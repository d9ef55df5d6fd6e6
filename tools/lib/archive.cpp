/*
 * Builds both archive formats entirely in memory. Each writer queues named blobs, checking the
 * name as it comes in, and Build then appends the data and a directory behind a zeroed header. The
 * real header goes over those zeros last, because the directory's offset is known only once the
 * data is laid out. Build changes nothing in the writer, so it may be called again after more
 * entries are added.
 */
#include "tools/lib/archive.h"

#include <algorithm>
#include <cctype>
#include <climits>

#include "core/pakformat.h"
#include "core/wadformat.h"

namespace toolkit {
namespace {

// The names the engine can look up and the file system will accept: no
// empty, "." or ".." component, no leading separator, no backslash and
// no drive colon.
void CheckPackName(const std::string& name) {
  if (name.empty() || name.size() > size_t(PACK_NAME_MAX))
    throw tool_error("pack name \"" + name + "\" must have 1 to 55 characters");
  if (name.find_first_of("\\:") != std::string::npos)
    throw tool_error("pack name \"" + name + "\" holds a backslash or colon");
  size_t start = 0;
  // The <= makes the loop also look at what follows a last slash: "gfx/" yields "gfx", then start
  // is 4, equal to the size, and the empty part is refused. "/a" already fails on its first part.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..")
      throw tool_error("pack name \"" + name + "\" has an empty, \".\" or \"..\" component");
    start = end + 1;
  }
}

// Pack and wad offsets are int32: the archive must stay below 2 GiB.
int32_t CheckedOffset(size_t v, const char* what) {
  if (v > size_t(INT32_MAX)) throw tool_error(std::string(what) + " larger than 2 GiB");
  return static_cast<int32_t>(v);
}

}  // namespace

void PackWriter::Add(const std::string& name, Bytes data) {
  CheckPackName(name);
  for (const File& f : files_)
    if (f.name == name) throw tool_error("pack name \"" + name + "\" added twice");
  if (files_.size() >= size_t(PACK_MAX_FILES)) throw tool_error("a pack holds at most 2048 files");
  files_.push_back({name, std::move(data)});
}

Bytes PackWriter::Build() const {
  Bytes out;
  PutZeros(out, PACK_HEADER_SIZE);
  std::vector<int32_t> offsets;
  for (const File& f : files_) {
    // Taken before the data is appended, so the first file starts right behind the header and an
    // empty file shares its offset with the next one.
    offsets.push_back(CheckedOffset(out.size(), "pack"));
    out.insert(out.end(), f.data.begin(), f.data.end());
  }
  int32_t dirofs = CheckedOffset(out.size(), "pack");
  for (size_t i = 0; i < files_.size(); i++) {
    const File& f = files_[i];
    PutBytes(out, f.name);
    // The subtraction is unsigned and would wrap for an overlong name; the length limit enforced
    // in Add prevents that.
    PutZeros(out, PACK_NAME_SIZE - f.name.size());
    PutLE32(out, offsets[i]);
    PutLE32(out, CheckedOffset(f.data.size(), "pack file"));
  }
  // Called only for its throw: the directory itself may have pushed the archive over the limit.
  CheckedOffset(out.size(), "pack");
  Bytes header;
  PutBytes(header, std::string_view(PACK_ID, 4));
  PutLE32(header, dirofs);
  PutLE32(header, static_cast<int32_t>(files_.size() * PACK_DIRENT_SIZE));
  // Overwrites the reserved bytes in place; inserting them instead would shift the data and make
  // the offsets above wrong.
  std::copy(header.begin(), header.end(), out.begin());
  return out;
}

void WadWriter::AddLump(const std::string& name, char type, Bytes data) {
  if (name.empty() || name.size() > size_t(WAD_NAME_SIZE))
    throw tool_error("wad name \"" + name + "\" must have 1 to 16 characters");
  // Lower-casing comes before the duplicate search, so "Disc" after "disc" is refused.
  std::string lower = name;
  for (char& c : lower) {
    if (c == '\0') throw tool_error("wad name holds a NUL");
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  for (const Lump& l : lumps_)
    if (l.name == lower) throw tool_error("wad name \"" + lower + "\" added twice");
  lumps_.push_back({lower, type, std::move(data)});
}

void WadWriter::AddPic(const std::string& name, const Image& pic) {
  AddLump(name, WAD_TYPE_PIC, PicBytes(pic));
}

void WadWriter::AddRaw(const std::string& name, Bytes data) {
  AddLump(name, WAD_TYPE_RAW, std::move(data));
}

Bytes WadWriter::Build() const {
  Bytes out;
  PutZeros(out, WAD_HEADER_SIZE);
  std::vector<int32_t> offsets;
  for (const Lump& l : lumps_) {
    offsets.push_back(CheckedOffset(out.size(), "wad"));
    out.insert(out.end(), l.data.begin(), l.data.end());
    // With 13 bytes so far this adds 3 zeros; with 12 the outer % 4 turns 4 into 0. The padding is
    // not counted in the lump's recorded size.
    PutZeros(out, (4 - out.size() % 4) % 4);
  }
  int32_t dirofs = CheckedOffset(out.size(), "wad");
  for (size_t i = 0; i < lumps_.size(); i++) {
    const Lump& l = lumps_[i];
    int32_t size = CheckedOffset(l.data.size(), "wad lump");
    PutLE32(out, offsets[i]);
    // Size in the file and size when unpacked, equal because lumps are stored uncompressed.
    PutLE32(out, size);
    PutLE32(out, size);
    out.push_back(static_cast<uint8_t>(l.type));
    PutZeros(out, 3);  // compression, padding
    PutBytes(out, l.name);
    // A name of full length gets no zero behind it.
    PutZeros(out, WAD_NAME_SIZE - l.name.size());
  }
  CheckedOffset(out.size(), "wad");
  Bytes header;
  PutBytes(header, std::string_view(WAD_ID, 4));
  PutLE32(header, static_cast<int32_t>(lumps_.size()));
  PutLE32(header, dirofs);
  std::copy(header.begin(), header.end(), out.begin());
  return out;
}

Bytes PicBytes(const Image& pic) {
  Bytes out;
  PutLE32(out, pic.width());
  PutLE32(out, pic.height());
  out.insert(out.end(), pic.pixels().begin(), pic.pixels().end());
  return out;
}

}  // namespace toolkit
