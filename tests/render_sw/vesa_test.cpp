// The VESA driver on the stand-in's VBE 2.0 BIOS: which of the adapter's
// modes it lists, the picture of a mode, the order of the flipped pages
// (linear and banked), the back buffer without flipping, the waits, the
// palette's fallback, and the screen's frames and screenshots in its
// modes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/client.h"
#include "client/sbar.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/dos.h"
#include "core/host.h"
#include "platform/dos/vesa.h"
#include "platform/pc/machine.h"
#include "render_sw/draw_env.h"
#include "render_sw/screen.h"
#include "support/sbar_lumps.h"

namespace {
class VesaTest : public ::testing::Test {
 protected:
  ScopedSetting display{"DISPLAY", "headless"};
  // Copied when the fixture is constructed, before a test body can replace the list.
  std::vector<pc_vesa_mode> saved = pc_vesa_modes();
  void TearDown() override {
    // Several tests have already shut the layer down by the end of their loops, so this may be a
    // second call in a row.
    VID_Teardown();
    pc_vga_hold_status(0, 0);
    pc_vesa_set_modes(saved);
    pc_vesa_set_adapter({});
    pc_vesa_clear_log();
    // A bare program name drops a -stdvid left by a test.
    const char *argv[] = {"brdos"};
    COM_SetupArgs(1, argv);
  }
  // Starts the video layer: what it printed.
  std::vector<std::string> Start() {
    // Runs ahead of the capture, so the returned lines are those of VID_Setup alone.
    PrepareVideo();
    ConsoleCapture out;
    VID_Setup(CodedPalette());
    return out.Lines();
  }
  std::vector<std::string> Listing() {
    ConsoleCapture out;
    Cbuf_AddText("vid_describemodes\n");
    Cbuf_Drain();
    return out.Lines();
  }
};

// A picture that differs from frame to frame (by seed) at every pixel.
uint8_t PatternAt(int x, int y, int seed = 0) { return uint8_t(x * 5 + y * 11 + (y >> 3) + seed * 37); }

// Writes through vid.buffer, which a mode set or a flip may move, so each frame has to be drawn
// after the previous present and not through a saved pointer.
void DrawPattern(int seed = 0) {
  for (int y = 0; y < vid.height; y++)
    for (int x = 0; x < vid.width; x++) vid.buffer[y * vid.row_stride + x] = PatternAt(x, y, seed);
}

void PresentWhole() {
  pixelrect whole{0, 0, vid.width, vid.height, nullptr};
  VID_Present(&whole);
}

// The scan-out shows the pattern at every pixel (but those of the
// rectangle shown filled with fill).
void ExpectPatternShown(int width, int height, int seed = 0, pixelrect filled = {}, int fill = 0) {
  pc_frame f;
  pc_vga_scanout(&f);
  // A fatal assertion in a helper leaves the helper only; the calling test goes on.
  ASSERT_EQ(width, f.width);
  ASSERT_EQ(height, f.height);
  int wrong = 0;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      // With the default empty rectangle this is false everywhere, and the whole picture has to
      // match the pattern.
      bool in = x >= filled.x && x < filled.x + filled.width && y >= filled.y &&
                y < filled.y + filled.height;
      // Mismatches are counted, so a wrong picture gives one failure and not one for each pixel.
      wrong += IndexAt(f, x, y) != (in ? fill : PatternAt(x, y, seed));
    }
  EXPECT_EQ(0, wrong) << "seed " << seed;
}

pc_vesa_mode Banked(uint16_t number, int granularity_kb, int image_pages = 3) {
  pc_vesa_mode m{number, 320, 200, 320, 0, image_pages};
  // The granularity is the unit in which the bank window moves; linear entries in these tests
  // leave it at its default.
  m.granularity_kb = granularity_kb;
  return m;
}

// Picks one VBE function out of the BIOS log in call order: 0x4F05 moves the window, 0x4F07 sets
// the display start, 0x4F09 loads the palette. Tests that index the result clear the log before
// the mode set, so entry 0 belongs to the mode set itself.
std::vector<pc_vesa_call> Calls(uint16_t function) {
  std::vector<pc_vesa_call> calls;
  for (const pc_vesa_call &c : pc_vesa_log())
    if (c.function == function) calls.push_back(c);
  return calls;
}
}  // namespace

