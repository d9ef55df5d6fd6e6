// Wavetable card driver.  Cards with a codec (the MAX, and the PnP card's
// InterWave chip) play the 16 KB host buffer by auto-initialising DMA, as
// a Sound Blaster does.  The classic card has only the GF1: the host buffer
// is copied by DMA into the card's memory again and again, and two voices
// loop over the copy, one for each stereo side.  The card is found through
// INTERWAVE (the configuration file), ULTRASND and ULTRA16.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/dos.h"
#include "sound/snd_local.h"
#include "sound/sound.h"

namespace {
// Indexed by DMA channel: 0 to 3 count bytes, 4 to 7 count words. gus.channel must stay within 0
// to 7.
const uint16_t kAddressPort[8] = {0x00, 0x02, 0x04, 0x06, 0xC0, 0xC4, 0xC8, 0xCC};
const uint16_t kCountPort[8] = {0x01, 0x03, 0x05, 0x07, 0xC2, 0xC6, 0xCA, 0xCE};
const uint16_t kPagePort[8] = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};

// One playback rate in Hz with the value that selects it. Both tables must stay in rising order of
// rate, because Pick takes the first entry that is high enough.
struct rate_entry {
  int rate, value;
};
// The codec's rates with their frequency select values, and the GF1's with
// the active-voice count that gives them.
const rate_entry kCodecRates[] = {{5512, 1},   {6620, 15},  {8000, 0},   {9600, 14},  {11025, 3},
                                  {16000, 2},  {18900, 5},  {22050, 7},  {27420, 4},  {32000, 6},
                                  {33075, 13}, {37800, 9},  {44100, 11}, {48000, 12}};
// The GF1 shares its time among the active voices, so fewer voices mean a higher rate: the rate is
// about 617400 divided by the count, as in 617400 / 28 = 22050.
const rate_entry kGf1Rates[] = {{19293, 32}, {19916, 31}, {20580, 30}, {21289, 29}, {22050, 28},
                                {22866, 27}, {23746, 26}, {24696, 25}, {25725, 24}, {26843, 23},
                                {28063, 22}, {29400, 21}, {30870, 20}, {32494, 19}, {34300, 18},
                                {36317, 17}, {38587, 16}, {41160, 15}, {44100, 14}};

constexpr int kBufferBytes = 0x4000;
constexpr int kProbePolls = 65534;
constexpr int kCodecPolls = 524287;
const char kGarbage[] = "If you experience garbage sound run\nULTRAMID.EXE\n";

// Decides which half of the driver runs. With none, the shutdown and clear calls return at once
// and the position is 0.
enum class gus_mode { none, codec, gf1 };

// Everything learned about the card. GUS_Init clears it, the Try functions fill in ports, channel
// and mode, and ChooseRate fills in select or voices.
struct gus_state {
  gus_mode mode;
  uint16_t gf1;    // GF1 base
  uint16_t codec;  // codec index port
  int channel;
  int select;  // codec frequency select
  int voices;  // GF1 active voices
  void *block;
  // Linear address of the aligned 16 KB buffer inside block. DMA uses this address, while the
  // memory is freed through block.
  uint32_t linear;
};
gus_state gus;
sound_dma gus_dma;

// --- GF1 registers ---
void Delay() {
  // A short pause made of port reads, whose length depends on the bus more than on the processor's
  // speed.
  for (int i = 0; i < 27; i++) dos_readport8(uint16_t(gus.gf1 + 8));
}
// The GF1's voice registers share one set of numbers. This chooses the voice that later writes to
// them reach, so it has to come first.
void SelectVoice(int v) { dos_writeport8(uint16_t(gus.gf1 + 0x102), uint8_t(v)); }
// Byte registers are written through the upper half of the data port, at 105h, and word registers
// through 104h.
void SetByte(uint8_t reg, uint8_t value) {
  dos_writeport8(uint16_t(gus.gf1 + 0x103), reg);
  dos_writeport8(uint16_t(gus.gf1 + 0x105), value);
}
void SetWord(uint8_t reg, uint16_t value) {
  dos_writeport8(uint16_t(gus.gf1 + 0x103), reg);
  dos_writeport16(uint16_t(gus.gf1 + 0x104), value);
}
uint8_t GetByte(uint8_t reg) {
  dos_writeport8(uint16_t(gus.gf1 + 0x103), reg);
  return dos_readport8(uint16_t(gus.gf1 + 0x105));
}

