// Sound front end: the effect table, channel claiming and spatialisation,
// ambient and static sounds, the music ring's entry, the sound clock and
// the mix-ahead, and the play commands.
#include <cstring>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/random.h"
#include "core/sys.h"
#include "render_sw/r_client.h"
#include "sim/model.h"
#include "sound/snd_local.h"
#include "sound/sound.h"

// Turns requests to play a sound into channel records and keeps the output buffer filled from
// them. Each frame S_RunFrame stores the listener, sets the volumes of ambient and other channels,
// lets the music modules feed the ring, and then has the mixer paint up to a point ahead of the
// card. S_Setup must run first; later entry points do nothing while snd_started is 0 or the output
// is not ready. Channel end times, the painted time and the ring's end share one clock, counted in
// output samples, so resetting one without the others breaks them all.
sound_dma *shm;
int32_t snd_started;
int32_t snd_painted_time;
int32_t snd_sound_time;
sound_channel snd_channels[MAX_CHANNELS];
int32_t snd_total_channels;
stereo_sample snd_stream_ring[STREAM_RING_SIZE];
int32_t snd_ring_end;
int32_t snd_gus_active;
cvar *snd_volume, *snd_loadas8bit;

namespace {
int32_t set_up;  // S_Setup ran: this program has a sound system
// Set by S_Setup once -nosound is ruled out, and kept through S_Teardown. It does not say that
// output works; snd_started does.
int32_t initialized;
int32_t simulated;  // -simsound: a descriptor on the hunk that never plays
// The clock is rebuilt from these two: a position lower than the last one read counts as one more
// pass of the buffer. The position must therefore be read at least once per pass, or time is lost.
int32_t wrap_count, last_position;
vec_xyz listener_origin, listener_forward, listener_right, listener_up;
sfx_t *ambient_sfx[NUM_AMBIENTS];
int32_t play_counter, play2_counter, playvol_counter;
// The table only grows between set-ups, so an sfx_t pointer held by a channel or a caller keeps
// naming the same effect.
sfx_t *known_sfx;
int32_t num_sfx;

cvar *nosound, *precache, *bgmvolume, *ambient_level, *ambient_fade, *snd_noextraupdate,
    *snd_show, *snd_mixahead, *s_khz, *s_musicvolume;

cvar *Declare(const char *name, const char *text, int flags, const char *description = nullptr) {
  cvar *v = Cvar_Declare(name, text, flags);
  if (v && description) v->description = description;
  return v;
}

// Runs in S_Setup ahead of the -nosound exit, so the variables are declared even when sound is
// disabled.
void DeclareVariables() {
  nosound = Declare("nosound", "0", 0);
  snd_volume = Declare("volume", "0.7", CVF_CONFIG);
  precache = Declare("precache", "1", 0);
  snd_loadas8bit = Declare("loadas8bit", "0", 0);
  bgmvolume = Declare("bgmvolume", "1", CVF_CONFIG, "CD audio volume.");
  ambient_level = Declare("ambient_level", "0.3", 0);
  ambient_fade = Declare("ambient_fade", "100", 0);
  snd_noextraupdate = Declare("snd_noextraupdate", "0", 0);
  snd_show = Declare("snd_show", "0", 0);
  snd_mixahead = Declare("_snd_mixahead", "0.2", CVF_CONFIG);
  s_khz = Declare("s_khz", "", CVF_CONFIG, "Sound sampling rate.");
  s_musicvolume = Declare("s_musicvolume", "1.0", CVF_CONFIG, "Music volume for wav and ogg streaming.");
}

void ClampToUnit(cvar *v) {
  if (v->number < 0) Cvar_Assign(v->name, "0");
  if (v->number > 1) Cvar_Assign(v->name, "1");
}

// With volumes the arguments come in pairs, name then volume, hence the step of 2. The sound is
// placed at the listener position of the last frame, where distance takes nothing off; attenuation
// 0, as play2 passes, keeps it at full strength when the listener moves away.
void PlayCommand(int32_t *counter, bool with_volume, float attenuation) {
  int step = with_volume ? 2 : 1;
  for (int i = 1; i < Cmd_ArgCount(); i += step) {
    const char *arg = Cmd_Arg(i);
    int entity = (*counter)++;
    // The name with ".wav" added when it has no extension, bounded by its
    // buffer: a name that does not fit is reported and skipped.
    char name[256];
    size_t length = std::strlen(arg);
    bool has_dot = std::strchr(arg, '.') != nullptr;
    // The 4 is for ".wav" and the comparison leaves room for the terminator: 251 characters
    // without a dot make 255 and fit, 252 are refused. S_FindName then applies its own shorter
    // limit.
    if (length + (has_dot ? 0 : 4) >= sizeof name) {
      Con_PlainMessage("Sound name too long: %s\n", arg);
      continue;
    }
    Str_Assign(name, arg);
    if (!has_dot) Str_Concat(name, ".wav");
    float volume = with_volume ? Str_ToFloat(Cmd_Arg(i + 1)) : 1.0f;
    sfx_t *sfx = S_PrepareSound(name);
    S_EmitSound(entity, 0, sfx, listener_origin, volume, attenuation);
  }
}

void Play_f() { PlayCommand(&play_counter, false, 1.0f); }
void Play2_f() { PlayCommand(&play2_counter, false, 0.0f); }
void PlayVol_f() { PlayCommand(&playvol_counter, true, 1.0f); }
void StopSound_f() { S_CancelAllSounds(1); }

void SoundList_f() {
  int64_t total = 0;
  for (int i = 0; i < num_sfx; i++) {
    sfx_t *sfx = &known_sfx[i];
    auto *sc = static_cast<sound_cache *>(Cache_Lookup(&sfx->cache));
    // Effects without a block in the cache get no line, though the closing count includes them.
    if (!sc) continue;
    int64_t size = int64_t(sc->length) * sc->width * (sc->channels + 1);
    total += size;
    Con_PlainMessage("%s(%2db) %6i : %s\n", sc->loop_start >= 0 ? "L" : " ", sc->width * 8,
                     int(size), sfx->name);
  }
  Con_PlainMessage("%i sounds, %i bytes\n", num_sfx, int(total));
}

void SoundInfo_f() {
  if (!snd_started || !shm) {
    Con_PlainMessage("sound system not started\n");
    return;
  }
  Con_PlainMessage("%5d stereo\n", shm->channels - 1);
  Con_PlainMessage("%5d samples\n", shm->samples);
  Con_PlainMessage("%5d samplepos\n", shm->samplepos);
  Con_PlainMessage("%5d samplebits\n", shm->samplebits);
  Con_PlainMessage("%5d submission_chunk\n", shm->submission_chunk);
  Con_PlainMessage("%5d speed\n", shm->speed);
  Con_PlainMessage("%p dma buffer\n", static_cast<void *>(shm->buffer));
  Con_PlainMessage("%5d total_channels\n", snd_total_channels);
}

void S_Startup() {
  if (!initialized) return;
  // A simulated start has no driver to open and leaves shm null here; S_Setup fills in the
  // descriptor afterwards.
  if (simulated || SNDDMA_Init()) {
    snd_started = 1;
    return;
  }
  Con_PlainMessage("S_Startup: SNDDMA_Init failed.\n");
  snd_started = 0;
}

// The dynamic channel an entity's new sound takes, emptied, or null.
sound_channel *S_ClaimChannel(int entity, int entity_channel) {
  // An entity's own channel wins wherever it is found, even if a free one came earlier in the
  // search. Otherwise the channel with the least time left is taken.
  int chosen = -1;
  int32_t life_left = INT32_MAX;
  for (int i = NUM_AMBIENTS; i < FIRST_STATIC_CHANNEL; i++) {
    sound_channel *ch = &snd_channels[i];
    // Entity channel 0 never replaces a sound of the same entity, -1 replaces the first record
    // that belongs to it, and other values need an exact match.
    if (entity_channel != 0 && ch->entity == entity &&
        (ch->entity_channel == entity_channel || entity_channel == -1)) {
      chosen = i;
      break;
    }
    // The local player's sounds are not overridden by other entities.
    if (ch->entity == CL_ViewEntity() && entity != CL_ViewEntity() && ch->sfx) continue;
    // At painted time 10000, channels ending at 12000 and 10500 have 2000 and 500 left, so the
    // second goes. A cleared channel has end time 0, giving -10000, and is preferred to both. Ties
    // go to the lowest index.
    int32_t left = ch->end_time - snd_painted_time;
    if (left < life_left) {
      life_left = left;
      chosen = i;
    }
  }
  // Happens when the local player's sounds hold every dynamic channel and another entity asks for
  // one.
  if (chosen < 0) return nullptr;
  snd_channels[chosen].sfx = nullptr;
  return &snd_channels[chosen];
}

void S_PanChannel(sound_channel *ch) {
  // The player's own sounds ignore position and panning, so their origin does not matter.
  if (ch->entity == CL_ViewEntity()) {
    ch->vol_left = ch->vol_right = ch->master_volume;
    return;
  }
  vec_xyz v;
  Vec3_Sub(ch->origin, listener_origin, v);
  // The length times atten_scale is the share of volume lost. With master 255, attenuation 1, a
  // distance of 500 and dot 0.5, the right side gets 255 * 1.5 * 0.5 = 191 and the left 255 * 0.5
  // * 0.5 = 63.
  float dist = Vec3_Normalize(v) * ch->atten_scale;
  float dot = Vec3_Dot(listener_right, v);
  float right_scale = 1.0f, left_scale = 1.0f;
  if (!shm || shm->channels != 1) {
    right_scale = 1.0f + dot;
    left_scale = 1.0f - dot;
  }
  float master = float(ch->master_volume);
  ch->vol_right = S_SaturateToInt(master * right_scale * (1.0f - dist));
  // Beyond the audible range 1 - dist is negative; the clamp makes that silence instead of an
  // inverted sound.
  if (ch->vol_right < 0) ch->vol_right = 0;
  ch->vol_left = S_SaturateToInt(master * left_scale * (1.0f - dist));
  if (ch->vol_left < 0) ch->vol_left = 0;
}

void S_UpdateAmbient() {
  model *world = CL_WorldModel();
#if ENGINE_BVDOS
  if (!world || cls.state != ca_active) return;
#else
  if (!world || cls.state != ca_online) return;
#endif
  bspleaf *leaf = world->nodes ? Mod_PointInLeaf(listener_origin, world) : nullptr;
  if (!leaf || !ambient_level->number) {
    // Only the effect is dropped. The master volume stays, so the fade resumes from the old level
    // when a leaf is found again.
    for (int i = 0; i < NUM_AMBIENTS; i++) snd_channels[i].sfx = nullptr;
    return;
  }
  // The most a volume may move this frame: a host_delta of 0.1 with ambient_fade 100 gives 10.
  int32_t step = S_SaturateToInt(host_delta * ambient_fade->number);
  for (int i = 0; i < NUM_AMBIENTS; i++) {
    sound_channel *ch = &snd_channels[i];
    ch->sfx = ambient_sfx[i];
    int32_t target = S_SaturateToInt(ambient_level->number * leaf->ambient_sound_level[i]);
    // Faint levels count as silence: at ambient_level 0.3 a leaf level of 20 gives 6 and becomes
    // 0, while 255 gives 76.
    if (target < 8) target = 0;
    if (ch->master_volume < target) {
      ch->master_volume = S_Saturate32(int64_t(ch->master_volume) + step);
      if (ch->master_volume > target) ch->master_volume = target;
    } else if (ch->master_volume > target) {
      ch->master_volume = S_Saturate32(int64_t(ch->master_volume) - step);
      if (ch->master_volume < target) ch->master_volume = target;
    }
    ch->vol_left = ch->vol_right = ch->master_volume;
  }
}

// Pans every dynamic and static channel; audible static channels of one
// sound are merged so that the mixer paints the effect once.
void S_UpdateChannels() {
  // The record that collects the current sound's volumes, kept across iterations so that a run of
  // equal static sounds needs no new search.
  sound_channel *combine = nullptr;
  for (int i = NUM_AMBIENTS; i < snd_total_channels; i++) {
    sound_channel *ch = &snd_channels[i];
    if (!ch->sfx) continue;
#if !ENGINE_BVDOS  // the internet client pans every channel by its position
    if (game_warp && std::strstr(ch->sfx->name, "music/warp")) {
      ch->vol_left = ch->vol_right = ch->master_volume;
      continue;
    }
#endif
    // Volumes are computed afresh from the master volume before any merging, so the sums of the
    // last frame do not pile up.
    S_PanChannel(ch);
    if (!ch->vol_left && !ch->vol_right) continue;
    if (i < FIRST_STATIC_CHANNEL) continue;
    if (combine && combine->sfx == ch->sfx) {
      combine->vol_left = S_Saturate32(int64_t(combine->vol_left) + ch->vol_left);
      combine->vol_right = S_Saturate32(int64_t(combine->vol_right) + ch->vol_right);
      ch->vol_left = ch->vol_right = 0;
      continue;
    }
    // The search stops at i at the latest, so the record found has already been panned this frame.
    // Three static channels of one sound with volumes 40, 30 and 20 end as 90, 0 and 0.
    int j = FIRST_STATIC_CHANNEL;
    while (j < i && snd_channels[j].sfx != ch->sfx) j++;
    combine = &snd_channels[j];
    if (combine != ch) {
      combine->vol_left = S_Saturate32(int64_t(combine->vol_left) + ch->vol_left);
      combine->vol_right = S_Saturate32(int64_t(combine->vol_right) + ch->vol_right);
      ch->vol_left = ch->vol_right = 0;
    }
  }
}

void S_ShowChannels() {
  int audible = 0;
  for (int i = 0; i < snd_total_channels; i++) {
    sound_channel *ch = &snd_channels[i];
    if (ch->sfx && (ch->vol_left || ch->vol_right)) {
      Con_PlainMessage("%3i %3i %s\n", ch->vol_left, ch->vol_right, ch->sfx->name);
      audible++;
    }
  }
  Con_PlainMessage("----(%i)----\n", audible);
}

bool OutputReady() { return snd_started && shm && shm->buffer; }

void S_ReadSoundClock() {
  // The driver's position counts values of all channels, the clock counts sample frames. With
  // 32768 values in stereo a pass is 16384 frames; after 3 wraps, position 1000 gives 3 * 16384 +
  // 500 = 49652.
  int32_t frame_samples = shm->samples / shm->channels;
  int32_t position = SNDDMA_ReadPosition();
  if (position < last_position) {
    wrap_count++;
    // Before the counters could overflow, time starts again.
    if (snd_painted_time > 0x40000000) {
      wrap_count = 0;
      // One full buffer is at or past any position in the first pass, so painting does not fall
      // behind the restarted clock. Channels are cancelled because their end times belong to the
      // old count.
      snd_painted_time = frame_samples;
      S_CancelAllSounds(1);
    }
  }
  last_position = position;
  snd_sound_time = S_Saturate32(int64_t(wrap_count) * frame_samples + position / shm->channels);
}

void S_MixAhead() {
  if (!OutputReady()) return;
  S_ReadSoundClock();
  // If the card has overtaken the mixer, the missed stretch is skipped, since painting it would
  // come too late to be heard.
  if (snd_painted_time < snd_sound_time) snd_painted_time = snd_sound_time;
  int64_t end = snd_sound_time + int64_t(S_SaturateToInt(snd_mixahead->number * shm->speed));
  int64_t chunk = shm->submission_chunk > 0 ? shm->submission_chunk : 1;
  // Rounds up to whole submission chunks: at speed 22050 a mix-ahead of 0.2 is 4410 samples, and
  // from time 0 with chunks of 512 the end becomes 4608.
  end = (end + chunk - 1) / chunk * chunk;
  int64_t buffer_frames = shm->samples >> (shm->channels - 1);
  // More than one buffer ahead would overwrite samples the card has yet to play.
  if (end - snd_sound_time > buffer_frames) end = snd_sound_time + buffer_frames;
  S_PaintAhead(S_Saturate32(end));
}
}  // namespace

