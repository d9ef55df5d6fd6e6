// Menu framework: the drawing helpers on the centred 320-wide canvas, the
// per-frame draw, the key dispatch, the menu commands, and the main,
// single-player, load, save and demo-list screens.  The internet client
// keeps the main menu, with the notice that it is for internet play only
// in place of the single-player screen.
#include "client/menu.h"

#include <cstdio>
#include <cstring>

#if ENGINE_BVDOS
#include "bvclient/client.h"
#else
#include "client/client.h"
#include "sim/server.h"
#endif
#include "client/menu_local.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/fconv.h"
#include "core/files.h"
#include "core/host.h"
#include "core/keys.h"
#include "render_sw/draw.h"
#include "render_sw/screen.h"
#include "render_sw/vid.h"
#include "sound/sound.h"

// Keeps one current screen number that steers both drawing and keys: Menu_DrawActive and
// Menu_DispatchKey switch on menu_screen, and a screen changes simply by storing another number
// there. Opening goes through Menu_Enter, which also takes the keyboard by setting key_dest;
// closing hands key_dest back to the game and stores MENU_NONE. Actions on the game are mostly
// queued as console text, so they run after the key handler has returned. Cursors and save slots
// live in M and survive a screen being closed and reopened. Menu_Startup must run first, since it
// sets the item count that cursor wrapping depends on.
int32_t menu_screen;
int32_t menu_return_screen;
int32_t menu_return_on_error;
char menu_return_reason[32];
// The demo loop index parked by Menu_OpenMain while the menu is up, -1 for no loop; LeaveMain puts
// it back.
int32_t menu_saved_demoloop;
// A request, not a sound: Menu_DrawActive plays the choose sound once after the next screen is
// drawn, then clears it.
int32_t menu_playentersound;
// Set to make the next Menu_DrawActive skip the background, so one screen can be drawn over
// another; that call clears it.
int32_t menu_recursive_draw;
// Filled by Menu_BuildTranslation and read by Menu_PutTransPicRemap, so build it before drawing a
// remapped picture.
uint8_t menu_translation[256];
void (*menu_video_draw)();
void (*menu_video_key)(int key);