// --- codec registers ---
void CodecSet(uint8_t index, uint8_t value) {
  dos_writeport8(gus.codec, index);
  dos_writeport8(uint16_t(gus.codec + 1), value);
}
uint8_t CodecGet(uint8_t index) {
  dos_writeport8(gus.codec, index);
  return dos_readport8(uint16_t(gus.codec + 1));
}

// Writes two complementary patterns into the card's memory port and reads them back, so a bus that
// always returns one value cannot pass.
bool DetectGf1(uint16_t port) {
  for (uint8_t v : {0x55, 0xAA}) {
    dos_writeport8(uint16_t(port + 8), v);
    if (dos_readport8(uint16_t(port + 0x0A)) != v) return false;
  }
  return true;
}

// Bit 7 of the index port stays set while the codec is initialising. A port that reads FFh
// therefore runs out of polls and fails. Otherwise the index must read back and register 0Ch must
// show a nonzero revision.
bool ProbeCodec(uint16_t base) {
  dos_readport8(uint16_t(base + 2));
  dos_writeport8(uint16_t(base + 2), 0);
  int i = 0;
  while (i < kProbePolls && (dos_readport8(base) & 0x80)) i++;
  if (i == kProbePolls) return false;
  dos_writeport8(base, 0x0C);
  return (dos_readport8(base) & 0x7F) == 0x0C && (dos_readport8(uint16_t(base + 1)) & 0x0F) != 0;
}

// Turns off the DMA, timer and sampling interrupts, then reads their status to drop what is
// pending. Register 8Fh reports one waiting voice per read, so 32 reads cover 32 voices.
void ClearIrqs() {
  SetByte(0x41, 0);
  SetByte(0x45, 0);
  SetByte(0x49, 0);
  GetByte(0x41);
  GetByte(0x49);
  for (int i = 0; i < 32; i++) GetByte(0x8F);
}

// Brings the GF1 from an unknown state to silence: reset pulled and released, 32 voices enabled,
// each stopped and zeroed, and only then the output and interrupts turned on through 4Ch.
void ResetGf1() {
  SetByte(0x4C, 0);
  Delay();
  Delay();
  SetByte(0x4C, 1);
  Delay();
  Delay();
  SetByte(0x0E, 0xDF);
  ClearIrqs();
  for (int v = 0; v < 32; v++) {
    SelectVoice(v);
    SetByte(0x00, 3);
    SetByte(0x0D, 3);
    // The stop commands are repeated after a pause because the chip updates these control
    // registers itself and may overwrite the first write.
    Delay();
    SetByte(0x00, 3);
    SetByte(0x0D, 3);
    for (uint8_t r : {0x02, 0x03, 0x04, 0x05, 0x0A, 0x0B}) SetWord(r, 0);
    SetByte(0x06, 0x3F);
    SetByte(0x07, 0x05);
    SetByte(0x08, 0xFB);
    SetWord(0x09, 0x0500);
    SetByte(0x46, 0);
    SetWord(0x46, 0);
    SetByte(0x47, 0xFF);
    SetWord(0x47, 0x00FF);
  }
  ClearIrqs();
  SetByte(0x4C, 7);
  dos_writeport8(gus.gf1, 8);
}

// Ports shared by the four channels of one controller. DmaPorts picks the set from gus.channel.
struct dma_ports {
  uint16_t mask, mode, flip_flop, clear_mask;
};
dma_ports DmaPorts() {
  bool words = gus.channel >= 4;
  return dma_ports{uint16_t(words ? 0xD4 : 0x0A), uint16_t(words ? 0xD6 : 0x0B),
                   uint16_t(words ? 0xD8 : 0x0C), uint16_t(words ? 0xDC : 0x0E)};
}

