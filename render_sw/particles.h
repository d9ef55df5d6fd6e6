// Particles: the pool, the effects that spawn them and their motion, shared
// by the renderers; each renderer draws a particle its own way through the
// callback it hands to R_MoveParticles.
#pragma once

#include <cstdint>

enum particle_kind {
  PARTICLE_DRIFT,
  PARTICLE_FALL,
  PARTICLE_SLOWFALL,
  PARTICLE_FIRE,
  PARTICLE_RAMP1,
  PARTICLE_RAMP2,
  PARTICLE_SWELL,
  PARTICLE_SHRINK,
};

struct particle {
  float origin[3];
  float color;  // palette index
  particle *next;
  float velocity[3];
  float ramp;
  float die_time;  // client time; -1 removes it at once
  int32_t kind;
};

#include "render_sw/r_entity.h"

enum { PARTICLES_DEFAULT = 2048, PARTICLES_MIN = 512 };

// The pool on the hunk ("particles"), sized by -particles N (at least 512)
// or 2048; then every record free.
void R_AllocParticles();
// Every record free, none active (a new map).
void R_ResetParticles();
// Records in the pool, and the live ones now (for tests and counts).
int R_ParticleCapacity();
int R_ActiveParticleCount();
particle *R_ActiveParticles();

void R_ExplosionParticles(const float *origin);
// first + (i mod count) for the i-th of 512; a count of 0 counts as 1.
void R_ColorExplosionParticles(const float *origin, int first_color, int color_count);
void R_TwoToneExplosionParticles(const float *origin);
void R_WideSplashParticles(const float *origin);
void R_BoxSplashParticles(const float *origin);
// The command pointfile: "maps/<map>.pts" of the running server.
void R_PointFile_f();

// Ages and moves every live particle by the client time since the last
// frame, after handing each to draw (which may be null).
using particle_draw_fn = void (*)(const particle *p);
void R_MoveParticles(particle_draw_fn draw);
