// Temporary entities: the server's impacts, explosions and splashes become
// particles, lights and sounds; beams are kept for 0.2 s and rebuilt every
// frame as a row of model segments among the temporary render entities.
#include <cmath>
#include <cstring>

#include "client/client.h"
#include "client/tent.h"
#include "core/console.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/random.h"
#include "render_sw/particles.h"
#include "render_sw/render.h"
#include "render_sw/vid.h"
#include "sim/model.h"
#include "sound/sound.h"

namespace {

struct beam_slot {
  int32_t entity;
  ::model *model;  // null: free
  float endtime;
  float start[3], end[3];
};

beam_slot beams[CL_MAX_BEAMS];
client_entity transients[CL_MAX_TRANSIENTS];
int transient_count;

enum { SFX_WIZHIT, SFX_KNIGHTHIT, SFX_TINK1, SFX_RIC1, SFX_RIC2, SFX_RIC3, SFX_EXPLOSION, SFX_COUNT };
sfx_t *tent_sounds[SFX_COUNT];

const char *const kSoundNames[SFX_COUNT] = {
    "wizard/hit.wav",    "hknight/hit.wav",   "weapons/tink1.wav",  "weapons/ric1.wav",
    "weapons/ric2.wav",  "weapons/ric3.wav",  "weapons/r_exp3.wav",
};

void Play(int which, const float *origin) { S_EmitSound(-1, 0, tent_sounds[which], origin, 1, 1); }

void ExplosionLight(const float *origin) {
  dyn_light *dl = CL_ClaimDynLight(0);
  Vec3_Copy(origin, dl->origin);
  dl->radius = 350;
  dl->die = static_cast<float>(cl.time + 0.5);
  dl->decay = 300;
}

// Stores a beam: the slot of the same entity, else the first free or
// expired one; nothing when all are busy.
void ReadBeam(const tempentity_record &te, const char *model_name) {
  ::model *m = Mod_LoadByName(model_name, 0);
  if (!m) Host_Error("Model %s not found", model_name);
  beam_slot *slot = nullptr;
  for (auto &b : beams)
    if (b.entity == te.entity && b.model) {
      slot = &b;
      break;
    }
  if (!slot)
    for (auto &b : beams)
      if (!b.model || b.endtime < cl.time) {
        slot = &b;
        break;
      }
  if (!slot) {
    Con_DevMessage(DEVFLAG_VERBOSE, "beam list overflow!\n");
    return;
  }
  slot->entity = te.entity;
  slot->model = m;
  slot->endtime = static_cast<float>(cl.time + 0.2);
  Vec3_Copy(te.origin, slot->start);
  Vec3_Copy(te.end, slot->end);
}

// The next temporary render entity of this frame, zeroed and on the visible
// list; null when either list is full.
client_entity *SpawnTempEntity() {
  if (cl_visiblecount >= CL_MAX_VISIBLE || transient_count >= CL_MAX_TRANSIENTS) return nullptr;
  client_entity *ent = &transients[transient_count++];
  *ent = client_entity{};
  cl_visible[cl_visiblecount++] = ent;
  ent->colormap = vid.colormap;
  return ent;
}

}  // namespace

void CL_PrecacheTempSounds() {
  for (int i = 0; i < SFX_COUNT; i++) tent_sounds[i] = S_PrepareSound(kSoundNames[i]);
}

void CL_ResetTempEntities() {
  std::memset(beams, 0, sizeof beams);
  transient_count = 0;
}

