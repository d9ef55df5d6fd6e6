// Audio back-ends: null, a WAV recorder and the host's device (SDL2).  A
// change of format starts the output afresh, since one WAV file (and one
// opened device) holds one format.
#include "platform/host/audio.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/audio_sdl.h"
#include "platform/settings.h"

namespace {
enum class backend { none_chosen, null, wav, sdl };

backend chosen = backend::none_chosen;
std::string wav_path;
FILE *wav;
audio_format wav_format;  // also the format the SDL device was opened for
bool sdl_open;
uint32_t wav_bytes;  // data chunk length so far

void Put16(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t *p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

// The 44-byte header of a PCM WAV file with data_bytes of samples.
void WriteHeader() {
  uint8_t h[44];
  int frame = wav_format.channels * wav_format.bits / 8;
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, 36 + wav_bytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);  // PCM
  Put16(h + 22, uint32_t(wav_format.channels));
  Put32(h + 24, uint32_t(wav_format.rate));
  Put32(h + 28, uint32_t(wav_format.rate * frame));
  Put16(h + 32, uint32_t(frame));
  Put16(h + 34, uint32_t(wav_format.bits));
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, wav_bytes);
  std::fseek(wav, 0, SEEK_SET);
  std::fwrite(h, sizeof h, 1, wav);
  std::fseek(wav, 0, SEEK_END);
}

void CloseWav() {
  if (wav) std::fclose(wav);
  wav = nullptr;
}

bool OpenWav(const audio_format &format) {
  CloseWav();
  wav = std::fopen(wav_path.c_str(), "wb");
  if (!wav) {
    std::fprintf(stderr, "stand-in: cannot write the audio file %s\n", wav_path.c_str());
    chosen = backend::null;
    return false;
  }
  wav_format = format;
  wav_bytes = 0;
  WriteHeader();
  return true;
}

void Choose() {
  const char *what = Plat_Setting("AUDIO", "null");
  if (std::strncmp(what, "wav:", 4) == 0 && what[4]) {
    wav_path = what + 4;
    chosen = backend::wav;
    return;
  }
  if (std::strcmp(what, "sdl") == 0) {
    chosen = backend::sdl;
    return;
  }
  if (std::strcmp(what, "null") != 0)
    std::fprintf(stderr, "stand-in: unknown audio back-end \"%s\", sound is dropped\n", what);
  chosen = backend::null;
}

bool Valid(const audio_format &f) {
  return f.rate > 0 && (f.channels == 1 || f.channels == 2) && (f.bits == 8 || f.bits == 16);
}

bool SameFormat(const audio_format &a, const audio_format &b) {
  return a.rate == b.rate && a.channels == b.channels && a.bits == b.bits;
}

void PlaySdl(const audio_format &format, const void *frames, size_t count) {
  if (!sdl_open || !SameFormat(format, wav_format)) {
    wav_format = format;
    sdl_open = host_audio_sdl_open(format);
    if (!sdl_open) {
      std::fprintf(stderr, "stand-in: no host audio device, sound is dropped\n");
      chosen = backend::null;
      return;
    }
  }
  host_audio_sdl_play(frames, count);
}
}  // namespace

void host_audio_play(const audio_format &format, const void *frames, size_t count) {
  if (chosen == backend::none_chosen) Choose();
  if (count == 0 || !Valid(format)) return;
  if (chosen == backend::sdl) return PlaySdl(format, frames, count);
  if (chosen != backend::wav) return;
  if (!wav || !SameFormat(format, wav_format))
    if (!OpenWav(format)) return;
  // A RIFF file's lengths are 32-bit: the recording ends where they would
  // overflow.
  size_t frame = size_t(format.channels * format.bits / 8);
  size_t room = (0xFFFFFFFFu - 36 - wav_bytes) / frame;
  if (count > room) count = room;
  if (count == 0) return;
  std::fwrite(frames, frame, count, wav);
  wav_bytes += uint32_t(count * frame);
  WriteHeader();
  std::fflush(wav);
}

void host_audio_close() {
  CloseWav();
  host_audio_sdl_close();
  sdl_open = false;
  chosen = backend::none_chosen;
}
