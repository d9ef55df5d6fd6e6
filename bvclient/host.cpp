// The internet client's host: start-up, the frame, the error paths, the
// configuration writer and shutdown.  There is no local server: every
// frame reads the server's packets and sends the client's.
#include "core/host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bvclient/client.h"
#include "bvclient/udp.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/dstring.h"
#include "core/files.h"
#include "core/keys.h"
#include "core/random.h"
#include "core/sys.h"
#include "core/version.h"
#include "core/wad.h"
#include "core/zone.h"
#include "net/gamespy.h"
#include "client/input.h"
#include "client/menu.h"
#include "client/sbar.h"
#include "client/view.h"
#include "sim/model.h"
#include "render_sw/draw.h"
#include "render_sw/render.h"
#include "render_sw/screen.h"
#include "render_sw/vid.h"
#include "sound/cdaudio.h"
#include "sound/sound.h"

// Starts the client, runs it one frame at a time and shuts it down. Host_Startup brings up memory,
// the command buffer and the file system first, since the later subsystems and the queued config
// commands build on them. Host_AdvanceFrame then adds the elapsed time to host_realclock, and once
// a frame is due it runs input, commands, packets, prediction and the closing Host_FinishFrame. An
// error either throws host_abort, which ends just the current frame, or goes through Host_Error to
// Sys_Fatal. Host_Teardown stores the configuration and closes the subsystems, with host_down
// guarding against a second entry.
static const char kBuildDate[] = "Sep  9 2018";
static const char kBuildTime[] = "17:23:49";

enum {
  HOST_MEMORY_FLOOR = 0x550000,
  PALETTE_SIZE = 768,
  COLORMAP_SIZE = 16384,
};

launch_parms host_parms_copy;
int32_t host_memory_floor = HOST_MEMORY_FLOOR;
uint8_t *host_basepal, *host_colormap;
int32_t host_initialized;
// In seconds: host_realclock sums the elapsed time passed in, host_lastframe_clock is its value at
// the last frame that ran, and host_delta is their difference capped at 0.2.
double host_realclock, host_lastframe_clock, host_delta, host_gametime;
int32_t host_frame_number;
int32_t host_level_mark;
int32_t host_in_error;
int32_t host_down;
cvar *host_framerate, *host_speeds, *host_maxfps, *host_timescale, *host_ticrate,
    *host_serverprofile;

// Set right after VID_Setup, so a teardown that comes earlier in start-up skips VID_Teardown.
static int32_t host_video_started;
static int32_t cl_flashlight_on;

int CL_FlashlightOn() { return cl_flashlight_on; }

// ---------------------------------------------------------------------------
// the texts kept inverted

// Each text is stored with every byte inverted; Host_Startup turns them
// back once.  The plain text never appears in the program's image.
template <size_t N>
struct inverted_text {
  // N counts the terminating zero, which is inverted too: "pmodel" takes 7 bytes. Until it is
  // turned back the array has no terminator of its own and must not be read as a string.
  char bytes[N];
  constexpr explicit inverted_text(const char (&plain)[N]) : bytes{} {
    for (size_t i = 0; i < N; i++) bytes[i] = char(~plain[i]);
  }
};

static inverted_text<7> text_pmodel_key("pmodel");
static inverted_text<7> text_emodel_key("emodel");
static inverted_text<17> text_prespawn("prespawn %i 0 %i");
static inverted_text<16> text_soundlist("soundlist %i %i");
static inverted_text<16> text_modellist("modellist %i %i");

// These point into the arrays themselves, which are turned back in place, so the pointers stay
// valid but are usable as text only after Host_RestoreTexts.
const char *cl_text_pmodel_key = text_pmodel_key.bytes;
const char *cl_text_emodel_key = text_emodel_key.bytes;
const char *cl_text_prespawn = text_prespawn.bytes;
const char *cl_text_soundlist = text_soundlist.bytes;
const char *cl_text_modellist = text_modellist.bytes;

static void Host_InvertBytes(char *bytes, int count) {
  for (int i = 0; i < count; i++) bytes[i] = char(~bytes[i]);
}

