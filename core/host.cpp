// Host: the start-up order, frame pacing, the frame itself, the error
// paths, shutting the local server down, the client-slot helpers, the
// configuration writer and the teardown.
#include "core/host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "client/protocol.h"
#include "client/input.h"
#include "client/menu.h"
#include "client/sbar.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/dstring.h"
#include "core/files.h"
#include "core/keys.h"
#include "core/msg.h"
#include "core/random.h"
#include "core/sys.h"
#include "core/wad.h"
#include "core/zone.h"
#include "net/gamespy.h"
#include "net/net.h"
#include "render_sw/draw.h"
#include "render_sw/render.h"
#include "render_sw/screen.h"
#include "render_sw/vid.h"
#include "sim/model.h"
#include "sim/progs.h"
#include "sim/edict.h"
#include "sim/server.h"
#include "sound/cdaudio.h"
#include "sound/sound.h"

// Brings the engine up, runs it frame by frame and takes it down again. Host_Startup builds
// memory, commands and variables before the parts that use them, then takes a hunk mark to which
// Host_FreeLevelMemory later frees. Host_RunFrame calls Host_AdvanceFrame, whose try block catches
// the host_abort thrown by Host_Error and Host_EndGame. A due frame runs queued commands, the
// server when one is active, then the picture and sound. The client-slot helpers share svs, and
// several act on whichever slot host_client points to.
static const double kVersion = 1.09;

enum {
  PALETTE_SIZE = 768,
  COLORMAP_SIZE = 16384,
  MAX_SCOREBOARD = 16,
};

launch_parms host_parms_copy;
int32_t host_memory_floor;
uint8_t *host_basepal, *host_colormap;
int32_t host_initialized;
double host_realclock, host_lastframe_clock, host_delta, host_gametime;
int32_t host_frame_number;
int32_t host_level_mark;
int32_t host_in_error;
int32_t host_down;
serverclients svs;

cvar *host_framerate, *host_speeds, *host_maxfps, *host_timescale, *host_ticrate,
    *host_serverprofile;
static cvar *host_deathmatch;

// Each formatter keeps its own text for the life of the program.
static const char *FormatInto(dstring **ds, const char *format, va_list ap) {
  if (!*ds) *ds = dstring_newstr();
  dstring_vformat(*ds, format, ap);
  return (*ds)->text;
}

