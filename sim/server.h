// The local server's state.
//
// Only the fields the engine core reads so far are declared; the server
// module completes the record.
#pragma once

#include <cstdint>

struct bsocket;

struct serverstate {
  int32_t active;  // a level is running
  int32_t paused;
  char name[64];  // map name
};
extern serverstate sv;

struct clientslot {
  int32_t active;
  bsocket *netconnection;
};