// Inverting is its own reverse, so a second pass would scramble the texts again; the static flag
// keeps that from happening if start-up runs twice.
void Host_RestoreTexts() {
  static int restored;
  if (restored) return;
  restored = 1;
  Host_InvertBytes(text_pmodel_key.bytes, sizeof text_pmodel_key.bytes);
  Host_InvertBytes(text_emodel_key.bytes, sizeof text_emodel_key.bytes);
  Host_InvertBytes(text_prespawn.bytes, sizeof text_prespawn.bytes);
  Host_InvertBytes(text_soundlist.bytes, sizeof text_soundlist.bytes);
  Host_InvertBytes(text_modellist.bytes, sizeof text_modellist.bytes);
}

// ---------------------------------------------------------------------------
// build number

int CL_BuildNumberFor(const char *date) {
  // Adds up the days of the months before the date's own. The loop stops at 11, so a name that
  // matches none of the first eleven counts as December.
  static const char *const months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static const int month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int month = 0, days = 0;
  for (; month < 11; month++) {
    if (!Str_DiffersNoCaseN(date, months[month], 3)) break;
    days += month_days[month];
  }
  // Skips the padding of a one-digit day: in "Sep  9 2018" the day starts at offset 5, while the
  // year is at offset 7 either way.
  const char *d = date + 4;
  while (*d == ' ') d++;
  int day = Str_ToInt(d);
  int year = Str_ToInt(date + 7);
  // For "Sep  9 2018": 117 years give 42734 days, plus 9 and the 243 days before September is
  // 42986. As 2018 is no leap year one is taken off, and 42985 - 35778 gives 7207. Dates from
  // March on in a leap year keep that day, because month_days counts 28 for February.
  int build = int((year - 1901) * 365.25) + day + days;
  if (month < 2 || year % 4) build--;
  return build - 35778;
}

int CL_BuildNumber() {
  static int build = CL_BuildNumberFor(kBuildDate);
  return build;
}

// ---------------------------------------------------------------------------
// errors

// Each formatter keeps its own text for the life of the program.
static const char *FormatInto(dstring **ds, const char *format, va_list ap) {
  // Created on first use and then reused, so the returned text lasts only until the next call with
  // the same dstring.
  if (!*ds) *ds = dstring_newstr();
  dstring_vformat(*ds, format, ap);
  return (*ds)->text;
}

// Does not return: after closing the connection it throws host_abort, which Host_AdvanceFrame
// catches, so the rest of that frame is dropped and the program goes on with the next one.
void Host_EndGame(const char *format, ...) {
  static dstring *ds;
  va_list ap;
  va_start(ap, format);
  const char *text = FormatInto(&ds, format, ap);
  va_end(ap);
  Con_PlainMessage("\n===========================\n");
  Con_PlainMessage("Host_EndGame: %s\n", text);
  Con_PlainMessage("===========================\n\n");
  CL_CloseConnection();
  throw host_abort{true};
}

// The internet client has no recoverable error: the connection is closed
// and the program ends.
void Host_Error(const char *format, ...) {
  // Closing the connection or stopping the demo loop below could raise another error; this check
  // ends the program at once instead of recursing.
  if (host_in_error) Sys_Fatal("Host_Error: recursively entered");
  // Set only while the error is handled (a test's fatal trap returns here
  // by an exception).
  struct in_error {
    in_error() { host_in_error = 1; }
    ~in_error() { host_in_error = 0; }
  } guard;
  static dstring *ds;
  va_list ap;
  va_start(ap, format);
  const char *text = FormatInto(&ds, format, ap);
  va_end(ap);
  Con_PlainMessage("Host_Error: %s\n", text);
  CL_CloseConnection();
  CL_StopDemoLoop();
  Sys_Fatal("Host_Error: %s\n", text);
}

// ---------------------------------------------------------------------------
// commands

static void Host_Version_f() {
  Con_PlainMessage("Version %4.2f\n", kEngineVersion);
  Con_PlainMessage("Exe: %s %s\n", kBuildTime, kBuildDate);
  Con_PlainMessage("SSE-aware compile.\n");
}

static void Host_QuitMenu_f() { CL_OpenQuitMenu(); }

// The connection is closed first because Host_Teardown shuts UDP down.
static void Host_QuitNow_f() {
  CL_CloseConnection();
  Host_Teardown();
  std::exit(0);
}

static void Host_WriteConfig_f() {
  if (Cmd_ArgCount() > 2) {
    Con_PlainMessage("Usage: writeconfig <name>\n");
    return;
  }
  // Without an argument the name is the one Host_Teardown stores and Host_Startup executes, so the
  // settings written are those loaded at the next start.
  const char *name = Cmd_ArgCount() == 2 ? Cmd_Arg(1) : "brdos";
  if (!Host_ConfigNameIsSafe(name)) {
    Con_PlainMessage("Relative pathnames are not allowed.\n");
    return;
  }
  Host_StoreConfig(name);
  Con_PlainMessage("Wrote config file %s/%s.cfg.\n", game_dir, name);
}

