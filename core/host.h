// Host: start-up, the frame loop, the error paths and shutdown.
#pragma once

// Host_Error and Host_EndGame abandon the current frame by throwing this;
// the frame (and the start-up drain) catch it at their start.  It is not a
// std::exception on purpose: nothing between the raise and the frame's
// start may catch it by accident with a catch of std::exception.
struct host_abort {
  bool end_game;  // 1 for Host_EndGame (quiet), 0 for Host_Error
};

// Recoverable error: prints "Host_Error: %s\n", shuts the local server
// down, disconnects the client and returns to the frame's start.
[[noreturn]] void Host_Error(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Ends the game quietly in the same way and goes on with the demo loop.
[[noreturn]] void Host_EndGame(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Releases everything before the program ends; safe to call twice.
void Host_Teardown();

#include <cstdint>

// Set as the last step of start-up; commands may be added only before it.
extern int32_t host_initialized;
// Real time in seconds, summed from the main loop's deltas.
extern double host_realclock;

// Prints to every active, spawned client of the local server.
void Host_PrintToAll(const char *format, ...) __attribute__((format(printf, 1, 2)));
// svc_stufftext and the text into the current client's reliable message.
void Host_StuffText(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The current frame's time step after filtering.
extern double host_delta;

// Frees the level's memory and clears the server state.
void Host_FreeLevelMemory();
// Drops host_client: with crash 0 it is told and its disconnect runs.
void Host_RemoveClient(int crash);