// --- start-up and shut-down ---

void S_Setup() {
  Con_PlainMessage("\nSound Initialization\n");
  // A start-up that never reached its teardown (the output failed after
  // the music had been set up by an earlier one) leaves no music behind.
  S_OggShutdown();
  S_WavShutdown();
  DeclareVariables();
  set_up = 1;
  initialized = simulated = 0;
  snd_started = 0;
  snd_gus_active = 0;
  shm = nullptr;
  known_sfx = nullptr;
  num_sfx = 0;
  wrap_count = last_position = 0;
  snd_painted_time = snd_sound_time = 0;
  play_counter = play2_counter = 345;
  playvol_counter = 543;
  for (sfx_t *&a : ambient_sfx) a = nullptr;
  // Leaves without commands, effect table or output; the other entry points see snd_started 0 and
  // return.
  if (COM_ArgIndex("-nosound")) return;
  if (COM_ArgIndex("-simsound")) simulated = 1;

  Cmd_AddCommand("play", Play_f);
  Cmd_AddCommand("play2", Play2_f);
  Cmd_AddCommand("playvol", PlayVol_f);
  Cmd_AddCommand("stopsound", StopSound_f);
  Cmd_AddCommand("soundlist", SoundList_f);
  Cmd_AddCommand("soundinfo", SoundInfo_f);
  Cmd_AddCommand("ogg_restart", S_OggRestart);
  Cmd_AddCommand("wav_restart", S_WavRestart);

  // Must come before the first sound is loaded, because the conversion reads loadas8bit when it
  // fills the cache block.
  if (host_parms_copy.heap_size < 0x800000) {
    Cvar_Assign("loadas8bit", "1");
    Con_PlainMessage("loading all sounds as 8bit\n");
  }
  ClampToUnit(snd_volume);
  ClampToUnit(bgmvolume);

  initialized = 1;
  // Output comes up before the effects are prepared: S_PrepareSound needs snd_started, and loading
  // converts to the speed in shm.
  S_Startup();
  S_BuildScaleTable();
  known_sfx = static_cast<sfx_t *>(Hunk_Alloc(MAX_SFX * int(sizeof(sfx_t)), "sfx_t"));
  num_sfx = 0;

  if (simulated) {
    shm = static_cast<sound_dma *>(Hunk_Alloc(sizeof(sound_dma), "shm"));
    shm->split = 0;
    shm->samplebits = 16;
    shm->speed = 22050;
    shm->channels = 2;
    // 0x8000 values of 2 bytes each match the 0x10000 bytes of the buffer below.
    shm->samples = 0x8000;
    shm->samplepos = 0;
    shm->ready = 1;
    shm->in_use = 1;
    shm->submission_chunk = 1;
    shm->buffer = static_cast<uint8_t *>(Hunk_Alloc(0x10000, "shmbuf"));
  }
  if (shm) Con_PlainMessage("Sound sampling rate: %i\n", shm->speed);

  ambient_sfx[0] = S_PrepareSound("ambience/water1.wav");
  ambient_sfx[1] = S_PrepareSound("ambience/wind2.wav");
  if (!COM_ArgIndex("-noogg")) S_OggInit();
  if (!COM_ArgIndex("-nowavstream")) S_WavInit();
  // Also sets snd_total_channels to the first static record, so that static sounds are added
  // behind the ambient and dynamic ones.
  S_CancelAllSounds(1);
}

