// The particle pool, its spawners and its motion.  Records move between a
// free list and an active list (both taken and pushed at the head), so no
// effect allocates; an effect that finds the free list empty stops there.
#include "render_sw/particles.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/mathlib.h"
#include "core/random.h"
#include "core/variant.h"
#include "core/zone.h"
#include "render_sw/render.h"
#if ENGINE_BVDOS
#include "bvclient/client.h"
#else
#include "client/client.h"
#include "sim/server.h"
#include "sim/vertex_normals.h"
#endif

// Spawners take records from a fixed pool and give them a die time, a colour, a kind and a motion;
// R_MoveParticles later frees the expired ones, hands the rest to the draw callback and ages them
// by kind. The pool is one hunk block, sized by R_AllocParticles and threaded into the free list
// by R_ResetParticles, so allocation has to come before the first effect. Both lists use the
// record's single next link, so a record is on one list at a time. Die times are absolute values
// on the client clock, not remaining lifetimes.
static particle *particles;
static int particle_count;
static particle *free_particles, *active_particles;

// Colour indexes that a particle steps through as its ramp grows. R_MoveParticles tests ramp
// against the literal lengths 6 and 8 before indexing, so a change of length here needs the same
// change there.
static const int fire_ramp[6] = {0x6d, 0x6b, 6, 5, 4, 3};
static const int ramp1[8] = {0x6f, 0x6d, 0x6b, 0x69, 0x67, 0x65, 0x63, 0x61};
static const int ramp2[8] = {0x6f, 0x6e, 0x6d, 0x6c, 0x6b, 0x6a, 0x68, 0x66};

void R_AllocParticles() {
  int i = COM_ArgIndex("-particles");
  int count = PARTICLES_DEFAULT;
  // Index 0 means the option is absent. Text that is not a number reads as 0 through atoi and is
  // raised to PARTICLES_MIN.
  if (i) {
    count = std::atoi(COM_ArgText(i + 1));
    if (count < PARTICLES_MIN) count = PARTICLES_MIN;
  }
  particle_count = count;
  particles = static_cast<particle *>(Hunk_Alloc(count * static_cast<int>(sizeof(particle)), "particles"));
  R_ResetParticles();
}

// Kills every live particle at once by relinking the whole array in index order, whichever list
// each record was on. A capacity of 0 leaves both lists empty, and the spawners then do nothing.
void R_ResetParticles() {
  active_particles = nullptr;
  free_particles = particle_count ? particles : nullptr;
  for (int i = 0; i < particle_count; i++) particles[i].next = i + 1 < particle_count ? &particles[i + 1] : nullptr;
}

int R_ParticleCapacity() { return particle_count; }

// Walks the list, so records past their die time still count until R_MoveParticles has swept them.
int R_ActiveParticleCount() {
  int n = 0;
  for (particle *p = active_particles; p; p = p->next) n++;
  return n;
}

particle *R_ActiveParticles() { return active_particles; }

// The next free record moved to the active list, or null.
static particle *Take() {
  particle *p = free_particles;
  if (!p) return nullptr;
  // The free list must move on before p->next is overwritten, because that link is the only way to
  // the remaining free records. The other fields keep their old contents until a spawner writes
  // them.
  free_particles = p->next;
  p->next = active_particles;
  active_particles = p;
  return p;
}

static float Now() { return static_cast<float>(cl.time); }

#if ENGINE_BVDOS
// The internet client has no server of its own: particles fall with the
// level's movement gravity, and there is no running map for a point file.
static float Gravity() { return cl.movevars.gravity; }
static const char *RunningMapName() { return nullptr; }
#else
static float Gravity() { return Cvar_FloatByName("sv_gravity"); }
// Null when no server is active in this program, which makes R_PointFile_f return without a
// message.
static const char *RunningMapName() { return sv.active ? sv.name : nullptr; }
#endif

