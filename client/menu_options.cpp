// The settings screens: options with sliders and switches, extended
// options, key bindings, the video screen (the driver's), the help pages
// and the quit question.  Every value is a console variable written with
// Cvar_AssignNumber, so it is saved with the configuration.  The internet
// client adds the status-bar switches to the options, has extended options
// of its own and a quit screen with a full page of text.
#include <cstring>
#include <initializer_list>

#if ENGINE_BVDOS
#include "bvclient/client.h"
#else
#include "client/client.h"
#endif
#include "client/menu_local.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/random.h"
#include "core/sys.h"
#include "core/variant.h"
#include "render_sw/draw.h"
#include "sound/sound.h"

namespace {
#if ENGINE_BVDOS
// The internet client has two more option rows ahead of the video row. "Extended Options" must
// stay directly after the video row, because Menu_OptionsInput reaches it as OPTION_VIDEO_ROW + 1.
enum { OPTION_ROWS = 16, OPTION_VIDEO_ROW = 14, EXTENDED_ROWS = 14 };
#else
enum { OPTION_ROWS = 14, OPTION_VIDEO_ROW = 12, EXTENDED_ROWS = 13 };
#endif
enum { KEY_ROWS = 18, HELP_PAGES = 6 };

// The command is both what gets bound and the prefix by which FindKeys recognises an existing
// binding; the label is just for display.
struct key_action {
  const char *command;
  const char *label;
};
const key_action kKeyActions[KEY_ROWS] = {
    {"+attack", "attack"},        {"impulse 10", "change weapon"}, {"+jump", "jump / swim up"},
    {"+forward", "walk forward"}, {"+back", "backpedal"},          {"+left", "turn left"},
    {"+right", "turn right"},     {"+speed", "run"},               {"+moveleft", "step left"},
    {"+moveright", "step right"}, {"+strafe", "sidestep"},         {"+lookup", "look up"},
    {"+lookdown", "look down"},   {"centerview", "center view"},   {"+mlook", "mouse look"},
    {"+klook", "keyboard look"},  {"+moveup", "swim up"},          {"+movedown", "swim down"},
};

#if ENGINE_BVDOS
// The quit screen's page: each line's first character chooses the font
// ('0' the plain one, anything else the highlighted one).
const char *const kQuitPage[] = {
    "1        BrelkVale for DOS",
    "0",
    "0   An internet client for the",
    "0   Brelk engine, with movement",
    "0   prediction, downloads, skins",
    "0   and a spectator camera.",
    "0",
    "1 Programming",
    "0   The BrelkVale DOS team",
    "0",
    "1 Game data",
    "0   Made by the project's tools",
    "0",
    "1 Licence",
    "0   This program is free software:",
    "0   you may pass it on and change",
    "0   it under the terms of its",
    "0   licence, which comes with it.",
    "0   It comes with NO WARRANTY.",
    "0",
    "0",
    "1   Press Y to quit to DOS,",
    "1   N to go on playing.",
};
#endif

// Indexed by quit_message, a random number masked to 0 to 7. Changing the number of messages means
// changing that mask. Lines are padded to the 24 columns of the box.
const char *const kQuitMessages[8][4] = {
    {"  Are you gonna quit    ", "  this game just like   ", "   everything else?     ",
     "                        "},
    {" Milord, methinks that  ", "   thou art a lowly     ", " quitter. Is this true? ",
     "                        "},
    {" Do I need to bust your ", "  face open for trying  ", "        to quit?        ",
     "                        "},
    {" Man, I oughta smack you", "   for trying to quit!  ", "     Press Y to get     ",
     "      smacked out.      "},
    {" Press Y to quit like a ", "   big loser in life.   ", "  Press N to stay proud ",
     "    and successful!     "},
    {"   If you press Y to    ", "  quit, I will summon   ", "  Satan all over your   ",
     "      hard drive!       "},
    {"  Um, Asmodeus dislikes ", " his children trying to ", " quit. Press Y to return",
     "   to your Tinkertoys.  "},
    {"  If you quit now, I'll ", "  throw a blanket-party ", "   for you next time!   ",
     "                        "},
};

// The position of a label is its row number in AdjustOption and Menu_DrawOptions. A row inserted
// in the middle shifts the cases there and OPTION_VIDEO_ROW too.
const char *const kOptionLabels[OPTION_ROWS] = {
    "    Customize controls", "         Go to console", "     Reset to defaults",
    "           Screen size", "            Brightness", "           Mouse Speed",
    "       CD Music Volume", "          Sound Volume", "            Always Run",
    "          Invert Mouse", "            Lookspring", "            Lookstrafe",
#if ENGINE_BVDOS
    "    Use old status bar", "      HUD on left side",
#endif
    "         Video Options", "      Extended Options",
};

// How an extended option changes: a switch, one that also sets
// cl_fullpitch, a three-way setting, a slider, the sound rate step, the
// vertical sync, or (kind NONE) only the change sound.
enum extended_kind { SWITCH, FULLPITCH, THREEWAY, FOV, RATE, VSYNC, NONE };

// enter: ENTER changes the row (a switch testing the exact value).
struct extended_row {
  const char *label;
  // Null for the vertical sync row, whose kinds VSYNC and NONE don't use the name. The other kinds
  // look the variable up by it or compare it.
  const char *variable;
  extended_kind kind;
  bool enter;
};
// The number of rows must match EXTENDED_ROWS in both builds. A count that is too large would add
// zeroed rows with no label, which would be treated as a SWITCH without a variable.
const extended_row kExtendedRows[EXTENDED_ROWS] = {
#if ENGINE_BVDOS
    {"     Chat Broadcasting", "net_broadcast_chat", SWITCH, true},
    {"     Chat Notification", "net_showchat", SWITCH, true},
    {"         Chat Graphics", "net_showchatgfx", SWITCH, true},
    {"      Content Blending", "v_contentblend", SWITCH, true},
    {"     Unbindall Protect", "cl_unbindall_protection", SWITCH, true},
    {"           Show Uptime", "show_uptime", SWITCH, true},
    {"             Show Time", "show_time", THREEWAY, true},
    {"        Show Framerate", "show_fps", SWITCH, true},
    {"        Mouse Freelook", "in_freelook", SWITCH, true},
    {"       Water View-warp", "r_waterwarp", SWITCH, true},
    {"       Field of Vision", "fov", FOV, true},
    {"            Sound Rate", "s_khz", RATE, true},
    {"               V-Sync", nullptr, NONE, false},
    {"      Mouse Filtering", "m_filter", SWITCH, false},
#else
    {"      Content Blending", "v_contentblend", SWITCH, true},
    {"            Full Pitch", "tz_fullpitch", FULLPITCH, true},
    {"         Startup Demos", "cl_demos", SWITCH, true},
    {"     Unbindall Protect", "cl_unbindall_protection", SWITCH, true},
    {"           Show Uptime", "show_uptime", THREEWAY, true},
    {"             Show Time", "show_time", THREEWAY, true},
    {"        Show Framerate", "show_fps", SWITCH, true},
    {"        Mouse Freelook", "in_freelook", SWITCH, true},
    {"       Water View-warp", "r_waterwarp", SWITCH, true},
    {"       Field of Vision", "fov", FOV, true},
    {"            Sound Rate", "s_khz", RATE, true},
    // The GL video driver has no vertical sync to choose.
    {"               V-Sync", nullptr, ENGINE_GL ? NONE : VSYNC, !ENGINE_GL},
    {"      Mouse Filtering", "m_filter", SWITCH, false},
#endif
};

// Cursors stay where they were when a screen is left and opened again, because the opening
// functions don't touch them. Menu_ResetOptions sets them back.
struct options_state {
  int options_cursor;
  int extended_cursor;
  int keys_cursor;
  // While set, the next key on the controls screen is taken as the new binding instead of moving
  // the cursor.
  int waiting_for_key;
  int help_page;
  // This and quit_from_menu remember where the quit question was asked, so that answering no can
  // go back to that menu screen or to the game.
  int quit_prior_screen;
  int quit_from_menu;
  int quit_message;
};
options_state O;

float Value(const char *name) { return Cvar_FloatByName(name); }
// Reads the variable's whole-number value, with 0 standing in for a variable that doesn't exist.
int IntValue(const char *name) {
  cvar *v = Cvar_Lookup(name);
  return v ? v->integer : 0;
}
void Set(const char *name, float value) { Cvar_AssignNumber(name, value); }
float Clamp(float v, float low, float high) { return v < low ? low : v > high ? high : v; }

// Wraps to the far end: with 18 rows, -1 becomes 17 and 18 becomes 0.
void Step(int *cursor, int count, int by) {
  *cursor += by;
  if (*cursor < 0) *cursor = count - 1;
  if (*cursor >= count) *cursor = 0;
}

// Draws a track of ten 8-pixel cells with an end piece on each side, then the knob over it. The
// range is clamped first, so a variable set beyond the menu's limits still leaves the knob on the
// track.
void PutSlider(int x, int y, float range) {
  range = Clamp(range, 0, 1);
  Menu_PutChar(x - 8, y, 128);
  for (int i = 0; i < 10; i++) Menu_PutChar(x + 8 * i, y, 129);
  Menu_PutChar(x + 80, y, 130);
  // The knob is a cell wide itself, so its start moves over 72 pixels, not 80: at 1 it covers the
  // tenth cell, at 0 the first.
  Menu_PutChar(x + int(72 * range), y, 131);
}

void PutOnOff(int x, int y, int flag) { Menu_PutAltText(x, y, flag ? "on" : "off"); }

// --- options ---------------------------------------------------------------

void AdjustOption(int d) {
  Menu_SoundChange();
  // Rows without a case, such as the video and extended rows, only make the sound when an arrow
  // key is used on them.
  switch (O.options_cursor) {
    case 3: Set("viewsize", Clamp(Value("viewsize") + 10 * d, 30, 120)); break;
    // Brightness rises as gamma falls, so the step is subtracted: right takes 1.0 to 0.95. The
    // slider in Menu_DrawOptions is turned round in the same way.
    case 4: Set("gamma", Clamp(Value("gamma") - 0.05f * d, 0.5f, 1)); break;
    case 5: Set("sensitivity", Clamp(Value("sensitivity") + 0.5f * d, 1, 50)); break;
    case 6: Set("bgmvolume", Clamp(Value("bgmvolume") + 0.1f * d, 0, 1)); break;
    case 7: Set("volume", Clamp(Value("volume") + 0.1f * d, 0, 1)); break;
    case 8: {
      // Forward speed alone decides the direction, and all three speeds then get the same value.
      // This also brings them back into line if they had been set separately.
      float speed = Value("cl_forwardspeed") > 200 ? 200 : 400;
      for (const char *name : {"cl_forwardspeed", "cl_backspeed", "cl_sidespeed"}) Set(name, speed);
      break;
    }
    // Inverting the mouse is a change of sign, which keeps the size of the player's setting. 0.022
    // becomes -0.022, and the screen shows "on" for a negative value.
    case 9: Set("m_pitch", -Value("m_pitch")); break;
    case 10: Set("lookspring", Value("lookspring") == 0 ? 1 : 0); break;
    case 11: Set("lookstrafe", Value("lookstrafe") == 0 ? 1 : 0); break;
#if ENGINE_BVDOS
    case 12: Set("cl_sbar", Value("cl_sbar") == 0 ? 1 : 0); break;
    case 13: Set("cl_hudswap", Value("cl_hudswap") == 0 ? 1 : 0); break;
#endif
  }
}

// --- extended options ------------------------------------------------------

int VSyncState() { return IntValue("_vid_wait_override") != 0 || IntValue("vid_wait") == 1; }

// Writes both variables, because VSyncState reports "on" if either one asks for it. Clearing just
// one could leave the row showing "on".
void SetVSync(int on) {
  Set("_vid_wait_override", on ? 1 : 0);
  Set("vid_wait", on ? 1 : 0);
}

// The next sampling rate up (d > 0) or down from rate; GF1 mode offers
// 19293 in place of 11025 below 22050.  Writes the new rate and queues the
// restart; an odd rate between 44100 and 48000 only restarts.
void StepSoundRate(int d, int rate) {
  const bool gf1 = snd_gus_active == 1;
  const bool up = d > 0;
  // Besides 0, the value -1 is used for an odd rate between 44100 and 48000: the variable is kept,
  // but the sound is still restarted.
  int next = 0;  // 0: no change
  // The exact rates are tested first, so the range tests further down see only unlisted ones. For
  // example, 32000 goes up to 44100 or down to 22050.
  if (rate == 11025) next = up ? (gf1 ? 19293 : 22050) : 0;
  else if (rate == 19293) next = up ? 22050 : (gf1 ? 0 : 11025);
  else if (rate == 22050) next = up ? 44100 : (gf1 ? 19293 : 11025);
  else if (rate == 44100) next = up ? (gf1 ? 0 : 48000) : 22050;
  else if (rate == 48000) next = up ? 0 : 44100;
  else if (rate <= 11024) next = 11025;
  else if (rate <= 22049) next = gf1 ? 19293 : up ? 22050 : 11025;
  else if (rate <= 44099) next = up ? 44100 : 22050;
  else if (rate < 48000) next = -1;
  else next = up ? 48000 : 44100;
  // Reached at both ends of the list, such as 48000 going up. Unlike the menu cursors, the rate
  // doesn't wrap, and the sound isn't restarted for nothing.
  if (next == 0) return;
  if (next > 0) Set("s_khz", float(next));
  Cbuf_AddText("snd_restart\n");
}

// A row's change: by the arrows (the integer value of a switch is
// tested, with the change sound) or by ENTER (the exact value, silent).
void ChangeExtended(int row, int d, bool by_enter) {
  const char *name = kExtendedRows[row].variable;
  auto flip = [&](const char *variable) {
    // The two tests can differ for a fraction: with 0.5, whose whole-number value is 0, an arrow
    // sees "off" and sets 1, while ENTER sees a nonzero value and sets 0.
    bool off = by_enter ? Value(variable) == 0 : IntValue(variable) == 0;
    Set(variable, off ? 1 : 0);
  };
  switch (kExtendedRows[row].kind) {
    case SWITCH: flip(name); break;
    case FULLPITCH:
      flip(name);
      // Copies the result after the flip, so cl_fullpitch follows the switch even if the two had
      // differed before.
      Set("cl_fullpitch", float(IntValue(name)));
      break;
    case THREEWAY: {
      // The direction is ignored: both arrows and ENTER go round 0, 1, 2 and back to 0.
      float v = Value(name);
      if (v >= 2) Set(name, 0);
      else if (v <= 0) Set(name, 1);
      else if (v == 1) Set(name, 2);
      break;
    }
    case FOV: Set("fov", Clamp(Value("fov") + 5 * d, 0, 170)); break;
    case RATE: StepSoundRate(d, IntValue("s_khz")); break;
    // With the arrows, right means on and left means off, whatever the present state is. ENTER
    // toggles instead and is handled in Menu_ExtendedInput.
    case VSYNC: SetVSync(d > 0); break;
    case NONE: break;
  }
  if (!by_enter) Menu_SoundChange();
}

void AdjustExtended(int d) { ChangeExtended(O.extended_cursor, d, false); }

// --- keys --------------------------------------------------------------------

// The first two keys (in key order) whose binding begins with command.
void FindKeys(const char *command, int keys[2]) {
  // -1 marks a free place, so callers can test keys[0] for "not bound" and keys[1] for "fewer than
  // two keys".
  keys[0] = keys[1] = -1;
  size_t length = std::strlen(command);
  int found = 0;
  // Compares just the length of the command, so a binding that goes on after it still counts as a
  // match. The search stops at two because the screen has room for two names.
  for (int k = 0; k < KEY_COUNT && found < 2; k++)
    if (key_commands[k] && std::strncmp(key_commands[k], command, length) == 0) keys[found++] = k;
}

// Uses the same prefix test as FindKeys but doesn't stop at two, so keys beyond the ones displayed
// are cleared as well.
void UnbindCommand(const char *command) {
  size_t length = std::strlen(command);
  for (int k = 0; k < KEY_COUNT; k++)
    if (key_commands[k] && std::strncmp(key_commands[k], command, length) == 0)
      Key_StoreBinding(k, "");
}
}  // namespace

