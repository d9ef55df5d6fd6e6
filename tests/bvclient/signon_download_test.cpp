// The whole sign-on against the test server over the loopback interface:
// the client finds a sound, a model and a player's skin missing, fetches
// each in the way the server gives them (blocks, chunks, chunks out of
// band, or a redirect to the test's web server), loads the models, asks
// for the level's entities with the map's checksum, checks the skins and
// asks to begin.
#include <string>
#include <vector>

#include "bv_env.h"
#include "bvclient/skin.h"
#include "files_env.h"
#include "frame_env.h"
#include "support/http_server.h"

namespace {

using bv_files::Bytes;
using bvtest::Downloads;

// A room of 3 by 2 cells: one solid layer as the floor, then three layers of air.
const char kHall[] =
    "cell 32 32\nmaterial # solid wall\ntexture wall bricks 5 1\n"
    "layer\n###\n###\nend\nlayer\n...\n...\nend\nlayer 2\n...\n...\nend\n";

// Each parameter value runs the whole sign-on once, with the files served in that way.
class SignonDownload : public BvClientTest, public ::testing::WithParamInterface<Downloads> {
 protected:
  // The test folders are emptied before as well as after a test: a file left by another run would
  // be found on disk and never requested.
  void SetUp() override {
    BvClientTest::SetUp();
    bv_files::RemoveTestFolders();
    Cvar_Assign("allow_download_skins", "1");
    Cvar_Assign("allow_download_sounds", "1");
    Cvar_Assign("allow_download_http", "1");
  }
  void TearDown() override {
    CL_CloseConnection();
    CL_ResetLevelState();
    bv_files::RemoveTestFolders();
  }
};

TEST_P(SignonDownload, MissingSoundModelAndSkinAreFetchedBeforeBegin) {
  const Downloads mode = GetParam();
  // Only the two chunk modes set this bit. The server's options and the sign-on script get the
  // same value, so both sides of the exchange agree on it.
  const uint32_t extensions = mode == Downloads::blocks || mode == Downloads::redirect ? 0 : 0x20000000u;
  // The map is already on disk, which keeps it out of the request lists checked below: only the
  // three files that follow have to be fetched.
  bv_files::Write("kv1/maps/dlhall.bsp", mapc::write_bsp(mapc::compile_map(mapc::parse_map(kHall)), mapc::bsp_form::v29));
  const std::vector<std::pair<std::string, Bytes>> files = {
      {"sound/dl/hall.wav", bv_files::Pattern(1800)},
      {"progs/dlnew.mdl", bv_test::AliasFile(1)},
      {"skins/dlred.pcx", bv_files::Pcx(31, 31)},
  };

  bvtest::Server::Options options;
  options.extensions = extensions;
  if (mode == Downloads::redirect) options.challenge_suffix = "ZT";
  bvtest::Server server(options);
  bvtest::HttpServer web;
  server.downloads = mode;
  server.redirect_base = web.Base();
  for (auto &f : files) {
    server.files[f.first] = f.second;
    // The web server knows its files by request path, hence the leading slash that the game
    // server's names lack.
    web.responses["/" + f.first] = {200, std::string(f.second.begin(), f.second.end())};
  }
  bvtest::Signon signon;
  signon.extensions = extensions;
  signon.sounds = {"dl/hall.wav"};
  signon.models = {"maps/dlhall.bsp", "progs/dlnew.mdl"};
  signon.player_info = "\\name\\fixture\\skin\\dlred";
  server.on_command = [&](bvtest::Server &s, const std::string &c) { signon(s, c); };

  Connect(server);
  // One pass of client and servers. An abort raised by the client ends only its part of the pass;
  // the clock still advances by 0.01 and the server still sends, so the wait can go on.
  auto frame = [&] {
    web.Pump();
    try {
      CL_HTTP_Frame();
      Cbuf_Drain();
      CL_ReadPackets();
      if (cls.state != ca_idle) CL_SendCmd();
    } catch (const host_abort &) {
    }
    host_realclock += 0.01;
    server.Send();
  };
  BvConsole console;
  ASSERT_TRUE(server.WaitFor([&] { return server.HasCommand("begin 5"); }, 20000, frame))
      << console.Text();

  for (auto &f : files) {
    EXPECT_EQ(f.second, bv_files::Read("bv/" + f.first)) << f.first;
    // The name is cut at its first dot, so sound/dl/hall.wav gives sound/dl/hall.tmp; no such
    // partial file may remain.
    std::string tmp = f.first.substr(0, f.first.find('.')) + ".tmp";
    EXPECT_FALSE(bv_files::Exists("bv/" + tmp)) << tmp;
  }
  // Both lists are compared in order: sound, model, then skin, each requested exactly once.
  if (mode == Downloads::redirect) {
    EXPECT_EQ((std::vector<std::string>{"/sound/dl/hall.wav", "/progs/dlnew.mdl", "/skins/dlred.pcx"}),
              web.requested);
  } else {
    EXPECT_EQ((std::vector<std::string>{"sound/dl/hall.wav", "progs/dlnew.mdl", "skins/dlred.pcx"}),
              server.downloaded);
  }
  ASSERT_NE(nullptr, cl.model_precache[1]);
  ASSERT_NE(nullptr, cl.model_precache[2]);
  EXPECT_EQ(MODEL_ALIAS, cl.model_precache[2]->kind);
  // Slot 1 holds the first name of the model list, the map. The checksum sent must be that of the
  // map the client loaded, printed as a signed int.
  EXPECT_EQ("prespawn 5 0 " + std::to_string(int(cl.model_precache[1]->map_checksum)), signon.prespawn);
  EXPECT_TRUE(console.Has("Checking skins..."));

  // The skin is looked up again before the player is drawn: its picture.
  Skin_Lookup(0);
  ASSERT_NE(nullptr, cl.players[0].skin);
  EXPECT_STREQ("dlred", cl.players[0].skin->name);
  uint8_t *picture = Skin_Cache(cl.players[0].skin);
  ASSERT_NE(nullptr, picture);
  // The test picture holds (x + 3 * y) & 0x3F at each pixel; column 5 of row 2 gives 11.
  EXPECT_EQ((5 + 3 * 2) & 0x3F, picture[2 * SKIN_WIDTH + 5]);
}

class UploadToServer : public BvClientTest {};

TEST_F(UploadToServer, ThePiecesReachTheServerAsItAsksForThem) {
  bvtest::Server server;
  Connect(server);
  // The state is set by hand, so the upload runs without a sign-on.
  cls.state = ca_active;
  Bytes data = bv_files::Pattern(2000, 5);
  BvConsole console;
  CL_StartUpload(data.data(), int(data.size()));
  auto frame = [&] {
    try {
      Cbuf_Drain();
      CL_ReadPackets();
      Emit();
    } catch (const host_abort &) {
    }
    host_realclock += 0.01;
    server.Send();
  };
  // The wait also ends on too many bytes, leaving the comparison below to report them.
  ASSERT_TRUE(server.WaitFor([&] { return server.uploaded.size() >= data.size(); }, 10000, frame));
  EXPECT_EQ(data, server.uploaded);
  // Each piece is paired with the percentage reached, rounded down: 768 of 2000 is 38.4, so 38;
  // 1536 is 76.8, so 76; the last 464 bytes make 100.
  EXPECT_EQ((std::vector<std::pair<int, int>>{{768, 38}, {768, 76}, {464, 100}}), server.upload_pieces);
  EXPECT_TRUE(console.Has("Upload completed"));
  EXPECT_FALSE(CL_IsUploading());
}

INSTANTIATE_TEST_SUITE_P(Ways, SignonDownload,
                         ::testing::Values(Downloads::blocks, Downloads::chunks, Downloads::oob_chunks,
                                           Downloads::redirect));

}  // namespace
