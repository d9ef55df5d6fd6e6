// The sound card, the DMA controllers and the audio sink, programmed the
// way a DOS sound driver programs them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "core/dos.h"
#include "platform/host/audio.h"
#include "platform/pc/machine.h"
#include "platform/pc/sb.h"
#include "platform/settings.h"
#include "support/settings.h"
#include "support/traps.h"

namespace {
const uint16_t kBase = 0x220;

bool ResetDsp(uint16_t base = kBase) {
  dos_writeport8(uint16_t(base + 6), 1);
  dos_writeport8(uint16_t(base + 6), 0);
  for (int i = 0; i < 100; i++)
    if ((dos_readport8(uint16_t(base + 0xE)) & 0x80) && dos_readport8(uint16_t(base + 0xA)) == 0xAA)
      return true;
  return false;
}

void Dsp(std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) {
    while (dos_readport8(kBase + 0xC) & 0x80) {
    }
    dos_writeport8(kBase + 0xC, b);
  }
}

int DspRead() {
  for (int i = 0; i < 100; i++)
    if (dos_readport8(kBase + 0xE) & 0x80) return dos_readport8(kBase + 0xA);
  return -1;
}

const uint8_t kAddrPort[8] = {0x00, 0x02, 0x04, 0x06, 0xC0, 0xC4, 0xC8, 0xCC};
const uint8_t kPagePort[8] = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};

uint16_t MaskPort(int ch) { return ch < 4 ? 0x0A : 0xD4; }

// An auto-initialised memory-to-card transfer of the whole buffer.
void ProgramDma(int ch, uint32_t linear, uint32_t bytes) {
  bool words = ch >= 4;
  uint16_t flip = words ? 0xD8 : 0x0C, mode = words ? 0xD6 : 0x0B;
  uint32_t address = words ? linear >> 1 : linear;
  uint32_t count = (words ? bytes / 2 : bytes) - 1;
  dos_writeport8(MaskPort(ch), uint8_t((ch & 3) | 4));
  dos_writeport8(mode, uint8_t((ch & 3) | 0x58));
  dos_writeport8(kPagePort[ch], uint8_t(linear >> 16));
  dos_writeport8(flip, 0);
  dos_writeport8(kAddrPort[ch], uint8_t(address));
  dos_writeport8(kAddrPort[ch], uint8_t(address >> 8));
  dos_writeport8(flip, 0);
  dos_writeport8(uint16_t(kAddrPort[ch] + (words ? 2 : 1)), uint8_t(count));
  dos_writeport8(uint16_t(kAddrPort[ch] + (words ? 2 : 1)), uint8_t(count >> 8));
  dos_writeport8(MaskPort(ch), uint8_t(ch & 3));
}

uint16_t DmaCount(int ch) {
  bool words = ch >= 4;
  dos_writeport8(words ? 0xD8 : 0x0C, 0);
  uint16_t port = uint16_t(kAddrPort[ch] + (words ? 2 : 1));
  uint8_t low = dos_readport8(port);
  return uint16_t(low | dos_readport8(port) << 8);
}

int irqs;
void SoundIrq() {
  irqs++;
  dos_readport8(kBase + 0xE);
  dos_writeport8(0x20, 0x20);
}

void UnacknowledgedIrq() {
  irqs++;
  dos_writeport8(0x20, 0x20);
}

const uint32_t kBufferBytes = 0x4000;

struct Sound : ::testing::Test {
  ScopedSetting clock{"CLOCK", "hand"}, step{"CLOCK_STEP", "0"};
  void *block = nullptr;
  uint32_t linear = 0;
  uint8_t *buffer = nullptr;