namespace {
enum { SAVE_SLOTS = 12, SAVE_TEXT_SIZE = 40, DEMO_ROWS = 34 };

// One row of the load and save screens, refilled by ScanSaves each time either opens.
struct save_slot {
  char text[SAVE_TEXT_SIZE];
  // 1 once the slot's file could be opened, whatever its contents; LoadInput refuses a slot with
  // 0, SaveInput does not look.
  int32_t loadable;
};

// The velmora modification's chapters, each replayed from a demo of its own.
struct demo_row {
  const char *demo;
  const char *title;
};
// The row order is both the screen order and what demo_cursor indexes. DEMO_ROWS must equal the
// number of entries: a shorter list would leave null titles for DrawDemos to read.
const demo_row kDemoRows[DEMO_ROWS] = {
    {"velch01", "The Drowned Gate"},      {"velch02", "Ash on the Water"},
    {"velch03", "Lantern Road"},          {"velch04", "The Salt Cellars"},
    {"velch05", "A Door of Bone"},        {"velch06", "Hollow Bells"},
    {"velch07", "The Reed Maze"},         {"velch08", "Cinder Walk"},
    {"velch09", "Under the Weir"},        {"velch10", "The Glass Orchard"},
    {"velch11", "Night of Moths"},        {"velch12", "The Sunken Chapel"},
    {"velch13", "Iron Lullaby"},          {"velch14", "The Tallow Mill"},
    {"velch15", "Crow Parliament"},       {"velch16", "Below the Kiln"},
    {"velch17", "The Weeping Stair"},     {"velch18", "Rust Harvest"},
    {"velch19", "The Quiet Forge"},       {"velch20", "Breakwater"},
    {"velch21", "The Pale Ferry"},        {"velch22", "Thorn Cloister"},
    {"velch23", "Embers of Velmora"},     {"velch24", "The Hanging Archive"},
    {"velch25", "Mire Lights"},           {"velch26", "The Chain Vault"},
    {"velch27", "Storm Cistern"},         {"velch28", "The Last Lamplighter"},
    {"velch29", "Gallows Tide"},          {"velch30", "The Broken Choir"},
    {"velch31", "Heart of the Marsh"},    {"velch32", "The Ninth Lock"},
    {"velch33", "Dawn over Velmora"},     {"velch34", "Epilogue"},
};
const char kVelmoraFirstMap[] = "maps/vel1m3.bsp";
const char kVelmoraOpeningDemo[] = "velopen.dem";
const char kVelmoraCreditsDemo[] = "velcred.dem";

struct menu_state {
  int main_cursor;
  // The count the main cursor wraps at: 5 from Menu_Startup, 6 once Menu_OpenMain runs with
  // game_velmora set.
  int main_items;
  int singleplayer_cursor;
  int save_cursor;  // shared by the load and save screens
  int demo_cursor;
  save_slot saves[SAVE_SLOTS];
  // Entry i holds i; the unmodified source that Menu_BuildTranslation copies its colour runs from.
  uint8_t identity[256];
};
menu_state M;

// The left margin that centres the 320-wide canvas: at a width of 640 it is 160, at 320 it is 0.
// The Menu_Put helpers add it, so callers pass canvas coordinates and must not add it themselves.
int Shift() { return (vid.width - 320) >> 1; }

// Moves a cursor and wraps it at both ends. With count 3, going down from 2 gives 3 and so 0;
// going up from 0 gives -1 and so 2. It wraps to the far end, not by the excess, so it suits steps
// of one, and count must be at least 1.
void Step(int *cursor, int count, int by) {
  *cursor += by;
  if (*cursor < 0) *cursor = count - 1;
  if (*cursor >= count) *cursor = 0;
}

#if !ENGINE_BVDOS
// Tests for a game file by opening it and closing it again at once, so no handle stays open.
bool CanOpen(const char *name) {
  int handle;
  COM_OpenHandle(name, &handle);
  if (handle == -1) return false;
  COM_CloseHandle(handle);
  return true;
}
#endif

// --- main ------------------------------------------------------------------

void DrawMain() {
  Menu_PutPlaque();
  Menu_PutTitle("gfx/ttl_main.lmp");
  Menu_PutTransPic(72, 32, Draw_CachePic("gfx/mainmenu.lmp"));
  // Items are 20 pixels apart, so the spinner for cursor 3 stands at y 92.
  Menu_PutSpinner(54, 32 + M.main_cursor * 20);
}

#if ENGINE_BVDOS
// Leaving the menu for the game: the demo loop index comes back, and the
// loop goes on while nothing else plays.
void LeaveMain() {
  key_dest = key_game;
  menu_screen = MENU_NONE;
  CL_SetDemoLoopIndex(menu_saved_demoloop);
  // A loop index of -1 means no loop was parked. The next demo starts only when none is playing
  // and the client is idle, so closing the menu does not interrupt a game.
  if (menu_saved_demoloop != -1 && !cls.demoplayback && cls.state == ca_idle) CL_PlayNextDemo();
  CL_ChatStateChanged(0);
}

// The first two items: the internet-only notice and the server browser.
void OpenFirstItem() { menu_screen = MENU_SINGLEPLAYER; }
void OpenSecondItem() { Menu_OpenBrowser(); }

// --- internet-only notice --------------------------------------------------

void DrawNotice() {
  Menu_PutPlaque();
  Menu_PutTitle("gfx/ttl_sgl.lmp");
  // Width counts 8-pixel characters and is drawn in pairs: 23 becomes 12 columns, 192 pixels
  // between the side borders.
  Menu_PutTextBox(60, 80, 23, 4);
  Menu_PutText(92, 96, "BrelkVale is for");
  Menu_PutText(88, 104, "Internet play only");
}

// Enter and Escape both go back to the main menu; other keys are ignored.
void NoticeInput(int key) {
  if (key == K_ENTER || key == K_ESCAPE) menu_screen = MENU_MAIN;
}
#else
// The first two items: single player and multiplayer.
void OpenFirstItem() { Menu_OpenSinglePlayer(); }
void OpenSecondItem() { Menu_OpenMultiPlayer(); }


// Leaving the menu for the game: the demo loop comes back when it may.
void LeaveMain() {
  key_dest = key_game;
  menu_screen = MENU_NONE;
  // With demos turned off or blocked, the parked index is dropped and the loop ends here instead
  // of resuming.
  if (Cvar_FloatByName("cl_demos") == 0 || startdemos_blocked) {
    cls.demonum = -1;
    return;
  }
  cls.demonum = menu_saved_demoloop;
  // The demo goes on only when there is a loop, nothing is playing and no server is connected;
  // otherwise the restored index just waits.
  if (cls.demonum != -1 && !cls.demoplayback && cls.state != ca_online) CL_PlayNextDemo();
}

// Enter on the velmora main menu, whose six items follow a different order from the standard five.
// Items that need the modification's own files check for one of them first and do nothing when it
// cannot be opened.
void ChooseVelmoraItem(int item) {
  switch (item) {
    case 0:
      if (CanOpen(kVelmoraFirstMap)) Menu_OpenSinglePlayer();
      break;
    case 1:
      if (CanOpen(kVelmoraOpeningDemo)) Menu_OpenDemos();
      break;
    case 2: Menu_OpenMultiPlayer(); break;
    case 3: Menu_OpenOptions(); break;
    case 4:
      if (!CanOpen(kVelmoraCreditsDemo)) break;
      key_dest = key_game;
      // Queued ahead of playdemo, so a running local server is shut down before the demo starts.
      if (sv.active) Cbuf_AddText("disconnect\n");
      Cbuf_AddText(Str_Format("playdemo %s\n", kVelmoraCreditsDemo));
      break;
    case 5: Menu_OpenQuit(); break;
  }
}


// --- single player ---------------------------------------------------------

void DrawSinglePlayer() {
  Menu_PutPlaque();
  Menu_PutTitle("gfx/ttl_sgl.lmp");
  Menu_PutTransPic(72, 32, Draw_CachePic("gfx/sp_menu.lmp"));
  Menu_PutSpinner(54, 32 + M.singleplayer_cursor * 20);
}

void StartNewGame() {
  // Only a running local game is worth a question; answering no leaves the menu as it was.
  if (sv.active && !SCR_AskYesNo("Are you sure you want to\nstart a new game?\n")) return;
  key_dest = key_game;
  if (sv.active) Cbuf_AddText("disconnect\n");
  // The commands run in the order queued: the old game ends, the player limit becomes 1, and only
  // then does the map start under that limit.
  Cbuf_AddText("maxplayers 1\n");
  Cbuf_AddText(game_velmora ? "map velstart\n" : "map start\n");
}

void SinglePlayerInput(int key) {
  switch (key) {
    case K_ESCAPE: Menu_OpenMain(); break;
    case K_DOWNARROW:
      Menu_SoundMove();
      Step(&M.singleplayer_cursor, 3, 1);
      break;
    case K_UPARROW:
      Menu_SoundMove();
      Step(&M.singleplayer_cursor, 3, -1);
      break;
    case K_ENTER:
      // Asks for the sound at the next menu draw instead of playing it here, so it follows the
      // drawing of the screen being opened.
      menu_playentersound = 1;
      if (M.singleplayer_cursor == 0) StartNewGame();
      if (M.singleplayer_cursor == 1) Menu_OpenLoad();
      if (M.singleplayer_cursor == 2) Menu_OpenSave();
      break;
  }
}

// --- load and save ---------------------------------------------------------

// The slot texts: each save file's comment (its second line), underscores
// shown as blanks, cut to 39 characters.
void ScanSaves() {
  // Each slot is first set to unused, so every early continue below leaves a complete row that
  // cannot be loaded.
  for (int i = 0; i < SAVE_SLOTS; i++) {
    save_slot &slot = M.saves[i];
    Str_AssignBounded(slot.text, "--- UNUSED SLOT ---", sizeof slot.text);
    slot.loadable = 0;
    char path[FS_PATH_SIZE];
    // Slot 3 is s3.sav in the game directory, the same name the load and save commands are given.
    // A path that would be cut short is skipped, since it would name some other file.
    if (Com_sprintf(path, sizeof path, "%s/s%i.sav", game_dir, i) >= int(sizeof path)) continue;
    std::FILE *f = std::fopen(path, "r");
    if (!f) continue;
    int version = 0;
    char comment[80] = "";
    // The version line must be read before the comment, and its value is not checked. A %s read
    // stops at white space, which is why the comment holds underscores for blanks; 79 characters
    // plus the terminator fill the buffer. If either read fails the text is left empty.
    if (std::fscanf(f, "%i\n", &version) == 1 && std::fscanf(f, "%79s\n", comment) != 1)
      comment[0] = 0;
    std::fclose(f);
    Str_AssignBounded(slot.text, comment, SAVE_TEXT_SIZE);
    for (char *c = slot.text; *c; c++)
      if (*c == '_') *c = ' ';
    // Reached for any file that opened, so a save with an unreadable comment shows a blank row but
    // can still be chosen.
    slot.loadable = 1;
  }
}

void DrawSaveSlots(const char *title) {
  Menu_PutTitle(title);
  // Rows are 8 pixels apart from y 32, so slot 11 is at y 120; the cursor takes the character cell
  // to the left of the text.
  for (int i = 0; i < SAVE_SLOTS; i++) Menu_PutAltText(16, 32 + 8 * i, M.saves[i].text);
  Menu_PutChar(8, 32 + 8 * M.save_cursor, Menu_ItemCursor());
}

// The keys both slot screens share; true when the key was one of them.
bool SlotKeys(int key) {
  switch (key) {
    case K_ESCAPE: Menu_OpenSinglePlayer(); return true;
    case K_UPARROW:
    case K_LEFTARROW:
      Menu_SoundMove();
      Step(&M.save_cursor, SAVE_SLOTS, -1);
      return true;
    case K_DOWNARROW:
    case K_RIGHTARROW:
      Menu_SoundMove();
      Step(&M.save_cursor, SAVE_SLOTS, 1);
      return true;
  }
  return false;
}

void LoadInput(int key) {
  // SlotKeys runs first and may act on the key; whatever it did not take is dropped unless it is
  // Enter.
  if (SlotKeys(key) || key != K_ENTER) return;
  Menu_SoundChoose();
  // An unused slot still gives the choose sound but leaves the screen open.
  if (!M.saves[M.save_cursor].loadable) return;
  menu_screen = MENU_NONE;
  key_dest = key_game;
  SCR_LoadingBegin();
  // Both game modes are switched off ahead of the load, on one line, so the saved game comes back
  // as single player.
  Cbuf_AddText(Str_Format("deathmatch 0; coop 0;load s%i\n", M.save_cursor));
}

// Unlike loading, any slot will do: an unused one is created and a used one is written over
// without a question. Menu_OpenSave has already checked that saving is possible.
void SaveInput(int key) {
  if (SlotKeys(key) || key != K_ENTER) return;
  menu_screen = MENU_NONE;
  key_dest = key_game;
  Cbuf_AddText(Str_Format("save s%i\n", M.save_cursor));
}

// --- demo list -------------------------------------------------------------

void DrawDemos() {
  for (int i = 0; i < DEMO_ROWS; i++) Menu_PutAltText(16, 16 + 8 * i, kDemoRows[i].title);
  Menu_PutChar(8, 16 + 8 * M.demo_cursor, Menu_ItemCursor());
}

// Enter closes the menu and queues playdemo for the row's demo name; unlike the main menu's
// velmora items, it does not check first that the file exists.
void DemosInput(int key) {
  switch (key) {
    case K_ESCAPE: Menu_OpenMain(); break;
    case K_UPARROW:
    case K_LEFTARROW:
      Menu_SoundMove();
      Step(&M.demo_cursor, DEMO_ROWS, -1);
      break;
    case K_DOWNARROW:
    case K_RIGHTARROW:
      Menu_SoundMove();
      Step(&M.demo_cursor, DEMO_ROWS, 1);
      break;
    case K_ENTER:
      Menu_SoundChoose();
      key_dest = key_game;
      menu_screen = MENU_NONE;
      Cbuf_AddText(Str_Format("playdemo %s\n", kDemoRows[M.demo_cursor].demo));
      break;
  }
}
#endif

// Letters open an item directly without moving the cursor, while Enter acts on the cursor's item.
void MainInput(int key) {
  switch (key) {
    case K_ESCAPE: LeaveMain(); break;
    case K_DOWNARROW:
      Menu_SoundMove();
      Step(&M.main_cursor, M.main_items, 1);
      break;
    case K_UPARROW:
      Menu_SoundMove();
      Step(&M.main_cursor, M.main_items, -1);
      break;
    case 's': OpenFirstItem(); break;
    case 'm': OpenSecondItem(); break;
    case 'o': Menu_OpenOptions(); break;
    case 'h': Menu_OpenHelp(); break;
    case 'q': Menu_OpenQuit(); break;
    case K_ENTER:
      menu_playentersound = 1;
#if !ENGINE_BVDOS
      // The velmora item order differs, so the cursor must not reach the standard switch below.
      if (game_velmora) {
        ChooseVelmoraItem(M.main_cursor);
        break;
      }
#endif
      switch (M.main_cursor) {
        case 0: OpenFirstItem(); break;
        case 1: OpenSecondItem(); break;
        case 2: Menu_OpenOptions(); break;
        case 3: Menu_OpenHelp(); break;
        case 4: Menu_OpenQuit(); break;
      }
      break;
  }
}
}  // namespace

