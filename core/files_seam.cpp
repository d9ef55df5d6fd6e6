// Seam for the file system until it is built: no file is found.
#include "core/files.h"

char game_dir[256];
int32_t last_file_size = -1;

uint8_t *COM_LoadOnHunk(const char *) { return nullptr; }
uint8_t *COM_LoadIntoBuffer(const char *, uint8_t *, int) { return nullptr; }
