// Audio back-ends: null, and a WAV recorder.  A change of format starts
// the recording afresh, since one WAV file holds one format.
#include "platform/host/audio.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/settings.h"

namespace {
enum class backend { none_chosen, null, wav };

backend chosen = backend::none_chosen;
std::string wav_path;
FILE *wav;
audio_format wav_format;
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
  if (std::strcmp(what, "null") != 0)
    std::fprintf(stderr, "stand-in: unknown audio back-end \"%s\", sound is dropped\n", what);
  chosen = backend::null;
}

bool Valid(const audio_format &f) {
  return f.rate > 0 && (f.channels == 1 || f.channels == 2) && (f.bits == 8 || f.bits == 16);
}
}  // namespace

void host_audio_play(const audio_format &format, const void *frames, size_t count) {
  if (chosen == backend::none_chosen) Choose();
  if (chosen != backend::wav || count == 0 || !Valid(format)) return;
  if (!wav || format.rate != wav_format.rate || format.channels != wav_format.channels ||
      format.bits != wav_format.bits)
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
  chosen = backend::none_chosen;
}
