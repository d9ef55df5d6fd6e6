// Console: the print pipeline, the text ring and its drawing, centre-print
// logging and the commands that open the console and the chat line.
#include "core/console.h"

#include <cstdarg>
#include <cstring>
#include <ctime>

#if ENGINE_BVDOS
#include "bvclient/client.h"
#else
#include "client/client.h"
#endif
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/dstring.h"
#include "core/fconv.h"
#include "core/files.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/sys.h"
#include "net/gamespy.h"
#include "render_sw/draw.h"
#include "render_sw/screen.h"
#include "render_sw/vid.h"
#include "sound/sound.h"

// Formatted prints meet in Con_VPrint, which echoes the text to the system, appends it to a log if
// logging is on, and hands it to Con_AppendText, which wraps it into the active ring. The drawing
// code reads that ring back: the panel upwards from viewline, the notify lines from the newest few
// by their start times. Both buffers share con_linewidth and con_lines, so Con_ResizeBuffers must
// run before anything touches a ring. Con_Startup does this first and sets con_initialized last;
// until then prints reach only the echo and the log, and the panel, edit line and notify lines are
// not drawn.
static conbuffer con_main, con_second;
conbuffer *con_active = &con_main;
int32_t con_linewidth = -1;
int32_t con_lines;
int32_t con_initialized;
int32_t con_panel_lines;
int32_t con_notify_bottom;
float con_notify_times[CON_NOTIFY_LINES];
int32_t con_afk;

static int32_t con_logging;
// Set by a carriage return and kept between calls, so the overwriting text may arrive in a later
// print.
static int32_t con_crflag;
// The last centre message accepted, kept to recognise repeats.
static dstring *con_last_centered;
static cvar *con_notifytime, *con_logcenterprint;

constexpr int CON_MIN_WIDTH = 38;
constexpr int CON_PRINT_DEPTH = 4;

// ---------------------------------------------------------------------------
// The ring

static uint8_t *Con_Line(conbuffer *b, int32_t line) {
  return b->text + (line % con_lines) * con_linewidth;
}

// A view resting on the newest line follows it; a view scrolled back stays where it is. The slot
// is blanked because after one turn of the ring it still holds an old line.
static void Con_StartLine(conbuffer *b) {
  if (b->viewline == b->writeline) b->viewline++;
  b->writeline++;
  std::memset(Con_Line(b, b->writeline), ' ', con_linewidth);
  con_notify_times[b->writeline % CON_NOTIFY_LINES] = static_cast<float>(host_realclock);
}

// Starting a line is put off until its first character arrives, so text ending in a line end
// leaves no empty row below it. A line end met at column 0 does open a row, which is how blank
// lines appear.
void Con_AppendText(const char *text) {
  conbuffer *b = con_active;
  int mask = 0, chat = 0;
  if (text[0] == 1 || text[0] == 2) {
    mask = 128;
    chat = text[0] == 1;
    text++;
  }
  for (; *text; text++) {
    int word = 0;
    while (word < con_linewidth && static_cast<unsigned char>(text[word]) > ' ') word++;
    // Moves a word that does not fit to the next line. A run of a full width or more is not moved
    // at its start: 100 characters from column 0 at 78 columns put 23 on the first line, and once
    // 77 remain they count as a word and go to the next.
    if (word != con_linewidth && b->writecol + word > con_linewidth) b->writecol = 0;

    if (con_crflag) {
      // A carriage return re-enters the line: the next text overwrites it.
      con_crflag = 0;
    } else if (b->writecol == 0) {
      Con_StartLine(b);
    }
    switch (*text) {
      case '\n':
        b->writecol = 0;
        break;
      case '\r':
        b->writecol = 0;
        con_crflag = 1;
        break;
      default:
        Con_Line(b, b->writeline)[b->writecol] =
            static_cast<uint8_t>(static_cast<unsigned char>(*text) | mask);
        // A full line goes back to column 0, so a line end right after it yields an extra blank
        // row.
        if (++b->writecol >= con_linewidth) b->writecol = 0;
        break;
    }
  }
  // The sound comes last: whatever it prints follows the whole line.  The
  // internet client's message parser plays its chat sound itself.
#if ENGINE_BVDOS
  (void)chat;
#else
  if (chat) S_LocalSound("misc/talk.wav");
#endif
}