// --- shared helpers ----------------------------------------------------------

void Menu_PutChar(int x, int y, int code) { Draw_CharCell(x + Shift(), y, code); }

void Menu_PutText(int x, int y, const char *text) {
  // The cast keeps characters above 127 as codes 128 to 255; a signed char would pass them on as
  // negative numbers.
  for (; *text; text++, x += 8) Menu_PutChar(x, y, static_cast<uint8_t>(*text));
}

void Menu_PutAltText(int x, int y, const char *text) {
  // Flipping bit 7 picks the same character from the other half of the 256-character set: 'A', 65,
  // becomes 193.
  for (; *text; text++, x += 8) Menu_PutChar(x, y, static_cast<uint8_t>(*text) ^ 128);
}

void Menu_PutPic(int x, int y, const pic *p) { Draw_Pic(x + Shift(), y, p); }
void Menu_PutTransPic(int x, int y, const pic *p) { Draw_TransPic(x + Shift(), y, p); }
void Menu_PutTransPicRemap(int x, int y, const pic *p) {
  Draw_TransPicRemap(x + Shift(), y, p, menu_translation);
}

// Takes the first palette index of each 16-colour run, not a colour number. Entries 16..31 become
// the top run and 96..111 the bottom run; all others map to themselves.
void Menu_BuildTranslation(int top, int bottom) {
  // The colour variable is free text: keep both 16-entry runs inside the
  // table whatever it held.
  auto clamp = [](int start) { return start < 0 ? 0 : start > 240 ? 240 : start; };
  top = clamp(top);
  bottom = clamp(bottom);
  for (int i = 0; i < 256; i++) M.identity[i] = uint8_t(i);
  std::memcpy(menu_translation, M.identity, sizeof menu_translation);
  // Reads from the identity table, not from the one being written: with bottom 16, reading
  // menu_translation would pick up the top colours just stored there. Runs starting above 127 are
  // copied backwards, so for start 208 entry 16 gets 223 and entry 31 gets 208. The highest start,
  // 240, ends exactly at 255.
  auto copy_run = [](int to, int start) {
    for (int j = 0; j < 16; j++)
      menu_translation[to + j] = start > 127 ? M.identity[start + 15 - j] : M.identity[start + j];
  };
  copy_run(16, top);
  copy_run(96, bottom);
}