// Per axis: origin + rand() % 32 - 16, then velocity rand() % 512 - 256.
static void ScatterAndFling(particle *p, const float *origin) {
  for (int j = 0; j < 3; j++) {
    p->origin[j] = origin[j] + static_cast<float>(Sys_Random() % 32 - 16);
    p->velocity[j] = static_cast<float>(Sys_Random() % 512 - 256);
  }
}

// The big burst of an explosion and of a particle message of count 1024.
static void Burst(const float *origin) {
  float t = Now();
  for (int i = 0; i < 1024; i++) {
    particle *p = Take();
    if (!p) return;
    p->die_time = t + 5;
    p->color = static_cast<float>(ramp1[0]);
    // Starting ramps of 0 to 3 spread out the deaths. PARTICLE_RAMP1 gains 10 a second and ends at
    // 8, so it lasts about 0.5 to 0.8 seconds; the 5 second die time is only an upper bound.
    p->ramp = static_cast<float>(Sys_Random() & 3);
    p->kind = (i & 1) ? PARTICLE_RAMP1 : PARTICLE_RAMP2;
    ScatterAndFling(p, origin);
  }
}

void R_ExplosionParticles(const float *origin) { Burst(origin); }

// The internet client spreads a larger spray wider and has no burst form;
// the net client bursts at count 1024.
void R_EmitParticleEffect(const float *origin, const float *direction, int color, int count) {
#if ENGINE_BVDOS
  float spread = count > 130 ? 3.0f : count > 20 ? 2.0f : 1.0f;
#else
  // The burst form ignores direction and color.
  if (count == 1024) {
    Burst(origin);
    return;
  }
  const float spread = 1;
#endif
  float t = Now();
  for (int i = 0; i < count; i++) {
    particle *p = Take();
    if (!p) return;
    p->die_time = t + 0.1f * static_cast<float>(Sys_Random() % 5);
    // Picks a random member of the block of eight that holds color: 75 gives 72 to 79.
    p->color = static_cast<float>((color & ~7) + (Sys_Random() & 7));
    p->kind = PARTICLE_SLOWFALL;
    for (int j = 0; j < 3; j++) {
      // The low four bits less 8 give -8 to 7, so a spread of 3 reaches from -24 to 21 in steps of
      // 3.
      p->origin[j] = origin[j] + spread * static_cast<float>((Sys_Random() & 15) - 8);
      p->velocity[j] = direction[j] * 15;
    }
  }
}

void R_ColorExplosionParticles(const float *origin, int first_color, int color_count) {
  // Without this, i % color_count below would divide by zero.
  if (color_count <= 0) color_count = 1;  // a count of 0 comes off the network
  float t = Now();
  for (int i = 0; i < 512; i++) {
    particle *p = Take();
    if (!p) return;
    p->die_time = t + 0.3f;
    // Steps through the range in turn and wraps at 256: first_color 250 with a count of 10 gives
    // 250 to 255, then 0 to 3.
    p->color = static_cast<float>((first_color + i % color_count) & 255);
    p->kind = PARTICLE_SWELL;
    ScatterAndFling(p, origin);
  }
}

void R_TwoToneExplosionParticles(const float *origin) {
  float t = Now();
  for (int i = 0; i < 1024; i++) {
    particle *p = Take();
    if (!p) return;
    // The mask leaves 0 or 8, so a particle lives either 1 or 1.4 seconds.
    p->die_time = t + 1 + static_cast<float>(Sys_Random() & 8) * 0.05f;
    if (i & 1) {
      p->kind = PARTICLE_SWELL;
      p->color = static_cast<float>(66 + Sys_Random() % 6);
    } else {
      p->kind = PARTICLE_SHRINK;
      p->color = static_cast<float>(150 + Sys_Random() % 6);
    }
    ScatterAndFling(p, origin);
  }
}

