// Audio back-ends (null, a WAV recorder, the host's device through SDL2)
// and the mix of every source into the one output stream.  The output is
// written up to the earliest place that every playing source has reached;
// a source that played nothing for a quarter of a second holds nothing
// back.  Everything runs on the program's thread.
#include "platform/host/audio.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

constexpr uint64_t kTimerHz = 1193180;

// One device's frames on their way to the output: where its next frame
// goes, and the linear interpolation of its rate onto the output's.
struct source_state {
  bool active;
  audio_format format;
  uint64_t cursor;     // output frame its next frame lands on
  uint64_t end_ticks;  // stand-in time its last frames ended at
  int64_t phase;       // input position of the next output frame, x output rate
  int32_t prev[2];     // its last input frame, at the output's layout
  bool has_prev;
};

bool have_output;
audio_format out;  // the output's format: the first frames' of the run
uint64_t origin_ticks;  // stand-in time of output frame 0
uint64_t written;       // output frames handed to the back-end
uint64_t latest_ticks;  // the latest time any source reached
std::vector<int32_t> pending;  // frames from written on, out.channels each
source_state sources[AUDIO_SOURCES];

// One input frame as 16-bit values in the output's channel layout: mono
// to both sides, stereo to mono as the average, 8-bit u as (u - 128) x 256.
void Widen(const audio_format &f, const uint8_t *p, int32_t *v) {
  int32_t in[2];
  for (int c = 0; c < f.channels; c++)
    in[c] = f.bits == 8 ? (int32_t(p[c]) - 128) * 256 : int16_t(p[2 * c] | p[2 * c + 1] << 8);
  if (f.channels == out.channels) {
    v[0] = in[0];
    v[1] = in[f.channels - 1];
  } else if (out.channels == 2) {
    v[0] = v[1] = in[0];
  } else {
    v[0] = (in[0] + in[1]) / 2;
  }
}

// Adds one output frame at the given output frame index.
void Add(uint64_t at, const int32_t *v) {
  size_t i = size_t(at - written) * size_t(out.channels);
  if (pending.size() < i + size_t(out.channels)) pending.resize(i + size_t(out.channels), 0);
  for (int c = 0; c < out.channels; c++) pending[i + size_t(c)] += v[c];
}

void WriteBackend(const uint8_t *bytes, size_t count) {
  if (chosen == backend::sdl) {
    if (sdl_open) host_audio_sdl_play(bytes, count);
    return;
  }
  if (chosen != backend::wav || !wav) return;
  // A RIFF file's lengths are 32-bit: the recording ends where they would
  // overflow.
  size_t frame = size_t(out.channels * out.bits / 8);
  size_t room = (0xFFFFFFFFu - 36 - wav_bytes) / frame;
  if (count > room) count = room;
  if (count == 0) return;
  std::fwrite(bytes, frame, count, wav);
  wav_bytes += uint32_t(count * frame);
  WriteHeader();
  std::fflush(wav);
}

// Hands the output frames before limit to the back-end, saturated to the
// output's format.
void Flush(uint64_t limit) {
  if (limit <= written) return;
  size_t frames = size_t(limit - written), n = frames * size_t(out.channels);
  if (pending.size() < n) pending.resize(n, 0);
  std::vector<uint8_t> bytes(n * size_t(out.bits / 8));
  for (size_t i = 0; i < n; i++) {
    int32_t v = std::clamp(pending[i], -32768, 32767);
    if (out.bits == 8) {
      bytes[i] = uint8_t((v >> 8) + 128);
    } else {
      bytes[2 * i] = uint8_t(v);
      bytes[2 * i + 1] = uint8_t(uint16_t(v) >> 8);
    }
  }
  pending.erase(pending.begin(), pending.begin() + long(n));
  written = limit;
  WriteBackend(bytes.data(), frames);
}

// The output frames that every source still playing has reached.
void FlushReady() {
  uint64_t limit = UINT64_MAX, furthest = written;
  for (const source_state &s : sources) {
    if (!s.active) continue;
    furthest = std::max(furthest, s.cursor);
    if (latest_ticks - s.end_ticks <= kTimerHz / 4) limit = std::min(limit, s.cursor);
  }
  Flush(limit == UINT64_MAX ? furthest : limit);
}

