// The host's audio output: what the simulated sound devices play goes
// here, each device a source of its own with its own format, as whole
// interleaved frames together with the stand-in time at which the first of
// them played.  The output takes the format of the first frames of the
// run; frames of other formats are converted to it and every source is
// added (with saturation) at its place on the stand-in clock.
//
// STANDIN_AUDIO picks the back-end when the first frames arrive: "null"
// (the default) drops them, "wav:<path>" records them into a RIFF WAV file,
// "sdl" plays them on the host's audio device.
#pragma once

#include <cstddef>
#include <cstdint>

struct audio_format {
  int rate;      // frames per second
  int channels;  // 1 or 2; stereo frames are left, then right
  int bits;      // 8: unsigned; 16: signed little-endian
};

enum audio_source {
  AUDIO_SOUND_BLASTER,
  AUDIO_WAVETABLE,  // the wavetable card's voices or its codec
  AUDIO_PCI,        // the PCI sound module
  AUDIO_CDROM,      // the CD drive's audio tracks
  AUDIO_SOURCES,
};

// count frames of the source that began to play at start_ticks (ticks of
// the stand-in's 1193180 Hz timer).  Frames that follow the source's
// previous ones closely continue them exactly; after a pause the gap is
// silence.
void host_audio_play(audio_source source, const audio_format &format, const void *frames,
                     size_t count, uint64_t start_ticks);

// Writes out everything still held, finishes the output (a WAV file is
// complete at every moment, this closes it); the next frames choose a
// back-end and a format again.
void host_audio_close();
