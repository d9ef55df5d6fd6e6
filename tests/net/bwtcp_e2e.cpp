// Two brdos processes on the DOS TCP/IP driver's devices, each on a
// loopback address of its own: a dedicated server, and clients that list
// it and play on it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/game_copy.h"
#include "support/lan_env.h"
#include "support/test_ports.h"

namespace fs = std::filesystem;

namespace {

struct BwRun : ::testing::Test {
  fs::path base;
  std::string server_ip = LanAddress(2), client_ip = LanAddress(3);
  // A broadcast reaches every process whose addresses share the /24: a
  // game port of this run alone keeps other tests' servers out of it.
  std::string port = std::to_string(TestPort(test_port_range::bwtcp_e2e));
  void SetUp() override {
    char name[] = "/tmp/bwrunXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(name));
    base = name;
    CopyGameDirectory(GAMEDATA_DIR, base / "kv1");
    // Some five seconds of frames, then the end.
    std::ofstream later(base / "kv1" / "later.cfg");
    for (int i = 0; i < 360; i++) later << "wait\n";
    later << "quit!\n";
  }
  void TearDown() override { fs::remove_all(base); }

  std::unique_ptr<child> Brdos(const std::string &ip, std::vector<std::string> more) {
    std::vector<std::string> args = {BRDOS_PATH, "-basedir", ".", "-port", port};
    args.insert(args.end(), more.begin(), more.end());
    return std::make_unique<child>(base, args,
                                   std::vector<std::pair<std::string, std::string>>{
                                       {"STANDIN_BWTCP", "1"}, {"STANDIN_BWTCP_ADDRESS", ip}});
  }
};

}  // namespace

TEST_F(BwRun, ClientsListAndJoinTheServer) {
  auto server = Brdos(server_ip, {"-dedicated", "+hostname", "bwsrv", "+map", "start"});
  ASSERT_TRUE(server->ReadUntil("========Brelk Initialized=========", 30)) << server->text;
  EXPECT_NE(std::string::npos, server->text.find("BW_Init: UDP initialized\nSkipping WATTCP (BWTCP present)\n"))
      << server->text;

  auto lister = Brdos(client_ip, {"+slist", "+exec", "later.cfg"});
  EXPECT_EQ(0, lister->Wait(30)) << lister->text;
  EXPECT_NE(std::string::npos, lister->text.find("\nbwsrv           start            0/ 8\n")) << lister->text;

  auto player = Brdos(client_ip, {"+name", "tester", "+connect", server_ip, "+exec", "later.cfg"});
  ASSERT_TRUE(player->ReadUntil("Connection accepted", 30)) << player->text;
  ASSERT_TRUE(server->ReadUntil("tester entered the game", 30)) << server->text;
  server->Type("status\n");
  EXPECT_TRUE(server->ReadUntil("\n   " + client_ip + ":", 10)) << server->text;
  EXPECT_EQ(0, player->Wait(30)) << player->text;
  server->Type("quit\n");
  EXPECT_EQ(0, server->Wait(30)) << server->text;
}
