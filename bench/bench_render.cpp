// Frame time of the software renderer on the generated start map, world
// only and then with models, sprites and particles, beside a memset of the
// same frame:
//   bench_render [--cold] [--subdiv8] [--world] [--rounds N] [--view N]
// The engine starts in-process, headless, on the hand clock, and loads the
// start map with a local server.  A fixed list of views over every room is
// drawn with R_RenderView into the frame of a video mode of each size; one
// round fills the surface cache, then 11 timed rounds follow (--rounds sets
// another number), and each figure is the median of the rounds' time per
// view.  --cold empties the surface cache before every view; --subdiv8
// draws with the 8-pixel span drawer; --world skips the passes with
// entities; --view draws only the view of that number (0-31, eye by eye,
// four yaws each), for profiling one scene.  With entities, each view also
// has the weapon, the monster near (the smooth rasteriser) and beyond the
// alias transition (subdivision), the explosion sprite and 1024 explosion
// particles beside it, all placed in front of the eye; the client time
// stands still, so the particles neither move nor die.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/random.h"
#include "platform/settings.h"
#include "render_sw/particles.h"
#include "render_sw/r_local.h"
#include "render_sw/render.h"
#include "render_sw/vid.h"
#include "sim/model.h"
#include "sim/model_alias.h"
#include "sim/modelfile.h"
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
  long submitted = 0, emitted = 0, drawn = 0, built = 0, models = 0, sprites = 0, particles = 0;
  bool operator==(const counts &o) const {
    return submitted == o.submitted && emitted == o.emitted && drawn == o.drawn && built == o.built &&
           models == o.models && sprites == o.sprites && particles == o.particles;
  }
};

// The entities the bench adds to the client's visible list.
struct bench_scene {
  bool on = false;
  client_entity near_walker{}, far_walker{}, explosion{};
  int visible_before = 0;  // the list as the client left it
};
bench_scene scene;

model *PrecachedModel(const char *name) {
  for (::model *m : cl.model_precache)
    if (m && !std::strcmp(m->name, name)) return m;
  std::fprintf(stderr, "bench_render: %s is not precached\n", name);
  std::exit(1);
}

// Open distance from the eye along a level direction, up to 4096.
float OpenDistance(const float *eye, const float *dir) {
  float d = 0;
  while (d < 4096) {
    float p[3] = {eye[0] + dir[0] * (d + 8), eye[1] + dir[1] * (d + 8), eye[2]};
    if (Mod_PointInLeaf(p, cl.worldmodel)->contents == CONT_SOLID) break;
    d += 8;
  }
  return d;
}

// Places the weapon at the eye and the bench's entities and particles in
// front of it, the same way in every round.
void PlaceScene(const float *eye, float yaw) {
  cl.viewent.angles[0] = 0;
  cl.viewent.angles[1] = yaw;
  cl.viewent.angles[2] = 0;
  Vec3_Copy(eye, cl.viewent.origin);
  if (!scene.on) return;
  float a = yaw * float(M_PI) / 180, forward[3] = {std::cos(a), std::sin(a), 0}, right[3] = {forward[1], -forward[0], 0};
  float open = OpenDistance(eye, forward);
  auto place = [&](client_entity &e, float ahead, float side, float up, bool in_room) {
    if (in_room && ahead > open - 32) ahead = open - 32;
    for (int i = 0; i < 3; i++) e.origin[i] = eye[i] + forward[i] * ahead + right[i] * side;
    e.origin[2] += up;
    e.angles[1] = yaw + 180;
  };
  // Beyond the transition the nearest corner of the box is past
  // r_aliastransition * size + r_resfudge; the rooms are not that deep,
  // so that monster is mostly behind a wall, where subdivision still
  // draws it pixel by pixel against the depth buffer.
  auto *header = static_cast<aliasheader *>(Mod_Extradata(scene.far_walker.model));
  auto *params = Alias_At<mdl_header>(header, header->model);
  float beyond = r_aliastransition * params->size + r_resfudge + params->boundingradius + 16;
  place(scene.near_walker, 96, -24, -16, true);
  place(scene.far_walker, beyond, 32, -16, false);
  place(scene.explosion, 160, 40, 0, true);
  float burst[3];
  for (int i = 0; i < 3; i++) burst[i] = scene.explosion.origin[i] - right[i] * 72;
  R_ResetParticles();
  Sys_SeedRandom(1);
  R_ExplosionParticles(burst);
  cl_visiblecount = scene.visible_before;
  for (client_entity *e : {&scene.near_walker, &scene.far_walker, &scene.explosion}) cl_visible[cl_visiblecount++] = e;
}