// The music modules close while the output descriptor still exists, and shm is cleared last
// because the driver is released before it. A second call finds snd_started 0 and only prints.
void S_Teardown() {
  if (!snd_started) {
    // A dedicated server, or a shut-down before start-up, has nothing to say.
    if (set_up) Con_PlainMessage("Sound not started!\n");
    return;
  }
  S_OggShutdown();
  S_WavShutdown();
  if (shm) shm->in_use = 0;
  snd_started = 0;
  if (!simulated) SNDDMA_Release();
  shm = nullptr;
}

void S_MixAheadNow() { S_MixAhead(); }

void S_ResetClock() {
  wrap_count = last_position = 0;
  snd_painted_time = snd_sound_time = 0;
  // The ring's end is a time on the same clock. A stale larger value would place new music far in
  // the future, as S_QueueRawSamples only ever moves it forward.
  snd_ring_end = 0;
}

int32_t S_Initialized() { return initialized; }

// --- the effect table ---

sfx_t *S_FindName(const char *name) {
  if (!name) Sys_Fatal("S_FindName: NULL\n");
  // A name from a server or a script that cannot be kept is refused, not
  // fatal: the sound is simply not played.
  if (std::strlen(name) >= SFX_NAME_SIZE) {
    Con_PlainMessage("Sound name too long: %s\n", name);
    return nullptr;
  }
  if (!known_sfx) return nullptr;
  for (int i = 0; i < num_sfx; i++)
    if (!Str_Differs(known_sfx[i].name, name)) return &known_sfx[i];
  // Checked after the search, so a full table still serves the names it already holds.
  if (num_sfx == MAX_SFX) {
    Con_PlainMessage("S_FindName: out of sfx_t\n");
    return nullptr;
  }
  sfx_t *sfx = &known_sfx[num_sfx++];
  Str_Assign(sfx->name, name);
  sfx->cache.data = nullptr;
  return sfx;
}

