// A listen game on the generated map, with the host started as the program
// starts it: the client signs on and mirrors the server's entities, keys
// at the keyboard controller walk and turn the player, level changes keep
// the spawn parameters, a save loads back
// into the same edicts, globals and light styles, and a demo recorded on
// the map plays back to the same client state.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/core_env.h"
#include "core/files.h"
#include "core/dos.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/sys.h"
#include "net/net.h"
#include "platform/pc/machine.h"
#include "platform/settings.h"
#include "render_sw/particles.h"
#include "render_sw/r_local.h"
#include "render_sw/vid.h"
#include "sim/edict.h"
#include "sim/progs.h"
#include "sim/server.h"
#include "sim/world.h"
#include "support/game_copy.h"
#include "vm_env.h"

namespace {

namespace fs = std::filesystem;

fs::path GeneratedGame() { return fs::path(PROGASM_GAME_PROGS).parent_path().parent_path().parent_path() / "kv1"; }

// The base directory of the run: a copy of the generated game directory.
fs::path Base() {
  static fs::path dir = fs::path(::testing::TempDir()) / ("session_test_" + std::to_string(getpid()));
  return dir;
}

class ListenGame : public ::testing::Test {
 protected:
  // The host starts afresh for each run of the suite, on memory of its own
  // with the variables and bindings of the test memory forgotten; other
  // tests set their memory up again after it.
  static void SetUpTestSuite() {
    fs::remove_all(Base());
    fs::create_directories(Base());
    CopyGameDirectory(GeneratedGame(), Base() / "kv1");
    Plat_OverrideSetting("CLOCK", "hand");
    ForgetMemory();
    TestHeap().generation++;
    static std::vector<uint8_t> heap(64 << 20);
    std::fill(heap.begin(), heap.end(), 0);
    static std::string base = Base().string();
    static const char *argv[] = {"brdos", "-nodemo", "-nolan"};
    COM_SetupArgs(3, argv);
    launch_parms parms{base.c_str(), nullptr, 3, argv, heap.data(), static_cast<int32_t>(heap.size())};
    Host_Startup(&parms);
  }
  static void TearDownTestSuite() {
    Host_ShutdownServer(0);
    Host_Teardown();
    sv = {};
    svs = {};  // the slots and their connections were the host's
    cls = {};
    cls.state = ca_offline;
    fs::remove_all(Base());
  }

