// The stand-in's video adapter seen through the engine's DOS helpers:
// register programs, the DAC, planar and chained memory, the retrace, the
// VESA BIOS, the text screen, and the host display's PNG files.
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/dos.h"
#include "platform/dos/vesa.h"
#include "platform/host/display.h"
#include "platform/host/keyboard_map.h"
#include "platform/host/png.h"
#include "platform/pc/machine.h"
#include "platform/pc/vga.h"
#include "platform/settings.h"
#include "support/settings.h"
#include "support/shell.h"
#include "support/traps.h"

#if STANDIN_TEST_SDL2
#include <SDL.h>

#include <cstdlib>
#endif

namespace {
using Setting = ScopedSetting;

int Int10(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0, uint32_t es_di = 0) {
  std::memset(&dos_sharedregs, 0, sizeof dos_sharedregs);
  dos_sharedregs.eax = ax;
  dos_sharedregs.ebx = bx;
  dos_sharedregs.ecx = cx;
  dos_sharedregs.edx = dx;
  dos_sharedregs.es = uint16_t(es_di >> 16);
  dos_sharedregs.edi = es_di & 0xFFFF;
  return dos_realint(0x10);
}

// Runs a register program written as "command port values; ...":
// 1 port value, 2 port and-mask or-value, 3 port index-and-value.
void RunProgram(const std::string &program) {
  std::stringstream words(program);
  std::string step;
  while (std::getline(words, step, ';')) {
    std::stringstream s(step);
    unsigned cmd, port, a, b = 0;
    s >> cmd >> std::hex >> port >> a;
    if (cmd == 2) s >> b;
    if (cmd == 1) dos_writeport8(uint16_t(port), uint8_t(a));
    if (cmd == 2)
      dos_writeport8(uint16_t(port), uint8_t((dos_readport8(uint16_t(port)) & a) | b));
    if (cmd == 3) {
      dos_writeport8(uint16_t(port), uint8_t(a));
      dos_writeport8(uint16_t(port + 1), uint8_t(a >> 8));
    }
  }
}

const char *const k320x200X =
    "1 3C4 00; 1 3C5 01; 1 3C4 04; 2 3C5 F7 04; 1 3CE 05; 2 3CF EC 00; 1 3CE 06; 2 3CF FD 00;"
    "1 3C4 00; 1 3C5 03; 1 3D4 14; 2 3D5 BF 00; 1 3D4 17; 2 3D5 FF 40";
const char *const k320x240 =
    "1 3C4 00; 1 3C5 01; 1 3C4 04; 2 3C5 F7 04; 1 3CE 05; 2 3CF EC 00; 1 3CE 06; 2 3CF FD 00;"
    "1 3C4 00; 1 3C5 03; 1 3D4 11; 2 3D5 7F 00; 3 3D4 0D06; 3 3D4 3E07; 3 3D4 4109; 3 3D4 EA10;"
    "3 3D4 AC11; 3 3D4 DF12; 3 3D4 0014; 3 3D4 E715; 3 3D4 0616; 3 3D4 E317";
const char *const k360x480 =
    "1 3C4 00; 1 3C5 01; 3 3C4 0604; 1 3C2 E7; 1 3C4 00; 1 3C5 03; 1 3D4 11; 2 3D5 7F 00;"
    "3 3D4 6B00; 3 3D4 5901; 3 3D4 5A02; 3 3D4 8E03; 3 3D4 5E04; 3 3D4 8A05; 3 3D4 0D06;"
    "3 3D4 3E07; 3 3D4 4009; 3 3D4 EA10; 3 3D4 AC11; 3 3D4 DF12; 3 3D4 3013; 3 3D4 0014;"
    "3 3D4 E715; 3 3D4 0616; 3 3D4 E317";
const char *const k320x400 =
    "1 3C4 00; 1 3C5 01; 1 3C4 04; 2 3C5 F7 04; 1 3CE 05; 2 3CF EF 00; 1 3CE 06; 2 3CF FD 00;"
    "1 3C4 00; 1 3C5 03; 1 3D4 09; 2 3D5 E0 00; 1 3D4 14; 2 3D5 BF 00; 1 3D4 17; 2 3D5 FF 40";
const char *const k360x350 =
    "1 3C4 00; 1 3C5 01; 3 3C4 0604; 1 3C2 A7; 1 3C4 00; 1 3C5 03; 1 3D4 11; 2 3D5 7F 00;"
    "1 3D4 09; 2 3D5 E0 00; 1 3D4 14; 2 3D5 BF 00; 1 3D4 17; 2 3D5 FF 40; 3 3D4 6B00;"
    "3 3D4 5901; 3 3D4 5A02; 3 3D4 8E03; 3 3D4 5E04; 3 3D4 8A05; 3 3D4 BF06; 3 3D4 1F07;"
    "3 3D4 8310; 3 3D4 8511; 3 3D4 5D12; 3 3D4 3013; 3 3D4 6315; 3 3D4 BA16";

void SetMapMask(uint8_t mask) {
  dos_writeport8(0x3C4, 2);
  dos_writeport8(0x3C5, mask);
}

uint8_t *Screen() { return static_cast<uint8_t *>(dos_nearptr(0xA0000)); }

// Palette entries i = (i & 63, 63 - (i & 63), i >> 2) through the DAC.
void LoadRampPalette() {
  dos_writeport8(0x3C8, 0);
  for (int i = 0; i < 256; i++) {
    dos_writeport8(0x3C9, uint8_t(i & 63));
    dos_writeport8(0x3C9, uint8_t(63 - (i & 63)));
    dos_writeport8(0x3C9, uint8_t(i >> 2));
  }
}

// The palette index a pixel of the ramp palette shows, from its red and
// blue components (8-bit expansions of 6-bit values).
int RampIndex(const pc_frame &f, int x, int y) {
  const uint8_t *p = &f.rgb[(size_t(y) * size_t(f.width) + size_t(x)) * 3];
  return (p[2] >> 2 << 2) | (p[0] >> 2 & 3);
}

const uint8_t *Pixel(const pc_frame &f, int x, int y) {
  return &f.rgb[(size_t(y) * size_t(f.width) + size_t(x)) * 3];
}

uint8_t Expand(uint8_t six) { return uint8_t(six << 2 | six >> 4); }
}  // namespace