// Points the channel at the start of the host buffer, with auto-initialise on. The GF1 path calls
// it again for each new copy, so it must work on a channel that is already set up.
void StartDma() {
  int ch = gus.channel;
  dma_ports p = DmaPorts();
  bool words = ch >= 4;
  uint32_t address = words ? gus.linear >> 1 : gus.linear;
  // Length minus one in the channel's own unit: 3FFFh bytes on channel 1, 1FFFh words on channel
  // 5.
  uint32_t count = (words ? kBufferBytes / 2 : kBufferBytes) - 1;
  dos_writeport8(p.mask, uint8_t(ch | 4));
  dos_writeport8(p.mode, uint8_t((ch & 3) | 0x58));
  dos_writeport8(kPagePort[ch], uint8_t(gus.linear >> 16));
  // Makes the next byte count as the low half; it is needed again before the count.
  dos_writeport8(p.flip_flop, 0);
  dos_writeport8(kAddressPort[ch], uint8_t(address));
  dos_writeport8(kAddressPort[ch], uint8_t(address >> 8));
  dos_writeport8(p.flip_flop, 0);
  dos_writeport8(kCountPort[ch], uint8_t(count));
  dos_writeport8(kCountPort[ch], uint8_t(count >> 8));
  dos_writeport8(p.clear_mask, 0);
  dos_writeport8(p.mask, uint8_t(ch & 0xFB));
}

// Programs the codec for 16-bit signed stereo at the selected rate and
// starts playback; false when it never leaves its initialisation or never
// ends its calibration.
bool StartCodec(int size, int select) {
  uint16_t index = gus.codec, data = uint16_t(gus.codec + 1), status = uint16_t(gus.codec + 2);
  dos_readport8(status);
  dos_writeport8(status, 0);
  CodecSet(0x0C, 0xC0);
  // Clears the playback and capture enable bits, since the format must not change while the codec
  // is running.
  CodecSet(0x09, uint8_t(CodecGet(0x09) & 0xFC));
  // Index 48h is register 8 with the mode-change bit, without which the codec ignores a new
  // format. 50h adds 16-bit and stereo to the frequency select, so 11025 Hz (select 3) writes 53h.
  CodecSet(0x48, uint8_t(select | 0x50));
  for (int i = 0; i < 10; i++) dos_readport8(data);
  // Waits for 1000 ready readings in total, not in a row, because the codec resynchronises after
  // the rate change.
  int clear = 0, polls = 0;
  for (; polls < kCodecPolls && clear < 1000; polls++)
    if (!(dos_readport8(index) & 0x80)) clear++;
  if (clear < 1000) return false;
  int tries = 0;
  // The index reads back correctly only once the codec accepts writes again.
  for (; tries < kCodecPolls; tries++) {
    dos_writeport8(index, 0x49);
    if (dos_readport8(index) == 0x49) break;
  }
  if (tries == kCodecPolls) return false;
  // Requests calibration while mode change is still on. Selecting plain index 9 next drops that
  // bit, and this is what starts the calibration.
  CodecSet(0x49, 0x08);
  dos_writeport8(index, 0x09);
  bool calibrated = false;
  for (int i = 0; i < kCodecPolls && !calibrated; i++) {
    if (dos_readport8(index) & 0x80) continue;
    dos_writeport8(index, 0x0B);
    // Bit 20h of register 0Bh stays set while calibration runs.
    calibrated = !(dos_readport8(data) & 0x20);
  }
  if (!calibrated) return false;
  CodecSet(0x49, 0);
  dos_writeport8(index, 0x09);
  CodecSet(0x0D, 0);
  CodecSet(0x0A, 0x08);
  CodecSet(0x0F, uint8_t(size));
  CodecSet(0x0E, uint8_t(size >> 8));
  // Enables playback. It comes last, so DMA requests start only with the format and count in
  // place.
  CodecSet(0x09, 1);
  return true;
}

// The GF1's 16-bit address of byte x of its memory.
uint32_t Gf1Address(uint32_t x) { return ((x >> 1) & 0x1FFFF) | (x & 0xC0000); }

