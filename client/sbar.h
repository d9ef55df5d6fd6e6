// Status bar and scoreboards.
#pragma once

void Sbar_Startup();
// Redraws the status bar on the next screen update.
void Sbar_MarkDirty();
