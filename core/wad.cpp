// Wad files: loading, checking and lump lookup.
#include "core/wad.h"

#include <cstring>

#include "core/common.h"
#include "core/files.h"
#include "core/sys.h"
#include "core/zone.h"

// Loads one wad file whole into hunk memory, checks it, and then answers lookups by lump name.
// W_LoadWadFile converts the directory and the picture headers to host byte order once, so lookups
// return data that needs no further checking against the file's length. The three statics describe
// the current wad, and a later load replaces them. Before the first load the count is zero, so
// every lookup ends in Sys_Fatal.
static uint8_t *wad_base;
static int wad_numlumps;
// The directory, copied out of the file so that its entries are aligned
// wherever the file put it.
static wad_lumpinfo *wad_lumps;

// The first 16 characters up to the NUL, lower-cased, NUL-padded.
static void NormaliseName(const char *in, char out[WAD_NAME_SIZE]) {
  // A 16-character name fills out with no NUL, so callers compare with memcmp and print with
  // %.16s. The padding clears stray bytes after the NUL, which would otherwise defeat the
  // full-width compare.
  int i = 0;
  for (; i < WAD_NAME_SIZE && in[i]; i++) out[i] = static_cast<char>(Char_ToLower(in[i]));
  for (; i < WAD_NAME_SIZE; i++) out[i] = 0;
}

// Goes through a local copy because a lump may start at an unaligned offset.
void W_SwapPicHeader(pic_header *pic) {
  int32_t v[2];
  std::memcpy(v, pic, sizeof v);
  v[0] = FromLittleLong(v[0]);
  v[1] = FromLittleLong(v[1]);
  std::memcpy(pic, v, sizeof v);
}

void W_LoadWadFile(const char *filename) {
  uint8_t *base = COM_LoadOnHunk(filename);
  if (!base) Sys_Fatal("W_LoadWadFile: couldn't load %s", filename);
  int64_t length = last_file_size;
  // The loaded block holds a NUL after the data, so four bytes are there.
  if (length < 4 || std::memcmp(base, WAD_ID, 4) != 0)
    Sys_Fatal("Wad file %s doesn't have WAD2 id\n", filename);
  if (length < WAD_HEADER_SIZE) Sys_Fatal("W_LoadWadFile: %s is too short", filename);
  wad_header header;
  std::memcpy(&header, base, sizeof header);
  int32_t count = FromLittleLong(header.numlumps);
  int32_t dirofs = FromLittleLong(header.infotableofs);
  // Negatives are rejected first, since a negative count would shrink the sum and pass.
  if (count < 0 || dirofs < 0 || dirofs + int64_t{count} * WAD_LUMPINFO_SIZE > length)
    Sys_Fatal("W_LoadWadFile: bad directory in %s (%i lumps at %i)", filename, count, dirofs);
  auto *lumps = static_cast<wad_lumpinfo *>(
      Hunk_Alloc(count * WAD_LUMPINFO_SIZE, "wadinfo"));
  std::memcpy(lumps, base + dirofs, count * size_t{WAD_LUMPINFO_SIZE});
  for (int i = 0; i < count; i++) {
    wad_lumpinfo *l = &lumps[i];
    l->filepos = FromLittleLong(l->filepos);
    l->size = FromLittleLong(l->size);
    char name[WAD_NAME_SIZE];
    NormaliseName(l->name, name);
    std::memcpy(l->name, name, WAD_NAME_SIZE);
    if (l->filepos < 0 || l->size < 0 || int64_t{l->filepos} + l->size > length)
      Sys_Fatal("W_LoadWadFile: lump %.16s in %s lies outside the file", name, filename);
    if (l->type != WAD_TYPE_PIC) continue;
    if (l->size < PIC_HEADER_SIZE)
      Sys_Fatal("W_LoadWadFile: picture %.16s in %s is too small", name, filename);
    auto *pic = reinterpret_cast<pic_header *>(base + l->filepos);
    W_SwapPicHeader(pic);
    int32_t wh[2];
    std::memcpy(wh, pic, sizeof wh);
    // The 64-bit product matters: 65536 x 65536 would wrap to 0 in 32 bits and pass.
    if (wh[0] < 0 || wh[1] < 0 || PIC_HEADER_SIZE + int64_t{wh[0]} * wh[1] > l->size)
      Sys_Fatal("W_LoadWadFile: picture %.16s in %s is too small", name, filename);
  }
  // Set only after every check, so a trap that throws leaves the previous wad current.
  wad_base = base;
  wad_numlumps = count;
  wad_lumps = lumps;
}

wad_lumpinfo *W_GetLumpinfo(const char *name) {
  char clean[WAD_NAME_SIZE];
  NormaliseName(name, clean);
  // With duplicate names the earliest directory entry wins.
  for (int i = 0; i < wad_numlumps; i++)
    if (!std::memcmp(wad_lumps[i].name, clean, WAD_NAME_SIZE)) return &wad_lumps[i];
  Sys_Fatal("W_GetLumpinfo: %s not found", name);
}

void *W_LumpByName(const char *name) { return wad_base + W_GetLumpinfo(name)->filepos; }
