// The sound system started the way the host starts it, on a scratch game
// directory of generated sounds, with the stand-in's card on a hand clock
// and its output recorded into a WAV file.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/core_env.h"
#include "core/cvar.h"
#include "core/dos.h"
#include "core/files.h"
#include "core/host.h"
#include "core/random.h"
#include "core/sys.h"
#include "platform/host/audio.h"
#include "platform/pc/gus.h"
#include "platform/pc/machine.h"
#include "platform/pc/sb.h"
#include "platform/settings.h"
#include "sound/snd_local.h"
#include "sound/sound.h"
#include "support/traps.h"
#include "tools/lib/wav.h"

using toolkit::WavSpec;

// A WAV file as read back: format and the raw sample bytes.
struct RecordedWav {
  int rate = 0, channels = 0, bits = 0;
  std::vector<uint8_t> data;
  size_t Frames() const { return channels && bits ? data.size() / size_t(channels * bits / 8) : 0; }
  // Sample value c of frame f: 8-bit unsigned, 16-bit signed.
  int At(size_t f, int c = 0) const {
    size_t i = f * size_t(channels) + size_t(c);
    if (bits == 8) return data[i];
    return int16_t(data[2 * i] | data[2 * i + 1] << 8);
  }
};

inline RecordedWav ReadWav(const std::string &path) {
  RecordedWav w;
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
  if (b.size() < 44) return w;
  auto u16 = [&](size_t at) { return int(b[at] | b[at + 1] << 8); };
  w.channels = u16(22);
  w.rate = u16(24) | u16(26) << 16;
  w.bits = u16(34);
  w.data.assign(b.begin() + 44, b.end());
  return w;
}

class SoundTest : public ::testing::Test {
 protected:
  std::string base;
  std::string wav_path;
  std::vector<std::string> overridden;

  // A stand-in setting (without its STANDIN_ prefix) until the test ends.
  void Setting(const char *name, const char *value) {
    Plat_OverrideSetting(name, value);
    overridden.push_back(name);
  }

  void SetUp() override {
    FreshMemory();
    StartCore();
    char tmpl[] = "/tmp/soundtestXXXXXX";
    base = mkdtemp(tmpl);
    wav_path = base + "/out.wav";
    for (const toolkit::GameSound &s : toolkit::GameSounds()) Write(s.name, s.data);
    Setting("CLOCK", "hand");
    Setting("CLOCK_STEP", "0");
    Setting("AUDIO", ("wav:" + wav_path).c_str());
    setenv("BLASTER", "A220 I5 D1 H5", 1);
    host_parms_copy.heap_size = TEST_HEAP_SIZE;
    cls.state = ca_offline;
    cl.viewentity = 1;
    cl.worldmodel = nullptr;
    Sys_SeedRandom(1);
  }

  void TearDown() override {
    S_Teardown();
    host_audio_close();
    pc_sb_set_unresponsive(false);
    pc_trace_writes_only(false);
    for (const std::string &name : overridden) Plat_OverrideSetting(name.c_str(), nullptr);
    pc_sb_configure();
    unsetenv("BLASTER");
    std::filesystem::remove_all(base);
  }

  // A file of the game directory.
  void Write(const std::string &rel, const toolkit::Bytes &data) const {
    std::filesystem::path p = std::filesystem::path(base) / "kv1" / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
  }
  void WriteSound(const std::string &name, const WavSpec &spec) const {
    Write("sound/" + name, toolkit::WriteWav(spec));
  }

  // The host's sound start-up with these arguments, the card as the
  // settings now say.
  void Start(std::vector<std::string> args = {}) {
    args.insert(args.begin(), {"brdos", "-basedir", base});
    static std::vector<std::string> keep;
    keep = args;
    std::vector<const char *> argv;
    for (auto &a : keep) argv.push_back(a.c_str());
    COM_SetupArgs(int(argv.size()), argv.data());
    COM_Startup(base.c_str(), nullptr);
    // Each card's removal frees its ports: both are put in again after
    // both were taken out, since a wavetable card at 220h shares them.
    pc_gus_configure();
    pc_sb_configure();
    pc_gus_configure();
    dos_writeport8(0x0D, 0);  // master clear of both DMA controllers
    dos_writeport8(0xDA, 0);
    S_Setup();
  }

  // One host frame of the given length with the listener at the origin,
  // facing +x, right towards -y.
  void Frame(double seconds = 1.0 / 60) {
    pc_clock_advance(uint64_t(seconds * double(PC_TIMER_HZ) + 0.5));
    static const float origin[3] = {0, 0, 0}, forward[3] = {1, 0, 0}, right[3] = {0, -1, 0},
                       up[3] = {0, 0, 1};
    S_RunFrame(origin, forward, right, up);
  }

  // Everything the card played so far.
  RecordedWav Recorded() {
    host_audio_close();
    return ReadWav(wav_path);
  }

  static void Run(const std::string &text) {
    Cbuf_AddText((text + "\n").c_str());
    Cbuf_Drain();
  }
};

// Sounds that make exact sample values easy to check.
inline WavSpec Ramp8(int n, int rate = 11025) {
  WavSpec s;
  s.rate = rate;
  for (int i = 0; i < n; i++) s.values.push_back(i & 0xFF);
  return s;
}
inline WavSpec Constant(int bits, int value, int n, int rate = 11025) {
  WavSpec s;
  s.rate = rate;
  s.bits = bits;
  s.values.assign(size_t(n), value);
  return s;
}