// --- options ---------------------------------------------------------------

void Menu_OpenOptions() { Menu_Enter(MENU_OPTIONS); }

void Menu_DrawOptions() {
  Menu_PutPlaque();
  Menu_PutTitle("gfx/p_option.lmp");
  for (int row = 0; row < OPTION_ROWS; row++) {
    // Without a driver menu the label is skipped but its line stays empty, so the rows below keep
    // the positions the cursor counts on.
    if (row == OPTION_VIDEO_ROW && !menu_video_draw) continue;
    Menu_PutAltText(16, 32 + 8 * row, kOptionLabels[row]);
  }
  auto y = [](int row) { return 32 + 8 * row; };
  // Maps the range AdjustOption allows onto 0 to 1: a view size of 30 puts the knob at the left
  // end, and 120 gives 90 / 90 = 1 at the right end.
  PutSlider(220, y(3), (Value("viewsize") - 30) / 90);
  // Gamma runs from 1 down to 0.5, so 1 gives 0 and 0.5 gives (1 - 0.5) * 2 = 1, the brightest
  // setting at the right.
  PutSlider(220, y(4), (1 - Value("gamma")) * 2);
  PutSlider(220, y(5), Value("sensitivity") / 50);
  PutSlider(220, y(6), Value("bgmvolume"));
  PutSlider(220, y(7), Value("volume"));
  PutOnOff(220, y(8), Value("cl_forwardspeed") > 200);
  PutOnOff(220, y(9), Value("m_pitch") < 0);
  PutOnOff(220, y(10), Value("lookspring") != 0);
  PutOnOff(220, y(11), Value("lookstrafe") != 0);
#if ENGINE_BVDOS
  PutOnOff(220, y(12), Value("cl_sbar") != 0);
  PutOnOff(220, y(13), Value("cl_hudswap") != 0);
#endif
  Menu_PutChar(200, y(O.options_cursor), Menu_ItemCursor());
}

