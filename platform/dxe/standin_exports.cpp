// What the stand-in machine offers to run-time modules besides the
// program's table: the host's audio sink, for a module that plays a card
// of its own (sndpci.dxe), and the monitor, for the GL library's frames
// (gl.dxe).
#include "platform/dxe/dxe.h"
#include "platform/host/audio.h"
#include "platform/pc/accel.h"

namespace {
// Whole interleaved frames at the given format (bits 8: unsigned, 16:
// signed little-endian).  C types only: modules are written in C.
void StandinAudioPlay(int rate, int channels, int bits, const void *frames, unsigned count) {
  if (rate <= 0 || (channels != 1 && channels != 2) || (bits != 8 && bits != 16) || !frames)
    return;
  host_audio_play(audio_format{rate, channels, bits}, frames, count);
}

// A frame of width x height RGBA pixels, rows from the bottom up.
void StandinAccelShow(int width, int height, const void *rgba) {
  pc_accel_show(width, height, static_cast<const uint8_t *>(rgba));
}

void StandinAccelRelease() { pc_accel_release(); }
}  // namespace

const dxe_symbol dxe_standin_exports[] = {
    {"_standin_audio_play", reinterpret_cast<void *>(&StandinAudioPlay)},
    {"_standin_accel_show", reinterpret_cast<void *>(&StandinAccelShow)},
    {"_standin_accel_release", reinterpret_cast<void *>(&StandinAccelRelease)},
    {nullptr, nullptr},
};