// The weapon and the bench's entities from the precached models.
void SetUpScene() {
  cl.viewent.model = PrecachedModel("progs/view_gun.mdl");
  cl.viewent.colormap = vid.colormap;
  for (client_entity *e : {&scene.near_walker, &scene.far_walker}) {
    e->model = PrecachedModel("progs/walker.mdl");
    e->colormap = vid.colormap;
  }
  scene.explosion.model = PrecachedModel("progs/s_explod.spr");
  scene.explosion.frame = 3;
  scene.explosion.colormap = vid.colormap;
  scene.visible_before = cl_visiblecount;
  // The client time stands still from here on.
  cl.oldtime = cl.time;
}

// The view --view picked, or -1 for all.
int only_view = -1;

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
  int index = -1;
  for (const auto &eye : kEyes)
    for (float yaw : kYaws) {
      if (++index != only_view && only_view >= 0) continue;
      Vec3_Copy(eye, r_viewdef.origin);
      r_viewdef.angles[0] = 0;
      r_viewdef.angles[1] = yaw;
      r_viewdef.angles[2] = 0;
      if (cold) D_ResetSurfaceCache();
      PlaceScene(eye, yaw);
      auto start = clock_type::now();
      R_RenderView();
      total += std::chrono::duration<double, std::micro>(clock_type::now() - start).count();
      views++;
      c->submitted += c_faces_submitted;
      c->emitted += c_faces_emitted;
      c->drawn += c_surfaces_drawn;
      c->models += c_alias_drawn;
      c->sprites += c_sprites_drawn;
      c->particles += c_particles_drawn;
    }
  c->built = c_surfaces_built - built_before;
  return total / views;
}

// A memset of the frame, timed the same way.
double MemsetRound(const frame_target &t, int round) {
  double total = 0;
  int views = 0;
  const size_t size = size_t(t.width) * size_t(t.height);
  const size_t count = only_view >= 0 ? 1 : std::size(kEyes) * std::size(kYaws);
  for (size_t i = 0; i < count; i++) {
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
  bool cold = false, subdiv8 = false, world_only = false;
  int rounds = 11;
  const int views = int(std::size(kEyes) * std::size(kYaws));
  for (int i = 1; i < argc; i++) {
    char *end = nullptr;
    if (!std::strcmp(argv[i], "--cold")) {
      cold = true;
    } else if (!std::strcmp(argv[i], "--subdiv8")) {
      subdiv8 = true;
    } else if (!std::strcmp(argv[i], "--world")) {
      world_only = true;
    } else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc &&
               (rounds = int(std::strtol(argv[i + 1], &end, 10)), *end == 0 && rounds > 0 && rounds <= 100000)) {
      i++;
    } else if (!std::strcmp(argv[i], "--view") && i + 1 < argc &&
               (only_view = int(std::strtol(argv[i + 1], &end, 10)), *end == 0 && only_view >= 0 && only_view < views)) {
      i++;
    } else {
      std::fprintf(stderr, "usage: bench_render [--cold] [--subdiv8] [--world] [--rounds N] [--view 0-%d]\n", views - 1);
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
  Cvar_Assign("d_subdiv16", subdiv8 ? "0" : "1");
  SetUpScene();

  frame_target targets[] = {{320, 200}, {640, 480}};
  int status = 0;
  for (int pass = 0; pass < (world_only ? 2 : 4); pass++) {
    frame_target &t = targets[pass % 2];
    // The world only: no entities, no weapon model, no particles; then
    // with them.
    scene.on = pass >= 2;
    Cvar_Assign("r_drawentities", scene.on ? "1" : "0");
    Cvar_Assign("r_drawviewmodel", scene.on ? "1" : "0");
    if (!scene.on) R_ResetParticles();
    cl_visiblecount = scene.visible_before;
    if (!UseTarget(t)) return 1;
    counts warm;
    Round(cold, &warm);
    std::vector<double> frame_us, memset_us;
    counts first;
    bool differ = false;
    for (int round = 0; round < rounds; round++) {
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
    std::printf(
        "start %dx%d%s: frame %.1f us, memset %.1f us, ratio %.1f; faces %ld/%ld, surfaces %ld, built %ld, models %ld, "
        "sprites %ld, particles %ld\n",
        t.width, t.height, scene.on ? " with entities" : "", frame, fill, fill > 0 ? frame / fill : 0.0,
        first.submitted, first.emitted, first.drawn, first.built, first.models, first.sprites, first.particles);
    std::fflush(stdout);
  }
  return status;
}
