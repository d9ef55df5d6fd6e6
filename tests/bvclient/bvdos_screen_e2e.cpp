// bvdos's picture and sound as a user gets them: run headless on the GL
// library module, its frames are read back with ImageMagick, and with the
// sound card recorded to a WAV file, a chat line from the test server is
// heard.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/bv_server.h"
#include "support/child_process.h"
#include "support/game_copy.h"
#include "support/shell.h"

namespace fs = std::filesystem;

namespace {

struct BvdosScreen : ::testing::Test {
  fs::path base;
  void SetUp() override {
    char name[] = "/tmp/bvdos-screen.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(name));
    base = name;
    CopyGameDirectory(GAMEDATA_DIR, base / "kv1");
    fs::copy_file(GL_DXE_PATH, base / "gl.dxe");
    fs::create_directories(base / "shots");
  }
  void TearDown() override { fs::remove_all(base); }
};

// Before any connection the console covers the screen: the frames show its
// background and text, and "screenshot" writes the display as a TGA file.
TEST_F(BvdosScreen, ConsoleFramesAndTheScreenshot) {
  std::string waits;
  for (int i = 0; i < 30; i++) waits += "wait\n";
  std::ofstream(base / "kv1" / "look.cfg") << waits << "screenshot\n" << waits << "quit!\n";
  child c(base, {BVDOS_PATH, "-basedir", base.string(), "-nosound", "+exec", "look.cfg"},
          {{"STANDIN_SCREENSHOT_DIR", (base / "shots").string()}});
  ASSERT_EQ(0, c.Wait(60)) << c.text;
  EXPECT_NE(std::string::npos, c.text.find("Wrote brelk00.tga")) << c.text;

  std::string frame = (base / "shots" / "screen-000.png").string();
  EXPECT_EQ("PNG 640x480", Shell("identify -format '%m %wx%h' " + frame));
  EXPECT_LT(32, std::stoi(Shell("convert " + frame + " -format %k info:")));
  std::string shot = (base / "bv" / "brelk00.tga").string();
  EXPECT_EQ("TGA 640x480", Shell("identify -format '%m %wx%h' " + shot));
  EXPECT_LT(32, std::stoi(Shell("convert " + shot + " -format %k info:")));
}

// A chat line from the server plays the talk sound: the recorded output is
// silent before it and carries the sound after.
TEST_F(BvdosScreen, ServerChatIsHeard) {
  bvtest::Server server;
  fs::path wav = base / "out.wav";
  child c(base, {BVDOS_PATH, "-basedir", base.string(), "+connect", server.Address()},
          {{"STANDIN_AUDIO", "wav:" + wav.string()}, {"BLASTER", "A220 I5 D1 H5"}});
  ASSERT_TRUE(server.WaitFor([&] { return server.connected && server.HasCommand("new"); }, 15000)) << c.text;
  // The server data, again every 50 ms until the client asks for the
  // sound list; then some silent frames, the chat line, and the sound.
  auto every = [&server](const bvtest::Msg &m) {
    auto last = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    return [&server, m, last]() mutable {
      auto now = std::chrono::steady_clock::now();
      if (now - last < std::chrono::milliseconds(50)) return;
      server.Send(m);
      last = now;
    };
  };
  ASSERT_TRUE(server.WaitFor([&] { return server.HasCommand("soundlist"); }, 15000,
                             every(bvtest::ServerData(3, "bv", 1, "Chat Room"))))
      << c.text;
  server.WaitFor([] { return false; }, 500, every(bvtest::Msg()));
  server.Send(bvtest::Print(3, "psst\n"));
  server.WaitFor([] { return false; }, 1500, every(bvtest::Msg()));
  server.Send(bvtest::StuffText("disconnect\nquit!\n"));
  EXPECT_EQ(0, c.Wait(30)) << c.text;
  c.Drain();

  std::string summary = Shell(
      "python3 -c \"import wave,sys\nw=wave.open(sys.argv[1])\nn=w.getnframes()\n"
      "d=w.readframes(n)\ns=w.getsampwidth()*w.getnchannels()\n"
      "f=next((i for i in range(n) if d[i*s:i*s+s]!=bytes(s)),-1)\n"
      "print(w.getnchannels(),w.getsampwidth(),f>0,n>f+2000)\" " +
      wav.string());
  EXPECT_EQ("2 2 True True\n", summary) << c.text;
}

}  // namespace