// velocity = dir normalised times 50 + (rand() & 63).
static void SplashVelocity(particle *p, vec_xyz dir) {
  Vec3_Normalize(dir);
  float speed = static_cast<float>(50 + (Sys_Random() & 63));
  Vec3_Scale(dir, speed, p->velocity);
}

// Spawns a 32 by 32 sheet, 1024 records when the pool can supply them. The fixed upward part of
// 256 outweighs the sideways parts, so the sheet mostly rises before gravity turns it.
void R_WideSplashParticles(const float *origin) {
  float t = Now();
  for (int i = -16; i < 16; i++)
    for (int j = -16; j < 16; j++) {
      particle *p = Take();
      if (!p) return;
      p->die_time = t + 2 + static_cast<float>(Sys_Random() & 31) * 0.02f;
      p->color = static_cast<float>(224 + (Sys_Random() & 7));
      p->kind = PARTICLE_SLOWFALL;
      vec_xyz dir;
      dir[0] = static_cast<float>(j * 8 + (Sys_Random() & 7));
      dir[1] = static_cast<float>(i * 8 + (Sys_Random() & 7));
      dir[2] = 256;
      // The offset is read from dir before SplashVelocity normalizes it; afterwards the -128 to
      // 127 spread would be lost.
      p->origin[0] = origin[0] + dir[0];
      p->origin[1] = origin[1] + dir[1];
      p->origin[2] = origin[2] + static_cast<float>(Sys_Random() & 63);
      SplashVelocity(p, dir);
    }
}

// Fills a block of 8 by 8 by 14 cells, 896 records at most. Cells are 4 units apart and each
// origin is shifted by 0 to 3, which hides the grid.
void R_BoxSplashParticles(const float *origin) {
  float t = Now();
  for (int i = -16; i < 16; i += 4)
    for (int j = -16; j < 16; j += 4)
      for (int k = -24; k < 32; k += 4) {
        particle *p = Take();
        if (!p) return;
        p->die_time = t + 0.2f + static_cast<float>(Sys_Random() & 7) * 0.02f;
        p->color = static_cast<float>(7 + (Sys_Random() & 7));
        p->kind = PARTICLE_SLOWFALL;
        vec_xyz dir = {static_cast<float>(j * 8), static_cast<float>(i * 8), static_cast<float>(k * 8)};
        p->origin[0] = origin[0] + static_cast<float>(i + (Sys_Random() & 3));
        p->origin[1] = origin[1] + static_cast<float>(j + (Sys_Random() & 3));
        p->origin[2] = origin[2] + static_cast<float>(k + (Sys_Random() & 3));
        SplashVelocity(p, dir);
      }
}

