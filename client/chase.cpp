// The chase camera: a third-person eye behind and above the player, aimed
// at the point the player looks at.
#include <cmath>

#include "client/client.h"
#include "client/view.h"
#include "core/cvar.h"
#include "core/mathlib.h"
#include "sim/model.h"
#include "sim/world.h"

static cvar *chase_back, *chase_up, *chase_right, *chase_active;

void Chase_RegisterCvars() {
  chase_back = Cvar_Declare("chase_back", "100", 0);
  chase_up = Cvar_Declare("chase_up", "16", 0);
  chase_right = Cvar_Declare("chase_right", "0", 0);
  chase_active = Cvar_Declare("chase_active", "0", 0);
}

bool Chase_Active() { return chase_active && chase_active->number != 0; }

void Chase_ClipLine(const float start[3], const float end[3], float impact[3]) {
  traceoutcome trace{};
  trace.fraction = 1;
  trace.allsolid = 1;
  Vec3_Copy(end, trace.endpos);
  if (cl.worldmodel && cl.worldmodel->kind == MODEL_BRUSH) {
    const hull *h = &cl.worldmodel->hulls[0];
    if (h->clipnodes) SV_RecursiveHullCheck(h, h->firstclipnode, 0, 1, start, end, &trace);
  }
  Vec3_Copy(trace.endpos, impact);
}

void Chase_PlaceCamera() {
  vec_xyz forward, right, up;
  AnglesToBasis(cl.viewangles, forward, right, up);
  float *eye = r_viewdef.origin;
  vec_xyz camera;
  for (int i = 0; i < 2; i++)
    camera[i] = eye[i] - forward[i] * chase_back->number - right[i] * chase_right->number;
  camera[2] = eye[2] + chase_up->number;

  // Aim at what the player looks at.
  vec_xyz far, target, d;
  Vec3_MulAdd(eye, 4096, forward, far);
  Chase_ClipLine(eye, far, target);
  Vec3_Sub(target, eye, d);
  float dist = Vec3_Dot(d, forward);
  if (dist < 1) dist = 1;
  // Straight up or down the ratio can round past 1.
  float ratio = d[2] / dist;
  if (!(ratio > -1)) ratio = -1;
  if (ratio > 1) ratio = 1;
  r_viewdef.angles[0] = static_cast<float>(-std::asin(ratio) * 180 / 3.14159265358979323846);
  Vec3_Copy(camera, eye);
}