// The record is returned even when its file fails to load, or when precache is off; S_EmitSound
// tries the load again when the sound is played.
sfx_t *S_PrepareSound(const char *name) {
  if (!snd_started || nosound->number) return nullptr;
  sfx_t *sfx = S_FindName(name);
  if (sfx && precache->number) S_FetchSample(sfx);
  return sfx;
}

// Enters the name in the table if it is new but reads no file; the lookup's result is not needed.
void S_RetainSound(const char *name) {
  if (!snd_started || nosound->number) return;
  sfx_t *sfx = S_FindName(name);
  if (sfx) Cache_Lookup(&sfx->cache);
}

// Nothing is gathered for later, since S_PrepareSound loads at once, so neither end of a preload
// has work to do.
void S_PreloadBegin() {}
void S_PreloadEnd() {}

// --- starting and stopping sounds ---

void S_EmitSound(int entity, int entity_channel, sfx_t *sfx, const float *origin, float volume,
                 float attenuation) {
  if (!snd_started || !sfx || nosound->number) return;
  int32_t master = S_SaturateToInt(double(volume) * 255);
  // Claimed before the new sound is known to be audible, so the sound it replaces stops in any
  // case.
  sound_channel *ch = S_ClaimChannel(entity, entity_channel);
  if (!ch) return;
  *ch = sound_channel{};
  Vec3_Copy(origin, ch->origin);
  ch->atten_scale = attenuation / 1000.0f;
  ch->master_volume = master;
  ch->entity = entity;
  ch->entity_channel = entity_channel;
  // Reads the origin, attenuation, master volume and entity, which must be set by now. An
  // inaudible sound returns next with sfx still null, leaving the channel free and the file
  // unread.
  S_PanChannel(ch);
  if (!ch->vol_left && !ch->vol_right) return;
  sound_cache *sc = S_FetchSample(sfx);
  if (!sc) {
    ch->sfx = nullptr;
    return;
  }
  ch->sfx = sfx;
  ch->position = 0;
  // The cached length is already at the output rate, so it can be added to the clock directly.
  ch->end_time = snd_painted_time + sc->length;

  // Two copies of one sound started in the same frame would sound as one
  // loud sound: the later one starts a little into the sample.
  int32_t spread = shm ? S_SaturateToInt(0.1 * shm->speed) : 0;
  for (int i = NUM_AMBIENTS; i < FIRST_STATIC_CHANNEL && spread > 0; i++) {
    sound_channel *other = &snd_channels[i];
    // Position 0 marks a copy from which nothing has been mixed yet.
    if (other == ch || other->sfx != sfx || other->position != 0) continue;
    int32_t skip = Sys_Random() % spread;
    if (skip >= ch->end_time) skip = ch->end_time - 1;
    ch->position += skip;
    // The end moves back with the start, so the sound still stops at its last sample: 22050
    // samples begun at time 1000 with a skip of 500 run from position 500 to time 22550.
    ch->end_time -= skip;
    break;
  }
}

