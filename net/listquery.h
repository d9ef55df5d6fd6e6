// Server-list client: asks the master server (TCP) for the addresses of
// the game's running servers, then sends each one the datagram protocol's
// server-information request and measures its ping.  A state machine
// advanced once per frame by ServerListThink; it reports to its owner
// through a callback.  Only one query runs at a time.
#pragma once

#include <cstdint>

#include "net/serverlist.h"

enum {
  SL_STATE_IDLE = 0,
  SL_STATE_LIST = 1,   // receiving the address list from the master
  SL_STATE_QUERY = 3,  // querying the servers
};

// Callback messages: the state changed (server null, percent 0), or a
// server answered (percent = next server * 100 / server count).
enum { SL_MSG_STATE = 1, SL_MSG_SERVER = 2 };

// Error codes (ServerListErrorText gives their texts).
enum {
  SL_ERR_NONE = 0,
  SL_ERR_SOCKET = 1,
  SL_ERR_RESOLVE = 2,
  SL_ERR_RESET = 3,
  SL_ERR_BUSY = 4,
};

// The most servers one query keeps: a master cannot exhaust the heap.
enum { SL_MAX_SERVERS = 4096 };

struct listquery;
using listquery_callback = void (*)(listquery *list, int message, void *instance,
                                    listedserver *server, int percent);

struct updateslot {
  int32_t socket;
  int32_t server;    // index being queried, -1 when the slot is free
  int32_t sendtime;  // GsMilliseconds at the send
};

struct listquery {
  int32_t state;
  itemarray *servers;  // of listedserver *
  updateslot *slots;
  char gamename[32], secretkey[32], enginename[32];
  int32_t maxconcurrent, nextserver, abort;
  listquery_callback callback;
  void *instance;
  char sortkey[32];
  int32_t mastersocket;
};

const char *ServerListErrorText(int code);

listquery *ServerListNew(const char *gamename, const char *enginename, const char *secretkey,
                         int maxconcurrent, listquery_callback callback, int callbackmode,
                         void *instance);
int ServerListUpdate(listquery *list, int asynchronous);
int ServerListThink(listquery *list);
void ServerListThinkLoop(listquery *list);
void ServerListStop(listquery *list);
int ServerListReset(listquery *list);
void ServerListDestroy(listquery *list);
int ServerListCurrentState(const listquery *list);
int ServerListSize(const listquery *list);
listedserver *ServerListServerAt(listquery *list, int index);
void ServerListOrderBy(listquery *list, const char *key);
int InitUpdateList(listquery *list);

// The master's secret key: six printable characters.  The setting
// STANDIN_MASTER_KEY, else the built-in default; *refused is set when the
// setting holds something else (the default is then used).
enum { SL_KEY_LENGTH = 6 };
const char *ServerListKeySetting(int *refused);
// The validation text for a challenge of six characters: the challenge
// enciphered with the key, then Base64 without padding; out holds 9.
void ServerListValidate(const char *key, const uint8_t challenge[SL_KEY_LENGTH], char out[9]);

// The master's greeting: the six challenge characters after "\secure\",
// terminated in challenge; 0 when they are not there.
int ServerListReadChallenge(const char *greeting, int length, char challenge[SL_KEY_LENGTH + 1]);
// Reads address entries from the text into the list; returns the bytes
// consumed, and sets *final when the end marker was reached.
int ServerListParseEntries(listquery *list, const char *text, int length, int *final);
// 1 for a strict dotted IPv4 address (four numbers 0..255).
int ServerListAddressValid(const char *text, int length);
