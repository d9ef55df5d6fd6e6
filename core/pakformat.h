// On-disk layout of pack archives (PACK files).  All integers are stored
// little-endian; readers copy the bytes out and convert them.
#pragma once

#include <cstdint>

// The archive starts with this header; the directory lies anywhere after
// it, dirlen / PACK_DIRENT_SIZE entries of pack_dirent.
struct pack_header {
  char id[4];      // "PACK"
  int32_t dirofs;  // file offset of the directory
  int32_t dirlen;  // directory length in bytes
};

// One directory entry: a name with "/" separators, NUL-terminated inside
// its 56 bytes (at most 55 characters), and where the data lies.
struct pack_dirent {
  char name[56];
  int32_t filepos;  // file offset of the data
  int32_t filelen;  // length of the data in bytes
};

inline constexpr char PACK_ID[4] = {'P', 'A', 'C', 'K'};
inline constexpr int PACK_HEADER_SIZE = 12;
inline constexpr int PACK_DIRENT_SIZE = 64;
inline constexpr int PACK_NAME_SIZE = 56;
inline constexpr int PACK_NAME_MAX = PACK_NAME_SIZE - 1;  // characters
inline constexpr int PACK_MAX_FILES = 2048;

static_assert(sizeof(pack_header) == PACK_HEADER_SIZE);
static_assert(sizeof(pack_dirent) == PACK_DIRENT_SIZE);