// Draws a frame in three passes: left edge, middle columns, right edge. The inside is lines rows
// of 8 pixels and width characters, an odd width rounded up to the next even one; a width of 0 or
// less leaves only the two edges. With 4 lines the bottom border is at y + 40.
void Menu_PutTextBox(int x, int y, int width, int lines) {
  int cy = y;
  Menu_PutTransPic(x, cy, Draw_CachePic("gfx/box_tl.lmp"));
  // The row advances inside the argument, so after the loop cy is the last inside row and the
  // bottom piece goes 8 below it.
  for (int n = 0; n < lines; n++) Menu_PutTransPic(x, cy += 8, Draw_CachePic("gfx/box_ml.lmp"));
  Menu_PutTransPic(x, cy + 8, Draw_CachePic("gfx/box_bl.lmp"));
  int cx = x + 8;
  for (; width > 0; width -= 2, cx += 16) {
    // The previous column left cy at its last row, so each column starts again from the top.
    cy = y;
    Menu_PutTransPic(cx, cy, Draw_CachePic("gfx/box_tm.lmp"));
    for (int n = 0; n < lines; n++)
      Menu_PutTransPic(cx, cy += 8, Draw_CachePic(n == 0 ? "gfx/box_mm.lmp" : "gfx/box_mm2.lmp"));
    Menu_PutTransPic(cx, cy + 8, Draw_CachePic("gfx/box_bm.lmp"));
  }
  cy = y;
  Menu_PutTransPic(cx, cy, Draw_CachePic("gfx/box_tr.lmp"));
  for (int n = 0; n < lines; n++) Menu_PutTransPic(cx, cy += 8, Draw_CachePic("gfx/box_mr.lmp"));
  Menu_PutTransPic(cx, cy + 8, Draw_CachePic("gfx/box_br.lmp"));
}