  void SetUp() override {
    host_audio_close();  // each test's output is chosen afresh, whatever ran before
    pc_sb_configure();
    dos_writeport8(0x0D, 0);  // master clear of both controllers
    dos_writeport8(0xDA, 0);
    irqs = 0;
  }
  void TearDown() override {
    ResetDsp();
    dos_unhookint(0x0D);  // the card's line, hooked by some tests
    // Acknowledges what the card still signals (8-bit, then 16-bit), as a
    // driver does, so that no interrupt waits for the next test.
    dos_readport8(kBase + 0xE);
    dos_readport8(kBase + 0xF);
    if (block) dos_freememory(block);
    host_audio_close();
    Plat_OverrideSetting("SB_VERSION", nullptr);
    pc_sb_configure();
  }
  void Version(const char *v) {
    Plat_OverrideSetting("SB_VERSION", v);
    pc_sb_configure();
    ASSERT_TRUE(ResetDsp());
  }
  // A 16 KB buffer on a 16 KB boundary in conventional memory, filled.
  void Buffer() {
    block = dos_getmemory(0x8000);
    ASSERT_NE(nullptr, block);
    linear = (dos_linearaddr(block) + 0x4000) & ~0x3FFFu;
    buffer = static_cast<uint8_t *>(dos_nearptr(linear));
    for (uint32_t i = 0; i < kBufferBytes; i++) buffer[i] = uint8_t(i * 7 + 3);
  }
  // 10000 bytes a second of 8-bit mono on channel 1, in 4 KB blocks.
  void Start8() {
    Version("2.01");
    Buffer();
    ProgramDma(1, linear, kBufferBytes);
    Dsp({0xD1, 0x40, 156, 0x48, 0xFF, 0x0F, 0x1C});
  }
  // DSP 3: stereo chosen in the mixer, a one-byte single cycle first, then
  // 20000 bytes a second in high-speed auto-initialise mode.
  void Start8Stereo() {
    Version("3.02");
    Buffer();
    ProgramDma(1, linear, kBufferBytes);
    dos_writeport8(kBase + 4, 0x0E);
    dos_writeport8(kBase + 5, dos_readport8(kBase + 5) | 0x02);
    Dsp({0xD1, 0x14, 0x00, 0x00, 0x40, 206});
    dos_writeport8(kBase + 4, 0x0E);
    dos_writeport8(kBase + 5, dos_readport8(kBase + 5) | 0x20);
    Dsp({0x48, 0xFF, 0x3F, 0x90});
  }
  // 10000 frames a second of 16-bit stereo on channel 5: 20000 words.
  void Start16() {
    Version("4.05");
    Buffer();
    ProgramDma(5, linear, kBufferBytes);
    Dsp({0xD1, 0x41, 0x27, 0x10, 0xB6, 0x30, 0xFF, 0x1F});
  }
};

const uint64_t kSecond = PC_TIMER_HZ;
}  // namespace

TEST_F(Sound, ResetAnswersOnlyWhereACardIs) {
  struct {
    const char *version;
    int major, minor;
  } versions[] = {{"4.05", 4, 5}, {"3.02", 3, 2}, {"2.01", 2, 1}};
  for (auto &v : versions) {
    SCOPED_TRACE(v.version);
    Version(v.version);
    Dsp({0xE1});
    EXPECT_EQ(v.major, DspRead());
    EXPECT_EQ(v.minor, DspRead());
    EXPECT_EQ(-1, DspRead());  // nothing more to read
  }

  {
    ScopedSetting moved{"SB_BASE", "240"};
    pc_sb_configure();
    EXPECT_TRUE(ResetDsp(0x240));
    EXPECT_FALSE(ResetDsp(0x220));
  }
  {
    ScopedSetting none{"SB", "0"};
    pc_sb_configure();
    EXPECT_FALSE(ResetDsp());
    EXPECT_EQ(0xFF, dos_readport8(kBase + 0xA));
  }
  pc_sb_configure();
  EXPECT_TRUE(ResetDsp());
}

