// Shared body of the entity drawing fuzzers: each alias model or sprite
// that its loader accepts is drawn by the software renderer into a small
// view of a box room, at placements near (straddling the near plane and
// behind the eye), middling, far and across a view edge, at a few angles,
// frames and skins, and (alias models) as the player's weapon.
#pragma once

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
#include "tools/mapc/mapc.h"

namespace fuzz_entity {

constexpr int W = 160, H = 100;

// A lit room of 448 x 192 x 128 units around the eye.
inline const char *const kRoom = R"(cell 64 64
material # solid wall
texture wall solid 5 5
layer
#########
#########
#########
#########
#########
end
layer 2
#########
#.......#
#...^...#
#.......#
#########
end
layer
#########
#########
#########
#########
#########
end
)";

inline void Draw(model *mod) {
  static std::vector<uint8_t> frame(W * H), colormap(64 * 256), cache(1 << 20), room;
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
    room = mapc::write_bsp(mapc::compile_map(mapc::parse_map(kRoom, "room")), mapc::bsp_form::v29);
  }
  // The room is loaded after the model, on the same hunk mark, so that
  // both go when the input is done.
  std::vector<uint8_t> bytes = room;
  model *world = Mod_FindName("maps/room.bsp");
  Mod_LoadBrushModel(world, bytes.data(), static_cast<int>(bytes.size()));
  R_BuildNoTexture();
  R_AllocParticles();
  vid.buffer = frame.data();
  vid.row_stride = vid.width = W;
  vid.height = H;
  vid.aspect = static_cast<float>(H) / W * 4.0f / 3.0f;
  vid.colormap = colormap.data();
  d_pzbuffer = depth.data();
  D_StartSurfaceCache(cache.data(), static_cast<int>(cache.size()));
  cl = client_level{};
  cl.stats[STAT_HEALTH] = 100;
  cl_visiblecount = 0;
  cl.worldmodel = world;

  static client_entity ent;
  const float eye[3] = {288, 160, 128};
  // Forward distance, sideways offset, height offset: behind the eye, on
  // it, across the near plane, middling, across the left edge, far.
  static const float places[][3] = {{-8, 0, 0}, {0, 0, 0}, {4, 0, 0}, {60, 0, 0}, {60, 62, 0}, {40, -20, 30}, {2000, 0, 0}};
  static const float angles[][3] = {{0, 0, 0}, {30, 135, -60}, {-89, 270, 0}};
  try {
    R_PrepareMap();
    r_viewdef.vrect = {0, 0, W, H, nullptr};
    r_viewdef.fov_x = 90;
    Vec3_Copy(eye, r_viewdef.origin);
    r_viewdef.angles[0] = r_viewdef.angles[1] = r_viewdef.angles[2] = 0;
    R_SetViewGeometryRect(vid.aspect);
    r_view_changed = 0;
    int round = 0;
    for (const auto &p : places)
      for (const auto &a : angles) {
        ent = client_entity{};
        ent.model = mod;
        ent.origin[0] = eye[0] + p[0];
        ent.origin[1] = eye[1] + p[1];
        ent.origin[2] = eye[2] + p[2];
        Vec3_Copy(a, ent.angles);
        ent.frame = round % 3;
        ent.skin = round % 2;
        ent.syncbase = 0.1f * static_cast<float>(round);
        ent.colormap = colormap.data();
        cl.time = 0.37 * round++;
        cl_visible[0] = &ent;
        cl_visiblecount = 1;
        // The weapon at the eye, with the view's own scale and a narrow one.
        cl.viewent = ent;
        Vec3_Copy(eye, cl.viewent.origin);
        cl.viewent.model = mod->kind == MODEL_ALIAS ? mod : nullptr;
        Cvar_Assign("r_gunfov", round & 1 ? "0" : "75");
        R_RenderViewBody();
      }
  } catch (...) {
    Sys_FPUExtended();
    cl = client_level{};
    cl_visiblecount = 0;
    R_FreeDynamicEdges();
    throw;
  }
  cl = client_level{};
  cl_visiblecount = 0;
  R_FreeDynamicEdges();
}

}  // namespace fuzz_entity
