// The VGA and mode-X driver on the stand-in's adapter: the eleven modes'
// geometry and picture, the mode list and its errors, direct rectangles,
// the mode test, the retrace setting, the palette and the menu table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dos.h"
#include "core/keys.h"
#include "platform/pc/machine.h"
#include "render_sw/render.h"
#include "render_sw/vid_vga.h"
#include "render_sw/video_env.h"
#include "support/traps.h"

namespace {
// The VGA reaches its CRTC registers through a pair of ports: the index has to be written to 0x3D4
// before 0x3D5 gives that register's value. The sequencer works the same way at 0x3C4 and 0x3C5.
uint8_t Crtc(uint8_t index) {
  dos_writeport8(0x3D4, index);
  return dos_readport8(0x3D5);
}

uint8_t Sequencer(uint8_t index) {
  dos_writeport8(0x3C4, index);
  return dos_readport8(0x3C5);
}

// Neighbours differ by 7, so swapped planes show. The x >> 5 term keeps the pattern from repeating
// after 256 pixels, where x * 7 alone wraps to the same byte; with it the values are 24 apart.
uint8_t PatternAt(int x, int y) { return uint8_t(x * 7 + y * 13 + (x >> 5) * 3); }

// Fills rows to the full stride, so bytes beyond the visible width hold pattern values too.
void DrawPattern() {
  for (int y = 0; y < vid.height; y++)
    for (int x = 0; x < vid.row_stride; x++) vid.buffer[y * vid.row_stride + x] = PatternAt(x, y);
}

void PresentWhole() {
  pixelrect whole{0, 0, vid.width, vid.height, nullptr};
  VID_Present(&whole);
}

// What a mode must report and program. plane_row_bytes is the distance between rows within one
// plane, and stays 0 for the unplanar mode 0, where it is not checked.
struct mode_row {
  int number, width, height, plane_row_bytes;
  bool planar;
};

TEST_F(VideoTest, EveryVgaModeShowsItsGeometryAndTheDrawnPictureExactly) {
  const mode_row modes[] = {
      {0, 320, 200, 0, false}, {1, 320, 200, 80, true},  {2, 360, 200, 96, true},
      {3, 320, 240, 80, true}, {4, 360, 240, 96, true},  {5, 320, 350, 80, true},
      {6, 360, 350, 96, true}, {7, 320, 400, 80, true},  {8, 360, 400, 96, true},
      {9, 320, 480, 80, true}, {10, 360, 480, 96, true},
  };
  for (const mode_row &m : modes) {
    SCOPED_TRACE(m.number);
    ASSERT_EQ(1, VID_SetMode(m.number, CodedPalette()));
    EXPECT_EQ(m.width, vid.width);
    EXPECT_EQ(m.height, vid.height);
    // Bit 3 of sequencer register 4 is chain-4: set, the memory is one run of bytes; clear, it is
    // split into four planes.
    EXPECT_EQ(m.planar, !(Sequencer(4) & 8)) << "chain-4";
    if (m.planar) {
      // Register 0x13 counts the row offset in words, hence the doubling. A 320-pixel row needs 80
      // bytes a plane; the 360-pixel modes need 90 but use rows of 96.
      EXPECT_EQ(m.plane_row_bytes, Crtc(0x13) * 2);
    }
    DrawPattern();
    PresentWhole();
    pc_frame f;
    pc_vga_scanout(&f);
    ASSERT_EQ(m.width, f.width);
    ASSERT_EQ(m.height, f.height);
    int wrong = 0;
    for (int y = 0; y < f.height; y++)
      for (int x = 0; x < f.width; x++) wrong += IndexAt(f, x, y) != PatternAt(x, y);
    EXPECT_EQ(0, wrong);
  }
}

TEST_F(VideoTest, ModeZeroCopiesOnlyTheRectanglesOfTheList) {
  DrawPattern();
  // Declared before the first rectangle, which links to it; the null ends the list.
  pixelrect second{40, 100, 16, 2, nullptr};
  pixelrect first{8, 4, 20, 3, &second};
  VID_Present(&first);
  pc_frame f;
  pc_vga_scanout(&f);
  auto inside = [](const pixelrect &r, int x, int y) {
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
  };
  int wrong = 0;
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 320; x++) {
      bool copied = inside(first, x, y) || inside(second, x, y);
      // Pixels outside both rectangles must still be 0, although the whole buffer was drawn.
      wrong += IndexAt(f, x, y) != (copied ? PatternAt(x, y) : 0);
    }
  EXPECT_EQ(0, wrong);
}

