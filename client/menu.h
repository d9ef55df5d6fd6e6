// Menu framework: the keys that reach the menus.
#pragma once

#include <cstdint>

// ESCAPE outside the menus, and console keys during demo playback.
void Menu_Toggle();
// Every key press while the menu has the keyboard.
void Menu_DispatchKey(int key);
void Menu_Startup();
// The quit screen of the menus.
void Menu_OpenQuit();

// The open screen (0: none).  A connection screen sets the return state
// before it connects; a net driver whose connect fails sets key_dest to
// the menu, reopens menu_return_screen when menu_return_on_error is set,
// and leaves the reason for the screen to show.
extern int32_t menu_screen;
extern int32_t menu_return_screen;
extern int32_t menu_return_on_error;
extern char menu_return_reason[32];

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