void Menu_OptionsInput(int key) {
  switch (key) {
    case K_ESCAPE: Menu_OpenMain(); break;
    case K_UPARROW:
      Menu_SoundMove();
      Step(&O.options_cursor, OPTION_ROWS, -1);
      break;
    case K_DOWNARROW:
      Menu_SoundMove();
      Step(&O.options_cursor, OPTION_ROWS, 1);
      break;
    case K_LEFTARROW: AdjustOption(-1); break;
    case K_RIGHTARROW: AdjustOption(1); break;
    // Letter keys open the extended and video screens from whichever row the cursor is on.
    case 'e':
    case 'E': Menu_OpenExtended(); break;
    case 'v':
    case 'V': Menu_OpenVideo(); break;
    case K_ENTER:
      menu_playentersound = 1;
      switch (O.options_cursor) {
        case 0: Menu_OpenKeys(); break;
        case 1:
          // The menu is closed first, and the console is toggled right away instead of through the
          // command queue.
          menu_screen = MENU_NONE;
          Cmd_RunLine("toggleconsole", CmdOrigin_Local);
          break;
        case 2: Cbuf_AddText("exec default.cfg\n"); break;
        case OPTION_VIDEO_ROW: Menu_OpenVideo(); break;
        case OPTION_VIDEO_ROW + 1: Menu_OpenExtended(); break;
        // On the slider and switch rows ENTER does the same as the right arrow.
        default: AdjustOption(1); break;
      }
      break;
  }
}