TEST_F(VesaTest, StartUpNamesTheAdapterAndListsItsModesAfterTheVgaModes) {
  std::vector<std::string> printed = Start();
  ASSERT_GE(printed.size(), 2u);
  EXPECT_EQ("VESA 2.0 compliant adapter:", printed[0]);
  EXPECT_EQ("Stand-in PC video adapter", printed[1]);
  // Eleven VGA modes, 0 to 10, and the four VESA modes numbered on from 11.
  EXPECT_EQ(15, VID_ModeCount());
  std::vector<std::string> lines = Listing();
  ASSERT_GE(lines.size(), 7u);
  std::vector<std::string> tail(lines.end() - 7, lines.end());
  EXPECT_EQ((std::vector<std::string>{"10: 360x480", "", "    ********* VESA modes *********",
                                      "11: 320x200", "12: 640x400", "13: 640x480", "14: 800x600"}),
            tail);
}

TEST_F(VesaTest, WithoutVbe2OnlyTheVgaModesAndNoMessage) {
  struct {
    const char *name;
    const char *vesa;
    uint16_t version;
    bool stdvid;
  } rows[] = {{"no extension", "0", 0x0200, false},
              {"version 1.2", "1", 0x0102, false},
              {"-stdvid", "1", 0x0200, true}};
  for (const auto &r : rows) {
    ScopedSetting vesa{"VESA", r.vesa};
    pc_vesa_adapter adapter;
    adapter.version = r.version;
    pc_vesa_set_adapter(adapter);
    const char *argv[] = {"brdos", "-stdvid"};
    // A count of 1 hides the second argument, so -stdvid is seen in the last row alone.
    COM_SetupArgs(r.stdvid ? 2 : 1, argv);
    for (const std::string &line : Start()) EXPECT_EQ(std::string::npos, line.find("VESA")) << r.name;
    EXPECT_EQ(11, VID_ModeCount()) << r.name;
    EXPECT_EQ("10: 360x480", Listing().back()) << r.name;
    VID_Teardown();
  }
}

TEST_F(VesaTest, ListsUsableModesWithThePagesTheMemoryHolds) {
  // 4 MB of video memory.  Too wide, and a page larger than the memory,
  // are left out; page counts come down to what the memory holds.
  pc_vesa_set_modes({{0x101, 640, 480, 640, 0, 5},
                     {0x107, 1280, 1024, 1280, 0, 2},
                     {0x130, 2048, 1536, 2048, 0, 0},
                     {0x131, 2040, 1200, 4000, 0, 0},
                     {0x132, 1600, 1200, 1600, 0, 5},
                     {0x133, 2040, 1200, 2040, 0, 5},
                     {0x105, 1024, 768, 1024, 0x20, 0}});
  Start();
  // A 640x480 page is 307200 bytes, so memory would hold more, but the count stops at 3. Two pages
  // of 1600x1200 take 3840000 of the 4194304 bytes and a third does not fit; 2040x1200 takes
  // 2448000, which leaves room for one. A mode that reports 0 image pages still gets one.
  struct {
    const char *name;
    int width, row_stride, page_count;
  } expected[] = {{"640x480", 640, 640, 3},
                  {"1280x1024", 1280, 1280, 2},
                  {"1600x1200", 1600, 1600, 2},  // 3 asked, 2 fit
                  {"2040x1200", 2040, 2040, 1},
                  {"1024x768", 1024, 1024, 1}};
  ASSERT_EQ(11 + 5, VID_ModeCount());
  for (int i = 0; i < 5; i++) {
    const video_mode *m = VID_GetModePtr(11 + i);
    EXPECT_STREQ(expected[i].name, m->name);
    EXPECT_EQ(expected[i].width, m->width);
    EXPECT_EQ(expected[i].row_stride, m->row_stride);
    EXPECT_EQ(expected[i].page_count, m->page_count) << expected[i].name;
    // The first VESA entry alone carries the header, which the listing prints above it.
    EXPECT_EQ(i == 0, m->header != nullptr) << i;
  }
  // Pixel aspect on a 4:3 screen: 480 / 640 * 4 / 3 = 1.
  EXPECT_FLOAT_EQ(1.0f, VID_GetModePtr(11)->aspect);
}

