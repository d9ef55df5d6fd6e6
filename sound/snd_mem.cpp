// WAV loading: RIFF WAVE files below "sound/" parsed and converted once to
// mono samples at the output rate in the data cache.  Every field is read
// only where the file holds it; positions are 64-bit so that no length in
// a file can wrap them.
#include <climits>
#include <cstring>

#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "sound/snd_local.h"

namespace {
int32_t Le32(const uint8_t *p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
int Le16(const uint8_t *p) { return p[0] | p[1] << 8; }

// A search through a list of chunks [start, end) of the file.
struct chunk_scan {
  const uint8_t *data;
  int64_t start, end;
  int64_t pos;
};

struct chunk {
  int64_t at;    // the 8-byte header's position, -1 when not found
  int64_t body;  // bytes of the body present in the file
};

// The next chunk called id from the scan position.  A header that does not
// fit, or a negative length, ends the search.
chunk FindNext(chunk_scan &s, const char *id) {
  while (s.pos < s.end) {
    if (s.end - s.pos < 8) break;
    int64_t at = s.pos;
    int32_t length = Le32(s.data + at + 4);
    if (length < 0) break;
    s.pos = at + 8 + ((int64_t(length) + 1) & ~int64_t(1));
    if (std::memcmp(s.data + at, id, 4) == 0) {
      int64_t present = s.end - (at + 8);
      return chunk{at, length < present ? length : present};
    }
  }
  s.pos = s.end;
  return chunk{-1, 0};
}

chunk FindFirst(chunk_scan &s, const char *id) {
  s.pos = s.start;
  return FindNext(s, id);
}

void BadLoop(const char *name, wav_description &info) {
  Con_PlainMessage("Sound %s has a bad loop length\n", name);
  info.data_offset = 0;
}
}  // namespace

wav_description S_ParseWav(const char *name, const uint8_t *data, int length) {
  wav_description info{};
  if (!data || length <= 0) return info;
  chunk_scan s{data, 0, length, 0};
  chunk riff = FindFirst(s, "RIFF");
  if (riff.at < 0 || riff.at + 12 > length || std::memcmp(data + riff.at + 8, "WAVE", 4) != 0) {
    Con_PlainMessage("Missing RIFF/WAVE chunks\n");
    return info;
  }
  s.start = riff.at + 12;

  chunk fmt = FindFirst(s, "fmt ");
  if (fmt.at < 0 || fmt.body < 16) {
    Con_PlainMessage("Missing fmt chunk\n");
    return info;
  }
  const uint8_t *f = data + fmt.at + 8;
  if (Le16(f) != 1) {
    Con_PlainMessage("Microsoft PCM format only\n");
    return info;
  }
  info.channels = Le16(f + 2);
  info.rate = Le32(f + 4);
  int bits = Le16(f + 14);
  info.width = bits / 8;
  if (bits != 8 && bits != 16) {
    Con_PlainMessage("%s is not 8 or 16 bit\n", name);
    return info;
  }
  if (info.rate <= 0) {
    Con_PlainMessage("%s has a bad sample rate %i\n", name, info.rate);
    return info;
  }

  // A loop: the first cue point's sample offset, and its length from a
  // "mark" list after it.
  int64_t loop_start = -1, loop_end = -1;
  chunk cue = FindFirst(s, "cue ");
  if (cue.at >= 0 && cue.body >= 28) {
    loop_start = Le32(data + cue.at + 32);
    chunk list = FindNext(s, "LIST");
    if (list.at >= 0 && list.body >= 24 && std::memcmp(data + list.at + 28, "mark", 4) == 0)
      loop_end = loop_start + Le32(data + list.at + 24);
  }
  info.loop_start = int32_t(loop_start < 0 ? -1 : loop_start);

  chunk body = FindFirst(s, "data");
  if (body.at < 0) {
    Con_PlainMessage("Missing data chunk\n");
    return info;
  }
  // What the file holds, whatever the chunk claims.
  int64_t samples = body.body / info.width;
  info.samples = int32_t(samples);
  if (loop_start != -1) {
    int64_t end = loop_end >= 0 ? loop_end : samples;
    if (loop_start < 0 || end <= loop_start || end > samples) {
      BadLoop(name, info);
      return info;
    }
    info.samples = int32_t(end);
  }
  info.data_offset = int32_t(body.at + 8);
  return info;
}

sound_cache *S_FetchSample(sfx_t *sfx) {
  auto *sc = static_cast<sound_cache *>(Cache_Lookup(&sfx->cache));
  if (sc) return sc;
  if (!shm || shm->speed <= 0) return nullptr;

  char path[FS_PATH_SIZE];
  Com_sprintf(path, sizeof path, "sound/%s", sfx->name);
  uint8_t stack_buffer[1024];
  uint8_t *data = COM_LoadIntoBuffer(path, stack_buffer, sizeof stack_buffer);
  if (!data) {
    Con_PlainMessage("Couldn't load %s\n", path);
    return nullptr;
  }
  sc = S_DecodeSample(sfx, data, last_file_size);
  if (!sc) Con_DevMessage(DEVFLAG_SOUND, "%s is not played\n", path);
  return sc;
}

sound_cache *S_DecodeSample(sfx_t *sfx, const uint8_t *data, int length) {
  if (!shm || shm->speed <= 0) return nullptr;
  wav_description info = S_ParseWav(sfx->name, data, length);
  if (!info.data_offset) return nullptr;
  if (info.channels != 1 && info.channels != 2) {
    Con_PlainMessage("%s has an invalid number of channels\n", sfx->name);
    return nullptr;
  }
  // The cache keeps the rate times the channels in one int.
  if (info.rate > INT_MAX / info.channels) {
    Con_PlainMessage("%s has a bad sample rate %i\n", sfx->name, info.rate);
    return nullptr;
  }

  // The block holds the samples converted at the file's own rate; a size
  // that could not be held is refused rather than wrapped.
  float step = float(info.rate) / float(shm->speed);
  double converted = double(float(info.samples) / step);
  double block = converted * info.width * info.channels + double(sizeof(sound_cache));
  const uint8_t *heap;
  int32_t heap_size;
  Hunk_Extent(&heap, &heap_size);
  if (!(converted < double(INT_MAX)) || block > double(heap_size) / 2) {
    Con_PlainMessage("%s is too long to convert\n", sfx->name);
    return nullptr;
  }
  auto *sc = static_cast<sound_cache *>(Cache_Alloc(&sfx->cache, int(block), sfx->name));
  if (!sc) return nullptr;
  sc->length = info.samples;
  sc->loop_start = info.loop_start;
  // Music loops over its whole length unless the file says otherwise.
  if (!Str_DiffersN(sfx->name, "music/", 6) && sc->loop_start == -1) sc->loop_start = 0;
  sc->rate = info.rate * info.channels;
  sc->width = info.width;
  sc->channels = info.channels;
  S_ConvertSamples(sfx, info.rate * info.channels, info.width, data + info.data_offset);

  // Nothing to play, or a loop the conversion rounded onto the end.
  if (sc->length <= 0) {
    Con_PlainMessage("Sound %s has no samples\n", sfx->name);
    Cache_Free(&sfx->cache);
    return nullptr;
  }
  if (sc->loop_start >= sc->length) sc->loop_start = sc->length - 1;
  return sc;
}

void S_ConvertSamples(sfx_t *sfx, int input_rate, int input_width, const uint8_t *data) {
  auto *sc = static_cast<sound_cache *>(Cache_Lookup(&sfx->cache));
  if (!sc || !shm || shm->speed <= 0 || input_rate <= 0) return;
  int32_t input_samples = sc->length;
  float step = float(input_rate) / float(shm->speed);
  sc->length = S_SaturateToInt(float(sc->length) / step);
  if (sc->loop_start != -1) sc->loop_start = S_SaturateToInt(float(sc->loop_start) / step);
  sc->rate = shm->speed;
  sc->width = snd_loadas8bit->number ? 1 : input_width;
  uint8_t *out = S_CacheSamples(sc);

  if (step == 1.0f && input_width == 1 && sc->width == 1) {
    for (int32_t i = 0; i < sc->length; i++) out[i] = uint8_t(data[i] - 128);
    return;
  }
  // A 24.8 fixed-point walk through the input.
  int64_t fraction_step = S_SaturateToInt(double(step) * 256);
  int64_t fraction = 0;
  for (int32_t i = 0; i < sc->length; i++) {
    int64_t src = fraction >> 8;
    if (src >= input_samples) src = input_samples - 1;
    fraction += fraction_step;
    int value = input_width == 2 ? int16_t(Le16(data + src * 2)) : (int(data[src]) - 128) << 8;
    if (sc->width == 2) {
      int16_t v = int16_t(value);
      std::memcpy(out + int64_t(i) * 2, &v, 2);
    } else {
      out[i] = uint8_t(int8_t(value >> 8));
    }
  }
}
