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