  // Runs the text through the command buffer and frames until the client
  // is in the game (or the frame limit).
  static void Run(const std::string &text, int frames = 1) {
    Cbuf_AddText(text.c_str());
    for (int i = 0; i < frames; i++) Host_RunFrame(0.05f);
  }
  static bool SignedOn() {
    for (int i = 0; i < 200 && !(cls.state == ca_online && cls.signon == 4); i++) Host_RunFrame(0.05f);
    return cls.state == ca_online && cls.signon == 4;
  }
  void StartMap() {
    Run("map start\n");
    ASSERT_TRUE(sv.active);
    ASSERT_TRUE(SignedOn());
  }
  static edict *Player() { return svs.clients[0].player; }
};

// Each entity the newest server message carried is the server's edict of
// that number: in use, the same model and the same origin within the
// coordinate precision.  Returns how many were compared.
int CompareWithTheServer() {
  int compared = 0;
  for (int i = 1; i < cl.num_entities && i < sv.num_edicts; i++) {
    const client_entity &ent = cl_entities[i];
    if (ent.msgtime != cl.mtime[0]) continue;
    edict *e = EDICT_NUM(i);
    EXPECT_FALSE(e->free) << "entity " << i;
    int index = int(e->v.model_index);
    EXPECT_EQ(index ? cl.model_precache[index] : nullptr, ent.model) << "entity " << i;
    for (int k = 0; k < 3; k++) EXPECT_NEAR(e->v.origin[k], ent.msg_origins[0][k], 0.125f) << "entity " << i;
    compared++;
  }
  return compared;
}

// Set-1 scancodes typed at the keyboard controller; the frames that follow
// read them, and the client keeps mirroring the server.
void Type(std::vector<uint8_t> bytes, int frames) {
  for (uint8_t b : bytes) pc_key_inject(b);
  for (int i = 0; i < frames; i++) {
    Host_RunFrame(0.05f);
    EXPECT_GE(CompareWithTheServer(), 3);
  }
}

TEST_F(ListenGame, KeysWalkAndTurnThePlayerTheClientSees) {
  StartMap();
  EXPECT_EQ(ca_online, cls.state);
  EXPECT_EQ(4, cls.signon);
  for (int i = 0; i < 10; i++) {
    Host_RunFrame(0.05f);
    EXPECT_GE(CompareWithTheServer(), 3) << "frame " << i;  // the player, the door, the walker at least
  }

  // The walker goes after the player; it stands still at its spawn spot,
  // out of the way of the walks below.
  for (int i = svs.maxclients + 1; i < sv.num_edicts; i++) {
    edict *e = EDICT_NUM(i);
    if (e->free || std::strcmp(PR_GetString(e->v.class_name), "monster_walker")) continue;
    e->v.next_think = 0;
    e->v.origin[0] = e->v.origin[1] = 352;
    SV_AttachEdict(e, false);
  }

  dos_hookint(9, Sys_KeyboardISR);
  Run("bind w +forward\nbind rightarrow +right\n");
  key_dest = key_game;
  const float pi = 3.14159265f;

  // Holding 'w' walks along the facing.
  float yaw = Player()->v.angles[1], from[3];
  std::memcpy(from, Player()->v.origin, sizeof from);
  Type({0x11}, 6);
  Type({0x91}, 20);  // released: friction brings him to rest
  float dx = Player()->v.origin[0] - from[0], dy = Player()->v.origin[1] - from[1];
  float walked = std::sqrt(dx * dx + dy * dy);
  EXPECT_GT(walked, 20.0f);
  EXPECT_NEAR(std::cos(yaw * pi / 180), dx / walked, 0.05f);
  EXPECT_NEAR(std::sin(yaw * pi / 180), dy / walked, 0.05f);
  EXPECT_FALSE(in_forward.state & 1);

  // Holding the right arrow turns clockwise; standing still, the player
  // stays where he is.
  std::memcpy(from, Player()->v.origin, sizeof from);
  Type({0xE0, 0x4D}, 24);
  Type({0xE0, 0xCD}, 2);
  float turned = std::remainder(yaw - Player()->v.angles[1], 360.0f);
  EXPECT_GT(turned, 10.0f);
  EXPECT_NEAR(from[0], Player()->v.origin[0], 0.5f);
  EXPECT_NEAR(from[1], Player()->v.origin[1], 0.5f);

  // Walking again follows the new facing, back across the room.
  yaw = Player()->v.angles[1];
  std::memcpy(from, Player()->v.origin, sizeof from);
  Type({0x11}, 4);
  Type({0x91}, 20);  // released: friction brings him to rest
  dx = Player()->v.origin[0] - from[0], dy = Player()->v.origin[1] - from[1];
  walked = std::sqrt(dx * dx + dy * dy);
  EXPECT_GT(walked, 20.0f);
  EXPECT_NEAR(std::cos(yaw * pi / 180), dx / walked, 0.05f);
  EXPECT_NEAR(std::sin(yaw * pi / 180), dy / walked, 0.05f);
  EXPECT_GE(CompareWithTheServer(), 3);
  dos_unhookint(9);
}

// Every edict, the globals, the light styles and the time as text.  The
// bounds in the world are left out: a load links every edict, which sets
// them also for those the level never linked.
std::string LevelDump() {
  std::string out = Saved(ED_SaveGlobals);
  for (int i = 0; i < sv.num_edicts; i++) {
    std::string edict = Saved([i](FILE *f) { ED_SaveEdict(f, EDICT_NUM(i)); });
    for (size_t at = 0, end; at < edict.size(); at = end + 1) {
      end = edict.find('\n', at);
      std::string line = edict.substr(at, end - at + 1);
      if (line.rfind("\"abs_m", 0) != 0) out += line;
    }
  }
  for (const char *style : sv.lightstyles) out += std::string(style && style[0] ? style : "m") + "\n";
  char time[32];
  std::snprintf(time, sizeof time, "%f\n", sv.time);
  return out + time;
}

// The distinct colours of the view rectangle in the frame buffer.
std::set<uint8_t> ViewColours() {
  std::set<uint8_t> colours;
  const pixelrect &r = r_viewdef.vrect;
  for (int y = r.y; y < r.y + r.height; y++)
    for (int x = r.x; x < r.x + r.width; x++) colours.insert(vid.buffer[y * vid.row_stride + x]);
  return colours;
}

// The client's frames draw the world through the renderer: the view is
// textured and lit (many colours, faces emitted), and walking changes it.
TEST_F(ListenGame, TheClientDrawsTheWorldAndWalkingChangesIt) {
  StartMap();
  Run("", 5);
  ASSERT_NE(nullptr, vid.buffer);
  ASSERT_GT(r_viewdef.vrect.width, 0);
  EXPECT_GT(c_faces_emitted, 0);
  EXPECT_LE(32u, ViewColours().size());
  const pixelrect r = r_viewdef.vrect;
  std::vector<uint8_t> before;
  for (int y = r.y; y < r.y + r.height; y++)
    before.insert(before.end(), vid.buffer + y * vid.row_stride + r.x, vid.buffer + y * vid.row_stride + r.x + r.width);
  Run("+forward\n", 10);
  Run("-forward\n", 2);
  size_t changed = 0;
  for (int y = r.y; y < r.y + r.height; y++)
    for (int x = r.x; x < r.x + r.width; x++)
      changed += before[size_t((y - r.y) * r.width + (x - r.x))] != vid.buffer[y * vid.row_stride + x];
  EXPECT_LT(size_t(r.width * r.height / 10), changed);
}

// The first edict in use of the class, or null.
edict *FindClass(const char *name) {
  for (int i = 1; i < sv.num_edicts; i++) {
    edict *e = EDICT_NUM(i);
    if (!e->free && !std::strcmp(PR_GetString(e->v.class_name), name)) return e;
  }
  return nullptr;
}

// The attack button fires the orb from the weapon; the client draws its
// trail.  Where it hits, the explosion arrives as a temporary entity (its
// particles and light at the point), and the explosion sprite steps through
// its frames and goes.
TEST_F(ListenGame, AttackFiresAnOrbThatExplodesWhereItHits) {
  StartMap();
  Run("", 5);
  Run("+attack\n", 1);
  Run("-attack\n", 1);
  edict *orb = FindClass("orb");
  ASSERT_NE(nullptr, orb);
  EXPECT_STREQ("progs/orb.mdl", PR_GetString(orb->v.model_name));
  int number = NUM_FOR_EDICT(orb);
  Run("", 1);
  EXPECT_EQ(cl.model_precache[int(orb->v.model_index)], cl_entities[number].model);

  int particles = 0, trail = 0;
  for (int i = 0; i < 100 && !FindClass("explosion"); i++) {
    particles = R_ActiveParticleCount();
    trail = std::max(trail, particles);
    Host_RunFrame(0.05f);
  }
  edict *explosion = FindClass("explosion");
  ASSERT_NE(nullptr, explosion);
  EXPECT_EQ(orb, explosion);  // the orb became the sprite
  std::set<int> frames = {int(explosion->v.frame)};
  EXPECT_GT(trail, 0);
  const float at[3] = {explosion->v.origin[0], explosion->v.origin[1], explosion->v.origin[2]};
  Run("", 1);
  EXPECT_GE(R_ActiveParticleCount(), particles + 512);
  bool lit = false;
  for (const dyn_light &d : cl_dynlights)
    if (d.die > cl.time && d.radius > 300 && std::fabs(d.origin[0] - at[0]) < 1 && std::fabs(d.origin[1] - at[1]) < 1 &&
        std::fabs(d.origin[2] - at[2]) < 1)
      lit = true;
  EXPECT_TRUE(lit);
  EXPECT_STREQ("progs/s_explod.spr", PR_GetString(explosion->v.model_name));
  EXPECT_EQ(cl.model_precache[int(explosion->v.model_index)], cl_entities[number].model);

  // Six frames a tenth of a second apart, then gone.
  for (int i = 0; i < 20 && !explosion->free; i++) {
    frames.insert(int(explosion->v.frame));
    Host_RunFrame(0.05f);
  }
  EXPECT_TRUE(explosion->free);
  EXPECT_EQ((std::set<int>{0, 1, 2, 3, 4, 5}), frames);
}

TEST_F(ListenGame, ChangelevelCarriesTheSpawnParameters) {
  StartMap();
  Player()->v.health = 37;
  Run("changelevel start\n");
  ASSERT_TRUE(SignedOn());
  EXPECT_EQ(37, svs.clients[0].spawn_parms[0]);
  EXPECT_EQ(37, Player()->v.health);

  ConsoleCapture out;
  Run("changelevel nosuch\n");
  EXPECT_NE(std::string::npos, out.Text().find("Host_Error: cannot find map nosuch")) << out.Text();
  EXPECT_FALSE(sv.active);
}

TEST_F(ListenGame, StatusAndReconnectingOnAPort) {
  StartMap();
  ConsoleCapture out;
  Cmd_RunLine("status", CmdOrigin_Local);
  std::vector<std::string> lines = out.Lines();
  ASSERT_GE(lines.size(), 7u) << out.Text();
  EXPECT_EQ(0u, lines[0].find("host:    "));
  EXPECT_EQ("version: 1.09", lines[1]);
  EXPECT_EQ("map:     start", lines[2]);
  EXPECT_EQ("players: 1 active (1 max)", lines[3]);
  EXPECT_EQ(0u, lines[5].find("#1  player              0   0:00:")) << lines[5];

  // The port of "host:port" is used for the connection, then goes back
  // to the default.
  Run("connect local:26001\n");
  EXPECT_EQ(net_default_port, net_port);
}

TEST_F(ListenGame, ARecordingForcesItsTrack) {
  ConsoleCapture out;
  Run("record d start 3\n");
  ASSERT_TRUE(SignedOn());
  Run("stop\ndisconnect\n");
  EXPECT_NE(std::string::npos, out.Text().find("Forcing CD track to 3"));
  std::ifstream in(Base() / "kv1/d.dem", std::ios::binary);
  EXPECT_EQ('3', in.get());
  EXPECT_EQ('\n', in.get());
  Run("playdemo d\n");
  EXPECT_TRUE(cls.demoplayback);
  EXPECT_EQ(3, cls.forcetrack);
  Run("stopdemo\n");
  EXPECT_FALSE(cls.demoplayback);
}

TEST_F(ListenGame, SaveThenLoadRestoresTheLevel) {
  StartMap();
  Run("", 10);
  Player()->v.health = 55;
  std::string saved = LevelDump();
  Cmd_RunLine("save s1", CmdOrigin_Local);
  ASSERT_TRUE(fs::exists(Base() / "kv1/s1.sav"));

  Run("", 20);
  Player()->v.health = 99;
  Player()->v.origin[0] += 64;
  ASSERT_NE(saved, LevelDump());
  Cmd_RunLine("load s1", CmdOrigin_Local);
  EXPECT_EQ(saved, LevelDump());
  EXPECT_TRUE(sv.paused);
  ASSERT_TRUE(SignedOn());
  EXPECT_FALSE(sv.paused);
  EXPECT_EQ(55, Player()->v.health);
}

TEST_F(ListenGame, DamagedSavesChangeNothing) {
  StartMap();
  Cmd_RunLine("save good", CmdOrigin_Local);
  std::ifstream in(Base() / "kv1/good.sav", std::ios::binary);
  std::string good((std::istreambuf_iterator<char>(in)), {});
  std::string many = good;
  for (int i = 0; i < 2100; i++) many += "{\n}\n";
  struct {
    const char *name;
    std::string text;
  } cases[] = {
      {"truncated", good.substr(0, good.size() - 40)},
      {"header", good.substr(0, 30)},
      {"many", many},
  };
  for (auto &c : cases) {
    std::ofstream(Base() / "kv1" / (std::string(c.name) + ".sav"), std::ios::binary) << c.text;
    std::string before = LevelDump();
    ConsoleCapture out;
    Cmd_RunLine(("load " + std::string(c.name)).c_str(), CmdOrigin_Local);
    EXPECT_NE(std::string::npos, out.Text().find("Loadgame")) << c.name << ": " << out.Text();
    EXPECT_TRUE(sv.active) << c.name;
    EXPECT_EQ(before, LevelDump()) << c.name;
  }
}

// What the client knows of the game at one server message.
struct client_snapshot {
  std::vector<int32_t> stats;
  std::vector<float> view_origin;
  bool operator==(const client_snapshot &) const = default;
};

client_snapshot Snapshot() {
  const client_entity &view = cl_entities[cl.viewentity];
  return {std::vector<int32_t>(cl.stats, cl.stats + 16),
          std::vector<float>(view.msg_origins[0], view.msg_origins[0] + 3)};
}

TEST_F(ListenGame, ADemoPlaysBackToTheRecordedState) {
  ConsoleCapture out;
  Run("record t1 start\n");
  ASSERT_TRUE(SignedOn());
  std::map<double, client_snapshot> recorded;
  in_forward.state = 1;  // walk, so that the view moves
  for (int i = 0; i < 40; i++) {
    Host_RunFrame(0.05f);
    recorded[cl.mtime[0]] = Snapshot();
  }
  in_forward.state = 0;
  Run("stop\n");
  EXPECT_NE(std::string::npos, out.Text().find("Completed demo"));
  std::ifstream in(Base() / "kv1/t1.dem", std::ios::binary);
  std::string demo((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(0u, demo.find("-1\n"));
  ASSERT_GT(demo.size(), 20u);
  EXPECT_EQ(std::string("\x01\x00\x00\x00", 4), demo.substr(demo.size() - 17, 4));  // the last record
  EXPECT_EQ('\x02', demo.back());
  // No keepalive (a lone svc_nop) reaches the file.
  for (size_t at = 3; at + 16 <= demo.size();) {
    int32_t length;
    std::memcpy(&length, demo.data() + at, 4);
    ASSERT_TRUE(length >= 0 && at + 16 + length <= demo.size());
    EXPECT_FALSE(length == 1 && demo[at + 16] == 1) << "keepalive at " << at;
    at += 16 + length;
  }

  Run("disconnect\nplaydemo t1\n");
  ASSERT_TRUE(cls.demoplayback);
  int compared = 0;
  for (int i = 0; i < 400 && cls.demoplayback; i++) {
    Host_RunFrame(0.05f);
    auto at = recorded.find(cl.mtime[0]);
    if (cls.signon == 4 && at != recorded.end()) {
      EXPECT_EQ(at->second, Snapshot()) << "at " << cl.mtime[0];
      compared++;
    }
  }
  EXPECT_FALSE(cls.demoplayback);
  EXPECT_GT(compared, 20);

  ConsoleCapture timed;
  Run("timedemo t1\n", 200);
  std::string report = timed.Text().substr(timed.Text().rfind('\n') + 1);
  int frames = 0;
  float seconds = 0, fps = 0;
  char tail[8] = "";
  EXPECT_EQ(4, std::sscanf(report.c_str(), "%i frames %f seconds %f %3s", &frames, &seconds, &fps, tail)) << report;
  EXPECT_STREQ("fps", tail);
  EXPECT_GT(frames, 20);
}

TEST_F(ListenGame, DamagedDemosEndAndTheProgramGoesOn) {
  Run("record t2 start\n");
  ASSERT_TRUE(SignedOn());
  Run("", 20);
  Run("stop\ndisconnect\n");
  std::ifstream in(Base() / "kv1/t2.dem", std::ios::binary);
  std::string demo((std::istreambuf_iterator<char>(in)), {});
  std::ofstream(Base() / "kv1/cut.dem", std::ios::binary) << demo.substr(0, demo.size() * 2 / 3);
  std::string corrupt = demo;
  int32_t huge = 70000;
  std::memcpy(corrupt.data() + 3, &huge, 4);  // the first record's length
  std::ofstream(Base() / "kv1/bad.dem", std::ios::binary) << corrupt;

  ConsoleCapture out;
  Run("playdemo cut\n", 400);
  EXPECT_FALSE(cls.demoplayback);
  EXPECT_EQ(std::string::npos, out.Text().find("Host_Error")) << out.Text();

  Run("playdemo bad\n", 5);
  EXPECT_FALSE(cls.demoplayback);
  EXPECT_NE(std::string::npos, out.Text().find("Host_Error: Demo message > MAX_MSGLEN"));
  EXPECT_EQ(-1, cls.demonum);

  // The program goes on: a new game starts.
  StartMap();
}

}  // namespace
