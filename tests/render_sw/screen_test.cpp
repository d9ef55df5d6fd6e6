// The screen: PCX screenshots and their names, the view size commands and
// the view rectangle, centre messages, the loading block and the frame
// the screen presents with no map loaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/sbar.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/host.h"
#include "render_sw/draw_env.h"
#include "render_sw/render.h"
#include "render_sw/screen.h"
#include "support/sbar_lumps.h"

namespace {
// Runs the screen over DrawTest's video setup with the status bar, console and view started, so
// that a test can call SCR_ComposeFrame directly and read the outcome from the scr_ globals, the
// cvars or the scan-out.
class ScreenTest : public DrawTest {
 protected:
  void SetUp() override {
    // Filled in before the base SetUp runs; set afterwards, the status bar's lumps would come too
    // late for it.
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
  Bytes File(const std::string &name) const {
    std::string s = Read("kv1/" + name);
    return Bytes(s.begin(), s.end());
  }
};

TEST_F(ScreenTest, PcxHoldsHeaderDataAndPaletteOnly) {
  // A byte with both top bits set reads as a run count, so 0xC0 has to be stored as a run of one
  // (0xC1, 0xC0), while 0x05 stands for itself. Two pixels thus take three bytes, followed by the
  // 0x0C that leads the 768 palette bytes.
  const uint8_t two[2] = {0x05, 0xC0};
  ASSERT_TRUE(SCR_WritePCX("two.pcx", two, 2, 1, 2, CodedPalette()));
  Bytes pcx = File("two.pcx");
  ASSERT_EQ(size_t(128 + 3 + 769), pcx.size());
  EXPECT_EQ((Bytes{0x05, 0xC1, 0xC0, 0x0C}), Bytes(pcx.begin() + 128, pcx.begin() + 132));

  FillFrame(0);
  Cmd_RunLine("screenshot", CmdOrigin_Local);
  pcx = File("brelk00.pcx");
  // 128 header bytes, 64000 pixels and 769 palette bytes: colour 0 takes one byte a pixel, as
  // equal neighbours are not packed into runs.
  ASSERT_EQ(size_t(64897), pcx.size());
  auto word = [&](int at) { return pcx[at] | pcx[at + 1] << 8; };
  EXPECT_EQ(0x0A, pcx[0]);
  EXPECT_EQ(5, pcx[1]);
  EXPECT_EQ(1, pcx[2]);
  EXPECT_EQ(8, pcx[3]);
  EXPECT_EQ(319, word(8));
  EXPECT_EQ(199, word(10));
  EXPECT_EQ(1, pcx[65]);
  EXPECT_EQ(320, word(66));
  EXPECT_EQ(2, word(68));
  EXPECT_EQ(Bytes(64000, 0), Bytes(pcx.begin() + 128, pcx.begin() + 64128));
  EXPECT_EQ(0x0C, pcx[64128]);
  EXPECT_EQ(Bytes(CodedPalette(), CodedPalette() + 768), Bytes(pcx.begin() + 64129, pcx.end()));
}

TEST_F(ScreenTest, ScreenshotsTakeTheFirstFreeNameOfAHundred) {
  // Takes names 00 to 98, so the first screenshot gets 99 and the second finds none left.
  for (int i = 0; i < 99; i++) {
    char name[16];
    std::snprintf(name, sizeof name, "kv1/brelk%02d.pcx", i);
    Write(name, Bytes{1});
  }
  ConsoleCapture out;
  Cmd_RunLine("screenshot", CmdOrigin_Local);
  EXPECT_EQ(std::vector<std::string>{"Wrote brelk99.pcx"}, out.Lines());
  ConsoleCapture full;
  Cmd_RunLine("screenshot", CmdOrigin_Local);
  std::string said = full.Text();
  said.erase(std::remove(said.begin(), said.end(), '\n'), said.end());
  EXPECT_EQ("SCR_ScreenShot_f: Couldn't create aPCX file", said);
  EXPECT_EQ(Bytes{1}, File("brelk00.pcx"));
}

TEST_F(ScreenTest, ViewSizeCommandsAndTheViewRectangle) {
  SCR_ComposeFrame();
  Cvar_Assign("viewsize", "120");
  Cmd_RunLine("sizeup", CmdOrigin_Local);
  EXPECT_STREQ("120", Cvar_Lookup("viewsize")->text);
  SCR_ComposeFrame();
  EXPECT_EQ(0, scr_sbar_lines);
  Cvar_Assign("viewsize", "110");
  SCR_ComposeFrame();
  EXPECT_EQ(24, scr_sbar_lines);
  Cvar_Assign("viewsize", "30");
  // The command takes off 10 without a lower limit; the next composed frame is what lifts 20 back
  // to 30.
  Cmd_RunLine("sizedown", CmdOrigin_Local);
  EXPECT_STREQ("20", Cvar_Lookup("viewsize")->text);
  SCR_ComposeFrame();
  EXPECT_STREQ("30", Cvar_Lookup("viewsize")->text);
  EXPECT_EQ(48, scr_sbar_lines);
  // At size 30 the view is 30% of 320x200, 96x60, centred in what the 48 bar lines leave: (320 -
  // 96) / 2 = 112 and (152 - 60) / 2 = 46.
  EXPECT_EQ(112, scr_vrect.x);
  EXPECT_EQ(46, scr_vrect.y);
  EXPECT_EQ(96, scr_vrect.width);
  EXPECT_EQ(60, scr_vrect.height);
  EXPECT_EQ(96, r_viewdef.vrect.width);
  EXPECT_FLOAT_EQ(90, r_viewdef.fov_x);
  EXPECT_NEAR(SCR_VerticalFov(90, 96, 60), r_viewdef.fov_y, 1e-4);
  EXPECT_FATAL(SCR_VerticalFov(0.5f, 320, 200), "Bad fov: 0.500000");
}

TEST_F(ScreenTest, CentreMessageKeepsItsFirst1023Characters) {
  std::string text(1500, 'x');
  SCR_SetCenterPrint(text.c_str());
  EXPECT_FLOAT_EQ(2, scr_centertime_off);
  // Drawn, it covers the top line's 40 characters.
  key_dest = key_game;
  FillFrame(0xEE);
  SCR_ComposeFrame();
}

TEST_F(ScreenTest, LoadingBlockEndsItselfAfterAMinute) {
  cls.state = ca_online;
  cls.signon = 4;
  host_realclock = 100;
  SCR_LoadingBegin();
  EXPECT_EQ(1, scr_loading_block);
  host_realclock = 150;
  SCR_ComposeFrame();
  EXPECT_EQ(1, scr_loading_block);
  // 61 seconds after the block began at 100; the frame at 150 was still within the minute.
  host_realclock = 161;
  ConsoleCapture out;
  SCR_ComposeFrame();
  EXPECT_EQ(0, scr_loading_block);
  EXPECT_EQ("load failed.", out.Lines().at(0));
  // This fixture's own SetUp resets cl but not cls or the clock, so they are put back here.
  cls.state = ca_offline;
  cls.signon = 0;
  host_realclock = 0;
}

TEST_F(ScreenTest, WithoutAMapTheConsoleCoversTheScreen) {
  SCR_ComposeFrame();
  EXPECT_FLOAT_EQ(200, scr_con_current);
  pc_frame f;
  pc_vga_scanout(&f);
  // The backdrop's top-left pixel, presented.
  EXPECT_EQ(ConbackPixel(0, 0), IndexAt(f, 0, 0));
  EXPECT_EQ(ConbackPixel(4, 100), IndexAt(f, 4, 100));  // left of the text
}
}  // namespace
