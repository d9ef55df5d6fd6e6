// Status bar and scoreboards.
#pragma once

void Sbar_Startup();
// Redraws the status bar on the next screen update.
void Sbar_MarkDirty();
// The status bar (when dirty or always on a full update), and the
// intermission and finale overlays.
void Sbar_Render();
void Sbar_DrawIntermission();
void Sbar_DrawFinale();
