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
};
extern client_session cls;

struct client_level {
  int32_t gametype;  // 1 deathmatch
};
extern client_level cl;

// Zeroes the level state (the memclear command).
void CL_ResetLevelState();
// Called when the console or chat line opens or closes (empty in brdos).
void CL_ChatStateChanged();
