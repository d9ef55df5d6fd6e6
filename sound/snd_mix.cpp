// Mixer: the channels and the music ring painted in chunks into a 64-bit
// stereo paint buffer, then clipped and copied into the looping output
// buffer at the place of the painted time.  Sums are kept in 64 bits so
// that many loud channels saturate at the output instead of overflowing.
#include <cstring>

#include "core/cvar.h"
#include "sound/snd_local.h"

int32_t snd_scale_table[32][256];

namespace {
struct paint_sample {
  int64_t left, right;
};
paint_sample paint[PAINT_CHUNK];
int64_t effect_gain;

inline int32_t Clip16(int64_t v) { return v > 32767 ? 32767 : v < -32768 ? -32768 : int32_t(v); }

void S_MixChannel8(sound_channel *ch, sound_cache *sc, paint_sample *out, int count) {
  uint32_t left = uint32_t(ch->vol_left), right = uint32_t(ch->vol_right);
  if (left >= 256) left = 255;
  if (right >= 256) right = 255;
  const int32_t *left_scale = snd_scale_table[left >> 3];
  const int32_t *right_scale = snd_scale_table[right >> 3];
  const uint8_t *s = S_CacheSamples(sc) + ch->position;
  for (int i = 0; i < count; i++) {
    out[i].left += left_scale[s[i]];
    out[i].right += right_scale[s[i]];
  }
  ch->position += count;
}

void S_MixChannel16(sound_channel *ch, sound_cache *sc, paint_sample *out, int count) {
  int64_t left = S_Saturate32((effect_gain * ch->vol_left) >> 8);
  int64_t right = S_Saturate32((effect_gain * ch->vol_right) >> 8);
  const uint8_t *s = S_CacheSamples(sc) + int64_t(ch->position) * 2;
  for (int i = 0; i < count; i++) {
    int16_t v;
    std::memcpy(&v, s + i * 2, 2);
    out[i].left += left * v;
    out[i].right += right * v;
  }
  ch->position += count;
}

void S_CopyOutStereo16(int32_t end) {
  auto *out = reinterpret_cast<uint32_t *>(shm->buffer);
  int32_t frames = shm->samples >> 1;
  const paint_sample *p = paint;
  for (int32_t t = snd_painted_time; t < end;) {
    int32_t frame = t & (frames - 1);
    int32_t n = end - t;
    if (n > frames - frame) n = frames - frame;
    for (int32_t i = 0; i < n; i++, p++) {
      uint32_t l = uint16_t(Clip16(p->left >> 8));
      uint32_t r = uint16_t(Clip16(p->right >> 8));
      out[frame + i] = r << 16 | l;
    }
    t += n;
  }
}

void S_CopyOut(int32_t end) {
  if (shm->samplebits == 16 && shm->channels == 2) return S_CopyOutStereo16(end);
  // Stereo output alternates left and right; mono takes the left values.
  const int64_t *p = &paint[0].left;
  int step = 3 - shm->channels;
  uint32_t mask = uint32_t(shm->samples - 1);
  uint32_t at = uint32_t(snd_painted_time) * uint32_t(shm->channels) & mask;
  int64_t count = int64_t(end - snd_painted_time) * shm->channels;
  if (shm->samplebits == 16) {
    auto *out = reinterpret_cast<int16_t *>(shm->buffer);
    for (int64_t i = 0; i < count; i++, p += step) {
      out[at] = int16_t(Clip16(*p >> 8));
      at = (at + 1) & mask;
    }
  } else {
    uint8_t *out = shm->buffer;
    for (int64_t i = 0; i < count; i++, p += step) {
      out[at] = uint8_t((Clip16(*p >> 8) >> 8) + 128);
      at = (at + 1) & mask;
    }
  }
}

// The music ring under the chunk from the painted time to end.
void S_PaintMusic(int32_t end) {
  int32_t count = end - snd_painted_time;
  int32_t ring = snd_ring_end < snd_painted_time ? 0 : snd_ring_end - snd_painted_time;
  if (ring > count) ring = count;
  for (int32_t i = 0; i < ring; i++) {
    const stereo_sample &s = snd_stream_ring[(snd_painted_time + i) & (STREAM_RING_SIZE - 1)];
    paint[i].left = s.left;
    paint[i].right = s.right;
  }
  std::memset(paint + ring, 0, sizeof(paint_sample) * size_t(count - ring));
}

void S_PaintChannel(sound_channel *ch, int32_t end) {
  sound_cache *sc = S_FetchSample(ch->sfx);
  if (!sc) return;
  for (int32_t t = snd_painted_time; t < end;) {
    int32_t n = (ch->end_time < end ? ch->end_time : end) - t;
    // Never past the samples, whatever the record says.
    int32_t left = sc->length - ch->position;
    if (ch->position < 0) left = 0;
    if (n > left) {
      n = left > 0 ? left : 0;
      ch->end_time = t + n;
    }
    if (n > 0) {
      paint_sample *out = paint + (t - snd_painted_time);
      if (sc->width == 1)
        S_MixChannel8(ch, sc, out, n);
      else
        S_MixChannel16(ch, sc, out, n);
      t += n;
    }
    if (t < ch->end_time) continue;
    // A loop that could not advance would never end the chunk: it ends
    // the sound instead.
    if (sc->loop_start >= 0 && sc->loop_start < sc->length) {
      ch->position = sc->loop_start;
      ch->end_time = t + sc->length - sc->loop_start;
    } else {
      ch->sfx = nullptr;
      return;
    }
  }
}
}  // namespace

void S_BuildScaleTable() {
  double volume = snd_volume->number;
  snd_volume->changed = 0;
  for (int i = 0; i < 32; i++) {
    int64_t scale = S_SaturateToInt(i * 2048 * volume);
    for (int b = 0; b < 256; b++) snd_scale_table[i][b] = S_Saturate32(int64_t(int8_t(b)) * scale);
  }
}

void S_PaintAhead(int32_t end) {
  if (!shm || !shm->buffer) return;
  effect_gain = S_SaturateToInt(double(snd_volume->number) * 256);
  while (snd_painted_time < end) {
    int32_t chunk_end = end - snd_painted_time <= PAINT_CHUNK ? end : snd_painted_time + PAINT_CHUNK;
    S_PaintMusic(chunk_end);
    for (int i = 0; i < snd_total_channels; i++) {
      sound_channel *ch = &snd_channels[i];
      if (!ch->sfx || (!ch->vol_left && !ch->vol_right)) continue;
      S_PaintChannel(ch, chunk_end);
    }
    S_CopyOut(chunk_end);
    snd_painted_time = chunk_end;
  }
}