TEST_F(VesaTest, ListsOnlyThe8BitGraphicsModesItCanReach) {
  pc_vesa_mode deep{0x114, 800, 600, 1600, 0, 0}, text{0x108, 80, 60, 160, 0, 0},
      unmappable{0x103, 800, 600, 800, 0, 0};
  deep.bits_per_pixel = 16;
  text.text = true;
  unmappable.unmappable = true;
  pc_vesa_set_modes({{0x101, 640, 480, 640, 0, 0},
                     {0x107, 1280, 1024, 1280, 0, 0},
                     Banked(0x121, 64),
                     {0x122, 640, 480, 640, 0, 0, 64},  // banked
                     deep,
                     {0x130, 2048, 1536, 2048, 0, 0},
                     text,
                     unmappable,
                     {0x131, 2040, 1200, 4000, 0, 0}});  // a page of 4.8 MB
  Start();
  // The three keep the adapter's order. Of the banked modes, 320x200 stays because its 64000 bytes
  // fit a 64 KB window; a 640x480 page of 307200 bytes does not.
  ASSERT_EQ(11 + 3, VID_ModeCount());
  EXPECT_STREQ("640x480", VID_GetModePtr(11)->name);
  EXPECT_STREQ("1280x1024", VID_GetModePtr(12)->name);
  EXPECT_STREQ("320x200", VID_GetModePtr(13)->name);
  EXPECT_EQ(3, VID_GetModePtr(13)->page_count);
}

TEST_F(VesaTest, AtMostThirtyEntries) {
  std::vector<pc_vesa_mode> many;
  for (int i = 0; i < 40; i++) many.push_back({uint16_t(0x140 + i), 320, 200, 320, 0, 0});
  pc_vesa_set_modes(many);
  Start();
  EXPECT_EQ(11 + 30, VID_ModeCount());
}

TEST_F(VesaTest, TripleBufferingShowsEachDrawnPageInTurn) {
  Start();
  pc_vesa_clear_log();
  ASSERT_EQ(1, VID_SetMode(13, CodedPalette()));
  EXPECT_EQ(3, vid.page_count);
  EXPECT_EQ(2, vid_wait->integer);
  const int page = 640 * 480;
  auto *lfb = static_cast<uint8_t *>(dos_nearptr(PC_VESA_LFB));
  // Page 0 is on show after the mode set, so drawing starts on page 1. vid.direct follows the page
  // shown and vid.buffer the page being drawn.
  EXPECT_EQ(lfb + page, vid.buffer);
  EXPECT_EQ(lfb, vid.direct);

  // The page each present brings up: drawing starts at 1 and wraps after 2.
  const int shown[] = {1, 2, 0, 1};
  for (int step = 0; step < 4; step++) {
    int draw = shown[step];
    EXPECT_EQ(lfb + draw * page, vid.buffer) << step;
    EXPECT_EQ(vid.buffer, vid.con_buffer);
    DrawPattern();
    PresentWhole();
    EXPECT_EQ(lfb + draw * page, vid.direct) << step;
    ExpectPatternShown(640, 480);
    // The pattern is the same in each step, so the page is wiped once checked. Otherwise step 3,
    // back on page 1, could pass on the picture left there by step 0.
    std::memset(lfb + draw * page, 0, size_t(page));
  }
  std::vector<pc_vesa_call> starts = Calls(0x4F07);
  // One call from the mode set, then one for each of the four presents.
  ASSERT_EQ(5u, starts.size());
  EXPECT_EQ(0x0080, starts[0].bx);
  EXPECT_EQ(0, starts[0].dx);
  for (int step = 0; step < 4; step++) {
    EXPECT_EQ(0, starts[step + 1].bx);
    EXPECT_EQ(0, starts[step + 1].cx);
    EXPECT_EQ(480 * shown[step], starts[step + 1].dx) << step;
  }
}

TEST_F(VesaTest, ModeDrawsThePictureWithAndWithoutPageFlipping) {
  for (const char *nopageflip : {"0", "1"}) {
    Start();
    // Has to come before the mode set, which fixes the page count and where vid.buffer lies.
    Cvar_Assign("vid_nopageflip", nopageflip);
    ASSERT_EQ(1, VID_SetMode(11, CodedPalette()));
    bool flipping = nopageflip[0] == '0';
    EXPECT_EQ(flipping ? 3 : 1, vid.page_count);
    EXPECT_EQ(320, vid.row_stride);
    auto *lfb = static_cast<uint8_t *>(dos_nearptr(PC_VESA_LFB));
    // The address tells the two cases apart: a flipped page lies inside the linear frame buffer,
    // the single back buffer outside it.
    bool in_video_memory = vid.buffer >= lfb && vid.buffer < lfb + PC_VESA_MEMORY;
    EXPECT_EQ(flipping, in_video_memory) << nopageflip;
    if (!flipping) {
      EXPECT_EQ(0, vid_wait->integer);
    }
    DrawPattern();
    PresentWhole();
    ExpectPatternShown(320, 200);
    VID_Teardown();
  }
}

