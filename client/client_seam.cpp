// Seam for the client modules not built yet (status bar, mouse and
// joystick): they do nothing.
#include "client/client.h"
#include "client/demo.h"
#include "client/input.h"
#include "client/menu.h"
#include "client/sbar.h"

void Sbar_MarkDirty() {}
void IN_AccumulateMove(move_cmd *) {}
void Menu_BrowserListChanged() {}
void IN_Setup() {}
void IN_PollButtons() {}
void IN_Close() {}
void Sbar_Startup() {}
void Sbar_Render() {}
void Sbar_DrawIntermission() {}
void Sbar_DrawFinale() {}
