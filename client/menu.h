// Menu framework: the keys that reach the menus.
#pragma once

// ESCAPE outside the menus, and console keys during demo playback.
void Menu_Toggle();
// Every key press while the menu has the keyboard.
void Menu_DispatchKey(int key);
void Menu_Startup();
// The quit screen of the menus.
void Menu_OpenQuit();
// The server browser's lines rebuilt after a query ended while the menu
// held the keyboard.
void Menu_BrowserListChanged();
