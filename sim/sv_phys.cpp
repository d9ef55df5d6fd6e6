// Physics helpers shared with the builtins: the velocity limit and gravity.
#include <cmath>

#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "sim/edict.h"
#include "sim/progs.h"
#include "sim/server.h"

static const char *ClassName(edict *e) {
  const char *name = PR_StringOrNull(e->v.class_name);
  return name ? name : "";
}

void SV_LimitVelocity(edict *e) {
  float limit = Cvar_FloatByName("sv_maxvelocity");
  for (int i = 0; i < 3; i++) {
    if (!std::isfinite(e->v.velocity[i])) {
      Con_PlainMessage("Got a NaN velocity on %s\n", ClassName(e));
      e->v.velocity[i] = 0;
    }
    if (!std::isfinite(e->v.origin[i])) {
      Con_PlainMessage("Got a NaN origin on %s\n", ClassName(e));
      e->v.origin[i] = 0;
    }
    if (e->v.velocity[i] > limit)
      e->v.velocity[i] = limit;
    else if (e->v.velocity[i] < -limit)
      e->v.velocity[i] = -limit;
  }
}

void SV_ApplyGravity(edict *e) {
  float scale = 1;
  if (const int32_t *word = ED_FindFieldValue(e, "gravity")) {
    float value = PR_WordFloat(word);
    if (value != 0) scale = value;
  }
  e->v.velocity[2] -= scale * Cvar_FloatByName("sv_gravity") * static_cast<float>(host_delta);
}