TEST_F(VesaTest, RefusedPaletteFallsBackToTheDac) {
  for (bool refuse : {false, true}) {
    pc_vesa_adapter adapter;
    adapter.refuse_palette = refuse;
    pc_vesa_set_adapter(adapter);
    Start();
    Cvar_Assign("developer", "32");
    ConsoleCapture out;
    ASSERT_EQ(1, VID_SetMode(13, CodedPalette()));
    std::vector<std::string> lines = out.Lines();
    bool warned = false;
    for (const std::string &l : lines) warned |= l == "Unable to load VESA palette. Using fallback.";
    EXPECT_EQ(refuse, warned);
    // The BIOS is asked in both rounds; a refusal shows up in the warning, not in a missing call.
    EXPECT_FALSE(Calls(0x4F09).empty());
    for (int i : {0, 77, 200}) {
      uint8_t rgb[3];
      pc_vga_dac(i, rgb);
      // The DAC holds six bits a channel, so both routes must end in the palette byte shifted down
      // by two.
      EXPECT_EQ(CodedPalette()[i * 3] >> 2, rgb[0]) << i;
      EXPECT_EQ(CodedPalette()[i * 3 + 1] >> 2, rgb[1]) << i;
    }
    VID_Teardown();
  }
}

TEST_F(VesaTest, StatusBitsThatDoNotToggleChooseTheWait) {
  // The hand clock moves on at each read, so the retrace shows between
  // reads and a wait for a held bit gives up after its 0.1 s.
  ScopedSetting clock{"CLOCK", "hand"};
  ScopedSetting step{"CLOCK_STEP", "20"};
  Start();
  // Holds bit 0 of the status at 1. As it never toggles, the mode set picks vid_wait 1 where the
  // triple buffering test gets 2, and the flip is left to the BIOS.
  pc_vga_hold_status(1, 1);
  pc_vesa_clear_log();
  ASSERT_EQ(1, VID_SetMode(13, CodedPalette()));
  EXPECT_EQ(3, vid.page_count);
  EXPECT_EQ(1, vid_wait->integer);
  PresentWhole();
  std::vector<pc_vesa_call> starts = Calls(0x4F07);
  ASSERT_EQ(2u, starts.size());
  EXPECT_EQ(0x0080, starts[1].bx);  // at the retrace, by the BIOS
  EXPECT_EQ(480, starts[1].dx);

  // One page with vid_wait 1: the retrace is waited for only when its bit
  // toggles.
  Cvar_Assign("vid_nopageflip", "1");
  Cvar_Assign("_vid_wait_override", "1");
  for (bool held : {false, true}) {
    // Bit 3 is the vertical retrace. The first round's empty mask also releases the bit 0 held
    // above; the second holds bit 3 at 0.
    pc_vga_hold_status(held ? 8 : 0, 0);
    // Neither round asks for the mode already in force, so both go through a real mode set with
    // the new status bits.
    ASSERT_EQ(1, VID_SetMode(held ? 12 : 14, CodedPalette()));
    EXPECT_EQ(1, vid_wait->integer);
    // Cleared after the mode set, so the polls counted below come from the present alone.
    pc_clear_port_trace();
    PresentWhole();
    int polls = 0;
    // Counts reads of port 0x3DA, the input status register; writes to that port are another
    // register and do not count.
    for (const port_access &a : pc_port_trace()) polls += a.port == 0x3DA && !a.write;
    EXPECT_EQ(!held, polls > 0) << held;
  }
  // TearDown does not touch the cvars, so they are put back here.
  Cvar_Assign("vid_nopageflip", "0");
  Cvar_Assign("_vid_wait_override", "0");
}

TEST_F(VesaTest, WithoutPageFlippingOnlyTheRectanglesAreCopied) {
  Start();
  Cvar_Assign("vid_nopageflip", "1");
  pc_vesa_clear_log();
  ASSERT_EQ(1, VID_SetMode(13, CodedPalette()));
  DrawPattern();
  PresentWhole();
  // Changes the whole back buffer, while the next call presents just 40x30 of it; anything copied
  // beyond that would show seed 1.
  DrawPattern(1);
  pixelrect part{100, 50, 40, 30, nullptr};
  VID_Present(&part);
  pc_frame f;
  pc_vga_scanout(&f);
  EXPECT_EQ(PatternAt(0, 0), IndexAt(f, 0, 0));
  EXPECT_EQ(PatternAt(100, 50, 1), IndexAt(f, 100, 50));
  // The last pixel inside, at 100 + 40 - 1 and 50 + 30 - 1. The next one along, at x 140, must
  // still show the first picture.
  EXPECT_EQ(PatternAt(139, 79, 1), IndexAt(f, 139, 79));
  EXPECT_EQ(PatternAt(140, 79), IndexAt(f, 140, 79));
  // With a single page the display start has to stay at the origin.
  for (const pc_vesa_call &c : Calls(0x4F07)) {
    EXPECT_EQ(0, c.cx);
    EXPECT_EQ(0, c.dx);
  }
  Cvar_Assign("vid_nopageflip", "0");
}

