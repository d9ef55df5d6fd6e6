// Sound Blaster driver (DSP versions 2, 3 and 4) with an auto-initialising
// 8237 DMA buffer in conventional memory.  After start-up the card plays
// on its own; the driver only reads the DMA count to tell the mixer where
// playback is.  Settings come from the BLASTER environment variable.
#include <cstdlib>
#include <cstring>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/dos.h"
#include "core/host.h"
#include "sound/snd_local.h"

namespace {
// How long the driver waits for the DSP, in polls of its status port.
constexpr int kDspPolls = 65536;

// Three port tables indexed by DMA channel: entries 0 to 3 belong to the 8-bit controller, 4 to 7
// to the 16-bit one. The page ports follow no regular order, hence a table instead of a formula.
const uint16_t kAddressPort[8] = {0x00, 0x02, 0x04, 0x06, 0xC0, 0xC4, 0xC8, 0xCC};
const uint16_t kCountPort[8] = {0x01, 0x03, 0x05, 0x07, 0xC2, 0xC6, 0xCA, 0xCE};
const uint16_t kPagePort[8] = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};

// Ports of the chosen channel and its controller. ProgramDma fills them in, and the mask writes
// and count reads made later depend on that.
struct dma_registers {
  uint16_t address, count, page, mode, flip_flop, mask, clear_mask;
};

// Settings and hardware state of one start-up. BLASTER_Init replaces the whole structure, so
// nothing carries over from an earlier attempt.
struct blaster_state {
  int base, irq, dma8, dma16, mixer_port, mpu_port;
  int major, minor;
  // The DMA channel in use, -1 until BLASTER_Init has picked one. It indexes the port tables, so
  // it must be 0 to 7 before ProgramDma runs.
  int channel;
  dma_registers regs;
  uint8_t saved_output;  // mixer register 0Eh before stereo (DSP 3)
  int time_constant;     // -1 until computed
  void *block;
  bool timed_out;  // a DSP wait gave up since the last reset
};
blaster_state sb;
sound_dma sb_dma;

const char kNotSet[] = "The BLASTER environment variable is not set,\nSound Blaster support is disabled.\n";

// Pulses the reset port, then waits for bit 7 of base+0Eh to announce a byte and for that byte to
// be AAh. Only a successful reset clears timed_out.
bool ResetDSP() {
  dos_writeport8(uint16_t(sb.base + 6), 1);
  // The card wants the reset line held for a few microseconds.
  for (int i = 0; i < kDspPolls; i++) asm volatile("");
  dos_writeport8(uint16_t(sb.base + 6), 0);
  for (int i = 0; i < kDspPolls; i++)
    if ((dos_readport8(uint16_t(sb.base + 0xE)) & 0x80) &&
        dos_readport8(uint16_t(sb.base + 0xA)) == 0xAA) {
      sb.timed_out = false;
      return true;
    }
  return false;
}

// Bit 7 of the write port means the DSP is still busy. If it stays busy the byte is dropped and
// timed_out is set, so a caller can send a whole sequence and test the flag once afterwards.
void WriteDSP(uint8_t value) {
  for (int i = 0; i < kDspPolls; i++)
    if (!(dos_readport8(uint16_t(sb.base + 0xC)) & 0x80)) {
      dos_writeport8(uint16_t(sb.base + 0xC), value);
      return;
    }
  sb.timed_out = true;
}

// Returns the next byte from the DSP, or -1 with timed_out set when none arrives.
int ReadDSP() {
  for (int i = 0; i < kDspPolls; i++)
    if (dos_readport8(uint16_t(sb.base + 0xE)) & 0x80) return dos_readport8(uint16_t(sb.base + 0xA));
  sb.timed_out = true;
  return -1;
}

// The mixer has one index port and one data port, so the register number has to be written before
// the data port is read.
uint8_t ReadMixer(uint8_t reg) {
  dos_writeport8(uint16_t(sb.mixer_port + 4), reg);
  return dos_readport8(uint16_t(sb.mixer_port + 5));
}

void WriteMixer(uint8_t reg, uint8_t value) {
  dos_writeport8(uint16_t(sb.mixer_port + 4), reg);
  dos_writeport8(uint16_t(sb.mixer_port + 5), value);
}

// The value after the first occurrence of the letter (upper case first).
const char *Field(const char *text, char letter) {
  const char *p = std::strchr(text, letter);
  if (!p) p = std::strchr(text, letter - 'A' + 'a');
  return p ? p + 1 : nullptr;
}