// Lays a buffer out anew, keeping its newest lines (cut to the narrower
// width) at the bottom.
static void Con_ResizeBuffer(conbuffer *b, int oldwidth, int oldlines, int width, int lines) {
  // The lines change place inside the same array, so they are copied from a snapshot; static keeps
  // its 64 KB off the stack.
  static uint8_t saved[CON_TEXT_SIZE];
  std::memcpy(saved, b->text, sizeof saved);
  std::memset(b->text, ' ', sizeof b->text);
  if (oldwidth > 0 && oldlines > 0) {
    int keep = oldlines < lines ? oldlines : lines;
    int columns = oldwidth < width ? oldwidth : width;
    for (int i = 0; i < keep; i++) {
      // The second modulo handles lines before the first: with writeline 2, i 5 and 840 old lines,
      // -3 becomes slot 837.
      int from = ((b->writeline - i) % oldlines + oldlines) % oldlines;
      std::memcpy(b->text + (lines - 1 - i) * width, saved + from * oldwidth, columns);
    }
  }
  // Line counting restarts here, with the newest line in the last slot of the new layout.
  b->writeline = b->viewline = lines - 1;
  // An unfinished line goes on at its column if that still exists; otherwise the next character
  // opens a new line.
  if (b->writecol >= width) b->writecol = 0;
}

void Con_ResizeBuffers() {
  // 640 pixels give 78 columns and 320 give 38. Below 24 the formula would give 0 or less, and the
  // division for the line count would fail.
  int width = vid.width < 24 ? CON_MIN_WIDTH : vid.width / 8 - 2;
  if (width == con_linewidth) return;
  int lines = CON_TEXT_SIZE / width;
  // Below 24 pixels the text is not worth keeping.
  int oldwidth = vid.width < 24 ? -1 : con_linewidth;
  Con_ResizeBuffer(&con_main, oldwidth, con_lines, width, lines);
  Con_ResizeBuffer(&con_second, oldwidth, con_lines, width, lines);
  con_linewidth = width;
  con_lines = lines;
  // The times are indexed by line number modulo 4, and the lines have just been renumbered, so the
  // old times would belong to the wrong lines.
  Con_ResetNotify();
}

// Zero marks a line as not to be shown, which Con_DrawRecentLines tests before looking at its age.
void Con_ResetNotify() {
  for (auto &t : con_notify_times) t = 0;
}

// Only the characters are blanked; the write and view positions stay as they are.
static void Con_Clear_f() {
  std::memset(con_main.text, ' ', sizeof con_main.text);
  std::memset(con_second.text, ' ', sizeof con_second.text);
}

// ---------------------------------------------------------------------------
// Printing

int Con_DeveloperMask() {
  if (!cvar_developer) return 0;
  int value = Float_TruncToInt(cvar_developer->number);
  return value == 1 ? 0xFFFE : value;
}

