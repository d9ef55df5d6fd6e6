// Seam for the client modules not built yet (status bar): they do
// nothing.
#include "client/client.h"
#include "client/demo.h"
#include "client/sbar.h"

void Sbar_MarkDirty() {}
void Sbar_Startup() {}
void Sbar_Render() {}
void Sbar_DrawIntermission() {}
void Sbar_DrawFinale() {}