void S_CancelSound(int entity, int entity_channel) {
  for (int i = NUM_AMBIENTS; i < FIRST_STATIC_CHANNEL; i++) {
    sound_channel *ch = &snd_channels[i];
    // Needs an exact match; -1 is no wildcard here, unlike in S_ClaimChannel. End time 0 makes the
    // record an early choice for the next claim.
    if (ch->entity == entity && ch->entity_channel == entity_channel) {
      ch->end_time = 0;
      ch->sfx = nullptr;
      return;
    }
  }
}

void S_SpawnStaticSound(sfx_t *sfx, const float *origin, float volume, float attenuation) {
  if (!sfx || !snd_started) return;
  // Static records 132 to 511 give room for 380 sounds, and they are handed back only by
  // S_CancelAllSounds.
  if (snd_total_channels == MAX_CHANNELS) {
    Con_DevMessage(DEVFLAG_SOUND, "total_channels == MAX_CHANNELS\n");
    return;
  }
  sound_channel *ss = &snd_channels[snd_total_channels++];
  sound_cache *sc = S_FetchSample(sfx);
  if (!sc) return;
  if (sc->loop_start == -1) {
    Con_PlainMessage("Sound %s not looped\n", sfx->name);
    return;
  }
  ss->sfx = sfx;
  Vec3_Copy(origin, ss->origin);
  // The volume arrives on the 0..255 scale, whereas S_EmitSound takes 0..1. Attenuation is in
  // 64ths: 64 gives 0.001, silent from 1000 units.
  ss->master_volume = S_SaturateToInt(volume);
  ss->atten_scale = (attenuation / 64) / 1000.0f;
  ss->end_time = snd_painted_time + sc->length;
  S_PanChannel(ss);
}