// Parsing stops at the first character that is not a digit of the base, so "220 I5" in base 16
// gives 220h. Values outside -1 to FFFFh become -1.
int Scan(const char *at, int base) {
  long v = std::strtol(at, nullptr, base);
  return v < -1 || v > 0xFFFF ? -1 : int(v);
}

// Address, interrupt and 8-bit DMA are required. Without H there is no 16-bit channel (-1),
// without M the mixer sits at the base port, and without P the MPU port is 0.
bool ReadBlasterVariable() {
  const char *text = std::getenv("BLASTER");
  if (!text) return false;
  const char *a = Field(text, 'A'), *i = Field(text, 'I'), *d = Field(text, 'D');
  if (!a || !i || !d) return false;
  sb.base = Scan(a, 16);
  sb.irq = Scan(i, 10);
  sb.dma8 = Scan(d, 10);
  const char *h = Field(text, 'H'), *m = Field(text, 'M'), *p = Field(text, 'P');
  sb.dma16 = h ? Scan(h, 10) : -1;
  sb.mixer_port = m ? Scan(m, 16) : sb.base;
  sb.mpu_port = p ? Scan(p, 16) : 0;
  return true;
}

// Sets the channel to loop over the buffer. The channel is masked while its registers change, so
// no transfer can run with half-written values.
void ProgramDma(uint32_t linear, uint32_t bytes) {
  int ch = sb.channel;
  bool words = ch >= 4;
  sb.regs = dma_registers{kAddressPort[ch], kCountPort[ch], kPagePort[ch],
                          uint16_t(words ? 0xD6 : 0x0B), uint16_t(words ? 0xD8 : 0x0C),
                          uint16_t(words ? 0xD4 : 0x0A), uint16_t(words ? 0xDC : 0x0E)};
  // The 16-bit controller counts words and takes a word address. The count register holds the
  // length minus one: 4000h bytes give 3FFFh on channel 1 and 1FFFh on channel 5.
  uint32_t address = words ? linear >> 1 : linear;
  uint32_t count = (words ? bytes / 2 : bytes) - 1;
  dos_writeport8(sb.regs.mask, uint8_t(ch | 4));
  // 58h selects single transfers, auto-initialise and memory-to-device. The low two bits are the
  // channel's number within its own controller.
  dos_writeport8(sb.regs.mode, uint8_t((ch & 3) | 0x58));
  dos_writeport8(sb.regs.page, uint8_t(linear >> 16));
  // Address and count are each written as two bytes through one port. Resetting the flip-flop
  // makes the controller take the first as the low byte.
  dos_writeport8(sb.regs.flip_flop, 0);
  dos_writeport8(sb.regs.address, uint8_t(address));
  dos_writeport8(sb.regs.address, uint8_t(address >> 8));
  dos_writeport8(sb.regs.flip_flop, 0);
  dos_writeport8(sb.regs.count, uint8_t(count));
  dos_writeport8(sb.regs.count, uint8_t(count >> 8));
  dos_writeport8(sb.regs.clear_mask, 0);
  dos_writeport8(sb.regs.mask, uint8_t(ch & 0xFB));
}

// Mono at 11025 Hz gives 65536 - 23219 = 42317, or A54Dh, of which the DSP is sent only the high
// byte A5h. Stereo doubles the byte rate, hence the channel factor; 64 bits keep the product from
// overflowing.
int TimeConstant() {
  int64_t rate = int64_t(sb_dma.channels) * sb_dma.speed;
  return int(65536 - 256000000 / rate);
}

