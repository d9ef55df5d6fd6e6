// The VESA driver on the stand-in's VBE 2.0 BIOS: which of the adapter's
// modes it lists, the picture of a mode, the order of the flipped pages,
// the back buffer without flipping and the palette's fallback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common.h"
#include "core/cvar.h"
#include "core/dos.h"
#include "platform/dos/vesa.h"
#include "render_sw/video_env.h"

namespace {
class VesaTest : public ::testing::Test {
 protected:
  ScopedSetting display{"DISPLAY", "headless"};
  std::vector<pc_vesa_mode> saved = pc_vesa_modes();
  void TearDown() override {
    VID_Teardown();
    pc_vesa_set_modes(saved);
    pc_vesa_set_adapter({});
    pc_vesa_clear_log();
    const char *argv[] = {"brdos"};
    COM_SetupArgs(1, argv);
  }
  // Starts the video layer: what it printed.
  std::vector<std::string> Start() {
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

uint8_t PatternAt(int x, int y) { return uint8_t(x * 5 + y * 11 + (y >> 3)); }

void DrawPattern() {
  for (int y = 0; y < vid.height; y++)
    for (int x = 0; x < vid.width; x++) vid.buffer[y * vid.row_stride + x] = PatternAt(x, y);
}

void PresentWhole() {
  pixelrect whole{0, 0, vid.width, vid.height, nullptr};
  VID_Present(&whole);
}

// The scan-out shows the pattern at every pixel.
void ExpectPatternShown(int width, int height) {
  pc_frame f;
  pc_vga_scanout(&f);
  ASSERT_EQ(width, f.width);
  ASSERT_EQ(height, f.height);
  int wrong = 0;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) wrong += IndexAt(f, x, y) != PatternAt(x, y);
  EXPECT_EQ(0, wrong);
}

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
    EXPECT_EQ(i == 0, m->header != nullptr) << i;
  }
  EXPECT_FLOAT_EQ(1.0f, VID_GetModePtr(11)->aspect);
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
  EXPECT_EQ(lfb + page, vid.buffer);
  EXPECT_EQ(lfb, vid.direct);

  const int shown[] = {1, 2, 0, 1};
  for (int step = 0; step < 4; step++) {
    int draw = shown[step];
    EXPECT_EQ(lfb + draw * page, vid.buffer) << step;
    EXPECT_EQ(vid.buffer, vid.con_buffer);
    DrawPattern();
    PresentWhole();
    EXPECT_EQ(lfb + draw * page, vid.direct) << step;
    ExpectPatternShown(640, 480);
    std::memset(lfb + draw * page, 0, size_t(page));
  }
  std::vector<pc_vesa_call> starts = Calls(0x4F07);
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
    Cvar_Assign("vid_nopageflip", nopageflip);
    ASSERT_EQ(1, VID_SetMode(11, CodedPalette()));
    bool flipping = nopageflip[0] == '0';
    EXPECT_EQ(flipping ? 3 : 1, vid.page_count);
    EXPECT_EQ(320, vid.row_stride);
    auto *lfb = static_cast<uint8_t *>(dos_nearptr(PC_VESA_LFB));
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
    EXPECT_FALSE(Calls(0x4F09).empty());
    for (int i : {0, 77, 200}) {
      uint8_t rgb[3];
      pc_vga_dac(i, rgb);
      EXPECT_EQ(CodedPalette()[i * 3] >> 2, rgb[0]) << i;
      EXPECT_EQ(CodedPalette()[i * 3 + 1] >> 2, rgb[1]) << i;
    }
    VID_Teardown();
  }
}
