// The surface cache's size for a resolution.
#include "core/common.h"
#include "render_sw/render.h"

int D_SurfaceCacheSize(int width, int height) {
  if (int i = COM_ArgIndex("-surfcachesize"); i && i + 1 < COM_ArgTotal())
    return Str_ToInt(COM_ArgText(i + 1)) * 1024;
  int pixels = width * height;
  if (pixels <= 64000) return 0x400000;
  return pixels * 3 + 4002304;
}
