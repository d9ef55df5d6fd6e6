// Client state: the connection record cls and the level record cl.
//
// Only the fields the engine core reads so far are declared; the client
// module completes both records.
#pragma once

#include <cstdint>

#include "client/protocol.h"
#include "core/msg.h"

// Connection states (cls.state).
enum : int32_t {
  ca_serveronly = 0,  // dedicated server: no client at all
  ca_offline = 1,
  ca_online = 2,  // connected to a server or playing a demo
};


struct client_session {
  int32_t state;
  int32_t demoplayback;
  int32_t signon;   // 0..4
  sizebuf message;  // outgoing reliable text
  int32_t timedemo;  // a timedemo runs: every frame is due
  int32_t demonum;   // the demo loop's next entry, -1 without a loop
};
extern client_session cls;

struct model;

struct client_level {
  int32_t gametype;  // 1 deathmatch
  int32_t intermission;
  model *worldmodel;
  // A server asked for the version: the reply is due at this host time
  // (0: none pending); the time of the last reply.
  double version_reply_due;
  double version_reply_last;
};
extern client_level cl;

// Zeroes the level state (the memclear command).
void CL_ResetLevelState();
// Called when the console or chat line opens or closes (empty in brdos).
void CL_ChatStateChanged();

void CL_Startup();
// The client's movement command and reliable text to the server.
void CL_WriteToServer();
// Reads and parses what the server sent.
void CL_ReadFromServer();
void CL_CloseConnection();
void CL_PlayNextDemo();
void CL_FadeDynLights();
