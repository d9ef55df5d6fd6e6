// The VGA driver: the standard 320x200 mode and ten planar modes
// programmed register by register over BIOS mode 13h, each drawn into a
// linear back buffer that the present step copies to the screen.
#include "render_sw/vid_vga.h"

#include <cstring>

#include "core/console.h"
#include "core/cvar.h"
#include "core/dos.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"
#include "render_sw/render.h"

// Sets up the VGA modes and moves finished frames, palettes and small direct rectangles to the
// screen. VGA_InitModes links the mode table into the mode list, and the function pointers in each
// entry lead back here. VGA_SetMode allocates the memory block, programs the hardware, records the
// screen layout in vga and then starts the surface cache. The present and rectangle routines read
// that layout, so they rely on a completed mode set. The VESA driver fills the same vga state and
// shares the allocation, copy, wait and palette helpers.
vga_driver_state vga;

namespace {
// --- register programs --------------------------------------------------
// Each runs after the BIOS has set mode 13h.  Commands: 1 port value;
// 2 port and or; 3 port index|value << 8; 0 ends.
const uint32_t kNoProgram[] = {0};

// Command 2 acts on a data port, so a command 1 must select the index first. Here index 4 is
// selected through 0x3C4, then the pair 0xF7, 0x04 clears bit 3 and sets bit 2 while the other
// bits stay as the BIOS left them.
const uint32_t kMode320x200[] = {
    1, 0x3C4, 0x00, 1, 0x3C5, 0x01, 1, 0x3C4, 0x04, 2, 0x3C5, 0xF7, 0x04, 1, 0x3CE, 0x05,
    2, 0x3CF, 0xEC, 0x00, 1, 0x3CE, 0x06, 2, 0x3CF, 0xFD, 0x00, 1, 0x3C4, 0x00, 1, 0x3C5, 0x03,
    1, 0x3D4, 0x14, 2, 0x3D5, 0xBF, 0x00, 1, 0x3D4, 0x17, 2, 0x3D5, 0xFF, 0x40, 0};

// The step on index 0x11 clears bit 7, which write-protects CRTC registers 0 to 7. It has to come
// before the writes to indexes 0 to 5, or those would be ignored.
const uint32_t kMode360x200[] = {
    1, 0x3C4, 0x00, 1, 0x3C5, 0x01, 3, 0x3C4, 0x0604, 1, 0x3C2, 0x67, 1, 0x3C4, 0x00,
    1, 0x3C5, 0x03, 1, 0x3D4, 0x11, 2, 0x3D5, 0x7F, 0x00, 1, 0x3D4, 0x14, 2, 0x3D5, 0xBF, 0x00,
    1, 0x3D4, 0x17, 2, 0x3D5, 0xFF, 0x40, 3, 0x3D4, 0x6B00, 3, 0x3D4, 0x5901, 3, 0x3D4, 0x5A02,
    3, 0x3D4, 0x8E03, 3, 0x3D4, 0x5E04, 3, 0x3D4, 0x8A05, 3, 0x3D4, 0x3013, 0};

const uint32_t kMode320x240[] = {
    1, 0x3C4, 0x00, 1, 0x3C5, 0x01, 1, 0x3C4, 0x04, 2, 0x3C5, 0xF7, 0x04, 1, 0x3CE, 0x05,
    2, 0x3CF, 0xEC, 0x00, 1, 0x3CE, 0x06, 2, 0x3CF, 0xFD, 0x00, 1, 0x3C4, 0x00, 1, 0x3C5, 0x03,
    1, 0x3D4, 0x11, 2, 0x3D5, 0x7F, 0x00, 3, 0x3D4, 0x0D06, 3, 0x3D4, 0x3E07, 3, 0x3D4, 0x4109,
    3, 0x3D4, 0xEA10, 3, 0x3D4, 0xAC11, 3, 0x3D4, 0xDF12, 3, 0x3D4, 0x0014, 3, 0x3D4, 0xE715,
    3, 0x3D4, 0x0616, 3, 0x3D4, 0xE317, 0};

const uint32_t kMode360x240[] = {
    1, 0x3C4, 0x00, 1, 0x3C5, 0x01, 3, 0x3C4, 0x0604, 1, 0x3C2, 0xE7, 1, 0x3C4, 0x00,
    1, 0x3C5, 0x03, 1, 0x3D4, 0x11, 2, 0x3D5, 0x7F, 0x00, 3, 0x3D4, 0x6B00, 3, 0x3D4, 0x5901,
    3, 0x3D4, 0x5A02, 3, 0x3D4, 0x8E03, 3, 0x3D4, 0x5E04, 3, 0x3D4, 0x8A05, 3, 0x3D4, 0x0D06,
    3, 0x3D4, 0x3E07, 3, 0x3D4, 0x4109, 3, 0x3D4, 0xEA10, 3, 0x3D4, 0xAC11, 3, 0x3D4, 0xDF12,
    3, 0x3D4, 0x3013, 3, 0x3D4, 0x0014, 3, 0x3D4, 0xE715, 3, 0x3D4, 0x0616, 3, 0x3D4, 0xE317,
    0};

const uint32_t kMode320x350[] = {
    1, 0x3C4, 0x00, 1, 0x3C5, 0x01, 1, 0x3C4, 0x04, 2, 0x3C5, 0xF7, 0x04, 1, 0x3CE, 0x05,
    2, 0x3CF, 0xEF, 0x00, 1, 0x3CE, 0x06, 2, 0x3CF, 0xFD, 0x00, 1, 0x3C2, 0xA3, 1, 0x3C4, 0x00,
    1, 0x3C5, 0x03, 1, 0x3D4, 0x11, 2, 0x3D5, 0x7F, 0x00, 1, 0x3D4, 0x09, 2, 0x3D5, 0xE0, 0x00,
    1, 0x3D4, 0x14, 2, 0x3D5, 0xBF, 0x00, 1, 0x3D4, 0x17, 2, 0x3D5, 0xFF, 0x40,
    3, 0x3D4, 0xBF06, 3, 0x3D4, 0x1F07, 3, 0x3D4, 0x8310, 3, 0x3D4, 0x8511, 3, 0x3D4, 0x5D12,
    3, 0x3D4, 0x6315, 3, 0x3D4, 0xBA16, 0};

const uint32_t kMode360x350[] = {
    1, 0x3C4, 0x00, 1, 0x3C5, 0x01, 3, 0x3C4, 0x0604, 1, 0x3C2, 0xA7, 1, 0x3C4, 0x00,
    1, 0x3C5, 0x03, 1, 0x3D4, 0x11, 2, 0x3D5, 0x7F, 0x00, 1, 0x3D4, 0x09, 2, 0x3D5, 0xE0, 0x00,
    1, 0x3D4, 0x14, 2, 0x3D5, 0xBF, 0x00, 1, 0x3D4, 0x17, 2, 0x3D5, 0xFF, 0x40,
    3, 0x3D4, 0x6B00, 3, 0x3D4, 0x5901, 3, 0x3D4, 0x5A02, 3, 0x3D4, 0x8E03, 3, 0x3D4, 0x5E04,
    3, 0x3D4, 0x8A05, 3, 0x3D4, 0xBF06, 3, 0x3D4, 0x1F07, 3, 0x3D4, 0x8310, 3, 0x3D4, 0x8511,
    3, 0x3D4, 0x5D12, 3, 0x3D4, 0x3013, 3, 0x3D4, 0x6315, 3, 0x3D4, 0xBA16, 0};

const uint32_t kMode320x400[] = {
    1, 0x3C4, 0x00, 1, 0x3C5, 0x01, 1, 0x3C4, 0x04, 2, 0x3C5, 0xF7, 0x04, 1, 0x3CE, 0x05,
    2, 0x3CF, 0xEF, 0x00, 1, 0x3CE, 0x06, 2, 0x3CF, 0xFD, 0x00, 1, 0x3C4, 0x00, 1, 0x3C5, 0x03,
    1, 0x3D4, 0x09, 2, 0x3D5, 0xE0, 0x00, 1, 0x3D4, 0x14, 2, 0x3D5, 0xBF, 0x00, 1, 0x3D4, 0x17,
    2, 0x3D5, 0xFF, 0x40, 0};

const uint32_t kMode360x400[] = {
    1, 0x3C4, 0x00, 1, 0x3C5, 0x01, 3, 0x3C4, 0x0604, 1, 0x3C2, 0x67, 1, 0x3C4, 0x00,
    1, 0x3C5, 0x03, 1, 0x3D4, 0x11, 2, 0x3D5, 0x7F, 0x00, 1, 0x3D4, 0x09, 2, 0x3D5, 0xE0, 0x00,
    1, 0x3D4, 0x14, 2, 0x3D5, 0xBF, 0x00, 1, 0x3D4, 0x17, 2, 0x3D5, 0xFF, 0x40,
    3, 0x3D4, 0x6B00, 3, 0x3D4, 0x5901, 3, 0x3D4, 0x5A02, 3, 0x3D4, 0x8E03, 3, 0x3D4, 0x5E04,
    3, 0x3D4, 0x8A05, 3, 0x3D4, 0x3013, 0};

const uint32_t kMode320x480[] = {
    1, 0x3C4, 0x00, 1, 0x3C5, 0x01, 1, 0x3C4, 0x04, 2, 0x3C5, 0xF7, 0x04, 1, 0x3CE, 0x05,
    2, 0x3CF, 0xEF, 0x00, 1, 0x3CE, 0x06, 2, 0x3CF, 0xFD, 0x00, 1, 0x3C4, 0x00, 1, 0x3C5, 0x03,
    1, 0x3D4, 0x11, 2, 0x3D5, 0x7F, 0x00, 1, 0x3D4, 0x09, 2, 0x3D5, 0xE0, 0x00, 1, 0x3D4, 0x14,
    2, 0x3D5, 0xBF, 0x00, 1, 0x3D4, 0x17, 2, 0x3D5, 0xFF, 0x40, 3, 0x3D4, 0x0D06,
    3, 0x3D4, 0x3E07, 3, 0x3D4, 0xEA10, 3, 0x3D4, 0xAC11, 3, 0x3D4, 0xDF12, 3, 0x3D4, 0xE715,
    3, 0x3D4, 0x0616, 0};

const uint32_t kMode360x480[] = {
    1, 0x3C4, 0x00, 1, 0x3C5, 0x01, 3, 0x3C4, 0x0604, 1, 0x3C2, 0xE7, 1, 0x3C4, 0x00,
    1, 0x3C5, 0x03, 1, 0x3D4, 0x11, 2, 0x3D5, 0x7F, 0x00, 3, 0x3D4, 0x6B00, 3, 0x3D4, 0x5901,
    3, 0x3D4, 0x5A02, 3, 0x3D4, 0x8E03, 3, 0x3D4, 0x5E04, 3, 0x3D4, 0x8A05, 3, 0x3D4, 0x0D06,
    3, 0x3D4, 0x3E07, 3, 0x3D4, 0x4009, 3, 0x3D4, 0xEA10, 3, 0x3D4, 0xAC11, 3, 0x3D4, 0xDF12,
    3, 0x3D4, 0x3013, 3, 0x3D4, 0x0014, 3, 0x3D4, 0xE715, 3, 0x3D4, 0x0616, 3, 0x3D4, 0xE317,
    0};

// Each kModes entry points at the element with its own position, so the two tables must keep the
// same order. The leading 1 asks VGA_AllocBuffers for a back buffer.
vga_mode_extra kExtra[] = {
    {1, kNoProgram},   {1, kMode320x200}, {1, kMode360x200}, {1, kMode320x240},
    {1, kMode360x240}, {1, kMode320x350}, {1, kMode360x350}, {1, kMode320x400},
    {1, kMode360x400}, {1, kMode320x480}, {1, kMode360x480},
};

// The order must match the last five function pointers of video_mode, because the table below is
// filled by position.
#define VGA_HANDLERS \
  VGA_SetMode, VGA_Present, VGA_LoadPalette, VGA_PutDirectRect, VGA_RestoreDirectRect

// The 360-wide modes have a stride of 384, which is 360 rounded up to a multiple of 32. Aspect is
// height / width * 4/3, so 320x240 gives 1.0. The null links are filled in by VGA_InitModes.
video_mode kModes[] = {
    {nullptr, "320x200", "    ***** standard VGA modes *****    ", 320, 200, 0.833333f, 320, 0, 1,
     &kExtra[0], VGA_HANDLERS},
    {nullptr, "320x200", "    ***** Mode X-style modes *****    ", 320, 200, 0.833333f, 320, 1, 1,
     &kExtra[1], VGA_HANDLERS},
    {nullptr, "360x200", nullptr, 360, 200, 0.740741f, 384, 1, 1, &kExtra[2], VGA_HANDLERS},
    {nullptr, "320x240", nullptr, 320, 240, 1.0f, 320, 1, 1, &kExtra[3], VGA_HANDLERS},
    {nullptr, "360x240", nullptr, 360, 240, 0.888889f, 384, 1, 1, &kExtra[4], VGA_HANDLERS},
    {nullptr, "320x350", nullptr, 320, 350, 1.458333f, 320, 1, 1, &kExtra[5], VGA_HANDLERS},
    {nullptr, "360x350", nullptr, 360, 350, 1.296296f, 384, 1, 1, &kExtra[6], VGA_HANDLERS},
    {nullptr, "320x400", nullptr, 320, 400, 1.666667f, 320, 1, 1, &kExtra[7], VGA_HANDLERS},
    {nullptr, "360x400", nullptr, 360, 400, 1.481481f, 384, 1, 1, &kExtra[8], VGA_HANDLERS},
    {nullptr, "320x480", nullptr, 320, 480, 2.0f, 320, 1, 1, &kExtra[9], VGA_HANDLERS},
    {nullptr, "360x480", nullptr, 360, 480, 1.777778f, 384, 1, 1, &kExtra[10], VGA_HANDLERS},
};
#undef VGA_HANDLERS
constexpr int kModeCount = sizeof kModes / sizeof kModes[0];

enum : uint16_t {
  MISC_OUTPUT = 0x3C2,
  SEQ_INDEX = 0x3C4,
  SEQ_DATA = 0x3C5,
  DAC_WRITE_INDEX = 0x3C8,
  DAC_DATA = 0x3C9,
  GC_INDEX = 0x3CE,
  GC_DATA = 0x3CF,
  INPUT_STATUS = 0x3DA,
};
enum : uint8_t { SEQ_MAP_MASK = 2, GC_READ_MAP = 4, STATUS_RETRACE = 8 };

// The "video" block: its hunk high mark, where the surface cache lies.
struct video_block {
  bool exists;
  // Taken just before the block is allocated, so freeing back to it releases the depth buffer,
  // cache and back buffer together.
  int high_mark;
  // Points inside the block, directly after the depth buffer, and becomes stale when the block is
  // freed.
  uint8_t *cache;
  int cache_size;
};
video_block block;

// What a direct rectangle covered: 24 bytes a row, 48 rows (24 doubled).
uint8_t save_area[24 * 48];

// Returns a shift count, not just a flag. 320x400 (1.67) and both 480-line modes give 1, while
// 360x400 (1.48) and the 350-line modes give 0.
int LineDoubling(const vid_info *v) { return v->aspect > 1.5f ? 1 : 0; }

// Takes one bit per plane, so 0x0F writes all four planes at once.
void SetMapMask(uint8_t mask) {
  dos_writeport8(SEQ_INDEX, SEQ_MAP_MASK);
  dos_writeport8(SEQ_DATA, mask);
}

// Takes a plane number from 0 to 3, unlike the bit mask above, since reads come from one plane at
// a time.
void SetReadMap(uint8_t plane) {
  dos_writeport8(GC_INDEX, GC_READ_MAP);
  dos_writeport8(GC_DATA, plane);
}

// Whether the rectangle's rows and bytes lie on the screen page.
bool OnScreen(int x, int first_row, int width, int rows) {
  // In a planar mode one byte address covers four pixels. With 80-byte rows, a 24-pixel rectangle
  // at x 300 needs columns 75 to 80, and 75 + 6 is over 80, so it is refused.
  int bytes = vga.planar ? width / 4 : width;
  int column = vga.planar ? x / 4 : x;
  return x >= 0 && first_row >= 0 && column + bytes <= vga.row_bytes &&
         first_row + rows <= vga.height;
}

// Saves what lies under the rectangle on the visible screen (when pixels
// is given, replacing it by the bitmap) or puts the saved bytes back.
void DirectRect(vid_info *v, int x, int y, const uint8_t *pixels, int width, int height) {
  int doubling = LineDoubling(v);
  // A height of 24 becomes 48 rows when doubled, which is exactly what save_area holds.
  int rows = height << doubling;
  if (vga.planar) {
    if (!OnScreen(x, y, width, rows)) return;
    // Going plane by plane needs the port set-up only four times for the rectangle, not once per
    // pixel.
    for (int p = 0; p < 4; p++) {
      SetMapMask(uint8_t(1 << p));
      // Only saving reads the screen; putting the bytes back needs just the write mask.
      if (pixels) SetReadMap(uint8_t(p));
      for (int line = 0; line < rows; line++) {
        // The division drops the low two bits of x, so x 18 starts at pixel 16.
        uint8_t *dest = v->direct + (y + line) * vga.row_bytes + x / 4;
        uint8_t *save = save_area + line * 24;
        const uint8_t *bitmap = pixels ? pixels + (line >> doubling) * 24 : nullptr;
        for (int k = 0; k < width / 4; k++) {
          if (bitmap) {
            // The screen byte must be saved before the next line overwrites it. Byte k of plane p
            // is pixel 4 * k + p of the row.
            save[4 * k + p] = dest[k];
            dest[k] = bitmap[4 * k + p];
          } else {
            dest[k] = save[4 * k + p];
          }
        }
      }
    }
    return;
  }
  int top = y << doubling;
  if (!OnScreen(x, top, width, rows)) return;
  for (int line = 0; line < rows; line++) {
    uint8_t *dest = v->direct + (top + line) * vga.row_bytes + x;
    uint8_t *save = save_area + line * 24;
    if (pixels) {
      // Save first, then draw; the reverse order would save the bitmap itself.
      std::memcpy(save, dest, size_t(width));
      std::memcpy(dest, pixels + (line >> doubling) * width, size_t(width));
    } else {
      std::memcpy(dest, save, size_t(width));
    }
  }
}
}  // namespace

