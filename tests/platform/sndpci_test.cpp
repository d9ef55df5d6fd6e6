// The PCI sound card module: loaded through the program's module loader,
// found, set up, started, and its play position polled as the card plays.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <string>
#include <vector>

#include "core/dxe.h"
#include "platform/host/audio.h"
#include "platform/pc/machine.h"
#include "support/settings.h"
#include "support/traps.h"

namespace {
using search_fn = void *(*)(int);
using handle_fn = void (*)(void *);
using setrate_fn = void (*)(void *, unsigned *, unsigned *, unsigned *);
using getinfo_fn = const uint8_t *(*)(void *);
using mixer_fn = void (*)(void *, int);
using space_fn = unsigned (*)(void *);

// Copies the bytes instead of casting the pointer, so the offset needs no alignment. The value is
// taken in the host's byte order.
uint32_t Field(const uint8_t *info, int offset) {
  uint32_t v;
  std::memcpy(&v, info + offset, 4);
  return v;
}

// Each test runs in a directory of its own: the loader's log is a file of
// the current directory.
struct SndPci : ::testing::Test {
  std::filesystem::path home, dir;
  void *module = nullptr;
  search_fn search;
  handle_fn start, close;
  setrate_fn setrate;
  getinfo_fn getinfo;
  mixer_fn setmixer;
  space_fn space;

  // The order matters: the link must exist and the directory must be current before the load,
  // which uses a bare file name. A failed ASSERT here skips the test body, but TearDown still
  // runs.
  void SetUp() override {
    home = std::filesystem::current_path();
    std::string name = (std::filesystem::temp_directory_path() / "sndpci.XXXXXX").string();
    // mkdtemp writes the final name over the X characters in place, so dir can be set only
    // afterwards.
    ASSERT_NE(nullptr, mkdtemp(name.data()));
    dir = name;
    host_audio_close();
    std::filesystem::create_symlink(SNDPCI_MODULE, dir / "sndpci.dxe");
    std::filesystem::current_path(dir);
    DXE_Startup();
    module = DXE_LoadModule("sndpci.dxe", 0);
    ASSERT_NE(nullptr, module);
    EXPECT_FALSE(std::filesystem::exists("dxe.log")) << "every import resolves";
    search = reinterpret_cast<search_fn>(DXE_FindSymbol(module, "_AU_search"));
    start = reinterpret_cast<handle_fn>(DXE_FindSymbol(module, "_AU_start"));
    close = reinterpret_cast<handle_fn>(DXE_FindSymbol(module, "_AU_close"));
    getinfo = reinterpret_cast<getinfo_fn>(DXE_FindSymbol(module, "_AU_getinfo"));
    setrate = reinterpret_cast<setrate_fn>(DXE_FindSymbol(module, "_AU_setrate"));
    setmixer = reinterpret_cast<mixer_fn>(DXE_FindSymbol(module, "_AU_setmixer_all"));
    space = reinterpret_cast<space_fn>(DXE_FindSymbol(module, "_AU_cardbuf_space"));
    // Checked here so that no test calls through a null pointer.
    for (void *f : {(void *)search, (void *)start, (void *)close, (void *)getinfo,
                    (void *)setrate, (void *)setmixer, (void *)space})
      ASSERT_NE(nullptr, f);
  }
  // Also runs after a SetUp that stopped early, hence the check on module. The working directory
  // is restored before the temporary one is deleted, and the environment variable is dropped even
  // if a test failed while it was set.
  void TearDown() override {
    if (module) DXE_UnloadModule(module);
    host_audio_close();  // the next test's sink is chosen afresh
    unsetenv("STANDIN_SNDPCI");
    std::filesystem::current_path(home);
    std::filesystem::remove_all(dir);
  }

  // Finds the card and sets it to the rate asked for, 16-bit stereo.
  void *Open(unsigned rate) {
    // Returns null after recording a failure, so callers assert on the result before using it. The
    // values setrate writes back stay in locals; tests that need the outcome read it from the
    // card's record.
    void *card = search(1);
    EXPECT_NE(nullptr, card);
    if (!card) return nullptr;
    unsigned bits = 16, channels = 2;
    setrate(card, &rate, &bits, &channels);
    return card;
  }

