// Screen composition: every frame in a fixed order (view size, console
// slide, the 3D view, the 2D overlays, the present), the loading plaque,
// the yes/no question and the screenshot command.
#pragma once

#include <cstdint>

#include "render_sw/vid.h"

// Nonzero while screen updates are held (loading).
extern int32_t scr_loading_block;
// The 3D view's rectangle in the frame.
extern pixelrect scr_vrect;
// Lines the status bar covers at the bottom: 0, 24 or 48.
extern int32_t scr_sbar_lines;
// The present step copies the whole frame this time.
extern int32_t scr_copy_everything;
// Frames since the last full redraw; below the page count a frame is
// redrawn whole.
extern int32_t scr_full_update;
// The console's current height in pixels.
extern float scr_con_current;
// Seconds the centre message stays on screen.
extern float scr_centertime_off;
// Frames the screen has counted.
extern int32_t scr_framecount;

// Variables, commands and the icons.
void SCR_Setup();
// The screen update.
void SCR_ComposeFrame();
// The loading plaque around a level change; the end releases held updates.
void SCR_LoadingBegin();
void SCR_LoadingEnd();
// A centred message.
void SCR_SetCenterPrint(const char *text);
// Shows the question and waits for 'y', 'n' or Escape; 1 for yes.
int SCR_AskYesNo(const char *text);
// The vertical field of view for a horizontal one and a view size.
float SCR_VerticalFov(float fov_x, float width, float height);
// Writes pixels (width x height, rows row_stride apart) as an 8-bit PCX
// file in the game directory; false when it was not written.  The internet
// client takes the rows from the last to the first (pictures read back
// from GL) and, with upload set, hands the file to the upload to the
// server instead.
bool SCR_WritePCX(const char *name, const uint8_t *pixels, int width, int height, int row_stride,
                  const uint8_t *palette, int upload = 0);
// The internet client's remote screenshot: the command "snap", which a
// server sends when it wants a picture of the client's screen.
void SCR_Snap_f();
// The base palette's index nearest a colour (lowest index on ties); the
// last query is remembered.
int Snap_BestColor(int r, int g, int b);
// Stamps text into a bottom-up image of rows stride bytes apart, the
// characters' tops on row y, 8 pixels apart from x; characters outside the
// image's width are left out.
void Snap_DrawString(const char *text, uint8_t *image, int x, int y, int stride, int width);
