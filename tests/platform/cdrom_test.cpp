// The CD-ROM extension on INT 2Fh with a disc made of a folder of WAV
// files, driven by device requests as the engine's CD audio code sends
// them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/dos.h"
#include "platform/host/audio.h"
#include "platform/pc/machine.h"
#include "platform/settings.h"

#include "support/settings.h"

namespace {
// A mono 8-bit WAV of the given number of samples at 11025 Hz.
void WriteWav(const std::string &path, uint32_t samples) {
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; i++) std::fputc(int(v >> (8 * i) & 0xFF), f);
  };
  auto u16 = [&](uint16_t v) { std::fputc(v & 0xFF, f), std::fputc(v >> 8, f); };
  std::fwrite("RIFF", 1, 4, f);
  u32(36 + samples);
  std::fwrite("WAVEfmt ", 1, 8, f);
  u32(16), u16(1), u16(1), u32(11025), u32(11025), u16(1), u16(8);
  std::fwrite("data", 1, 4, f);
  u32(samples);
  std::vector<uint8_t> silence(samples, 0x80);
  std::fwrite(silence.data(), 1, samples, f);
  std::fclose(f);
}

struct Cdrom : ::testing::Test {
  std::string folder;
  uint8_t *block = nullptr;  // request header at 0, transfer block at 26
  uint32_t linear = 0;
  ScopedSetting clock{"CLOCK", "hand"}, step{"CLOCK_STEP", "0"};

  void SetUp() override {
    char name[] = "/tmp/cdromXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(name));
    folder = name;
    WriteWav(folder + "/track02.wav", 11025);          // 1 s: 75 frames
    WriteWav(folder + "/track03.wav", 11025 * 5 / 2);  // 2.5 s: 188 frames
    WriteWav(folder + "/track05.wav", 11025);          // after a gap: not on the disc
    Plat_OverrideSetting("CDROM", folder.c_str());
    block = static_cast<uint8_t *>(dos_getmemory(64));
    ASSERT_NE(nullptr, block);
    linear = dos_linearaddr(block);
  }
  void TearDown() override {
    dos_freememory(block);
    host_audio_close();  // what the drive played; the next test's output is chosen afresh
    Plat_OverrideSetting("CDROM", nullptr);
    for (const char *t : {"track02.wav", "track03.wav", "track05.wav"})
      unlink((folder + "/" + t).c_str());
    rmdir(folder.c_str());
  }

  dos_realregs Multiplex(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0) {
    std::memset(&dos_sharedregs, 0, sizeof dos_sharedregs);
    dos_sharedregs.eax = ax;
    dos_sharedregs.ebx = bx;
    dos_sharedregs.ecx = cx;
    dos_sharedregs.es = uint16_t(linear >> 4);
    dos_realint(0x2F);
    return dos_sharedregs;
  }
  // Sends a request header (already filled after the status word) to drive
  // D: and gives the status word.
  uint16_t Send(uint8_t command) {
    block[0] = 13, block[1] = 0, block[2] = command, block[3] = block[4] = 0;
    Multiplex(0x1510, uint16_t(linear & 15), 3);
    return uint16_t(block[3] | block[4] << 8);
  }
  uint16_t Ioctl(uint8_t command, uint16_t count, std::initializer_list<uint8_t> transfer) {
    std::memset(block + 13, 0, 64 - 13);
    uint32_t t = linear + 26;
    block[14] = uint8_t(t & 15), block[15] = 0;
    block[16] = uint8_t(t >> 4), block[17] = uint8_t(t >> 12);
    block[18] = uint8_t(count), block[19] = uint8_t(count >> 8);
    size_t i = 0;
    for (uint8_t b : transfer) block[26 + i++] = b;
    return Send(command);
  }
  uint32_t Transfer32(int at) {
    const uint8_t *p = block + 26 + at;
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
  }
  uint16_t Play(uint32_t redbook_start, uint32_t frames) {
    std::memset(block + 13, 0, 64 - 13);
    block[13] = 1;
    for (int i = 0; i < 4; i++) block[14 + i] = uint8_t(redbook_start >> (8 * i));
    for (int i = 0; i < 4; i++) block[18 + i] = uint8_t(frames >> (8 * i));
    return Send(132);
  }
};

uint32_t Frames(uint32_t rb) {
  return (rb >> 16 & 0xFF) * 4500 + (rb >> 8 & 0xFF) * 75 + (rb & 0xFF);
}

TEST_F(Cdrom, InstallationCheckVersionAndDriveLetters) {
  dos_realregs r = Multiplex(0x1500);
  EXPECT_EQ(1u, r.ebx & 0xFFFF);
  EXPECT_EQ(3u, r.ecx & 0xFFFF);
  EXPECT_GE(Multiplex(0x150C).ebx & 0xFFFF, 0x0200u);
  EXPECT_NE(0u, Multiplex(0x150B, 0, 3).eax & 0xFFFF);
  EXPECT_EQ(0u, Multiplex(0x150B, 0, 2).eax & 0xFFFF);
  block[0] = 0xEE;
  Multiplex(0x150D, uint16_t(linear & 15));
  EXPECT_EQ(3, block[0]);
}

