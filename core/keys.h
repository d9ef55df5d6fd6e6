// Keys and bindings: key numbers and names, the binding table, the console
// input line with its history and the chat line.  Every press and release
// arrives at Key_HandleEvent and goes where key_dest says.
#pragma once

#include <cstdint>
#include <cstdio>

// Key numbers: printable keys are their lower-case ASCII codes.
enum {
  K_TAB = 9,
  K_ENTER = 13,
  K_ESCAPE = 27,
  K_SPACE = 32,
  K_BACKSPACE = 127,
  K_UPARROW = 128,
  K_DOWNARROW = 129,
  K_LEFTARROW = 130,
  K_RIGHTARROW = 131,
  K_ALT = 132,
  K_CTRL = 133,
  K_SHIFT = 134,
  K_F1 = 135,
  K_F12 = 146,
  K_INS = 147,
  K_DEL = 148,
  K_PGDN = 149,
  K_PGUP = 150,
  K_HOME = 151,
  K_END = 152,
  K_KP_HOME = 160,  // the keypad runs to K_KP_PLUS in key_name_table's order
  K_KP_PGUP = 162,
  K_KP_END = 166,
  K_KP_PGDN = 168,
  K_KP_ENTER = 169,
  K_KP_PLUS = 174,
  K_MOUSE1 = 200,
  K_MOUSE2 = 201,
  K_MOUSE3 = 202,
  K_JOY1 = 203,
  K_AUX1 = 207,
  K_MWHEELUP = 239,
  K_MWHEELDOWN = 240,
  K_PAUSE = 255,
  KEY_COUNT = 256,
};

// Where key presses go.
enum : int32_t { key_game = 0, key_console = 1, key_message = 2, key_menu = 3 };
extern int32_t key_dest;

enum {
  KEY_EDIT_LINES = 32,
  KEY_LINE_SIZE = 256,  // the prompt "]", the text and a NUL
  CHAT_SIZE = 32,       // at most 31 characters and a NUL
};

struct keyname {
  const char *name;
  int number;
};
// The named keys, ending with a null name.
extern const keyname key_name_table[];

extern char *key_commands[KEY_COUNT];  // null: never bound; "" after unbind
extern int32_t key_held[KEY_COUNT];
extern int32_t key_repeat_count[KEY_COUNT];
extern int32_t key_latest;
// Incremented by every event; code that waits for any key sets it negative.
extern int32_t key_event_count;
extern int32_t key_shift_held;

// The console input line and its history.
extern char key_edit_lines[KEY_EDIT_LINES][KEY_LINE_SIZE];
extern int32_t key_edit_current;
extern int32_t key_history_pos;
extern int32_t key_edit_cursor;

// The chat line.
extern char chat_text[CHAT_SIZE];
extern int32_t chat_length;
extern int32_t chat_to_team;

void Key_HandleEvent(int key, int down);
int Key_NumForName(const char *text);  // -1 when unknown
const char *Key_NameForNum(int key);
void Key_StoreBinding(int key, const char *text);
// Writes "bind name \"text\"" for every key that was ever bound.  A key
// whose name or binding would not read back as written is left out with a
// message; ";" is written by its name SEMICOLON.
void Key_SaveBindings(std::FILE *f);
// Completes the console line with the first command, alias or variable
// whose name begins with its text.
void Key_CompleteLine();
void Key_ReleaseAll();
void Key_Setup();
// Drops every binding without freeing it: the zone it lived in was set up
// again.
void Key_ForgetBindings();
