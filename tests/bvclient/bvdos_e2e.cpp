// bvdos as a user runs it: started headless on a copy of the generated
// game directory with "+connect" to the test server, it asks for a
// challenge, connects, follows the server's messages and quits when the
// server tells it to.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/bv_server.h"
#include "support/child_process.h"
#include "support/game_copy.h"
#include "support/pcx_file.h"

namespace fs = std::filesystem;

namespace {

// A base directory holding a copy of the game directory and the GL
// library module.
fs::path MakeBase() {
  fs::path base = fs::temp_directory_path() / ("bvdos_e2e_" + std::to_string(getpid()));
  fs::remove_all(base);
  fs::create_directories(base);
  CopyGameDirectory(GAMEDATA_DIR, base / "kv1");
  fs::copy_file(GL_DXE_PATH, base / "gl.dxe");  // the program draws through it
  return base;
}

// One file of a pack, read as the pack's directory gives it.
std::vector<uint8_t> FromPack(const fs::path &pak, const std::string &name) {
  std::ifstream in(pak, std::ios::binary);
  std::vector<uint8_t> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto word = [&](size_t at) {
    return int32_t(uint32_t(all[at]) | uint32_t(all[at + 1]) << 8 | uint32_t(all[at + 2]) << 16 |
                   uint32_t(all[at + 3]) << 24);
  };
  if (all.size() < 12) return {};
  int32_t dirofs = word(4), dirlen = word(8);
  for (int32_t e = dirofs; e + 64 <= dirofs + dirlen && size_t(e) + 64 <= all.size(); e += 64) {
    if (name != reinterpret_cast<const char *>(all.data() + e)) continue;
    int32_t ofs = word(size_t(e) + 56), len = word(size_t(e) + 60);
    return std::vector<uint8_t>(all.begin() + ofs, all.begin() + ofs + len);
  }
  return {};
}

std::vector<uint8_t> ReadAll(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(BvdosE2E, SignonFetchesAMissingModelAndSkinThenBegins) {
  fs::path base = MakeBase();
  std::vector<uint8_t> model = FromPack(base / "kv1/pak0.pak", "progs/player.mdl");
  ASSERT_FALSE(model.empty());
  std::vector<uint8_t> skin = bvtest::Pcx(63, 47);
  bvtest::Server server;
  server.files["progs/dlnew.mdl"] = model;
  server.files["skins/dlred.pcx"] = skin;
  bvtest::Signon signon;
  signon.models = {"maps/start.bsp", "progs/dlnew.mdl"};
  signon.player_info = "\\name\\fixture\\skin\\dlred";
  server.on_command = [&](bvtest::Server &s, const std::string &command) { signon(s, command); };
  child c(base, {BVDOS_PATH, "-basedir", base.string(), "-nosound", "+connect", server.Address()});

  auto last = std::chrono::steady_clock::now();
  auto pump = [&] {
    c.Drain();
    auto now = std::chrono::steady_clock::now();
    if (server.connected && now - last > std::chrono::milliseconds(20)) {
      server.Send();
      last = now;
    }
  };
  ASSERT_TRUE(server.WaitFor([&] { return server.HasCommand("begin 5"); }, 60000, pump)) << c.text;
  EXPECT_EQ(model, ReadAll(base / "bv/progs/dlnew.mdl"));
  EXPECT_EQ(skin, ReadAll(base / "bv/skins/dlred.pcx"));
  EXPECT_FALSE(fs::exists(base / "bv/progs/dlnew.tmp"));
  EXPECT_FALSE(fs::exists(base / "bv/skins/dlred.tmp"));
  EXPECT_EQ((std::vector<std::string>{"progs/dlnew.mdl", "skins/dlred.pcx"}), server.downloaded);
  EXPECT_EQ(0u, signon.prespawn.find("prespawn 5 0 ")) << signon.prespawn;

  bvtest::Msg leave = bvtest::StuffText("disconnect\nquit!\n");
  server.Send(leave);
  ASSERT_TRUE(server.WaitFor([&] { return server.HasCommand("drop"); }, 15000)) << c.text;
  EXPECT_EQ(0, c.Wait(15)) << c.text;
  c.Drain();
  EXPECT_NE(std::string::npos, c.text.find("Downloading progs/dlnew.mdl")) << c.text;
  EXPECT_NE(std::string::npos, c.text.find("Downloading skins/dlred.pcx")) << c.text;
  fs::remove_all(base);
}

TEST(BvdosE2E, ConnectsToAServerFollowsItsMessagesAndQuits) {
  fs::path base = MakeBase();
  bvtest::Server::Options options;
  options.extensions = 0x8000;  // float coordinates
  bvtest::Server server(options);
  // -dedicated means nothing to this client: it still connects as one.
  child c(base, {BVDOS_PATH, "-basedir", base.string(), "-nosound", "-dedicated", "+connect",
                 server.Address()});

  // Waits for the text in the program's output while the server reads its
  // packets, sending msg as a sequenced packet every 50 ms when given.
  auto seen = [&](const std::string &text, const bvtest::Msg *msg = nullptr) {
    auto last = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    return server.WaitFor(
        [&] {
          c.Drain();
          return c.text.find(text) != std::string::npos;
        },
        15000, [&] {
          auto now = std::chrono::steady_clock::now();
          if (msg && server.connected && now - last > std::chrono::milliseconds(50)) {
            server.Send(*msg);
            last = now;
          }
        });
  };
  ASSERT_TRUE(seen("Connected.")) << c.text;
  EXPECT_NE(std::string::npos, c.text.find("BrelkVale DOS v2.40"));
  EXPECT_NE(std::string::npos, c.text.find("Client Version 2.40 (Build 7207)"));
  EXPECT_NE(std::string::npos, c.text.find("Connecting to " + server.Address() + "..."));
  EXPECT_EQ("getchallenge\n", server.oob.front());
  EXPECT_NE(std::string::npos, server.connect_line.find("\\*ver\\BVDOS v2.40"));
  EXPECT_NE(std::string::npos, server.connect_line.find("\n0x58455446 0x8000\n"));

  // The first reliable text of the connection, then the sound list asked
  // for once the server data came.
  ASSERT_TRUE(server.WaitFor([&] { return server.HasCommand("new"); }, 15000)) << c.text;

  bvtest::Msg signon = bvtest::ServerData(5, "bv", 2, "Fixture Hall", 0x8000);
  signon.Append(bvtest::Print(2, "welcome to the fixture\n"));
  ASSERT_TRUE(seen("welcome to the fixture", &signon)) << c.text;
  EXPECT_NE(std::string::npos, c.text.find("Fixture Hall"));
  EXPECT_TRUE(server.WaitFor([&] { return server.HasCommand("soundlist 5 0"); }, 15000));
  EXPECT_GT(server.moves, 0);  // the movement packet goes every frame

  // The server makes the client leave: it says "drop" on the way out and
  // the program ends normally.
  bvtest::Msg leave = bvtest::StuffText("disconnect\nquit!\n");
  server.Send(leave);
  ASSERT_TRUE(server.WaitFor([&] { return server.HasCommand("drop"); }, 15000)) << c.text;
  EXPECT_EQ(0, c.Wait(15)) << c.text;
  fs::remove_all(base);
}

}  // namespace
