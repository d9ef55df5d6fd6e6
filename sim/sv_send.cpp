// Server events for every client: sounds and particles into the frame's
// unreliable datagram, and the model index lookup of the precache list.
#include <cstring>

#include "client/protocol.h"
#include "core/console.h"
#include "core/mathlib.h"
#include "core/sys.h"
#include "sim/edict.h"
#include "sim/server.h"

// An event is dropped when the datagram has no room for one more record.
static bool DatagramFull() { return sv.datagram.used > SV_DATAGRAM_SIZE - 16; }

void SV_StartSound(edict *entity, int channel, const char *sample, int volume, float attenuation) {
  if (volume < 0 || volume > 255) Sys_Fatal("SV_StartSound: volume = %i", volume);
  if (!(attenuation >= 0 && attenuation <= 4)) Sys_Fatal("SV_StartSound: attenuation = %f", attenuation);
  if (channel < 0 || channel > 7) Sys_Fatal("SV_StartSound: channel = %i", channel);
  if (DatagramFull()) return;

  int index = SV_FindPrecache(sv.sound_precache, MAX_SOUNDS, 1, sample);
  if (index < 0) {
    Con_PlainMessage("SV_StartSound: %s not precacheed\n", sample);
    return;
  }

  sound_record sound{};
  sound.entity = NUM_FOR_EDICT(entity);
  sound.channel = channel;
  sound.sound = index;
  sound.volume = volume;
  sound.attenuation = attenuation;
  for (int i = 0; i < 3; i++)
    sound.origin[i] = entity->v.origin[i] + 0.5f * (entity->v.mins[i] + entity->v.maxs[i]);
  // The record's flags follow from its values; protocol 15 cannot carry a
  // wide entity or sound, and the codec then writes nothing.
  Proto_WriteSound(&sv.datagram, sv.protocol, sound);
}

void SV_SendParticle(const float origin[3], const float direction[3], int color, int count) {
  if (DatagramFull()) return;
  particle_record particle{};
  Vec3_Copy(origin, particle.origin);
  Vec3_Copy(direction, particle.direction);
  particle.color = color;
  particle.count = count;
  Proto_WriteParticle(&sv.datagram, particle);
}

int SV_FindPrecache(const char *const *list, int size, int first, const char *name) {
  for (int i = first; i < size && list[i]; i++)
    if (!std::strcmp(list[i], name)) return i;
  return -1;
}

int SV_ModelIndex(const char *name) {
  if (!name || !name[0]) return 0;
  int index = SV_FindPrecache(sv.model_precache, MAX_MODELS, 0, name);
  if (index >= 0) return index;
  Sys_Fatal("SV_ModelIndex: model %s not precached", name);
}
