// The VGA: registers, planes and the window at A0000h, the DAC, the
// beam's timing and the scan-out (see vga.h).
#include "platform/pc/vga.h"

#include <cstring>
#include <thread>

#include "platform/dos/dpmi.h"
#include "platform/host/display.h"
#include "platform/pc/accel.h"
#include "platform/pc/machine.h"
#include "platform/pc/vga_font.h"

namespace {
// The window and each plane are both 64 KB, so one offset range serves both in Commit and Load.
const uint32_t kWindow = 0xA0000, kPlaneSize = 0x10000;

struct vga_state {
  uint8_t misc = 0x67;
  uint8_t seq_index = 0, seq[5] = {};
  uint8_t crtc_index = 0, crtc[0x19] = {};
  uint8_t gc_index = 0, gc[9] = {};
  uint8_t ac_index = 0, ac[0x15] = {};
  bool ac_data_next = false;  // the attribute controller's flip-flop
  uint8_t pel_mask = 0xFF;
  uint8_t dac[256][3] = {};
  uint8_t dac_write = 0, dac_read = 0, dac_state = 0;
  int dac_write_part = 0, dac_read_part = 0;
  // Components collect here until the third arrives, so a palette entry changes as a whole and is
  // not shown half written.
  uint8_t dac_latch[3] = {};
  uint8_t planes[4][kPlaneSize] = {};
  uint8_t shadow[kPlaneSize] = {};  // the window as last loaded
  int bios_mode = 3;
  // A VESA mode's linear frame buffer, when one is shown.
  const uint8_t *lfb = nullptr;
  int lfb_width = 0, lfb_height = 0, lfb_pitch = 0;
  uint32_t lfb_start = 0;
  void (*window_owner)() = nullptr;  // a banked VESA mode's window
  // Status bits in held_mask read as held_value instead of following the beam; a zero mask holds
  // nothing.
  uint8_t held_mask = 0, held_value = 0;
  // Presentation.
  bool display_on = false;
  uint64_t retraces_seen = 0;
  // Retraces from the start of the last presentation up to next_present
  // present nothing.
  uint64_t last_present = 0, next_present = 0;
};

// Built on first use and never deleted, so it is there for callers that run before or after other
// statics exist.
vga_state &V() {
  static vga_state *v = new vga_state;  // outlives the exit-time present
  return *v;
}

uint8_t *Window() { return dpmi_linear_base() + kWindow; }

// How the window at A0000h reaches the planes; `shown` is the view the
// window was last loaded with.
struct view {
  bool mapped, chain4;
  uint8_t mask;
  int plane;
};
// Starts unmapped, so a Commit before the first Load finds nothing to take.
view shown{false, false, 0, 0};

// Works out the view from the registers as they are now. The window is plain memory and can hold
// just one plane's bytes, while stores may go to several planes.
view CurrentView() {
  vga_state &v = V();
  view w;
  w.mapped = ((v.gc[6] >> 2) & 3) <= 1;  // memory map A0000h (128 or 64 KB)
  w.chain4 = v.seq[4] & 8;
  w.mask = v.seq[2] & 15;
  int read = v.gc[4] & 3;
  w.plane = read;
  // Commit finds stores by comparing the window with what was loaded, so the window should show a
  // plane that is written. If the read plane is not in the mask, the lowest written plane is
  // shown: mask 0110b with read plane 0 gives plane 1. An empty mask leaves the read plane.
  if (!w.chain4 && w.mask && !(w.mask & (1 << read)))
    for (int p = 0; p < 4; p++)
      if (w.mask & (1 << p)) {
        w.plane = p;
        break;
      }
  return w;
}

// Takes the program's stores in the window into the planes.
void Commit() {
  // Uses the view of the last Load, not the current registers, because the stores were made under
  // that view. It must therefore run before Load rewrites the window.
  vga_state &v = V();
  if (!shown.mapped || v.window_owner) return;
  uint8_t *w = Window();
  const uint32_t kRun = 256;
  for (uint32_t a = 0; a < kPlaneSize; a += kRun) {
    // Comparing 256 bytes at a time passes quickly over the parts that were not touched.
    if (std::memcmp(w + a, v.shadow + a, kRun) == 0) continue;
    for (uint32_t b = a; b < a + kRun; b++) {
      if (w[b] == v.shadow[b]) continue;
      bool kept = false;
      if (shown.chain4) {
        int p = int(b & 3);
        if (shown.mask & (1 << p)) {
          // In chain-4 the low two address bits pick the plane and the rest is the offset: window
          // byte 5 goes to plane 1 at offset 4. Load and Scan256 rely on the same layout.
          v.planes[p][b & ~3u] = w[b];
          kept = true;
        }
      } else {
        for (int p = 0; p < 4; p++)
          if (shown.mask & (1 << p)) {
            v.planes[p][b] = w[b];
            kept = true;
          }
      }
      // Either way window and shadow agree again afterwards, so the next Commit does not meet this
      // byte a second time.
      if (kept)
        v.shadow[b] = w[b];
      else
        w[b] = v.shadow[b];  // the store reached no plane
    }
  }
}

// Refills the window from the planes and records the view used. Stores not yet committed are
// overwritten, so callers run Commit first if they want them kept.
void Load() {
  vga_state &v = V();
  // While a banked mode owns the window, neither it nor the recorded view is touched;
  // pc_vga_set_window_owner loads both again on release.
  if (v.window_owner) return;
  shown = CurrentView();
  if (!shown.mapped) return;
  uint8_t *w = Window();
  if (shown.chain4)
    for (uint32_t a = 0; a < kPlaneSize; a++) w[a] = v.planes[a & 3][a & ~3u];
  else
    std::memcpy(w, v.planes[shown.plane], kPlaneSize);
  std::memcpy(v.shadow, w, kPlaneSize);
}

// --- timing -------------------------------------------------------------
struct timing {
  // Horizontal values are in dots, vertical ones in scan lines; vrs is the line where the retrace
  // starts and vretrace its length.
  uint64_t clock_hz, line_dots, shown_dots, vtotal, vde, vrs, vretrace;
};

timing Timing() {
  vga_state &v = V();
  const uint8_t *c = v.crtc;
  timing t;
  t.clock_hz = ((v.misc >> 2) & 3) == 1 ? 28322000 : 25175000;
  uint64_t char_dots = (v.seq[1] & 1) ? 8 : 9;
  if (v.seq[1] & 8) char_dots *= 2;  // dot clock halved
  t.line_dots = (c[0] + 5u) * char_dots;
  t.shown_dots = (c[1] + 1u) * char_dots;
  uint8_t ov = c[7];
  // Register 6 holds the low eight bits and the overflow register supplies bits 8 and 9; vde and
  // vrs are put together likewise from other overflow bits.
  t.vtotal = (c[6] | (ov & 1) << 8 | (ov & 0x20) << 4) + 2u;
  t.vde = (c[0x12] | (ov & 2) << 7 | (ov & 0x40) << 3) + 1u;
  t.vrs = c[0x10] | (ov & 4) << 6 | (ov & 0x80) << 2;
  // The end register gives just the low four bits of the line where the retrace ends, so the
  // length is a difference modulo 16, and 0 stands for 16. For mode 03h, 14 - 12 gives 2 lines.
  t.vretrace = ((c[0x11] & 15) - (t.vrs & 15)) & 15;
  if (t.vretrace == 0) t.vretrace = 16;
  // Registers that leave no retrace inside the frame still give one, at
  // the end of the display, so that waits for it end.
  if (t.vde > t.vtotal) t.vde = t.vtotal;
  if (t.vrs >= t.vtotal) t.vrs = t.vde < t.vtotal ? t.vde : t.vtotal - 1;
  return t;
}

uint64_t DotsAt(const timing &t, uint64_t ticks) {
  // The product is taken in 128 bits; in 64 it would overflow after some 6.5e11 ticks at the
  // faster dot clock.
  return uint64_t((unsigned __int128)ticks * t.clock_hz / PC_TIMER_HZ);
}

// The beam position follows from the tick count alone, with no running counter to keep. Bit 0
// reports blanking, horizontal or vertical, and bit 3 the vertical retrace.
uint8_t StatusAt(uint64_t ticks) {
  timing t = Timing();
  uint64_t pos = DotsAt(t, ticks) % (t.line_dots * t.vtotal);
  uint64_t line = pos / t.line_dots, dot = pos % t.line_dots;
  bool retrace = (line + t.vtotal - t.vrs) % t.vtotal < t.vretrace;
  bool blank = retrace || line >= t.vde || dot >= t.shown_dots;
  return uint8_t((blank ? 1 : 0) | (retrace ? 8 : 0));
}

// Retraces begun since the clock's start.
uint64_t RetracesAt(uint64_t ticks) {
  timing t = Timing();
  uint64_t frame = t.line_dots * t.vtotal;
  // The added part of a frame makes the count step where the retrace begins, not at the top of the
  // picture. In mode 03h a frame is 404100 dots and the first step falls at dot 412 * 900 =
  // 370800.
  return (DotsAt(t, ticks) + frame - t.vrs * t.line_dots) / frame;
}

// --- ports --------------------------------------------------------------
bool ChangesView(bool sequencer, uint8_t index) {
  // These are the registers CurrentView reads. A register added there must be added here too, or
  // writes to it would leave the window showing the old view.
  return sequencer ? index == 2 || index == 4 : index == 4 || index == 6;
}

void WriteSeq(uint8_t value) {
  vga_state &v = V();
  if (v.seq_index >= sizeof v.seq) return;
  bool view = ChangesView(true, v.seq_index);
  // Pending stores belong to the old register value and are taken before it changes; Load then
  // shows the window under the new one.
  if (view) Commit();
  v.seq[v.seq_index] = value;
  if (view) Load();
}

void WriteGc(uint8_t value) {
  vga_state &v = V();
  if (v.gc_index >= sizeof v.gc) return;
  bool view = ChangesView(false, v.gc_index);
  // The same order as in WriteSeq: commit under the old view, store, load the new view.
  if (view) Commit();
  v.gc[v.gc_index] = value;
  if (view) Load();
}

void WriteCrtc(uint8_t value) {
  vga_state &v = V();
  uint8_t i = v.crtc_index;
  if (i >= sizeof v.crtc) return;
  // Bit 7 of register 11h protects registers 0-7, except the line
  // compare bit of the overflow register.
  if ((v.crtc[0x11] & 0x80) && i <= 7) {
    if (i == 7) v.crtc[7] = uint8_t((v.crtc[7] & ~0x10) | (value & 0x10));
    return;
  }
  v.crtc[i] = value;
}

void WriteAc(uint8_t value) {
  vga_state &v = V();
  // One port takes index and data in turn. The index keeps six bits for reading back, but just the
  // low five select a register.
  if (!v.ac_data_next)
    v.ac_index = value & 0x3F;
  else if ((v.ac_index & 0x1F) < sizeof v.ac)
    v.ac[v.ac_index & 0x1F] = value;
  v.ac_data_next = !v.ac_data_next;
}

uint8_t VgaRead(uint16_t port) {
  vga_state &v = V();
  switch (port) {
    case 0x3C0: return v.ac_index;
    case 0x3C1: return (v.ac_index & 0x1F) < sizeof v.ac ? v.ac[v.ac_index & 0x1F] : 0;
    case 0x3C4: return v.seq_index;
    case 0x3C5: return v.seq_index < sizeof v.seq ? v.seq[v.seq_index] : 0;
    case 0x3C6: return v.pel_mask;
    case 0x3C7: return v.dac_state;
    case 0x3C8: return v.dac_write;
    case 0x3C9: {
      uint8_t c = v.dac[v.dac_read][v.dac_read_part];
      if (++v.dac_read_part == 3) {
        v.dac_read_part = 0;
        // The 8-bit index wraps from 255 to 0, so a program can read the palette round without
        // setting it again.
        v.dac_read++;
      }
      return c;
    }
    case 0x3CC: return v.misc;
    case 0x3CE: return v.gc_index;
    case 0x3CF: return v.gc_index < sizeof v.gc ? v.gc[v.gc_index] : 0;
    case 0x3D4: return v.crtc_index;
    case 0x3D5: return v.crtc_index < sizeof v.crtc ? v.crtc[v.crtc_index] : 0;
    case 0x3DA:
      // Reading the status makes the next write to 3C0h an index. Programs depend on this to get
      // the flip-flop into a known state.
      v.ac_data_next = false;
      return pc_vga_status();
    default: return 0xFF;
  }
}

void VgaWrite(uint16_t port, uint8_t value) {
  vga_state &v = V();
  switch (port) {
    case 0x3C0: WriteAc(value); return;
    case 0x3C2: v.misc = value; return;
    case 0x3C4: v.seq_index = value; return;
    case 0x3C5: WriteSeq(value); return;
    case 0x3C6: v.pel_mask = value; return;
    case 0x3C7:
      v.dac_read = value;
      v.dac_read_part = 0;
      v.dac_state = 3;
      return;
    case 0x3C8:
      v.dac_write = value;
      v.dac_write_part = 0;
      v.dac_state = 0;
      return;
    case 0x3C9:
      // DAC components have six bits; the upper two of the written byte are dropped, which Put
      // relies on when it widens them.
      v.dac_latch[v.dac_write_part] = value & 0x3F;
      if (++v.dac_write_part == 3) {
        std::memcpy(v.dac[v.dac_write], v.dac_latch, 3);
        v.dac_write_part = 0;
        v.dac_write++;
      }
      return;
    case 0x3CE: v.gc_index = value; return;
    case 0x3CF: WriteGc(value); return;
    case 0x3D4: v.crtc_index = value; return;
    case 0x3D5: WriteCrtc(value); return;
    default: return;
  }
}

const port_device kVgaDevice{VgaRead, VgaWrite, nullptr, nullptr};

// --- BIOS modes ---------------------------------------------------------
struct bios_mode {
  int number;
  uint8_t misc, seq[5], crtc[0x19], gc[9], ac[0x15];
};

// Each array is ordered by register index and is copied whole by pc_vga_set_bios_mode. A mode that
// is not in this table cannot be set through that function.
const bios_mode kModes[] = {
    {0x03, 0x67, {0x03, 0x00, 0x03, 0x00, 0x02},
     {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
      0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
     {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C,
      0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00}},
    {0x13, 0x63, {0x03, 0x01, 0x0F, 0x00, 0x0E},
     {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF},
     {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C,
      0x0D, 0x0E, 0x0F, 0x41, 0x00, 0x0F, 0x00, 0x00}},
};

// The default palettes: the 64 colours of the text modes (bits 0-2 the
// bright blue, green and red at 2/3, bits 3-5 the same at 1/3), and for
// mode 13h the 16 text colours followed by 16 greys.
void DefaultPalette(int mode) {
  vga_state &v = V();
  std::memset(v.dac, 0, sizeof v.dac);
  // Index 20 (010100b) has the bright red and the dim green bit, giving 42, 21, 0: brown.
  auto ega = [](int i, uint8_t *rgb) {
    rgb[0] = uint8_t(((i >> 2) & 1) * 42 + ((i >> 5) & 1) * 21);
    rgb[1] = uint8_t(((i >> 1) & 1) * 42 + ((i >> 4) & 1) * 21);
    rgb[2] = uint8_t((i & 1) * 42 + ((i >> 3) & 1) * 21);
  };
  if (mode == 0x03) {
    for (int i = 0; i < 64; i++) ega(i, v.dac[i]);
    return;
  }
  // These are the palette register values of the mode 03h table. Scan256 does not go through those
  // registers, so here the colours must sit directly at entries 0-15.
  const uint8_t text_index[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
  for (int i = 0; i < 16; i++) ega(text_index[i], v.dac[i]);
  for (int i = 0; i < 16; i++) {
    // Spreads 16 steps over the six-bit range: 0, 4, 8 and so on up to 63. Entries from 32 on stay
    // black.
    uint8_t g = uint8_t(i * 63 / 15);
    v.dac[16 + i][0] = v.dac[16 + i][1] = v.dac[16 + i][2] = g;
  }
}

// --- scan-out -----------------------------------------------------------
void Put(pc_frame *out, size_t at, uint8_t index) {
  const uint8_t *c = V().dac[index];
  // Repeating the top two bits at the bottom stretches six bits to the full eight: 63 becomes 255
  // and 21 becomes 85, where a plain shift would stop at 252.
  for (int k = 0; k < 3; k++) out->rgb[at + k] = uint8_t(c[k] << 2 | c[k] >> 4);
}

void Resize(pc_frame *out, int width, int height) {
  out->width = width;
  out->height = height;
  // Every pixel starts black, so a caller that draws nothing afterwards leaves a black picture of
  // the right size.
  out->rgb.assign(size_t(width) * size_t(height) * 3, 0);
}

// A linear frame buffer's rows through the DAC, looked up once per index
// (large modes are scanned out at every retrace).
void ScanLinear(pc_frame *out) {
  vga_state &v = V();
  Resize(out, v.lfb_width, v.lfb_height);
  uint8_t colours[256][3];
  for (int i = 0; i < 256; i++) {
    // The pixel mask goes into the table here, so the inner loop needs just one lookup a pixel.
    const uint8_t *c = v.dac[i & v.pel_mask];
    for (int k = 0; k < 3; k++) colours[i][k] = uint8_t(c[k] << 2 | c[k] >> 4);
  }
  uint8_t *to = out->rgb.data();
  for (int y = 0; y < v.lfb_height; y++) {
    const uint8_t *row = v.lfb + v.lfb_start + size_t(y) * size_t(v.lfb_pitch);
    for (int x = 0; x < v.lfb_width; x++, to += 3) {
      const uint8_t *c = colours[row[x]];
      to[0] = c[0];
      to[1] = c[1];
      to[2] = c[2];
    }
  }
}

// The same height as vde in Timing, but without the limit to vtotal.
int ScanLines() {
  const uint8_t *c = V().crtc;
  return (c[0x12] | (c[7] & 2) << 7 | (c[7] & 0x40) << 3) + 1;
}

// 256 colours: four pixels a character clock, one from each plane at
// the CRTC's memory address.
void Scan256(pc_frame *out) {
  vga_state &v = V();
  const uint8_t *c = v.crtc;
  // Scan lines that repeat one row of pixels: mode 13h has 2, so its 400 lines give 200 rows.
  int per_row = ((c[9] & 0x1F) + 1) * ((c[9] & 0x80) ? 2 : 1);
  int chars = c[1] + 1;
  Resize(out, chars * 4, ScanLines() / per_row);
  uint32_t start = uint32_t(c[0x0C]) << 8 | c[0x0D];
  uint32_t stride = uint32_t(c[0x13]) * 2;
  // The address is scaled by 4, 1 or 2. Mode 13h uses 4, matching the offsets chain-4 stores use:
  // the second group of four pixels reads offset 4 of each plane, and row 1 starts at 80 * 4 =
  // 320.
  int shift = (c[0x14] & 0x40) ? 2 : (c[0x17] & 0x40) ? 0 : 1;
  for (int y = 0; y < out->height; y++)
    for (int x = 0; x < chars; x++) {
      uint32_t ma = ((start + uint32_t(y) * stride + uint32_t(x)) << shift) & 0xFFFF;
      for (int p = 0; p < 4; p++)
        Put(out, (size_t(y) * size_t(out->width) + size_t(x) * 4 + size_t(p)) * 3,
            v.planes[p][ma] & v.pel_mask);
    }
}

// Text: character and attribute pairs at B8000h, the glyphs of the
// character generator, colours through the attribute controller.
void ScanText(pc_frame *out) {
  vga_state &v = V();
  const uint8_t *c = v.crtc;
  int cell_w = (v.seq[1] & 1) ? 8 : 9;
  int cell_h = (c[9] & 0x1F) + 1;
  // In mode 03h, 400 lines of 16-line cells make 25 rows.
  int cols = c[1] + 1, rows = ScanLines() / cell_h / ((c[9] & 0x80) ? 2 : 1);
  Resize(out, cols * cell_w, rows * cell_h);
  const uint8_t *text = dpmi_linear_base() + 0xB8000;
  uint32_t start = uint32_t(c[0x0C]) << 8 | c[0x0D];
  uint32_t cursor = uint32_t(c[0x0E]) << 8 | c[0x0F];
  bool cursor_on = !(c[0x0A] & 0x20);
  int cursor_top = c[0x0A] & 0x1F, cursor_bottom = c[0x0B] & 0x1F;
  bool blink = v.ac[0x10] & 8, line_graphics = v.ac[0x10] & 4;
  auto colour = [&](int attr) {
    // The palette register gives the low part of the DAC index and the colour select register the
    // high part. Bit 7 of the mode control decides whether the split is 4 and 4 bits or 6 and 2.
    uint8_t high = (v.ac[0x10] & 0x80) ? uint8_t((v.ac[0x14] & 0x0F) << 4)
                                       : uint8_t((v.ac[0x14] & 0x0C) << 4);
    uint8_t low = (v.ac[0x10] & 0x80) ? (v.ac[attr & 15] & 0x0F) : (v.ac[attr & 15] & 0x3F);
    return uint8_t((high | low) & v.pel_mask);
  };
  for (int row = 0; row < rows; row++)
    for (int col = 0; col < cols; col++) {
      uint32_t cell = start + uint32_t(row) * c[0x13] * 2 + uint32_t(col);
      // The mask wraps within the 32 KB at B8000h, so a start address near the end stays inside
      // text memory.
      uint8_t ch = text[(cell * 2) & 0x7FFF], attr = text[(cell * 2 + 1) & 0x7FFF];
      // With blinking enabled the attribute's top bit is not part of the background: 9Fh gives
      // background 1, and 9 without it.
      uint8_t fg = colour(attr & 15), bg = colour(blink ? (attr >> 4) & 7 : attr >> 4);
      const uint8_t *glyph = pc_vga_glyph(ch);
      for (int line = 0; line < cell_h; line++) {
        // Glyphs are read for 16 lines at most; taller cells are blank below that.
        uint8_t bits = line < 16 ? glyph[line] : 0;
        bool under_cursor = cursor_on && cell == cursor && line >= cursor_top &&
                            line <= cursor_bottom;
        for (int x = 0; x < cell_w; x++) {
          // The ninth column of a 9-dot cell is background, except that characters C0h-DFh may
          // repeat their eighth dot there so that horizontal lines join up.
          bool on = x < 8 ? (bits >> (7 - x)) & 1
                          : line_graphics && ch >= 0xC0 && ch <= 0xDF && (bits & 1);
          size_t at = ((size_t(row) * size_t(cell_h) + size_t(line)) * size_t(out->width) +
                       size_t(col) * size_t(cell_w) + size_t(x)) * 3;
          Put(out, at, on || under_cursor ? fg : bg);
        }
      }
    }
}
}  // namespace

void Vga_Register() {
  pc_register_ports(0x3C0, 16, &kVgaDevice);
  pc_register_ports(0x3D4, 2, &kVgaDevice);
  pc_register_ports(0x3DA, 1, &kVgaDevice);
  // The machine starts in the text mode, its screen as it was.
  pc_vga_set_bios_mode(0x03, true);
}

// Sets a mode from the table by copying registers directly; an unknown mode returns false with
// nothing changed. With keep_memory the planes and the text screen stay as they are.
bool pc_vga_set_bios_mode(int mode, bool keep_memory) {
  const bios_mode *m = nullptr;
  for (const bios_mode &b : kModes)
    if (b.number == mode) m = &b;
  if (!m) return false;
  vga_state &v = V();
  // The owner gets its last call while the window is still as the program left it. It must be
  // cleared before Commit and Load, which do nothing while there is one.
  if (v.window_owner) {
    v.window_owner();
    v.window_owner = nullptr;
  }
  Commit();
  v.lfb = nullptr;
  v.misc = m->misc;
  std::memcpy(v.seq, m->seq, sizeof v.seq);
  std::memcpy(v.crtc, m->crtc, sizeof v.crtc);
  std::memcpy(v.gc, m->gc, sizeof v.gc);
  std::memcpy(v.ac, m->ac, sizeof v.ac);
  v.ac_data_next = false;
  v.pel_mask = 0xFF;
  v.bios_mode = mode;
  DefaultPalette(mode);
  if (!keep_memory) {
    std::memset(v.planes, 0, sizeof v.planes);
    if (mode == 0x03) {
      // Text is kept in linear memory, not in the planes, so it needs its own clearing: 4000h
      // cells fill the 32 KB that ScanText can reach, as spaces with attribute 7.
      uint8_t *text = dpmi_linear_base() + 0xB8000;
      for (int i = 0; i < 0x4000; i++) {
        text[i * 2] = ' ';
        text[i * 2 + 1] = 0x07;
      }
    }
  }
  // The registers were copied without WriteSeq and WriteGc, so the view has to be brought up to
  // date here.
  Load();
  return true;
}

int pc_vga_bios_mode() { return V().bios_mode; }

// The pointer is kept and read at each scan-out, so the memory must stay valid until another base,
// or null, is set or a BIOS mode clears it. A null base goes back to the VGA's own picture.
void pc_vga_set_linear(const uint8_t *base, int width, int height, int pitch) {
  vga_state &v = V();
  v.lfb = base;
  v.lfb_width = width;
  v.lfb_height = height;
  v.lfb_pitch = pitch;
  v.lfb_start = 0;
}

void pc_vga_set_linear_start(uint32_t offset) { V().lfb_start = offset; }

const uint8_t *pc_vga_linear() { return V().lfb; }

void pc_vga_set_window_owner(void (*take_window)()) {
  vga_state &v = V();
  // On release the window still holds the banked mode's bytes; Load replaces them with the planes'
  // without committing them.
  if (!take_window && v.window_owner) {
    v.window_owner = nullptr;
    Load();
    return;
  }
  // The program's stores must reach the planes before the owner is set, since Commit returns early
  // from then on.
  if (take_window && !v.window_owner) Commit();
  v.window_owner = take_window;
}

void pc_vga_set_cursor(uint16_t cell) {
  // The cell counts from the start of text memory, not from the top of the screen, as ScanText
  // compares it with an address that includes the start address.
  V().crtc[0x0E] = uint8_t(cell >> 8);
  V().crtc[0x0F] = uint8_t(cell);
}

uint8_t pc_vga_status() {
  const vga_state &v = V();
  // Holding mask 8 with value 8 makes the retrace bit read as set while bit 0 still follows the
  // beam.
  return uint8_t((StatusAt(pc_ticks()) & ~v.held_mask) | (v.held_value & v.held_mask));
}

void pc_vga_hold_status(uint8_t mask, uint8_t value) {
  V().held_mask = mask;
  V().held_value = value;
}

void pc_vga_dac(int index, uint8_t rgb[3]) { std::memcpy(rgb, V().dac[index & 255], 3); }

void pc_vga_set_dac(int index, uint8_t r, uint8_t g, uint8_t b) {
  uint8_t *c = V().dac[index & 255];
  c[0] = r & 0x3F;
  c[1] = g & 0x3F;
  c[2] = b & 0x3F;
}

void pc_vga_scanout(pc_frame *out) {
  pc_boot();
  vga_state &v = V();
  // Stores still in the window are brought in first, by Commit or by the owner, so that the
  // picture includes them.
  Commit();
  if (v.window_owner) v.window_owner();
  if (v.lfb)
    ScanLinear(out);
  else if (!(v.gc[6] & 1))
    ScanText(out);
  else if (v.ac[0x10] & 0x40)
    Scan256(out);
  else
    Resize(out, (v.crtc[1] + 1) * 8, ScanLines());  // 16-colour planar: not shown
}

void pc_display_present() {
  if (pc_accel_active()) return;  // the monitor shows the accelerator
  static pc_frame *frame = new pc_frame;  // outlives the exit-time present
  pc_vga_scanout(frame);
  host_display_show(*frame);
}

// Called with the clock as it advances, it presents when the number of retraces has changed since
// the last call. Several retraces passed at once give a single picture.
void pc_display_clock(uint64_t ticks) {
  // The monitor is the program thread's: clock reads elsewhere (a host
  // audio thread) do not present.
  static const std::thread::id program_thread = std::this_thread::get_id();
  static bool busy;
  vga_state &v = V();
  // Presenting may itself read the clock; busy stops that from starting a second presentation
  // inside the first.
  if (busy || std::this_thread::get_id() != program_thread) return;
  uint64_t n = RetracesAt(ticks);
  if (n == v.retraces_seen) return;
  // Recorded before the checks below, so a retrace that is skipped is not presented late.
  v.retraces_seen = n;
  // The lower bound matters if the clock is set back: a time before last_present is outside the
  // pause, so pictures do not stop until the old time is reached again.
  if (!v.display_on || (ticks >= v.last_present && ticks < v.next_present)) return;
  // A picture that takes longer than a frame to present would leave the
  // program no time between retraces (a poll of the status register would
  // crawl): after a presentation, as long again passes before the next.
  // On the hand clock presenting takes no time.
  busy = true;
  v.last_present = pc_ticks_now();
  pc_display_present();
  uint64_t end = pc_ticks_now();
  // A presentation from tick 1000 to 1300 puts the next one at 1600 or later.
  v.next_present = end + (end - v.last_present);
  busy = false;
}

// To be called before the registers change, so that the old mode's last picture is still shown.
// The first call has no picture to show and just turns presenting on, which lets pc_display_clock
// work from then on.
void pc_vga_mode_changing() {
  vga_state &v = V();
  if (v.display_on) pc_display_present();
  v.display_on = true;
  host_display_start();
}