  static void Sleep(int ms) { usleep(unsigned(ms) * 1000u); }
};
}  // namespace

TEST_F(SndPci, SearchFindsTheCardUnlessTheSettingTakesItAway) {
  void *card = search(1);
  ASSERT_NE(nullptr, card);
  close(card);
  // The variable changes while the module is already loaded, so search has to consult it on each
  // call and not just once at load time.
  setenv("STANDIN_SNDPCI", "0", 1);
  EXPECT_EQ(nullptr, search(1));
  setenv("STANDIN_SNDPCI", "1", 1);
  card = search(1);
  EXPECT_NE(nullptr, card);
  close(card);
}

TEST_F(SndPci, SetRateAnswersWhatTheCardSupportsAndTheRecordFollows) {
  // Supported values pass unchanged. Rates outside the range go to its ends (96000 to 48000, 3000
  // to 8000), 12000 becomes 11025, and 24 bits with 6 channels falls back to 16 and 2.
  struct {
    unsigned rate, bits, channels, want_rate, want_bits, want_channels;
  } cases[] = {
      {22050, 16, 2, 22050, 16, 2}, {11025, 16, 2, 11025, 16, 2},
      {44100, 16, 2, 44100, 16, 2}, {96000, 16, 2, 48000, 16, 2},
      {12000, 8, 1, 11025, 8, 1},   {3000, 24, 6, 8000, 16, 2},
  };
  void *card = search(1);
  ASSERT_NE(nullptr, card);
  for (auto &c : cases) {
    SCOPED_TRACE(c.rate);
    unsigned rate = c.rate, bits = c.bits, channels = c.channels;
    setrate(card, &rate, &bits, &channels);
    EXPECT_EQ(c.want_rate, rate);
    EXPECT_EQ(c.want_bits, bits);
    EXPECT_EQ(c.want_channels, channels);
    const uint8_t *info = getinfo(card);
    ASSERT_NE(nullptr, info);
    EXPECT_NE(0u, std::strlen(reinterpret_cast<const char *>(info)));
    EXPECT_LT(std::strlen(reinterpret_cast<const char *>(info)), 96u);
    // Offsets used in the record: 96 buffer address, 100 size in bytes, 104 bytes per sample
    // value, 108 rate, 112 bits, 116 channels, 120 mixer level. The module and these tests must
    // agree on them.
    EXPECT_EQ(rate, Field(info, 108));
    EXPECT_EQ(bits, Field(info, 112));
    EXPECT_EQ(channels, Field(info, 116));
    EXPECT_EQ(bits / 8, Field(info, 104));
    uint32_t size = Field(info, 100);
    // The buffer must hold whole frames, or a wrap would split one and swap the channels.
    EXPECT_EQ(0u, size % (Field(info, 104) * channels));
    // The buffer is the card's memory: writable over its whole size, and
    // silent before playback.
    auto *buffer = reinterpret_cast<uint8_t *>(uintptr_t(Field(info, 96)));
    // The record holds the address in 32 bits, so the buffer must lie in the low 4 GB of the
    // address space.
    ASSERT_NE(nullptr, buffer);
    // Silence is the midpoint 0x80 for unsigned 8-bit samples and 0 for signed 16-bit ones.
    EXPECT_EQ(bits == 8 ? 0x80 : 0, buffer[size - 1]);
    buffer[0] = 1;
    // If the next case gets the same buffer and size, this mark also proves that setrate silences
    // the buffer again.
    buffer[size - 1] = 2;
  }
  setmixer(card, 80);
  EXPECT_EQ(80u, Field(getinfo(card), 120));
  close(card);
}

TEST_F(SndPci, PositionStandsUntilStartThenAdvancesWithTime) {
  void *card = Open(11025);  // 16384 frames: about 1.5 s of buffer
  ASSERT_NE(nullptr, card);
  // Positions count single sample values, not frames or bytes: 16384 stereo frames make 32768.
  const uint32_t samples = Field(getinfo(card), 100) / Field(getinfo(card), 104);
  Sleep(20);
  EXPECT_EQ(0u, space(card)) << "not started";
  start(card);
  unsigned p0 = space(card);
  Sleep(50);
  unsigned p1 = space(card);
  ASSERT_LT(p1, samples);
  // Adding samples before subtracting keeps the unsigned difference right across a wrap: with
  // 32768 samples, going from 32760 to 8 gives 16.
  unsigned moved = (p1 + samples - p0) % samples;
  // This comes to 882 values. The sleep is 50 ms, so 10 ms are left as slack.
  EXPECT_GE(moved, 11025u * 2 * 40 / 1000) << "at least 40 ms of stereo sample values";
  EXPECT_EQ(0u, p1 % 2) << "the position is at a whole frame";
  close(card);
}