void S_LocalSound(const char *name) {
  if (!snd_started || nosound->number) return;
  sfx_t *sfx = S_PrepareSound(name);
  if (!sfx) {
    Con_PlainMessage("S_LocalSound: can't cache %s\n", name);
    return;
  }
  static const vec_xyz origin = {0, 0, 0};
  // As the view entity it plays at full volume on both sides, and channel -1 lets it replace the
  // player's own sound.
  S_EmitSound(CL_ViewEntity(), -1, sfx, origin, 1, 1);
}

void S_BrowserSound(const char *name) {
  if (Cvar_FloatByName("snd_gamespy_sounds")) S_LocalSound(name);
}

void S_CancelAllSounds(int clear) {
  if (!snd_started) return;
  snd_ring_end = 0;
  snd_total_channels = FIRST_STATIC_CHANNEL;
  // Clears the ambient records too, so their fades start again from 0.
  std::memset(snd_channels, 0, sizeof snd_channels);
  S_HaltMusic();
  // Without this, what was already painted ahead would still be heard.
  if (clear) S_SilenceBuffer();
}

void S_SilenceBuffer() {
  if (!OutputReady()) return;
  // Silence is the middle of the range: 0x80 for unsigned 8-bit output, 0 for signed 16-bit.
  int fill = shm->samplebits == 8 ? 0x80 : 0;
  std::memset(shm->buffer, fill, size_t(shm->samples) * size_t(shm->samplebits / 8));
  if (snd_gus_active) {
    Con_DevMessage(DEVFLAG_SOUND, "Clearing GUS DMA Buffer!\n");
    GUS_ClearBuffer();
  }
  Con_DevMessage(DEVFLAG_SOUND, "Cleared GUS DMA buffer!\n");
}

