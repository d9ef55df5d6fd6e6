// Entry points of the GL renderer's parts that are not built yet: each
// does nothing, and leaves this file when its part lands.
#include "client/client.h"
#include "render_gl/gl_render.h"
#include "render_sw/render.h"
#include "render_sw/vid.h"
#include "sim/modeldata.h"

// The player skins.
void R_TranslateSkin(int) {}