void R_TrailParticles(const float *start, const float *end, int type) {
  // Kept between calls, so a trail drawn in short pieces goes on with its colour bands and
  // alternating sides instead of starting over with each piece.
  static int tracer_count;
  vec_xyz from, v;
  Vec3_Copy(start, from);
  Vec3_Sub(end, start, v);
  float len = Vec3_Normalize(v);
  float t = Now();
  // A second argument of 6 gives offsets of -3 to 2; any other value gives -8 to 7.
  auto jitter = [&](particle *p, int mask_or_mod) {
    for (int j = 0; j < 3; j++) {
      int r = Sys_Random();
      int d = mask_or_mod == 6 ? r % 6 - 3 : (r & 15) - 8;
      p->origin[j] = from[j] + static_cast<float>(d);
    }
  };
  while (len > 0) {
    // Each pass uses up 3 units of length, so a 30 unit segment asks for ten particles. Type 4
    // takes 3 more in its case and asks for five.
    len -= 3;
    particle *p = Take();
    if (!p) return;
    p->velocity[0] = p->velocity[1] = p->velocity[2] = 0;
    p->die_time = t + 2;
    switch (type) {
      case 0:
      case 1:
        // Type 1 starts at 2 to 5, further along the ramp, and so burns out sooner. The largest
        // start, 5, is still the last valid index of fire_ramp.
        p->ramp = static_cast<float>((Sys_Random() & 3) + (type == 1 ? 2 : 0));
        p->color = static_cast<float>(fire_ramp[static_cast<int>(p->ramp)]);
        p->kind = PARTICLE_FIRE;
        jitter(p, 6);
        break;
      case 4:
        len -= 3;
        [[fallthrough]];
      case 2:
        p->kind = PARTICLE_FALL;
        p->color = static_cast<float>(67 + (Sys_Random() & 3));
        jitter(p, 6);
        break;
      case 3:
      case 5: {
        p->die_time = t + 0.5f;
        p->kind = PARTICLE_DRIFT;
        // Bit 2 of the counter changes after every fourth particle, giving bands of four in each
        // colour.
        bool high = (tracer_count & 4) != 0;
        if (type == 3) p->color = static_cast<float>(high ? 60 : 52);
        else p->color = static_cast<float>(high ? 238 : 230);
        tracer_count++;
        Vec3_Copy(from, p->origin);
        // Odd and even particles leave on opposite sides, at right angles to the trail in the
        // horizontal plane: a trail along +x sends them toward -y and +y.
        if (tracer_count & 1) {
          p->velocity[0] = 30 * v[1];
          p->velocity[1] = -30 * v[0];
        } else {
          p->velocity[0] = -30 * v[1];
          p->velocity[1] = 30 * v[0];
        }
        break;
      }
      case 6:
        p->color = static_cast<float>(152 + (Sys_Random() & 3));
        p->kind = PARTICLE_DRIFT;
        p->die_time = t + 0.3f;
        jitter(p, 16);
        break;
    }
    Vec3_Add(from, v, from);
  }
}

#if !ENGINE_BVDOS  // the internet client draws no particle shells
void R_NormalShellParticles(client_entity *ent) {
  static float speeds[VERTEX_NORMAL_COUNT][3];
  const auto &normals = VertexNormals();
  // The table is filled on the first call and then kept, so each point holds its own turning
  // speed, 0 to 2.55 radians a second. A zero first entry is what marks it as unfilled.
  if (speeds[0][0] == 0)
    for (auto &s : speeds)
      for (float &c : s) c = static_cast<float>(Sys_Random() & 255) * 0.01f;
  float t = Now();
  for (int i = 0; i < VERTEX_NORMAL_COUNT; i++) {
    float yaw = t * speeds[i][0], pitch = t * speeds[i][1];
    float sy = std::sin(yaw), cy = std::cos(yaw), sp = std::sin(pitch), cp = std::cos(pitch);
    vec_xyz forward = {cp * cy, cp * sy, -sp};
    particle *p = Take();
    if (!p) return;
    // The particle lives a hundredth of a second, so the shell stays in sight only while this is
    // called again and again.
    p->die_time = t + 0.01f;
    p->color = static_cast<float>(ramp1[0]);
    p->kind = PARTICLE_RAMP1;
    // Each point sits 64 units out along its normal and circles there at a radius of 16.
    for (int j = 0; j < 3; j++) p->origin[j] = ent->origin[j] + normals[i][j] * 64 + forward[j] * 16;
  }
}
#endif

void R_PointFile_f() {
  const char *map = RunningMapName();
  if (!map) return;
  char name[128];
  Com_sprintf(name, sizeof name, "maps/%s.pts", map);
  char *text = reinterpret_cast<char *>(COM_LoadTemporary(name));
  if (!text) {
    Con_PlainMessage("couldn't open %s\n", name);
    return;
  }
  Con_PlainMessage("Reading %s...\n", name);
  int count = 0;
  for (char *line = text; *line;) {
    float x, y, z;
    // A blank or malformed line ends the reading, and the points before it stay.
    if (std::sscanf(line, "%f %f %f", &x, &y, &z) != 3) break;
    count++;
    particle *p = Take();
    if (!p) {
      Con_PlainMessage("Not enough free particles\n");
      break;
    }
    // Far beyond an ordinary client time, so the points stay until the pool is reset.
    p->die_time = 99999;
    // Colours count down and wrap: point 1 gets 15, point 15 gets 1, point 16 gets 0.
    p->color = static_cast<float>((-count) & 15);
    p->kind = PARTICLE_DRIFT;
    p->velocity[0] = p->velocity[1] = p->velocity[2] = 0;
    p->origin[0] = x, p->origin[1] = y, p->origin[2] = z;
    char *eol = std::strchr(line, '\n');
    if (!eol) break;
    line = eol + 1;
  }
  Con_PlainMessage("%i points read\n", count);
}

