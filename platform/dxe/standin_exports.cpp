// What the stand-in machine offers to run-time modules besides the
// program's table: the host's audio output, the machine's timer clock and
// its settings, for a module that plays a card of its own (sndpci.dxe),
// and the monitor, for the GL library's frames (gl.dxe).
#include "platform/dxe/dxe.h"
#include "platform/host/audio.h"
#include "platform/pc/accel.h"
#include "platform/pc/machine.h"
#include "platform/settings.h"

namespace {
// Whole interleaved frames at the given format (bits 8: unsigned, 16:
// signed little-endian) that began to play at start_ticks of the timer
// clock.  C types only: modules are written in C.
void StandinAudioPlay(int rate, int channels, int bits, const void *frames, unsigned count,
                      unsigned long long start_ticks) {
  if (rate <= 0 || (channels != 1 && channels != 2) || (bits != 8 && bits != 16) || !frames)
    return;
  host_audio_play(AUDIO_PCI, audio_format{rate, channels, bits}, frames, count, start_ticks);
}

// The 1193180 Hz timer as it stands: reading it never steps the hand clock.
unsigned long long StandinTicks() { return pc_ticks_now(); }

// A stand-in setting by its name without the STANDIN_ prefix.
const char *StandinSetting(const char *name, const char *fallback) {
  return name ? Plat_Setting(name, fallback) : fallback;
}

// A frame of width x height RGBA pixels, rows from the bottom up.
void StandinAccelShow(int width, int height, const void *rgba) {
  pc_accel_show(width, height, static_cast<const uint8_t *>(rgba));
}

void StandinAccelRelease() { pc_accel_release(); }
}  // namespace

const dxe_symbol dxe_standin_exports[] = {
    {"_standin_audio_play", reinterpret_cast<void *>(&StandinAudioPlay)},
    {"_standin_ticks", reinterpret_cast<void *>(&StandinTicks)},
    {"_standin_setting", reinterpret_cast<void *>(&StandinSetting)},
    {"_standin_accel_show", reinterpret_cast<void *>(&StandinAccelShow)},
    {"_standin_accel_release", reinterpret_cast<void *>(&StandinAccelRelease)},
    {nullptr, nullptr},
};
