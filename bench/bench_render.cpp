// Frame time of the software renderer on the generated start map, world
// only, beside a memset of the same frame:
//   bench_render [--cold] [--subdiv8]
// The engine starts in-process, headless, on the hand clock, and loads the
// start map with a local server.  A fixed list of views over every room is
// drawn with R_RenderView into the frame of a video mode of each size; one
// round fills the surface cache, then 11 timed rounds follow, and each
// figure is the median of the rounds' time per view.  --cold empties the surface cache before
// every view; --subdiv8 draws with the 8-pixel span drawer.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/sys.h"
#include "platform/settings.h"
#include "render_sw/r_local.h"
#include "render_sw/render.h"
#include "render_sw/vid.h"
#include "sim/model.h"
#include "sim/server.h"

namespace {

// Eye positions in the start room (with the animated panel), the door and
// corridor, the hall with the pool and the sky, and the ledge; each is
// drawn looking along the four axes.
const float kEyes[][3] = {
    {128, 128, 64}, {320, 320, 64},  {400, 224, 64},  {560, 224, 64},
    {800, 128, 96}, {960, 288, 200}, {1100, 450, 120}, {1150, 100, 180},
};
const float kYaws[] = {0, 90, 180, 270};

struct counts {
  long submitted = 0, emitted = 0, drawn = 0, built = 0;
  bool operator==(const counts &o) const {
    return submitted == o.submitted && emitted == o.emitted && drawn == o.drawn && built == o.built;
  }
};

using clock_type = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct frame_target {
  int width, height;
};

// Switches to the first video mode of the target's size (VGA mode 0 for
// 320x200, the VESA mode for 640x480), whose frame buffer, depth buffer
// and surface cache the frames use, and sets a full-frame view.
bool UseTarget(const frame_target &t) {
  char name[32];
  std::snprintf(name, sizeof name, "%dx%d", t.width, t.height);
  int mode = 0;
  while (mode < VID_ModeCount() && std::strcmp(VID_DescribeMode(mode), name)) mode++;
  if (mode == VID_ModeCount() || !VID_SetMode(mode, VID_CurrentPalette()) || vid.width != t.width ||
      vid.height != t.height) {
    std::fprintf(stderr, "bench_render: no %s video mode\n", name);
    return false;
  }
  r_viewdef.vrect = {0, 0, t.width, t.height, nullptr};
  r_viewdef.fov_x = 90;
  R_SetViewGeometryRect(vid.aspect);
  r_view_changed = 0;
  return true;
}

// Draws every view once; returns the time per view in microseconds.
double Round(bool cold, counts *c) {
  double total = 0;
  int views = 0;
  long built_before = c_surfaces_built;
  for (const auto &eye : kEyes)
    for (float yaw : kYaws) {
      Vec3_Copy(eye, r_viewdef.origin);
      r_viewdef.angles[0] = 0;
      r_viewdef.angles[1] = yaw;
      r_viewdef.angles[2] = 0;
      if (cold) D_ResetSurfaceCache();
      auto start = clock_type::now();
      R_RenderView();
      total += std::chrono::duration<double, std::micro>(clock_type::now() - start).count();
      views++;
      c->submitted += c_faces_submitted;
      c->emitted += c_faces_emitted;
      c->drawn += c_surfaces_drawn;
    }
  c->built = c_surfaces_built - built_before;
  return total / views;
}

// A memset of the frame, timed the same way.
double MemsetRound(const frame_target &t, int round) {
  double total = 0;
  int views = 0;
  const size_t size = size_t(t.width) * size_t(t.height);
  for (size_t i = 0; i < std::size(kEyes) * std::size(kYaws); i++) {
    auto start = clock_type::now();
    std::memset(vid.buffer, (round + int(i)) & 0xFF, size);
    total += std::chrono::duration<double, std::micro>(clock_type::now() - start).count();
    views++;
  }
  // Keeps the stores from being dropped.
  volatile uint8_t sink = vid.buffer[size / 2];
  (void)sink;
  return total / views;
}

}  // namespace

int main(int argc, char **argv) {
  bool cold = false, subdiv8 = false;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--cold")) {
      cold = true;
    } else if (!std::strcmp(argv[i], "--subdiv8")) {
      subdiv8 = true;
    } else {
      std::fprintf(stderr, "usage: bench_render [--cold] [--subdiv8]\n");
      return 2;
    }
  }
  Plat_OverrideSetting("CLOCK", "hand");
  Plat_OverrideSetting("DISPLAY", "headless");
  static std::vector<uint8_t> heap(64 << 20);
  static const char *host_argv[] = {"brdos", "-nodemo", "-nolan"};
  COM_SetupArgs(3, host_argv);
  launch_parms parms{GAME_BASE, nullptr, 3, host_argv, heap.data(), int32_t(heap.size())};
  Host_Startup(&parms);
  Cbuf_AddText("map start\n");
  for (int i = 0; i < 400 && !(cls.state == ca_online && cls.signon == 4); i++) Host_RunFrame(0.05f);
  if (cls.state != ca_online || cls.signon != 4) {
    std::fprintf(stderr, "bench_render: the start map did not load\n");
    return 1;
  }
  for (const auto &eye : kEyes)
    if (Mod_PointInLeaf(eye, cl.worldmodel)->contents == CONT_SOLID) {
      std::fprintf(stderr, "bench_render: the view at %g %g %g is inside a wall\n", eye[0], eye[1], eye[2]);
      return 1;
    }
  // The world only: no entities, no weapon model.
  Cvar_Assign("r_drawentities", "0");
  Cvar_Assign("r_drawviewmodel", "0");
  Cvar_Assign("d_subdiv16", subdiv8 ? "0" : "1");

  frame_target targets[] = {{320, 200}, {640, 480}};
  int status = 0;
  for (frame_target &t : targets) {
    if (!UseTarget(t)) return 1;
    counts warm;
    Round(cold, &warm);
    std::vector<double> frame_us, memset_us;
    counts first;
    bool differ = false;
    for (int round = 0; round < 11; round++) {
      counts c;
      frame_us.push_back(Round(cold, &c));
      memset_us.push_back(MemsetRound(t, round));
      if (round == 0) first = c;
      else if (!(c == first)) differ = true;
    }
    if (differ) {
      std::printf("counts differ between rounds\n");
      return 1;
    }
    double frame = Median(frame_us), fill = Median(memset_us);
    std::printf("start %dx%d: frame %.1f us, memset %.1f us, ratio %.1f; faces %ld/%ld, surfaces %ld, built %ld\n",
                t.width, t.height, frame, fill, fill > 0 ? frame / fill : 0.0, first.submitted, first.emitted,
                first.drawn, first.built);
    std::fflush(stdout);
  }
  return status;
}