// Overwrites key_dest, so a caller that needs to know whether the menu was already open must test
// that first, as Menu_OpenMain does.
void Menu_Enter(int32_t screen) {
  key_dest = key_menu;
  menu_screen = screen;
  menu_playentersound = 1;
}

void Menu_SoundMove() { S_LocalSound("misc/menu1.wav"); }
void Menu_SoundChoose() { S_LocalSound("misc/menu2.wav"); }
void Menu_SoundChange() { S_LocalSound("misc/menu3.wav"); }

// Alternates between characters 12 and 13 four times a second: at clock 2.3, 9.2 is cut to 9,
// which is odd, giving 13.
int Menu_ItemCursor() { return 12 + (Float_TruncToInt(host_realclock * 4) & 1); }
int Menu_TextCursor() { return 10 + (Float_TruncToInt(host_realclock * 4) & 1); }

void Menu_PutSpinner(int x, int y) {
  char name[32];
  // Six pictures at ten a second: at clock 1.75, 17 % 6 + 1 picks menudot6.
  Com_sprintf(name, sizeof name, "gfx/menudot%i.lmp", Float_TruncToInt(host_realclock * 10) % 6 + 1);
  Menu_PutTransPic(x, y, Draw_CachePic(name));
}

void Menu_PutPlaque() { Menu_PutTransPic(16, 4, Draw_CachePic("gfx/bplaque.lmp")); }

