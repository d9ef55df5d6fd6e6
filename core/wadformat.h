// On-disk layout of WAD2 archives (gfx.wad).  All integers are stored
// little-endian; readers copy the bytes out and convert them.
#pragma once

#include <cstdint>

struct wad_header {
  char id[4];            // "WAD2"
  int32_t numlumps;      // number of directory entries
  int32_t infotableofs;  // file offset of the directory
};

// One directory entry.  The name is NUL-padded; a name of exactly
// WAD_NAME_SIZE characters has no terminator.
struct wad_lumpinfo {
  int32_t filepos;   // file offset of the lump's data
  int32_t disksize;  // size on disk (not read; the same as size here)
  int32_t size;      // size of the lump's data
  char type;         // WAD_TYPE_PIC or WAD_TYPE_RAW
  char compression;  // always 0: data is stored plainly
  char pad[2];
  char name[16];
};

// A picture lump's data starts with this header, followed by
// width * height palette indices, row after row.  Pictures loaded from
// .lmp files have the same layout.
struct pic_header {
  int32_t width;
  int32_t height;
};

inline constexpr char WAD_ID[4] = {'W', 'A', 'D', '2'};
inline constexpr int WAD_HEADER_SIZE = 12;
inline constexpr int WAD_LUMPINFO_SIZE = 32;
inline constexpr int WAD_NAME_SIZE = 16;
inline constexpr int PIC_HEADER_SIZE = 8;
inline constexpr char WAD_TYPE_PIC = 'B';  // data begins with a pic_header
inline constexpr char WAD_TYPE_RAW = 'R';  // bytes used as they stand

static_assert(sizeof(wad_header) == WAD_HEADER_SIZE);
static_assert(sizeof(wad_lumpinfo) == WAD_LUMPINFO_SIZE);
static_assert(sizeof(pic_header) == PIC_HEADER_SIZE);
