// Keys and bindings.
#include "core/keys.h"

#include <cstring>
#include <initializer_list>

#if ENGINE_BVDOS
#include "bvclient/client.h"
#else
#include "client/client.h"
#endif
#include "client/menu.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/dstring.h"
#include "core/sys.h"
#include "core/zone.h"
#include "net/gamespy.h"
#include "render_sw/screen.h"

// Turns key presses and releases into queued commands, console or chat text, or menu input,
// depending on key_dest. Key_HandleEvent is the way in: it records the key's state, deals with
// Escape and releases, then either queues the key's binding or, with shift applied, hands the key
// to the console line, the chat line or the menu. Bindings are texts in key_commands, set through
// Key_StoreBinding and written out again as bind lines. Key_Setup fills the tables that choose
// between binding and typing, so it has to run before the first event.
int32_t key_dest;
char *key_commands[KEY_COUNT];
int32_t key_held[KEY_COUNT];
// Presses since the last release; above 1 the press is an autorepeat.
int32_t key_repeat_count[KEY_COUNT];
int32_t key_latest;
// Key_HandleEvent acts on an event only once this count is positive; before that it just records
// the key's state.
int32_t key_event_count;
int32_t key_shift_held;

// A ring of lines, each starting with the prompt ']' and its text at index 1. Indexes wrap by
// masking, so KEY_EDIT_LINES must be a power of two.
char key_edit_lines[KEY_EDIT_LINES][KEY_LINE_SIZE];
int32_t key_edit_current;
// The row being browsed; equal to key_edit_current when no history is being shown.
int32_t key_history_pos;
int32_t key_edit_cursor = 1;

char chat_text[CHAT_SIZE];
int32_t chat_length;
int32_t chat_to_team;

enum { CHAT_HISTORY = 32 };
// A ring of sent lines. The slot at chat_write is kept blank, so it holds at most 31: the 32nd
// line moves chat_write from 31 to 0, which pushes chat_oldest from 0 to 1.
static char chat_history[CHAT_HISTORY][CHAT_SIZE];
static int chat_write, chat_read, chat_oldest;

// Nonzero for keys the console line takes itself; the others run their binding even while the
// console is open.
static uint8_t key_console_set[KEY_COUNT];
static uint8_t key_menu_set[KEY_COUNT];
// What each key becomes with shift held; a key without a shifted form maps to itself.
static int key_shifted[KEY_COUNT];

static cvar *cl_unbindall_protection;