// Walks the program with a pointer that moves on by the length of each command: 3, 4 and 3 words
// for commands 1, 2 and 3.
void VideoRegisterSet(const uint32_t *program) {
  for (;;) {
    switch (*program) {
      case 0:
        return;
      case 1:
        dos_writeport8(uint16_t(program[1]), uint8_t(program[2]));
        program += 3;
        break;
      case 2: {
        // The port is read, masked with the third word and combined with the fourth. A value of
        // 0x0E with 0xF7 and 0x04 becomes 0x06.
        uint16_t port = uint16_t(program[1]);
        uint8_t value = dos_readport8(port);
        dos_writeport8(port, uint8_t((value & program[2]) | program[3]));
        program += 4;
        break;
      }
      case 3:
        // The low byte goes to the index port and the high byte to the port after it: 0x0604 on
        // 0x3C4 writes 0x04 there and 0x06 to 0x3C5.
        dos_writeport8(uint16_t(program[1]), uint8_t(program[2]));
        dos_writeport8(uint16_t(program[1] + 1), uint8_t(program[2] >> 8));
        program += 3;
        break;
      default:
        Sys_Fatal("VideoRegisterSet: Invalid command");
    }
  }
}

void VGA_InitModes() {
  for (int i = 0; i + 1 < kModeCount; i++) kModes[i].next = &kModes[i + 1];
  // A fresh start: the hunk the block lived on was set up again.
  block = video_block{};
  // Clears last_set too, so VGA_ClearScreen does nothing until a mode has been set.
  vga = vga_driver_state{};
  VID_PrependModes(&kModes[0], &kModes[kModeCount - 1], kModeCount);
}