// Sets two looping voices over the interleaved copy, one on the even samples panned left and one
// on the odd samples panned right. For 16 KB they run from 0 to 1FFEh and from 1 to 1FFFh.
void StartVoices(int size, int voices) {
  // The register takes the voice count minus one with the top two bits set, so 14 voices give CDh.
  // This also fixes the playback rate.
  SetByte(0x0E, uint8_t((voices - 1) | 0xC0));
  struct {
    uint32_t start, end;
    uint8_t pan;
  } sides[2] = {{Gf1Address(0), Gf1Address(uint32_t(size - 4)), 0},
                {Gf1Address(2), Gf1Address(uint32_t(size - 2)), 15}};
  for (int v = 0; v < 2; v++) {
    SelectVoice(v);
    // An address is split over two registers: the low seven bits go to the top of one, the rest to
    // the other. 1FFEh becomes FC00h and 3Fh.
    SetWord(0x03, uint16_t(sides[v].start << 9));
    SetWord(0x02, uint16_t(sides[v].start >> 7));
    SetWord(0x0B, uint16_t(sides[v].start << 9));
    SetWord(0x0A, uint16_t(sides[v].start >> 7));
    SetWord(0x05, uint16_t(sides[v].end << 9));
    SetWord(0x04, uint16_t(sides[v].end >> 7));
    SetByte(0x0C, sides[v].pan);
    SetWord(0x09, 0xFFF0);
    // Two samples a step: each voice plays one stereo side.
    SetWord(0x01, 0x0800);
  }
  // Both voices are started back to back to keep the sides in step, then once more after a pause
  // in case the chip overwrote the first write.
  for (int pass = 0; pass < 2; pass++) {
    SelectVoice(0);
    SetByte(0x00, 0x0C);
    SelectVoice(1);
    SetByte(0x00, 0x0C);
    if (pass == 0) Delay();
  }
}

// Stops both voices, again in two passes, then cancels the copy and reads 41h to drop its finished
// flag.
void StopVoices() {
  for (int pass = 0; pass < 2; pass++) {
    SelectVoice(0);
    SetByte(0x00, 3);
    SelectVoice(1);
    SetByte(0x00, 3);
    if (pass == 0) Delay();
  }
  SetByte(0x41, 0);
  GetByte(0x41);
}

// Starts the copy of the host buffer into the card's memory at 0.
void StartCopy() {
  SetWord(0x42, 0);
  // Bit 4 tells the GF1 that the DMA channel is 16 bits wide. Bit 40h marks the data as 16-bit
  // when written, but when read it means that the copy has finished.
  SetByte(0x41, gus.channel < 4 ? 0x41 : 0x45);
}

// Environment values: every field starts at 0; the count of those read.
struct ultrasnd {
  int port, dma1, dma2, irq1, irq2, fields;
};
// "220,1,5,11,7" gives port 220h, channels 1 and 5, interrupts 11 and 7, and five fields. The
// caller says how many it needs. The upper port limit leaves room for the register offsets of up
// to 106h.
bool ReadUltrasnd(ultrasnd *u, int needed) {
  *u = ultrasnd{};
  const char *text = std::getenv("ULTRASND");
  if (!text) return false;
  u->fields = std::sscanf(text, "%x,%i,%i,%i,%i", &u->port, &u->dma1, &u->dma2, &u->irq1, &u->irq2);
  return u->fields >= needed && u->port > 0 && u->port <= 0xFE00;
}

// Reads the codec port and DMA channel from the file named by INTERWAVE, then probes the codec. A
// missing or unreadable value becomes 0 and is refused.
bool TryInterWave() {
  const char *path = std::getenv("INTERWAVE");
  if (!path) return false;
  FILE *f = std::fopen(path, "r");
  if (!f) return false;
  // The cache holds positions within one file, so it is emptied before this file is read and again
  // before it is closed.
  INI_Forget();
  char text[256];
  unsigned codec_base = 0;
  int dma = 0;
  INI_GetString(f, "setup 0", "CodecBase", text);
  if (std::sscanf(text, "%X", &codec_base) != 1) codec_base = 0;
  INI_GetString(f, "setup 0", "DMA2", text);
  if (std::sscanf(text, "%i", &dma) != 1) dma = 0;
  INI_Forget();
  std::fclose(f);
  // The channel indexes the eight controllers' port tables.
  if (!codec_base || codec_base > 0xFFF0 || !dma || dma < 0 || dma > 7) return false;
  gus.codec = uint16_t(codec_base);
  gus.channel = dma;
  if (!ProbeCodec(gus.codec)) return false;
  gus.mode = gus_mode::codec;
  Con_PlainMessage("Sound Card is UltraSound PnP\n%s", kGarbage);
  return true;
}

