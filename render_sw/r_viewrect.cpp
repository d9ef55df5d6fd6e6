// The view rectangle inside the screen for viewsize, the intermission
// and the two-view mode.
#include "client/client.h"
#include "core/cvar.h"
#include "render_sw/render.h"

// Scales the full screen by viewsize, capped at 100, fits the result above the status bar's lines
// and centres it there, while an intermission takes the whole screen.
void R_FitViewRect(const pixelrect &full, pixelrect *out, int statusbar_lines) {
  float size = Cvar_FloatByName("viewsize");
  if (size > 100) size = 100;
  if (cl.intermission) {
    size = 100;
    statusbar_lines = 0;
  }
  size /= 100;
  int h = full.height - statusbar_lines;
  out->width = int(float(full.width) * size);
  // On a 320-pixel screen the minimum of 96 makes size 0.3, so the height follows in proportion.
  if (out->width < 96) {
    size = 96.0f / float(full.width);
    out->width = 96;
  }
  out->width &= ~7;
  out->height = int(float(full.height) * size);
  if (out->height > h) out->height = h;
  out->height &= ~1;
  out->x = (full.width - out->width) / 2;
  out->y = (h - out->height) / 2;
  if (Cvar_FloatByName("lcd_x") != 0) {
    out->y >>= 1;
    out->height >>= 1;
  }
}