// Sends the start sequence for the DSP version in use. The DMA channel must already be programmed,
// because the card begins requesting data after the last command. Failures are left in timed_out
// for the caller.
void ProgramDsp() {
  int frames = sb_dma.samples - 1;
  if (sb.major == 4) {
    Con_PlainMessage("Version 4 SB startup\n");
    WriteDSP(0xD1);
    // Version 4 takes the sample rate itself, high byte first, while the block length further down
    // goes low byte first.
    WriteDSP(0x41);
    WriteDSP(uint8_t(sb_dma.speed >> 8));
    WriteDSP(uint8_t(sb_dma.speed));
    WriteDSP(0xB6);
    WriteDSP(0x30);
    WriteDSP(uint8_t(frames));
    WriteDSP(uint8_t(frames >> 8));
    return;
  }
  if (sb.major == 3) {
    Con_PlainMessage("Version 3 SB startup\n");
    WriteDSP(0xD1);
    // The old mixer value is kept so that SB_Shutdown can put it back after stereo was switched
    // on.
    sb.saved_output = ReadMixer(0x0E);
    WriteMixer(0x0E, uint8_t(sb.saved_output | 0x02));
    // One byte alone first, so that the stereo stream starts on the left.
    WriteDSP(0x14);
    WriteDSP(0x00);
    WriteDSP(0x00);
    for (int i = 0; i < 65536; i++) dos_readport8(uint16_t(sb.base + 0xE));
    sb.time_constant = TimeConstant();
    WriteDSP(0x40);
    WriteDSP(uint8_t(sb.time_constant >> 8));
    WriteMixer(0x0E, uint8_t(ReadMixer(0x0E) | 0x20));
    WriteDSP(0x48);
    WriteDSP(uint8_t(frames));
    WriteDSP(uint8_t(frames >> 8));
    // High-speed auto-initialising output. In this mode the DSP takes no further commands until it
    // is reset, which is why SB_Shutdown resets a version 3 card first.
    WriteDSP(0x90);
    return;
  }
  Con_PlainMessage("Version 2 SB startup\n");
  WriteDSP(0xD1);
  sb.time_constant = TimeConstant();
  WriteDSP(0x40);
  WriteDSP(uint8_t(sb.time_constant >> 8));
  WriteDSP(0x48);
  WriteDSP(uint8_t(frames));
  WriteDSP(uint8_t(frames >> 8));
  WriteDSP(0x1C);
}

// Console command. Version 4 never computes a time constant, so that line is left out there.
// Reading the position also updates sb_dma.samplepos.
void SbInfo_f() {
  const char *text = std::getenv("BLASTER");
  Con_PlainMessage("BLASTER=%s\n", text ? text : "");
  Con_PlainMessage("dsp version=%d.%d\n", sb.major, sb.minor);
  Con_PlainMessage("dma=%d\n", sb.channel);
  if (sb.time_constant != -1) Con_PlainMessage("timeconstant=%d\n", sb.time_constant);
  Con_PlainMessage("dma position:%i\n", SB_ReadPosition());
}

// Clearing the pointer makes a second call harmless.
void ReleaseBlock() {
  if (sb.block) dos_freememory(sb.block);
  sb.block = nullptr;
}
}  // namespace