// Formats into a buffer of its own for each nesting depth, so that a print
// made while another is being delivered (the chat sound reporting a missing
// file, say) leaves the outer text intact.
static void Con_VPrint(const char *format, va_list args) {
  static dstring *buffers[CON_PRINT_DEPTH];
  static int depth;
  // The destructor gives the level back and discards a spare buffer when the print ends, so the
  // next print at this depth can reuse the level.
  struct depth_guard {
    int level;
    dstring *spare = nullptr;
    depth_guard() : level(depth++) {}
    ~depth_guard() {
      --depth;
      if (spare) dstring_discard(spare);
    }
  } guard;

  dstring *text;
  if (guard.level < CON_PRINT_DEPTH) {
    if (!buffers[guard.level]) buffers[guard.level] = dstring_newstr();
    text = buffers[guard.level];
  } else {
    // Beyond four nested prints the text gets a temporary buffer, since the kept ones are all in
    // use by outer prints.
    text = guard.spare = dstring_newstr();
  }
  dstring_vformat(text, format, args);

  cvar *timestamp = Cvar_Lookup("timestamp");
  if (timestamp && timestamp->integer > 0) {
    char stamp[80];
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const char *layout =
        timestamp->integer == 1 ? "[%m/%d/%y @ %k:%M:%S %p] " : "[%m/%d/%y @ %l:%M:%S %p] ";
    // strftime returns 0 when the result does not fit and leaves the array undefined, so it is
    // made empty.
    if (!std::strftime(stamp, sizeof stamp, layout, &local)) stamp[0] = 0;
    Sys_Echo("%s", stamp);
    // The stamp is appended directly: sent through Con_PlainMessage it would come back here and
    // stamp itself without end. It is also a separate call, so a leading 1 or 2 in the message is
    // still its first byte.
    if (con_initialized) Con_AppendText(stamp);
  }
  // The finished text goes through "%s" because it may itself contain percent signs.
  Sys_Echo("%s", text->text);
  if (con_logging) Sys_AppendLog(Str_Format("%s/bconsole.log", game_dir), "%s", text->text);
#if ENGINE_BVDOS
  if (con_initialized) Con_AppendText(text->text);
#else
  if (con_initialized && cls.state != ca_serveronly) Con_AppendText(text->text);
#endif
}

// Holds screen updates while the text is printed.
struct quiet_guard {
  // The old value is read before the constructor body sets the block, and is put back afterwards,
  // so guards can nest and a block set by someone else survives.
  int32_t saved = scr_loading_block;
  quiet_guard() { scr_loading_block = 1; }
  ~quiet_guard() { scr_loading_block = saved; }
};

void Con_PlainMessage(const char *format, ...) {
  va_list args;
  va_start(args, format);
  Con_VPrint(format, args);
  va_end(args);
}

// One shared bit is enough to print. The test comes before formatting, so a message that is
// switched off costs little.
void Con_DevMessage(int flags, const char *format, ...) {
  if (!(Con_DeveloperMask() & flags)) return;
  va_list args;
  va_start(args, format);
  Con_VPrint(format, args);
  va_end(args);
}

void Con_QuietMessage(const char *format, ...) {
  quiet_guard quiet;
  va_list args;
  va_start(args, format);
  Con_VPrint(format, args);
  va_end(args);
}

void Con_QuietDevMessage(int flags, const char *format, ...) {
  if (!(Con_DeveloperMask() & flags)) return;
  quiet_guard quiet;
  va_list args;
  va_start(args, format);
  Con_VPrint(format, args);
  va_end(args);
}

void Con_WarnMessage(const char *format, ...) {
  // The prefix is a print of its own, so the leading 2 puts only "Warning: " in the alternate
  // characters.
  Con_QuietMessage("\x02Warning: ");
  va_list args;
  va_start(args, format);
  Con_VPrint(format, args);
  va_end(args);
}

// Splits its own copy at line ends and prints the pieces one by one. In 40 columns a text of 5
// gets 17 blanks; a piece wider than the width is printed without indent and left to the ring to
// wrap. A final line end adds no extra row.
void Con_CenterMessage(int width, const char *format, ...) {
  dstring *text = dstring_newstr();
  va_list args;
  va_start(args, format);
  dstring_vformat(text, format, args);
  va_end(args);

  if (width > con_linewidth) width = con_linewidth;
  char blanks[CON_TEXT_SIZE / CON_MIN_WIDTH];
  for (char *line = text->text; *line;) {
    char *end = std::strchr(line, '\n');
    char *next = end ? end + 1 : line + std::strlen(line);
    if (end) *end = 0;
    int length = static_cast<int>(std::strlen(line));
    if (length <= width) {
      int indent = (width - length) / 2;
      // Keeps one place for the terminator.
      if (indent >= static_cast<int>(sizeof blanks)) indent = sizeof blanks - 1;
      std::memset(blanks, ' ', indent);
      blanks[indent] = 0;
      Con_PlainMessage("%s%s\n", blanks, line);
    } else {
      Con_PlainMessage("%s\n", line);
    }
    line = next;
  }
  dstring_discard(text);
}