// --- extended options ------------------------------------------------------

void Menu_OpenExtended() { Menu_Enter(MENU_EXTENDED); }

void Menu_DrawExtended() {
  Menu_PutPlaque();
  Menu_PutTitle("gfx/p_option.lmp");
  for (int row = 0; row < EXTENDED_ROWS; row++) {
    int y = 32 + 8 * row;
    Menu_PutAltText(16, y, kExtendedRows[row].label);
    const char *name = kExtendedRows[row].variable;
    switch (kExtendedRows[row].kind) {
      case THREEWAY: {
        float v = Value(name);
        // show_uptime and show_time share the three-way kind but name their states differently, so
        // the variable decides the wording.
        bool uptime = std::strcmp(name, "show_uptime") == 0;
        const char *shown = v < 1 ? "off" : v == 1 ? (uptime ? "Server" : "Military")
                            : v >= 2 ? (uptime ? "Total" : "AM/PM") : "";
        Menu_PutAltText(220, y, shown);
        break;
      }
      // Covers 30 to 175. A field of vision of 90 gives 60 / 145, about 0.41, which puts the knob
      // 29 pixels along. Values below 30 can be set, but PutSlider holds them at the left end.
      case FOV: PutSlider(220, y, (Value("fov") - 30) / 145); break;
      case RATE:
        // Drawing this row can write the variable: a rate under 22050 is replaced by the lowest
        // one offered, 19293 in GF1 mode and 11025 otherwise. No restart is queued here; that is
        // left to StepSoundRate.
        if (IntValue("s_khz") <= 22049) Set("s_khz", snd_gus_active == 1 ? 19293 : 11025);
        Menu_PutAltText(220, y, Cvar_TextByName("s_khz"));
        break;
      case VSYNC: PutOnOff(220, y, VSyncState()); break;
      case NONE: Menu_PutAltText(220, y, "DISABLED"); break;
      default: PutOnOff(220, y, IntValue(name) != 0); break;
    }
  }
  Menu_PutChar(200, 32 + 8 * O.extended_cursor, Menu_ItemCursor());
}

