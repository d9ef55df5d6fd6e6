// File system: the search path of game directories and pack files.
#pragma once

#include <cstdint>

// The game directory: where every file the program writes goes.
extern char game_dir[256];

// Loads a whole file on the hunk (named by its stem) with a terminating
// NUL; null when it is not found.
uint8_t *COM_LoadOnHunk(const char *name);

// Length of the last file found, -1 after a failed search.
extern int32_t last_file_size;

// Loads a whole file with a terminating NUL into buffer when it has room
// for both, else into the temporary hunk block; null when it is not found.
uint8_t *COM_LoadIntoBuffer(const char *name, uint8_t *buffer, int size);