const char *Con_DividerLine(int length) {
  // Room for 40 characters, a line end and the terminator. The next call overwrites the result, so
  // it must be used before then.
  static char bar[43];
  if (length > 40) length = 40;
  if (length > con_linewidth) length = con_linewidth;
  int n = 0;
  if (length > 0) {
    bar[n++] = 29;
    while (n < length - 1) bar[n++] = 30;
    if (length > 1) bar[n++] = 31;
  }
  // A bar as wide as the line has already wrapped in Con_AppendText, and a line end would add a
  // blank row.
  if (length < con_linewidth) bar[n++] = '\n';
  bar[n] = 0;
  return bar;
}

void Con_LogCentered(const char *text) {
  if (!con_last_centered) con_last_centered = dstring_newstr();
  // A message sent again and again is logged once, until a different one is accepted.
  if (!std::strcmp(con_last_centered->text, text)) return;
  int value = con_logcenterprint ? con_logcenterprint->integer : 0;
#if !ENGINE_BVDOS
  if (cl.gametype == 1 && value != 2) return;
#endif
  // Remembered even when logging is off, so switching it on does not log the message already seen.
  dstring_setstr(con_last_centered, text);
  if (!value) return;
  Con_PlainMessage("%s", Con_DividerLine(40));
  Con_CenterMessage(40, "%s", text);
  Con_PlainMessage("%s", Con_DividerLine(40));
  // The message is already on the screen, so its console copy is kept from showing among the
  // notify lines too.
  Con_ResetNotify();
}

// ---------------------------------------------------------------------------
// Drawing

static void Con_DrawRow(int y, const uint8_t *text, int count) {
  // Column 0 is drawn one cell in. The line is two cells narrower than the screen, which leaves a
  // margin on either side.
  for (int x = 0; x < count; x++) Draw_CharCell((x + 1) * 8, y, text[x]);
}

static int Con_CursorShape() {
  // Alternates between characters 10 and 11, a quarter of a second each.
  return 10 + (Float_TruncToInt(host_realclock * 4) & 1);
}

// A progress line: the label (cut to a third of the line with "..."),
// ": ", a bar with a mark at the percentage, then the tail.
static void Con_FormatProgress(dstring *line, const char *label, int percent) {
  int third = con_linewidth / 3;
  if (static_cast<int>(std::strlen(label)) > third && third > 3) {
    dstring_setstrn(line, label, third - 3);
    dstring_addstr(line, "...");
  } else {
    dstring_setstr(line, label);
  }
  int labelsize = static_cast<int>(std::strlen(line->text));
  dstring_addstr(line, ": ");
  // Leaves room for the tail. At 78 columns "Gamespy" gives 78 - 13 - 8 - 7 = 50 cells, so the
  // label, separator and bar take 61 and 17 remain. At 50 percent the mark is in cell 25; at 100
  // it falls past the last cell and is not drawn.
  int cells = con_linewidth - con_linewidth * 7 / 40 - 8 - labelsize;
  if (cells < 0) cells = 0;
  int mark = cells * percent / 100;
  dstring_addstr(line, "\x80");
  for (int i = 0; i < cells; i++) dstring_addstr(line, i == mark ? "\x83" : "\x81");
  dstring_addstr(line, "\x82");
}

static void Con_DrawProgressLine(int y, const char *line) {
  int count = static_cast<int>(std::strlen(line));
  Con_DrawRow(y, reinterpret_cast<const uint8_t *>(line),
              count < con_linewidth ? count : con_linewidth);
}

