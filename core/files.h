// File system: the search path of game directories and pack files.
#pragma once

#include <cstdint>

// The game directory: where every file the program writes goes.
extern char game_dir[256];

// Loads a whole file on the hunk (named by its stem) with a terminating
// NUL; null when it is not found.
uint8_t *COM_LoadOnHunk(const char *name);
