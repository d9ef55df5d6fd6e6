// brdosgl as a user runs it: the GL library module beside the game, the
// console on the display, a typed screenshot written as a TGA file that
// ImageMagick reads back as the picture shown.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/child_process.h"
#include "support/game_copy.h"
#include "support/lan_env.h"
#include "support/output_checks.h"
#include "support/shell.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Brdosgl : ::testing::Test {
  fs::path base;
  void SetUp() override {
    char name[] = "/tmp/brelk-gl.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(name));
    base = name;
    CopyGameDirectory(GAMEDATA_DIR, base / "kv1");
    fs::copy_file(GL_DXE_PATH, base / "gl.dxe");
    fs::create_directory(base / "shots");
    // The LAN sockets on a loopback address of this test alone.
    unsetenv("WATTCP_CFG");
    std::string own = LanAddress(7);
    WriteLanConfig(base, own, own);
  }
  void TearDown() override { fs::remove_all(base); }
};

TEST_F(Brdosgl, StartsWithTheConsoleAndWritesATgaScreenshot) {
  child c(base, {BRDOSGL_PATH, "-basedir", ".", "-nolan", "-nomouse", "-nojoy"},
          {{"STANDIN_KEYBOARD", "terminal"}, {"STANDIN_SCREENSHOT_DIR", (base / "shots").string()}});
  ASSERT_TRUE(c.ReadUntil("========Brelk Initialized=========\n", 60)) << c.text;
  // The GL renderer is never rebuilt: no r_restart command.
  c.Type("r_restart\n");
  ASSERT_TRUE(c.ReadUntil("Unknown command \"r_restart\"\n", 30)) << c.text;
  c.Type("screenshot\n");
  ASSERT_TRUE(c.ReadUntil("Wrote brelk00.tga\n", 30)) << c.text;
  c.Type("quit!\n");
  EXPECT_EQ(0, c.Wait(30)) << c.text;
  ExpectInOrder(c.text, {"Loading OpenGL library gl.dxe\n", "DOSGL: driver using DMesa API.\n",
                         "GL_VENDOR: ", "GL_RENDERER: ", "GL_VERSION: ",
                         "gamma adjustment not available\n", "Video mode 640x480x16 initialized.\n",
                         "========Brelk Initialized=========\n"});

  // 18 header bytes: uncompressed true colour, 640 x 480, 24 bits.
  std::string tga = ReadFile(base / "kv1" / "brelk00.tga");
  ASSERT_EQ(size_t(18 + 640 * 480 * 3), tga.size());
  EXPECT_EQ(std::string("\0\0\2\0\0\0\0\0\0\0\0\0\x80\x02\xe0\x01\x18\0", 18), tga.substr(0, 18));
  fs::path shot = base / "kv1" / "brelk00.tga";
  EXPECT_EQ("TGA 640x480\n", Shell("identify -format '%m %wx%h\\n' " + shot.string()));

  // The display's last GL frame, before the text screen of the exit.
  fs::path png = base / "shots" / "screen-000.png";
  EXPECT_EQ("PNG 640x480\n", Shell("identify -format '%m %wx%h\\n' " + png.string()));
  EXPECT_LE(16, std::stoi(Shell("convert " + png.string() + " -format %k info:")));
  // The console's text moved up with the lines printed after the
  // screenshot; the background is the same picture.  Upside down, nearly
  // every pixel would differ.
  std::string from_tga = Shell("convert " + shot.string() + " -auto-orient -depth 8 rgb:-");
  std::string shown = Shell("convert " + png.string() + " -depth 8 rgb:-");
  ASSERT_EQ(size_t(640 * 480 * 3), from_tga.size());
  ASSERT_EQ(from_tga.size(), shown.size());
  size_t wrong = 0;
  for (size_t i = 0; i < shown.size(); i++) wrong += from_tga[i] != shown[i];
  EXPECT_LT(wrong, shown.size() / 4);
}

// A dedicated server loads no GL library and draws nothing.
TEST_F(Brdosgl, DedicatedServerRunsTheMap) {
  child c(base, {BRDOSGL_PATH, "-basedir", ".", "-dedicated", "+map", "start"});
  ASSERT_TRUE(c.ReadUntil("========Brelk Initialized=========\n", 60)) << c.text;
  c.Type("status\nquit\n");
  EXPECT_EQ(0, c.Wait(30)) << c.text;
  ExpectInOrder(c.text, {"map:     start\n", "players: 0 active (8 max)\n"});
  EXPECT_EQ(std::string::npos, c.text.find("Loading OpenGL library"));
}

// Without the library the start-up ends with the fatal error.
TEST_F(Brdosgl, MissingLibraryIsFatal) {
  child c(base, {BRDOSGL_PATH, "-basedir", ".", "-gllibrary", "none.dxe"});
  EXPECT_EQ(1, c.Wait(60)) << c.text;
  ExpectInOrder(c.text, {"Loading OpenGL library none.dxe\n", "Unable to dlopen none.dxe\n",
                         "Error: Unable to load GL library none.dxe\n"});
}

}  // namespace