void Menu_ExtendedInput(int key) {
  switch (key) {
    case K_ESCAPE: Menu_OpenOptions(); break;
    case K_UPARROW:
      Menu_SoundMove();
      Step(&O.extended_cursor, EXTENDED_ROWS, -1);
      break;
    case K_DOWNARROW:
      Menu_SoundMove();
      Step(&O.extended_cursor, EXTENDED_ROWS, 1);
      break;
    case K_LEFTARROW: AdjustExtended(-1); break;
    case K_RIGHTARROW: AdjustExtended(1); break;
    case K_ENTER: {
      menu_playentersound = 1;
      const extended_row &row = kExtendedRows[O.extended_cursor];
      // Rows not marked for ENTER only give the sound; of these, mouse filtering can still be
      // changed with the arrows.
      if (!row.enter) break;
      // These two have more than an on and off state, so ENTER moves them one step up, as the
      // right arrow does. The vertical sync has no variable name to flip and is toggled through
      // its own pair of functions.
      if (row.kind == FOV || row.kind == RATE) AdjustExtended(1);
      else if (row.kind == VSYNC) SetVSync(!VSyncState());
      else ChangeExtended(O.extended_cursor, 1, true);
      break;
    }
  }
}

// --- keys --------------------------------------------------------------------

void Menu_OpenKeys() { Menu_Enter(MENU_KEYS); }

