// The local server's state and its client slots.
//
// Only the fields the engine core reads so far are declared; the server
// module completes the records.
#pragma once

#include <cstdint>

#include "core/msg.h"

struct model;
struct bsocket;

struct serverstate {
  int32_t active;  // a level is running
  int32_t paused;
  int32_t loadgame;
  double time;
  char name[64];       // map name
  char modelname[64];  // "maps/%s.bsp"
  model *worldmodel;
};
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
  void *edict;
  char name[32];
  int32_t colors;
  float ping_times[16];
  int32_t num_pings;
  float spawn_parms[16];
  int32_t old_frags;
};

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