void OpenOutput(const audio_format &format, uint64_t start_ticks) {
  have_output = true;
  out = format;
  origin_ticks = latest_ticks = start_ticks;
  written = 0;
  pending.clear();
  if (chosen == backend::wav) {
    OpenWav(format);
  } else if (chosen == backend::sdl) {
    sdl_open = host_audio_sdl_open(format);
    if (!sdl_open) {
      std::fprintf(stderr, "stand-in: no host audio device, sound is dropped\n");
      chosen = backend::null;
    }
  }
}

uint64_t FrameAt(uint64_t ticks) {
  if (ticks <= origin_ticks) return 0;
  // The nearest frame: a time given as whole ticks lies just before it.
  unsigned __int128 f =
      ((unsigned __int128)(ticks - origin_ticks) * unsigned(out.rate) + kTimerHz / 2) / kTimerHz;
  return uint64_t(f);
}

void Place(source_state &s, const audio_format &format, const uint8_t *p, size_t count,
           uint64_t start_ticks) {
  uint64_t anchor = FrameAt(start_ticks);
  // A source starting, changing format or back after a pause is put where
  // the clock says; close followers continue its frames exactly.
  if (!s.active || !SameFormat(s.format, format) || anchor > s.cursor + uint64_t(out.rate) / 20) {
    s = source_state{};
    s.active = true;
    s.format = format;
    s.cursor = anchor;
  }
  size_t in_frame = size_t(format.channels * format.bits / 8);
  if (s.cursor < written) {
    // Frames for a stretch already written out come too late to be heard:
    // what follows them keeps its place on the clock.
    uint64_t late = (written - s.cursor) * uint64_t(format.rate) / uint64_t(out.rate);
    uint64_t skip = std::min<uint64_t>(late, count);
    p += skip * in_frame;
    count -= size_t(skip);
    start_ticks += skip * kTimerHz / uint64_t(format.rate);
    s.cursor = written;
    s.has_prev = false;
    if (count == 0) {
      s.end_ticks = start_ticks;
      latest_ticks = std::max(latest_ticks, s.end_ticks);
      return;
    }
  }
  int32_t v[2];
  if (format.rate == out.rate) {
    for (size_t i = 0; i < count; i++) {
      Widen(format, p + i * in_frame, v);
      Add(s.cursor++, v);
    }
  } else {
    // Output frame k lies at input position phase / out.rate, counted from
    // the previous chunk's last frame (-1) on.
    const int64_t step = format.rate, scale = out.rate;
    std::vector<int32_t> cur(count * 2);
    for (size_t i = 0; i < count; i++) Widen(format, p + i * in_frame, &cur[2 * i]);
    if (!s.has_prev) {
      s.prev[0] = cur[0];
      s.prev[1] = cur[1];
      s.has_prev = true;
      s.phase = scale;  // the first output frame is the first input frame
    }
    auto at = [&](int64_t i, int c) { return i < 0 ? s.prev[c] : cur[size_t(i) * 2 + size_t(c)]; };
    const int64_t last = int64_t(count) - 1;
    while (s.phase <= (last + 1) * scale) {
      int64_t i = s.phase / scale - 1, f = s.phase % scale;
      for (int c = 0; c < 2; c++) {
        int64_t a = at(i, c), b = f ? at(i + 1, c) : a;
        v[c] = int32_t(a + (b - a) * f / scale);
      }
      Add(s.cursor++, v);
      s.phase += step;
    }
    s.phase -= int64_t(count) * scale;
    s.prev[0] = cur[size_t(last) * 2];
    s.prev[1] = cur[size_t(last) * 2 + 1];
  }
  uint64_t length = uint64_t(count) * kTimerHz / uint64_t(format.rate);
  s.end_ticks = start_ticks + length;
  latest_ticks = std::max(latest_ticks, s.end_ticks);
}
}  // namespace

void host_audio_play(audio_source source, const audio_format &format, const void *frames,
                     size_t count, uint64_t start_ticks) {
  if (chosen == backend::none_chosen) Choose();
  if (count == 0 || !Valid(format) || !frames || source < 0 || source >= AUDIO_SOURCES) return;
  if (!have_output) OpenOutput(format, start_ticks);
  if (chosen == backend::null) return;
  Place(sources[source], format, static_cast<const uint8_t *>(frames), count, start_ticks);
  FlushReady();
}

void host_audio_close() {
  if (have_output) {
    uint64_t furthest = written;
    for (const source_state &s : sources)
      if (s.active) furthest = std::max(furthest, s.cursor);
    Flush(furthest);
  }
  for (source_state &s : sources) s = source_state{};
  have_output = false;
  pending.clear();
  CloseWav();
  host_audio_sdl_close();
  sdl_open = false;
  chosen = backend::none_chosen;
}
