// Savegames: a single-player game as a text file in the game directory: a
// header of fixed lines (version, comment, spawn parameters, skill, map,
// time, light styles), the program's globals block and one entity block per
// edict.  A file is read and checked whole before anything of the running
// game changes, so a damaged one is refused and nothing is half-loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

enum {
  SAVEGAME_VERSION = 5,
  SAVE_COMMENT_LENGTH = 39,
  SAVE_SPAWN_PARMS = 16,
  SAVE_LIGHTSTYLES = 64,
  SAVE_MAPNAME_SIZE = 64,
  SAVE_BLOCK_SIZE = 32768,  // one entity block, its terminator included
  SAVE_MAX_EDICTS = 32000,  // the most edicts any server holds
};

// What the header lines hold.  Light styles are texts; null or empty ones
// are written as "m".
struct savegame_header {
  char comment[SAVE_COMMENT_LENGTH + 1];
  float spawn_parms[SAVE_SPAWN_PARMS];
  int32_t skill;
  char mapname[SAVE_MAPNAME_SIZE];
  double time;
  const char *lightstyles[SAVE_LIGHTSTYLES];
};

// The 39-character comment: the level title (at most 22 characters), then
// "kills:%3i/%3i" at column 22, every blank turned into "_".
void Save_MakeComment(const char *title, int killed, int total, char out[SAVE_COMMENT_LENGTH + 1]);

// Writes the header, the globals and edicts 0 .. sv.num_edicts - 1.
void Save_WriteFile(FILE *file, const savegame_header *header);

// A file that passed Save_ScanText.  The texts point into the scanned
// buffer, which must outlive the scan.
struct savegame_scan {
  float spawn_parms[SAVE_SPAWN_PARMS];
  float skill;  // as written; the load rounds it
  char mapname[SAVE_MAPNAME_SIZE];
  double time;
  struct {
    const char *text;
    int32_t length;
  } lightstyles[SAVE_LIGHTSTYLES];
  const char *entities;  // the globals block and the entity blocks
  const char *end;
  int32_t edict_blocks;  // blocks after the globals
};

// Checks size bytes of text (CR LF or LF line ends; no terminator needed):
// every header line, then every block, which must open with "{" and close
// with "}" after whole key and value pairs.  A sound file with at most
// max_edicts edict blocks fills scan and returns true; otherwise error
// receives the message to print (with its line end) and false returns.
bool Save_ScanText(const char *text, size_t size, int32_t max_edicts, savegame_scan *scan,
                   char *error, size_t errsize);

// Puts a scanned game into the level SpawnServer just started: the light
// styles, the globals, and every edict block into edict 0, 1, ... (linked
// into the world unless the block is empty), the edict count and the time.
// Edicts the map spawned beyond the file's count are released.  Host_Error
// "Loadgame: ..." when the level holds fewer edicts than the file.
void Save_RestoreLevel(const savegame_scan *scan);

// The console commands save and load.
void Host_Savegame_f();
void Host_Loadgame_f();
