// The server browser as a user runs it: brdos with slist2 on its command
// line against the test master program, which also plays the game
// servers, on loopback.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/game_copy.h"
#include "support/output_checks.h"
#include "support/shell.h"

namespace fs = std::filesystem;

namespace {

// Drives the real program from outside and judges it by exit status and printed text. Every test
// works in a fresh temporary directory with a copy of the game data, because scripts are written
// into it. StartMaster must come first, since its port goes onto the command line that Brdos
// builds. The query runs during the waits of an exec'd script, whose quit! lets Wait return.
struct BrowserRun : ::testing::Test {
  fs::path base;
  void SetUp() override {
    char name[] = "/tmp/browserXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(name));
    base = name;
    CopyGameDirectory(GAMEDATA_DIR, base / "kv1");
    // Runs after the query has had some five seconds of frames.
    std::ofstream later(base / "kv1" / "later.cfg");
    for (int i = 0; i < 360; i++) later << "wait\n";
    // srelist x prints the finished table with the empty servers included; without quit! the
    // program would run on and Wait would reach its limit.
    later << "srelist x\nquit!\n";
  }
  void TearDown() override { fs::remove_all(base); }

  // The master program started with the arguments; its port.
  int StartMaster(std::unique_ptr<child> &master, std::vector<std::string> args) {
    args.insert(args.begin(), {MASTER_FIXTURE_PATH, "-port", "0"});
    master = std::make_unique<child>(base, args);
    // EXPECT rather than ASSERT, as ASSERT can only return from a void function. Waiting for the
    // newline makes sure the port number behind the marker isn't cut short.
    EXPECT_TRUE(master->ReadUntil("\n", 10)) << master->text;
    const std::string marker = "listening on 127.0.0.1:";
    size_t at = master->text.find(marker);
    return at == std::string::npos ? 0 : std::atoi(master->text.c_str() + at + marker.size());
  }
  std::unique_ptr<child> Brdos(int port, std::vector<std::string> more) {
    std::vector<std::string> args = {BRDOS_PATH, "-basedir", ".", "+cl_master_server_ip", "127.0.0.1",
                                     "+cl_master_server_port", std::to_string(port)};
    args.insert(args.end(), more.begin(), more.end());
    return std::make_unique<child>(base, args);
  }
};

// Pings and the game servers' ports as "N".
std::string Masked(const std::string &text, const char *address) {
  return MaskNumbersAfter(MaskNumbersAfter(text, " ["), std::string(address) + ":");
}

}  // namespace

TEST_F(BrowserRun, ListsTheServersThatAnswer) {
  std::unique_ptr<child> master;
  // The fields of -serve show up again in the expected lines: srv1:1:8:start is printed as "srv1
  // 1/8 start". The silent address is on the list but gives no answer.
  int port = StartMaster(master, {"-serve", "127.0.0.5:0:srv1:1:8:start", "-serve", "127.0.0.5:0:srv2:0:8:start",
                                  "-silent", "127.0.0.5:0"});
  ASSERT_NE(0, port);
  auto brdos = Brdos(port, {"+cl_master_server_timeout", "500", "+slist2", "all", "+exec", "later.cfg"});
  EXPECT_EQ(0, brdos->Wait(30)) << brdos->text;
  std::string text = Masked(brdos->text, "127.0.0.5");
  // The leading newline ties the match to the start of a line, so the numbered rows that srelist
  // prints later cannot satisfy it.
  EXPECT_NE(std::string::npos, text.find("\n127.0.0.5:N [N] srv1 1/8 start\n")) << text;
  EXPECT_NE(std::string::npos, text.find("\n127.0.0.5:N [N] srv2 0/8 start\n")) << text;
  ExpectInOrder(text, {"Grabbing all servers from GameSpy master. . .\n", "Server scan complete!\n",
                       "Freeing gamespy query sockets, please wait. . .\n", "Found 1 active servers out of 3 in "});
  // Active means populated here: srv2 answers but has no players, so only srv1 counts, while the 3
  // includes the silent address.
  EXPECT_TRUE(FoundWithin(text, "Found 1 active servers out of 3 in ")) << text;
  EXPECT_NE(std::string::npos,
            text.find("01:  127.0.0.5:N [N] srv1 1/8 start\n02:  127.0.0.5:N [N] srv2 0/8 start\n"))
      << text;
  EXPECT_TRUE(master->ReadUntil("client validated", 5)) << master->text;
}

TEST_F(BrowserRun, SilentServersDoNotHoldUpTheScan) {
  std::unique_ptr<child> master;
  std::vector<std::string> args;
  // Eleven silent addresses against five query sockets, with the live server last: its line can
  // appear only if sockets held by silent servers are given up and used again.
  for (int i = 0; i < 11; i++) args.insert(args.end(), {"-silent", "127.0.0.6:0"});
  args.insert(args.end(), {"-serve", "127.0.0.6:0:late:2:8:start"});
  int port = StartMaster(master, args);
  ASSERT_NE(0, port);
  auto brdos = Brdos(port, {"+cl_master_server_timeout", "200", "+cl_master_server_queries", "5", "+slist2",
                            "+exec", "later.cfg"});
  EXPECT_EQ(0, brdos->Wait(30)) << brdos->text;
  std::string text = Masked(brdos->text, "127.0.0.6");
  EXPECT_NE(std::string::npos, text.find("\n127.0.0.6:N [N] late 2/8 start\n")) << text;
  EXPECT_NE(std::string::npos, text.find("Found 1 active servers out of 12")) << text;
}

