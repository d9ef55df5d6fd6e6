// Seam for 2D drawing, the screen and the video layer until they are built:
// nothing is drawn and no mode is set.
#include "render_sw/draw.h"
#include "render_sw/screen.h"
#include "render_sw/vid.h"

vid_info vid;
int32_t scr_loading_block;

void Draw_CharCell(int, int, int) {}
void Draw_ConBackdrop(int) {}
void Draw_DiscOn() {}
void Draw_DiscOff() {}
void SCR_ComposeFrame() {}
void SCR_LoadingEnd() {}