// --- the frame ---

void S_RunFrame(const float *origin, const float *forward, const float *right, const float *up) {
  if (!snd_started) return;
  if (snd_volume->changed) S_BuildScaleTable();
  // The listener must be stored before the channels are updated, since panning reads it, and the
  // music must reach the ring before S_MixAhead paints.
  Vec3_Copy(origin, listener_origin);
  Vec3_Copy(forward, listener_forward);
  Vec3_Copy(right, listener_right);
  Vec3_Copy(up, listener_up);
  S_UpdateAmbient();
  S_UpdateChannels();
  if (snd_show->number) S_ShowChannels();
  S_UpdateOggStream();
  S_UpdateWavStream();
  S_MixAhead();
}

// Paints between frames with the volumes of the last S_RunFrame. The null check allows a call
// before the variables are declared.
void S_FeedMixer() {
  if (snd_noextraupdate && snd_noextraupdate->number) return;
  S_MixAhead();
}

void S_QueueRawSamples(int count, int rate, int width, int channels, const uint8_t *data,
                       int music) {
  if (!OutputReady() || count <= 0 || rate <= 0 || !data) return;
  // Samples queued behind the painted time would not be heard, so a ring that ran dry continues
  // from now.
  if (snd_ring_end < snd_painted_time) snd_ring_end = snd_painted_time;
  // Input frames per output sample: 44100 into 22050 gives 2 and takes every second frame, 11025
  // gives 0.5 and uses each one twice.
  float scale = float(rate) / float(shm->speed);
  int64_t gain = S_SaturateToInt(256.0 * (music ? s_musicvolume->number : snd_volume->number));
  auto at16 = [data](int64_t index) {
    int16_t v;
    std::memcpy(&v, data + index * 2, 2);
    return int64_t(v);
  };
  for (int64_t k = 0;; k++) {
    int64_t src = int64_t(float(k) * scale);
    if (src >= count) break;
    // The end is an absolute time and the mask turns it into a slot, 8200 becoming 8. The caller
    // must not queue more than the ring's size ahead of the painted time, or unmixed samples are
    // overwritten.
    stereo_sample &out = snd_stream_ring[snd_ring_end & (STREAM_RING_SIZE - 1)];
    int64_t left, right;
    if (channels == 2 && width == 2) {
      left = at16(src * 2);
      right = at16(src * 2 + 1);
    } else if (channels == 1 && width == 2) {
      left = right = at16(src);
    } else if (channels == 2 && width == 1) {
      // Centres the unsigned byte and widens it to the 16-bit scale, so both widths share one
      // gain: 192 becomes 64 * 256 = 16384.
      left = (int64_t(data[src * 2]) - 128) * 256;
      right = (int64_t(data[src * 2 + 1]) - 128) * 256;
    } else if (channels == 1 && width == 1) {
      left = right = (int64_t(data[src]) - 128) * 256;
    } else {
      return;
    }
    out.left = S_Saturate32(gain * left);
    out.right = S_Saturate32(gain * right);
    snd_ring_end++;
  }
}
