// The sound subsystem's shared records: the effect table, the channels,
// the music ring and the output descriptor, read by the front end, the
// mixer, the WAV loader and the drivers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/mathlib.h"
#include "core/zone.h"

struct cvar;

enum {
  SFX_NAME_SIZE = 64,
  MAX_SFX = 512,
  MAX_CHANNELS = 512,
  NUM_AMBIENTS = 4,
  MAX_DYNAMIC_CHANNELS = 128,
  // Records 0-3 ambients, 4-131 dynamic channels, then static sounds.
  FIRST_STATIC_CHANNEL = NUM_AMBIENTS + MAX_DYNAMIC_CHANNELS,
  STREAM_RING_SIZE = 8192,
  PAINT_CHUNK = 2048,
};

struct sfx_t {
  char name[SFX_NAME_SIZE];  // below "sound/", with its extension
  cache_handle cache;        // its sound_cache, which the cache may evict
};

// A converted sound in the data cache: mono samples at the output rate.
struct sound_cache {
  int32_t length;      // samples
  int32_t loop_start;  // -1: plays once
  int32_t rate;
  int32_t width;  // 1 or 2 bytes per sample, signed
  int32_t channels;
  uint8_t data[8];  // the samples run on from here: see S_CacheSamples
};

// The first sample byte of a converted sound (the block runs past data[]).
inline uint8_t *S_CacheSamples(sound_cache *sc) {
  return reinterpret_cast<uint8_t *>(sc) + offsetof(sound_cache, data);
}

struct sound_channel {
  sfx_t *sfx;  // null when free
  // 0..510 after panning (1 +- dot); merged static sounds carry sums.
  int32_t vol_left, vol_right;
  int32_t end_time;  // in output samples
  int32_t position;  // next sample of the sound
  int32_t looping;
  int32_t entity;
  int32_t entity_channel;
  vec_xyz origin;
  float atten_scale;  // attenuation / 1000
  int32_t master_volume;
};

struct stereo_sample {
  int32_t left, right;
};

// The looping output buffer a driver plays by itself.
struct sound_dma {
  int32_t in_use;
  int32_t ready;
  int32_t split;
  int32_t channels;
  int32_t samples;  // sample values of all channels; a power of two
  int32_t submission_chunk;
  int32_t samplepos;
  int32_t samplebits;  // 8: unsigned, 16: signed
  int32_t speed;
  uint8_t *buffer;
};

// --- front-end state the mixer and loader read ---
extern sound_dma *shm;  // the descriptor in use, or null
extern int32_t snd_started;
extern int32_t snd_painted_time;
extern int32_t snd_sound_time;
extern sound_channel snd_channels[MAX_CHANNELS];
extern int32_t snd_total_channels;
extern stereo_sample snd_stream_ring[STREAM_RING_SIZE];
extern int32_t snd_ring_end;
extern cvar *snd_volume, *snd_loadas8bit;

// Time starts again from 0 (after the driver changed).
void S_ResetClock();
// Mixes ahead of the card now, as each frame does.
void S_MixAheadNow();
int32_t S_Initialized();

// --- mixer ---
void S_BuildScaleTable();
void S_PaintAhead(int32_t end_time);
// 0..31 x 256: the paint value of each 8-bit sample byte at each volume step.
extern int32_t snd_scale_table[32][256];

// --- WAV loading ---
struct wav_description {
  int32_t rate;
  int32_t width;
  int32_t channels;
  int32_t loop_start;
  int32_t samples;
  int32_t data_offset;  // 0: no usable data
};
sound_cache *S_FetchSample(sfx_t *sfx);
// The samples of a whole WAV file in memory converted into sfx's cache
// block; null, with a message, for a file that cannot be played.
sound_cache *S_DecodeSample(sfx_t *sfx, const uint8_t *data, int length);
wav_description S_ParseWav(const char *name, const uint8_t *data, int length);
void S_ConvertSamples(sfx_t *sfx, int input_rate, int input_width, const uint8_t *data);

// --- output drivers ---
enum sound_driver_kind {
  SND_DRIVER_NONE = 0,
  SND_DRIVER_BLASTER = 1,
  SND_DRIVER_GUS = 2,
  SND_DRIVER_PCI = 3,
};
int SNDDMA_Init();
int SNDDMA_ReadPosition();
void SNDDMA_Release();
sound_driver_kind SNDDMA_Kind();

int BLASTER_Init();
int SB_ReadPosition();
void SB_Shutdown();

// The other cards' drivers: each fills shm and returns 1, else 0.
int GUS_Init();
int GUS_ReadPosition();
void GUS_Shutdown();
// Silences the wavetable card's buffer and starts its playback afresh.
void GUS_ClearBuffer();
// The value of key in section of an INI-style configuration file (up to
// 255 characters, "" when missing); "*" as a name matches any.
void INI_GetString(FILE *file, const char *section, const char *key, char *output);
// Empties the lookup's cache of positions: called whenever a file is
// opened or closed.
void INI_Forget();
int PCI_Init();
int PCI_ReadPosition();
void PCI_Shutdown();

// Music streaming modules (background music from files).
void S_OggInit();
void S_OggShutdown();
void S_OggRestart();
void S_UpdateOggStream();
void S_WavInit();
void S_WavShutdown();
void S_WavRestart();
void S_UpdateWavStream();

// A gain or volume from floating point, held to the int32 range (NaN 0):
// the truncating conversion for every value that settings or data reach.
inline int32_t S_SaturateToInt(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}
inline int32_t S_Saturate32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}
