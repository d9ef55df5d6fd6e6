// The wavetable card.  Ports from its base B: B+0 mix control, B+6 the
// interrupt status (nothing pending), B+8 timer control: a byte written
// there reads back at B+Ah and B+10h (how a program tells the card is
// there), B+102h voice select, B+103h register select, B+104h/B+105h the
// register's data (a word at B+104h, a byte at B+105h), B+106h board
// control, B+107h the DRAM byte at the address in registers 43h/44h.
// Registers 80h and up read what 00h and up hold.
//
// Voice addresses are kept as the registers hold them: the address in
// bits 28-9, a fraction below.  The card mixes at 617400 / active voices
// frames a second and each running voice moves by its frequency / 1024
// addresses a frame.  A looping voice plays its end address and the step
// after it is back at its start, so a loop lasts (end - start) + one step.
// Every running voice is mixed into 16-bit stereo for the host output:
// pan 0 is left only, 15 right only, and at volume FFF0h and above a
// sample comes out as it is stored.
//
// The codec of the later cards (STANDIN_GUS_CODEC, its playback channel
// STANDIN_GUS_CODEC_DMA): index at C (bit 7 reads INIT, bit 6 is the mode
// change enable), data at C+1, status at C+2.  It plays its auto-
// initialising DMA channel at the rate register 08h selects.
#include "platform/pc/gus.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/host/audio.h"
#include "platform/pc/dma.h"
#include "platform/pc/machine.h"
#include "platform/settings.h"