TEST_F(Sound, EightBitTransferFollowsTheClockAndWraps) {
  dos_hookint(0x0D, SoundIrq);
  uint8_t mask = dos_readport8(0x21);
  dos_writeport8(0x21, mask & ~0x20);
  Start8();
  EXPECT_EQ(0x3FFF, DmaCount(1));

  // Uneven steps add up without losing the fractions of a byte.
  uint64_t steps[] = {1, 999, 12345, 100000, 333333, 7, kSecond - 446685};
  for (uint64_t s : steps) {
    pc_clock_advance(s);
    DmaCount(1);
  }
  EXPECT_EQ(0x3FFF - 10000, DmaCount(1));
  EXPECT_EQ(2, irqs);  // blocks ended at 4096 and 8192 bytes

  // 20000 bytes in all: the channel reloaded at 16384 and goes on.
  pc_clock_advance(kSecond);
  uint16_t count = DmaCount(1);
  EXPECT_EQ(0x3FFF - (20000 - 0x4000), count);
  EXPECT_EQ(20000 - 0x4000, (0x4000 - count - 1) & 0x3FFF);
  EXPECT_EQ(4, irqs);

  // Until the card is acknowledged its line stays up: one interrupt,
  // however many blocks end.
  dos_hookint(0x0D, UnacknowledgedIrq);
  pc_clock_advance(2 * kSecond);
  EXPECT_EQ(0x3FFF - (40000 - 2 * 0x4000), DmaCount(1));
  EXPECT_EQ(5, irqs);
  dos_unhookint(0x0D);
  dos_writeport8(0x21, mask);

  // The card watches the hand clock without stepping it.
  ScopedSetting stepping{"CLOCK_STEP", "1193"};
  uint64_t before = pc_ticks();
  for (int i = 0; i < 10; i++) DmaCount(1);
  EXPECT_EQ(before + 1193, pc_ticks());  // only this read stepped it
}

TEST_F(Sound, SixteenBitTransferCountsWords) {
  Start16();
  EXPECT_EQ(0x1FFF, DmaCount(5));
  pc_clock_advance(kSecond / 2);
  EXPECT_EQ(0x1FFF - 10000 + 0x2000, DmaCount(5));
  // The 8-bit channel was never started.
  EXPECT_EQ(0, DmaCount(1));
}

TEST_F(Sound, PausedOrMaskedTransferStandsStill) {
  struct {
    const char *name;
    std::vector<std::pair<uint16_t, uint8_t>> stop, go;
  } cases[] = {
      {"mask", {{0x0A, 0x05}}, {{0x0A, 0x01}}},
      {"all masks", {{0x0F, 0x0F}}, {{0x0E, 0x00}}},
      {"dsp pause", {{kBase + 0xC, 0xD0}}, {{kBase + 0xC, 0xD4}}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    Start8();
    pc_clock_advance(kSecond / 4);
    EXPECT_EQ(0x3FFF - 2500, DmaCount(1));
    for (auto &[port, value] : c.stop) dos_writeport8(port, value);
    pc_clock_advance(kSecond);
    EXPECT_EQ(0x3FFF - 2500, DmaCount(1));
    for (auto &[port, value] : c.go) dos_writeport8(port, value);
    pc_clock_advance(kSecond / 4);
    EXPECT_EQ(0x3FFF - 5000, DmaCount(1));
    ResetDsp();
    dos_freememory(block);
    block = nullptr;
  }
}

TEST_F(Sound, WavSinkRecordsWhatTheCardPlayed) {
  struct {
    const char *name;
    void (Sound::*start)();
    int dma, channels, bits;
  } cases[] = {{"8-bit mono", &Sound::Start8, 1, 1, 8},
               {"8-bit stereo", &Sound::Start8Stereo, 1, 2, 8},
               {"16-bit stereo", &Sound::Start16, 5, 2, 16}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = ::testing::TempDir() + "sound_test.wav";
    ScopedSetting sink{"AUDIO", ("wav:" + path).c_str()};
    (this->*c.start)();
    pc_clock_advance(kSecond / 4);
    DmaCount(c.dma);
    ResetDsp();
    host_audio_close();

    FILE *f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(nullptr, f);
    std::vector<uint8_t> file(65536);
    file.resize(std::fread(file.data(), 1, file.size(), f));
    std::fclose(f);
    std::remove(path.c_str());

    auto u32 = [&](size_t at) {
      return uint32_t(file[at] | file[at + 1] << 8 | file[at + 2] << 16 | uint32_t(file[at + 3]) << 24);
    };
    auto u16 = [&](size_t at) { return int(file[at] | file[at + 1] << 8); };
    const uint32_t data = 2500 * uint32_t(c.channels * c.bits / 8);
    ASSERT_EQ(44 + data, file.size());
    EXPECT_EQ(0, std::memcmp(file.data(), "RIFF", 4));
    EXPECT_EQ(36 + data, u32(4));
    EXPECT_EQ(0, std::memcmp(&file[8], "WAVEfmt ", 8));
    EXPECT_EQ(16u, u32(16));
    EXPECT_EQ(1, u16(20));
    EXPECT_EQ(c.channels, u16(22));
    EXPECT_EQ(10000u, u32(24));
    EXPECT_EQ(10000u * uint32_t(c.channels * c.bits / 8), u32(28));
    EXPECT_EQ(c.channels * c.bits / 8, u16(32));
    EXPECT_EQ(c.bits, u16(34));
    EXPECT_EQ(0, std::memcmp(&file[36], "data", 4));
    EXPECT_EQ(data, u32(40));
    EXPECT_EQ(0, std::memcmp(&file[44], buffer, data));

    dos_freememory(block);
    block = nullptr;
  }
}

#if STANDIN_TEST_SDL2
// SDL's disk driver writes what the device plays into a file: the frames
// must come out of it unchanged, after whatever silence came first.
TEST(HostAudio, SdlBackEndPlaysTheFrames) {
  std::string path = ::testing::TempDir() + "sound_test_sdl_" + std::to_string(getpid()) + ".raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
  host_audio_close();  // the back-end is chosen afresh
  ScopedSetting sink{"AUDIO", "sdl"};
  std::vector<uint8_t> frames(4000);
  for (size_t i = 0; i < frames.size(); i++) frames[i] = uint8_t(i * 13 + 1);
  host_audio_play(AUDIO_SOUND_BLASTER, audio_format{10000, 2, 16}, frames.data(), frames.size() / 4, 0);

  bool found = false;
  for (int tries = 0; tries < 100 && !found; tries++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) continue;
    std::vector<uint8_t> out(1 << 20);
    out.resize(std::fread(out.data(), 1, out.size(), f));
    std::fclose(f);
    found = std::search(out.begin(), out.end(), frames.begin(), frames.end()) != out.end();
  }
  host_audio_close();
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");
  std::remove(path.c_str());
  EXPECT_TRUE(found);
}
#endif