// Finds the card, settles the format, then starts DMA and DSP. Returns 1 when playing and 0
// otherwise.
int BLASTER_Init() {
  if (COM_ArgIndex("-nosb")) return 0;
  shm = nullptr;
  sb = blaster_state{};
  sb.time_constant = -1;
  sb.channel = -1;
  if (!ReadBlasterVariable()) {
    Con_PlainMessage(kNotSet);
    return 0;
  }
  if (!ResetDSP()) {
    Con_PlainMessage("Could not reset SB\n");
    return 0;
  }
  // Command E1h makes the DSP return its major and then its minor version. A missing answer is
  // caught by timed_out before the numbers are used.
  WriteDSP(0xE1);
  sb.major = ReadDSP();
  sb.minor = ReadDSP();
  if (sb.timed_out) {
    Con_PlainMessage("Could not reset SB\n");
    return 0;
  }
  if (sb.major < 2) {
    Con_PlainMessage("Sound blaster must be at least v2.0\n");
    return 0;
  }
  // -dsp can only lower the version. The format, the DMA channel, the start sequence and the
  // shutdown all follow the lowered number.
  int dsp = COM_ArgIndex("-dsp");
  if (dsp && dsp + 1 < COM_ArgTotal()) {
    int n = Str_ToInt(COM_ArgText(dsp + 1));
    if (n < 2 || n > 4)
      Con_PlainMessage("-dsp parameter can only be 2, 3, or 4\n");
    else if (n > sb.major)
      Con_PlainMessage("Can't -dsp %i on v%i hardware\n", n, sb.major);
    else
      sb.major = n;
  }

  sb_dma = sound_dma{};
  sb_dma.speed = 11025;
  if (cvar *khz = Cvar_Lookup("s_khz"); khz && khz->number > 7000)
    sb_dma.speed = S_SaturateToInt(khz->number);
  // A rate below 1000 Hz would leave the time constant and the mixer's
  // spread of same-frame sounds without a divisor.
  if (int i = COM_ArgIndex("-sspeed"); i && i + 1 < COM_ArgTotal()) {
    int speed = Str_ToInt(COM_ArgText(i + 1));
    if (speed >= 1000) sb_dma.speed = speed;
  }
  // Version 2 plays 8-bit mono, version 3 8-bit stereo and version 4 16-bit stereo.
  sb_dma.channels = sb.major >= 3 ? 2 : 1;
  sb_dma.samplebits = sb.major == 4 ? 16 : 8;

  // Only the channel this version uses must name one of the eight.
  sb.channel = sb.major == 4 && sb.dma16 != -1 ? sb.dma16 : sb.dma8;
  if (sb.channel < 0 || sb.channel > 7) {
    Con_PlainMessage(kNotSet);
    return 0;
  }

  if (!host_initialized && !Cmd_IsDefined("sbinfo")) Cmd_AddCommand("sbinfo", SbInfo_f);

  // Twice the buffer size, so that an aligned 16 KB always fits inside. A block at 12340h gives a
  // buffer at 14000h; one already aligned moves up a full 16 KB and still ends exactly at the
  // block's end.
  sb.block = dos_getmemory(0x8000);
  if (!sb.block) {
    Con_PlainMessage("Couldn't allocate sound dma buffer\n");
    return 0;
  }
  // The first 16 KB boundary inside the block: the buffer never crosses
  // a 64 KB DMA page.
  uint32_t linear = (dos_linearaddr(sb.block) + 0x4000) & ~0x3FFFu;
  uint8_t *buffer = static_cast<uint8_t *>(dos_nearptr(linear));
  std::memset(buffer, 0, 0x4000);
  sb_dma.ready = 1;
  sb_dma.in_use = 1;
  sb_dma.split = 0;
  // 16384 samples at 8 bits or 8192 at 16 bits, counting left and right separately.
  // SB_ReadPosition wraps with a mask and needs this power of two.
  sb_dma.samples = 0x4000 / (sb_dma.samplebits / 8);
  sb_dma.samplepos = 0;
  sb_dma.submission_chunk = 1;
  sb_dma.buffer = buffer;

  Con_PlainMessage("Using DMA channel %i\n", sb.channel);
  ProgramDma(linear, 0x4000);
  ProgramDsp();
  if (sb.timed_out) {
    // The DSP stopped answering: the card is left silent and masked.
    Con_PlainMessage("Could not reset SB\n");
    dos_writeport8(sb.regs.mask, uint8_t(sb.channel | 4));
    ReleaseBlock();
    return 0;
  }
  // Set last, so shm stays null on the failure paths after the reset above.
  shm = &sb_dma;
  return 1;
}

// Turns the DMA controller's count of what remains into a sample index in the buffer. The first
// read acknowledges the card's interrupt, through a different port for 16-bit output.
int SB_ReadPosition() {
  dos_readport8(uint16_t(sb.base + (sb.major == 4 ? 0xF : 0xE)));
  int count;
  if (sb.channel < 4) {
    dos_writeport8(0x0C, 0);
    count = dos_readport8(sb.regs.count);
    count |= dos_readport8(sb.regs.count) << 8;
    if (sb_dma.samplebits == 16) count /= 2;
  } else {
    dos_writeport8(0xD8, 0);
    // Gives the channel's count port: channel 5 yields 20 + B2h = C6h.
    uint16_t port = uint16_t(sb.channel * 4 + 0xB2);
    count = dos_readport8(port);
    count |= dos_readport8(port) << 8;
    if (sb_dma.samplebits == 8) count *= 2;
  }
  // The count runs down from the length minus one. With 8192 samples, a count of 8191 is position
  // 0 and 8091 is position 100. A count of FFFFh at the wrap is masked back to 0.
  sb_dma.samplepos = (sb_dma.samples - count - 1) & (sb_dma.samples - 1);
  return sb_dma.samplepos;
}

// The channel is masked before the block is freed, so the controller cannot go on reading memory
// that has been given back.
void SB_Shutdown() {
  if (sb.major == 3) {
    ResetDSP();
    WriteMixer(0x0E, sb.saved_output);
  }
  WriteDSP(0xD3);
  ResetDSP();
  dos_writeport8(sb.regs.mask, uint8_t(sb.channel | 4));
  ReleaseBlock();
}
