// What the menu's screen files share: the enter-sound and recursive-draw
// flags, the sounds, the blinking marks and each screen's draw and key
// operations.
#pragma once

#include <cstdint>

#include "client/menu.h"

// The next Menu_DrawActive plays the choose sound.
extern int32_t menu_playentersound;
// The quit screen draws the screen beneath it without a new background.
extern int32_t menu_recursive_draw;

// Sets key_dest to the menu, the screen and the enter-sound flag.
void Menu_Enter(int32_t screen);
// The cursor, choose and value-change sounds.
void Menu_SoundMove();
void Menu_SoundChoose();
void Menu_SoundChange();
// The blinking item cursor and text-entry cursor characters, and the
// spinning picture cursor at (x, y).
int Menu_ItemCursor();
int Menu_TextCursor();
void Menu_PutSpinner(int x, int y);
// "gfx/bplaque.lmp" at (16, 4) and a title picture centred at y 4; the
// title's left edge.
void Menu_PutPlaque();
int Menu_PutTitle(const char *name);
// Appends a printable key (32..126) to text while it has fewer than limit
// characters; BACKSPACE removes the last one.  True when the key was one
// of these.
bool Menu_EditText(char *text, int limit, int key);

// The cursors and fields of the screen files start again (start-up).
void Menu_ResetMulti();
void Menu_ResetOptions();

// Multiplayer and connection screens.
void Menu_DrawMultiPlayer();
void Menu_MultiPlayerInput(int key);
void Menu_DrawSetup();
void Menu_SetupInput(int key);
void Menu_DrawNet();
void Menu_NetInput(int key);
void Menu_DrawSerialConfig();
void Menu_SerialConfigInput(int key);
void Menu_DrawModemConfig();
void Menu_ModemConfigInput(int key);
void Menu_DrawLanConfig();
void Menu_LanConfigInput(int key);
void Menu_DrawGameOptions();
void Menu_GameOptionsInput(int key);
void Menu_DrawSearch();
void Menu_DrawServerList();
void Menu_ServerListInput(int key);

// Options, keys, video, help and quit screens.
void Menu_DrawOptions();
void Menu_OptionsInput(int key);
void Menu_DrawExtended();
void Menu_ExtendedInput(int key);
void Menu_DrawKeys();
void Menu_KeysInput(int key);
void Menu_DrawVideo();
void Menu_VideoInput(int key);
void Menu_DrawHelp();
void Menu_HelpInput(int key);
void Menu_DrawQuit();
void Menu_QuitInput(int key);

// The server browser: its first page and later pages, their keys, the
// lines built from the result tables, the rows per page of the video
// height, paging, the connect of a page row and a new query.
void Menu_DrawBrowser();
void Menu_DrawBrowserPage();
void Menu_BrowserInput(int key);
void Menu_BuildServerLines();
int Menu_BrowserRowsPerPage();
void Menu_BrowserPrevPage();
void Menu_BrowserNextPage();
void Menu_BrowserRunLine(int row);
void Menu_BrowserQuery();
