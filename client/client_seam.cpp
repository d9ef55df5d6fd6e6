// Seam for the client modules not built yet (status bar): they do
// nothing.
#include "client/client.h"
#include "client/demo.h"
#include "client/menu.h"
#include "client/sbar.h"

void Sbar_MarkDirty() {}
void Menu_BrowserListChanged() {}
void Sbar_Startup() {}
void Sbar_Render() {}
void Sbar_DrawIntermission() {}
void Sbar_DrawFinale() {}