void Menu_DrawKeys() {
  Menu_PutTitle("gfx/ttl_cstm.lmp");
  if (O.waiting_for_key)
    Menu_PutAltText(12, 32, "Press a key or button for this action");
  else
    Menu_PutAltText(18, 32, "Enter to change, backspace to clear");
  for (int row = 0; row < KEY_ROWS; row++) {
    int y = 48 + 8 * row;
    Menu_PutText(16, y, kKeyActions[row].label);
    int keys[2];
    // Looked up afresh on each draw, so a new binding shows as soon as its queued command has run.
    FindKeys(kKeyActions[row].command, keys);
    if (keys[0] == -1) {
      Menu_PutText(140, y, "???");
      continue;
    }
    const char *first = Key_NameForNum(keys[0]);
    Menu_PutText(140, y, first);
    if (keys[1] == -1) continue;
    // The second name's position depends on the length of the first. With a name of 5 characters,
    // "or" goes to 148 + 40 = 188 and the second key to 172 + 40 = 212, one character apart on
    // each side.
    int length = int(std::strlen(first));
    Menu_PutText(148 + 8 * length, y, "or");
    Menu_PutText(172 + 8 * length, y, Key_NameForNum(keys[1]));
  }
  Menu_PutChar(130, 48 + 8 * O.keys_cursor, O.waiting_for_key ? '=' : Menu_ItemCursor());
}