TEST(Vga, RegisterProgramsGiveTheirGeometry) {
  struct {
    const char *name, *program;
    int width, height;
  } modes[] = {
      {"mode 13h", "", 320, 200},         {"320x200 planar", k320x200X, 320, 200},
      {"320x240", k320x240, 320, 240},    {"320x400", k320x400, 320, 400},
      {"360x350", k360x350, 360, 350},    {"360x480", k360x480, 360, 480},
  };
  for (auto &m : modes) {
    Int10(0x0013);
    RunProgram(m.program);
    pc_frame f;
    pc_vga_scanout(&f);
    EXPECT_EQ(m.width, f.width) << m.name;
    EXPECT_EQ(m.height, f.height) << m.name;
    EXPECT_EQ(size_t(m.width) * size_t(m.height) * 3, f.rgb.size()) << m.name;
  }
}

TEST(Vga, ProtectedTimingRegistersIgnoreWrites) {
  Int10(0x0013);
  // Mode 13h leaves registers 0-7 protected: the vertical total stays.
  RunProgram("3 3D4 0D06");
  dos_writeport8(0x3D4, 6);
  EXPECT_EQ(0xBF, dos_readport8(0x3D5));
  RunProgram("1 3D4 11; 2 3D5 7F 00; 3 3D4 0D06");
  dos_writeport8(0x3D4, 6);
  EXPECT_EQ(0x0D, dos_readport8(0x3D5));
}

TEST(Vga, DacLoadsAndReadsBackWithAutoIncrement) {
  Int10(0x0013);
  LoadRampPalette();
  struct {
    int index;
    uint8_t rgb[3];
  } rows[] = {{0, {0, 63, 0}}, {1, {1, 62, 0}}, {63, {63, 0, 15}}, {255, {63, 0, 63}}};
  for (auto &r : rows) {
    uint8_t c[3];
    pc_vga_dac(r.index, c);
    EXPECT_EQ(0, std::memcmp(c, r.rgb, 3)) << r.index;
  }
  // Reading runs on across entries from the read index.
  dos_writeport8(0x3C7, 62);
  uint8_t got[6];
  for (uint8_t &g : got) g = dos_readport8(0x3C9);
  const uint8_t want[6] = {62, 1, 15, 63, 0, 15};
  EXPECT_EQ(0, std::memcmp(got, want, 6));
  EXPECT_EQ(3, dos_readport8(0x3C7));  // in read mode
  // Components keep their low six bits.
  dos_writeport8(0x3C8, 9);
  for (int k = 0; k < 3; k++) dos_writeport8(0x3C9, 0xFF);
  uint8_t c[3];
  pc_vga_dac(9, c);
  EXPECT_EQ(63, c[0]);
}