// Expects v to hold the new mode's width, height and row stride already. Returns 0 before anything
// is freed, so the old block survives a refusal.
int VGA_AllocBuffers(vid_info *v, int needs_back_buffer) {
  if (!VID_ModeFits(v->width, v->height, v->row_stride, needs_back_buffer)) {
    Con_PlainMessage("Not enough memory for video mode\n");
    // With no last mode recorded, the next mode set skips clearing the old screen.
    vga.last_set = nullptr;
    return 0;
  }
  // Two bytes of depth per pixel: 320x200 takes 128000 bytes.
  int depth = v->width * v->height * 2;
  int cache = D_SurfaceCacheSize(v->width, v->height);
  // The back buffer gets one row more than the mode shows.
  int size = depth + cache + (needs_back_buffer ? v->row_stride * (v->height + 1) : 0);
  if (block.exists) {
    // The cache lies inside the old block, so it is reset before that memory is released.
    D_ResetSurfaceCache();
    Hunk_FreeToHighMark(block.high_mark);
  }
  block.high_mark = Hunk_TakeHighMark();
  auto *base = static_cast<uint8_t *>(Hunk_HighAllocName(size, "video"));
  // The memory check allowed it, so only a hunk filled beyond the game's
  // floor refuses; the old block is gone by then.
  if (!base) Sys_Fatal("VGA_AllocBuffers: no room for the %d-byte video block", size);
  block.exists = true;
  d_pzbuffer = reinterpret_cast<uint16_t *>(base);
  block.cache = base + depth;
  block.cache_size = cache;
  // Without a back buffer v->buffer is left alone, and the caller must point it at a video page,
  // as the VESA driver does.
  if (needs_back_buffer) {
    v->buffer = base + depth + cache;
    v->con_buffer = v->buffer;
  }
  return 1;
}