// Works only in a variadic function whose last named parameter is format. It declares ap as well
// as var, so it fits once in a scope.
#define FORMAT_TEXT(var)           \
  static dstring *var##_ds;        \
  va_list ap;                      \
  va_start(ap, format);            \
  const char *var = FormatInto(&var##_ds, format, ap); \
  va_end(ap)

// ---------------------------------------------------------------------------
// errors

void Host_Error(const char *format, ...) {
  // The shutdown steps below can raise errors themselves; a second entry is made fatal instead of
  // starting the same shutdown again.
  if (host_in_error) Sys_Fatal("Host_Error: recursively entered");
  // Set only while the error is handled, however it ends.
  struct in_error {
    in_error() { host_in_error = 1; }
    // The throw at the end unwinds through this destructor, so an error in a later frame is not
    // taken for a recursive one.
    ~in_error() { host_in_error = 0; }
  } guard;
  SCR_LoadingEnd();
  FORMAT_TEXT(text);
  Con_PlainMessage("Host_Error: %s\n", text);
  if (sv.active) Host_ShutdownServer(0);
  // A dedicated server has no client side to fall back to, so the error ends the program instead
  // of just the frame.
  if (cls.state == ca_serveronly) Sys_Fatal("Host_Error: %s\n", text);
  CL_CloseConnection();
  // Host_EndGame reads -1 as no demo loop running and then closes the connection instead of
  // playing the next demo.
  cls.demonum = -1;
  cl.intermission = 0;
  throw host_abort{false};
}

void Host_EndGame(const char *format, ...) {
  FORMAT_TEXT(text);
  Con_DevMessage(DEVFLAG_NET, "Host_EndGame: %s\n", text);
  if (sv.active) Host_ShutdownServer(0);
  if (cls.state == ca_serveronly) Sys_Fatal("Host_EndGame: %s\n", text);
  if (cls.demonum != -1)
    CL_PlayNextDemo();
  else
    CL_CloseConnection();
  throw host_abort{true};
}

// ---------------------------------------------------------------------------
// client slots and the helpers that write into their messages

void Host_SetupClientSlots() {
  svs.maxclients = 1;
  // Zero means the switch is absent, so i serves both as a flag and as the position of the count
  // that may follow.
  int i = COM_ArgIndex("-dedicated");
  if (i) {
    cls.state = ca_serveronly;
    svs.maxclients = i + 1 < com_argcount ? Str_ToInt(com_argvalues[i + 1]) : 8;
  } else {
    cls.state = ca_offline;
  }
  int l = COM_ArgIndex("-listen");
  if (l) {
    if (i) Sys_Fatal("Only one of -dedicated or -listen can be specified");
    svs.maxclients = l + 1 < com_argcount ? Str_ToInt(com_argvalues[l + 1]) : 8;
  }
  if (svs.maxclients <= 0) svs.maxclients = 8;
  if (svs.maxclients > MAX_SCOREBOARD) svs.maxclients = MAX_SCOREBOARD;
  // At least four slots are allocated even for one player: maxclients 1 gives 4, 16 gives 16. The
  // array is taken before host_level_mark is, so freeing a level leaves it in place.
  svs.slot_limit = svs.maxclients > 4 ? svs.maxclients : 4;
  svs.clients = static_cast<clientslot *>(
      Hunk_Alloc(svs.slot_limit * int(sizeof(clientslot)), "clients"));
  // The variable must exist by now, which is why Host_RegisterLocals declares deathmatch before it
  // calls this function.
  Cvar_AssignNumber("deathmatch", svs.maxclients > 1 ? 1 : 0);
}

void Host_PrintToClient(const char *format, ...) {
  FORMAT_TEXT(text);
  if (!host_client) return;
  MSG_PutByte(&host_client->message, svc_print);
  MSG_PutString(&host_client->message, text);
}

void Host_PrintToAll(const char *format, ...) {
  FORMAT_TEXT(text);
  for (int i = 0; svs.clients && i < svs.maxclients; i++) {
    clientslot *c = &svs.clients[i];
    // A client that is connected but has not spawned yet does not get the text.
    if (!c->active || !c->spawned) continue;
    MSG_PutByte(&c->message, svc_print);
    MSG_PutString(&c->message, text);
  }
}

void Host_StuffText(const char *format, ...) {
  FORMAT_TEXT(text);
  if (!host_client) return;
  MSG_PutByte(&host_client->message, svc_stufftext);
  MSG_PutString(&host_client->message, text);
}

// Works on host_client, which must point to a slot in svs.clients. A nonzero crash skips both the
// disconnect message and the game program, leaving just the closing of the connection and the
// notice to the other players.
void Host_RemoveClient(int crash) {
  clientslot *c = host_client;
  if (!crash) {
    if (NET_ReadyToSend(c->netconnection)) {
      MSG_PutByte(&c->message, svc_disconnect);
      NET_SendMessage(c->netconnection, &c->message);
    }
    // The game program says goodbye, with self the leaving player.
    if (c->player && c->spawned) {
      // The game program may itself be running when a client is removed, so its self is put back
      // after the call.
      int32_t saved_self = pr_global_struct->self;
      pr_global_struct->self = EDICT_TO_PROG(c->player);
      PR_ExecuteProgram(pr_global_struct->client_disconnect_fn);
      pr_global_struct->self = saved_self;
    }
    Sys_Echo("Client %s removed\n", c->name);
  }
  NET_CloseConnection(c->netconnection);
  c->netconnection = nullptr;
  c->active = 0;
  c->name[0] = 0;
  c->old_frags = -999999;
  if (net_connected_clients > 0) net_connected_clients--;
  // The slot's index is what the other clients know the player by; an empty name, zero frags and
  // zero colors blank that entry for them. The leaving slot is already inactive, so the loop
  // passes it over.
  int slot = int(c - svs.clients);
  for (int i = 0; i < svs.maxclients; i++) {
    clientslot *o = &svs.clients[i];
    if (!o->active) continue;
    MSG_PutByte(&o->message, svc_updatename);
    MSG_PutByte(&o->message, slot);
    MSG_PutString(&o->message, "");
    MSG_PutByte(&o->message, svc_updatefrags);
    MSG_PutByte(&o->message, slot);
    MSG_PutShort(&o->message, 0);
    MSG_PutByte(&o->message, svc_updatecolors);
    MSG_PutByte(&o->message, slot);
    MSG_PutByte(&o->message, 0);
  }
}

void Host_ShutdownServer(int crash) {
  if (!sv.active) return;
  // Cleared first, so that a Host_Error or another call reached from the steps below does not
  // begin a second shutdown.
  sv.active = 0;
  int slots = svs.clients ? svs.maxclients : 0;
  if (cls.state == ca_online) CL_CloseConnection();

  // Give the clients up to 3 seconds to take their pending reliable data.
  double start = Sys_Seconds();
  int pending;
  // Each pass sends what it can and counts the slots still blocked. The time is tested only after
  // a whole pass, so every slot gets at least one try.
  do {
    pending = 0;
    for (int i = 0; i < slots; i++) {
      host_client = &svs.clients[i];
      if (!host_client->active || !host_client->message.used) continue;
      if (NET_ReadyToSend(host_client->netconnection)) {
        NET_SendMessage(host_client->netconnection, &host_client->message);
        SZ_Reset(&host_client->message);
      } else {
        NET_GetMessage(host_client->netconnection);
        pending++;
      }
    }
  } while (pending && Sys_Seconds() - start < 3.0);

  uint8_t bytes[4];
  // The disconnect byte has its own small buffer because a client's message may still hold data
  // when the wait runs out.
  sizebuf buf = {};
  buf.bytes = bytes;
  buf.capacity = sizeof bytes;
  MSG_PutByte(&buf, svc_disconnect);
  int failed = NET_SendToAll(&buf, 5.0);
  if (failed) Con_PlainMessage("Host_ShutdownServer: NET_SendToAll failed for %u clients\n", unsigned(failed));

  for (int i = 0; i < slots; i++) {
    // Host_RemoveClient takes its client from host_client, so it must be set before each call.
    host_client = &svs.clients[i];
    if (host_client->active) Host_RemoveClient(crash);
  }
  std::memset(&sv, 0, sizeof sv);
  // Covers slot_limit entries, the spare ones above maxclients included. The array stays allocated
  // for the next server.
  if (svs.clients) std::memset(svs.clients, 0, size_t(svs.slot_limit) * sizeof(clientslot));
}

void Host_FreeLevelMemory() {
  Con_DevMessage(DEVFLAG_MEMORY, "Clearing memory\n");
  D_ResetSurfaceCache();
  Mod_ResetAll();
#if !ENGINE_BRDOSGL  // the GL renderer keeps no dynamic edges
  R_FreeDynamicEdges();
#endif
  // A zero mark means start-up has not reached the point where it is taken; freeing to it would
  // give back the start-up data as well.
  if (host_level_mark) Hunk_FreeToLowMark(host_level_mark);
  // The frame passes real view vectors to the sound code only at signon 4, so until the next level
  // gets that far it uses zeros. Both sv and cl are wiped after the hunk is freed, while svs and
  // the rest of cls are kept.
  cls.signon = 0;
  std::memset(&sv, 0, sizeof sv);
  std::memset(&cl, 0, sizeof cl);
}

// ---------------------------------------------------------------------------
// configuration writer

void Host_StoreConfig(const char *name) {
  // A teardown before start-up has finished thus leaves the existing configuration file as it was.
  if (sys_dedicated || !host_initialized) return;
  // The game directory is up to FS_PATH_SIZE long; a path that still does
  // not fit is reported rather than written somewhere else.
  char path[FS_PATH_SIZE + 64];
  int length = name[0] ? std::snprintf(path, sizeof path, "%s/%s.cfg", game_dir, name)
                       : std::snprintf(path, sizeof path, "%s/brdos.cfg", game_dir);
  FILE *f = length >= 0 && size_t(length) < sizeof path ? std::fopen(path, "w") : nullptr;
  if (!f) {
    Con_PlainMessage("Couldn't write %s.cfg.\n", name);
    return;
  }
  std::fputs("// This file is generated by BRDOS, do not modify.\n", f);
  std::fputs("// Use autoexec.cfg for adding custom settings.\n", f);
  Key_SaveBindings(f);
  // Cvar_SaveArchived is given the path, not the stream, so the bindings must be flushed to the
  // file before it runs.
  std::fclose(f);
  Cvar_SaveArchived(path);
}

// ---------------------------------------------------------------------------
// start-up

static cvar *Declare(const char *name, const char *value, int flags, const char *description = nullptr) {
  cvar *v = Cvar_Declare(name, value, flags);
  if (v && description) v->description = description;
  return v;
}

// Host_SetupClientSlots comes last because it sets one of the variables declared here.
void Host_RegisterLocals() {
  Host_RegisterCommands();
  host_framerate = Declare("host_framerate", "0", 0);
  host_speeds = Declare("host_speeds", "0", 0);
  host_maxfps = Declare("cl_maxfps", "72.0", CVF_CONFIG, "Maximum frames pers second to render.");
  host_timescale = Declare("host_timescale", "0", 0);
  host_ticrate = Declare("sys_ticrate", "0.05", 0);
  host_serverprofile = Declare("serverprofile", "0", 0);
  Declare("max_edicts", "2048", CVF_LATCHED, "Maximum number of edicts allowed.");
  Declare("fraglimit", "0", CVF_INFO | CVF_LATCHED, "Fraglimit in a deathmatch game.");
  Declare("timelimit", "0", CVF_INFO | CVF_LATCHED, "Timelimit in a deathmatch game.");
  Declare("teamplay", "0", CVF_INFO | CVF_LATCHED, "Enable team deathmatch.");
  Declare("samelevel", "0", 0, "Repeats the same level if an endlevel is triggered.");
  Declare("noexit", "0", CVF_INFO, "Do not allow exiting in a game.");
  Declare("skill", "1", 0, "Sets the skill.  Valid values are 0 through 3.");
  host_deathmatch = Declare("deathmatch", "0", CVF_LATCHED, "Enable a deathmatch game.  Coop must be set to 0.");
  Declare("coop", "0", CVF_LATCHED, "Enable a coop game.  Deathmatch must be set to 0.");
  Declare("pausable", "1", 0);
  Declare("temp1", "0", 0);
  Declare("con_show_description", "1", CVF_CONFIG, "Show descriptions for CVARs.");
  Declare("con_show_dev_flags", "1", CVF_CONFIG, "Show developer flag options.");
  Declare("timestamp", "0", 0, "Enables timestamps.  1 for military format.  2 for AM/PM format.");
  host_gametime = 1.0;
  Host_SetupClientSlots();
}

// Runs the pending command text.  A Host_Error raised by it (a "+map" that
// fails, for instance) has been reported; the rest of the text is dropped
// and start-up goes on.
void Host_DrainStartupText() {
  try {
    Cbuf_Drain();
  } catch (const host_abort &) {
    // Without this the rest of the failed text would run at the next drain.
    Cbuf_Clear();
  }
}

// A start-up lump that must be at least size bytes long.
static const uint8_t *LoadStartupLump(const char *name, int size) {
  const uint8_t *data = COM_LoadOnHunk(name);
  if (!data) Sys_Fatal("Couldn't load %s", name);
  // last_file_size belongs to the latest lookup, so it must be tested before another file is
  // searched for. A palette of 767 bytes is fatal; a longer one passes.
  if (last_file_size < size)
    Sys_Fatal("Host_Startup: %s is too short (%d bytes, %d needed)", name, last_file_size, size);
  return data;
}

void Host_Startup(launch_parms *parms) {
  host_down = 0;
  // The floors come to about 5.3 and 6.3 megabytes. With -minmemory the floor replaces the heap
  // size in the caller's own block, before the copy is made.
  host_memory_floor = game_standard ? 0x550000 : 0x650000;
  if (COM_ArgIndex("-minmemory")) parms->heap_size = host_memory_floor;
  host_parms_copy = *parms;
  if (host_parms_copy.heap_size < host_memory_floor)
    Sys_Fatal("Only %4.1f megs of memory available, can't execute game",
              host_parms_copy.heap_size / 1048576.0);
  com_argcount = host_parms_copy.argc;

  // Comes before the other subsystems, since they allocate from the heap set up here.
  Memory_Init(host_parms_copy.heap_base, host_parms_copy.heap_size);
  Cbuf_Startup();
  Cmd_Startup();
  Cvar_Startup();
  Cbuf_AddEarlySets(0);
  Host_DrainStartupText();
  COM_Startup(host_parms_copy.base_dir, host_parms_copy.cache_dir);
  Host_RegisterLocals();

  // Waits for COM_Startup, which builds the search path the file is looked up in, and for
  // Host_RegisterLocals, which declares variables it may set.
  Cbuf_AddText("exec brdos.cfg\n");
  Cbuf_AddEarlySets(1);
  Host_DrainStartupText();

  V_Startup();
  Chase_RegisterCvars();
  W_LoadWadFile("gfx.wad");
  Key_Setup();
  Con_Startup();
  Menu_Startup();
  PR_Setup();
  Mod_Setup();
  NET_Init();
  SV_Setup();

  Con_PlainMessage("Exe: 17:23:43 Sep  9 2018\n");
  Con_PlainMessage("%4.1f megabyte heap\n", host_parms_copy.heap_size / 1048576.0);
  R_BuildNoTexture();

  // A dedicated server skips the palette, video, sound and input; Host_Teardown makes the same
  // test before closing video.
  if (cls.state != ca_serveronly) {
    host_basepal = const_cast<uint8_t *>(LoadStartupLump("gfx/palette.lmp", PALETTE_SIZE));
    host_colormap = const_cast<uint8_t *>(LoadStartupLump("gfx/colormap.lmp", COLORMAP_SIZE));
    VID_Setup(host_basepal);
    Draw_Setup();
    SCR_Setup();
    R_Setup();
    S_Setup();
    CDAudio_Init();
    Sbar_Startup();
    CL_Startup();
    IN_Setup();
    if (COM_ArgIndex("-safevga")) {
      Con_PlainMessage("Safe VGA mode enabled\n");
      // Only queued here: it runs in the drain below when there is a start-up script, otherwise in
      // the first frame.
      Cbuf_AddText("vid_mode 0\n");
    }
  }

  if (cbuf_startup_script) {
    // Prepended so that the script runs ahead of text already waiting, such as the vid_mode line,
    // while cl_warncmd is added behind it.
    Cbuf_PrependText("exec brelk.rc");
    Cbuf_AddText("cl_warncmd 1\n");
    Host_DrainStartupText();
    cbuf_startup_script = 0;
  }

  Hunk_Alloc(0, "-HOST_HUNKLEVEL-");
  // What was allocated below this mark lasts until the program ends; what comes above it is given
  // back by Host_FreeLevelMemory.
  host_level_mark = Hunk_TakeLowMark();
  // Set last, because Host_StoreConfig and Host_Teardown take it as proof that start-up was
  // completed.
  host_initialized = 1;
  Sys_Echo("========Brelk Initialized=========\n");
}

// ---------------------------------------------------------------------------
// the frame

int Host_FrameDue(float elapsed) {
  // The clock moves on even when no frame is due, so short steps add up. At 72 frames a second a
  // frame needs about 13.9 ms: with calls 5 ms apart the first two are turned away and the third
  // runs with a delta of 15 ms.
  host_realclock += elapsed;
  float maxfps = host_maxfps->number;
  // Keeps the division below away from zero: a cl_maxfps of 0 counts as 10. A timedemo ignores the
  // limit altogether.
  if (maxfps < 10) maxfps = 10;
  if (maxfps > 1000) maxfps = 1000;
  if (!cls.timedemo && host_realclock - host_lastframe_clock < 1.0 / maxfps) {
    if (Cvar_FloatByName("cl_sleep") != 0) Sys_WaitMs(1);
    return 0;
  }
  host_delta = host_realclock - host_lastframe_clock;
  host_lastframe_clock = host_realclock;
  // A time scale wins over a fixed frame time, and neither result is clamped. Only plain real time
  // is held to 0.001 to 0.1 seconds, so a half-second stall advances the game by 0.1.
  if (host_timescale->number > 0)
    host_delta *= host_timescale->number;
  else if (host_framerate->number > 0)
    host_delta = host_framerate->number;
  else if (host_delta > 0.1)
    host_delta = 0.1;
  else if (host_delta < 0.001)
    host_delta = 0.001;
  return 1;
}

// Each line is ended, so that two lines typed (or pasted) within one frame
// stay two commands.
void Host_ReadConsoleInput() {
  while (const char *line = Sys_ReadConsoleLine()) {
    Cbuf_AddText(line);
    Cbuf_AddText("\n");
  }
}

void Host_RunServer() {
  // The pointer can be null while no game program is loaded.
  if (pr_global_struct) pr_global_struct->frame_time = float(host_delta);
  SV_ResetDatagram();
  Host_CheckForNewClients();
  SV_ProcessClients();
  // With a single player slot the world stands still while keys go to anything but the game; with
  // more slots it runs on.
  if (!sv.paused && (svs.maxclients > 1 || key_dest == key_game)) SV_Physics();
  SV_SendAllClients();
}

static void AdvanceFrameBody(float elapsed) {
  static double time3;
  double time1 = 0, time2 = 0;
  // Drawn before the pacing test and then dropped, so the sequence moves on with the number of
  // calls, not just with frames that run.
  Sys_Random();
  if (!Host_FrameDue(elapsed)) return;

  Gamespy_Frame();
  Sys_PumpKeys();
  IN_PollButtons();
  Cbuf_Drain();
  NET_RunScheduled();
  // With a local server the client's input goes out before the server runs, so it can be handled
  // in the same frame. Without one it is sent after the console has been read.
  if (sv.active) CL_WriteToServer();
  // This frame's drain is already past, so lines read here run in the next frame.
  Host_ReadConsoleInput();
  if (sv.active) {
    Host_RunServer();
    if (!sv.active) CL_WriteToServer();
  } else {
    CL_WriteToServer();
  }
  host_gametime += host_delta;
  if (cls.state == ca_online) CL_ReadFromServer();

  // Holds a time on host_realclock, with zero meaning that no reply is waiting. The reply is
  // queued as a say command and runs at the next drain.
  if (cls.version_reply_due && host_realclock > cls.version_reply_due) {
    char reply[256];
#if ENGINE_BRDOSGL
    Com_sprintf(reply, sizeof reply, "say Brelk DOS 3DFX Voodoo with WATTCP v%4.2f.\n", kVersion);
#else
    Com_sprintf(reply, sizeof reply, "say Brelk DOS with WATTCP v%4.2f.\n", kVersion);
#endif
    Cbuf_AddText(reply);
    cls.version_reply_due = 0;
    cls.version_reply_last = host_realclock;
  }

  if (host_speeds->number) time1 = Sys_Seconds();
  SCR_ComposeFrame();
  if (host_speeds->number) time2 = Sys_Seconds();

  if (cls.signon == 4) {
    S_RunFrame(r_origin, vpn, vright, vup);
    CL_FadeDynLights();
  } else {
    static const float zero[3] = {0, 0, 0};
    S_RunFrame(zero, zero, zero, zero);
  }
  CDAudio_Poll();

  if (host_speeds->number) {
    // time3 still holds the end of the last measured frame, so this share covers everything since
    // then, including time spent waiting for a frame to fall due.
    int pass1 = int((time1 - time3) * 1000);
    int pass2 = int((time2 - time1) * 1000);
    time3 = Sys_Seconds();
    int pass3 = int((time3 - time2) * 1000);
    Con_PlainMessage("%3i tot %3i server %3i gfx %3i snd\n", pass1 + pass2 + pass3, pass1, pass2, pass3);
  }
  host_frame_number++;
  scr_framecount++;
}

void Host_AdvanceFrame(float elapsed) {
  // The frame's error return point: Host_Error and Host_EndGame end the
  // frame here.
  try {
    // After an abort the remaining steps, down to the two frame counters, are skipped for this
    // frame and the next call starts afresh.
    AdvanceFrameBody(elapsed);
  } catch (const host_abort &) {
  }
}

void Host_RunFrame(float elapsed) {
  static double total;
  static int frames;
  if (!host_serverprofile->number) {
    Host_AdvanceFrame(elapsed);
    return;
  }
  double start = Sys_Seconds();
  Host_AdvanceFrame(elapsed);
  total += Sys_Seconds() - start;
  if (++frames < 1000) return;
  // An average over 1000 calls, cut to whole milliseconds: a total of 2.5 seconds prints 2. Calls
  // in which no frame was due count too.
  int msec = int(total * 1000 / frames);
  total = 0;
  frames = 0;
  int active = 0;
  for (int i = 0; svs.clients && i < svs.maxclients; i++)
    if (svs.clients[i].active) active++;
  Con_PlainMessage("serverprofile: %2i clients %2i msec\n", active, msec);
}

// ---------------------------------------------------------------------------
// teardown

void Host_Teardown() {
  if (host_down) {
    std::printf("recursive shutdown\n");
    return;
  }
  // Set before any step that might fail, so that an error during the teardown ends in the message
  // above instead of repeating it.
  host_down = 1;
  scr_loading_block = 1;
  // Must come while host_initialized is still set, or nothing would be written.
  Host_StoreConfig("brdos");
  CDAudio_Teardown();
  NET_Terminate();
  S_Teardown();
  IN_Close();
  if (cls.state != ca_serveronly) VID_Teardown();
  // The host is down: the level's memory is given back, and no mark or
  // block of it is left for a host started again on other memory.
  if (host_initialized) Host_FreeLevelMemory();
  // With the mark at zero a later Host_FreeLevelMemory leaves the hunk alone until start-up takes
  // a new one.
  host_level_mark = 0;
  host_initialized = 0;
}