TEST(Vga, ChainedPixelsScanOutThroughThePalette) {
  Int10(0x0013);
  LoadRampPalette();
  uint8_t *screen = Screen();
  screen[0] = 1;
  screen[199 * 320 + 319] = 200;
  screen[7 * 320 + 13] = 63;
  pc_frame f;
  pc_vga_scanout(&f);
  const uint8_t *p = Pixel(f, 13, 7);
  EXPECT_EQ(255, p[0]);  // 63 -> 255
  EXPECT_EQ(0, p[1]);
  EXPECT_EQ(Expand(15), p[2]);
  EXPECT_EQ(Expand(1), Pixel(f, 0, 0)[0]);
  EXPECT_EQ(200, RampIndex(f, 319, 199));
  EXPECT_EQ(0, RampIndex(f, 1, 0));
  // A masked-off plane takes no store.
  SetMapMask(0x0E);
  screen[4] = 9;
  screen[5] = 9;
  pc_vga_scanout(&f);
  EXPECT_EQ(0, RampIndex(f, 4, 0));
  EXPECT_EQ(9, RampIndex(f, 5, 0));
  EXPECT_EQ(0, screen[4]);
}

TEST(Vga, PlanarStoresLandInTheMaskedPlanes) {
  Int10(0x0013);
  RunProgram(k320x240);
  LoadRampPalette();
  // A copy as the planar modes do it: each plane takes every fourth
  // pixel of a 16-pixel group, row pairs at a time.
  std::vector<uint8_t> picture(320 * 240);
  for (size_t i = 0; i < picture.size(); i++) picture[i] = uint8_t(i * 7 + i / 320);
  uint8_t *screen = Screen();
  for (int y = 0; y < 240; y += 2)
    for (int p = 0; p < 4; p++) {
      SetMapMask(uint8_t(1 << p));
      for (int row = y; row < y + 2; row++)
        for (int x = p; x < 320; x += 4) screen[row * 80 + x / 4] = picture[size_t(row) * 320 + size_t(x)];
    }
  pc_frame f;
  pc_vga_scanout(&f);
  int wrong = 0;
  for (int y = 0; y < 240; y++)
    for (int x = 0; x < 320; x++) wrong += RampIndex(f, x, y) != picture[size_t(y) * 320 + size_t(x)];
  EXPECT_EQ(0, wrong);

  // Each plane reads back through the read map.
  for (int p = 0; p < 4; p++) {
    SetMapMask(uint8_t(1 << p));
    dos_writeport8(0x3CE, 4);
    dos_writeport8(0x3CF, uint8_t(p));
    EXPECT_EQ(picture[size_t(p)], screen[0]) << p;
    EXPECT_EQ(picture[320 + 4 + size_t(p)], screen[81]) << p;
  }

  // All four planes at once: one byte fills four pixels.
  SetMapMask(0x0F);
  screen[80 * 10 + 2] = 77;
  pc_vga_scanout(&f);
  for (int x = 8; x < 12; x++) EXPECT_EQ(77, RampIndex(f, x, 10)) << x;

  // The start address moves the picture by whole bytes of each plane.
  RunProgram("3 3D4 000C; 3 3D4 500D");  // 80: one row down
  pc_vga_scanout(&f);
  EXPECT_EQ(picture[320 + 5], RampIndex(f, 5, 0));
}

TEST(Vga, RetraceComesOncePerFrame) {
  struct {
    const char *name, *program;
    int per_second;  // refreshes in one second of clock time
  } modes[] = {{"mode 13h", "", 70}, {"320x240", k320x240, 59}};
  Setting hand("CLOCK", "hand"), step("CLOCK_STEP", "0");
  for (auto &m : modes) {
    Int10(0x0013);
    RunProgram(m.program);
    int starts = 0, blank_changes = 0;
    uint8_t last = dos_readport8(0x3DA);
    for (int i = 0; i < PC_TIMER_HZ / 40; i++) {
      pc_clock_advance(40);
      uint8_t s = dos_readport8(0x3DA);
      starts += (s & 8) && !(last & 8);
      blank_changes += (s ^ last) & 1;
      EXPECT_TRUE(!(s & 8) || (s & 1)) << "retrace is blank";
      last = s;
    }
    EXPECT_NEAR(m.per_second, starts, 1) << m.name;
    EXPECT_GT(blank_changes, 1000) << m.name;  // the horizontal blanking too
  }
}

TEST(Vga, FramesArePresentedAtRetraces) {
  Setting hand("CLOCK", "hand"), step("CLOCK_STEP", "0");
  Int10(0x0013);
  LoadRampPalette();
  Screen()[321] = 42;
  pc_clock_advance(PC_TIMER_HZ / 35);  // two frames on
  (void)dos_readport8(0x3DA);          // the machine looks at the clock
  const pc_frame &f = host_display_last();
  ASSERT_EQ(320, f.width);
  EXPECT_EQ(42, RampIndex(f, 1, 1));

  // A mode change shows the old picture once more.
  Screen()[322] = 43;
  Int10(0x0003);
  EXPECT_EQ(320, host_display_last().width);
  EXPECT_EQ(43, RampIndex(host_display_last(), 2, 1));
}

