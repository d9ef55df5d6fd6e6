// Menu framework: the keys that reach the menus.
#pragma once

#include <cstdint>

// The screen the menu shows (a MENU_* value).
extern int32_t menu_screen;
// Set by the connection screens before a connect: a failing connect goes
// back to menu_return_screen and shows menu_return_reason there.
extern int32_t menu_return_screen;
extern int32_t menu_return_on_error;
extern char menu_return_reason[32];

// ESCAPE outside the menus, and console keys during demo playback.
void Menu_Toggle();
// Every key press while the menu has the keyboard.
void Menu_DispatchKey(int key);
void Menu_Startup();
// The quit screen of the menus.
void Menu_OpenQuit();

struct pic;
// The open menu screen, after the console.
void Menu_DrawActive();
void Menu_OpenOptions();
// Drawing in menu coordinates: a 320-pixel canvas centred on wide modes.
void Menu_PutChar(int x, int y, int code);
void Menu_PutText(int x, int y, const char *text);
void Menu_PutAltText(int x, int y, const char *text);  // the highlighted font
void Menu_PutPic(int x, int y, const pic *p);
void Menu_PutTransPic(int x, int y, const pic *p);
// The video screen's entries, installed by the video driver at start-up.
extern void (*menu_video_draw)();
extern void (*menu_video_key)(int key);
// The server browser's lines rebuilt after a query ended while the menu
// held the keyboard.
void Menu_BrowserListChanged();