TEST_F(VgaVideoTest, ListingNamesEveryModeUnderItsHeader) {
  ConsoleCapture out;
  Cbuf_AddText("vid_describemodes\nvid_nummodes\nvid_describemode 4\nvid_describemode 99\n");
  Cbuf_Drain();
  std::vector<std::string> expected = {"", "    ***** standard VGA modes *****", " 0: 320x200",
                                       "", "    ***** Mode X-style modes *****", " 1: 320x200",
                                       " 2: 360x200", " 3: 320x240", " 4: 360x240",
                                       " 5: 320x350", " 6: 360x350", " 7: 320x400",
                                       " 8: 360x400", " 9: 320x480", "10: 360x480",
                                       "11 video modes are available", "360x240",
                                       "No such video mode: 99"};
  EXPECT_EQ(expected, out.Lines());
}

TEST_F(VideoTest, UnknownModeNumberKeepsTheModeAndPutsVidModeBack) {
  ASSERT_EQ(1, VID_SetMode(3, CodedPalette()));
  ConsoleCapture out;
  EXPECT_EQ(0, VID_SetMode(99, CodedPalette()));
  EXPECT_EQ(std::vector<std::string>{"No such video mode: 99"}, out.Lines());
  EXPECT_EQ(3, VID_CurrentMode());
  // The cvar has to go back to 3 as well, because a present switches to whatever mode vid_mode
  // names.
  EXPECT_STREQ("3", vid_mode->text);
  EXPECT_EQ(320, vid.width);
  EXPECT_EQ(240, vid.height);
}

TEST_F(VgaVideoTest, ModeThatDoesNotFitIsRefusedAndListedAsSuch) {
  // 360x480 needs 5051008 bytes and 320x200 4386624; the check wants
  // 0x120000 to spare above the floor.
  host_parms_copy.heap_size = 5051008 + 0x120000 - 1;
  ASSERT_EQ(1, VID_SetMode(3, CodedPalette()));
  uint8_t *buffer = vid.buffer;
  ConsoleCapture out;
  EXPECT_EQ(0, VID_SetMode(10, CodedPalette()));
  EXPECT_EQ(std::vector<std::string>{"Not enough memory for video mode"}, out.Lines());
  EXPECT_EQ(3, VID_CurrentMode());
  EXPECT_EQ(240, vid.height);
  // The refusal has to come before the old buffer is given up, so mode 3 can go on drawing.
  EXPECT_EQ(buffer, vid.buffer);

  ConsoleCapture list;
  Cbuf_AddText("vid_describemodes\n");
  Cbuf_Drain();
  std::vector<std::string> lines = list.Lines();
  ASSERT_GE(lines.size(), 3u);
  // Counted from the end: the last mode that fits, the one marked with stars in place of its
  // number, a blank line and the footnote.
  EXPECT_EQ(" 9: 320x480", lines[lines.size() - 4]);
  EXPECT_EQ("**: 360x480", lines[lines.size() - 3]);
  EXPECT_EQ("", lines[lines.size() - 2]);
  EXPECT_EQ("[**: not enough system RAM for mode]", lines.back());
}

// Uses no video fixture, because the start itself has to fail here.
TEST(VideoStart, FirstModeThatDoesNotFitIsFatal) {
  ScopedSetting display{"DISPLAY", "headless"};
  FreshMemory();
  StartCore();
  // 1 MB is less than the 4386624 bytes that even 320x200 needs, so there is no mode to fall back
  // on.
  host_parms_copy.heap_size = 1 << 20;
  host_memory_floor = 0x550000;
  host_colormap = TestColormap();
  EXPECT_FATAL(VID_Setup(CodedPalette()),
               "VID_SetMode: Unable to set any mode, probably because there's not enough memory "
               "available");
}

TEST_F(VideoTest, RegisterProgramWithAnUnknownCommandIsFatal) {
  const uint32_t program[] = {1, 0x3C4, 2, 4, 0x3C5, 0};
  EXPECT_FATAL(VideoRegisterSet(program), "VideoRegisterSet: Invalid command");
}

// The screen bytes of a rectangle as the scan-out shows them.
std::vector<int> Shown(int x, int y, int width, int height) {
  // Returns colour indexes row by row, read from the scan-out and not from vid.buffer, as direct
  // rectangles go to the screen alone.
  pc_frame f;
  pc_vga_scanout(&f);
  std::vector<int> out;
  for (int j = y; j < y + height; j++)
    for (int i = x; i < x + width; i++) out.push_back(IndexAt(f, i, j));
  return out;
}

