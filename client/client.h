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


enum {
  CL_MAX_MODELS = 2048,  // precache indices 0..2047; 0 stays empty
  CL_MAX_STATS = 32,
  CL_TITLE_SIZE = 40,
  CL_DEMO_NAMES = 8,
  CL_DEMO_NAME_SIZE = 16,
  CL_SPAWNPARMS_SIZE = 2048,
};

struct client_session {
  int32_t state;
  int32_t demoplayback;
  int32_t signon;   // 0..4
  sizebuf message;  // outgoing reliable text
  int32_t timedemo;  // a timedemo runs: every frame is due
  int32_t demonum;   // the demo loop's next entry, -1 without a loop
  char mapstring[64];  // set by the host's map commands
  char spawnparms[CL_SPAWNPARMS_SIZE];  // sent with the "spawn" answer
  char demos[CL_DEMO_NAMES][CL_DEMO_NAME_SIZE];
  int32_t demorecording;
  int32_t forcetrack;  // -1 none
  void *demofile;
  int32_t td_lastframe;
  int32_t td_startframe;
  float td_starttime;
};
extern client_session cls;

struct model;

struct client_level {
  int32_t gametype;  // 1 deathmatch
  int32_t intermission;
  model *worldmodel;
  int32_t stats[CL_MAX_STATS];
  float mviewangles[2][3];  // newest first
  float viewangles[3];
  double mtime[2];  // server times of the last two messages, newest first
  double time;      // client time
  model *model_precache[CL_MAX_MODELS];
  char levelname[CL_TITLE_SIZE];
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
void CL_EstablishConnection(const char *host);
// The disconnect command: closes the connection and a local server.
void CL_DisconnectCommand();
void CL_PlayNextDemo();
void CL_FadeDynLights();