static void Host_Flashlight_f() { cl_flashlight_on = !cl_flashlight_on; }

void Host_RegisterVersionCommands() {
  Cmd_AddCommand("version", Host_Version_f);
  Cmd_AddCommand("cl_flashlight", Host_Flashlight_f);
}

void Host_RegisterQuitCommands() {
  Cmd_AddCommand("quit", Host_QuitMenu_f);
  Cmd_AddCommand("quit!", Host_QuitNow_f);
}

void Host_RegisterWriteConfig() { Cmd_AddCommand("writeconfig", Host_WriteConfig_f); }

// ---------------------------------------------------------------------------
// start-up

void Host_Startup(launch_parms *parms) {
  host_down = 0;
  // The added arguments must be in place before argc is copied back to the caller's record, and
  // before COM_Startup runs.
  COM_AddArg("-game");
  COM_AddArg("bv");
  parms->argc = com_argcount;
  if (parms->base_dir) Sys_MakeDir(Str_Format("%s/bv", parms->base_dir));

  // Lowers the heap to exactly the floor, 5570560 bytes or about 5.3 megs, which still passes the
  // check below since that rejects only smaller sizes.
  if (COM_ArgIndex("-minmemory")) parms->heap_size = HOST_MEMORY_FLOOR;
  host_parms_copy = *parms;
  if (host_parms_copy.heap_size < HOST_MEMORY_FLOOR)
    Sys_Fatal("Only %4.1f megs of memory reported, can't execute game",
              host_parms_copy.heap_size / 1048576.0);

  Memory_Init(host_parms_copy.heap_base, host_parms_copy.heap_size);
  Cbuf_Startup();
  Cmd_Startup();
  Cvar_Startup();
  Cbuf_AddEarlySets(0);
  Host_DrainStartupText();
  COM_Startup(host_parms_copy.base_dir, host_parms_copy.cache_dir);
  Cbuf_AddText("exec brdos.cfg\n");
  // The early sets are queued a second time, behind the exec of the configuration, so that they
  // follow it in the buffer.
  Cbuf_AddEarlySets(0);
  Host_DrainStartupText();

  CL_CreateSessionTexts();
  // Has to come before anything that formats with the cl_text_ strings.
  Host_RestoreTexts();

  V_Startup();
  NET_Init(PORT_CLIENT);
  Chan_Startup();
  W_LoadWadFile("gfx.wad");
  Key_Setup();
  Con_Startup();
  Menu_Startup();
  Mod_Setup();
  Con_PlainMessage("%4.1f megs RAM used.\n", host_parms_copy.heap_size / 1048576.0);
  R_BuildNoTexture();
  host_basepal = Host_LoadStartupLump("gfx/palette.lmp", PALETTE_SIZE);
  host_colormap = Host_LoadStartupLump("gfx/colormap.lmp", COLORMAP_SIZE);
  VID_Setup(host_basepal);
  host_video_started = 1;
  Draw_Setup();
  SCR_Setup();
  R_Setup();
  S_Setup();
  cls.state = ca_idle;
  CDAudio_Init();
  Sbar_Startup();
  CL_Startup();
  IN_Setup();

  if (COM_ArgIndex("-safevga")) {
    Con_PlainMessage("Safe VGA mode enabled\n");
    Cbuf_AddText("vid_mode 0\n");
  }
  // Prepended, so the script goes ahead of text already waiting, such as the vid_mode line above.
  // The two lines added after the drain stay queued for a later one.
  Cbuf_PrependText("exec brelk.rc");
  Host_DrainStartupText();
  Cbuf_AddText("echo Type connect <internet address> or use GameSpy to connect to a game.\n");
  Cbuf_AddText("cl_warncmd 1\n");

  Hunk_Alloc(0, "-HOST_HUNKLEVEL-");
  // Taken after the start-up allocations, so the mark lies above all the low hunk memory they use.
  host_level_mark = Hunk_TakeLowMark();
  host_initialized = 1;
  Con_PlainMessage("\nClient Version %4.2f (Build %04d)\n\n", kEngineVersion, CL_BuildNumber());
  char bar[7];
  std::memset(bar, 129, 6);
  bar[6] = 0;
  Con_PlainMessage("%c%s %s Initialized %s%c\n", 128, bar, kEngineGameName, bar, 130);
}