void VGA_ClearScreen() {
  if (!vga.last_set || !vga.screen_base) return;
  // With all planes enabled each byte clears four pixels, so 80 * 240 bytes are enough for
  // 320x240.
  if (vga.planar) SetMapMask(0x0F);
  std::memset(vga.screen_base, 0, size_t(vga.row_bytes) * size_t(vga.height));
}

int VGA_SetMode(vid_info *v, video_mode *mode) {
  const auto *extra = static_cast<const vga_mode_extra *>(mode->extra);
  // Allocation comes before any hardware access, so a failure leaves the old picture mode running.
  if (!VGA_AllocBuffers(v, extra->needs_back_buffer)) return -1;
  // Uses the old mode's base and size, so it must run before the vga fields change below.
  if (vga.last_set) VGA_ClearScreen();

  dos_realregs regs{};
  regs.eax = 0x0013;
  dos_realint_with(0x10, &regs, &regs);
  vga.screen_base = static_cast<uint8_t *>(dos_nearptr(0xA0000));
  v->direct = vga.screen_base;
  // Must follow the BIOS call, because the read-modify-write commands build on the register values
  // of mode 13h.
  VideoRegisterSet(extra->program);

  v->page_count = 1;
  vga.width = (mode->width + 31) & ~31;
  vga.height = mode->height;
  vga.planar = mode->planar;
  // A planar row takes a quarter of the stride in address space: 384 gives 96 bytes.
  vga.row_bytes = mode->planar ? mode->row_stride / 4 : mode->row_stride;

  VGA_TakeColormap(v);
  v->warp_max_width = 320;
  v->warp_max_height = 200;
  v->con_buffer = v->buffer;
  v->con_row_stride = v->row_stride;
  v->con_width = v->width;
  v->con_height = v->height;

  // Set before the clear, which returns at once while last_set is null.
  vga.last_set = mode;
  VGA_ClearScreen();
  Cvar_Assign("vid_wait", vid_wait_override->number != 0 ? "1" : "0");
  VGA_StartSurfaceCache();
  return 1;
}

