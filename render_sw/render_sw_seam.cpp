// Seam for the software renderer and the VESA modes until they are built:
// no VESA modes.
#include "render_sw/render.h"
#include "render_sw/vid.h"

void VID_InitExtra() {}
