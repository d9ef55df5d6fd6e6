// The host's audio output: what a simulated sound device plays goes here,
// as whole interleaved frames at the device's rate.  STANDIN_AUDIO picks
// the back-end when the first frames arrive: "null" (the default) drops
// them, "wav:<path>" records them into a RIFF WAV file, "sdl" plays them on
// the host's audio device.
#pragma once

#include <cstddef>
#include <cstdint>

struct audio_format {
  int rate;      // frames per second
  int channels;  // 1 or 2; stereo frames are left, then right
  int bits;      // 8: unsigned; 16: signed little-endian
};

void host_audio_play(const audio_format &format, const void *frames, size_t count);

// Finishes the output (a WAV file is complete at every moment, this closes
// it); the next frames choose a back-end again.
void host_audio_close();
