// The VESA 2.0 driver: the adapter's 8-bit graphics modes, found once at
// start-up and numbered after the VGA modes, drawn straight into video
// memory over up to three flipped pages (or into a back buffer when there
// is one page), with the palette loaded through the BIOS.  Modes with a
// linear frame buffer draw through its DPMI mapping; the one banked mode
// accepted (320x200) draws through window A.
#include <cstdio>
#include <cstring>

#include "core/console.h"
#include "core/cvar.h"
#include "core/dos.h"
#include "render_sw/vid.h"
#include "render_sw/vid_vga.h"

namespace {
enum {
  MAX_VESA_MODES = 30,
  VBE_LINEAR = 0x4000,  // mode-number bit: use the linear frame buffer
  VBE_OK = 0x004F,
  WINDOW_BYTES = 0x10000,
  LINEAR_MAP_BYTES = 0x400000,
};
enum : uint16_t {
  ATTR_SUPPORTED_COLOUR_GRAPHICS = 0x19,
  ATTR_NOT_VGA_COMPATIBLE = 0x20,
  ATTR_LINEAR = 0x80,
};
enum : uint8_t { STATUS_DISPLAY = 1, STATUS_RETRACE = 8 };

struct vesa_mode_extra {
  int32_t page_offset[3];  // 0, then page by page
  int32_t vbe_mode;  // with VBE_LINEAR when the linear frame buffer is used
  uint8_t *base;  // mapped linear frame buffer, or window A
  int32_t not_vga_compatible;
  int32_t window_step;  // banked: window positions (granularity units) per 64 KB
};

// What the scan keeps of a mode's information block.
struct vesa_mode_info {
  int width, height, row_bytes, page_count, granularity_kb;
  uint16_t attributes, window_segment;
  uint32_t physical_base;
};

struct vesa_state {
  video_mode modes[MAX_VESA_MODES];
  vesa_mode_extra extras[MAX_VESA_MODES];
  char names[MAX_VESA_MODES][10];
  uint32_t video_memory;
  // The mode in use.
  vesa_mode_extra *extra;
  bool banked;
  uint8_t *page_base;  // where the draw page is drawn
  int displayed, draw;
  bool retrace_toggles, display_toggles;
};
vesa_state V;
// 1024 bytes of conventional memory for the palette, kept for the program's
// life (and taken once only, however often the modes are scanned).
uint8_t *palette_buffer;

int VESA_SetMode(vid_info *v, video_mode *mode);
void VESA_Present(vid_info *v, video_mode *mode, pixelrect *rects);
void VESA_LoadPalette(vid_info *v, video_mode *mode, const uint8_t *palette);
void VESA_PutDirectRect(vid_info *v, video_mode *mode, int x, int y, const uint8_t *pixels,
                        int width, int height);
void VESA_RestoreDirectRect(vid_info *v, video_mode *mode, int x, int y, int width, int height);

uint16_t Word(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Dword(const uint8_t *p) { return uint32_t(Word(p)) | uint32_t(Word(p + 2)) << 16; }

// An INT 10h VBE call through the shared block; true when AX is 004Fh.
bool Vbe(uint16_t function, uint16_t bx, uint16_t cx, uint16_t dx, void *block = nullptr) {
  dos_sharedregs = {};
  dos_sharedregs.eax = function;
  dos_sharedregs.ebx = bx;
  dos_sharedregs.ecx = cx;
  dos_sharedregs.edx = dx;
  if (block) {
    dos_sharedregs.es = uint16_t(dos_linearaddr(block) >> 4);
    dos_sharedregs.edi = dos_linearaddr(block) & 15;
  }
  dos_realint(0x10);
  return Reg_X(dos_sharedregs.eax) == VBE_OK;
}

// Polls the input status register until the display is enabled (bit 0
// clear), so that a new display start is taken at the next frame.
void VGA_WaitDisplay() { VGA_WaitStatus(0, STATUS_DISPLAY); }

// Shows the page that starts offset bytes into video memory.
void SetDisplayStart(uint16_t bx, int32_t offset) {
  int32_t row = vga.row_bytes;
  Vbe(0x4F07, bx, uint16_t(offset % row), uint16_t(offset / row));
}

// Banked: moves window A onto the page.
void SetWindow(int page) {
  Vbe(0x4F05, 0, 0, uint16_t(page * V.extra->window_step));
}

// Function 4F01h: whether the mode is one this driver can draw (8-bit
// packed graphics, at most 2040x1200, linear or else exactly 320x200, a
// page that fits the adapter's memory).
bool VESA_GetModeInfo(uint16_t mode, vesa_mode_info *info) {
  auto *b = static_cast<uint8_t *>(dos_getmemory(256));
  if (!b) return false;
  bool ok = Vbe(0x4F01, 0, mode, 0, b);
  info->attributes = Word(b + 0);
  info->granularity_kb = Word(b + 4);
  info->row_bytes = Word(b + 16);
  info->width = Word(b + 18);
  info->height = Word(b + 20);
  int pages = b[29];
  info->page_count = pages == 0 ? 1 : pages <= 2 ? pages : 3;
  info->window_segment = (b[2] & 0x05) ? Word(b + 8) : Word(b + 10);
  info->physical_base = Dword(b + 40);
  int bits = b[25];
  dos_freememory(b);
  if (!ok || bits != 8 || info->width > 2040 || info->height > 1200) return false;
  if ((info->attributes & ATTR_SUPPORTED_COLOUR_GRAPHICS) != ATTR_SUPPORTED_COLOUR_GRAPHICS)
    return false;
  if (!(info->attributes & ATTR_LINEAR) && (info->width != 320 || info->height != 200))
    return false;
  return info->width > 0 && info->height > 0 && info->row_bytes >= info->width &&
         uint64_t(info->row_bytes) * uint64_t(info->height) <= V.video_memory;
}

// Fills the next entry from a usable mode: false when it cannot be used
// after all (its frame buffer does not map, its window cannot hold a
// page).  Pages lie a page apart in a linear frame buffer and 64 KB apart
// behind the window, and only as many as the memory holds are used.
bool AddMode(int index, uint16_t number, const vesa_mode_info &info) {
  vesa_mode_extra &e = V.extras[index];
  e = vesa_mode_extra{};
  uint32_t page = uint32_t(info.row_bytes) * uint32_t(info.height);
  bool linear = info.attributes & ATTR_LINEAR;
  uint32_t stride = page;
  if (!linear) {
    int g = info.granularity_kb;
    if (page > WINDOW_BYTES || g <= 0 || g > 64 || 64 % g != 0) return false;
    stride = WINDOW_BYTES;
    e.window_step = 64 / g;
  }
  int page_count = info.page_count;
  if (uint64_t(page_count) * stride > V.video_memory) page_count = int(V.video_memory / stride);
  if (page_count < 1) page_count = 1;
  if (linear) {
    uint32_t length = uint32_t(page_count) * page;
    if (length < LINEAR_MAP_BYTES) length = LINEAR_MAP_BYTES;
    uint32_t mapped;
    if (dpmi_map_physical(info.physical_base, length, &mapped) != 0) return false;
    e.base = static_cast<uint8_t *>(dos_nearptr(mapped));
    e.vbe_mode = number | VBE_LINEAR;
  } else {
    e.base = static_cast<uint8_t *>(dos_nearptr(uint32_t(info.window_segment) * 16));
    e.vbe_mode = number;
  }
  for (int p = 0; p < 3; p++) e.page_offset[p] = int32_t(uint32_t(p) * stride);
  e.not_vga_compatible = (info.attributes & ATTR_NOT_VGA_COMPATIBLE) ? 1 : 0;

  char *name = V.names[index];
  const char *format = info.width < 1000 ? (info.height < 1000 ? "%3dx%3d" : "%3dx%4d")
                                         : (info.height < 1000 ? "%4dx%3d" : "%4dx%4d");
  std::snprintf(name, sizeof V.names[index], format, info.width, info.height);

  video_mode &m = V.modes[index];
  m = video_mode{};
  m.name = name;
  m.header = index == 0 ? "    ********* VESA modes *********    " : nullptr;
  m.width = info.width;
  m.height = info.height;
  m.aspect = float(info.height) / float(info.width) * (4.0f / 3.0f);
  m.row_stride = info.row_bytes;
  m.page_count = page_count;
  m.extra = &e;
  m.set_mode = VESA_SetMode;
  m.present = VESA_Present;
  m.load_palette = VESA_LoadPalette;
  m.put_direct_rect = linear ? VGA_PutDirectRect : VESA_PutDirectRect;
  m.restore_direct_rect = linear ? VGA_RestoreDirectRect : VESA_RestoreDirectRect;
  return true;
}
int VESA_SetMode(vid_info *v, video_mode *mode) {
  auto *e = static_cast<vesa_mode_extra *>(mode->extra);
  v->page_count = vid_nopageflip->number != 0 ? 1 : mode->page_count;
  if (!VGA_AllocBuffers(v, v->page_count == 1)) return -1;
  if (vga.last_set) VGA_ClearScreen();
  if (!Vbe(0x4F02, uint16_t(e->vbe_mode), 0, 0)) return 0;

  V.extra = e;
  V.banked = !(e->vbe_mode & VBE_LINEAR);
  vga.screen_base = e->base;
  vga.width = mode->width;
  vga.height = mode->height;
  vga.planar = 0;
  vga.row_bytes = mode->row_stride;
  VGA_TakeColormap(v);
  V.retrace_toggles = VGA_StatusToggles(STATUS_RETRACE);
  V.display_toggles = VGA_StatusToggles(STATUS_DISPLAY);

  bool automatic = vid_wait_override->number == 0;
  V.displayed = 0;
  if (!e->not_vga_compatible && v->page_count == 3 && V.display_toggles && automatic) {
    Cvar_Assign("vid_wait", "2");
    V.draw = 1;
  } else if (v->page_count == 1 && automatic) {
    Cvar_Assign("vid_wait", "0");
    V.draw = 0;
  } else {
    Cvar_Assign("vid_wait", "1");
    V.draw = v->page_count > 1 ? 1 : 0;
  }
  SetDisplayStart(0x0080, e->page_offset[V.displayed]);
  if (V.banked) {
    SetWindow(V.draw);
    V.page_base = e->base;
  } else {
    V.page_base = e->base + e->page_offset[V.draw];
  }

  if (v->page_count > 1) {
    v->buffer = V.page_base;
    v->con_buffer = V.page_base;
    v->con_row_stride = v->row_stride;
    // The direct rectangles belong on the page being shown.
    v->direct = V.banked ? e->base : e->base + e->page_offset[V.displayed];
  } else {
    v->row_stride = v->width;
    v->con_row_stride = v->width;
    v->direct = V.page_base;
  }
  v->con_width = v->width;
  v->con_height = v->height;
  v->warp_max_width = 320;
  v->warp_max_height = 200;

  vga.last_set = mode;
  VGA_StartSurfaceCache();
  return 1;
}

void VESA_Present(vid_info *v, video_mode *, pixelrect *rects) {
  vesa_mode_extra *e = V.extra;
  if (v->page_count == 1) {
    if (V.retrace_toggles && vid_wait->number == 1) VGA_WaitRetrace();
    VGA_CopyRects(v, V.page_base, vga.row_bytes, rects);
    return;
  }
  uint16_t bx = 0;
  if (vid_wait->number == 1)
    bx = 0x0080;
  else if (vid_wait->number == 2 && V.display_toggles)
    VGA_WaitDisplay();
  SetDisplayStart(bx, e->page_offset[V.draw]);
  V.displayed = V.draw;
  if (++V.draw >= v->page_count) V.draw = 0;
  if (V.banked) {
    SetWindow(V.draw);
    return;
  }
  v->direct = e->base + e->page_offset[V.displayed];
  V.page_base = e->base + e->page_offset[V.draw];
  v->buffer = V.page_base;
  v->con_buffer = V.page_base;
}

void VESA_LoadPalette(vid_info *v, video_mode *mode, const uint8_t *palette) {
  if (uint8_t *t = palette_buffer) {
    for (int i = 0; i < 256; i++) {
      t[i * 4] = uint8_t(palette[i * 3 + 2] >> 2);
      t[i * 4 + 1] = uint8_t(palette[i * 3 + 1] >> 2);
      t[i * 4 + 2] = uint8_t(palette[i * 3] >> 2);
    }
    if (Vbe(0x4F09, 0, 256, 0, t)) return;
  }
  Con_DevMessage(DEVFLAG_RENDERER, "Unable to load VESA palette. Using fallback.\n");
  VGA_LoadPalette(v, mode, palette);
}

// Banked: the window shows the displayed page while the rectangle is
// drawn, then the draw page again.
void VESA_PutDirectRect(vid_info *v, video_mode *mode, int x, int y, const uint8_t *pixels,
                        int width, int height) {
  if (!v->direct) return;
  SetWindow(V.displayed);
  VGA_PutDirectRect(v, mode, x, y, pixels, width, height);
  SetWindow(V.draw);
}

void VESA_RestoreDirectRect(vid_info *v, video_mode *mode, int x, int y, int width, int height) {
  if (!v->direct) return;
  SetWindow(V.displayed);
  VGA_RestoreDirectRect(v, mode, x, y, width, height);
  SetWindow(V.draw);
}
}  // namespace

void VID_InitExtra() {
  V = vesa_state{};
  auto *info = static_cast<uint8_t *>(dos_getmemory(512));
  if (!info) {
    Con_PlainMessage("VID_InitExtra: Unable to allocate low memory.\n");
    return;
  }
  std::memcpy(info, "VBE2", 4);
  if (!Vbe(0x4F00, 0, 0, 0, info) || info[5] < 2) {
    dos_freememory(info);
    return;
  }
  Con_PlainMessage("VESA 2.0 compliant adapter:\n%s\n",
                   static_cast<const char *>(dos_segoff_to_near(Dword(info + 6))));
  V.video_memory = uint32_t(Word(info + 18)) * 0x10000;

  // The list lies in the first megabyte, ended by FFFFh; a list that runs
  // to its end without one ends there.
  auto *list = static_cast<const uint8_t *>(dos_segoff_to_near(Dword(info + 14)));
  int count = 0;
  for (uint32_t at = dos_linearaddr(list); at + 2 <= 0x100000 && count < MAX_VESA_MODES;
       at += 2) {
    uint16_t number = Word(static_cast<const uint8_t *>(dos_nearptr(at)));
    if (number == 0xFFFF) break;
    vesa_mode_info mode;
    if (VESA_GetModeInfo(number, &mode) && AddMode(count, number, mode)) count++;
  }
  if (count) {
    for (int i = 0; i + 1 < count; i++) V.modes[i].next = &V.modes[i + 1];
    VID_PrependModes(&V.modes[0], &V.modes[count - 1], count);
    if (!palette_buffer) palette_buffer = static_cast<uint8_t *>(dos_getmemory(1024));
  }
  dos_freememory(info);
}
