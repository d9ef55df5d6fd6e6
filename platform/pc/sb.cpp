// A Sound Blaster compatible card.  Ports from its base: +6 DSP reset, +Ah
// read data, +Ch command/data (reads: bit 7 busy), +Eh read-buffer status
// (bit 7: data ready; the read acknowledges the 8-bit interrupt), +Fh
// acknowledges the 16-bit interrupt (DSP 4), +4/+5 mixer index and data
// (DSP 3 and later).  The DSP plays from its DMA channel at the programmed
// rate as simulated time passes; it catches up whenever the program
// touches the card or the DMA controller.
#include "platform/pc/sb.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/host/audio.h"
#include "platform/pc/dma.h"
#include "platform/pc/machine.h"
#include "platform/settings.h"

namespace {
struct config {
  bool present;
  uint16_t base;
  int irq, dma8, dma16;
  int major, minor;
};

config cfg;
bool installed;

// The DSP's command parser and registers.
std::deque<uint8_t> replies;  // bytes waiting at +Ah
uint8_t last_reply;
bool in_reset;
uint8_t command;
int args_wanted, args_have;
uint8_t args[3];
bool speaker;
uint8_t time_constant = 0xA6;  // about 11 kHz until set
uint32_t frame_rate = 11025;   // DSP 4's output rate
bool rate_from_frames;         // the last rate command was 41h
uint16_t block_length;         // 48h: units - 1
uint8_t mixer_index;
uint8_t mixer[256];

enum { MIXER_RESET = 0x00, MIXER_OUTPUT = 0x0E, MIXER_STEREO = 0x02 };

// The transfer in progress.  Units are what one DMA cycle moves: bytes
// for 8-bit samples, words for 16-bit ones.
struct transfer {
  bool active, auto_init, paused, exit_after_block;
  bool sixteen, is_signed;
  int channels;
  uint32_t unit_rate;  // units per second
  uint32_t block, left;
  uint64_t last_ticks, remainder, due;
};
transfer xfer;
std::vector<uint8_t> staging;  // a partial frame carried to the next chunk
bool irq8_pending, irq16_pending;

// Acknowledges one of the card's interrupts; the line drops once neither
// is up, withdrawing a request the controller has not taken yet.
void Acknowledge(bool &pending) {
  if (!pending) return;
  pending = false;
  if (!irq8_pending && !irq16_pending) pc_lower_irq(cfg.irq);
}
bool unresponsive;  // test hook: +0Ch stays busy, +0Eh never has data

bool AtLeast(int major, int minor) {
  return cfg.major > major || (cfg.major == major && cfg.minor >= minor);
}

// Units per second for the next 8-bit transfer, from the time constant
// (which counts every channel) or DSP 4's output rate.
uint32_t UnitRate(int channels) {
  return rate_from_frames ? frame_rate * uint32_t(channels) : 1000000u / (256u - time_constant);
}

void Reply(uint8_t v) { replies.push_back(v); }

// Hands the units just taken from memory to the host as whole frames.
void Emit(const uint8_t *data, size_t units) {
  size_t sample = xfer.sixteen ? 2 : 1;
  size_t start = staging.size();
  staging.insert(staging.end(), data, data + units * sample);
  // The host takes unsigned 8-bit and signed 16-bit samples.
  for (size_t i = start; i < staging.size(); i += sample) {
    if (xfer.sixteen && !xfer.is_signed) staging[i + 1] ^= 0x80;
    if (!xfer.sixteen && xfer.is_signed) staging[i] ^= 0x80;
    // Before DSP 4 the speaker switch silences the output.
    if (!speaker && cfg.major < 4) std::memset(&staging[i], xfer.sixteen ? 0 : 0x80, sample);
  }
  size_t frame = sample * size_t(xfer.channels);
  size_t frames = staging.size() / frame;
  audio_format format{int(xfer.unit_rate / uint32_t(xfer.channels)), xfer.channels,
                      xfer.sixteen ? 16 : 8};
  // They end now: the card plays what the time since the last update is worth.
  uint64_t length = uint64_t(frames) * PC_TIMER_HZ / uint64_t(std::max(1, format.rate));
  uint64_t now = pc_ticks_now();
  if (frames)
    host_audio_play(AUDIO_SOUND_BLASTER, format, staging.data(), frames,
                    now > length ? now - length : 0);
  staging.erase(staging.begin(), staging.begin() + long(frames * frame));
}

void BlockEnd() {
  if (xfer.auto_init && !xfer.exit_after_block)
    xfer.left = xfer.block;
  else
    xfer.active = false;
  bool &pending = xfer.sixteen ? irq16_pending : irq8_pending;
  if (pending) return;  // the line is still up from the last block
  pending = true;
  pc_raise_irq(cfg.irq);
}

// Moves what is due from memory to the host.
void Drain() {
  int channel = xfer.sixteen ? cfg.dma16 : cfg.dma8;
  uint8_t chunk[8192];
  size_t unit = xfer.sixteen ? 2 : 1;
  while (xfer.active && !xfer.paused && xfer.due > 0) {
    size_t want = size_t(std::min<uint64_t>({xfer.due, xfer.left, sizeof chunk / unit}));
    size_t got = pc_dma_read(channel, chunk, want);
    xfer.left -= uint32_t(got);
    xfer.due = got < want ? 0 : xfer.due - got;  // short: the card waits on the controller
    Emit(chunk, got);
    if (xfer.left == 0) BlockEnd();
  }
}

// Plays what the time since the last call is worth.  The interrupt at a
// block's end may run a handler that comes back here: all state lives in
// the transfer record, which is consistent whenever the line is raised.
void Update() {
  if (!xfer.active) return;
  uint64_t now = pc_ticks_now();
  if (now > xfer.last_ticks && !xfer.paused) {
    // At most an hour at a time, so that the product cannot overflow.
    uint64_t elapsed = std::min<uint64_t>(now - xfer.last_ticks, uint64_t(PC_TIMER_HZ) * 3600);
    uint64_t total = elapsed * xfer.unit_rate + xfer.remainder;
    xfer.due += total / PC_TIMER_HZ;
    xfer.remainder = total % PC_TIMER_HZ;
  }
  xfer.last_ticks = now;
  Drain();
}

// A single-cycle transfer still running when the next command arrives
// takes its last units first: the DSP finishes a short block before it
// reads another command, whatever the clock did in between.
void FinishSingleCycle() {
  if (!xfer.active || xfer.auto_init || xfer.paused) return;
  xfer.due = xfer.left;
  Drain();
}

void Start(bool sixteen, bool auto_init, bool is_signed, int channels, uint32_t units) {
  // Stereo 8-bit output alternates sides byte by byte from the moment it
  // is switched on, across transfers: a byte waiting for its partner stays.
  bool same_stream = !sixteen && !xfer.sixteen && channels == xfer.channels;
  xfer = transfer{};
  xfer.active = true;
  xfer.auto_init = auto_init;
  xfer.sixteen = sixteen;
  xfer.is_signed = is_signed;
  xfer.channels = channels;
  xfer.unit_rate = std::max<uint32_t>(1, UnitRate(channels));
  xfer.block = xfer.left = units;
  xfer.last_ticks = pc_ticks_now();
  if (!same_stream) staging.clear();
}

// Stereo for the older commands comes from the mixer (DSP 3 and later).
int OldChannels() { return cfg.major >= 3 && (mixer[MIXER_OUTPUT] & MIXER_STEREO) ? 2 : 1; }

// How many argument bytes follow a command byte.
int ArgCount(uint8_t c) {
  switch (c) {
    case 0x40: return 1;
    case 0x14: return 2;
    case 0x48: return AtLeast(2, 0) ? 2 : 0;
    case 0x41: return cfg.major >= 4 ? 2 : 0;
    default: break;
  }
  if (cfg.major >= 4 && ((c & 0xF0) == 0xB0 || (c & 0xF0) == 0xC0)) return 3;
  return 0;
}

void Execute() {
  uint8_t c = command;
  switch (c) {
    case 0xE1:
      Reply(uint8_t(cfg.major));
      Reply(uint8_t(cfg.minor));
      return;
    case 0xD1: speaker = true; return;
    case 0xD3: speaker = false; return;
    case 0x40:
      time_constant = args[0];
      rate_from_frames = false;
      return;
    case 0x41:
      if (cfg.major < 4) return;
      // The DSP holds its output rate within what its converters manage.
      frame_rate = std::clamp<uint32_t>(uint32_t(args[0]) << 8 | args[1], 5000, 45000);
      rate_from_frames = true;
      return;
    case 0x48:
      if (AtLeast(2, 0)) block_length = uint16_t(args[0] | args[1] << 8);
      return;
    case 0x14:
      Start(false, false, false, OldChannels(), uint32_t(args[0] | args[1] << 8) + 1);
      return;
    case 0x1C:
      if (AtLeast(2, 0)) Start(false, true, false, OldChannels(), uint32_t(block_length) + 1);
      return;
    case 0x90:
      if (AtLeast(2, 1)) Start(false, true, false, OldChannels(), uint32_t(block_length) + 1);
      return;
    case 0xD0:
    case 0xD5:
      if (xfer.active && xfer.sixteen == (c == 0xD5)) xfer.paused = true;
      return;
    case 0xD4:
    case 0xD6:
      if (xfer.active && xfer.sixteen == (c == 0xD6) && xfer.paused) {
        xfer.paused = false;
        xfer.last_ticks = pc_ticks_now();
      }
      return;
    case 0xD9:
    case 0xDA:
      if (xfer.active && xfer.sixteen == (c == 0xD9)) xfer.exit_after_block = true;
      return;
    default:
      break;
  }
  // DSP 4's Bxh (16-bit) and Cxh (8-bit) commands: bit 3 records instead
  // of playing (this card has no input), bit 2 auto-initialises; the mode
  // byte's bit 4 is signed, bit 5 stereo; then the length in samples - 1.
  if (cfg.major >= 4 && ((c & 0xF0) == 0xB0 || (c & 0xF0) == 0xC0) && !(c & 0x08)) {
    int channels = (args[0] & 0x20) ? 2 : 1;
    bool sixteen = (c & 0xF0) == 0xB0;
    Start(sixteen, c & 0x04, args[0] & 0x10, channels, uint32_t(args[1] | args[2] << 8) + 1);
  }
}

void DspWrite(uint8_t v) {
  if (args_wanted == args_have) {
    FinishSingleCycle();
    command = v;
    args_have = 0;
    args_wanted = ArgCount(v);
  } else {
    args[args_have++] = v;
  }
  if (args_have == args_wanted) Execute();
}

void Reset(bool on) {
  if (on) {
    in_reset = true;
    xfer.active = false;
    replies.clear();
    args_wanted = args_have = 0;
    speaker = false;
  } else if (in_reset) {
    in_reset = false;
    Reply(0xAA);
  }
}

uint8_t SbRead(uint16_t port) {
  switch (port - cfg.base) {
    case 0x5:
      return cfg.major >= 3 ? mixer[mixer_index] : 0xFF;
    case 0xA:
      if (unresponsive) return 0xFF;
      if (!replies.empty()) {
        last_reply = replies.front();
        replies.pop_front();
      }
      return last_reply;
    case 0xC:
      return unresponsive ? 0xFF : 0x7F;  // else never busy
    case 0xE:
      Acknowledge(irq8_pending);
      return replies.empty() || unresponsive ? 0x7F : 0xFF;
    case 0xF:
      if (cfg.major < 4) return 0xFF;
      Acknowledge(irq16_pending);
      return 0xFF;
    default:
      return 0xFF;
  }
}

void SbWrite(uint16_t port, uint8_t v) {
  Update();
  switch (port - cfg.base) {
    case 0x4:
      mixer_index = v;
      return;
    case 0x5:
      if (cfg.major < 3) return;
      if (mixer_index == MIXER_RESET) std::memset(mixer, 0, sizeof mixer);
      else mixer[mixer_index] = v;
      return;
    case 0x6:
      Reset(v & 1);
      return;
    case 0xC:
      DspWrite(v);
      return;
    default:
      return;
  }
}

const port_device kSbDevice{SbRead, SbWrite, nullptr, nullptr};

int SettingIn(const char *name, int fallback, int low, int high) {
  int v = Plat_SettingInt(name, fallback);
  return v >= low && v <= high ? v : fallback;
}

config ReadSettings() {
  config c{};
  c.present = Plat_SettingInt("SB", 1) != 0;
  // The base is hexadecimal, as in the card's documentation.
  unsigned long base = std::strtoul(Plat_Setting("SB_BASE", "220"), nullptr, 16);
  c.base = base >= 0x100 && base <= 0xFFF0 ? uint16_t(base & ~0xFu) : 0x220;
  c.irq = SettingIn("SB_IRQ", 5, 2, 15);
  c.dma8 = SettingIn("SB_DMA", 1, 0, 3);
  c.dma16 = SettingIn("SB_HDMA", 5, 5, 7);
  const char *version = Plat_Setting("SB_VERSION", "4.05");
  char *end;
  long major = std::strtol(version, &end, 10);
  long minor = *end == '.' ? std::strtol(end + 1, nullptr, 10) : 0;
  if (major < 1 || major > 4 || minor < 0 || minor > 99) major = 4, minor = 5;
  c.major = int(major);
  c.minor = int(minor);
  return c;
}
}  // namespace

void pc_sb_configure() {
  if (installed) {
    Acknowledge(irq8_pending);
    Acknowledge(irq16_pending);
    pc_register_ports(cfg.base, 16, nullptr);
    pc_dma_attach(cfg.dma8, nullptr);
    pc_dma_attach(cfg.dma16, nullptr);
  }
  cfg = ReadSettings();
  xfer = transfer{};
  replies.clear();
  in_reset = speaker = rate_from_frames = false;
  args_wanted = args_have = 0;
  irq8_pending = irq16_pending = false;
  std::memset(mixer, 0, sizeof mixer);
  installed = cfg.present;
  if (!installed) return;
  pc_register_ports(cfg.base, 16, &kSbDevice);
  pc_dma_attach(cfg.dma8, Update);
  if (cfg.major >= 4) pc_dma_attach(cfg.dma16, Update);
}

void Sb_Register() { pc_sb_configure(); }

void pc_sb_set_unresponsive(bool on) { unresponsive = on; }