TEST(Vga, TextScreenShowsCellsAndCursor) {
  Int10(0x0003);
  uint8_t *text = static_cast<uint8_t *>(dos_nearptr(0xB8000));
  text[(1 * 80 + 2) * 2] = 'A';
  text[(1 * 80 + 2) * 2 + 1] = 0x1E;  // yellow on blue
  for (int c = 10; c < 12; c++) text[(3 * 80 + c) * 2] = 0xC4;  // a line across two cells
  Int10(0x0200, 0, 0, 22 << 8 | 0);  // cursor at row 22, column 0
  pc_frame f;
  pc_vga_scanout(&f);
  ASSERT_EQ(720, f.width);
  ASSERT_EQ(400, f.height);
  const uint8_t yellow[3] = {255, 255, 85}, blue[3] = {0, 0, 170}, black[3] = {0, 0, 0};
  int fg = 0, bg = 0, other = 0;
  for (int y = 16; y < 32; y++)
    for (int x = 18; x < 27; x++) {
      const uint8_t *p = Pixel(f, x, y);
      if (!std::memcmp(p, yellow, 3)) fg++;
      else if (!std::memcmp(p, blue, 3)) bg++;
      else other++;
    }
  EXPECT_GT(fg, 10);
  EXPECT_GT(bg, fg);
  EXPECT_EQ(0, other);
  // Spaces are blank; a line-drawing character runs through the ninth
  // column into its neighbour.
  for (int x = 0; x < 9; x++) EXPECT_EQ(0, std::memcmp(Pixel(f, x, 8), black, 3));
#if !STANDIN_TEXT_FONT_BUILT_IN
  // Built without a console font, a box stands for each character: its top
  // edge spans columns 1 to 6 and stops short of the ninth.
  for (int x = 90; x < 99; x++) EXPECT_EQ(x >= 91 && x <= 96, Pixel(f, x, 48 + 2)[0] != 0) << x;
#else
  int row_lit = -1;
  for (int y = 48; y < 64 && row_lit < 0; y++)
    if (Pixel(f, 92, y)[0]) row_lit = y;
  ASSERT_GE(row_lit, 0);
  for (int x = 90; x < 108; x++) EXPECT_NE(0, Pixel(f, x, row_lit)[0]) << x;
#endif
  // The cursor underlines its cell.
  EXPECT_NE(0, Pixel(f, 3, 22 * 16 + 14)[0]);
  EXPECT_EQ(0, Pixel(f, 3, 22 * 16 + 2)[0]);
}

TEST(Vga, BiosReportsTheMode) {
  Int10(0x0013);
  Int10(0x0F00);
  EXPECT_EQ(0x13, dos_sharedregs.eax & 0xFF);
  Int10(0x0003);
  Int10(0x0F00);
  EXPECT_EQ(0x5003, dos_sharedregs.eax & 0xFFFF);
}

