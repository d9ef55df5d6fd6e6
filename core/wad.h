// Wad files: the one archive of start-up pictures (gfx.wad), kept whole on
// the hunk; lumps are found by name and handed out as pointers into it.
#pragma once

#include "core/wadformat.h"

// Loads the file onto the hunk and checks its header, its directory and
// every lump against the file's length; every failure is fatal.  Lump
// offsets, sizes and picture headers are converted to native order once.
void W_LoadWadFile(const char *filename);
// The first entry whose name matches, ignoring case, in its first 16
// characters; none is fatal "W_GetLumpinfo: %s not found".
wad_lumpinfo *W_GetLumpinfo(const char *name);
// The lump's data inside the loaded file.
void *W_LumpByName(const char *name);
// Converts width and height from little-endian in place.
void W_SwapPicHeader(pic_header *pic);