TEST_F(VideoTest, DirectRectanglesOfBadSizesAreIgnored) {
  DrawPattern();
  PresentWhole();
  std::vector<int> before = Shown(0, 0, 320, 200);
  std::vector<uint8_t> disc(24 * 24, 0xAB);
  // Neither 22 nor 26 is a multiple of four, and 26 is also wider than the 24 the other tests use.
  // The 20x20 call below shows that a good size does get through.
  VID_PutDirectRect(100, 10, disc.data(), 22, 20);
  VID_PutDirectRect(100, 10, disc.data(), 26, 20);
  EXPECT_EQ(before, Shown(0, 0, 320, 200));
  VID_PutDirectRect(100, 10, disc.data(), 20, 20);
  EXPECT_EQ(std::vector<int>(20 * 20, 0xAB), Shown(100, 10, 20, 20));
  // A height of 22 is refused too, so the block stays on the screen.
  VID_RestoreDirectRect(100, 10, 20, 22);
  EXPECT_EQ(std::vector<int>(20 * 20, 0xAB), Shown(100, 10, 20, 20));
}

TEST_F(VideoTest, RestoringADirectRectangleBringsBackWhatWasUnder) {
  // Mode 0 is the chained mode and mode 7 a planar one, so both ways of saving and restoring are
  // covered.
  for (int mode : {0, 7}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(1, VID_SetMode(mode, CodedPalette()));
    DrawPattern();
    PresentWhole();
    std::vector<int> before = Shown(0, 0, vid.width, vid.height);
    std::vector<uint8_t> disc(24 * 24);
    for (size_t i = 0; i < disc.size(); i++) disc[i] = uint8_t(200 + i % 24);
    // Placed against the right edge, where an error in the width would spill into the next row.
    VID_PutDirectRect(vid.width - 24, 0, disc.data(), 24, 24);
    // Mode 7 is taller than 1.5 times its width's 4:3 height: rows doubled.
    int rows = mode == 7 ? 48 : 24;
    // The disc's colour depends on the column alone, so a doubled row looks like any other.
    std::vector<int> expected;
    for (int line = 0; line < rows; line++)
      for (int k = 0; k < 24; k++) expected.push_back(200 + k);
    EXPECT_EQ(expected, Shown(vid.width - 24, 0, 24, rows));
    VID_RestoreDirectRect(vid.width - 24, 0, 24, 24);
    // Compares the whole screen, which also catches stray writes outside the rectangle.
    EXPECT_EQ(before, Shown(0, 0, vid.width, vid.height));
  }
}

TEST_F(VideoTest, TestModeReturnsToTheUsersModeAfterFiveSeconds) {
  ScopedSetting clock{"CLOCK", "hand"};
  ScopedSetting step{"CLOCK_STEP", "20"};
  Cbuf_AddText("vid_testmode 3\n");
  Cbuf_Drain();
  EXPECT_EQ(3, VID_CurrentMode());
  PresentWhole();
  EXPECT_EQ(3, VID_CurrentMode());
  // The clock is moved to just under five seconds and then, with 0.2 more, past them. Time alone
  // changes nothing: the return to the old mode is made inside VID_Present.
  pc_clock_advance(uint64_t(4.9 * double(PC_TIMER_HZ)));
  PresentWhole();
  EXPECT_EQ(3, VID_CurrentMode());
  pc_clock_advance(uint64_t(0.2 * double(PC_TIMER_HZ)));
  PresentWhole();
  EXPECT_EQ(0, VID_CurrentMode());
  EXPECT_STREQ("0", vid_mode->text);
}

TEST_F(VideoTest, AssigningVidModeSwitchesAtTheNextPresent) {
  Cvar_Assign("vid_mode", "2");
  // The assignment by itself only stores the value, so the old mode is still in force here.
  EXPECT_EQ(0, VID_CurrentMode());
  PresentWhole();
  EXPECT_EQ(2, VID_CurrentMode());
  EXPECT_EQ(360, vid.width);
}

TEST_F(VideoTest, DefaultModeTakesOverAtTheFirstPresent) {
  Cvar_Assign("_vid_default_mode", "5");
  PresentWhole();  // vid_mode becomes 5; the switch follows in the same step
  EXPECT_EQ(5, VID_CurrentMode());
  // Started afresh, because the default mode is taken up at the first present after a start.
  StartVideo();
  Cvar_Assign("_vid_default_mode", "40");
  PresentWhole();
  // There is no mode 40, so the default itself is put back to 0 and mode 0 stays.
  EXPECT_STREQ("0", vid_default_mode->text);
  EXPECT_EQ(0, VID_CurrentMode());
}

TEST_F(VideoTest, EveryModeSetRewritesVidWaitFromTheOverride) {
  // This value must not survive: the mode set overwrites it with the override, which is still 0.
  Cvar_Assign("vid_wait", "1");
  ASSERT_EQ(1, VID_SetMode(3, CodedPalette()));
  EXPECT_STREQ("0", vid_wait->text);
  Cvar_Assign("_vid_wait_override", "1");
  ASSERT_EQ(1, VID_SetMode(0, CodedPalette()));
  EXPECT_STREQ("1", vid_wait->text);
  // With the wait on, a present still ends on the hand clock.
  ScopedSetting clock{"CLOCK", "hand"};
  // Time moves on with each clock read, so a wait for the retrace can come to an end.
  ScopedSetting step{"CLOCK_STEP", "20"};
  PresentWhole();
}