void VGA_TakeColormap(vid_info *v) {
  v->colormap = host_colormap;
  if (host_colormap) {
    // Reads a little-endian 32-bit count byte by byte and subtracts it from 256, so a stored 32
    // gives 224. Without a colour map the previous first_fullbright stays.
    const uint8_t *w = host_colormap + 8192;
    v->first_fullbright = 256 - int32_t(uint32_t(w[0]) | uint32_t(w[1]) << 8 |
                                        uint32_t(w[2]) << 16 | uint32_t(w[3]) << 24);
  }
}

// Hands over the cache part of the current block, so VGA_AllocBuffers must have succeeded first.
void VGA_StartSurfaceCache() { D_StartSurfaceCache(block.cache, block.cache_size); }

// A busy poll of the input status register, given up after 0.1 s of the
// clock so that a display whose retrace bit never rises cannot hang it.
int VGA_WaitStatus(uint8_t value, uint8_t mask) {
  double start = Sys_Seconds();
  do {
    // The clock is read only after each 100000 polls, so the wait can run somewhat past the limit.
    // The value must lie within the mask, or it can never match.
    for (int i = 0; i < 100000; i++)
      if ((dos_readport8(INPUT_STATUS) & mask) == value) return 1;
  } while (Sys_Seconds() - start < 0.1);
  return 0;
}

