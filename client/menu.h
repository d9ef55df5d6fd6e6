// Menu framework: the full-screen 2D screens drawn over the game on a
// 320-wide canvas (centred on wider modes), the keys that reach them while
// key_dest is key_menu, and the menu console commands.  The screens act on
// the game only by queueing console text, setting variables, storing key
// bindings and the serial settings, and by quitting.
#pragma once

#include <cstdint>

// The screens (menu_screen).  The internet client has no local server:
// no single-player, load, save, connection, new-game or demo-list screens;
// its screen 2 is a notice that the game is for internet play only, and
// multiplayer is the server browser.
#if ENGINE_BVDOS
enum : int32_t {
  MENU_NONE = 0,
  MENU_MAIN = 1,
  MENU_SINGLEPLAYER = 2,
  MENU_OPTIONS = 8,
  MENU_VIDEO = 9,
  MENU_KEYS = 10,
  MENU_HELP = 11,
  MENU_QUIT = 12,
  MENU_EXTENDED = 19,
  MENU_BROWSER = 20,
  MENU_BROWSERPAGE = 21,
};
#else
enum : int32_t {
  MENU_NONE = 0,
  MENU_MAIN = 1,
  MENU_SINGLEPLAYER = 2,
  MENU_LOAD = 3,
  MENU_SAVE = 4,
  MENU_MULTIPLAYER = 5,
  MENU_SETUP = 6,
  MENU_NET = 7,
  MENU_OPTIONS = 8,
  MENU_VIDEO = 9,
  MENU_KEYS = 10,
  MENU_HELP = 11,
  MENU_QUIT = 12,
  MENU_SERIALCONFIG = 13,
  MENU_MODEMCONFIG = 14,
  MENU_LANCONFIG = 15,
  MENU_GAMEOPTIONS = 16,
  MENU_SEARCH = 17,
  MENU_SERVERLIST = 18,
  MENU_EXTENDED = 19,
  MENU_DEMOS = 20,
  MENU_BROWSER = 21,
  MENU_BROWSERPAGE = 22,
};
#endif

// ESCAPE outside the menus and the togglemenu command.
void Menu_Toggle();
// Every key press while the menu has the keyboard.
void Menu_DispatchKey(int key);
// Host start-up: the menu commands (also on a dedicated server).
void Menu_Startup();

// The open screen (0: none).  A connection screen sets the return state
// before it connects; a net driver whose connect fails sets key_dest to
// the menu, reopens menu_return_screen when menu_return_on_error is set,
// and leaves the reason for the screen to show.
extern int32_t menu_screen;
extern int32_t menu_return_screen;
extern int32_t menu_return_on_error;
extern char menu_return_reason[32];
// The client's demo loop index saved when the menu opened from the game.
extern int32_t menu_saved_demoloop;

// The open menu screen, after the console.
void Menu_DrawActive();

// The screens' open operations (each takes the keyboard for the menu).
void Menu_OpenMain();
void Menu_OpenSinglePlayer();
void Menu_OpenLoad();
void Menu_OpenSave();
void Menu_OpenDemos();
void Menu_OpenMultiPlayer();
void Menu_OpenSetup();
void Menu_OpenNet();
void Menu_OpenSerialConfig();
void Menu_OpenModemConfig();
void Menu_OpenLanConfig();
void Menu_OpenGameOptions();
void Menu_OpenSearch();
void Menu_OpenServerList();
void Menu_OpenOptions();
void Menu_OpenExtended();
void Menu_OpenKeys();
void Menu_OpenVideo();
void Menu_OpenHelp();
// The server browser, first page (the browser's own module).
void Menu_OpenBrowser();
// The quit question; also the quit command's action on a client.
void Menu_OpenQuit();

struct pic;
// Drawing in menu coordinates: a 320-pixel canvas centred on wide modes.
void Menu_PutChar(int x, int y, int code);
void Menu_PutText(int x, int y, const char *text);
void Menu_PutAltText(int x, int y, const char *text);  // the highlighted font
void Menu_PutPic(int x, int y, const pic *p);
void Menu_PutTransPic(int x, int y, const pic *p);
// The transparent draw through the translation table.
void Menu_PutTransPicRemap(int x, int y, const pic *p);
// A framed box of width 8-pixel columns and lines text lines inside.
void Menu_PutTextBox(int x, int y, int width, int lines);
// The translation table for the player picture: rows 16..31 from the
// palette row starting at top, 96..111 from bottom (each clamped to
// 0..240); a start above 127 runs backwards.
void Menu_BuildTranslation(int top, int bottom);
extern uint8_t menu_translation[256];

// The video screen's entries, installed by the video driver at start-up.
extern void (*menu_video_draw)();
extern void (*menu_video_key)(int key);
// The server browser's lines rebuilt after a query ended while the menu
// held the keyboard.
void Menu_BrowserListChanged();
