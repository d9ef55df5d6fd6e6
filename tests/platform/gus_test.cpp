// The wavetable card as a DOS driver finds and programs it: the probe at
// its base, the sample memory through its address registers, the voices'
// positions as simulated time passes, and copies into it by DMA.
#include <cstdint>
#include <string>

#include "core/dos.h"
#include "platform/host/audio.h"
#include "platform/pc/gus.h"
#include "platform/pc/machine.h"
#include "platform/settings.h"
#include "gtest/gtest.h"

#include "support/settings.h"

namespace {
// Installs the card as the settings say, and the default card afterwards.
struct Card {
  ScopedSetting clock{"CLOCK", "hand"}, step{"CLOCK_STEP", "0"};
  Card() { pc_gus_configure(); }
  ~Card() {
    Plat_OverrideSetting("GUS", nullptr);
    Plat_OverrideSetting("GUS_BASE", nullptr);
    Plat_OverrideSetting("GUS_RAM", nullptr);
    pc_gus_configure();
    host_audio_close();  // what the voices played; the next test's output is chosen afresh
  }
};

uint16_t base = 0x240;

void Byte(uint8_t reg, uint8_t v) {
  dos_writeport8(uint16_t(base + 0x103), reg);
  dos_writeport8(uint16_t(base + 0x105), v);
}
void Word(uint8_t reg, uint16_t v) {
  dos_writeport8(uint16_t(base + 0x103), reg);
  dos_writeport16(uint16_t(base + 0x104), v);
}
uint8_t ReadByte(uint8_t reg) {
  dos_writeport8(uint16_t(base + 0x103), reg);
  return dos_readport8(uint16_t(base + 0x105));
}
uint16_t ReadWord(uint8_t reg) {
  dos_writeport8(uint16_t(base + 0x103), reg);
  return dos_readport16(uint16_t(base + 0x104));
}

bool Probe(uint16_t at) {
  for (uint8_t v : {0x55, 0xAA}) {
    dos_writeport8(uint16_t(at + 8), v);
    if (dos_readport8(uint16_t(at + 10)) != v || dos_readport8(uint16_t(at + 0x10)) != v) return false;
  }
  return true;
}

void Poke(uint32_t address, uint8_t v) {
  Word(0x43, uint16_t(address));
  Byte(0x44, uint8_t(address >> 16));
  dos_writeport8(uint16_t(base + 0x107), v);
}
uint8_t Peek(uint32_t address) {
  Word(0x43, uint16_t(address));
  Byte(0x44, uint8_t(address >> 16));
  return dos_readport8(uint16_t(base + 0x107));
}

// A voice's address in the registers' form: high word, then low word.
void Address(uint8_t high_reg, uint32_t address) {
  Word(uint8_t(high_reg + 1), uint16_t(address << 9));
  Word(high_reg, uint16_t(address >> 7));
}
uint32_t Current(uint8_t v) {
  dos_writeport8(uint16_t(base + 0x102), v);
  uint32_t high = ReadWord(0x8A), low = ReadWord(0x8B);
  return (high & 0x1FFF) << 7 | low >> 9;
}

void StartVoice(uint8_t v, uint32_t start, uint32_t end, uint16_t frequency, uint8_t control) {
  dos_writeport8(uint16_t(base + 0x102), v);
  Address(0x02, start);
  Address(0x0A, start);
  Address(0x04, end);
  Word(0x01, frequency);
  Byte(0x00, control);
}

// Hand-clock ticks for a number of output frames at a mixing rate.
void Frames(uint64_t frames, uint64_t rate) {
  pc_clock_advance((frames * PC_TIMER_HZ + rate - 1) / rate);
}

TEST(Gus, ProbeFindsTheCardOnlyWhereTheSettingsPutIt) {
  struct Case {
    const char *enabled, *setting_base;
    uint16_t probe_at;
    bool found;
  } cases[] = {
      {nullptr, nullptr, 0x240, false}, {"0", nullptr, 0x240, false},
      {"1", nullptr, 0x240, true},      {"1", "260", 0x260, true},
      {"1", "260", 0x240, false},
  };
  for (const Case &c : cases) {
    ScopedSetting enabled{"GUS", c.enabled}, at{"GUS_BASE", c.setting_base};
    Card card;
    EXPECT_EQ(c.found, Probe(c.probe_at)) << (c.enabled ? c.enabled : "-") << " at " << c.probe_at;
  }
}

TEST(Gus, SampleMemoryKeepsBytesAndEndsAtItsSize) {
  for (int kb : {256, 512, 768, 1024}) {
    std::string size = std::to_string(kb);
    ScopedSetting enabled{"GUS", "1"}, ram{"GUS_RAM", size.c_str()};
    Card card;
    // Round trip across the whole address range.
    for (uint32_t a : {0u, 1u, 0x1234u, 0x3FFFFu}) {
      Poke(a, uint8_t(a * 13 + 5));
      EXPECT_EQ(uint8_t(a * 13 + 5), Peek(a)) << a;
    }
    // A driver's size probe: a mark in each 256 KB bank, read back.
    int banks = 0;
    for (uint32_t bank = 0; bank < 4; bank++) Poke(bank << 18, uint8_t(0x30 + bank));
    while (banks < 4 && Peek(uint32_t(banks) << 18) == 0x30 + banks) banks++;
    EXPECT_EQ(kb / 256, banks);
  }
}

TEST(Gus, ResetStopsTheVoicesAndSetsTheActiveCount) {
  ScopedSetting enabled{"GUS", "1"};
  Card card;
  StartVoice(0, 0, 0x100, 0x400, 0x08);
  Byte(0x0E, 0xDF);
  EXPECT_EQ(0xDF, ReadByte(0x8E));
  Byte(0x4C, 0);
  Byte(0x4C, 7);
  EXPECT_EQ(0xCD, ReadByte(0x8E));  // 14 voices after a reset
  dos_writeport8(uint16_t(base + 0x102), 0);
  EXPECT_EQ(0x03, ReadByte(0x80) & 0x03);
  uint32_t before = Current(0);
  Frames(1000, 44100);
  EXPECT_EQ(before, Current(0));
}

// Two voices over one 16 KB stereo buffer of 16-bit samples, each moving
// two samples a frame: their loops last exactly the buffer.
TEST(Gus, LoopingVoicesAdvanceAtTheMixingRateAndWrapAtTheirEnd) {
  ScopedSetting enabled{"GUS", "1"};
  Card card;
  struct Case {
    uint8_t voices;
    uint64_t rate;
  } cases[] = {{32, 19293}, {28, 22050}, {14, 44100}};
  for (const Case &c : cases) {
    Byte(0x0E, uint8_t((c.voices - 1) | 0xC0));
    StartVoice(0, 0, 0x1FFE, 0x0800, 0x0C);
    StartVoice(1, 1, 0x1FFF, 0x0800, 0x0C);
    EXPECT_EQ(0u, Current(0));
    for (uint64_t frames : {1u, 100u, 0xFFFu, 0x1000u, 0x1001u, 10000u}) {
      uint64_t start = pc_ticks_now();
      Frames(frames, c.rate);
      uint64_t moved = (pc_ticks_now() - start) * c.rate / PC_TIMER_HZ;
      ASSERT_EQ(frames, moved);
      // Each case starts over from the start address.
      EXPECT_EQ((2 * frames) % 0x2000, Current(0)) << int(c.voices) << " voices, " << frames;
      EXPECT_EQ(1 + (2 * frames) % 0x2000, Current(1)) << int(c.voices) << " voices, " << frames;
      for (uint8_t v : {0, 1}) {
        dos_writeport8(uint16_t(base + 0x102), v);
        Address(0x0A, v);
      }
    }
  }
}

TEST(Gus, OneShotVoiceStopsAtItsEnd) {
  ScopedSetting enabled{"GUS", "1"};
  Card card;
  Byte(0x0E, 0xCD);
  StartVoice(3, 0x100, 0x180, 0x0400, 0x00);
  Frames(0x40, 44100);
  EXPECT_EQ(0x140u, Current(3));
  Frames(0x100, 44100);
  EXPECT_EQ(0x180u, Current(3));
  dos_writeport8(uint16_t(base + 0x102), 3);
  EXPECT_EQ(0x01, ReadByte(0x80) & 0x01);
}

// The card copies an auto-initialised 8237 transfer into its memory once
// per start and tells when it is done.
TEST(Gus, DmaCopiesHostMemoryIntoTheCard) {
  ScopedSetting enabled{"GUS", "1"};
  Card card;
  void *block = dos_getmemory(0x2000);
  ASSERT_NE(nullptr, block);
  uint32_t linear = (dos_linearaddr(block) + 0xFFF) & ~0xFFFu;
  auto *buffer = static_cast<uint8_t *>(dos_nearptr(linear));
  for (uint32_t i = 0; i < 0x1000; i++) buffer[i] = uint8_t(i * 7 + 3);
  // Channel 3: mask, auto-initialised read, page, address, count, unmask.
  dos_writeport8(0x0A, 3 | 4);
  dos_writeport8(0x0B, 3 | 0x58);
  dos_writeport8(0x82, uint8_t(linear >> 16));
  dos_writeport8(0x0C, 0);
  dos_writeport8(0x06, uint8_t(linear));
  dos_writeport8(0x06, uint8_t(linear >> 8));
  dos_writeport8(0x0C, 0);
  dos_writeport8(0x07, 0xFF);
  dos_writeport8(0x07, 0x0F);
  dos_writeport8(0x0A, 3);

  Word(0x42, 0x0100);  // DRAM 1000h
  Byte(0x41, 0x41);
  EXPECT_EQ(0x40, ReadByte(0x41) & 0x40);
  EXPECT_EQ(0, ReadByte(0x41) & 0x40);  // the read took the flag
  for (uint32_t i : {0u, 1u, 0x800u, 0xFFFu}) EXPECT_EQ(buffer[i], Peek(0x1000 + i)) << i;
  EXPECT_EQ(0, Peek(0x2000));  // the copy ended at the terminal count

  buffer[0] = 0x99;
  EXPECT_NE(0x99, Peek(0x1000));
  Byte(0x41, 0x41);  // a new start copies again
  EXPECT_EQ(0x99, Peek(0x1000));
  dos_writeport8(0x0A, 3 | 4);
  dos_freememory(block);
}
}  // namespace