// Needs ULTRA16 for the codec and ULTRASND for the GF1 base. The mode is set only after both chips
// have answered, so a failure leaves the way open for TryClassic.
bool TryMax() {
  ultrasnd u;
  const char *text16 = std::getenv("ULTRA16");
  if (!text16 || !ReadUltrasnd(&u, 3)) return false;
  int port16 = 0, dma16 = 0, irq16 = 0, fourth = 0;
  if (std::sscanf(text16, "%x,%i,%i,%i", &port16, &dma16, &irq16, &fourth) < 4) return false;
  if (port16 <= 0 || port16 > 0xFFF0) return false;
  // ULTRA16's own channel is used only when its fourth field is 0 and the channel is not 0;
  // otherwise the second ULTRASND channel is taken.
  gus.channel = (fourth == 0 && dma16 != 0 ? dma16 : u.dma2) & 7;
  gus.gf1 = uint16_t(u.port);
  if (!DetectGf1(gus.gf1)) return false;
  // Places the codec at its port, so it must be written before the probe. Port 32Ch with channels
  // 1 and 5 gives 2 + 40h + 20h = 62h.
  int control = ((port16 >> 4) & 0x0F) + (u.dma1 < 4 ? 0x40 : 0x50) + (u.dma2 > 3 ? 0x20 : 0);
  dos_writeport8(uint16_t(gus.gf1 + 0x106), uint8_t(control));
  gus.codec = uint16_t(port16);
  if (!ProbeCodec(gus.codec)) return false;
  gus.mode = gus_mode::codec;
  Con_PlainMessage("Sound Card is UltraSound MAX\n%s", kGarbage);
  return true;
}

// Needs only the port and the first DMA channel. The reset comes after detection, so the long
// register sequence is not sent to a port where no GF1 answered.
bool TryClassic() {
  ultrasnd u;
  if (!ReadUltrasnd(&u, 2)) return false;
  gus.channel = u.dma1 & 7;
  gus.gf1 = uint16_t(u.port);
  if (!DetectGf1(gus.gf1)) return false;
  ResetGf1();
  gus.mode = gus_mode::gf1;
  Con_PlainMessage("Sound Card is UltraSound\n%s", kGarbage);
  return true;
}

// The first rate of the table not below wanted (at most the last).
template <size_t N>
const rate_entry &Pick(const rate_entry (&table)[N], int wanted) {
  // The tables are sorted, so the first match is also the nearest rate above: 30000 gives 32000 on
  // the codec and 30870 on the GF1.
  for (const rate_entry &e : table)
    if (e.rate >= wanted) return e;
  return table[N - 1];
}

// A usable -sspeed overrides s_khz. s_khz counts only from 22050 on the codec and from 19293 on
// the GF1; below that the default stays. A small -sspeed on the GF1, such as 11025, still gives
// 19293, its lowest rate.
void ChooseRate() {
  cvar *khz = Cvar_Lookup("s_khz");
  int wanted = khz ? S_SaturateToInt(khz->number) : 0;
  int arg = COM_ArgIndex("-sspeed");
  int speed = arg && arg + 1 < COM_ArgTotal() ? Str_ToInt(COM_ArgText(arg + 1)) : 0;
  if (gus.mode == gus_mode::codec) {
    rate_entry e = {11025, 3};
    if (wanted >= 22050) e = Pick(kCodecRates, wanted > 48000 ? 48000 : wanted);
    if (arg && speed > 0) e = Pick(kCodecRates, speed > 48000 ? 48000 : speed);
    gus_dma.speed = e.rate;
    gus.select = e.value;
  } else {
    rate_entry e = {19293, 32};
    if (wanted >= 19293) e = Pick(kGf1Rates, wanted > 44100 ? 44100 : wanted);
    if (arg && speed > 0) e = Pick(kGf1Rates, speed > 44100 ? 44100 : speed);
    gus_dma.speed = e.rate;
    gus.voices = e.value;
  }
}