TEST_F(BrowserRun, AMasterWithoutAChallengeIsAnError) {
  std::unique_ptr<child> master;
  // The greeting lacks the challenge the client has to answer. The master still has an address to
  // list, so the 0 out of 0 below shows that no list was taken over, not that there was none.
  int port = StartMaster(master, {"-greeting", "\\basic\\", "127.0.0.1:26000"});
  ASSERT_NE(0, port);
  auto brdos = Brdos(port, {"+slist2", "+exec", "later.cfg"});
  EXPECT_EQ(0, brdos->Wait(30)) << brdos->text;
  EXPECT_NE(std::string::npos, brdos->text.find("GameSpy Error: Connection to master reset.\n")) << brdos->text;
  EXPECT_NE(std::string::npos, brdos->text.find("Found 0 active servers out of 0")) << brdos->text;
}

// Two real dedicated servers, one with a player signed on, and a silent
// address: the browser lists both servers with their players.
TEST_F(BrowserRun, ListsRealDedicatedServers) {
  // Even ports from 27600 to 27998, with the odd one above for the second server, so runs whose
  // process ids differ modulo 200 don't collide. Process id 1234 gives 34, hence 27668 and 27669.
  int p1 = 27600 + int(getpid() % 200) * 2, p2 = p1 + 1;
  auto server = [&](int port, const char *name) {
    return std::make_unique<child>(base, std::vector<std::string>{BRDOS_PATH, "-basedir", ".", "-dedicated", "-noipx",
                                                                  "-port", std::to_string(port), "+hostname", name,
                                                                  "+map", "start"});
  };
  auto srv1 = server(p1, "srv1");
  auto srv2 = server(p2, "srv2");
  ASSERT_TRUE(srv1->ReadUntil("Brelk Initialized", 20)) << srv1->text;
  ASSERT_TRUE(srv2->ReadUntil("Brelk Initialized", 20)) << srv2->text;
  auto player = std::make_unique<child>(
      base, std::vector<std::string>{BRDOS_PATH, "-basedir", ".", "-noipx", "+connect", "127.0.0.1:" + std::to_string(p1)});
  // The browser must not ask before the player is counted, or srv1 would report 0/8 and not be
  // active.
  ASSERT_TRUE(srv1->ReadUntil("entered the game", 20)) << srv1->text << player->text;

  std::unique_ptr<child> master;
  int port = StartMaster(master, {"-silent", "127.0.0.1:0", "127.0.0.1:" + std::to_string(p1),
                                  "127.0.0.1:" + std::to_string(p2)});
  ASSERT_NE(0, port);
  auto brdos = Brdos(port, {"-noipx", "+cl_master_server_timeout", "500", "+slist2", "all", "+exec", "later.cfg"});
  EXPECT_EQ(0, brdos->Wait(30)) << brdos->text;
  std::string text = MaskNumbersAfter(brdos->text, " [");
  std::string line1 = "127.0.0.1:" + std::to_string(p1) + " [N] srv1 1/8 start\n";
  std::string line2 = "127.0.0.1:" + std::to_string(p2) + " [N] srv2 0/8 start\n";
  EXPECT_NE(std::string::npos, text.find("\n" + line1)) << text;
  EXPECT_NE(std::string::npos, text.find("\n" + line2)) << text;
  EXPECT_TRUE(FoundWithin(text, "Found 1 active servers out of 3 in ")) << text;
  EXPECT_NE(std::string::npos, text.find("01:  " + line1 + "02:  " + line2)) << text;
  EXPECT_TRUE(master->ReadUntil("client validated", 5)) << master->text;
}

// The browser menu opened after a query, on the headless display: the
// frame at exit is written as a 320x200 PNG.
TEST_F(BrowserRun, TheBrowserMenuPageIsWrittenAsAPicture) {
  std::unique_ptr<child> master;
  int port = StartMaster(master, {"-serve", "127.0.0.5:0:srv1:1:8:start"});
  ASSERT_NE(0, port);
  {
    // The inner block closes the stream, and so flushes the script, before the program is started
    // to read it.
    std::ofstream browse(base / "kv1" / "browse.cfg");
    for (int i = 0; i < 360; i++) browse << "wait\n";
    browse << "menu_gamespy\n";
    for (int i = 0; i < 10; i++) browse << "wait\n";
    browse << "quit!\n";
  }
  fs::path shots = base / "shots";
  fs::create_directory(shots);
  // The child inherits the environment when it is started, so the variable is set just around
  // Brdos and doesn't stay behind for later tests.
  setenv("STANDIN_SCREENSHOT_DIR", shots.c_str(), 1);
  auto brdos = Brdos(port, {"+cl_master_server_timeout", "500", "+slist2", "+exec", "browse.cfg"});
  unsetenv("STANDIN_SCREENSHOT_DIR");
  EXPECT_EQ(0, brdos->Wait(30)) << brdos->text;
  EXPECT_NE(std::string::npos, brdos->text.find("Found 1 active servers out of 1")) << brdos->text;
  // One picture per size: the menu's 320x200 frames, then the text mode
  // the program leaves in.
  std::vector<std::string> sizes;
  for (const auto &e : fs::directory_iterator(shots)) {
    // identify prints for example "PNG 320x200"; its errors are discarded, so a file it can't read
    // simply gives no match.
    std::string command = "identify -format '%m %wx%h' '" + e.path().string() + "' 2>/dev/null";
    sizes.push_back(Shell(command));
  }
  EXPECT_NE(sizes.end(), std::find(sizes.begin(), sizes.end(), "PNG 320x200")) << ::testing::PrintToString(sizes);
}