// Returns the left edge in canvas coordinates, before centring, so a caller can line other items
// up with the title; a picture 128 wide gives 96.
int Menu_PutTitle(const char *name) {
  const pic *p = Draw_CachePic(name);
  int left = (320 - p->width) / 2;
  Menu_PutPic(left, 4, p);
  return left;
}

// Edits at the end of the text only. The result says whether the key was an editing key, not
// whether the text changed: backspace on empty text and a letter on full text both return true.
bool Menu_EditText(char *text, int limit, int key) {
  size_t length = std::strlen(text);
  if (key == K_BACKSPACE) {
    if (length) text[length - 1] = 0;
    return true;
  }
  if (key < 32 || key > 126) return false;
  // The limit leaves out the terminator, so the buffer must hold limit + 1 bytes.
  if (int(length) < limit) {
    text[length] = char(key);
    text[length + 1] = 0;
  }
  return true;
}

// --- open operations ---------------------------------------------------------

#if ENGINE_BVDOS
void Menu_OpenMain() {
  // Parks the loop only on entry from outside the menu. Coming back from a submenu the index is
  // already -1, and saving it again would lose the parked one.
  if (key_dest != key_menu) {
    menu_saved_demoloop = CL_DemoLoopIndex();
    CL_SetDemoLoopIndex(-1);
  }
  Menu_Enter(MENU_MAIN);
}
#else
void Menu_OpenMain() {
  if (game_velmora) M.main_items = 6;
  // Only on entry from outside the menu: when returning from a submenu demonum is already -1, and
  // saving it again would lose the parked index. While it is -1 the demo loop does not go on
  // behind the menu.
  if (key_dest != key_menu) {
    menu_saved_demoloop = cls.demonum;
    cls.demonum = -1;
  }
  Menu_Enter(MENU_MAIN);
}

