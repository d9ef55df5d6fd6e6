// Host: start-up, the frame loop, the error paths and shutdown, the local
// server's client slots and the configuration writer.
#pragma once

#include <cstdint>

struct cvar;
struct launch_parms;

// Host_Error and Host_EndGame abandon the current frame by throwing this;
// the frame (and the start-up drains) catch it at their start.  It is not a
// std::exception on purpose: nothing between the raise and the frame's
// start may catch it by accident with a catch of std::exception.
struct host_abort {
  bool end_game;  // 1 for Host_EndGame (quiet), 0 for Host_Error
};

// Recoverable error: prints "Host_Error: %s\n", shuts the local server
// down, disconnects the client and returns to the frame's start.  Fatal on
// a dedicated server, and when raised again from inside the error path.
[[noreturn]] void Host_Error(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Ends the game quietly in the same way and goes on with the demo loop.
[[noreturn]] void Host_EndGame(const char *format, ...) __attribute__((format(printf, 1, 2)));

extern launch_parms host_parms_copy;
extern int32_t host_memory_floor;
// The game's base palette (768 bytes) and colour map, loaded at start-up
// unless the program is a dedicated server.
extern uint8_t *host_basepal, *host_colormap;
// Set as the last step of start-up; commands may be added only before it.
extern int32_t host_initialized;
// Real time in seconds, summed from the main loop's deltas, and its value
// at the last frame that ran.
extern double host_realclock;
extern double host_lastframe_clock;
extern double host_delta;     // the current frame's time step after filtering
extern double host_gametime;  // 1.0 at registration, + host_delta per frame
extern int32_t host_frame_number;
extern int32_t host_level_mark;  // hunk low mark above "-HOST_HUNKLEVEL-"
extern int32_t host_in_error;
extern int32_t host_down;

extern cvar *host_framerate, *host_speeds, *host_maxfps, *host_timescale, *host_ticrate,
    *host_serverprofile;

void Host_Startup(launch_parms *parms);
// Start-up's drains of the command text: a Host_Error raised by a script or
// a "+" command is reported, the rest of the text dropped.
void Host_DrainStartupText();
// A start-up lump loaded on the hunk; missing or shorter than size is fatal.
uint8_t *Host_LoadStartupLump(const char *name, int size);
// The end of a frame: the screen update, sound with the last view's
// vectors while the view is active (then fade_lights) or with none, CD
// audio, and with host_speeds "%3i tot %3i server %3i gfx %3i snd" (the
// time since the last report up to the screen update, the update, the
// rest).
void Host_FinishFrame(int view_active, void (*fade_lights)());
// Registers the host commands, the host variables and the client slots.
void Host_RegisterLocals();
void Host_SetupClientSlots();
// One frame, with the server profile.
void Host_RunFrame(float elapsed);
void Host_AdvanceFrame(float elapsed);
// Frame pacing: 1 when a frame is due, with host_delta set.
int Host_FrameDue(float elapsed);
void Host_RunServer();
void Host_ReadConsoleInput();
void Host_ShutdownServer(int crash);
void Host_RemoveClient(int crash);
// Text for the current client's reliable message, or every spawned one's.
void Host_PrintToClient(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Host_PrintToAll(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Host_StuffText(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Host_FreeLevelMemory();
// Writes "<game directory>/<name>.cfg" ("brdos.cfg" for an empty name):
// two comment lines, the bindings, the archived variables.  Nothing on a
// dedicated server or before start-up finished.
void Host_StoreConfig(const char *name);
// Whether a configuration name stays inside the game directory (no "..",
// no folder, no drive): a server's command text can name one.
int Host_ConfigNameIsSafe(const char *name);
// Releases everything before the program ends; safe to call twice and
// before start-up ran.
void Host_Teardown();

// --- host commands ---

void Host_RegisterCommands();
// The map list and the mod list: names kept sorted ignoring case, without
// duplicates.
void Host_AddMapName(const char *name);
void Host_AddModName(const char *name);
void Host_ClearMapList();
// The client's signon starts again (the reconnect command).
void Host_Reconnect_f();
// Set by startdemos when start-up demos are disabled, cleared by demos;
// the demo loop stops while it is set.
extern int32_t startdemos_blocked;
