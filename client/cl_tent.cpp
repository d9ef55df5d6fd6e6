// Temporary entities: the server's impacts, explosions and splashes become
// particles, lights and sounds; beams are kept for 0.2 s and rebuilt every
// frame as a row of model segments among the render entities.  The
// internet client also animates explosion sprites, takes its temporary
// entities from the visible list itself, and starts its own player's beams
// where the player is predicted to be.
#include <cmath>
#include <cstring>

#include "client/tent.h"
#include "core/console.h"
#include "core/fconv.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/random.h"
#include "render_sw/particles.h"
#include "render_sw/render.h"
#include "render_sw/vid.h"
#include "sim/model.h"
#include "sound/sound.h"
#if ENGINE_BVDOS
#include "bvclient/bv_pred.h"
#include "bvclient/protocol.h"
#else
#include "client/client.h"
#endif

namespace {

#if ENGINE_BVDOS
enum { CL_MAX_BEAMS = 32, CL_MAX_EXPLOSIONS = 32 };
using tent_entity = render_entity;
#else
using tent_entity = client_entity;
#endif

struct beam_slot {
  int32_t entity;
  ::model *model;  // null: free
  float endtime;
  float start[3], end[3];
};

beam_slot beams[CL_MAX_BEAMS];
#if ENGINE_BVDOS
explosion_slot explosions[CL_MAX_EXPLOSIONS];
#else
client_entity transients[CL_MAX_TRANSIENTS];
int transient_count;
#endif

enum { SFX_WIZHIT, SFX_KNIGHTHIT, SFX_TINK1, SFX_RIC1, SFX_RIC2, SFX_RIC3, SFX_EXPLOSION, SFX_COUNT };
sfx_t *tent_sounds[SFX_COUNT];

const char *const kSoundNames[SFX_COUNT] = {
    "wizard/hit.wav",    "hknight/hit.wav",   "weapons/tink1.wav",  "weapons/ric1.wav",
    "weapons/ric2.wav",  "weapons/ric3.wav",  "weapons/r_exp3.wav",
};

const float kNoDirection[3] = {0, 0, 0};

void Play(int which, const float *origin) { S_EmitSound(-1, 0, tent_sounds[which], origin, 1, 1); }

void ExplosionLight(const float *origin) {
#if ENGINE_BVDOS
  dyn_light *dl = CL_AllocDlight(0);
  static const float kColor[4] = {0.2f, 0.1f, 0.05f, 0.7f};
  std::memcpy(dl->color, kColor, sizeof kColor);
#else
  dyn_light *dl = CL_ClaimDynLight(0);
#endif
  Vec3_Copy(origin, dl->origin);
  dl->radius = 350;
  dl->die = static_cast<float>(cl.time + 0.5);
  dl->decay = 300;
}

// The effects of the kinds both clients read alike; false for the others.
bool CommonEffect(int kind, const float *org) {
  switch (kind) {
    case TE_SPIKEHIT:
    case TE_SUPERSPIKEHIT:
      R_EmitParticleEffect(org, kNoDirection, 0, kind == TE_SPIKEHIT ? 10 : 20);
      if (Sys_Random() % 5) {
        Play(SFX_TINK1, org);
      } else {
        int r = Sys_Random() & 3;
        Play(r == 1 ? SFX_RIC1 : r == 2 ? SFX_RIC2 : SFX_RIC3, org);
      }
      return true;
    case TE_EXPLOSION:
      R_ExplosionParticles(org);
      ExplosionLight(org);
      Play(SFX_EXPLOSION, org);
      return true;
    case TE_BLOBEXPLOSION:
      R_TwoToneExplosionParticles(org);
      Play(SFX_EXPLOSION, org);
      return true;
    case TE_WIZARDHIT:
      R_EmitParticleEffect(org, kNoDirection, 20, 30);
      Play(SFX_WIZHIT, org);
      return true;
    case TE_KNIGHTHIT:
      R_EmitParticleEffect(org, kNoDirection, 226, 20);
      Play(SFX_KNIGHTHIT, org);
      return true;
    case TE_LAVASPLASHFX:
      R_WideSplashParticles(org);
      return true;
    case TE_TELEPORTFX:
      R_BoxSplashParticles(org);
      return true;
    default:
      return false;
  }
}

// Stores a beam: the slot of the same entity, else the first free or
// expired one; nothing when all are busy.
void StoreBeam(int entity, ::model *m, const float *start, const float *end) {
  beam_slot *slot = nullptr;
  for (auto &b : beams)
    if (b.entity == entity && b.model) {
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
  slot->entity = entity;
  slot->model = m;
  slot->endtime = static_cast<float>(cl.time + 0.2);
  Vec3_Copy(start, slot->start);
  Vec3_Copy(end, slot->end);
}

#if ENGINE_BVDOS
// A beam of the own player follows its predicted origin.
const float *FollowedOrigin(int entity) { return entity == cl.playernum + 1 ? cl.simorg : nullptr; }

tent_entity *NextTempEntity() { return CL_SpawnTempEntity(); }

// Reads a beam's payload (short entity, start, end) for the given model.
void CL_ReadBeam(::model *m) {
  int entity = MSG_GetShort();
  float start[3], end[3];
  for (float &v : start) v = MSG_GetCoord();
  for (float &v : end) v = MSG_GetCoord();
  if (msg_getbad || !m) return;  // a broken packet: the parser ends the game
  StoreBeam(entity, m, start, end);
}

// One sprite frame per tenth of a second; the slot is freed after the
// last.
void CL_UpdateExplosions() {
  for (auto &ex : explosions) {
    if (!ex.model) continue;
    int f = Float_TruncToInt((cl.time - ex.start) * 10);
    if (f < 0) f = 0;  // the client time can step back a little
    if (f >= ex.model->numframes) {
      ex.model = nullptr;
      continue;
    }
    render_entity *ent = CL_SpawnTempEntity();
    if (!ent) return;
    Vec3_Copy(ex.origin, ent->origin);
    ent->model = ex.model;
    ent->frame = f;
  }
}
#else
// A beam of the view entity follows the entity as it is drawn.
const float *FollowedOrigin(int entity) {
  if (entity != cl.viewentity || !cl_entities || entity < 0 || entity >= cl_entitymax) return nullptr;
  return cl_entities[entity].origin;
}

void ReadBeam(const tempentity_record &te, const char *model_name) {
  ::model *m = Mod_LoadByName(model_name, 0);
  if (!m) Host_Error("Model %s not found", model_name);
  StoreBeam(te.entity, m, te.origin, te.end);
}

// The next temporary render entity of this frame, zeroed and on the visible
// list; null when either list is full.
client_entity *NextTempEntity() {
  if (cl_visiblecount >= CL_MAX_VISIBLE || transient_count >= CL_MAX_TRANSIENTS) return nullptr;
  client_entity *ent = &transients[transient_count++];
  *ent = client_entity{};
  cl_visible[cl_visiblecount++] = ent;
  ent->colormap = vid.colormap;
  return ent;
}
#endif

}  // namespace

void CL_PrecacheTempSounds() {
  for (int i = 0; i < SFX_COUNT; i++) tent_sounds[i] = S_PrepareSound(kSoundNames[i]);
}

#if ENGINE_BVDOS
void CL_ClearTEnts() {
  std::memset(beams, 0, sizeof beams);
  std::memset(explosions, 0, sizeof explosions);
}

explosion_slot *CL_AllocExplosion() {
  for (auto &ex : explosions)
    if (!ex.model) return &ex;
  int oldest = 0;
  float time = static_cast<float>(cl.time);
  for (int i = 0; i < CL_MAX_EXPLOSIONS; i++)
    if (explosions[i].start < time) {
      time = explosions[i].start;
      oldest = i;
    }
  return &explosions[oldest];
}

render_entity *CL_SpawnTempEntity() {
  if (cl_numvisedicts >= MAX_VISEDICTS) return nullptr;
  render_entity *ent = &cl_visedicts[cl_numvisedicts++];
  *ent = render_entity{};
  ent->colormap = vid.colormap;
  return ent;
}

void CL_ParseTEnt() {
  int kind = MSG_GetByte();
  if (msg_getbad) return;
  // The beam models are loaded before their payload is read.
  switch (kind) {
    case TE_BOLT1:
      CL_ReadBeam(Mod_LoadByName("progs/bolt.mdl", 1));
      return;
    case TE_BOLT2:
      CL_ReadBeam(Mod_LoadByName("progs/bolt2.mdl", 1));
      return;
    case TE_BOLT3:
      CL_ReadBeam(Mod_LoadByName("progs/bolt3.mdl", 1));
      return;
    default:
      break;
  }
  if (kind > TE_BOLTBLOODFX) Host_Error("CL_ParseTEnt: bad type %i\n", kind);
  int count = kind == TE_GUNSHOTHIT || kind == TE_BLOODFX ? MSG_GetByte() : 0;
  float org[3];
  for (float &v : org) v = MSG_GetCoord();
  if (msg_getbad) return;  // the parser ends the game at the broken packet

  if (CommonEffect(kind, org)) {
    if (kind == TE_EXPLOSION) {
      explosion_slot *ex = CL_AllocExplosion();
      Vec3_Copy(org, ex->origin);
      ex->start = static_cast<float>(cl.time);
      ex->model = Mod_LoadByName("progs/s_explod.spr", 1);
    }
    return;
  }
  switch (kind) {
    case TE_GUNSHOTHIT:
      R_EmitParticleEffect(org, kNoDirection, 0, 20 * count);
      break;
    case TE_BLOODFX:
      R_EmitParticleEffect(org, kNoDirection, 73, 20 * count);
      break;
    case TE_BOLTBLOODFX:
      R_EmitParticleEffect(org, kNoDirection, 225, 50);
      break;
  }
}

void CL_UpdateTEnts() {
  CL_BuildBeamEntities();
  CL_UpdateExplosions();
}
#else
void CL_ResetTempEntities() {
  std::memset(beams, 0, sizeof beams);
  transient_count = 0;
}

void CL_ParseTEnt(const tempentity_record &te) {
  if (CommonEffect(te.kind, te.origin)) return;
  const float *org = te.origin;
  switch (te.kind) {
    case TE_GUNSHOTHIT:
      R_EmitParticleEffect(org, kNoDirection, 0, 20);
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
#endif

// The beams' segments: every 30 units along the beam, turned along it, with
// a random roll.  The net client rebuilds its temporary entities each frame
// and seeds the rolls from the client time, so that they hold still within
// a frame whatever the frame rate; the internet client's segments share its
// visible list and take the running random sequence.
void CL_BuildBeamEntities() {
#if !ENGINE_BVDOS
  transient_count = 0;
  Sys_SeedRandom(static_cast<uint32_t>(static_cast<int>(cl.time * 1000)));
#endif
  for (auto &b : beams) {
    if (!b.model || b.endtime < cl.time) continue;
    if (const float *followed = FollowedOrigin(b.entity)) Vec3_Copy(followed, b.start);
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
      tent_entity *ent = NextTempEntity();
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