namespace {
uint16_t Word(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Dword(const uint8_t *p) { return Word(p) | uint32_t(Word(p + 2)) << 16; }
const uint8_t *Far(const uint8_t *p) {
  return static_cast<const uint8_t *>(dos_segoff_to_near(Dword(p)));
}
}  // namespace

TEST(Vesa, ControllerAndModeInformation) {
  uint8_t *block = static_cast<uint8_t *>(dos_getmemory(512));
  ASSERT_TRUE(block);
  std::memcpy(block, "VBE2", 4);
  EXPECT_EQ(0, Int10(0x4F00, 0, 0, 0, dos_near_to_segoff(block)));
  EXPECT_EQ(0x004Fu, dos_sharedregs.eax & 0xFFFF);
  EXPECT_EQ(0, std::memcmp(block, "VESA", 4));
  EXPECT_EQ(2, block[5]);
  EXPECT_EQ(64, Word(block + 18));  // 4 MB
  EXPECT_STREQ("Stand-in PC video adapter", reinterpret_cast<const char *>(Far(block + 6)));
  std::vector<uint16_t> listed;
  for (const uint8_t *m = Far(block + 14); Word(m) != 0xFFFF; m += 2) listed.push_back(Word(m));
  EXPECT_EQ((std::vector<uint16_t>{0x120, 0x100, 0x101, 0x103}), listed);

  struct {
    uint16_t mode;
    int width, height, pages;
  } rows[] = {{0x120, 320, 200, 64}, {0x101, 640, 480, 12}, {0x103, 800, 600, 7}};
  for (auto &r : rows) {
    EXPECT_EQ(0, Int10(0x4F01, 0, r.mode, 0, dos_near_to_segoff(block)));
    EXPECT_EQ(0x004Fu, dos_sharedregs.eax & 0xFFFF);
    EXPECT_EQ(0x99, Word(block) & 0x99) << r.mode;  // supported, colour, graphics, linear
    EXPECT_EQ(0, Word(block) & 0x20) << r.mode;     // VGA compatible
    EXPECT_EQ(r.width, Word(block + 18));
    EXPECT_EQ(r.height, Word(block + 20));
    EXPECT_EQ(r.width, Word(block + 16));
    EXPECT_EQ(8, block[25]);
    EXPECT_EQ(r.pages, block[29]) << r.mode;
    EXPECT_EQ(PC_VESA_LFB, Dword(block + 40));
  }
  Int10(0x4F01, 0, 0x1FF, 0, dos_near_to_segoff(block));
  EXPECT_EQ(0x014Fu, dos_sharedregs.eax & 0xFFFF);
  dos_freememory(block);
}

TEST(Vesa, LinearModeShowsItsFrameBufferAndPalette) {
  uint32_t linear = 0;
  ASSERT_EQ(0, Int10(0x4F02, 0x4101));
  ASSERT_EQ(0x004Fu, dos_sharedregs.eax & 0xFFFF);
  ASSERT_EQ(0, dpmi_map_physical(PC_VESA_LFB, 0x400000, &linear));
  uint8_t *lfb = static_cast<uint8_t *>(dos_nearptr(linear));
  lfb[479 * 640 + 639] = 5;
  lfb[480 * 640 + 3] = 6;  // the second page

  // The palette load: blue, green, red, pad.
  uint8_t *table = static_cast<uint8_t *>(dos_getmemory(8));
  const uint8_t entries[8] = {10, 20, 30, 0, 63, 0, 1, 0};
  std::memcpy(table, entries, 8);
  EXPECT_EQ(0, Int10(0x4F09, 0, 2, 5, dos_near_to_segoff(table)));
  EXPECT_EQ(0x004Fu, dos_sharedregs.eax & 0xFFFF);
  dos_freememory(table);

  pc_frame f;
  pc_vga_scanout(&f);
  ASSERT_EQ(640, f.width);
  ASSERT_EQ(480, f.height);
  const uint8_t *p = Pixel(f, 639, 479);
  EXPECT_EQ(Expand(30), p[0]);
  EXPECT_EQ(Expand(20), p[1]);
  EXPECT_EQ(Expand(10), p[2]);

  // Display start on line 480 shows the second page.
  EXPECT_EQ(0, Int10(0x4F07, 0x0080, 0, 480));
  pc_vga_scanout(&f);
  EXPECT_EQ(Expand(1), Pixel(f, 3, 0)[0]);
  // A start that would show past the video memory is refused.
  Int10(0x4F07, 0, 0, 7000);
  EXPECT_EQ(0x014Fu, dos_sharedregs.eax & 0xFFFF);
  // Without bit 14 there is no window to draw through.
  Int10(0x4F02, 0x0101);
  EXPECT_EQ(0x014Fu, dos_sharedregs.eax & 0xFFFF);
}

namespace {
// Installs a mode list for one test and puts the default back.
struct ScopedVesaModes {
  std::vector<pc_vesa_mode> saved = pc_vesa_modes();
  explicit ScopedVesaModes(const std::vector<pc_vesa_mode> &modes) { pc_vesa_set_modes(modes); }
  ~ScopedVesaModes() {
    Int10(0x0003);
    pc_vesa_set_modes(saved);
  }
};

uint16_t Ax() { return uint16_t(dos_sharedregs.eax); }
}  // namespace

TEST(Vesa, DescribedModesReportTheirKind) {
  pc_vesa_mode banked{0x121, 320, 200, 320, 0, 2};
  banked.granularity_kb = 4;
  pc_vesa_mode deep{0x111, 640, 480, 1280, 0, 0};
  deep.bits_per_pixel = 16;
  pc_vesa_mode text{0x108, 80, 60, 160, 0, 0};
  text.text = true;
  pc_vesa_mode unmappable{0x101, 640, 480, 640, 0, 0};
  unmappable.unmappable = true;
  ScopedVesaModes modes({banked, deep, text, unmappable});
  uint8_t *block = static_cast<uint8_t *>(dos_getmemory(256));
  ASSERT_TRUE(block);
  struct {
    uint16_t mode, attributes;  // bits 0, 3, 4, 7
    int window_a, granularity, window_kb, segment, bits;
    bool mappable;
  } rows[] = {{0x121, 0x19, 7, 4, 64, 0xA000, 8, false},
              {0x111, 0x99, 0, 0, 0, 0, 16, true},
              {0x108, 0x89, 0, 0, 0, 0, 8, true},
              {0x101, 0x99, 0, 0, 0, 0, 8, false}};
  for (auto &r : rows) {
    SCOPED_TRACE(r.mode);
    EXPECT_EQ(0, Int10(0x4F01, 0, r.mode, 0, dos_near_to_segoff(block)));
    EXPECT_EQ(0x004F, Ax());
    EXPECT_EQ(r.attributes, Word(block) & 0x99);
    EXPECT_EQ(r.window_a, block[2]);
    EXPECT_EQ(r.granularity, Word(block + 4));
    EXPECT_EQ(r.window_kb, Word(block + 6));
    EXPECT_EQ(r.segment, Word(block + 8));
    EXPECT_EQ(r.bits, block[25]);
    uint32_t linear;
    bool maps = Dword(block + 40) != 0 && dpmi_map_physical(Dword(block + 40), 0x400000, &linear) == 0;
    EXPECT_EQ(r.mappable, maps);
  }
  dos_freememory(block);
  // Only the 8-bit graphics mode can be set, and a linear one only with
  // its frame buffer, a banked one only without.
  for (uint16_t bx : {0x4121, 0x4111, 0x0111, 0x4108, 0x4101}) {
    Int10(0x4F02, bx);
    EXPECT_EQ(0x014F, Ax()) << std::hex << bx;
  }
  Int10(0x4F02, 0x0121);
  EXPECT_EQ(0x004F, Ax());
}

TEST(Vesa, BankedWindowMovesOverVideoMemory) {
  pc_vesa_mode banked{0x121, 320, 200, 320, 0, 2};
  banked.granularity_kb = 4;
  ScopedVesaModes modes({banked});
  ASSERT_EQ(0, Int10(0x4F02, 0x0121));
  ASSERT_EQ(0x004F, Ax());
  uint8_t *window = static_cast<uint8_t *>(dos_nearptr(0xA0000));
  uint8_t *table = static_cast<uint8_t *>(dos_getmemory(12));
  const uint8_t entries[12] = {0, 0, 0, 0, 10, 0, 0, 0, 20, 0, 0, 0};  // 1: blue 10, 2: blue 20
  std::memcpy(table, entries, 12);
  Int10(0x4F09, 0, 3, 0, dos_near_to_segoff(table));
  dos_freememory(table);

  window[0] = 1;  // page 0
  Int10(0x4F05, 0x0000, 0, 16);  // 64 KB on: the second page
  EXPECT_EQ(0x004F, Ax());
  EXPECT_EQ(0, window[0]);
  window[5] = 2;
  Int10(0x4F05, 0x0100);
  EXPECT_EQ(16, dos_sharedregs.edx & 0xFFFF);
  pc_frame f;
  pc_vga_scanout(&f);
  EXPECT_EQ(Expand(10), Pixel(f, 0, 0)[2]);  // saved when the window moved
  // Page 1 shown from 64 KB (CX 256, DX 204): the window's store is in.
  Int10(0x4F07, 0, 65536 % 320, 65536 / 320);
  pc_vga_scanout(&f);
  EXPECT_EQ(Expand(20), Pixel(f, 5, 0)[2]);
  Int10(0x4F05, 0x0000, 0, 0);
  EXPECT_EQ(1, window[0]);
  // The window stays inside the 4 MB; window B does not exist.
  Int10(0x4F05, 0x0000, 0, 1009);
  EXPECT_EQ(0x014F, Ax());
  Int10(0x4F05, 0x0001, 0, 0);
  EXPECT_EQ(0x014F, Ax());
  // A VGA mode takes the window back for its planes.
  Int10(0x0013);
  EXPECT_EQ(0, window[0]);
  Int10(0x4F05, 0x0000, 0, 16);
  EXPECT_EQ(0x014F, Ax());
}

TEST(Vga, HeldStatusBitsStayPut) {
  Setting clock("CLOCK", "hand");
  Setting step("CLOCK_STEP", "20");
  Int10(0x0013);
  auto seen = [] {
    uint8_t ored = 0, anded = 0xFF;
    for (int i = 0; i < 2000; i++) {
      uint8_t s = dos_readport8(0x3DA);
      ored |= s;
      anded &= s;
    }
    return std::pair<uint8_t, uint8_t>(ored & 9, anded & 9);
  };
  EXPECT_EQ((std::pair<uint8_t, uint8_t>(9, 0)), seen());  // both bits toggle
  pc_vga_hold_status(8, 0);
  EXPECT_EQ((std::pair<uint8_t, uint8_t>(1, 0)), seen());
  pc_vga_hold_status(1, 1);
  EXPECT_EQ((std::pair<uint8_t, uint8_t>(9, 1)), seen());
  pc_vga_hold_status(0, 0);
  EXPECT_EQ((std::pair<uint8_t, uint8_t>(9, 0)), seen());
}

TEST(Vesa, SettingRemovesTheExtension) {
  Setting off("VESA", "0");
  uint8_t *block = static_cast<uint8_t *>(dos_getmemory(512));
  std::memcpy(block, "VBE2", 4);
  EXPECT_EQ(1, Int10(0x4F00, 0, 0, 0, dos_near_to_segoff(block)));  // carry: not served
  EXPECT_EQ(0x4F00u, dos_sharedregs.eax & 0xFFFF);
  EXPECT_EQ(0, std::memcmp(block, "VBE2", 4));
  dos_freememory(block);
}

namespace {
uint32_t Big32(const uint8_t *p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// Reads a PNG back through libpng: width, height and RGB rows, or false.
bool ReadPng(const std::string &path, int *width, int *height, std::vector<uint8_t> *rgb) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  rgb->resize(PNG_IMAGE_SIZE(image));
  *width = int(image.width);
  *height = int(image.height);
  return png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr) != 0;
}

// The size ImageMagick reads from a picture file, as "WxH".
std::string Identify(const std::string &path) {
  std::string command = "identify -format '%wx%h' '" + path + "' 2>/dev/null";
  return Shell(command);
}
}  // namespace