// The result is ignored: after a timeout the caller simply goes on. If retrace is already under
// way it returns at once.
void VGA_WaitRetrace() { VGA_WaitStatus(STATUS_RETRACE, STATUS_RETRACE); }

// Waits for the bit to be clear, then set, and so on for ten waits. A stuck bit fails by the
// second wait, which tells the caller not to depend on it.
int VGA_StatusToggles(uint8_t mask) {
  uint8_t expected = 0;
  for (int i = 0; i < 10; i++) {
    if (!VGA_WaitStatus(expected, mask)) return 0;
    expected ^= mask;
  }
  return 1;
}

void VGA_CopyRects(const vid_info *v, uint8_t *screen, int screen_stride, pixelrect *rects) {
  for (pixelrect *r = rects; r; r = r->next) {
    // A rectangle that leaves the frame is skipped whole, not clipped: at width 320, x 300 with
    // width 24 is dropped.
    if (r->x < 0 || r->y < 0 || r->width <= 0 || r->height <= 0 || r->x + r->width > v->width ||
        r->y + r->height > v->height)
      continue;
    D_CopyRect(v->buffer + r->y * v->row_stride + r->x, screen + r->y * screen_stride + r->x,
               r->width, r->height, v->row_stride, screen_stride);
  }
}

void VGA_Present(vid_info *v, video_mode *, pixelrect *rects) {
  if (vid_wait->number == 1) VGA_WaitRetrace();
  // Planar modes copy the whole back buffer and ignore the rectangle list.
  if (vga.planar) {
    D_CopyToModeX(v->buffer);
    return;
  }
  VGA_CopyRects(v, vga.screen_base, vga.row_bytes, rects);
}

void VGA_LoadPalette(vid_info *, video_mode *, const uint8_t *palette) {
  // The index is written once, since the DAC moves on by itself after every three colour bytes.
  dos_writeport8(DAC_WRITE_INDEX, 0);
  // The DAC takes 6-bit components here, so 255 becomes 63.
  for (int i = 0; i < 768; i++) dos_writeport8(DAC_DATA, uint8_t(palette[i] >> 2));
}

void VGA_PutDirectRect(vid_info *v, video_mode *, int x, int y, const uint8_t *pixels, int width,
                       int height) {
  DirectRect(v, x, y, pixels, width, height);
}

void VGA_RestoreDirectRect(vid_info *v, video_mode *, int x, int y, int width, int height) {
  // The null bitmap selects the restore path. Position and size must be those of the last put,
  // because save_area holds just one rectangle.
  DirectRect(v, x, y, nullptr, width, height);
}