void Menu_OpenSinglePlayer() { Menu_Enter(MENU_SINGLEPLAYER); }

void Menu_OpenLoad() {
  Menu_Enter(MENU_LOAD);
  // Read again at every opening, so saves made since the last visit show up.
  ScanSaves();
}

void Menu_OpenSave() {
  // Saving needs a running local server, a level not in intermission and a single-player game;
  // otherwise the current screen stays.
  if (!sv.active || cl.intermission || svs.maxclients != 1) return;
  Menu_Enter(MENU_SAVE);
  ScanSaves();
}

void Menu_OpenDemos() { Menu_Enter(MENU_DEMOS); }
#endif

// --- frame and keys ----------------------------------------------------------

void Menu_Toggle() {
  menu_playentersound = 1;
  if (key_dest == key_menu) {
    if (menu_screen != MENU_MAIN) {
      Menu_OpenMain();
      return;
    }
    key_dest = key_game;
    menu_screen = MENU_NONE;
    return;
  }
  if (key_dest == key_console) {
    Cmd_RunLine("toggleconsole", CmdOrigin_Local);
    return;
  }
#if ENGINE_BVDOS
  CL_ChatStateChanged(2);
#endif
  Menu_OpenMain();
}

void Menu_DrawActive() {
  if (menu_screen == MENU_NONE || key_dest != key_menu) return;
  // An overlaid draw keeps what is already on the screen; the flag serves for one call.
  if (menu_recursive_draw) {
    menu_recursive_draw = 0;
  } else {
    scr_copy_everything = 1;
    // With any part of the console showing, its backdrop fills the full height behind the menu;
    // otherwise the game view stays visible, dimmed.
    if (scr_con_current != 0) {
      Draw_ConBackdrop(vid.height);
      S_FeedMixer();
    } else {
      Draw_DimScreen();
    }
    scr_full_update = 0;
  }
  switch (menu_screen) {
    case MENU_MAIN: DrawMain(); break;
    case MENU_OPTIONS: Menu_DrawOptions(); break;
    case MENU_VIDEO: Menu_DrawVideo(); break;
    case MENU_KEYS: Menu_DrawKeys(); break;
    case MENU_HELP: Menu_DrawHelp(); break;
    case MENU_QUIT: Menu_DrawQuit(); break;
    case MENU_EXTENDED: Menu_DrawExtended(); break;
#if ENGINE_BVDOS
    case MENU_SINGLEPLAYER: DrawNotice(); break;
#else
    case MENU_SINGLEPLAYER: DrawSinglePlayer(); break;
    case MENU_LOAD: DrawSaveSlots("gfx/p_load.lmp"); break;
    case MENU_SAVE: DrawSaveSlots("gfx/p_save.lmp"); break;
    case MENU_MULTIPLAYER: Menu_DrawMultiPlayer(); break;
    case MENU_SETUP: Menu_DrawSetup(); break;
    case MENU_NET: Menu_DrawNet(); break;
    case MENU_SERIALCONFIG: Menu_DrawSerialConfig(); break;
    case MENU_MODEMCONFIG: Menu_DrawModemConfig(); break;
    case MENU_LANCONFIG: Menu_DrawLanConfig(); break;
    case MENU_GAMEOPTIONS: Menu_DrawGameOptions(); break;
    case MENU_SEARCH: Menu_DrawSearch(); break;
    case MENU_SERVERLIST: Menu_DrawServerList(); break;
    case MENU_DEMOS: DrawDemos(); break;
#endif
    case MENU_BROWSER: Menu_DrawBrowser(); break;
    case MENU_BROWSERPAGE: Menu_DrawBrowserPage(); break;
  }
  // Played after the screen is drawn, so loading its pictures for the first time does not hold up
  // a sound already started.
  if (menu_playentersound) {
    Menu_SoundChoose();
    menu_playentersound = 0;
  }
  // Drawing may have loaded pictures from disk, so the mixer is topped up before the frame goes
  // on.
  S_FeedMixer();
}