// The server browser's progress: "Gamespy: " and a bar with a mark at the
// percentage.
static void Con_DrawQueryProgress(int y) {
  dstring *line = dstring_newstr();
  Con_FormatProgress(line, "Gamespy", gamespy_progress);
  dstring_format_add(line, " %02d%%", gamespy_progress);
  Con_DrawProgressLine(y, line->text);
  dstring_discard(line);
}

#if ENGINE_BVDOS
const char *Con_DownloadLine() {
  static dstring *line;
  if (!line) line = dstring_newstr();
  dstring_setstr(line, "");
  if (!cls.download) return line->text;
  const char *name = cls.downloadname->text;
  if (const char *slash = std::strrchr(name, '/')) name = slash + 1;
  Con_FormatProgress(line, name, cls.downloadpercent);
  if (cls.downloadrate > 0)
    dstring_format_add(line, " %2d%% (%4.2fKB/s)", cls.downloadpercent, cls.downloadrate);
  else
    dstring_format_add(line, " %2d%%", cls.downloadpercent);
  return line->text;
}
#endif

// The rows are laid out from the bottom. At height 200 the edit line is at 178, a progress line at
// 186, and 22 text rows run from 170 up to 2.
void Con_DrawPanel(int height) {
  if (height < 1 || !con_initialized) return;
  conbuffer *b = con_active;
  Draw_ConBackdrop(height);
  // Con_DrawEditLine places itself by this value, so it is set before that call.
  con_panel_lines = height;

  int rows = (height - 22) / 8;
  int y = height - 30;
  // When scrolled back, a row of carets takes the bottom text row as a sign that newer lines lie
  // below.
  if (b->viewline != b->writeline) {
    for (int x = 0; x < con_linewidth; x += 4) Draw_CharCell((x + 1) * 8, y, '^');
    y -= 8;
    rows--;
  }
  for (int i = 0, line = b->viewline; i < rows; i++, y -= 8, line--) {
    // Stops above the first line, or where the ring has already reused the slot for a newer line.
    if (line < 0 || b->writeline - line >= con_lines) break;
    Con_DrawRow(y, Con_Line(b, line), con_linewidth);
  }
#if ENGINE_BVDOS
  if (cls.download)
    Con_DrawProgressLine(height - 14, Con_DownloadLine());
  else
#endif
  if (gamespy_query) Con_DrawQueryProgress(height - 14);
  Con_DrawEditLine();
}

void Con_DrawEditLine() {
  if (!con_initialized) return;
  if (key_dest != key_console && cls.state == ca_online) return;
  char *text = key_edit_lines[key_edit_current];
  if (key_edit_cursor < 1 || key_edit_cursor >= KEY_LINE_SIZE) return;
  // The cursor is written into the edit line itself for drawing, and the rest is blanked to hide
  // leftovers. The terminator is put back at the cursor afterwards.
  text[key_edit_cursor] = static_cast<char>(Con_CursorShape());
  for (int i = key_edit_cursor + 1; i < KEY_LINE_SIZE; i++) text[i] = ' ';
  // Scrolls a long line so the cursor sits in the last column: cursor 80 at 78 columns starts at
  // 3, which puts it in column 77.
  int start = key_edit_cursor >= con_linewidth ? key_edit_cursor - con_linewidth + 1 : 0;
  Con_DrawRow(con_panel_lines - 22, reinterpret_cast<const uint8_t *>(text + start),
              con_linewidth < KEY_LINE_SIZE - start ? con_linewidth : KEY_LINE_SIZE - start);
  text[key_edit_cursor] = 0;
}