TEST_F(SndPci, PositionWrapsAtTheEndOfTheBuffer) {
  void *card = Open(48000);  // 16384 frames: about a third of a second
  ASSERT_NE(nullptr, card);
  const uint32_t samples = Field(getinfo(card), 100) / Field(getinfo(card), 104);
  start(card);
  unsigned last = space(card), highest = last;
  bool wrapped = false;
  for (int i = 0; i < 4000 && !wrapped; i++) {  // gives up after about 4 s
    Sleep(1);
    unsigned p = space(card);
    ASSERT_LT(p, samples);
    highest = p > highest ? p : highest;
    // A wrap shows as a position below the previous one. Polls must come far more often than the
    // buffer's third of a second, or a whole lap could pass unseen.
    wrapped = p < last;
    last = p;
  }
  EXPECT_TRUE(wrapped);
  // Rules out a position that falls back to the start early in the buffer.
  EXPECT_GT(highest, samples / 2);
  close(card);
}

// On the hand clock the position follows the machine's time exactly (the
// module's reading of the clock never steps it), and what the card plays,
// round the buffer and on, reaches the audio sink.
TEST_F(SndPci, PlaysTheBufferIntoTheAudioSinkOnTheMachinesClock) {
  std::string path = ::testing::TempDir() + "sndpci_test_" + std::to_string(getpid()) + ".wav";
  ScopedSetting clock{"CLOCK", "hand"}, step{"CLOCK_STEP", "100"};
  // The sink has to be chosen before anything plays; SetUp closed the previous one.
  ScopedSetting sink{"AUDIO", ("wav:" + path).c_str()};
  void *card = Open(22050);
  ASSERT_NE(nullptr, card);
  const uint8_t *info = getinfo(card);
  // A 16-bit stereo frame is 4 bytes.
  const uint32_t size = Field(info, 100), frames = size / 4;
  auto *buffer = reinterpret_cast<uint8_t *>(uintptr_t(Field(info, 96)));
  for (uint32_t i = 0; i < size; i++) buffer[i] = uint8_t(i * 7 + 3);
  start(card);
  pc_clock_advance(PC_TIMER_HZ / 4);
  // 22050 / 4 is 5512.5, and only the 5512 whole frames count, giving 11024 sample values.
  EXPECT_EQ(5512u * 2, space(card)) << "a quarter of a second of stereo frames";
  pc_clock_advance(PC_TIMER_HZ * 3 / 4);
  // 22050 - 16384 = 5666 frames into the second lap, or 11332 values. The half frame left from the
  // first step must carry over to reach this exactly.
  EXPECT_EQ((22050u - frames) * 2, space(card)) << "one second: once round the buffer and on";
  close(card);
  // Closed before the file is opened, so that the recording is complete when read.
  host_audio_close();

  FILE *f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(nullptr, f);
  // Room for two full laps, more than the expected size, so surplus output shows up as a wrong
  // length instead of being cut off.
  std::vector<uint8_t> file(44 + 2 * size);
  file.resize(std::fread(file.data(), 1, file.size(), f));
  std::fclose(f);
  // Removed before the checks below, so a failing one leaves no file behind.
  std::remove(path.c_str());
  ASSERT_EQ(44u + 22050u * 4, file.size());
  EXPECT_EQ(0, std::memcmp(&file[36], "data", 4));
  EXPECT_EQ(22050u, Field(&file[24], 0)) << "the rate";
  EXPECT_EQ(0, std::memcmp(&file[44], buffer, size));
  // After one full lap the recording continues from the start of the buffer, for 5666 frames or
  // 22664 bytes.
  EXPECT_EQ(0, std::memcmp(&file[44 + size], buffer, (22050u - frames) * 4));
}
