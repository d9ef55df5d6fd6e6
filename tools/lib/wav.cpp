/*
 * Turns synthesised signals into complete RIFF WAVE files held in memory. SynthTone and SynthNoise
 * give samples in floating point, WavValues scales them to stored integers and WriteWav wraps
 * those in chunks; GameSounds runs that path for a fixed table. WriteWav finishes each chunk body
 * before handing it to PutChunk, since the length stands ahead of the body.
 */
#include "tools/lib/wav.h"

#include <algorithm>
#include <cmath>

namespace toolkit {
namespace {

// Low byte first; negative values keep their two's complement form, so -2 becomes FE FF.
void Put16(Bytes& out, int v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

// The id has to be four characters: a longer one is cut, but a shorter one is not filled up and
// would shift the length field. The padding byte follows the real body size, whatever length_field
// says, and is not counted in the length.
void PutChunk(Bytes& out, const std::string& id, const Bytes& body, int64_t length_field = -1) {
  PutBytes(out, id.substr(0, 4));
  PutLE32(out, int32_t(uint32_t(length_field >= 0 ? length_field : int64_t(body.size()))));
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() & 1) out.push_back(0);  // chunks are padded to even length
}

// The decay runs from t = 0, so it is at work during the attack too. With attack 0.003 and decay
// 0.04 the gain at 0.0015 s is 0.5 * exp(-0.0375), about 0.48.
double Shape(double t, double seconds, Envelope env) {
  double g = env.attack > 0 ? std::min(1.0, t / env.attack) : 1.0;
  if (env.decay > 0) g *= std::exp(-t / env.decay);
  double release = 0.004;  // a short fade at the end, so that nothing clicks
  if (seconds - t < release) g *= std::max(0.0, (seconds - t) / release);
  return g;
}

}  // namespace

Bytes WriteWav(const WavSpec& spec) {
  Bytes fmt;
  int frame = spec.channels * spec.bits / 8;
  Put16(fmt, spec.format);
  Put16(fmt, spec.channels);
  PutLE32(fmt, spec.rate);
  PutLE32(fmt, uint32_t(spec.rate) * uint32_t(frame));  // the field wraps as the file's 32 bits do
  Put16(fmt, frame);
  Put16(fmt, spec.bits);
  // The fields above take 16 bytes. A smaller fmt_length drops the last of them, and a negative
  // one leaves the body empty.
  fmt.resize(size_t(std::max(0, spec.fmt_length)), 0);

  Bytes data;
  // Values are not clamped here, so they must already fit the depth, as those from WavValues do.
  for (int v : spec.values) {
    if (spec.bits == 16)
      Put16(data, v);
    else
      data.push_back(uint8_t(v));
  }

  Bytes body;
  PutBytes(body, "WAVE");
  PutChunk(body, "fmt ", fmt);
  // Only -1 means no cue; other negative numbers are written as their 32-bit pattern.
  if (spec.cue >= 0 || spec.cue < -1) {
    // One cue point: id, position, chunk id, chunk start, block start,
    // sample offset (at byte 24 of the body, 32 of the chunk).
    Bytes cue;
    PutLE32(cue, 1);
    PutLE32(cue, 1);
    PutLE32(cue, 0);
    PutBytes(cue, "data");
    PutLE32(cue, 0);
    PutLE32(cue, 0);
    PutLE32(cue, int32_t(uint32_t(spec.cue)));
    PutChunk(body, "cue ", cue);
    if (spec.mark >= 0 || spec.mark < -1) {
      // A label list: "adtl" then a "ltxt" of the loop's length (at byte
      // 16 of the body) whose purpose is "mark" (at byte 20).
      Bytes list;
      PutBytes(list, "adtl");
      PutBytes(list, "ltxt");
      // The ltxt body is the point id, the length, the purpose and eight zeros: 4 + 4 + 4 + 8 =
      // 20. The id 1 that follows matches the cue point above.
      PutLE32(list, 20);
      PutLE32(list, 1);
      PutLE32(list, int32_t(uint32_t(spec.mark)));
      PutBytes(list, "mark");
      PutZeros(list, 8);
      PutChunk(body, "LIST", list);
    }
  }
  for (const WavChunk& c : spec.before_data) PutChunk(body, c.id, c.body, c.length_field);
  PutChunk(body, "data", data, spec.data_length_field);

  Bytes out;
  PutChunk(out, "RIFF", body);
  return out;
}

std::vector<double> SynthTone(int rate, double seconds, double hz, double amplitude, bool square,
                              Envelope env) {
  size_t n = size_t(std::lround(rate * seconds));
  std::vector<double> out(n);
  const double pi = 3.14159265358979323846;
  for (size_t i = 0; i < n; i++) {
    double t = double(i) / rate;
    double s = std::sin(2 * pi * hz * t);
    if (square) s = s >= 0 ? 1 : -1;
    out[i] = amplitude * s * Shape(t, seconds, env);
  }
  return out;
}

std::vector<double> SynthNoise(int rate, double seconds, uint32_t seed, double smooth,
                               double amplitude, Envelope env) {
  size_t n = size_t(std::lround(rate * seconds));
  std::vector<double> out(n);
  // The shifts below turn zero into zero for ever, so seed 0 is replaced and sounds the same as
  // seed 1.
  uint32_t x = seed ? seed : 1;
  double y = 0;
  for (size_t i = 0; i < n; i++) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    double white = double(x) / 2147483648.0 - 1.0;
    y = smooth * y + (1 - smooth) * white;
    // The filter loses level as it darkens: make it up.
    out[i] = std::clamp(amplitude * y / std::sqrt((1 - smooth) / (1 + smooth)) * 0.5, -1.0, 1.0) *
             Shape(double(i) / rate, seconds, env);
  }
  return out;
}