TEST_F(VesaTest, BankedPagesFlipByMovingTheWindow) {
  for (int granularity : {64, 4}) {
    SCOPED_TRACE(granularity);
    pc_vesa_set_modes({Banked(0x121, granularity)});
    Start();
    pc_vesa_clear_log();
    ASSERT_EQ(1, VID_SetMode(11, CodedPalette()));
    ASSERT_EQ(3, vid.page_count);
    // All pages are seen through the same 64 KB at 0xA0000, so a flip moves the window and leaves
    // the pointers alone.
    auto *window = static_cast<uint8_t *>(dos_nearptr(0xA0000));
    EXPECT_EQ(window, vid.buffer);
    EXPECT_EQ(window, vid.direct);
    // Window steps from one page to the next: 1 at 64 KB granularity, 16 at 4 KB.
    const int units = 64 / granularity, shown[] = {1, 2, 0, 1};
    for (int step = 0; step < 4; step++) {
      // A new seed each step, because the buffer address cannot tell which page was drawn.
      DrawPattern(step);
      PresentWhole();
      ExpectPatternShown(320, 200, step);
    }
    std::vector<pc_vesa_call> starts = Calls(0x4F07), windows = Calls(0x4F05);
    ASSERT_EQ(5u, starts.size());
    ASSERT_EQ(5u, windows.size());
    EXPECT_EQ(units, windows[0].dx);  // page 1 drawn first
    for (int step = 0; step < 4; step++) {
      int offset = shown[step] * 65536;
      EXPECT_EQ(offset % 320, starts[step + 1].cx) << step;
      EXPECT_EQ(offset / 320, starts[step + 1].dx) << step;
      EXPECT_EQ(0, windows[step + 1].bx);
      // After a flip the window goes to the page after the one shown, wrapping from 2 to 0, ready
      // for the next frame.
      EXPECT_EQ((shown[step] + 1) % 3 * units, windows[step + 1].dx) << step;
    }

    // A direct rectangle goes on the page shown, and the window comes back
    // to the draw page (drawn two frames ago).
    uint8_t disc[24 * 24];
    std::memset(disc, 250, sizeof disc);
    VID_PutDirectRect(8, 16, disc, 24, 24);
    ExpectPatternShown(320, 200, 3, {8, 16, 24, 24, nullptr}, 250);
    // Page 1 is on show and page 2 is next to be drawn; page 2 was last drawn in step 1, hence
    // seed 1.
    EXPECT_EQ(PatternAt(8, 16, 1), vid.buffer[16 * 320 + 8]);
    VID_RestoreDirectRect(8, 16, 24, 24);
    ExpectPatternShown(320, 200, 3);
    windows = Calls(0x4F05);
    // Five from the flips, then two for each direct call: to the shown page 1 and back to draw
    // page 2.
    ASSERT_EQ(9u, windows.size());
    EXPECT_EQ((std::vector<int>{units, 2 * units, units, 2 * units}),
              (std::vector<int>{windows[5].dx, windows[6].dx, windows[7].dx, windows[8].dx}));
    VID_Teardown();
  }
}

TEST_F(VesaTest, LargePagesFitTheVideoMemory) {
  for (uint32_t megabytes : {8u, 4u}) {
    SCOPED_TRACE(megabytes);
    pc_vesa_adapter adapter;
    adapter.memory = megabytes << 20;
    pc_vesa_set_adapter(adapter);
    pc_vesa_set_modes({{0x11C, 1600, 1200, 1600, 0, 3}});
    Start();
    ASSERT_EQ(1, VID_SetMode(11, CodedPalette()));
    // A page is 1920000 bytes: three take 5760000 and fit 8 MB, while 4 MB holds two.
    int pages = megabytes == 8 ? 3 : 2;
    ASSERT_EQ(pages, vid.page_count);
    // Every page drawn whole and shown, the last one included.
    for (int step = 0; step < pages; step++) {
      DrawPattern(step);
      PresentWhole();
      // Each page has its own seed, so a page that overlapped another or ran past the memory would
      // show wrong pixels.
      ExpectPatternShown(1600, 1200, step);
    }
    VID_Teardown();
  }
}

