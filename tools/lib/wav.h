// RIFF WAVE writer for the game's sounds and the tests' fixtures, with the
// chunk forms the loader must cope with: loop points ("cue " and a LIST of
// type "mark"), chunks of odd length, chunks before the data, stereo, and
// fields set to any value (including broken ones); and the synthesis of
// the game's own sounds from fixed seeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/lib/bytes.h"

namespace toolkit {

// A chunk written as it stands; length_field, when >= 0, is written in
// place of the body's length (the body itself is written whole).
struct WavChunk {
  std::string id;
  Bytes body;
  int64_t length_field = -1;
};

struct WavSpec {
  int rate = 11025;
  int bits = 8;      // 8: values 0..255; 16: values -32768..32767
  int channels = 1;  // values interleaved left, right
  int format = 1;    // 1 PCM
  std::vector<int> values;
  int64_t cue = -1;   // a "cue " chunk whose first point starts here
  int64_t mark = -1;  // with a cue: a LIST "mark" chunk of this loop length
  int fmt_length = 16;  // the fmt chunk's body is cut (or padded) to this
  int64_t data_length_field = -1;  // written in place of the data length
  std::vector<WavChunk> before_data;  // written between fmt (and cue) and data
};

Bytes WriteWav(const WavSpec& spec);

// Sound synthesis: values in -1..1 at rate, with a linear attack and an
// exponential decay (seconds), clipped by the amplitude.
struct Envelope {
  double attack = 0.005;
  double decay = 0.0;  // 0: none
};
std::vector<double> SynthTone(int rate, double seconds, double hz, double amplitude, bool square,
                              Envelope env = {});
// White noise through a one-pole low-pass (0 < smooth < 1, larger is
// darker), from a fixed seed.
std::vector<double> SynthNoise(int rate, double seconds, uint32_t seed, double smooth,
                               double amplitude, Envelope env = {});
// To the stored values of a bit depth: 8-bit unsigned, 16-bit signed.
std::vector<int> WavValues(const std::vector<double>& signal, int bits);

// The base game's sounds: path below the game directory, file contents.
struct GameSound {
  std::string name;  // "sound/misc/talk.wav"
  Bytes data;
};
std::vector<GameSound> GameSounds();

}  // namespace toolkit