TEST(Png, WrittenFileReadsBackAsThePicture) {
  struct {
    int width, height;
  } sizes[] = {{3, 2}, {200, 120}};
  std::string path = ::testing::TempDir() + "png_test.png";
  for (auto &s : sizes) {
    std::vector<uint8_t> rgb(size_t(s.width) * size_t(s.height) * 3);
    for (size_t i = 0; i < rgb.size(); i++) rgb[i] = uint8_t(i * 31 + 7);
    ASSERT_TRUE(host_png_write(path.c_str(), s.width, s.height, rgb.data()));
    int w = 0, h = 0;
    std::vector<uint8_t> back;
    ASSERT_TRUE(ReadPng(path, &w, &h, &back));
    EXPECT_EQ(s.width, w);
    EXPECT_EQ(s.height, h);
    EXPECT_EQ(rgb, back);
  }
  std::remove(path.c_str());
  uint8_t pixel[3] = {};
  EXPECT_FALSE(host_png_write(path.c_str(), 0, 1, pixel));
  EXPECT_FALSE(host_png_write("/nonexistent-folder/x.png", 1, 1, pixel));
}

// A console picture (a plain ground with rows of characters) on a 320x200
// screen, shot when the mode changes: ImageMagick reads it at its size and
// the file is a fraction of the raw frame.
TEST(Png, ScreenshotOfAConsolePictureIsSmallAndReadable) {
  std::string dir = ::testing::TempDir() + "png_shots." + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  {
    Setting shots("SCREENSHOT_DIR", dir.c_str());
    Int10(0x0013);
    uint8_t *screen = Screen();
    std::memset(screen, 1, 320 * 200);  // blue ground
    for (int row = 0; row < 12; row++)
      for (int x = 0; x < 320; x++)
        for (int y = 0; y < 8; y++)
          if (((x * 7 + row * 13) % 11 < 5) && (y * 3 + x) % 4 != 0)
            screen[(row * 16 + 4 + y) * 320 + x] = 15;
    pc_display_present();
    Int10(0x0003);  // a new picture size: the last 320x200 frame is shot
    pc_display_present();
  }
  std::vector<std::filesystem::path> files;
  for (auto &e : std::filesystem::directory_iterator(dir)) files.push_back(e.path());
  // Earlier pictures of other sizes may be shot first; this one is last.
  ASSERT_FALSE(files.empty());
  std::sort(files.begin(), files.end());
  EXPECT_EQ("320x200", Identify(files.back().string()));
  EXPECT_LT(std::filesystem::file_size(files.back()), 320u * 200u * 3u / 8u);
  std::filesystem::remove_all(dir);
}

