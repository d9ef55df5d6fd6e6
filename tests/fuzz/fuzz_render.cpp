// The software renderer drawing each map that the brush-model loader
// accepts: from its player start (or the centre of its bounds) in six
// directions, into a 320x200 view with its depth buffer and surface cache.
#include <cstdio>
#include <cstring>
#include <vector>

#include "client/client.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "fuzz_model.h"
#include "render_sw/particles.h"
#include "render_sw/r_local.h"
#include "render_sw/render.h"
#include "render_sw/vid.h"

namespace {

constexpr int W = 320, H = 200;

// The origin of the first info_player_start of the entity text; false
// when there is none.
bool PlayerStart(const char *text, float origin[3]) {
  for (const char *at = text; at && (at = std::strstr(at, "info_player_start"));) {
    const char *open = at, *close = std::strchr(at, '}');
    while (open > text && *open != '{') open--;
    const char *key = std::strstr(open, "\"origin\"");
    if (key && (!close || key < close) &&
        std::sscanf(key + 8, " \"%f %f %f\"", &origin[0], &origin[1], &origin[2]) == 3)
      return true;
    at = close;
  }
  return false;
}

void DrawMap(model *world) {
  static std::vector<uint8_t> frame(W * H), colormap(64 * 256), cache(1 << 20);
  static std::vector<uint16_t> depth(W * H);
  static bool started;
  if (!started) {
    started = true;
    Cbuf_Startup();
    Cmd_Startup();
    Cvar_Startup();
    V_Startup();
    R_Setup();
    for (int r = 0; r < 64; r++)
      for (int t = 0; t < 256; t++) colormap[r * 256 + t] = static_cast<uint8_t>(t ^ r);
  }
  // Start-up put the particles on the hunk above the first run's mark,
  // which that run freed: each map gets them anew, above its own.
  R_AllocParticles();
  vid.buffer = frame.data();
  vid.row_stride = vid.width = W;
  vid.height = H;
  vid.aspect = static_cast<float>(H) / W * 4.0f / 3.0f;
  vid.colormap = colormap.data();
  d_pzbuffer = depth.data();
  D_StartSurfaceCache(cache.data(), static_cast<int>(cache.size()));
  cl = client_level{};
  cl_visiblecount = 0;
  cl.worldmodel = world;

  float eye[3];
  if (!world->entities || !PlayerStart(world->entities, eye))
    for (int i = 0; i < 3; i++) eye[i] = (world->mins[i] + world->maxs[i]) / 2;
  static const float directions[6][2] = {{0, 0}, {0, 90}, {0, 180}, {0, 270}, {-90, 0}, {90, 0}};
  try {
    R_PrepareMap();
    for (const auto &d : directions) {
      r_viewdef.vrect = {0, 0, W, H, nullptr};
      r_viewdef.fov_x = 90;
      Vec3_Copy(eye, r_viewdef.origin);
      r_viewdef.angles[0] = d[0];
      r_viewdef.angles[1] = d[1];
      r_viewdef.angles[2] = 0;
      R_SetViewGeometryRect(vid.aspect);
      r_view_changed = 0;
      R_RenderViewBody();
    }
  } catch (...) {
    Sys_FPUExtended();
    cl.worldmodel = nullptr;
    R_FreeDynamicEdges();
    throw;
  }
  cl.worldmodel = nullptr;
  R_FreeDynamicEdges();
}

// The stand-in texture lives on the hunk above the run's mark, as start-up
// puts it before any map: faces without a texture take it while loading.
void LoadWithNoTexture(model *mod, const uint8_t *data, int size) {
  R_BuildNoTexture();
  Mod_LoadBrushModel(mod, data, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzLoadModel(LoadWithNoTexture, "maps/fuzz.bsp", data, size, DrawMap);
  return 0;
}