namespace {
// The screen on a started video layer whose adapter has a linear and a
// banked 320x200 mode (11, 12) and a linear 640x480 one of three pages (13).
class VesaScreenTest : public DrawTest {
 protected:
  std::vector<pc_vesa_mode> saved = pc_vesa_modes();
  void SetUp() override {
    // Set before DrawTest::SetUp, since the video layer builds its mode list when it starts.
    pc_vesa_set_modes({{0x120, 320, 200, 320, 0, -1}, Banked(0x121, 4), {0x101, 640, 480, 640, 0, -1}});
    extra_lumps = StatusBarLumps();
    DrawTest::SetUp();
    Sbar_Startup();
    Con_ResizeBuffers();
    V_Startup();
    Chase_RegisterCvars();
    SCR_Setup();
    cl = client_level{};
    host_delta = 0.02;
  }
  void TearDown() override {
    // The video layer goes down first, and the adapter's list is replaced after it.
    DrawTest::TearDown();
    pc_vesa_set_modes(saved);
  }
};

// The pixel indexes of a PCX file as the screenshot writes it.
std::vector<uint8_t> PcxPixels(const Bytes &pcx, int *width, int *height) {
  *width = (pcx[8] | pcx[9] << 8) + 1;
  *height = (pcx[10] | pcx[11] << 8) + 1;
  std::vector<uint8_t> out;
  size_t want = size_t(*width) * size_t(*height);
  // Starts behind the 128-byte header and stops at the pixel count, so the palette at the end is
  // not decoded as pixels.
  for (size_t at = 128; at < pcx.size() && out.size() < want; at++) {
    int count = 1;
    // The low six bits are the run length and the next byte the colour: 0xC1 0xC0 gives one pixel
    // of 0xC0. The increment leaves the index on the colour byte.
    if (pcx[at] >= 0xC0 && at + 1 < pcx.size()) count = pcx[at++] & 0x3F;
    out.insert(out.end(), size_t(count), pcx[at]);
  }
  return out;
}
}  // namespace

TEST_F(VesaScreenTest, ConsoleLooksTheSameInEvery320x200Mode) {
  std::vector<uint8_t> first;
  for (int mode : {0, 11, 12}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(1, VID_SetMode(mode, CodedPalette()));
    Cmd_RunLine("clear", CmdOrigin_Local);  // the mode set's lines
    // Three frames give each page of a triple-buffered mode its turn, so a page left undrawn
    // cannot hide.
    for (int frame = 0; frame < 3; frame++) SCR_ComposeFrame();
    pc_frame f;
    pc_vga_scanout(&f);
    ASSERT_EQ(320, f.width);
    ASSERT_EQ(200, f.height);
    EXPECT_EQ(ConbackPixel(0, 0), IndexAt(f, 0, 0));
    // The first mode's picture is the reference for the later ones. It compares final colours, so
    // a palette difference would count as well.
    if (first.empty()) first = f.rgb;
    int differ = 0;
    for (size_t i = 0; i < first.size(); i++) differ += first[i] != f.rgb[i];
    EXPECT_EQ(0, differ);
  }
}

TEST_F(VesaScreenTest, ScreenshotOfFlippedPagesIsThePageLastShown) {
  ASSERT_EQ(1, VID_SetMode(13, CodedPalette()));
  ASSERT_EQ(3, vid.page_count);
  DrawPattern(1);
  PresentWhole();
  // Moves vid.buffer's page on to seed 2, so a screenshot taken from the draw page would differ
  // from the seed 1 expected below.
  DrawPattern(2);  // the next frame, not shown yet
  Cmd_RunLine("screenshot", CmdOrigin_Local);
  std::string file = Read("kv1/brelk00.pcx");
  int width = 0, height = 0;
  std::vector<uint8_t> pixels = PcxPixels(Bytes(file.begin(), file.end()), &width, &height);
  ASSERT_EQ(640, width);
  ASSERT_EQ(480, height);
  ASSERT_EQ(size_t(640 * 480), pixels.size());
  int wrong = 0;
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 640; x++) wrong += pixels[size_t(y) * 640 + size_t(x)] != PatternAt(x, y, 1);
  EXPECT_EQ(0, wrong);
}