std::vector<int> WavValues(const std::vector<double>& signal, int bits) {
  std::vector<int> out;
  out.reserve(signal.size());
  for (double s : signal) {
    s = std::clamp(s, -1.0, 1.0);
    // A signal of 0.5 gives 16384 at 16 bits and 64 + 128 = 192 at 8 bits, where silence is 128.
    // Depths other than 16 are treated as 8.
    out.push_back(bits == 16 ? int(std::lround(s * 32767)) : int(std::lround(s * 127)) + 128);
  }
  return out;
}

std::vector<GameSound> GameSounds() {
  struct entry {
    const char* name;
    int rate, bits;
    std::vector<double> signal;
    int64_t cue = -1, mark = -1;
  };
  const int r = 11025;
  Envelope blip{0.003, 0.04}, burst{0.002, 0.08}, thud{0.001, 0.05};
  std::vector<double> hum = SynthTone(r, 1.0, 110, 0.35, false);
  std::vector<double> hum2 = SynthTone(r, 1.0, 220, 0.1, true);
  for (size_t i = 0; i < hum.size(); i++) hum[i] += hum2[i];
  // A row's rate must equal the one given to its synthesiser, or pitch and length would change. A
  // cue of 0 without a mark puts a cue point on the first sample and writes no LIST chunk.
  std::vector<entry> sounds = {
      {"ambience/water1.wav", r, 8, SynthNoise(r, 1.0, 101, 0.9, 0.5), 0},
      {"ambience/wind2.wav", r, 8, SynthNoise(r, 1.5, 102, 0.97, 0.6), 0},
      {"misc/menu1.wav", r, 8, SynthTone(r, 0.1, 880, 0.6, false, blip)},
      {"misc/menu2.wav", r, 8, SynthTone(r, 0.1, 660, 0.6, true, blip)},
      {"misc/menu3.wav", r, 8, SynthTone(r, 0.1, 1320, 0.5, false, blip)},
      {"misc/talk.wav", r, 16, SynthTone(r, 0.25, 1000, 0.7, true, Envelope{0.005, 0.1})},
      {"misc/h2ohit1.wav", r, 8, SynthNoise(r, 0.4, 201, 0.8, 0.9, burst)},
      {"demon/dland2.wav", r, 8, SynthNoise(r, 0.3, 202, 0.95, 1.0, thud)},
      {"weapons/r_exp3.wav", 22050, 16, SynthNoise(22050, 1.2, 301, 0.93, 1.0, Envelope{0.002, 0.3})},
      {"wizard/hit.wav", r, 8, SynthNoise(r, 0.25, 401, 0.6, 0.8, burst)},
      {"hknight/hit.wav", r, 8, SynthNoise(r, 0.25, 402, 0.7, 0.8, burst)},
      {"weapons/tink1.wav", r, 8, SynthTone(r, 0.15, 2400, 0.5, false, Envelope{0.001, 0.03})},
      {"weapons/ric1.wav", r, 8, SynthTone(r, 0.2, 1800, 0.5, false, Envelope{0.001, 0.05})},
      {"weapons/ric2.wav", r, 8, SynthTone(r, 0.2, 2100, 0.5, false, Envelope{0.001, 0.05})},
      {"weapons/ric3.wav", r, 8, SynthTone(r, 0.2, 1500, 0.5, false, Envelope{0.001, 0.05})},
      {"gamespy/complete.wav", r, 8, SynthTone(r, 0.3, 1046, 0.6, false, Envelope{0.005, 0.15})},
      {"gamespy/abort.wav", r, 8, SynthTone(r, 0.3, 220, 0.6, true, Envelope{0.005, 0.15})},
      {"doors/move.wav", r, 8, SynthNoise(r, 0.8, 501, 0.98, 0.8, Envelope{0.05, 0})},
      {"doors/stop.wav", r, 8, SynthNoise(r, 0.3, 502, 0.9, 1.0, thud)},
      {"misc/trigger1.wav", r, 16, SynthTone(r, 0.4, 740, 0.6, false, Envelope{0.005, 0.2})},
      // Loops inside: from 0.1 s for half a second.
      {"ambience/hum1.wav", r, 8, hum, 1103, 5512},
  };
  std::vector<GameSound> out;
  for (entry& e : sounds) {
    WavSpec spec;
    spec.rate = e.rate;
    spec.bits = e.bits;
    spec.values = WavValues(e.signal, e.bits);
    spec.cue = e.cue;
    spec.mark = e.mark;
    out.push_back(GameSound{std::string("sound/") + e.name, WriteWav(spec)});
  }
  return out;
}

}  // namespace toolkit