TEST(Png, PresentedFrameIsWritten) {
  Int10(0x0013);
  Screen()[0] = 15;  // white in the default palette
  pc_display_present();
  std::string path = ::testing::TempDir() + "frame.png";
  ASSERT_TRUE(host_display_write_png(path.c_str()));
  FILE *f = std::fopen(path.c_str(), "rb");
  ASSERT_TRUE(f);
  uint8_t head[24];
  ASSERT_EQ(24u, std::fread(head, 1, 24, f));
  std::fclose(f);
  std::remove(path.c_str());
  EXPECT_EQ(320u, Big32(head + 16));
  EXPECT_EQ(200u, Big32(head + 20));
  EXPECT_EQ(255, host_display_last().rgb[0]);
  EXPECT_FALSE(host_display_write_png("/nonexistent-folder/frame.png"));
}

TEST(HostKeyboard, KeysBecomeSetOneScancodes) {
  enum { A = 0x04, ENTER = 0x28, F11 = 0x44, PRINT = 0x46, PAUSE = 0x48, HOME = 0x4A, UP = 0x52,
         NUMLOCK = 0x53, KP_SLASH = 0x54, KP_ENTER = 0x58, KP_8 = 0x60, LSHIFT = 0xE1,
         RCTRL = 0xE4, RSHIFT = 0xE5 };
  struct step {
    int usage;
    bool down;
    std::vector<uint8_t> bytes;
  };
  struct {
    const char *name;
    std::vector<step> steps;
  } cases[] = {
      {"letter", {{A, true, {0x1E}}, {A, false, {0x9E}}}},
      {"enter and F11", {{ENTER, true, {0x1C}}, {F11, false, {0xD7}}}},
      {"keypad enter", {{KP_ENTER, true, {0xE0, 0x1C}}, {KP_ENTER, false, {0xE0, 0x9C}}}},
      {"right ctrl", {{RCTRL, true, {0xE0, 0x1D}}, {RCTRL, false, {0xE0, 0x9D}}}},
      {"grey up, num lock on",
       {{UP, true, {0xE0, 0x2A, 0xE0, 0x48}}, {UP, false, {0xE0, 0xC8, 0xE0, 0xAA}}}},
      {"grey home, left shift held",
       {{LSHIFT, true, {0x2A}},
        {HOME, true, {0xE0, 0xAA, 0xE0, 0x47}},
        {HOME, false, {0xE0, 0xC7, 0xE0, 0x2A}},
        {LSHIFT, false, {0xAA}}}},
      {"keypad slash, right shift held",
       {{RSHIFT, true, {0x36}}, {KP_SLASH, true, {0xE0, 0xB6, 0xE0, 0x35}},
        {KP_SLASH, false, {0xE0, 0xB5, 0xE0, 0x36}}}},
      {"num lock off: plain grey keys, keypad digits",
       {{NUMLOCK, true, {0x45}}, {NUMLOCK, false, {0xC5}}, {UP, true, {0xE0, 0x48}},
        {KP_8, true, {0x48}}}},
      {"pause", {{PAUSE, true, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}}, {PAUSE, false, {}}}},
      {"print screen",
       {{PRINT, true, {0xE0, 0x2A, 0xE0, 0x37}}, {PRINT, false, {0xE0, 0xB7, 0xE0, 0xAA}}}},
      {"unknown", {{0xA5, true, {}}}},
  };
  for (auto &c : cases) {
    host_keyboard k;
    for (auto &s : c.steps) EXPECT_EQ(s.bytes, k.bytes(s.usage, s.down)) << c.name;
  }
}