void Con_DrawRecentLines() {
  if (!con_initialized) return;
  conbuffer *b = con_active;
  int y = 0;
  float shown = con_notifytime ? con_notifytime->number : 0;
  // Looks at no more lines than there are stored times; going further back would read a newer
  // line's time.
  for (int line = b->writeline - 3; line <= b->writeline; line++) {
    if (line < 0) continue;
    float when = con_notify_times[line % CON_NOTIFY_LINES];
    if (when == 0 || host_realclock - when > shown) continue;
    Con_DrawRow(y, Con_Line(b, line), con_linewidth);
    y += 8;
  }
  if (key_dest == key_message) {
    const char *prompt = chat_to_team ? "say_team:" : "say:";
    int x = 0;
    for (; prompt[x]; x++) Draw_CharCell((x + 1) * 8, y, prompt[x]);
    int room = con_linewidth - x - 1;
    // Shows the end of a long message. At 78 columns "say:" leaves room for 73, so 80 typed
    // characters lose their first 7 and the cursor takes the last column.
    int skip = chat_length > room ? chat_length - room : 0;
    for (int i = skip; i < chat_length; i++, x++) Draw_CharCell((x + 1) * 8, y, chat_text[i]);
    Draw_CharCell((x + 1) * 8, y, Con_CursorShape());
    y += 8;
  }
  // Only ever raised here, so it covers the tallest stack drawn since it was last lowered.
  if (y > con_notify_bottom) con_notify_bottom = y;
}

// ---------------------------------------------------------------------------
// Commands

void Con_EmptyInputLine() {
  // Character 0 is kept and typing starts at 1, which is why Con_DrawEditLine refuses a cursor
  // below 1.
  key_edit_lines[key_edit_current][1] = 0;
  key_edit_cursor = 1;
}

static void Con_ToggleConsole_f() {
  Con_EmptyInputLine();
  if (key_dest == key_console) {
    // The console closes only when online; otherwise it stays open.
    if (cls.state == ca_online) key_dest = key_game;
  } else {
    key_dest = key_console;
  }
  Con_ResetNotify();
  SCR_LoadingEnd();
  CL_ChatStateChanged();
}

static void Con_ToggleChat_f() {
  Con_EmptyInputLine();
  if (key_dest == key_console) {
    if (cls.state == ca_online) key_dest = key_game;
  } else {
    key_dest = key_console;
  }
  Con_ResetNotify();
  CL_ChatStateChanged();
}

static void Con_OpenChat(int team) {
  key_dest = key_message;
  chat_to_team = team;
  CL_ChatStateChanged();
}

static void Con_MessageMode_f() { Con_OpenChat(0); }
static void Con_MessageMode2_f() { Con_OpenChat(1); }

static void Con_Afk_f() {
  con_afk = con_afk ? 0 : 2;
  Con_PlainMessage(con_afk ? "AFK Mode ON\n" : "AFK Mode OFF\n");
  CL_ChatStateChanged();
}

static void Con_MemClear_f() { CL_ResetLevelState(); }

void Con_Startup() {
  con_logging = COM_ArgIndex("-condebug") != 0;
  con_active = &con_main;
  // No real width equals -1, so the resize cannot return early, and it finds no old text to keep.
  con_linewidth = -1;
  Con_ResizeBuffers();
  Con_PlainMessage("Console initialized.\n");

  con_notifytime = Cvar_Declare("con_notifytime", "3", 0);
  con_notifytime->description = "Time (in seconds) a console notification message is displayed.";
  con_logcenterprint = Cvar_Declare("con_logcenterprint", "1", 0);
  con_logcenterprint->description = "Log centerprints to console.";
  Cvar_Declare("timestamp", "0", 0);

  Cmd_AddCommand("toggleconsole", Con_ToggleConsole_f);
  Cmd_AddCommand("togglechat", Con_ToggleChat_f);
  Cmd_AddCommand("afk", Con_Afk_f);
  Cmd_AddCommand("messagemode", Con_MessageMode_f);
  Cmd_AddCommand("messagemode2", Con_MessageMode2_f);
  Cmd_AddCommand("clear", Con_Clear_f);
  Cmd_AddCommand("memclear", Con_MemClear_f);
  con_initialized = 1;
}