namespace {
struct config {
  bool present;
  uint16_t base;
  int dma;
  uint32_t dram_bytes;
  uint16_t codec;  // 0: none
  int codec_dma;
};

enum {
  VOICES = 32,
  MIX_CLOCK = 617400,  // frames a second times active voices
  MIN_ACTIVE = 14,
};
// Voice control bits.
enum { VC_STOPPED = 0x01, VC_STOP = 0x02, VC_16BIT = 0x04, VC_LOOP = 0x08 };
// The most frames one update mixes: a longer stretch of the clock moves
// the voices without sound.
constexpr uint64_t kMaxMixFrames = 617400;
// DMA control: bit 0 starts a copy into the DRAM; read, bit 6 tells that a
// copy finished since the last read.
enum { DMA_ENABLE = 0x01, DMA_DONE = 0x40 };

struct voice {
  uint8_t control = VC_STOPPED | VC_STOP;
  uint16_t frequency;
  uint32_t start, end, current;  // address << 9 | fraction
  uint8_t ramp_rate, ramp_start, ramp_end, ramp_control, pan;
  uint16_t volume;
};

config cfg;
bool installed;
std::vector<uint8_t> dram;
voice voices[VOICES];
uint8_t voice_select, register_select, data_low, detect_latch;
uint8_t active = MIN_ACTIVE;
uint8_t reset_reg, dma_control, dma_status, timer_control, sampling;
uint16_t dma_start, timer1, timer2;
uint32_t dram_address;
bool dma_running;
uint32_t dma_at;  // the next DRAM byte the copy writes
uint64_t last_ticks, remainder;

uint32_t MixRate() { return MIX_CLOCK / active; }

bool Running(const voice &v) { return !(v.control & (VC_STOPPED | VC_STOP)); }

// Moves one voice by advance (in address << 9 units).
void Advance(voice &v, uint64_t advance) {
  int64_t step = v.frequency >> 1;
  int64_t start = v.start, end = v.end, at = v.current;
  if (!(v.control & VC_LOOP)) {
    if (at + int64_t(advance) <= end) {
      v.current = uint32_t(at + int64_t(advance));
    } else {
      v.current = uint32_t(std::max(at, end));
      v.control |= VC_STOPPED;
    }
    return;
  }
  int64_t length = end - start + step;
  if (length <= 0) return;
  int64_t offset = at - start;
  if (offset > length) offset = 0;  // put past its end: back to the start
  offset += int64_t(advance);
  if (offset >= 0) offset %= length;
  v.current = uint32_t(start + offset);
}

// Copies into the DRAM what the DMA channel gives, to its terminal count.
void Copy() {
  if (!dma_running) return;
  size_t unit = cfg.dma >= 4 ? 2 : 1;
  for (;;) {
    uint8_t data[2];
    bool terminal = false;
    if (pc_dma_read(cfg.dma, data, 1, &terminal) == 0) return;  // waits on the controller
    for (size_t i = 0; i < unit; i++, dma_at++)
      if (dma_at < dram.size()) dram[dma_at] = data[i];
    if (terminal) break;
  }
  dma_running = false;
  dma_status = DMA_DONE;
}

// The sample a voice plays at its current address, as a 16-bit value.
int32_t Sample(const voice &v) {
  uint32_t a = v.current >> 9;
  if (v.control & VC_16BIT) {
    uint32_t at = ((a & 0x1FFFF) << 1) | (a & 0xC0000);
    if (at + 1 >= dram.size()) return 0;
    return int16_t(dram[at] | dram[at + 1] << 8);
  }
  return a < dram.size() ? int32_t(int8_t(dram[a])) * 256 : 0;
}

// A voice's gain in 1/65536: 1 from FFF0h up, else the card's
// logarithmic scale (an exponent in the top 4 bits, a mantissa below).
int64_t Gain(uint16_t volume) {
  if (volume >= 0xFFF0) return 65536;
  int exponent = volume >> 12, mantissa = (volume >> 4) & 0xFF;
  return (int64_t(256 + mantissa) << exponent) >> 8;
}

// Mixes the running voices for frames output frames that began at ticks.
void Mix(uint64_t frames, uint64_t ticks) {
  std::vector<int16_t> out;
  out.reserve(size_t(frames) * 2);
  for (uint64_t f = 0; f < frames; f++) {
    int64_t left = 0, right = 0;
    for (int i = 0; i < active; i++) {
      voice &v = voices[i];
      if (!Running(v)) continue;
      int64_t s = Sample(v) * Gain(v.volume);
      left += s * (15 - v.pan) / 15 >> 16;
      right += s * v.pan / 15 >> 16;
      Advance(v, v.frequency >> 1);
    }
    out.push_back(int16_t(std::clamp<int64_t>(left, -32768, 32767)));
    out.push_back(int16_t(std::clamp<int64_t>(right, -32768, 32767)));
  }
  host_audio_play(AUDIO_WAVETABLE, audio_format{int(MixRate()), 2, 16}, out.data(), size_t(frames),
                  ticks);
}

void CodecUpdate();

// Brings the voices, the copy and the codec up to the present.
void Update() {
  Copy();
  CodecUpdate();
  uint64_t now = pc_ticks_now();
  if (now <= last_ticks) return;
  uint64_t began = last_ticks;
  uint64_t elapsed = std::min<uint64_t>(now - last_ticks, uint64_t(PC_TIMER_HZ) * 3600);
  last_ticks = now;
  uint64_t total = elapsed * MixRate() + remainder;
  uint64_t frames = total / PC_TIMER_HZ;
  remainder = total % PC_TIMER_HZ;
  if (!frames) return;
  bool any = false;
  for (int i = 0; i < active; i++) any = any || Running(voices[i]);
  if (!any) return;
  uint64_t heard = std::min(frames, kMaxMixFrames);
  Mix(heard, began);
  for (int i = 0; i < active; i++)
    if (Running(voices[i])) Advance(voices[i], (frames - heard) * (voices[i].frequency >> 1));
}

// --- the codec ---
enum { CODEC_INIT = 0x80, CODEC_MCE = 0x40, CODEC_ACAL = 0x08, CODEC_PEN = 0x01 };
enum { CALIBRATION_READS = 8 };
// Rates by the low nibble of register 08h (0 where there is none).
const uint32_t kCodecRates[16] = {8000,  5512,  16000, 11025, 27420, 18900, 32000, 22050,
                                  0,     37800, 0,     44100, 48000, 33075, 9600,  6620};

struct codec_state {
  uint8_t index;  // register, trd and mode change enable bits
  uint8_t regs[32];
  int calibrating;  // reads of register 0Bh that still show it
  bool playing;
  uint64_t last_ticks, remainder, due;
  std::vector<uint8_t> staging;  // a partial frame
};
codec_state codec;
pc_gus_codec_fault codec_fault = pc_gus_codec_fault::none;

audio_format CodecFormat() {
  uint8_t f = codec.regs[0x08];
  return audio_format{int(kCodecRates[f & 0x0F]), f & 0x10 ? 2 : 1, (f >> 5) == 2 ? 16 : 8};
}

// Plays what the time since the last update is worth, from the channel.
void CodecUpdate() {
  if (!cfg.codec || !codec.playing) return;
  audio_format format = CodecFormat();
  uint64_t now = pc_ticks_now();
  if (format.rate == 0 || now <= codec.last_ticks) return;
  uint64_t elapsed = std::min<uint64_t>(now - codec.last_ticks, uint64_t(PC_TIMER_HZ) * 3600);
  codec.last_ticks = now;
  uint64_t total = elapsed * uint64_t(format.rate) + codec.remainder;
  codec.due += total / PC_TIMER_HZ;
  codec.remainder = total % PC_TIMER_HZ;
  size_t frame = size_t(format.channels * format.bits / 8), unit = cfg.codec_dma >= 4 ? 2 : 1;
  uint8_t chunk[8192];
  while (codec.due > 0) {
    size_t want_bytes = std::min<uint64_t>(codec.due * frame, sizeof chunk);
    size_t got = pc_dma_read(cfg.codec_dma, chunk, want_bytes / unit) * unit;
    codec.staging.insert(codec.staging.end(), chunk, chunk + got);
    size_t frames = codec.staging.size() / frame;
    if (frames) {
      uint64_t length = uint64_t(frames) * PC_TIMER_HZ / uint64_t(format.rate);
      host_audio_play(AUDIO_WAVETABLE, format, codec.staging.data(), frames,
                      now > length ? now - length : 0);
      codec.staging.erase(codec.staging.begin(), codec.staging.begin() + long(frames * frame));
    }
    codec.due = got < want_bytes ? 0 : codec.due - std::min<uint64_t>(codec.due, frames);
  }
}

// Reads and the index port do not depend on time: only a data write (it
// may start or stop playback) brings the card up to the present first.
uint8_t CodecRead(uint16_t port) {
  switch (port - cfg.codec) {
    case 0: {
      bool init = codec_fault == pc_gus_codec_fault::stuck_in_init;
      return uint8_t((codec.index & 0x7F) | (init ? CODEC_INIT : 0));
    }
    case 1: {
      int r = codec.index & 0x1F;
      if (r == 0x0B) {
        bool busy = codec_fault == pc_gus_codec_fault::never_calibrated || codec.calibrating > 0;
        if (codec.calibrating > 0) codec.calibrating--;
        return uint8_t((codec.regs[r] & ~0x20) | (busy ? 0x20 : 0));
      }
      if (r == 0x0C) return uint8_t((codec.regs[r] & 0xF0) | 0x0A);  // MODE/ID
      return codec.regs[r];
    }
    case 2: return 0;  // no interrupt pending
    default: return 0xFF;
  }
}

void CodecWrite(uint16_t port, uint8_t value) {
  if (port - cfg.codec == 1) Update();
  switch (port - cfg.codec) {
    case 0: {
      bool leaving_mce = (codec.index & CODEC_MCE) && !(value & CODEC_MCE);
      codec.index = value & 0x7F;
      if (leaving_mce && (codec.regs[0x09] & CODEC_ACAL)) codec.calibrating = CALIBRATION_READS;
      return;
    }
    case 1: {
      int r = codec.index & 0x1F;
      codec.regs[r] = value;
      if (r == 0x09) {
        bool on = value & CODEC_PEN;
        if (on && !codec.playing) {
          codec.last_ticks = pc_ticks_now();
          codec.remainder = codec.due = 0;
          codec.staging.clear();
        }
        codec.playing = on;
      }
      return;
    }
    default: return;  // the status write clears interrupts; none are raised
  }
}

const port_device kCodecDevice{CodecRead, CodecWrite, nullptr, nullptr};

uint32_t Join(uint32_t old, uint16_t value, bool high) {
  return high ? (uint32_t(value & 0x1FFF) << 16) | (old & 0xFFFF) : (old & ~0xFFFFu) | value;
}

void MasterReset() {
  for (voice &v : voices) v = voice{};
  active = MIN_ACTIVE;
  dma_control = dma_status = timer_control = sampling = 0;
  dma_running = false;
}

// A write of the selected register; word registers take value whole,
// byte registers its low byte.
void WriteRegister(uint16_t value) {
  Update();
  uint8_t byte = uint8_t(value);
  voice &v = voices[voice_select & 31];
  switch (register_select) {
    case 0x00: v.control = byte & 0x7F; return;
    case 0x01: v.frequency = value; return;
    case 0x02: v.start = Join(v.start, value, true); return;
    case 0x03: v.start = Join(v.start, value, false); return;
    case 0x04: v.end = Join(v.end, value, true); return;
    case 0x05: v.end = Join(v.end, value, false); return;
    case 0x06: v.ramp_rate = byte; return;
    case 0x07: v.ramp_start = byte; return;
    case 0x08: v.ramp_end = byte; return;
    case 0x09: v.volume = value; return;
    case 0x0A: v.current = Join(v.current, value, true); return;
    case 0x0B: v.current = Join(v.current, value, false); return;
    case 0x0C: v.pan = byte & 0x0F; return;
    case 0x0D: v.ramp_control = byte; return;
    case 0x0E: active = uint8_t(std::max<int>(MIN_ACTIVE, (byte & 0x1F) + 1)); return;
    case 0x41:
      dma_control = byte;
      dma_running = byte & DMA_ENABLE;
      dma_at = uint32_t(dma_start) << 4;
      Copy();
      return;
    case 0x42: dma_start = value; return;
    case 0x43: dram_address = (dram_address & 0xF0000) | value; return;
    case 0x44: dram_address = (dram_address & 0xFFFF) | uint32_t(byte & 0x0F) << 16; return;
    case 0x45: timer_control = byte; return;
    case 0x46: timer1 = value; return;
    case 0x47: timer2 = value; return;
    case 0x49: sampling = byte; return;
    case 0x4C:
      if (!(byte & 1)) MasterReset();
      reset_reg = byte & 7;
      return;
    default: return;
  }
}

uint16_t ReadRegister() {
  Update();
  const voice &v = voices[voice_select & 31];
  switch (register_select) {
    case 0x80: return v.control;
    case 0x81: return v.frequency;
    case 0x82: return uint16_t(v.start >> 16);
    case 0x83: return uint16_t(v.start);
    case 0x84: return uint16_t(v.end >> 16);
    case 0x85: return uint16_t(v.end);
    case 0x86: return v.ramp_rate;
    case 0x87: return v.ramp_start;
    case 0x88: return v.ramp_end;
    case 0x89: return v.volume;
    case 0x8A: return uint16_t(v.current >> 16);
    case 0x8B: return uint16_t(v.current);
    case 0x8C: return v.pan;
    case 0x8D: return v.ramp_control;
    case 0x8E: return uint8_t(0xC0 | (active - 1));
    case 0x8F: return 0xE0;  // no voice interrupt pending
    case 0x41: {
      uint8_t r = uint8_t((dma_control & ~DMA_DONE) | dma_status);
      dma_status = 0;
      return r;
    }
    case 0x42: return dma_start;
    case 0x43: return uint16_t(dram_address);
    case 0x44: return uint8_t(dram_address >> 16);
    case 0x45: return timer_control;
    case 0x49: return sampling;
    case 0x4C: return reset_reg;
    default: return 0xFF;
  }
}

bool WordRegister(uint8_t r) {
  switch (r) {
    case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x09: case 0x0A: case 0x0B:
    case 0x42: case 0x43: case 0x46: case 0x47:
      return true;
    default:
      return false;
  }
}

uint8_t GusRead(uint16_t port) {
  switch (port - cfg.base) {
    case 0x006: return 0;
    case 0x008: return 0;
    case 0x00A:
    case 0x010: return detect_latch;
    case 0x102: return voice_select;
    case 0x103: return register_select;
    case 0x104: return uint8_t(ReadRegister());
    case 0x105: {
      uint16_t r = ReadRegister();
      // Word registers give their high byte here, byte registers the byte.
      return WordRegister(register_select & 0x7F) ? uint8_t(r >> 8) : uint8_t(r);
    }
    case 0x107: return dram_address < dram.size() ? dram[dram_address] : 0xFF;
    default: return 0xFF;
  }
}

void GusWrite(uint16_t port, uint8_t value) {
  switch (port - cfg.base) {
    case 0x008: detect_latch = value; return;
    case 0x102: voice_select = value; return;
    case 0x103: register_select = value; return;
    case 0x104: data_low = value; return;
    case 0x105:
      WriteRegister(WordRegister(register_select) ? uint16_t(value << 8 | data_low) : value);
      return;
    case 0x107:
      if (dram_address < dram.size()) dram[dram_address] = value;
      return;
    default: return;
  }
}

const port_device kGusDevice{GusRead, GusWrite, nullptr, nullptr};

config ReadSettings() {
  config c{};
  c.present = Plat_SettingInt("GUS", 0) == 1;
  unsigned long base = std::strtoul(Plat_Setting("GUS_BASE", "240"), nullptr, 16);
  c.base = base >= 0x100 && base <= 0xFE00 ? uint16_t(base & ~0xFu) : 0x240;
  int dma = Plat_SettingInt("GUS_DMA", 3);
  c.dma = dma >= 0 && dma <= 7 && dma != 4 ? dma : 3;
  int kb = Plat_SettingInt("GUS_RAM", 1024);
  c.dram_bytes = uint32_t(kb >= 256 && kb <= 1024 && kb % 256 == 0 ? kb : 1024) * 1024;
  unsigned long codec = std::strtoul(Plat_Setting("GUS_CODEC", "0"), nullptr, 16);
  c.codec = codec >= 0x100 && codec <= 0xFFF0 ? uint16_t(codec & ~0x3u) : 0;
  int codec_dma = Plat_SettingInt("GUS_CODEC_DMA", 1);
  c.codec_dma = codec_dma >= 0 && codec_dma <= 7 && codec_dma != 4 ? codec_dma : 1;
  return c;
}

void Unplug() {
  pc_register_ports(cfg.base, 16, nullptr);
  pc_register_ports(uint16_t(cfg.base + 0x10), 1, nullptr);
  pc_register_ports(uint16_t(cfg.base + 0x100), 8, nullptr);
  pc_dma_attach(cfg.dma, nullptr);
  if (cfg.codec) {
    pc_register_ports(cfg.codec, 4, nullptr);
    pc_dma_attach(cfg.codec_dma, nullptr);
  }
}
}  // namespace

void pc_gus_configure() {
  if (installed) Unplug();
  cfg = ReadSettings();
  MasterReset();
  voice_select = register_select = data_low = detect_latch = 0;
  reset_reg = 0;
  dma_start = timer1 = timer2 = 0;
  dram_address = dma_at = 0;
  last_ticks = pc_ticks_now();
  remainder = 0;
  installed = cfg.present;
  if (!installed) cfg.codec = 0;
  dram.assign(installed ? cfg.dram_bytes : 0, 0);
  if (!installed) return;
  pc_register_ports(cfg.base, 16, &kGusDevice);
  pc_register_ports(uint16_t(cfg.base + 0x10), 1, &kGusDevice);
  pc_register_ports(uint16_t(cfg.base + 0x100), 8, &kGusDevice);
  pc_dma_attach(cfg.dma, Update);
  codec = codec_state{};
  if (cfg.codec) {
    pc_register_ports(cfg.codec, 4, &kCodecDevice);
    pc_dma_attach(cfg.codec_dma, Update);
  }
}

void pc_gus_set_codec_fault(pc_gus_codec_fault fault) { codec_fault = fault; }

void Gus_Register() { pc_gus_configure(); }