// Passes a key to the screen that is current now; the handler may change menu_screen, which takes
// effect with the next key or draw. A screen without a case, such as MENU_SEARCH, ignores keys.
void Menu_DispatchKey(int key) {
  switch (menu_screen) {
    case MENU_MAIN: MainInput(key); break;
    case MENU_OPTIONS: Menu_OptionsInput(key); break;
    case MENU_VIDEO: Menu_VideoInput(key); break;
    case MENU_KEYS: Menu_KeysInput(key); break;
    case MENU_HELP: Menu_HelpInput(key); break;
    case MENU_QUIT: Menu_QuitInput(key); break;
    case MENU_EXTENDED: Menu_ExtendedInput(key); break;
#if ENGINE_BVDOS
    case MENU_SINGLEPLAYER: NoticeInput(key); break;
#else
    case MENU_SINGLEPLAYER: SinglePlayerInput(key); break;
    case MENU_LOAD: LoadInput(key); break;
    case MENU_SAVE: SaveInput(key); break;
    case MENU_MULTIPLAYER: Menu_MultiPlayerInput(key); break;
    case MENU_SETUP: Menu_SetupInput(key); break;
    case MENU_NET: Menu_NetInput(key); break;
    case MENU_SERIALCONFIG: Menu_SerialConfigInput(key); break;
    case MENU_MODEMCONFIG: Menu_ModemConfigInput(key); break;
    case MENU_LANCONFIG: Menu_LanConfigInput(key); break;
    case MENU_GAMEOPTIONS: Menu_GameOptionsInput(key); break;
    case MENU_SERVERLIST: Menu_ServerListInput(key); break;
    case MENU_DEMOS: DemosInput(key); break;
#endif
    case MENU_BROWSER:
    // The browser's list and its page share one key handler, though each has its own draw
    // function.
    case MENU_BROWSERPAGE: Menu_BrowserInput(key); break;
  }
}

void Menu_Startup() {
  // Clears cursors, slots and the item count together, so the count must be set after it; Step
  // cannot wrap within zero items.
  M = menu_state{};
  M.main_items = 5;
  menu_screen = MENU_NONE;
  menu_playentersound = menu_recursive_draw = 0;
  // -1 means nothing is parked, so leaving the menu cannot start a demo loop that never ran.
  menu_saved_demoloop = -1;
  Menu_ResetOptions();
#if ENGINE_BVDOS
  Cmd_AddCommand("togglemenu", Menu_Toggle);
  Cmd_AddCommand("menu_main", Menu_OpenMain);
  Cmd_AddCommand("menu_options", Menu_OpenOptions);
  Cmd_AddCommand("menu_keys", Menu_OpenKeys);
  Cmd_AddCommand("menu_video", Menu_OpenVideo);
  Cmd_AddCommand("help", Menu_OpenHelp);
  Cmd_AddCommand("menu_quit", Menu_OpenQuit);
  Cmd_AddCommand("menu_extended", Menu_OpenExtended);
  Cmd_AddCommand("menu_gamespy", Menu_OpenBrowser);
#else
  Menu_ResetMulti();
  Cmd_AddCommand("togglemenu", Menu_Toggle);
  Cmd_AddCommand("menu_main", Menu_OpenMain);
  Cmd_AddCommand("menu_singleplayer", Menu_OpenSinglePlayer);
  Cmd_AddCommand("menu_load", Menu_OpenLoad);
  Cmd_AddCommand("menu_save", Menu_OpenSave);
  Cmd_AddCommand("menu_multiplayer", Menu_OpenMultiPlayer);
  Cmd_AddCommand("menu_setup", Menu_OpenSetup);
  Cmd_AddCommand("menu_options", Menu_OpenOptions);
  Cmd_AddCommand("menu_keys", Menu_OpenKeys);
  Cmd_AddCommand("menu_video", Menu_OpenVideo);
  Cmd_AddCommand("help", Menu_OpenHelp);
  Cmd_AddCommand("menu_quit", Menu_OpenQuit);
  Cmd_AddCommand("menu_extended", Menu_OpenExtended);
  Cmd_AddCommand("menu_demos", Menu_OpenDemos);
  Cmd_AddCommand("menu_gamespy", Menu_OpenBrowser);
#endif
}
