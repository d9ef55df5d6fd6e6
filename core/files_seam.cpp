// Seam for the file system until it is built: no file is found.
#include "core/files.h"

char game_dir[256];

uint8_t *COM_LoadOnHunk(const char *) { return nullptr; }
