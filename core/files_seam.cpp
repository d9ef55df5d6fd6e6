// Seam for the file system until it is built: no file is found.
#include "core/files.h"

char game_dir[256];

uint8_t *COM_LoadOnHunk(const char *) { return nullptr; }

int COM_FindFile(const char *, int *handle, FILE **stream) {
  if (handle) *handle = -1;
  if (stream) *stream = nullptr;
  return -1;
}

void COM_CloseHandle(int) {}
