// Arbitrary files through the WAV parser and the sample conversion, then
// played by the mixer (looping sounds included) into a memory buffer.  The
// first byte picks the output rate and whether samples are kept 8-bit.
#include <cstring>

#include "core/cvar.h"
#include "fuzz_files.h"
#include "sound/snd_local.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static uint8_t buffer[0x4000];
  static sound_dma dma;
  static sfx_t sfx;
  static bool ready = [] {
    FuzzGameDir();
    snd_volume = Cvar_Declare("volume", "1", 0);
    snd_loadas8bit = Cvar_Declare("loadas8bit", "0", 0);
    S_BuildScaleTable();
    std::strcpy(sfx.name, "music/fuzz.wav");  // music loops without a cue
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  static const int speeds[4] = {11025, 22050, 44100, 48000};
  dma = sound_dma{};
  dma.channels = 2;
  dma.samplebits = data[0] & 4 ? 8 : 16;
  dma.samples = int(sizeof buffer) / (dma.samplebits / 8);
  dma.speed = speeds[data[0] & 3];
  dma.submission_chunk = 1;
  dma.buffer = buffer;
  shm = &dma;
  snd_loadas8bit->number = data[0] & 8 ? 1.0f : 0.0f;
  try {
    if (sound_cache *sc = S_DecodeSample(&sfx, data + 1, int(size - 1))) {
      std::memset(snd_channels, 0, sizeof snd_channels);
      snd_total_channels = FIRST_STATIC_CHANNEL;
      snd_painted_time = 0;
      sound_channel &ch = snd_channels[NUM_AMBIENTS];
      ch.sfx = &sfx;
      ch.vol_left = ch.vol_right = 255;
      ch.end_time = sc->length;
      S_PaintAhead(3 * 4096);
    }
  } catch (const fuzz_fatal &) {
  }
  if (sfx.cache.data) Cache_Free(&sfx.cache);
  shm = nullptr;
  return 0;
}
