// File system: the search path of game directories and pack files.
#pragma once

#include <cstdint>

// The game directory: where every file the program writes goes.
extern char game_dir[256];

// Loads a whole file on the hunk (named by its stem) with a terminating
// NUL; null when it is not found.
uint8_t *COM_LoadOnHunk(const char *name);

#include <cstdio>
// The lookup: exactly one of handle and stream must be given.  Returns the
// file's length, positioned at its data, or -1 with handle -1 / stream null.
int COM_FindFile(const char *name, int *handle, FILE **stream);
// Closes a handle unless it is a pack's own.
void COM_CloseHandle(int handle);