TEST_F(Cdrom, NoFolderNoExtension) {
  Plat_OverrideSetting("CDROM", nullptr);
  EXPECT_EQ(0u, Multiplex(0x1500).ebx & 0xFFFF);
}

TEST_F(Cdrom, DiscAndTrackInformationFromTheFolder) {
  EXPECT_EQ(0x0100, Ioctl(3, 7, {10}));
  EXPECT_EQ(1, block[27]);
  EXPECT_EQ(3, block[28]);  // track05 lies past a gap
  uint32_t leadout = Frames(Transfer32(3) & 0xFFFFFF);
  struct {
    uint8_t track;
    bool data;
    uint32_t length;
  } cases[] = {{1, true, 300}, {2, false, 75}, {3, false, 188}};
  uint32_t expected_start = 150;
  for (auto c : cases) {
    ASSERT_EQ(0x0100, Ioctl(3, 7, {11, c.track})) << int(c.track);
    EXPECT_EQ(expected_start, Frames(Transfer32(2) & 0xFFFFFF)) << int(c.track);
    EXPECT_EQ(c.data, (block[32] & 0x40) != 0) << int(c.track);
    expected_start += c.length;
  }
  EXPECT_EQ(expected_start, leadout);
  // Unknown track, command and control code are errors with their codes.
  EXPECT_EQ(0x8108, Ioctl(3, 7, {11, 4}));
  EXPECT_EQ(0x8103, Ioctl(3, 7, {99}));
  EXPECT_EQ(0x8103, Send(77));
  EXPECT_EQ(0x810C, Ioctl(3, 3, {10}));  // transfer too short for the block
}

TEST_F(Cdrom, PlayIsBusyWhilePositionAdvancesThenStopsAndResumes) {
  ASSERT_EQ(0x0100, Ioctl(3, 7, {11, 3}));
  uint32_t start = Transfer32(2) & 0xFFFFFF;
  EXPECT_EQ(0x0300, Play(start, 188));
  EXPECT_EQ(0x0300, Ioctl(3, 11, {15}));
  pc_clock_advance(PC_TIMER_HZ);  // one second: 75 frames
  ASSERT_EQ(0x0300, Ioctl(3, 11, {12}));
  EXPECT_EQ(0x03, block[28]);  // track 3, BCD
  EXPECT_EQ(0, block[30]);
  EXPECT_EQ(1, block[31]);  // 00:01:00 into the track
  EXPECT_EQ(0, block[32]);
  // Stop pauses; the audio status holds where resume starts.
  EXPECT_EQ(0x0100, Send(133));
  ASSERT_EQ(0x0100, Ioctl(3, 11, {15}));
  EXPECT_EQ(1, block[27] & 1);
  EXPECT_EQ(Frames(start) + 75, Frames(Transfer32(3) & 0xFFFFFF));
  pc_clock_advance(PC_TIMER_HZ * 10);
  EXPECT_EQ(0x0300, Send(136));
  pc_clock_advance(PC_TIMER_HZ * 3 / 2);  // 112 of the remaining 113 frames
  EXPECT_EQ(0x0300, Ioctl(3, 11, {15}));
  pc_clock_advance(PC_TIMER_HZ / 25);
  EXPECT_EQ(0x0100, Ioctl(3, 11, {15}));  // track ended: no longer busy
  EXPECT_EQ(0x810C, Send(136));           // nothing paused
  // A data track does not play.
  EXPECT_EQ(0x8108, Play(0x000200, 300));
}

TEST_F(Cdrom, EjectMakesTheDriveNotReadyAndCloseReportsAChange) {
  Ioctl(3, 2, {9});  // a new folder may read as a changed disc once
  ASSERT_EQ(0x0100, Ioctl(3, 2, {9}));
  EXPECT_EQ(1, block[27]);
  EXPECT_EQ(0x0100, Ioctl(12, 9, {3, 0, 200, 1, 200, 2, 0, 3, 0}));
  ASSERT_EQ(0x0100, Ioctl(3, 9, {4}));
  EXPECT_EQ(200, block[28]);
  EXPECT_EQ(0x0100, Ioctl(12, 2, {1, 1}));  // locked: eject refused
  EXPECT_EQ(0x810C, Ioctl(12, 1, {0}));
  EXPECT_EQ(0x0100, Ioctl(12, 2, {1, 0}));
  EXPECT_EQ(0x0100, Ioctl(12, 1, {0}));
  EXPECT_EQ(0x8102, Ioctl(3, 7, {10}));
  EXPECT_EQ(0x0100, Ioctl(12, 1, {5}));
  ASSERT_EQ(0x0100, Ioctl(3, 2, {9}));
  EXPECT_EQ(0xFF, block[27]);
  ASSERT_EQ(0x0100, Ioctl(3, 2, {9}));
  EXPECT_EQ(1, block[27]);
  EXPECT_EQ(0x0100, Ioctl(3, 7, {10}));
}
}  // namespace
