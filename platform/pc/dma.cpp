// The 8237 DMA controller pair.  Controller 1 (channels 0-3) has its
// registers at 00h-0Fh, controller 2 (channels 4-7) at C0h-DEh, one every
// other port.  Both share the 16-byte page register file at 80h-8Fh.
#include "platform/pc/dma.h"

#include <cstring>

#include "platform/dos/dpmi.h"
#include "platform/pc/machine.h"

namespace {
struct channel {
  uint16_t base_address, base_count;
  uint16_t address, count;
  uint8_t mode;
  void (*sync)();
};

struct controller {
  channel ch[4];
  uint8_t mask;    // bit per channel; set = masked
  uint8_t status;  // bits 0-3: terminal count reached since the last read
  bool flip_flop;  // false: the next byte is the low one
};

controller ctl[2];
uint8_t pages[16];

// Page register of each channel, as an index into 80h-8Fh.
const uint8_t kPagePort[8] = {0x7, 0x3, 0x1, 0x2, 0xF, 0xB, 0x9, 0xA};

enum : uint8_t {
  MODE_TYPE = 0x0C, MODE_READ = 0x08,  // transfer type: memory to device
  MODE_AUTO = 0x10, MODE_DOWN = 0x20,
};

void Reset(controller &c) {
  for (channel &h : c.ch) {
    void (*sync)() = h.sync;
    h = channel{};
    h.sync = sync;
  }
  c.mask = 0x0F;
  c.status = 0;
  c.flip_flop = false;
}

void Sync(const controller &c) {
  for (const channel &h : c.ch)
    if (h.sync) h.sync();
}

// The register a port selects: controller 1 uses every port, controller 2
// every other port from C0h.
struct reg {
  controller *c;
  int index;  // 0..15 in the 8237's own numbering
};

reg Decode(uint16_t port) {
  if (port < 0x10) return reg{&ctl[0], port};
  return reg{&ctl[1], (port - 0xC0) >> 1};
}

uint8_t WordByte(controller &c, uint16_t &word) {
  uint8_t v = c.flip_flop ? uint8_t(word >> 8) : uint8_t(word);
  c.flip_flop = !c.flip_flop;
  return v;
}

// Writing sets the base and the current register together.
void SetWordByte(controller &c, uint16_t &base, uint16_t &current, uint8_t v) {
  for (uint16_t *w : {&base, &current})
    *w = c.flip_flop ? uint16_t((*w & 0x00FF) | v << 8) : uint16_t((*w & 0xFF00) | v);
  c.flip_flop = !c.flip_flop;
}

uint8_t DmaRead(uint16_t port) {
  if ((port >= 0xC0 && (port & 1)) || port > 0xDF) return 0xFF;
  reg r = Decode(port);
  controller &c = *r.c;
  // The two bytes of one read belong to one value: the devices catch up
  // before the low byte, never between low and high.
  if (r.index >= 8 || !c.flip_flop) Sync(c);
  if (r.index < 8) {
    channel &h = c.ch[r.index >> 1];
    return WordByte(c, (r.index & 1) ? h.count : h.address);
  }
  if (r.index == 8) {  // status: terminal counts, cleared by the read
    uint8_t s = c.status;
    c.status = 0;
    return s;
  }
  return 0xFF;
}

void DmaWrite(uint16_t port, uint8_t v) {
  if ((port >= 0xC0 && (port & 1)) || port > 0xDF) return;
  reg r = Decode(port);
  controller &c = *r.c;
  Sync(c);
  if (r.index < 8) {
    channel &h = c.ch[r.index >> 1];
    if (r.index & 1)
      SetWordByte(c, h.base_count, h.count, v);
    else
      SetWordByte(c, h.base_address, h.address, v);
    return;
  }
  switch (r.index) {
    case 0xA:  // single mask bit
      if (v & 4)
        c.mask = uint8_t(c.mask | 1u << (v & 3));
      else
        c.mask = uint8_t(c.mask & ~(1u << (v & 3)));
      return;
    case 0xB:  // mode
      c.ch[v & 3].mode = v;
      return;
    case 0xC:  // clear the byte flip-flop
      c.flip_flop = false;
      return;
    case 0xD:  // master clear
      Reset(c);
      return;
    case 0xE:  // clear all mask bits
      c.mask = 0;
      return;
    case 0xF:  // write all mask bits
      c.mask = v & 0x0F;
      return;
    default:  // command and request registers: nothing to model
      return;
  }
}

uint8_t PageRead(uint16_t port) { return pages[port & 0xF]; }
void PageWrite(uint16_t port, uint8_t v) {
  Sync(ctl[0]);
  Sync(ctl[1]);
  pages[port & 0xF] = v;
}

const port_device kDmaDevice{DmaRead, DmaWrite, nullptr, nullptr};
const port_device kPageDevice{PageRead, PageWrite, nullptr, nullptr};
}  // namespace

void Dma_Register() {
  Reset(ctl[0]);
  Reset(ctl[1]);
  pc_register_ports(0x00, 0x10, &kDmaDevice);
  pc_register_ports(0xC0, 0x20, &kDmaDevice);
  pc_register_ports(0x80, 0x10, &kPageDevice);
}

void pc_dma_attach(int channel, void (*sync)()) {
  if (channel >= 0 && channel < 8) ctl[channel >> 2].ch[channel & 3].sync = sync;
}

size_t pc_dma_read(int number, uint8_t *out, size_t units, bool *terminal) {
  if (terminal) *terminal = false;
  if (number < 0 || number > 7) return 0;
  controller &c = ctl[number >> 2];
  channel &h = c.ch[number & 3];
  int bit = number & 3;
  bool words = number >= 4;
  if ((c.mask & (1u << bit)) || (h.mode & MODE_TYPE) != MODE_READ) return 0;

  // Byte channels address within a 64 KB page; word channels hold a word
  // address within a 128 KB page (the page register's bit 0 is unused).
  uint8_t page = pages[kPagePort[number]];
  uint32_t page_base = words ? uint32_t(page & 0xFE) << 16 : uint32_t(page) << 16;
  uint8_t *memory = dpmi_linear_base();
  size_t unit = words ? 2 : 1;
  int step = (h.mode & MODE_DOWN) ? -1 : 1;

  size_t moved = 0;
  while (moved < units) {
    uint32_t at = page_base + (words ? uint32_t(h.address) << 1 : h.address);
    // Memory that nothing backs reads as an open bus.
    if (dpmi_linear_backed(at, uint32_t(unit)))
      std::memcpy(out + moved * unit, memory + at, unit);
    else
      std::memset(out + moved * unit, 0xFF, unit);
    moved++;
    h.address = uint16_t(h.address + step);
    if (h.count-- != 0) continue;
    // Terminal count: reload, or stop with the channel masked.
    c.status = uint8_t(c.status | 1u << bit);
    if (terminal) *terminal = true;
    if (h.mode & MODE_AUTO) {
      h.address = h.base_address;
      h.count = h.base_count;
    } else {
      c.mask = uint8_t(c.mask | 1u << bit);
      break;
    }
  }
  return moved;
}
