// The local server's state and its client slots.
//
// Only the fields other modules read so far are declared; the server
// module completes the records.
#pragma once

#include <cstdint>

#include "core/msg.h"

struct edict;
struct model;
struct bsocket;

struct serverstate {
  int32_t active;  // a level is running
  int32_t paused;
  int32_t loadgame;    // a savegame is being loaded
  double time;         // server time in seconds, 1.0 at spawn
  char name[64];       // map name
  char modelname[64];  // "maps/%s.bsp"
  model *worldmodel;
  int32_t num_edicts;  // edicts in use
  int32_t max_edicts;
  edict *edicts;       // the edict array, max_edicts records of pr_edict_size bytes
  int32_t state;       // SS_LOADING while the level spawns, then SS_ACTIVE
};
enum { SS_LOADING = 0, SS_ACTIVE = 1 };
extern serverstate sv;

enum { CLIENT_MESSAGE_SIZE = 64000 };

struct clientslot {
  int32_t active;
  int32_t spawned;
  int32_t dropasap;
  int32_t sendsignon;
  double last_message;
  bsocket *netconnection;
  sizebuf message;  // over msgbuf, overflow allowed
  uint8_t msgbuf[CLIENT_MESSAGE_SIZE];
  edict *player;  // the client's edict (number = slot + 1)
  char name[32];
  int32_t colors;
  float ping_times[16];
  int32_t num_pings;
  float spawn_parms[16];
  int32_t old_frags;
};

// Server-wide state kept across levels: the client slots, set up by the
// host at start-up.
struct serverclients {
  int32_t maxclients;  // 1..16
  int32_t slot_limit;  // max(maxclients, 4)
  clientslot *clients;
};
extern serverclients svs;

// The slot the server is working on.
extern clientslot *host_client;

void SV_Setup();
void SV_ResetDatagram();
void Host_CheckForNewClients();
void SV_ProcessClients();
void SV_Physics();
void SV_SendAllClients();
// Runs the progs client-disconnect function for the current client.
void SV_ClientDisconnected();

// World links of an edict (area lists and touched leaves).
void SV_LinkEdict(edict *ent, bool touch_triggers);
void SV_UnlinkEdict(edict *ent);