// --- several devices into one output ---
namespace {
std::vector<uint8_t> ReadFileBytes(const std::string &path) {
  std::vector<uint8_t> b;
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) b.insert(b.end(), chunk, chunk + n);
    std::fclose(f);
  }
  return b;
}
// Sample value i of a 16-bit recording, past its 44-byte header.
int Value16(const std::vector<uint8_t> &file, size_t i) {
  return int16_t(file[44 + 2 * i] | file[45 + 2 * i] << 8);
}
uint64_t TicksOf(uint64_t frames, uint64_t rate) { return frames * PC_TIMER_HZ / rate; }

struct MixCase {
  const char *name;
  audio_format first, second;
  std::vector<uint8_t> a, b;  // raw frames of each
  uint64_t b_at;              // output frame where b starts
  std::vector<int> want;      // output sample values from frame 0
};

std::vector<uint8_t> S16(std::initializer_list<int> v) {
  std::vector<uint8_t> out;
  for (int x : v) out.push_back(uint8_t(x)), out.push_back(uint8_t(uint16_t(x) >> 8));
  return out;
}
}  // namespace

// Each source lands at its place on the clock in the first source's
// format: rates interpolated, channels spread or averaged, 8-bit widened,
// sums held to the 16-bit range.
TEST(HostAudio, MixesDevicesOnTheClockInTheFirstFormat) {
  std::string path = ::testing::TempDir() + "mix_test_" + std::to_string(getpid()) + ".wav";
  MixCase cases[] = {
      {"8-bit mono into 16-bit stereo", {1000, 2, 16}, {1000, 1, 8},
       S16({100, -100, 100, -100, 100, -100, 100, -100}), {138, 118, 128}, 1,
       {100, -100, 2660, 2460, -2460, -2660, 100, -100}},
      {"stereo into mono", {1000, 1, 16}, {1000, 2, 16}, S16({7, 7}), S16({100, 300, -50, 50}), 2,
       {7, 7, 200, 0}},
      {"half the rate, interpolated", {1000, 1, 16}, {500, 1, 16}, S16({0}), S16({0, 100, 200, 300}),
       1, {0, 0, 50, 100, 150, 200, 250, 300}},
      {"sums saturate", {1000, 1, 16}, {1000, 1, 16}, S16({0, 30000, -30000}), S16({30000, -30000}),
       1, {0, 32767, -32768}},
  };
  for (MixCase &c : cases) {
    SCOPED_TRACE(c.name);
    host_audio_close();  // the output is chosen afresh, in this case's format
    ScopedSetting sink{"AUDIO", ("wav:" + path).c_str()};
    const uint64_t origin = 5 * PC_TIMER_HZ;
    size_t fa = size_t(c.first.channels * c.first.bits / 8), fb = size_t(c.second.channels * c.second.bits / 8);
    // The first frame sets the format; the second source joins before the
    // first plays on, so that the output waits for both.
    host_audio_play(AUDIO_SOUND_BLASTER, c.first, c.a.data(), 1, origin);
    host_audio_play(AUDIO_CDROM, c.second, c.b.data(), c.b.size() / fb,
                    origin + TicksOf(c.b_at, uint64_t(c.first.rate)));
    host_audio_play(AUDIO_SOUND_BLASTER, c.first, c.a.data() + fa, c.a.size() / fa - 1,
                    origin + TicksOf(1, uint64_t(c.first.rate)));
    host_audio_close();
    std::vector<uint8_t> file = ReadFileBytes(path);
    std::remove(path.c_str());
    ASSERT_GE(file.size(), 44 + 2 * c.want.size());
    EXPECT_EQ(uint32_t(c.first.rate), uint32_t(file[24] | file[25] << 8 | file[26] << 16));
    EXPECT_EQ(c.first.channels, file[22]);
    for (size_t i = 0; i < c.want.size(); i++) EXPECT_EQ(c.want[i], Value16(file, i)) << i;
  }
}

