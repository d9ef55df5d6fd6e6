// Console: the print pipeline, developer prints and the console ring.
#pragma once

// Developer message flags: the first argument of Con_DevMessage, tested
// against the console variable developer.
enum {
  DEVFLAG_ALL_BUT_VERBOSE = 1,
  DEVFLAG_STANDARD = 2,
  DEVFLAG_SOUND = 4,
  DEVFLAG_NET = 8,
  DEVFLAG_FILEIO = 16,
  DEVFLAG_RENDERER = 32,
  DEVFLAG_CDAUDIO = 64,
  DEVFLAG_MEMORY = 128,
  DEVFLAG_SERVER = 256,
  DEVFLAG_PROGS = 512,
  DEVFLAG_PHYSICS = 2048,
  DEVFLAG_ENTITY = 16384,
  DEVFLAG_SAVE = 32768,
  DEVFLAG_VERBOSE = 65536,
  DEVFLAG_VERBOSE_GAMESPY = 131072,
};

void Con_PlainMessage(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Con_DevMessage(int flags, const char *format, ...) __attribute__((format(printf, 2, 3)));
void Con_QuietMessage(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Con_QuietDevMessage(int flags, const char *format, ...) __attribute__((format(printf, 2, 3)));
void Con_WarnMessage(const char *format, ...) __attribute__((format(printf, 1, 2)));

#include <cstdint>

enum {
  CON_TEXT_SIZE = 65536,  // character codes of one buffer
  CON_NOTIFY_LINES = 4,
};

// A ring of con_lines lines of con_linewidth columns.  writeline counts
// lines ever started (the ring index is writeline modulo con_lines).
struct conbuffer {
  uint8_t text[CON_TEXT_SIZE];
  int32_t writeline;
  int32_t writecol;
  int32_t viewline;  // shown at the bottom of the panel
};

extern conbuffer *con_active;
extern int32_t con_linewidth;  // (video width / 8) - 2
extern int32_t con_lines;      // CON_TEXT_SIZE / con_linewidth
extern int32_t con_initialized;
extern int32_t con_panel_lines;    // height of the panel last drawn
extern int32_t con_notify_bottom;  // lowest row the notify lines reached
extern float con_notify_times[CON_NOTIFY_LINES];
extern int32_t con_afk;  // 2 while away mode is on

// The mask developer prints are tested against: 0 when developer is 0 or
// missing, 65534 for 1, else developer truncated.
int Con_DeveloperMask();
// Each line centred in min(width, con_linewidth) columns.
void Con_CenterMessage(int width, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Copies a centre-screen message into the console once.
void Con_LogCentered(const char *text);
// A bar of length characters (at most 40 and con_linewidth), with a line
// end when shorter than the line; a static text.
const char *Con_DividerLine(int length);
// Adds text to the active buffer: a first byte of 1 (with the chat sound)
// or 2 shows it in the alternate character set.
void Con_AppendText(const char *text);
// Re-lays both buffers for the current video width.
void Con_ResizeBuffers();
void Con_ResetNotify();
void Con_DrawPanel(int height);
#if ENGINE_BVDOS
// The line the console shows at its bottom while a download runs (empty
// when none runs).
const char *Con_DownloadLine();
#endif
void Con_DrawRecentLines();
void Con_DrawEditLine();
void Con_EmptyInputLine();
void Con_Startup();
