// Seam for the client modules not built yet (mouse and joystick): they do
// nothing.
#include "client/client.h"
#include "client/demo.h"
#include "client/input.h"
#include "client/menu.h"

void IN_AccumulateMove(move_cmd *) {}
void Menu_BrowserListChanged() {}
void IN_Setup() {}
void IN_PollButtons() {}
void IN_Close() {}