// ---------------------------------------------------------------------------
// the frame

// The frame rate limit: cl_maxfps, 0 and values below 30 meaning 30, at
// most 240.
int Host_FrameRateLimit() {
  // The variable may not exist yet, which counts as 0 and so gives 30. The result is never below
  // 30, so Host_FrameDue can divide by it.
  int rate = host_maxfps ? host_maxfps->integer : 0;
  if (rate < 30) rate = 30;
  if (rate > 240) rate = 240;
  return rate;
}

// Time is added even when no frame is due, so short calls accumulate: at a limit of 100 a frame
// runs once 0.01 seconds have built up. A timedemo ignores the limit.
int Host_FrameDue(float elapsed) {
  host_realclock += elapsed;
  // A last-frame time ahead of the clock would hold frames back until the clock caught up, so it
  // is reset.
  if (host_lastframe_clock > host_realclock) host_lastframe_clock = 0;
  if (!cls.timedemo && host_realclock - host_lastframe_clock < 1.0 / Host_FrameRateLimit()) {
    if (Cvar_FloatByName("cl_sleep") != 0) Sys_WaitMs(1);
    return 0;
  }
  host_delta = host_realclock - host_lastframe_clock;
  // After a stall of 0.5 seconds the frame sees 0.2; the other 0.3 is dropped, since the
  // last-frame clock still moves up to the present.
  if (host_delta > 0.2) host_delta = 0.2;
  host_lastframe_clock = host_realclock;
  return 1;
}

// The answer to a version request seen in a print, when one is due.
static void Host_AnswerVersionRequest() {
  // A due time of 0 means no answer is pending; it is set back to 0 below so each request is
  // answered once.
  if (!cls.version_reply_due || host_realclock <= cls.version_reply_due) return;
  char reply[256];
  Com_sprintf(reply, sizeof reply,
              "say BrelkVale DOS 3DFX Voodoo with WATTCP v%4.2f.  SSE-aware compile.  Built %s at %s.\n",
              kEngineVersion, kBuildDate, kBuildTime);
  Cbuf_AddText(reply);
  cls.version_reply_due = 0;
  cls.version_reply_last = host_realclock;
}

static void AdvanceFrameBody(float elapsed) {
  if (!Host_FrameDue(elapsed)) return;

  Gamespy_Frame();
  CL_HTTP_Frame();
  Sys_PumpKeys();
  IN_PollButtons();
  Cbuf_Drain();
  CL_ReadPackets();
  // Tested after the packets are read, because they can change the state: a connected client sends
  // its move, an idle one sees whether to repeat its connection request.
  if (cls.state != ca_idle)
    CL_SendCmd();
  else
    CL_CheckForResend();
  Host_AnswerVersionRequest();

  CL_SetUpPlayerPrediction(0);
  CL_PredictMove();
  CL_SetUpPlayerPrediction(1);
  CL_EmitEntities();

  Host_FinishFrame(cls.state == ca_active, CL_DecayLights);

  cvar *spectator = Cvar_Lookup("spectator");
  if (spectator && spectator->changed) {
    // Cleared in whatever state, so a change made before the client is active does not cause a
    // reconnect later.
    spectator->changed = 0;
    if (cls.state == ca_active) Cbuf_AddText("reconnect\n");
  }
  host_frame_number++;
  scr_framecount++;
}

void Host_AdvanceFrame(float elapsed) {
  // An aborted frame also skips the counters at the end of the body, so host_frame_number counts
  // completed frames only.
  try {
    AdvanceFrameBody(elapsed);
  } catch (const host_abort &) {
  }
}

void Host_RunFrame(float elapsed) { Host_AdvanceFrame(elapsed); }

// ---------------------------------------------------------------------------
// teardown

void Host_Teardown() {
  if (host_down) {
    std::printf("recursive shutdown\n");
    return;
  }
  // Set before any work, so an error raised during the shutdown that leads back here returns at
  // once. Host_Startup clears it again.
  host_down = 1;
  Host_StoreConfig("brdos");
  CL_HTTP_Shutdown();
  CDAudio_Teardown();
  UDP_Terminate();
  S_Teardown();
  IN_Close();
  if (host_video_started) VID_Teardown();
  host_video_started = 0;
  host_level_mark = 0;
  host_initialized = 0;
}
