// The software particle: a depth-tested square whose size falls with its
// distance, drawn while the particles move each frame.
#include "render_sw/particles.h"
#include "render_sw/r_local.h"

static vec_xyz r_pright, r_pup, r_ppn;

// Projects a particle and draws its square where it is not behind what the
// depth buffer holds.  One divide per particle.
static void R_DrawParticle(const particle *p) {
  vec_xyz local;
  for (int i = 0; i < 3; i++) local[i] = p->origin[i] - r_origin[i];
  float depth = Vec3_Dot(local, r_ppn);
  if (depth < 8) return;
  float zi = 1.0f / depth;
  int u = R_Trunc(xcenter + zi * Vec3_Dot(local, r_pright) + 0.5f);
  int v = R_Trunc(ycenter - zi * Vec3_Dot(local, r_pup) + 0.5f);
  if (v > d_particle_bottom || u > d_particle_right || v < r_viewdef.vrect.y || u < r_viewdef.vrect.x) return;
  c_particles_drawn++;
  int izi = R_Trunc(zi * 32768);
  int size = izi >> d_particle_shift;
  if (size < d_particle_min) size = d_particle_min;
  if (size > d_particle_max) size = d_particle_max;
  int rows = size << d_y_aspect_shift;
  uint8_t color = static_cast<uint8_t>(R_Trunc(p->color));
  uint16_t *z = d_pzbuffer + d_zwidth * v + u;
  uint8_t *dest = d_viewbuffer + d_viewrow_offset[v] + u;
  for (int y = 0; y < rows; y++, z += d_zwidth, dest += d_rowbytes)
    for (int x = 0; x < size; x++)
      if (static_cast<int16_t>(z[x]) <= izi) {
        z[x] = static_cast<uint16_t>(izi);
        dest[x] = color;
      }
}

void R_UpdateParticles() {
  Vec3_Scale(vright, xscaleshrink, r_pright);
  Vec3_Scale(vup, yscaleshrink, r_pup);
  Vec3_Copy(vpn, r_ppn);
  R_MoveParticles(R_DrawParticle);
}
