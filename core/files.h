// File system: the search path of game directories and pack files.
//
// A name such as maps/start.bsp is looked up in each entry of the search
// path in turn, newest first; each directory's packs (pak0.pak, pak1.pak
// ...) stand before the directory itself, higher numbers first.  The game
// directory, the newest directory added, receives every file the program
// writes.  With a cache directory, files found in directories are read
// through copies kept under it, refreshed when the original is newer.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/zone.h"

enum {
  FS_PATH_SIZE = 256,       // every path the file system forms
  PACK_ENTRY_NAME_SIZE = 64,
};

struct packentry {
  char name[PACK_ENTRY_NAME_SIZE];  // at most 55 characters from the archive
  int32_t offset;                   // checked to lie inside the archive
  int32_t length;
};

// An open archive; its handle stays open for the program's lifetime.
struct packfile {
  char path[FS_PATH_SIZE];
  int32_t handle;
  int32_t filecount;  // 1..2048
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
// Root of the cache tree; empty when none is used.
extern char cache_tree[FS_PATH_SIZE];
// Length of the last file found, -1 after a failed search.
extern int32_t last_file_size;
// Mission-pack and modification directories start-up added.
extern int32_t mod_dir_count;
// Set by -proghack: progs.dat is never taken from the first search entry.
extern int32_t prog_hack;

// Destinations of COM_LoadFile.
enum {
  LOAD_ZONE = 0,
  LOAD_HUNK = 1,
  LOAD_TEMPORARY = 2,  // the temporary hunk block
  LOAD_CACHE = 3,
  LOAD_BUFFER = 4,     // the caller's buffer, else the temporary hunk block
};

// Common start-up: installs the byte-order converters, declares cmdline
// (and the velmora variables when that modification runs), registers path
// and dir and builds the search path.  base_dir and cache_dir come from the
// launch block (cache_dir may be null).
void COM_Startup(const char *base_dir, const char *cache_dir);
// Drops the search path without closing or freeing it: the memory its
// entries lived on was set up again.
void COM_ForgetSearchPath();
// Builds the search path from the command line (-basedir, -cachedir, the
// modification switches, -cddir, -game, -path, -proghack).  A directory
// name that does not fit FS_PATH_SIZE is fatal.
void COM_SetupFileSystem();
// Makes directory the game directory and adds it with its packs.
void COM_AddSearchDir(const char *directory);
#if ENGINE_BVDOS
// The server's game directory: a single name (else a message and 0);
// the entries added after the base ones are dropped, the cache emptied,
// and unless the name is kv1 or bv its directory under the base added.
// Returns 1 when the game directory changed.
int COM_SetGameDirectory(const char *name);
// The base directory the search path was built under.
const char *COM_BaseDirectory();
#endif

// Reads an archive's header and directory; null when the file is missing
// or holds no files.  A malformed archive, including any entry that does
// not lie inside the file, is fatal.
packfile *COM_OpenPack(const char *path);
// Closes an archive's handle and frees it.
void COM_ClosePack(packfile *pack);

// The lookup: exactly one of handle and stream must be given.  Returns the
// file's length, positioned at its data, or -1 with handle -1 / stream null.
// In directories only regular files are opened, and a name with a ".."
// component, a leading "/" or "\", or a drive colon is not looked up; a
// path that does not fit counts as not found.
int COM_FindFile(const char *name, int *handle, FILE **stream);
int COM_OpenHandle(const char *name, int *handle);
int COM_OpenStream(const char *name, FILE **stream);
// Closes a handle unless it is a pack's own.
void COM_CloseHandle(int handle);

// Loads a whole file with a terminating NUL after its data; null when it is
// not found.  Blocks are named by the file's stem.  Fewer bytes than the
// length is fatal "COM_LoadFile: ...".
uint8_t *COM_LoadFile(const char *name, int destination);
uint8_t *COM_LoadOnHunk(const char *name);
uint8_t *COM_LoadTemporary(const char *name);
void COM_LoadIntoCache(const char *name, cache_handle *cache);
uint8_t *COM_LoadIntoBuffer(const char *name, uint8_t *buffer, int size);

// Creates the game directory and writes "%s/%s" (game directory, name) in
// one piece.  A name refused by the lookup's rules, or a path that does not
// fit, is reported and nothing is written.
void COM_WriteFile(const char *name, const void *data, int length);
// "<game directory>/<name>" with extension (".sav") added when the name has
// none; false when the path does not fit FS_PATH_SIZE.
bool COM_GameDirPath(const char *name, const char *extension, char (&path)[FS_PATH_SIZE]);
// Creates every directory named before each "/" after the first character.
void COM_MakeDirs(const char *path);
void COM_DuplicateFile(const char *from, const char *to);

// The paths (lower-cased) of the files matching pattern, as found by the
// directory search with the two attribute masks; names ending in "." are
// skipped.  Null and count 0 when there are none; else count is the number
// of names + 1 and the array ends with a null.  Free with COM_FreeFileList.
char **COM_ListFiles(const char *pattern, int *count, int required, int excluded);
void COM_FreeFileList(char **list, int count);
// 1 when the list holds name, compared ignoring case.
int COM_FileListHas(const char *name, int count, char **list);
// The directories to search: null gives the game directory, the game
// directory gives the first directory entry, an entry the next; null after
// the last.
const char *COM_NextSearchDir(const char *previous);

// Console commands path and dir.
void COM_ShowSearchPath_f();
void COM_ListDirectory_f();