// The output waits for every source that is playing, but not for one that
// has been silent for a quarter of a second; a pause is heard as silence.
TEST(HostAudio, WritesWhatEverySourceHasReached) {
  std::string path = ::testing::TempDir() + "mix_wait_" + std::to_string(getpid()) + ".wav";
  host_audio_close();
  ScopedSetting sink{"AUDIO", ("wav:" + path).c_str()};
  const audio_format f{1000, 1, 16};
  std::vector<uint8_t> ones = S16({1, 1, 1, 1, 1, 1, 1, 1, 1, 1}), twos = S16({2, 2, 2, 2, 2, 2, 2, 2, 2, 2});
  auto written = [&] { return (ReadFileBytes(path).size() - 44) / 2; };
  host_audio_play(AUDIO_SOUND_BLASTER, f, ones.data(), 10, 0);
  EXPECT_EQ(10u, written()) << "one source: written at once";
  host_audio_play(AUDIO_CDROM, f, twos.data(), 5, TicksOf(10, 1000));
  EXPECT_EQ(10u, written());
  host_audio_play(AUDIO_SOUND_BLASTER, f, ones.data(), 10, TicksOf(10, 1000));
  EXPECT_EQ(15u, written()) << "held where the second source is";
  host_audio_play(AUDIO_CDROM, f, twos.data(), 10, TicksOf(15, 1000));
  EXPECT_EQ(20u, written());
  // The second source goes quiet: after 250 ms it no longer holds back.
  for (uint64_t at = 20; at < 400; at += 10)
    host_audio_play(AUDIO_SOUND_BLASTER, f, ones.data(), 10, TicksOf(at, 1000));
  EXPECT_EQ(400u, written());
  // It comes back after a pause: the gap is silence.
  host_audio_play(AUDIO_CDROM, f, twos.data(), 10, TicksOf(500, 1000));
  host_audio_close();
  std::vector<uint8_t> file = ReadFileBytes(path);
  std::remove(path.c_str());
  ASSERT_EQ(44u + 2 * 510, file.size());
  const std::pair<size_t, int> samples[] = {{0, 1},   {9, 1},   {10, 3},  {24, 3}, {25, 1},
                                            {399, 1}, {400, 0}, {499, 0}, {500, 2}, {509, 2}};
  for (auto &s : samples) EXPECT_EQ(s.second, Value16(file, s.first)) << s.first;
}