TEST_F(VideoTest, PaletteReachesTheDacInSixBits) {
  uint8_t palette[768] = {};
  // Entries are three bytes each, red first. The values try the shift by two: 255 becomes 63, 4
  // becomes 1 and 3 is lost to 0.
  palette[255 * 3] = 255;
  palette[1 * 3 + 1] = 4;
  palette[2 * 3 + 2] = 3;
  VID_LoadPalette(palette);
  uint8_t rgb[3];
  pc_vga_dac(255, rgb);
  EXPECT_EQ(63, rgb[0]);
  pc_vga_dac(1, rgb);
  EXPECT_EQ(1, rgb[1]);
  pc_vga_dac(2, rgb);
  EXPECT_EQ(0, rgb[2]);
}

// --- the menu's table, seen through the modes its entries select --------
std::vector<int> &SetModes() {
  // Shared by FakeSetMode and the tests, since a plain function pointer carries no state. It
  // outlives each test, so a test clears it before pressing keys.
  static std::vector<int> numbers;
  return numbers;
}

// Records which entry the menu chose. The extra field carries the mode's index itself, cast to a
// pointer, and must never be followed. Returning 1 reports success.
int FakeSetMode(vid_info *, video_mode *m) {
  SetModes().push_back(int(reinterpret_cast<intptr_t>(m->extra)));
  return 1;
}
void FakePresent(vid_info *, video_mode *, pixelrect *) {}
void FakePalette(vid_info *, video_mode *, const uint8_t *) {}

// Owns the entries and their names while the driver's list points into both vectors, so it has to
// stay alive while the menu is in use. Neither vector may be resized after construction, as that
// would move what the pointers refer to.
struct FakeModes {
  std::vector<video_mode> modes;
  std::vector<std::string> names;
  // Entries named as given, linked in front of the VGA modes (numbers 0 ..).
  explicit FakeModes(std::vector<std::string> n) : modes(n.size()), names(std::move(n)) {
    for (size_t i = 0; i < modes.size(); i++) {
      modes[i] = video_mode{};
      modes[i].name = names[i].c_str();
      modes[i].width = 320;
      modes[i].height = 200;
      modes[i].aspect = 0.833333f;
      modes[i].row_stride = 320;
      modes[i].page_count = 1;
      modes[i].extra = reinterpret_cast<void *>(intptr_t(i));
      modes[i].set_mode = FakeSetMode;
      modes[i].present = FakePresent;
      modes[i].load_palette = FakePalette;
      // The last entry's link stays null here; VID_PrependModes gets both ends of the chain and
      // joins it to the modes already listed.
      if (i + 1 < modes.size()) modes[i].next = &modes[i + 1];
    }
    VID_PrependModes(&modes.front(), &modes.back(), int(modes.size()));
  }
};

TEST_F(VideoTest, MenuTableSkipsModeOneAndMergesNames) {
  FakeModes fakes({"A", "B", "C", "A", "C", "D"});
  // Entries: A (mode 0, kept), C (mode 4, the later C), D (5), then the
  // VGA modes' names 320x200 (mode 6 onward merged), 360x200, ...
  SetModes().clear();
  // By mode number the names are A, B, C, A, C, D. B is mode 1 and gets no entry, the second A
  // leaves entry 0 at mode 0, and the second C moves its entry from mode 2 to mode 4.
  VID_MenuKey(K_ENTER);  // the selection starts at entry 0
  VID_MenuKey(K_DOWNARROW);
  VID_MenuKey(K_ENTER);
  VID_MenuKey(K_DOWNARROW);
  VID_MenuKey(K_ENTER);
  // Entry 0 is A, mode 0; entry 1 is C, mode 4; entry 2 is D, mode 5.
  EXPECT_EQ((std::vector<int>{0, 4, 5}), SetModes());
}

TEST_F(VideoTest, MenuTableHoldsAtMostThirtyThreeEntries) {
  std::vector<std::string> names;
  for (int i = 0; i < 40; i++) names.push_back("M" + std::to_string(i));
  FakeModes fakes(names);
  SetModes().clear();
  // Moving up from the first entry wraps round, which reaches the end of the table without knowing
  // its length. Mode 0 and modes 2 to 33 make 1 + 32 = 33 entries.
  VID_MenuKey(K_UPARROW);  // from entry 0 to the last
  VID_MenuKey(K_ENTER);
  // Entries are modes 0, 2, 3, ..., 33: the last one is mode 33.
  EXPECT_EQ(std::vector<int>{33}, SetModes());
}
}  // namespace