// Searched from the top, so the first entry for a number is the name shown. The null name ends
// each search and must stay last.
const keyname key_name_table[] = {
    {"TAB", K_TAB},
    {"ENTER", K_ENTER},
    {"ESCAPE", K_ESCAPE},
    {"SPACE", K_SPACE},
    {"BACKSPACE", K_BACKSPACE},
    {"UPARROW", K_UPARROW},
    {"DOWNARROW", K_DOWNARROW},
    {"LEFTARROW", K_LEFTARROW},
    {"RIGHTARROW", K_RIGHTARROW},
    {"ALT", K_ALT},
    {"CTRL", K_CTRL},
    {"SHIFT", K_SHIFT},
    {"F1", K_F1},
    {"F2", K_F1 + 1},
    {"F3", K_F1 + 2},
    {"F4", K_F1 + 3},
    {"F5", K_F1 + 4},
    {"F6", K_F1 + 5},
    {"F7", K_F1 + 6},
    {"F8", K_F1 + 7},
    {"F9", K_F1 + 8},
    {"F10", K_F1 + 9},
    {"F11", K_F1 + 10},
    {"F12", K_F12},
    {"INS", K_INS},
    {"DEL", K_DEL},
    {"PGDN", K_PGDN},
    {"PGUP", K_PGUP},
    {"HOME", K_HOME},
    {"END", K_END},
    {"MOUSE1", K_MOUSE1},
    {"MOUSE2", K_MOUSE2},
    {"MOUSE3", K_MOUSE3},
    {"JOY1", K_JOY1},
    {"JOY2", K_JOY1 + 1},
    {"JOY3", K_JOY1 + 2},
    {"JOY4", K_JOY1 + 3},
    {"AUX1", K_AUX1},
    {"AUX2", K_AUX1 + 1},
    {"AUX3", K_AUX1 + 2},
    {"AUX4", K_AUX1 + 3},
    {"AUX5", K_AUX1 + 4},
    {"AUX6", K_AUX1 + 5},
    {"AUX7", K_AUX1 + 6},
    {"AUX8", K_AUX1 + 7},
    {"AUX9", K_AUX1 + 8},
    {"AUX10", K_AUX1 + 9},
    {"AUX11", K_AUX1 + 10},
    {"AUX12", K_AUX1 + 11},
    {"AUX13", K_AUX1 + 12},
    {"AUX14", K_AUX1 + 13},
    {"AUX15", K_AUX1 + 14},
    {"AUX16", K_AUX1 + 15},
    {"AUX17", K_AUX1 + 16},
    {"AUX18", K_AUX1 + 17},
    {"AUX19", K_AUX1 + 18},
    {"AUX20", K_AUX1 + 19},
    {"AUX21", K_AUX1 + 20},
    {"AUX22", K_AUX1 + 21},
    {"AUX23", K_AUX1 + 22},
    {"AUX24", K_AUX1 + 23},
    {"AUX25", K_AUX1 + 24},
    {"AUX26", K_AUX1 + 25},
    {"AUX27", K_AUX1 + 26},
    {"AUX28", K_AUX1 + 27},
    {"AUX29", K_AUX1 + 28},
    {"AUX30", K_AUX1 + 29},
    {"AUX31", K_AUX1 + 30},
    {"AUX32", K_AUX1 + 31},
    {"KP_HOME", K_KP_HOME},
    {"KP_UPARROW", K_KP_HOME + 1},
    {"KP_PGUP", K_KP_PGUP},
    {"KP_LEFTARROW", K_KP_HOME + 3},
    {"KP_5", K_KP_HOME + 4},
    {"KP_RIGHTARROW", K_KP_HOME + 5},
    {"KP_END", K_KP_HOME + 6},
    {"KP_DOWNARROW", K_KP_HOME + 7},
    {"KP_PGDN", K_KP_PGDN},
    {"KP_ENTER", K_KP_ENTER},
    {"KP_INS", K_KP_HOME + 10},
    {"KP_DEL", K_KP_HOME + 11},
    {"KP_SLASH", K_KP_HOME + 12},
    {"KP_MINUS", K_KP_HOME + 13},
    {"KP_PLUS", K_KP_PLUS},
    {"MWHEELUP", K_MWHEELUP},
    {"MWHEELDOWN", K_MWHEELDOWN},
    {"PAUSE", K_PAUSE},
    {"SEMICOLON", ';'},
    {nullptr, 0},
};

// ---------------------------------------------------------------------------
// Names

int Key_NumForName(const char *text) {
  // A single character stands for its own code, so 'a' and 'A' are different keys, while the
  // longer table names match in any case. The unsigned cast keeps characters above 127 from
  // turning negative and being mistaken for -1.
  if (!text || !*text) return -1;
  if (!text[1]) return static_cast<unsigned char>(text[0]);
  for (const keyname *k = key_name_table; k->name; k++)
    if (!Str_DiffersNoCase(text, k->name)) return k->number;
  return -1;
}

const char *Key_NameForNum(int key) {
  // Shared by all calls: a one-character name lasts only until the next one is asked for.
  static char single[2];
  if (key == -1) return "<KEY NOT FOUND>";
  if (key > 32 && key < 127) {
    single[0] = static_cast<char>(key);
    single[1] = 0;
    return single;
  }
  for (const keyname *k = key_name_table; k->name; k++)
    if (k->number == key) return k->name;
  return "<UNKNOWN KEYNUM>";
}