// Describes the buffer to the mixer and silences it. gus.linear must be set first. The speed is
// left alone, so GUS_ClearBuffer can call this without choosing a rate again.
void FillDescriptor() {
  gus_dma.channels = 2;
  gus_dma.samplebits = 16;
  gus_dma.ready = 1;
  gus_dma.in_use = 1;
  gus_dma.split = 0;
  gus_dma.samplepos = 0;
  gus_dma.submission_chunk = 1;
  // 16 KB of 16-bit samples, left and right counted separately. GUS_ReadPosition masks with this
  // number minus one, so it must stay a power of two.
  gus_dma.samples = 0x2000;
  gus_dma.buffer = static_cast<uint8_t *>(dos_nearptr(gus.linear));
  std::memset(gus_dma.buffer, 0, kBufferBytes);
}

// Frees the buffer and marks the driver as stopped. The DMA channel must be masked before this.
void Release() {
  if (gus.block) dos_freememory(gus.block);
  gus.block = nullptr;
  gus.mode = gus_mode::none;
  snd_gus_active = 0;
}

// --- the configuration file ---
constexpr int kLineChars = 512, kNameChars = 20, kValueChars = 255;
constexpr int kSectionSlots = 10, kKeySlots = 20;

// An empty name marks a free slot.
struct section_slot {
  char name[kNameChars + 1];
  long position;  // the line after the section's
};
struct key_slot {
  char section[kNameChars + 1], name[kNameChars + 1];
  long position;  // the key's line
};
section_slot section_cache[kSectionSlots];
key_slot key_cache[kKeySlots];
// The slots to be overwritten next. Both caches are rings, so the oldest entry goes first.
int section_next, key_next;