// Works in two modes. Normally keys move the cursor or edit the bindings of the chosen row; after
// ENTER the next key is captured, and it may be one that otherwise has a meaning here, such as an
// arrow.
void Menu_KeysInput(int key) {
  const char *command = kKeyActions[O.keys_cursor].command;
  if (O.waiting_for_key) {
    Menu_SoundMove();
    // ESCAPE and the backquote cancel the capture, so they can't be bound from this screen. The
    // bind command goes to the front of the queue, ahead of commands already waiting.
    if (key != K_ESCAPE && key != '`')
#if ENGINE_BVDOS
      Cbuf_PrependText(Str_Format("bind %s \"%s\"\n", Key_NameForNum(key), command));
#else
      Cbuf_PrependText(Str_Format("bind \"%s\" \"%s\"\n", Key_NameForNum(key), command));
#endif
    O.waiting_for_key = 0;
    return;
  }
  switch (key) {
    case K_ESCAPE: Menu_OpenOptions(); break;
    case K_UPARROW:
    case K_LEFTARROW:
      Menu_SoundMove();
      Step(&O.keys_cursor, KEY_ROWS, -1);
      break;
    case K_DOWNARROW:
    case K_RIGHTARROW:
      Menu_SoundMove();
      Step(&O.keys_cursor, KEY_ROWS, 1);
      break;
    case K_ENTER: {
      Menu_SoundChoose();
      int keys[2];
      FindKeys(command, keys);
      // With two keys already bound, both are cleared first, so the new key becomes the first one.
      // With one key bound, it is kept and the new key is added as the second.
      if (keys[1] != -1) UnbindCommand(command);
      O.waiting_for_key = 1;
      break;
    }
    case K_BACKSPACE:
    case K_DEL:
      Menu_SoundChoose();
      UnbindCommand(command);
      break;
  }
}

// --- video -------------------------------------------------------------------

void Menu_OpenVideo() { Menu_Enter(MENU_VIDEO); }

void Menu_DrawVideo() {
  // The screen belongs to the video driver, which may not supply one; then nothing is drawn, and
  // Menu_VideoInput ignores the keys in the same way.
  if (menu_video_draw) menu_video_draw();
}

void Menu_VideoInput(int key) {
  if (menu_video_key) menu_video_key(key);
}

// --- help --------------------------------------------------------------------

void Menu_OpenHelp() {
  Menu_Enter(MENU_HELP);
  O.help_page = 0;
}

