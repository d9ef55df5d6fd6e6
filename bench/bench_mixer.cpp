// The mixer's cost: N looping generated sounds (half 8-bit, half 16-bit,
// spread volumes and pans) mixed for 10 s into a plain-memory buffer shaped
// like the DSP 4 card's (16-bit stereo, 0x2000 sample values), the end
// advancing a frame (speed / 72) at a time; and the per-frame work of
// S_RunFrame with every channel record in use.
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"
#include "sound/snd_local.h"
#include "sound/sound.h"
#include "tools/lib/wav.h"

namespace {
// Main starts the engine's memory, commands and sound on a simulated output, then points the
// shared sound descriptor at a plain array and drives the mixer directly. BenchMix runs for four
// pairs of rate and channel count and BenchFrame follows, setting just the speed and keeping the
// buffer shape that BenchMix left. Both take their sounds from MakeSounds and report the fastest
// of five runs, which filters out disturbance from the rest of the machine.
double CpuSeconds() {
  timespec ts;
  // Processor time of the process, so time spent waiting for a core does not count against the
  // mixer.
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

std::vector<sfx_t *> MakeSounds(int count, int rate) {
  std::vector<sfx_t *> out;
  for (int i = 0; i < count; i++) {
    toolkit::WavSpec spec;
    spec.rate = rate;
    spec.bits = i % 2 ? 16 : 8;
    spec.values = toolkit::WavValues(
        toolkit::SynthTone(rate, 0.5 + 0.05 * i, 200.0 + 37.0 * i, 0.8, i % 3 == 0), spec.bits);
    spec.cue = 0;
    toolkit::Bytes file = toolkit::WriteWav(spec);
    std::string name = "bench/" + std::to_string(rate) + "_" + std::to_string(i) + ".wav";
    sfx_t *sfx = S_FindName(name.c_str());
    // The name holds rate and index, so a later call finds the same record. The 32-channel run at
    // one rate decodes just sounds 8 to 31 if the first eight are still cached.
    if (!Cache_Lookup(&sfx->cache)) S_DecodeSample(sfx, file.data(), int(file.size()));
    out.push_back(sfx);
  }
  return out;
}

// 0x2000 sample values of two bytes each fill exactly 0x4000 bytes.
uint8_t buffer[0x4000];

void BenchMix(int rate, int count) {
  shm->speed = rate;
  shm->samples = 0x2000;
  shm->channels = 2;
  shm->samplebits = 16;
  shm->buffer = buffer;
  std::vector<sfx_t *> sounds = MakeSounds(count, rate);
  // At 22050 Hz the step is 306 frames; 720 whole steps reach 220320 of 220500, and the unfinished
  // last step is not mixed.
  const int32_t total = rate * 10, step = rate / 72;
  double best = 1e9;
  // Taken after MakeSounds, so that decoding the sounds does not count as allocation during
  // mixing.
  int low = Hunk_TakeLowMark(), high = Hunk_TakeHighMark();
  size_t heap = mallinfo2().uordblks;
  for (int run = 0; run < 5; run++) {
    // Clearing the channels and both clocks gives each run the same work from time zero.
    std::memset(snd_channels, 0, sizeof snd_channels);
    snd_total_channels = FIRST_STATIC_CHANNEL;
    snd_painted_time = 0;
    snd_ring_end = 0;
    for (int i = 0; i < count; i++) {
      sound_channel &ch = snd_channels[NUM_AMBIENTS + i];
      ch.sfx = sounds[size_t(i)];
      auto *sc = static_cast<sound_cache *>(Cache_Lookup(&ch.sfx->cache));
      // Left stays within 40 to 255 and right within 56 to 255; channel 1 gets 93 and 226.
      ch.vol_left = 40 + (i * 53) % 216;
      ch.vol_right = 255 - (i * 29) % 200;
      ch.end_time = sc->length;
    }
    double start = CpuSeconds();
    for (int32_t end = step; end <= total; end += step) S_PaintAhead(end);
    best = std::min(best, CpuSeconds() - start);
  }
  // Compared before the copy buffers below are created, since they would raise the heap figure
  // themselves.
  bool quiet = Hunk_TakeLowMark() == low && Hunk_TakeHighMark() == high && mallinfo2().uordblks == heap;

  size_t bytes = size_t(total) * 4;
  std::vector<uint8_t> from(bytes, 1), to(bytes);
  double copy = 1e9;
  for (int run = 0; run < 5; run++) {
    double start = CpuSeconds();
    std::memcpy(to.data(), from.data(), bytes);
    copy = std::min(copy, CpuSeconds() - start);
  }
  double per_second = best * 1000 / 10;
  std::printf("mix %d Hz %d channels: 10.0 s of audio in %.1f ms cpu, %.2f ms per audio second, "
              "1/%.0f of real time; memcpy of the same %zu bytes %.2f ms\n",
              rate, count, best * 1000, per_second, 1000 / per_second, bytes, copy * 1000);
  if (rate == 22050 && count == 32)
    std::printf("target at 22050 Hz, 32 channels: at most 1/200 of real time (5 ms per audio second): "
                "%.2f of the bound, %s\n",
                per_second / 5, per_second <= 5 ? "met" : "NOT MET");
  std::printf("allocations during mixing: %d\n", quiet ? 0 : 1);
}

void BenchFrame() {
  shm->speed = 22050;
  std::vector<sfx_t *> sounds = MakeSounds(8, 22050);
  std::memset(snd_channels, 0, sizeof snd_channels);
  snd_total_channels = MAX_CHANNELS;
  for (int i = 0; i < MAX_CHANNELS; i++) {
    sound_channel &ch = snd_channels[i];
    // Half the static sounds share one sound; the rest take turns.
    ch.sfx = i >= FIRST_STATIC_CHANNEL && i % 2 ? sounds[0] : sounds[size_t(i) % sounds.size()];
    ch.master_volume = 200;
    ch.entity = i < FIRST_STATIC_CHANNEL ? 2 + i : 0;
    ch.atten_scale = 0.001f;
    ch.origin[0] = float(i % 17) * 30;
    ch.origin[1] = float(i % 5) * 40 - 100;
    // Far past the painted time, so the channels do not reach their end during the runs.
    ch.end_time = 1 << 30;
  }
  const float origin[3] = {0, 0, 0}, forward[3] = {1, 0, 0}, right[3] = {0, -1, 0}, up[3] = {0, 0, 1};
  const int frames = 2000;
  double best = 1e9;
  for (int run = 0; run < 5; run++) {
    double start = CpuSeconds();
    for (int i = 0; i < frames; i++) S_RunFrame(origin, forward, right, up);
    best = std::min(best, CpuSeconds() - start);
  }
  // Seconds per frame times 72 is the share of a 1/72 s frame: 139 us gives about 0.01.
  std::printf("S_RunFrame with all %d channel records in use (4 ambient, 128 dynamic, %d static, half "
              "sharing a sound): %.1f us per frame; at 72 frames a second %.4f of one frame's time\n",
              MAX_CHANNELS, MAX_CHANNELS - FIRST_STATIC_CHANNEL, best * 1e6 / frames,
              best / frames * 72);
}
}  // namespace

int main() {
  static std::vector<uint8_t> heap(64 << 20);
  Memory_Init(heap.data(), int(heap.size()));
  Cbuf_Startup();
  Cmd_Startup();
  Cvar_Startup();
  const char *args[] = {"bench_mixer", "-simsound", "-noogg", "-nowavstream"};
  COM_SetupArgs(4, args);
  host_parms_copy.heap_size = int32_t(heap.size());
  // The start-up's lines are not part of the figures.
  std::fflush(stdout);
  int saved = dup(1);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  S_Setup();  // the simulated output's descriptor, reshaped below
  // Flushed while stdout still leads to /dev/null; otherwise buffered start-up lines would appear
  // once descriptor 1 is restored.
  std::fflush(stdout);
  dup2(saved, 1);
  close(null);
  close(saved);
  Cvar_Assign("volume", "0.7");
  S_BuildScaleTable();
  for (int rate : {11025, 22050})
    for (int count : {8, 32}) BenchMix(rate, count);
  BenchFrame();
  return 0;
}