// Returns dead records at the head of list *link to the free list.
static void FreeDead(particle **link, float t) {
  // Working through the address of the link lets the same code unlink at the head and in mid-list.
  // The test is strict, so a particle whose die time equals t survives this pass.
  while (*link && (*link)->die_time < t) {
    particle *dead = *link;
    *link = dead->next;
    dead->next = free_particles;
    free_particles = dead;
  }
}

void R_MoveParticles(particle_draw_fn draw) {
  float t = Now();
  float frametime = static_cast<float>(cl.time - cl.oldtime);
  float fire = frametime * 5, step1 = frametime * 10, step2 = frametime * 15;
  // Particles feel a twentieth of the level's gravity: a setting of 800 pulls them at 40 units per
  // second squared.
  float grav = frametime * Gravity() * 0.05f;
  float swell = frametime * 4;
  FreeDead(&active_particles, t);
  for (particle *p = active_particles; p; p = p->next) {
    // Clearing the dead successors first means the loop's step to p->next always lands on a live
    // record.
    FreeDead(&p->next, t);
    // Drawing comes before the motion, so a new particle is seen once at its spawn point. A null
    // draw only moves the pool.
    if (draw) draw(p);
    for (int j = 0; j < 3; j++) p->origin[j] += p->velocity[j] * frametime;
    switch (p->kind) {
      case PARTICLE_DRIFT:
        break;
      case PARTICLE_FALL:
      case PARTICLE_SLOWFALL:
        p->velocity[2] -= grav;
        break;
      case PARTICLE_FIRE:
        p->ramp += fire;
        // The ramp is tested before it is used as an index. A die time of -1 lies before the
        // client clock, so the next pass frees the record.
        if (p->ramp >= 6) p->die_time = -1;
        else p->color = static_cast<float>(fire_ramp[static_cast<int>(p->ramp)]);
        // Fire takes gravity with the opposite sign and rises.
        p->velocity[2] += grav;
        break;
      case PARTICLE_RAMP1:
        p->ramp += step1;
        if (p->ramp >= 8) p->die_time = -1;
        else p->color = static_cast<float>(ramp1[static_cast<int>(p->ramp)]);
        // Speed grows by four times itself per second: a 0.05 second frame multiplies it by 1.2.
        for (int j = 0; j < 3; j++) p->velocity[j] += p->velocity[j] * swell;
        p->velocity[2] -= grav;
        break;
      case PARTICLE_RAMP2:
        p->ramp += step2;
        if (p->ramp >= 8) p->die_time = -1;
        else p->color = static_cast<float>(ramp2[static_cast<int>(p->ramp)]);
        for (int j = 0; j < 3; j++) p->velocity[j] -= p->velocity[j] * frametime;
        p->velocity[2] -= grav;
        break;
      case PARTICLE_SWELL:
        for (int j = 0; j < 3; j++) p->velocity[j] += p->velocity[j] * swell;
        p->velocity[2] -= grav;
        break;
      case PARTICLE_SHRINK:
        // Only the horizontal axes are slowed; the vertical speed changes through gravity alone.
        for (int j = 0; j < 2; j++) p->velocity[j] -= p->velocity[j] * swell;
        p->velocity[2] -= grav;
        break;
      default:
        break;
    }
  }
}