void Menu_DrawHelp() {
  char name[32];
  // The page number goes straight into the file name, so the pictures are numbered from 0 to
  // HELP_PAGES - 1.
  Com_sprintf(name, sizeof name, "gfx/help%i.lmp", O.help_page);
  Menu_PutPic(0, 0, Draw_CachePic(name));
}

void Menu_HelpInput(int key) {
  switch (key) {
    case K_ESCAPE: Menu_OpenMain(); break;
    case K_UPARROW:
    case K_RIGHTARROW:
      menu_playentersound = 1;
      Step(&O.help_page, HELP_PAGES, 1);
      break;
    case K_DOWNARROW:
    case K_LEFTARROW:
      menu_playentersound = 1;
      Step(&O.help_page, HELP_PAGES, -1);
      break;
  }
}

// --- quit --------------------------------------------------------------------

void Menu_OpenQuit() {
  // Asking again while the question is on screen must change nothing. Otherwise the quit screen
  // would be recorded as its own prior screen, and answering no would lead back to it.
  if (menu_screen == MENU_QUIT && key_dest == key_menu) return;
  // Both values have to be read before Menu_Enter switches to the quit screen and overwrites them.
  O.quit_from_menu = key_dest == key_menu;
  O.quit_prior_screen = menu_screen;
  Menu_Enter(MENU_QUIT);
  O.quit_message = Sys_Random() & 7;
}

void Menu_DrawQuit() {
  // Draws the screen the question was asked from as a background, by making it the active one for
  // a single nested draw. Testing for MENU_QUIT keeps that draw from calling this function again
  // without end.
  if (O.quit_from_menu && O.quit_prior_screen != MENU_QUIT) {
    menu_screen = O.quit_prior_screen;
    menu_recursive_draw = 1;
    Menu_DrawActive();
    // Has to be put back straight after the nested draw, or the next key would go to the
    // background screen instead of the quit question.
    menu_screen = MENU_QUIT;
  }
#if ENGINE_BVDOS
  Menu_PutTextBox(0, 0, 38, 23);
  const int lines = int(sizeof kQuitPage / sizeof kQuitPage[0]);
  for (int i = 0; i < lines && i < 25; i++) {
    const char *line = kQuitPage[i];
    // Skips an empty string, which has no font character; without the test, line + 1 would point
    // past its terminating zero.
    if (!line[0]) continue;
    if (line[0] == '0')
      Menu_PutText(16, 12 + 8 * i, line + 1);
    else
      Menu_PutAltText(16, 12 + 8 * i, line + 1);
  }
#else
  Menu_PutTextBox(56, 76, 24, 4);
  for (int i = 0; i < 4; i++) Menu_PutAltText(64, 84 + 8 * i, kQuitMessages[O.quit_message][i]);
#endif
}

void Menu_QuitInput(int key) {
  switch (key) {
    case 'y':
    case 'Y':
    case K_ENTER:
      // The connection is closed, and outside the internet client the local server is shut down,
      // before the program ends.
      key_dest = key_console;
      CL_CloseConnection();
#if !ENGINE_BVDOS
      Host_ShutdownServer(0);
#endif
      // There is no break after this, so if the call did return, control would go on into the case
      // for "no".
      Sys_QuitToDos();
    case 'n':
    case 'N':
    case K_ESCAPE:
      // Answering no restores the earlier menu screen, or closes the menu and returns the keyboard
      // to the game if the question was asked from outside the menus.
      if (O.quit_from_menu) {
        menu_screen = O.quit_prior_screen;
        menu_playentersound = 1;
      } else {
        key_dest = key_game;
        menu_screen = MENU_NONE;
      }
      break;
  }
}

// The options screens' cursors and modes start again with the menus.
void Menu_ResetOptions() { O = options_state{}; }

#if ENGINE_BVDOS
// The quit command of the internet client.
void CL_OpenQuitMenu() { Menu_OpenQuit(); }
#endif