// One line, at most kLineChars kept (the rest of a longer one is skipped),
// cut at ';', CR or LF.  False at the end of the file.
bool ReadLine(FILE *f, char (&line)[kLineChars + 1]) {
  int n = 0, c;
  // Tells an empty line from the end of the file; a last line without a newline still counts as a
  // line.
  bool any = false;
  while ((c = std::fgetc(f)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (n < kLineChars) line[n++] = char(c);
  }
  line[n] = 0;
  line[std::strcspn(line, ";\r\n")] = 0;
  return any;
}

bool Blank(char c) { return c == ' ' || c == '\t'; }

// Copies at most limit characters of [from, to) with trailing blanks
// dropped.
void CopyName(char *out, int limit, const char *from, const char *to) {
  while (to > from && Blank(to[-1])) to--;
  // The output needs room for limit characters and the ending zero.
  int n = int(to - from) < limit ? int(to - from) : limit;
  std::memcpy(out, from, size_t(n));
  out[n] = 0;
}

// Takes the name between the brackets, so "[setup 0]" gives "setup 0". A line without a closing
// bracket is not a section.
bool SectionLine(const char *line, char (&name)[kNameChars + 1]) {
  while (Blank(*line)) line++;
  if (*line != '[') return false;
  const char *end = std::strchr(line + 1, ']');
  if (!end) return false;
  CopyName(name, kNameChars, line + 1, end);
  return true;
}

// The value when the line is a key line of that name, else null.
const char *KeyLine(const char *line, const char *key) {
  while (Blank(*line)) line++;
  const char *eq = std::strchr(line, '=');
  if (!eq || *line == '[') return nullptr;
  char name[kNameChars + 1];
  CopyName(name, kNameChars, line, eq);
  // A line with nothing before '=' is rejected even for the "*" key, which otherwise accepts each
  // key line.
  if (!name[0] || !(std::strcmp(key, "*") == 0 || Str_DiffersNoCase(name, key) == 0)) return nullptr;
  return eq + 1;
}

bool Matches(const char *name, const char *wanted) {
  return std::strcmp(wanted, "*") == 0 || Str_DiffersNoCase(name, wanted) == 0;
}

// Drops leading blanks and opening brackets and also trailing blanks. The output must hold 256
// bytes, as a value is cut at 255 characters.
void CopyValue(const char *value, char *output) {
  while (Blank(*value) || *value == '[') value++;
  const char *end = value + std::strlen(value);
  while (end > value && Blank(end[-1])) end--;
  size_t n = size_t(end - value) < size_t(kValueChars) ? size_t(end - value) : size_t(kValueChars);
  std::memcpy(output, value, n);
  output[n] = 0;
}

// Seeks past the section's line; false when the file has no such section.
bool FindSection(FILE *f, const char *section) {
  // A known section is reached without reading the file. "*" skips the cache, because it means the
  // next section from the current position.
  for (const section_slot &s : section_cache)
    if (s.name[0] && Matches(s.name, section) && std::strcmp(section, "*") != 0) {
      std::fseek(f, s.position, SEEK_SET);
      return true;
    }
  char line[kLineChars + 1], name[kNameChars + 1];
  // The search starts where the file stands, wraps once to the top and gives up on returning to
  // this point. If it began at 0, the first end of file already means that the whole file was
  // seen.
  long began = std::ftell(f);
  if (began < 0) began = 0;
  bool wrapped = false;
  for (;;) {
    long at = std::ftell(f);
    if (wrapped && at >= began) return false;
    if (!ReadLine(f, line)) {
      if (wrapped || began == 0) return false;
      wrapped = true;
      std::fseek(f, 0, SEEK_SET);
      continue;
    }
    if (SectionLine(line, name) && Matches(name, section)) {
      section_slot &slot = section_cache[section_next];
      section_next = (section_next + 1) % kSectionSlots;
      std::snprintf(slot.name, sizeof slot.name, "%s", name);
      // Taken after the section's line was read, so a later hit lands on its first key line.
      slot.position = std::ftell(f);
      return true;
    }
  }
}
}  // namespace

// Must be called when another file is to be read, since the cached positions carry no mark of the
// file they came from.
void INI_Forget() {
  std::memset(section_cache, 0, sizeof section_cache);
  std::memset(key_cache, 0, sizeof key_cache);
  section_next = key_next = 0;
}

// Gives the value of a key in a section, or an empty string when either is not found. The output
// needs 256 bytes, and the file position moves.
void INI_GetString(FILE *file, const char *section, const char *key, char *output) {
  output[0] = 0;
  if (!file || !section || !key) return;
  char line[kLineChars + 1];
  const bool cached_ok = std::strcmp(section, "*") != 0 && std::strcmp(key, "*") != 0;
  if (cached_ok)
    for (const key_slot &k : key_cache)
      if (k.name[0] && Str_DiffersNoCase(k.section, section) == 0 && Str_DiffersNoCase(k.name, key) == 0) {
        std::fseek(file, k.position, SEEK_SET);
        // The cached line is read and checked again; if it no longer holds the key, the full
        // search below takes over.
        if (ReadLine(file, line))
          if (const char *value = KeyLine(line, key)) return CopyValue(value, output);
      }
  if (!FindSection(file, section)) return;
  char name[kNameChars + 1];
  for (;;) {
    // Noted before the line is read, because the cache needs the start of the key's own line.
    long at = std::ftell(file);
    // The next section's line ends the search, so a key of the same name further down is not
    // picked up.
    if (!ReadLine(file, line) || SectionLine(line, name)) return;
    if (const char *value = KeyLine(line, key)) {
      if (cached_ok) {
        key_slot &slot = key_cache[key_next];
        key_next = (key_next + 1) % kKeySlots;
        std::snprintf(slot.section, sizeof slot.section, "%s", section);
        std::snprintf(slot.name, sizeof slot.name, "%s", key);
        slot.position = at;
      }
      return CopyValue(value, output);
    }
  }
}