// The name a script can give the key by: its own when that reads back as
// the key, else a table name of it; null when there is none.
static const char *Key_ScriptName(int key) {
  const char *name = Key_NameForNum(key);
  // Reading the name back also rejects "<UNKNOWN KEYNUM>", which gives -1. A character that is not
  // a plain word falls through to the table, where ';' has the name SEMICOLON.
  if (Cmd_IsPlainWord(name) && Key_NumForName(name) == key) return name;
  for (const keyname *k = key_name_table; k->name; k++)
    if (k->number == key) return k->name;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Bindings

void Key_StoreBinding(int key, const char *text) {
  if (key < 0 || key >= KEY_COUNT) return;
  // Copied before the old text is freed, so text may point into the binding being replaced.
  char *copy = Str_ZoneCopy(text);
  if (key_commands[key]) Z_Free(key_commands[key]);
  key_commands[key] = copy;
}

void Key_SaveBindings(std::FILE *f) {
  for (int key = 0; key < KEY_COUNT; key++) {
    const char *text = key_commands[key];
    if (!text) continue;
    const char *name = Key_ScriptName(key);
    // The 8 counts what surrounds the name and the text: "bind " is 5, the space 1 and the quotes
    // 2. A binding that would not fit or cannot be quoted is reported and skipped, and the rest
    // are still written.
    if (!name || !Cmd_IsQuotable(text) ||
        std::strlen(name) + std::strlen(text) + 8 >= CMD_LINE_SIZE) {
      Con_PlainMessage("Key_SaveBindings: can't write the binding of key %i\n", key);
      continue;
    }
    std::fprintf(f, "bind %s \"%s\"\n", name, text);
  }
}

// Clears only the recorded state; no release commands are queued for held buttons.
void Key_ReleaseAll() {
  for (int key = 0; key < KEY_COUNT; key++) key_held[key] = key_repeat_count[key] = 0;
}

static void Key_Bind_f() {
  int count = Cmd_ArgCount();
  // The count includes the command's own name, so a binding with spaces must arrive quoted as one
  // argument.
  if (count != 2 && count != 3) {
    Con_PlainMessage("bind <key> [command] : attach a command to a key\n");
    return;
  }
  int key = Key_NumForName(Cmd_Arg(1));
  if (key == -1) {
    Con_PlainMessage("\"%s\" isn't a valid key\n", Cmd_Arg(1));
    return;
  }
  if (count == 2) {
    if (key_commands[key])
      Con_PlainMessage("\"%s\" = \"%s\"\n", Cmd_Arg(1), key_commands[key]);
    else
      Con_PlainMessage("\"%s\" is not bound\n", Cmd_Arg(1));
    return;
  }
  Key_StoreBinding(key, Cmd_Arg(2));
}

static void Key_Unbind_f() {
  if (Cmd_ArgCount() != 2) {
    Con_PlainMessage("unbind <key> : remove commands from a key\n");
    return;
  }
  int key = Key_NumForName(Cmd_Arg(1));
  if (key == -1) {
    Con_PlainMessage("\"%s\" isn't a valid key\n", Cmd_Arg(1));
    return;
  }
  // Stores an empty text, not null: the key then counts as bound, is saved as an empty bind, and
  // no longer brings up the unbound notice.
  Key_StoreBinding(key, "");
}

static void Key_UnbindAll_f() {
  if (cl_unbindall_protection->number != 0) {
    Con_WarnMessage(
        "Unbindall protection enabled.  It is recommended to do exec default.cfg instead!\n"
        "Use cl_unbindall_protection 0 to continue.\n");
    return;
  }
  // Keys that never had a binding stay null.
  for (int key = 0; key < KEY_COUNT; key++)
    if (key_commands[key]) Key_StoreBinding(key, "");
  // Switches the protection back on, so setting the variable to 0 allows one unbindall only.
  Cvar_Assign("cl_unbindall_protection", "1");
}

// ---------------------------------------------------------------------------
// Console line

static char *Key_EditLine() { return key_edit_lines[key_edit_current]; }

void Key_CompleteLine() {
  const char *text = Key_EditLine() + 1;
  if (*text == '/' || *text == '\\') text++;
  // Commands are tried before variables. A typed "]sa" that matches "say" becomes "]/say " with
  // the cursor at 6.
  const char *name = Cmd_MatchPrefix(text);
  if (!name) name = Cvar_MatchPrefix(text);
  if (!name) return;
  char line[KEY_LINE_SIZE];
  int length = std::snprintf(line, sizeof line, "]/%s ", name);
  // snprintf returns the length it wanted, which for a long name exceeds what it wrote; the copy
  // and the cursor need the real length.
  if (length >= KEY_LINE_SIZE) length = KEY_LINE_SIZE - 1;
  std::memcpy(Key_EditLine(), line, length + 1);
  key_edit_cursor = length;
}

// The first word of the typed line names a command, alias or variable.
static int Key_LineIsCommand(const char *text) {
  char word[KEY_LINE_SIZE];
  int n = 0;
  while (text[n] && text[n] != ' ' && n < KEY_LINE_SIZE - 1) word[n] = text[n], n++;
  word[n] = 0;
  return Cmd_NameIsKnown(word);
}

static void Key_CopyHistoryLine() {
  std::memcpy(Key_EditLine(), key_edit_lines[key_history_pos], KEY_LINE_SIZE);
  key_edit_cursor = static_cast<int32_t>(std::strlen(Key_EditLine()));
}

static void Key_ConsoleLine(int key) {
  // Indexed by distance from K_KP_HOME, so the order must follow the key numbers: KP_5 is
  // K_KP_HOME + 4 and gives '5'. Keypad Enter is left out of the translation and handled with
  // Enter below.
  static const char keypad[] = {'7', '8', '9', '4', '5', '6', '1', '2', '3',
                                K_ENTER, '0', '.', '/', '-', '+'};
  if (key >= K_KP_HOME && key <= K_KP_PLUS && key != K_KP_ENTER) key = keypad[key - K_KP_HOME];
  char *line = Key_EditLine();

  if (key == K_ENTER || key == K_KP_ENTER) {
    const char *text = line + 1;
    // A leading slash forces a command. When online, "hello" is queued as "say hello", but
    // "/hello" as "hello"; when not online, unknown words are queued as they stand.
    if (*text == '/' || *text == '\\') {
      Cbuf_AddText(text + 1);
    } else {
      if (!Key_LineIsCommand(text) && cls.state == ca_online) Cbuf_AddText("say ");
      Cbuf_AddText(text);
    }
    Cbuf_AddText("\n");
    Con_PlainMessage("%s\n", line);
    // The entered line stays behind as history, and the next row of the ring is wiped for typing,
    // which drops the oldest line once the ring is full.
    key_edit_current = (key_edit_current + 1) & (KEY_EDIT_LINES - 1);
    key_history_pos = key_edit_current;
    Key_EditLine()[0] = ']';
    Key_EditLine()[1] = 0;
    key_edit_cursor = 1;
#if ENGINE_BVDOS
    if (cls.state == ca_idle) SCR_ComposeFrame();
#else
    if (cls.state == ca_offline) SCR_ComposeFrame();
#endif
    return;
  }
  // Shift has been applied by now, so with shift also held the key is 'R', which is typed instead.
  if (key_held[K_CTRL] && key == 'r') {
    Cbuf_AddText("reconnect\n");
    return;
  }
  if (key_held[K_CTRL] && key == 'c') {
    Cbuf_AddText(gamespy_query ? "gspystop\n" : "disconnect\n");
    return;
  }
  switch (key) {
    case K_TAB:
      if (Cvar_FloatByName("console_old_complete") != 0)
        Key_CompleteLine();
      else
        Cmd_TabComplete(line + 1);
      return;
    case K_BACKSPACE:
    case K_LEFTARROW:
      // Stopping at 1 keeps the prompt in column 0 from being overwritten.
      if (key_edit_cursor > 1) key_edit_cursor--;
      return;
    case K_UPARROW:
      // Steps back over empty rows. The edited row ends the search, so it cannot loop forever even
      // with no history; the position then rests on the row just after it, the far end of the
      // ring.
      do {
        key_history_pos = (key_history_pos - 1) & (KEY_EDIT_LINES - 1);
      } while (key_history_pos != key_edit_current && !key_edit_lines[key_history_pos][1]);
      if (key_history_pos == key_edit_current)
        key_history_pos = (key_edit_current + 1) & (KEY_EDIT_LINES - 1);
      Key_CopyHistoryLine();
      return;
    case K_DOWNARROW:
      if (key_history_pos == key_edit_current) return;
      do {
        key_history_pos = (key_history_pos + 1) & (KEY_EDIT_LINES - 1);
      } while (key_history_pos != key_edit_current && !key_edit_lines[key_history_pos][1]);
      // Back at the edited row there is nothing newer to show, so the line is emptied.
      if (key_history_pos == key_edit_current) {
        line[1] = 0;
        key_edit_cursor = 1;
      } else {
        Key_CopyHistoryLine();
      }
      return;
    case K_PGUP:
    case K_MWHEELUP:
      con_active->viewline -= 2;
      return;
    case K_PGDN:
    case K_MWHEELDOWN:
      con_active->viewline += 2;
      // Keeps the view from scrolling past the last line written.
      if (con_active->viewline > con_active->writeline)
        con_active->viewline = con_active->writeline;
      return;
    case K_HOME:
      con_active->viewline = con_active->writeline - con_lines + 10;
      return;
    case K_END:
      con_active->viewline = con_active->writeline;
      return;
  }
  // The limit leaves room for the terminator. As that is written right after the new character,
  // typing in mid-line cuts off the rest: "]abc" with the cursor at 2 and an 'x' typed becomes
  // "]ax".
  if (key >= 32 && key <= 127 && key_edit_cursor < KEY_LINE_SIZE - 1) {
    line[key_edit_cursor++] = static_cast<char>(key);
    line[key_edit_cursor] = 0;
  }
}

// ---------------------------------------------------------------------------
// Chat line

static void Key_ChatLine(int key) {
  switch (key) {
    case K_ENTER: {
      // A double quote would end the quoted text early and let the rest run
      // as commands; it is left out.
      char said[CHAT_SIZE];
      // Characters are only dropped, so the result fits a buffer of the same size.
      int n = 0;
      for (const char *p = chat_text; *p; p++)
        if (*p != '"') said[n++] = *p;
      said[n] = 0;
      Cbuf_AddText(chat_to_team ? "say_team \"" : "say \"");
      Cbuf_AddText(said);
      Cbuf_AddText("\"\n");
      key_dest = key_game;
      // The history keeps the text as typed, double quotes included.
      std::memcpy(chat_history[chat_write], chat_text, CHAT_SIZE);
      chat_write = (chat_write + 1) % CHAT_HISTORY;
      if (chat_write == chat_oldest) chat_oldest = (chat_oldest + 1) % CHAT_HISTORY;
      chat_read = chat_write;
      chat_history[chat_write][0] = 0;
      chat_text[0] = 0;
      chat_length = 0;
      return;
    }
    case K_UPARROW:
    case K_RIGHTARROW:
      // Adding 31 modulo 32 steps back one slot without going negative: 0 becomes 31. Browsing
      // stops at the oldest line.
      if (chat_read != chat_oldest) chat_read = (chat_read + CHAT_HISTORY - 1) % CHAT_HISTORY;
      break;
    case K_DOWNARROW:
    case K_LEFTARROW:
      // The newest position is the blank slot, so stepping forward to the end gives an empty line.
      if (chat_read != chat_write) chat_read = (chat_read + 1) % CHAT_HISTORY;
      break;
    case K_ESCAPE:
      key_dest = key_game;
      chat_text[0] = 0;
      chat_length = 0;
      chat_read = chat_write;
      return;
    case K_BACKSPACE:
      if (chat_length) chat_text[--chat_length] = 0;
      return;
    default:
      if (key >= 32 && key <= 126 && chat_length < CHAT_SIZE - 1) {
        chat_text[chat_length++] = static_cast<char>(key);
        chat_text[chat_length] = 0;
      }
      return;
  }
  // Reached by the arrow keys alone; the others return above. The history line replaces whatever
  // was typed, even when there is no history and the slot is blank.
  std::memcpy(chat_text, chat_history[chat_read], CHAT_SIZE);
  chat_length = static_cast<int32_t>(std::strlen(chat_text));
}

// ---------------------------------------------------------------------------
// Events

static int Key_RepeatsAlways(int key) {
  return key == K_BACKSPACE || key == K_PAUSE || key == K_PGUP || key == K_KP_PGUP ||
         key == K_PGDN || key == K_KP_PGDN;
}

static int Key_IsButton(const char *binding) { return binding && binding[0] == '+'; }

static void Key_RunBinding(int key) {
  const char *binding = key_commands[key];
  if (!binding) return;
  dstring *line = dstring_newstr();
  // A button's command carries the key number, so two keys bound to the same button queue
  // different commands: "+attack" on key 200 gives "+attack 200", and its release "-attack 200".
  // An empty binding queues just a newline.
  if (Key_IsButton(binding))
    dstring_format(line, "%s %i\n", binding, key);
  else
    dstring_format(line, "%s\n", binding);
  Cbuf_AddText(line->text);
  dstring_discard(line);
}

static void Key_ReleaseButton(const char *binding, int key) {
  if (!Key_IsButton(binding)) return;
  dstring *line = dstring_newstr();
  dstring_format(line, "-%s %i\n", binding + 1, key);
  Cbuf_AddText(line->text);
  dstring_discard(line);
}

void Key_HandleEvent(int key, int down) {
  // Key numbers come from the keyboard, mouse and joystick drivers.
  if (key < 0 || key >= KEY_COUNT) return;
  // Recorded before anything can return early, so the held state stays right for events that are
  // otherwise ignored.
  key_held[key] = down;
  if (!down) key_repeat_count[key] = 0;
  key_latest = key;
  if (++key_event_count <= 0) return;

  if (down) {
    key_repeat_count[key]++;
    // The first press counts 1 and passes; a second one without a release counts 2 and is dropped,
    // unless the variable allows repeats or the key is an editing or paging key.
    if (key_repeat_count[key] > 1 && Cvar_FloatByName("cl_autorepeat_allkeys") == 0 &&
        !Key_RepeatsAlways(key))
      return;
    if (key > 199 && !key_commands[key])
      Con_PlainMessage("%s is unbound, hit F4 to set.\n", Key_NameForNum(key));
  }

  if (key == K_SHIFT) key_shift_held = down;
  // Tested before key_dest is looked at, so it works in the menu and chat as well.
  if (down && key == 'q' && key_held[K_CTRL]) {
    Cbuf_AddText("quit!\n");
    return;
  }
  // Handled ahead of the bindings, so a command bound to Escape does not run on a press.
  if (key == K_ESCAPE) {
    if (!down) return;
    switch (key_dest) {
      case key_message:
        Key_ChatLine(key);
        return;
      case key_game:
      case key_console:
        Menu_Toggle();
        return;
      case key_menu:
        Menu_DispatchKey(key);
        return;
      default:
        Sys_Fatal("Bad key_dest");
    }
  }

  // Releases go out whatever key_dest is, so a button held while the console or menu opens does
  // not stay down.
  if (!down) {
    Key_ReleaseButton(key_commands[key], key);
    int shifted = key_shifted[key];
    // The shifted character may have its own button. Letting go of 'a' also releases a button
    // bound to 'A', with 97, the number of the key itself.
    if (shifted != key) Key_ReleaseButton(key_commands[shifted], key);
    return;
  }

  // During demo playback a key that would type into the console opens the menu instead.
  if (cls.demoplayback && key_dest == key_game && key_console_set[key]) {
    Menu_Toggle();
    return;
  }

  int use_binding;
  switch (key_dest) {
    case key_menu:
      use_binding = key_menu_set[key];
      break;
    case key_console:
      use_binding = !key_console_set[key];
      break;
    case key_game:
      // When not online, keys that type go to the console line: 'w' is then typed, not run as its
      // binding.
      use_binding = cls.state == ca_online || !key_console_set[key];
      break;
    case key_message:
      use_binding = 0;
      break;
    default:
      Sys_Fatal("Bad key_dest");
  }
  if (use_binding) {
    Key_RunBinding(key);
    return;
  }

  // Applied only after the binding was chosen, so bindings go by the unshifted key.
  if (key_shift_held) key = key_shifted[key];
  switch (key_dest) {
    case key_message:
      Key_ChatLine(key);
      return;
    case key_game:
    case key_console:
      Key_ConsoleLine(key);
      return;
    case key_menu:
      Menu_DispatchKey(key);
      return;
    default:
      Sys_Fatal("Bad key_dest");
  }
}

// ---------------------------------------------------------------------------
// Start-up

void Key_ForgetBindings() {
  // The pointers are dropped without Z_Free, because Memory_Init calls this when the memory that
  // held the texts has already been given up.
  for (char *&binding : key_commands) binding = nullptr;
}

void Key_Setup() {
  for (auto &line : key_edit_lines) {
    line[0] = ']';
    line[1] = 0;
  }
  key_edit_cursor = 1;

  for (int key = 32; key < 128; key++) key_console_set[key] = 1;
  // Must follow the loop above, which marks them. Left unmarked, these two run their bindings in
  // the console and cannot be typed there.
  key_console_set[static_cast<int>('`')] = key_console_set[static_cast<int>('~')] = 0;
  for (int key : {K_TAB, K_ENTER, K_BACKSPACE, K_UPARROW, K_DOWNARROW, K_LEFTARROW, K_RIGHTARROW,
                  K_SHIFT, K_INS, K_PGDN, K_PGUP, K_HOME, K_END, K_MWHEELUP, K_MWHEELDOWN})
    key_console_set[key] = 1;
  for (int key = K_KP_HOME; key <= K_KP_PLUS; key++) key_console_set[key] = 1;

  // Every key starts as itself; the lines below overwrite those with a shifted form. Without this,
  // shift would turn the other keys into 0.
  for (int key = 0; key < KEY_COUNT; key++) key_shifted[key] = key;
  for (int key = 'a'; key <= 'z'; key++) key_shifted[key] = key - 'a' + 'A';
  // Paired by position with the string below, so both must keep the same length and order: '-' at
  // index 10 becomes '_'.
  static const char plain[] = "1234567890-=,./;'[]`\\";
  static const char shifted[] = "!@#$%^&*()_+<>?:\"{}~|";
  for (int i = 0; plain[i]; i++) key_shifted[static_cast<unsigned char>(plain[i])] = shifted[i];

  key_menu_set[K_ESCAPE] = 1;
  // Function keys keep their bindings while the menu is open.
  for (int key = K_F1; key <= K_F12; key++) key_menu_set[key] = 1;

  Cmd_AddCommand("bind", Key_Bind_f);
  Cmd_AddCommand("unbind", Key_Unbind_f);
  Cmd_AddCommand("unbindall", Key_UnbindAll_f);
  cl_unbindall_protection = Cvar_Declare("cl_unbindall_protection", "1", 0);
  cl_unbindall_protection->description =
      "Protection from bad configs with unbindall.  Will warn on execute.";
}
