// The local server's state.
//
// Only the fields other modules read so far are declared; the server
// module completes the record.
#pragma once

#include <cstdint>

struct edict;

struct serverstate {
  int32_t active;  // a level is running
  int32_t paused;
  double time;         // server time in seconds, 1.0 at spawn
  int32_t num_edicts;  // edicts in use
  int32_t max_edicts;
  edict *edicts;       // the edict array, max_edicts records of pr_edict_size bytes
  int32_t state;       // SS_LOADING while the level spawns, then SS_ACTIVE
  char modelname[64];  // "maps/%s.bsp" of the running level
};
enum { SS_LOADING = 0, SS_ACTIVE = 1 };
extern serverstate sv;

// Server-wide state kept across levels.
struct serverclients {
  int32_t maxclients;
};
extern serverclients svs;

// World links of an edict (area lists and touched leaves).
void SV_LinkEdict(edict *ent, bool touch_triggers);
void SV_UnlinkEdict(edict *ent);