void CL_ParseTEnt(const tempentity_record &te) {
  const float *org = te.origin;
  static const float kNoDirection[3] = {0, 0, 0};
  switch (te.kind) {
    case TE_SPIKEHIT:
    case TE_SUPERSPIKEHIT:
      R_EmitParticleEffect(org, kNoDirection, 0, te.kind == TE_SPIKEHIT ? 10 : 20);
      if (Sys_Random() % 5) {
        Play(SFX_TINK1, org);
      } else {
        int r = Sys_Random() & 3;
        Play(r == 1 ? SFX_RIC1 : r == 2 ? SFX_RIC2 : SFX_RIC3, org);
      }
      break;
    case TE_GUNSHOTHIT:
      R_EmitParticleEffect(org, kNoDirection, 0, 20);
      break;
    case TE_EXPLOSION:
      R_ExplosionParticles(org);
      ExplosionLight(org);
      Play(SFX_EXPLOSION, org);
      break;
    case TE_BLOBEXPLOSION:
      R_TwoToneExplosionParticles(org);
      Play(SFX_EXPLOSION, org);
      break;
    case TE_BOLT1:
      ReadBeam(te, "progs/bolt.mdl");
      break;
    case TE_BOLT2:
      ReadBeam(te, "progs/bolt2.mdl");
      break;
    case TE_BOLT3:
      ReadBeam(te, "progs/bolt3.mdl");
      break;
    case TE_BEAMFX:
      ReadBeam(te, "progs/beam.mdl");
      break;
    case TE_WIZARDHIT:
      R_EmitParticleEffect(org, kNoDirection, 20, 30);
      Play(SFX_WIZHIT, org);
      break;
    case TE_KNIGHTHIT:
      R_EmitParticleEffect(org, kNoDirection, 226, 20);
      Play(SFX_KNIGHTHIT, org);
      break;
    case TE_LAVASPLASHFX:
      R_WideSplashParticles(org);
      break;
    case TE_TELEPORTFX:
      R_BoxSplashParticles(org);
      break;
    case TE_EXPLOSION2:
      R_ColorExplosionParticles(org, te.colorstart, te.colorlength);
      ExplosionLight(org);
      Play(SFX_EXPLOSION, org);
      break;
    case TE_EXPLOSION3:
      R_ExplosionParticles(org);
      ExplosionLight(org);
      Play(SFX_EXPLOSION, org);
      Con_DevMessage(DEVFLAG_VERBOSE, "TE_EXPLOSION3 Not fully implemented!\n");
      break;
    case TE_KIND17:
      break;
    default:
      Host_Error("CL_ParseTEnt: bad type %i\n", te.kind);
  }
}

void CL_BuildBeamEntities() {
  transient_count = 0;
  Sys_SeedRandom(static_cast<uint32_t>(static_cast<int>(cl.time * 1000)));
  for (auto &b : beams) {
    if (!b.model || b.endtime < cl.time) continue;
    if (b.entity == cl.viewentity && cl_entities && cl.viewentity >= 0 && cl.viewentity < cl_entitymax)
      Vec3_Copy(cl_entities[cl.viewentity].origin, b.start);
    vec_xyz d;
    Vec3_Sub(b.end, b.start, d);
    float yaw, pitch;
    if (d[0] == 0 && d[1] == 0) {
      yaw = 0;
      pitch = d[2] > 0 ? 90 : 270;
    } else {
      yaw = static_cast<float>(static_cast<int>(std::atan2(d[1], d[0]) * 180 / M_PI));
      if (yaw < 0) yaw += 360;
      float forward = std::sqrt(d[0] * d[0] + d[1] * d[1]);
      pitch = static_cast<float>(static_cast<int>(std::atan2(d[2], forward) * 180 / M_PI));
      if (pitch < 0) pitch += 360;
    }
    float length = Vec3_Normalize(d);
    vec_xyz position;
    Vec3_Copy(b.start, position);
    while (length > 0) {
      client_entity *ent = SpawnTempEntity();
      if (!ent) return;
      Vec3_Copy(position, ent->origin);
      ent->model = b.model;
      ent->angles[0] = pitch;
      ent->angles[1] = yaw;
      ent->angles[2] = static_cast<float>(Sys_Random() % 360);
      Vec3_MulAdd(position, 30, d, position);
      length -= 30;
    }
  }
}