#if STANDIN_TEST_SDL2
namespace {
std::vector<uint8_t> window_keys;
void CollectKey() {
  window_keys.push_back(dos_readport8(0x60));
  dos_writeport8(0x20, 0x20);
}
}  // namespace

TEST(HostWindow, EventsBecomeMachineInput) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  Setting sdl("DISPLAY", "sdl");
  Int10(0x0013);  // the display starts with the first mode set
  if (!host_display_windowed()) GTEST_SKIP() << "the display had started headless";
  dos_hookint(9, CollectKey);
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.scancode = SDL_SCANCODE_UP;
  SDL_PushEvent(&e);
  e.type = SDL_KEYUP;
  SDL_PushEvent(&e);
  SDL_Event m{};
  m.type = SDL_MOUSEMOTION;
  m.motion.xrel = 5;
  m.motion.yrel = -3;
  SDL_PushEvent(&m);
  pc_display_present();
  dos_unhookint(9);
  EXPECT_EQ((std::vector<uint8_t>{0xE0, 0x2A, 0xE0, 0x48, 0xE0, 0xC8, 0xE0, 0xAA}), window_keys);
  host_mouse_event got;
  ASSERT_TRUE(host_mouse_take(&got));
  EXPECT_EQ(5, got.dx);
  EXPECT_EQ(-3, got.dy);
  EXPECT_FALSE(host_mouse_take(&got));
  EXPECT_EQ(320, host_display_last().width);
}
#endif
