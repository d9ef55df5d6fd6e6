// Seam for 2D drawing until it is built: nothing is drawn.
#include "render_sw/draw.h"

void Draw_DiscOn() {}
void Draw_DiscOff() {}