int GUS_Init() {
  if (COM_ArgIndex("-nogus")) return 0;
  gus = gus_state{};
  gus_dma = sound_dma{};
  // The order matters: a MAX also has a GF1 and would pass the classic test, so the classic card
  // is tried last.
  if (!TryInterWave() && !TryMax() && !TryClassic()) return 0;
  ChooseRate();
  gus.block = dos_getmemory(0x8000);
  if (!gus.block) {
    Con_PlainMessage("Couldn't allocate sound dma buffer\n");
    gus.mode = gus_mode::none;
    return 0;
  }
  // The first 16 KB boundary inside the block: the buffer never crosses
  // a 64 KB DMA page.
  gus.linear = (dos_linearaddr(gus.block) + 0x3FFF) & ~0x3FFFu;
  FillDescriptor();
  // The channel has to be ready before the codec or the GF1 starts asking for data.
  StartDma();
  if (gus.mode == gus_mode::codec) {
    if (!StartCodec(kBufferBytes, gus.select)) {
      // Masked before the block is freed, so that no transfer can touch it afterwards.
      dos_writeport8(DmaPorts().mask, uint8_t(gus.channel | 4));
      Release();
      return 0;
    }
    snd_gus_active = 2;
  } else {
    StartCopy();
    StartVoices(kBufferBytes, gus.voices);
    snd_gus_active = 1;
  }
  shm = &gus_dma;
  return 1;
}

// The mixer's view of where playback is. On the GF1 it also keeps sound flowing, since the next
// copy of the host buffer starts only from here; without regular calls the voices repeat the old
// copy.
int GUS_ReadPosition() {
  if (gus.mode == gus_mode::codec) {
    int count;
    if (gus.channel < 4) {
      dos_writeport8(0x0C, 0);
      count = dos_readport8(kCountPort[gus.channel]);
      count |= dos_readport8(kCountPort[gus.channel]) << 8;
      count /= 2;  // bytes of 16-bit samples
    } else {
      dos_writeport8(0xD8, 0);
      count = dos_readport8(kCountPort[gus.channel]);
      count |= dos_readport8(kCountPort[gus.channel]) << 8;
    }
    // The count runs down to 0 and then FFFFh. On channel 1 a count of 3FFFh is 8191 samples left,
    // position 0; FFFFh at the wrap is masked to 0 as well.
    gus_dma.samplepos = (gus_dma.samples - count - 1) & (gus_dma.samples - 1);
    return gus_dma.samplepos;
  }
  if (gus.mode != gus_mode::gf1) return 0;
  SelectVoice(0);
  dos_writeport8(uint16_t(gus.gf1 + 0x103), 0x8A);
  // The high address register of the left voice holds the position in steps of 128 samples: 21h
  // gives 1080h, sample 4224.
  int p = (dos_readport16(uint16_t(gus.gf1 + 0x104)) << 7) & 0xFF80;
  if (GetByte(0x41) & 0x40) {
    // The copy into the card finished: the next one starts.
    StartDma();
    StartCopy();
  }
  gus_dma.samplepos = p & (gus_dma.samples - 1);
  return gus_dma.samplepos;
}

// Does nothing when no card was started or after an earlier shutdown, because Release sets the
// mode back to none.
void GUS_Shutdown() {
  if (gus.mode == gus_mode::none) return;
  if (gus.mode == gus_mode::codec)
    CodecSet(0x09, 1);
  else
    StopVoices();
  dos_writeport8(DmaPorts().mask, uint8_t(gus.channel | 4));
  Release();
}

// Silences the buffer, then runs the start sequence again from DMA onwards, so the hardware and
// samplepos both begin at 0. The card, rate and memory block found by GUS_Init are kept.
void GUS_ClearBuffer() {
  if (gus.mode == gus_mode::none) return;
  FillDescriptor();
  if (gus.mode == gus_mode::codec)
    CodecSet(0x09, 1);
  else
    StopVoices();
  StartDma();
  if (gus.mode == gus_mode::codec) {
    StartCodec(kBufferBytes, gus.select);
  } else {
    StartCopy();
    StartVoices(kBufferBytes, gus.voices);
  }
  Con_DevMessage(DEVFLAG_SOUND, "Cleared GUS DMA Buffer!\n");
}
