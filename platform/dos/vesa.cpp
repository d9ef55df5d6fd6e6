// The VESA BIOS extension on INT 10h AH=4Fh (see vesa.h).
#include "platform/dos/vesa.h"

#include <cstring>

#include "platform/dos/realmode.h"
#include "platform/pc/machine.h"
#include "platform/pc/vga.h"
#include "platform/settings.h"

namespace {
std::vector<pc_vesa_mode> &Modes() {
  static std::vector<pc_vesa_mode> modes = {
      {0x120, 320, 200, 320, 0, -1},
      {0x100, 640, 400, 640, 0, -1},
      {0x101, 640, 480, 640, 0, -1},
      {0x103, 800, 600, 800, 0, -1},
  };
  return modes;
}

enum : uint16_t {
  ATTR_SUPPORTED = 0x01,
  ATTR_OPTIONAL_INFO = 0x02,
  ATTR_COLOUR = 0x08,
  ATTR_GRAPHICS = 0x10,
  ATTR_NOT_VGA = 0x20,
  ATTR_NO_WINDOW = 0x40,
  ATTR_LINEAR = 0x80,
};
const uint32_t kWindow = 0xA0000, kWindowBytes = 0x10000;
// Where a mode whose frame buffer cannot be mapped claims it lies.
const uint32_t kUnmappedBase = 0xF8000000u;

const pc_vesa_mode *current;
// Banked: the window's position in video memory, in bytes.
uint32_t window_at;
std::vector<pc_vesa_call> &Log() {
  static std::vector<pc_vesa_call> log;
  return log;
}

pc_vesa_adapter &Adapter() {
  static pc_vesa_adapter adapter;
  return adapter;
}

uint32_t Memory() { return Adapter().memory; }

// The video memory, backed at its physical address for as many bytes as
// the adapter has (mapped again when a test changed the size).
uint8_t *Lfb() {
  static uint8_t *lfb;
  static uint32_t mapped;
  if (mapped != Memory()) {
    if (lfb) pc_unmap_physical(PC_VESA_LFB);
    lfb = pc_map_physical(PC_VESA_LFB, Memory());
    mapped = lfb ? Memory() : 0;
  }
  return lfb;
}

const pc_vesa_mode *Find(uint16_t number) {
  for (const pc_vesa_mode &m : Modes())
    if (m.number == number) return &m;
  return nullptr;
}

bool Banked(const pc_vesa_mode &m) { return m.granularity_kb > 0; }

uint8_t *WindowHost() { return dpmi_linear_base() + kWindow; }

// The window's 64 KB, or as much of it as lies in video memory.
uint32_t WindowLength() {
  return window_at >= Memory() ? 0 : Memory() - window_at < kWindowBytes ? Memory() - window_at
                                                                          : kWindowBytes;
}

// Stores made through the window go to video memory at its position.
void TakeWindow() {
  if (Lfb()) std::memcpy(Lfb() + window_at, WindowHost(), WindowLength());
}

void LoadWindow() {
  std::memset(WindowHost(), 0, kWindowBytes);
  if (Lfb()) std::memcpy(WindowHost(), Lfb() + window_at, WindowLength());
}

int ImagePages(const pc_vesa_mode &m) {
  if (m.image_pages >= 0) return m.image_pages;
  uint64_t page = uint64_t(m.pitch) * uint64_t(m.height);
  uint64_t fit = page ? Memory() / page : 0;
  return fit == 0 ? 0 : fit - 1 > 255 ? 255 : int(fit - 1);
}

void Put16(uint8_t *p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

void Put32(uint8_t *p, uint32_t v) {
  Put16(p, uint16_t(v));
  Put16(p + 2, uint16_t(v >> 16));
}

// The caller's block at ES:DI, or null when it is not in memory.
uint8_t *Block(const dpmi_regs &r, uint32_t length, uint32_t *linear) {
  *linear = uint32_t(r.es) * 16 + (r.edi & 0xFFFF);
  return dpmi_linear_backed(*linear, length) ? dpmi_linear_base() + *linear : nullptr;
}

uint32_t FarPointer(uint32_t linear) { return (linear >> 4) << 16 | (linear & 15); }

// 4F00h.  A caller that asks for version 2 information ("VBE2") gets a
// 512-byte block with the mode list in its reserved area and the strings
// in its OEM area; others get 256 bytes pointing into the video ROM.
bool ControllerInfo(dpmi_regs &r) {
  uint32_t linear;
  uint8_t *b = Block(r, 256, &linear);
  if (!b) return false;
  Lfb();  // the frame buffer can be mapped from now on
  bool v2 = std::memcmp(b, "VBE2", 4) == 0;
  if (v2 && !Block(r, 512, &linear)) return false;
  std::memset(b, 0, v2 ? 512 : 256);
  std::memcpy(b, "VESA", 4);
  Put16(b + 4, Adapter().version);
  uint32_t list = v2 ? linear + 34 : 0xC0100, strings = v2 ? linear + 256 : 0xC0400;
  size_t room = v2 ? (256 - 34) / 2 - 1 : (0x400 - 0x100) / 2 - 1;
  size_t count = Modes().size() < room ? Modes().size() : room;
  uint8_t *l = dpmi_linear_base() + list;
  for (size_t i = 0; i < count; i++) Put16(l + i * 2, Modes()[i].number);
  Put16(l + count * 2, 0xFFFF);
  Put32(b + 14, FarPointer(list));
  Put16(b + 18, uint16_t(Memory() / 0x10000));
  Put16(b + 20, 0x0100);  // OEM software revision
  // OEM, vendor, product and revision strings.
  const char *texts[4] = {"Stand-in PC video adapter", "Stand-in", "Linear 8-bit adapter",
                          "1.0"};
  const int fields[4] = {6, 22, 26, 30};
  for (int i = 0; i < 4; i++) {
    size_t n = std::strlen(texts[i]) + 1;
    std::memcpy(dpmi_linear_base() + strings, texts[i], n);
    Put32(b + fields[i], FarPointer(strings));
    strings += uint32_t(n);
  }
  return true;
}

// 4F01h.
bool ModeInfo(dpmi_regs &r) {
  const pc_vesa_mode *m = Find(uint16_t(r.ecx & 0x1FF));
  uint32_t linear;
  uint8_t *b = Block(r, 256, &linear);
  if (!m || !b) return false;
  Lfb();  // the frame buffer it names can be mapped
  std::memset(b, 0, 256);
  uint16_t attributes = ATTR_SUPPORTED | ATTR_OPTIONAL_INFO | ATTR_COLOUR |
                        (m->attributes & ATTR_NOT_VGA);
  if (!m->text) attributes |= ATTR_GRAPHICS;
  if (Banked(*m)) {
    b[2] = 0x07;  // window A: exists, readable, writable
    Put16(b + 4, uint16_t(m->granularity_kb));
    Put16(b + 6, uint16_t(kWindowBytes / 1024));
    Put16(b + 8, uint16_t(kWindow >> 4));
  } else {
    attributes |= ATTR_NO_WINDOW | ATTR_LINEAR;
  }
  Put16(b + 0, attributes);
  Put16(b + 16, uint16_t(m->pitch));
  Put16(b + 18, uint16_t(m->width));
  Put16(b + 20, uint16_t(m->height));
  b[22] = 8;  // character cell
  b[23] = 16;
  b[24] = 1;  // planes
  b[25] = uint8_t(m->bits_per_pixel);
  b[26] = 1;  // banks
  b[27] = m->text ? 0 : m->bits_per_pixel == 8 ? 4 : 6;  // text, packed pixel, direct colour
  b[29] = uint8_t(ImagePages(*m));
  b[30] = 1;
  if (!Banked(*m)) Put32(b + 40, m->unmappable ? kUnmappedBase : PC_VESA_LFB);
  return true;
}

bool Fits(const pc_vesa_mode &m, uint32_t start) {
  uint64_t end = uint64_t(start) + uint64_t(m.pitch) * uint64_t(m.height - 1) + uint64_t(m.width);
  return m.width > 0 && m.height > 0 && m.pitch >= m.width && end <= Memory();
}

// 4F02h: a linear mode only with the linear frame buffer (bit 14), a
// banked one only without; text and other depths are not shown.
bool SetMode(dpmi_regs &r) {
  uint16_t bx = uint16_t(r.ebx);
  const pc_vesa_mode *m = Find(bx & 0x1FF);
  if (!m || m->text || m->bits_per_pixel != 8 || !Fits(*m, 0) || !Lfb() ||
      Adapter().refuse_set_mode)
    return false;
  bool linear = bx & 0x4000;
  if (linear == Banked(*m) || (linear && m->unmappable)) return false;
  pc_vga_mode_changing();
  pc_vga_set_bios_mode(0x13, true);
  if (!(bx & 0x8000)) std::memset(Lfb(), 0, Memory());
  pc_vga_set_linear(Lfb(), m->width, m->height, m->pitch);
  current = m;
  if (Banked(*m)) {
    window_at = 0;
    LoadWindow();
    pc_vga_set_window_owner(TakeWindow);
  }
  return true;
}

// 4F05h, window A of a banked mode: BH 00h moves it to DX granularity
// units (the whole window inside video memory), BH 01h returns DX.
bool WindowControl(dpmi_regs &r) {
  if (!current || !Banked(*current) || !pc_vga_linear() || Reg_Lo(r.ebx) != 0) return false;
  uint32_t unit = uint32_t(current->granularity_kb) * 1024;
  switch (Reg_Hi(r.ebx)) {
    case 0x00: {
      uint32_t at = uint32_t(Reg_X(r.edx)) * unit;
      if (uint64_t(at) + kWindowBytes > Memory()) return false;
      TakeWindow();
      window_at = at;
      LoadWindow();
      return true;
    }
    case 0x01: Reg_SetX(r.edx, uint16_t(window_at / unit)); return true;
    default: return false;
  }
}

// 4F07h, BL 00h or 80h: CX the first pixel of a line, DX the first line.
bool DisplayStart(dpmi_regs &r) {
  uint8_t bl = Reg_Lo(r.ebx);
  if (!current || !pc_vga_linear() || (bl != 0x00 && bl != 0x80)) return false;
  uint32_t start = uint32_t(Reg_X(r.edx)) * uint32_t(current->pitch) + Reg_X(r.ecx);
  if (!Fits(*current, start)) return false;
  pc_vga_set_linear_start(start);
  return true;
}

// 4F09h, BL 00h or 80h: CX entries from DX, four bytes each (blue,
// green, red, unused) at ES:DI.
bool Palette(dpmi_regs &r) {
  uint8_t bl = Reg_Lo(r.ebx);
  uint32_t count = Reg_X(r.ecx), first = Reg_X(r.edx), linear;
  if ((bl != 0x00 && bl != 0x80) || first + count > 256 || Adapter().refuse_palette)
    return false;
  const uint8_t *t = Block(r, count * 4, &linear);
  if (!t) return false;
  for (uint32_t i = 0; i < count; i++)
    pc_vga_set_dac(int(first + i), t[i * 4 + 2], t[i * 4 + 1], t[i * 4]);
  return true;
}

bool Int10(dpmi_regs &r) {
  if (Reg_Hi(r.eax) != 0x4F || !Plat_SettingInt("VESA", 1)) return false;
  Log().push_back({Reg_X(r.eax), Reg_X(r.ebx), Reg_X(r.ecx), Reg_X(r.edx)});
  bool ok;
  switch (Reg_Lo(r.eax)) {
    case 0x00: ok = ControllerInfo(r); break;
    case 0x01: ok = ModeInfo(r); break;
    case 0x02: ok = SetMode(r); break;
    case 0x05: ok = WindowControl(r); break;
    case 0x07: ok = DisplayStart(r); break;
    case 0x09: ok = Palette(r); break;
    default: ok = false; break;
  }
  Reg_SetX(r.eax, ok ? 0x004F : 0x014F);
  return true;
}
}  // namespace

const std::vector<pc_vesa_mode> &pc_vesa_modes() { return Modes(); }
void pc_vesa_set_modes(const std::vector<pc_vesa_mode> &modes) {
  Modes() = modes;
  if (current && Banked(*current)) pc_vga_set_window_owner(nullptr);
  current = nullptr;
}

const pc_vesa_adapter &pc_vesa_adapter_now() { return Adapter(); }
void pc_vesa_set_adapter(const pc_vesa_adapter &adapter) { Adapter() = adapter; }

const std::vector<pc_vesa_call> &pc_vesa_log() { return Log(); }
void pc_vesa_clear_log() { Log().clear(); }

void VesaBios_Register() { rm_register_service(0x10, Int10); }
