// File system: the search path of game directories and pack files.
#pragma once

#include <cstdint>

enum {
  FS_PATH_SIZE = 256,  // every path the file system forms
  PACK_ENTRY_NAME_SIZE = 64,
};

struct packentry {
  char name[PACK_ENTRY_NAME_SIZE];
  int32_t offset;
  int32_t length;
};

struct packfile {
  char path[FS_PATH_SIZE];
  int32_t handle;
  int32_t filecount;
  packentry *entries;
};

// One element of the search path: a directory, or a pack (dirname empty).
struct pathentry {
  char dirname[FS_PATH_SIZE];
  packfile *pack;
  pathentry *next;
};

// The head of the search path, newest first.
extern pathentry *search_path;
// The game directory: where every file the program writes goes.
extern char game_dir[FS_PATH_SIZE];
// Length of the last file found, -1 after a failed search.
extern int32_t last_file_size;
// Mission-pack and modification directories start-up added.
extern int32_t mod_dir_count;

void COM_Startup(const char *base_dir, const char *cache_dir);
// Makes directory the game directory and adds it with its packs.
void COM_AddSearchDir(const char *directory);
// Closes an archive's handle and frees it.
void COM_ClosePack(packfile *pack);

// Loads a whole file on the hunk (named by its stem) with a terminating
// NUL; null when it is not found.
uint8_t *COM_LoadOnHunk(const char *name);

// The paths (lower-cased) of the files matching pattern; null and count 0
// when there are none, else count is the number of names + 1.
char **COM_ListFiles(const char *pattern, int *count, int required, int excluded);
void COM_FreeFileList(char **list, int count);
