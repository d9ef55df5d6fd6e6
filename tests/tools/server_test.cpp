// The server on the generated game: spawning a level, a test client over
// the loopback taking its signon and frames apart with the protocol's
// readers, the server's commands and variables, external entity files, the
// frame datagram's contents and limits, and the reliable path.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "client/protocol.h"
#include "core/common.h"
#include "core/core_env.h"
#include "core/files.h"
#include "core/host.h"
#include "core/zone.h"
#include "net/net.h"
#include "platform/settings.h"
#include "sim/edict.h"
#include "sim/model.h"
#include "sim/progs.h"
#include "sim/server.h"
#include "sim/world.h"
#include "support/server_stream.h"
#include "support/traps.h"
#include "tools/mapc/mapc.h"
#include "tools/progasm/progasm.h"

namespace {

namespace fs = std::filesystem;

// The generated game directory: build/kv1 beside the staged program.
fs::path GeneratedGame() { return fs::path(PROGASM_GAME_PROGS).parent_path().parent_path().parent_path() / "kv1"; }

// A writable game directory above the generated one, for .ent files, maps
// of the tests and the entity dump.
fs::path ScratchGame() {
  static fs::path dir = fs::path(::testing::TempDir()) / ("server_test_" + std::to_string(getpid()));
  return dir;
}

void WriteScratch(const std::string &name, const std::string &bytes) {
  fs::path p = ScratchGame() / name;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

clientslot *Slots() {
  static std::vector<clientslot> slots(MAX_CLIENTS);
  return slots.data();
}

int ModelIndexOf(const char *name) {
  for (int i = 1; i < MAX_MODELS && sv.model_precache[i]; i++)
    if (!std::strcmp(sv.model_precache[i], name)) return i;
  return -1;
}

// The engine as the host starts it for a local server, on the generated
// game, with one client slot.  Each test spawns its own level.
class ServerTest : public ::testing::Test {
 protected:
  static inline int mark = -1;
  static inline int started_on = -1;
  bsocket *client = nullptr;

  // Once per memory: after another test set memory up (or emptied the
  // search path, as the file tests do), on memory of its own.
  static void StartOnce() {
    if (started_on == TestHeap().generation && search_path) return;
    TestHeap().generation++;  // StartCore sets memory up again
    StartCore();
    Plat_OverrideSetting("CLOCK", "hand");
    Cvar_Declare("deathmatch", "0", 0);
    Cvar_Declare("coop", "0", 0);
    Cvar_Declare("skill", "1", 0);
    Cvar_Declare("max_edicts", "2048", 0);
    PR_Setup();
    Mod_Setup();
    SV_Setup();
    svs.maxclients = 1;
    svs.slot_limit = 4;
    svs.clients = Slots();
    static const char *argv[] = {"brdos", "-nolan"};  // the loopback only
    COM_SetupArgs(2, argv);
    NET_Init();
    fs::create_directories(ScratchGame() / "maps");
    COM_AddSearchDir(GeneratedGame().c_str());
    COM_AddSearchDir(ScratchGame().c_str());
    mark = Hunk_TakeLowMark();
    started_on = TestHeap().generation;
  }

  void SetUp() override {
    StartOnce();
    ASSERT_TRUE(fs::exists(GeneratedGame() / "pak0.pak")) << GeneratedGame();
    sv = {};  // no level another test left running
    for (int i = 0; i < MAX_CLIENTS; i++) std::memset(&Slots()[i], 0, sizeof(clientslot));
    svs.clients = Slots();  // a host started by another test had slots of its own
    svs.slot_limit = 4;
    svs.maxclients = 1;
    svs.server_flags = 0;
    sv_protocol_setting = PROTOCOL_EXTENDED;
    Cvar_Assign("developer", "0");
    Cvar_Assign("deathmatch", "0");
    Cvar_Assign("coop", "0");
    Cvar_Assign("skill", "1");
    Cvar_Assign("max_edicts", "2048");
    Cvar_Assign("sv_loadentfiles", "1");
    host_realclock = 100;
  }

  void TearDown() override {
    if (client) NET_CloseConnection(client);
    for (int i = 0; i < MAX_CLIENTS; i++)
      if (Slots()[i].netconnection) NET_CloseConnection(Slots()[i].netconnection);
    net_connected_clients = 0;
    fs::remove(ScratchGame() / "maps/start.ent");
    fs::remove(ScratchGame() / "progs.dat");
    sv.active = 0;
  }

  // What the host does before a level spawns: the level's memory is freed
  // and the server state cleared.
  void Spawn(const char *name = "start", int protocol = PROTOCOL_EXTENDED) {
    sv.active = 0;
    Hunk_FreeToLowMark(mark);
    Mod_ResetAll();
    sv = {};
    sv_protocol_setting = protocol;
    SpawnServer(name);
  }

  // A client connected over the loopback into slot 0; its first message
  // is waiting once the server's frame has sent it.
  clientslot *Connect() {
    client = NET_OpenConnection("local");
    EXPECT_NE(nullptr, client);
    Host_CheckForNewClients();
    clientslot *slot = &svs.clients[0];
    EXPECT_TRUE(slot->active);
    return slot;
  }

  // The next message the client receives: 1 reliable, 2 unreliable, 0 none.
  int Receive() { return NET_GetMessage(client); }

  // The signon commands as the host runs them for the slot: "prespawn"
  // sends the signon buffer, "spawn" puts the player in, "begin" lets the
  // frames start.
  void Prespawn(clientslot *slot) {
    SZ_Append(&slot->message, sv.signon.bytes, sv.signon.used);
    MSG_PutByte(&slot->message, svc_signonnum);
    MSG_PutByte(&slot->message, 2);
    slot->sendsignon = 1;
  }
  void SpawnAndBegin(clientslot *slot) {
    std::memcpy(pr_global_struct->spawn_parm, slot->spawn_parms, sizeof slot->spawn_parms);
    pr_global_struct->time = static_cast<float>(sv.time);
    pr_global_struct->self = EDICT_TO_PROG(slot->player);
    PR_ExecuteProgram(pr_global_struct->client_connect_fn);
    PR_ExecuteProgram(pr_global_struct->put_client_in_server_fn);
    MSG_PutByte(&slot->message, svc_signonnum);
    MSG_PutByte(&slot->message, 3);
    slot->sendsignon = 1;
    slot->spawned = 1;
  }

  // The numbers of the edicts a client should be told about: every edict
  // in use with a model, and the client's own.
  std::set<int> PlacedEntities(int own) {
    std::set<int> placed;
    for (int n = 1; n < sv.num_edicts; n++) {
      edict *e = EDICT_NUM(n);
      if (e->free) continue;
      const char *name = PR_StringOrNull(e->v.model_name);
      if (n == own || (e->v.model_index != 0 && name && name[0])) placed.insert(n);
    }
    return placed;
  }

  edict *FindClass(const char *classname) {
    for (int n = 1; n < sv.num_edicts; n++) {
      edict *e = EDICT_NUM(n);
      const char *c = PR_StringOrNull(e->v.class_name);
      if (!e->free && c && !std::strcmp(c, classname)) return e;
    }
    return nullptr;
  }
};

TEST_F(ServerTest, SpawnsTheStartMap) {
  Cvar_Assign("developer", "256");
  ConsoleCapture out;
  Spawn();
  std::string text = out.Text();
  EXPECT_NE(std::string::npos, text.find("SpawnServer: start")) << text;
  EXPECT_NE(std::string::npos, text.find("Server spawned.")) << text;
  ASSERT_TRUE(sv.active);
  EXPECT_EQ(SS_ACTIVE, sv.state);
  EXPECT_STREQ("start", sv.name);
  EXPECT_STREQ("", sv.model_precache[0]);
  EXPECT_STREQ("maps/start.bsp", sv.model_precache[1]);
  EXPECT_STREQ("*1", sv.model_precache[2]);
  EXPECT_NE(nullptr, sv.models[2]);
  edict *world = EDICT_NUM(0);
  EXPECT_EQ(SOLID_BSP, world->v.solid_type);
  EXPECT_EQ(MOVETYPE_PUSH, world->v.move_type);
  EXPECT_STREQ("maps/start.bsp", PR_GetString(world->v.model_name));
  EXPECT_STREQ("start", PR_GetString(pr_global_struct->map_name));
  EXPECT_NEAR(1.2, sv.time, 1e-9);  // 1.0 at spawn, then two settle frames of 0.1
  EXPECT_NE(nullptr, FindClass("func_door"));
  EXPECT_NE(nullptr, FindClass("info_player_start"));
  EXPECT_EQ(nullptr, FindClass("light"));  // the program removes them
}

class ServerProtocolTest : public ServerTest, public ::testing::WithParamInterface<int> {};

TEST_P(ServerProtocolTest, LoopbackClientTakesTheSignonThenOneDatagramAFrame) {
  const int protocol = GetParam();
  Spawn("start", protocol);
  ASSERT_TRUE(sv.active);
  clientslot *slot = Connect();

  // The first message: banner, server information, CD track, view entity,
  // signon step 1, and nothing else.
  SV_SendAllClients();
  ASSERT_EQ(1, Receive());
  Decoded first = Decode(protocol);
  ASSERT_TRUE(first.complete);
  EXPECT_EQ((std::vector<int>{svc_print, svc_serverinfo, svc_cdtrack, svc_setview, svc_signonnum}),
            first.kinds);
  char banner[80];
  std::snprintf(banner, sizeof banner, "\x02\nVERSION 1.09 SERVER (%i CRC)", int{pr_crc});
  EXPECT_EQ(std::vector<std::string>{banner}, first.prints);
  EXPECT_EQ(protocol, first.info.protocol);
  EXPECT_EQ(1, first.info.maxclients);
  EXPECT_EQ(0, first.info.gametype);
  EXPECT_STREQ("The Start", first.info.title);
  ASSERT_GE(first.info.nummodels, 3);
  EXPECT_STREQ("maps/start.bsp", info_models[1]);
  EXPECT_STREQ("*1", info_models[2]);
  int player_model = ModelIndexOf("progs/player.mdl");
  ASSERT_GT(player_model, 0);
  EXPECT_STREQ("progs/player.mdl", info_models[player_model]);
  EXPECT_EQ(2, first.cdtrack[0]);
  EXPECT_EQ(2, first.cdtrack[1]);
  EXPECT_EQ(1, first.setview);
  EXPECT_EQ(std::vector<int>{1}, first.signons);
  EXPECT_FALSE(slot->sendsignon);
  EXPECT_EQ(0, Receive());  // not spawned: no datagram yet

  // The signon buffer: a baseline for the world, the player slot and every
  // placed entity, then step 2.
  Prespawn(slot);
  SV_SendAllClients();
  ASSERT_EQ(1, Receive());
  Decoded signon = Decode(protocol);
  ASSERT_TRUE(signon.complete);
  EXPECT_EQ(std::vector<int>{2}, signon.signons);
  std::set<int> baselined;
  for (auto &b : signon.baselines) baselined.insert(b.first);
  std::set<int> expected = PlacedEntities(1);
  expected.insert(0);
  EXPECT_EQ(expected, baselined);
  EXPECT_EQ(1, signon.baselines[0].modelindex);
  EXPECT_EQ(player_model, signon.baselines[1].modelindex);
  EXPECT_EQ(1, signon.baselines[1].colormap);
  edict *door = FindClass("func_door");
  ASSERT_NE(nullptr, door);
  EXPECT_EQ(2, signon.baselines[NUM_FOR_EDICT(door)].modelindex);

  SpawnAndBegin(slot);
  std::set<int> placed = PlacedEntities(1);
  EXPECT_TRUE(placed.count(1) && placed.count(NUM_FOR_EDICT(door)));

  // Each frame: one datagram, and the reliable step 3 once.
  int reliable = 0;
  for (int frame = 0; frame < 3; frame++) {
    sv.time += 0.1;
    SV_SendAllClients();
    int datagrams = 0;
    while (int kind = Receive()) {
      Decoded d = Decode(protocol);
      ASSERT_TRUE(d.complete) << "frame " << frame;
      if (kind == 1) {
        reliable++;
        EXPECT_EQ(std::vector<int>{3}, d.signons);
        continue;
      }
      datagrams++;
      EXPECT_FLOAT_EQ(static_cast<float>(sv.time), d.time);
      // Time, the view angles once (the spawn fixed them), client data.
      std::vector<int> head(d.kinds.begin(), d.kinds.begin() + (frame == 0 ? 3 : 2));
      EXPECT_EQ(frame == 0 ? (std::vector<int>{svc_time, svc_setangle, svc_clientdata})
                           : (std::vector<int>{svc_time, svc_clientdata}),
                head);
      EXPECT_EQ(100, d.clientdata.health);
      std::set<int> sent;
      for (const entity_update &u : d.updates) {
        sent.insert(u.entnum);
        entity_state s;
        Proto_ApplyEntityUpdate(u, signon.baselines[u.entnum], &s);
        edict *e = EDICT_NUM(u.entnum);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(e->v.origin[i], s.origin[i], 0.125f) << u.entnum;
        EXPECT_EQ(static_cast<int>(e->v.model_index), s.modelindex) << u.entnum;
      }
      EXPECT_EQ(placed, sent) << "frame " << frame;
    }
    EXPECT_EQ(1, datagrams) << "frame " << frame;
  }
  EXPECT_EQ(1, reliable);
}

INSTANTIATE_TEST_SUITE_P(BothProtocols, ServerProtocolTest,
                         ::testing::Values(int{PROTOCOL_STANDARD}, int{PROTOCOL_EXTENDED}));

TEST_F(ServerTest, MissingOrEscapingMapLeavesNoServer) {
  std::string long_name(60, 'a');
  for (const char *name : {"none", "../start", "..\\start", "/start", "c:start", "a\\start", long_name.c_str()}) {
    SCOPED_TRACE(name);
    ConsoleCapture out;
    Spawn(name);
    // The console wraps a long line at its blank.
    std::string text = out.Text();
    std::replace(text.begin(), text.end(), '\n', ' ');
    EXPECT_EQ("Couldn't spawn server maps/" + std::string(name) + ".bsp", text);
    EXPECT_FALSE(sv.active);
  }
  Spawn();
  EXPECT_TRUE(sv.active);
}

TEST_F(ServerTest, ProtocolCommand) {
  struct row {
    const char *line;
    const char *printed;
    int setting;
  } rows[] = {
      {"sv_protocol", "\"sv_protocol\" is \"666\"", 666},
      {"sv_protocol 15", "", 15},
      {"sv_protocol 14", "sv_protocol must be 15 or 666", 15},
      {"sv_protocol 666 1", "usage: sv_protocol <protocol>", 15},
      {"sv_protocol 666", "", 666},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.line);
    ConsoleCapture out;
    Cmd_RunLine(r.line, CmdOrigin_Local);
    EXPECT_EQ(r.printed, out.Text());
    EXPECT_EQ(r.setting, sv_protocol_setting);
  }

  // During a level the change waits for the next one.
  Spawn("start", PROTOCOL_EXTENDED);
  ConsoleCapture out;
  Cmd_RunLine("sv_protocol 15", CmdOrigin_Local);
  EXPECT_EQ("changes will not take effect until the next level load.", out.Text());
  EXPECT_EQ(PROTOCOL_EXTENDED, sv.protocol);
  sv.active = 0;
  Hunk_FreeToLowMark(mark);
  Mod_ResetAll();
  sv = {};
  SpawnServer("start");
  EXPECT_EQ(PROTOCOL_STANDARD, sv.protocol);
}

TEST_F(ServerTest, SpawnClampsSkillEdictsAndGameMode) {
  struct row {
    const char *skill, *max_edicts;
    int current_skill, edicts;
  } rows[] = {{"2.6", "100", 3, 256}, {"-1", "300", 0, 300}, {"7", "2048", 3, 2048}, {"1.4", "256", 1, 256}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.skill);
    Cvar_Assign("skill", r.skill);
    Cvar_Assign("max_edicts", r.max_edicts);
    Spawn();
    EXPECT_EQ(r.current_skill, current_skill);
    EXPECT_EQ(static_cast<float>(r.current_skill), Cvar_FloatByName("skill"));
    EXPECT_EQ(r.edicts, sv.max_edicts);
  }
  // The upper clamp, without a level of that size in the tests' heap.
  Cvar_Assign("max_edicts", "50000");
  EXPECT_EQ(32000, SV_EdictLimit());
  Cvar_Assign("max_edicts", "2048");

  Cvar_Assign("deathmatch", "1");
  Cvar_Assign("coop", "1");
  Spawn();
  EXPECT_EQ(0, Cvar_FloatByName("deathmatch"));
  EXPECT_EQ(1, pr_global_struct->coop);
}

TEST_F(ServerTest, StandardProtocolLeavesLatePrecachesOut) {
  for (int protocol : {int{PROTOCOL_STANDARD}, int{PROTOCOL_EXTENDED}}) {
    SCOPED_TRACE(protocol);
    Spawn("start", protocol);
    static char names[300][16];
    int first = 1;
    while (sv.model_precache[first]) first++;
    for (int i = first; i < 300; i++) {
      std::snprintf(names[i], sizeof names[i], "m%i.mdl", i);
      sv.model_precache[i] = names[i];
    }
    clientslot *slot = Connect();
    Decoded d = DecodeBuffer(slot->message, protocol);
    ASSERT_TRUE(d.complete);
    EXPECT_EQ(protocol == PROTOCOL_STANDARD ? 255 : 299, d.info.nummodels);
    NET_CloseConnection(client);
    NET_CloseConnection(slot->netconnection);
    client = nullptr;
    slot->netconnection = nullptr;
    slot->active = 0;
    net_connected_clients = 0;
  }
}

TEST_F(ServerTest, ExternalEntityFiles) {
  // An empty file: the map's own entities, with the warning.
  WriteScratch("maps/start.ent", "");
  {
    ConsoleCapture out;
    Spawn();
    std::string text = out.Text();
    size_t found = text.find("External ent file found!");
    EXPECT_NE(std::string::npos, found) << text;
    EXPECT_NE(std::string::npos, text.find("start.ent is blank!  Defaulting to start.bsp.", found)) << text;
    EXPECT_NE(nullptr, FindClass("func_door"));
  }
  // A file with text replaces the map's entities.
  WriteScratch("maps/start.ent",
               "{\n\"classname\" \"worldspawn\"\n\"message\" \"Elsewhere\"\n}\n"
               "{\n\"classname\" \"info_player_start\"\n\"origin\" \"208 208 48\"\n}\n");
  Spawn();
  EXPECT_EQ(nullptr, FindClass("func_door"));
  EXPECT_NE(nullptr, FindClass("info_player_start"));
  EXPECT_STREQ("Elsewhere", PR_GetString(EDICT_NUM(0)->v.message));
  // Not looked at when switched off.
  Cvar_Assign("sv_loadentfiles", "0");
  Spawn();
  EXPECT_NE(nullptr, FindClass("func_door"));
}

TEST_F(ServerTest, DumpEntitiesWritesTheMapsText) {
  Spawn();
  ConsoleCapture out;
  Cmd_RunLine("sv_dumpentities", CmdOrigin_Local);
  std::string path = std::string(game_dir) + "/maps/start.ent";
  EXPECT_EQ("Dumping Entities to " + path + ".", out.Text());
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(std::string(sv.worldmodel->entities), text);
}

TEST_F(ServerTest, SpawnParametersCarryAcrossALevelChange) {
  Spawn();
  clientslot *slot = Connect();
  EXPECT_EQ(100, slot->spawn_parms[0]);  // set_new_parms
  SpawnAndBegin(slot);
  slot->player->v.health = 37;
  pr_global_struct->server_flags = 5;
  SV_StoreSpawnParms();
  EXPECT_EQ(37, slot->spawn_parms[0]);
  EXPECT_EQ(5, svs.server_flags);

  // The next level keeps the slot, sends it a new banner and hands the
  // parameters and the flags to the program.
  SZ_Reset(&slot->message);
  sv.active = 0;
  Hunk_FreeToLowMark(mark);
  Mod_ResetAll();
  sv = {};
  SpawnServer("start");
  EXPECT_EQ(5, pr_global_struct->server_flags);
  Decoded d = DecodeBuffer(slot->message, PROTOCOL_EXTENDED);
  EXPECT_EQ(std::vector<int>{1}, d.signons);
  SpawnAndBegin(slot);
  EXPECT_EQ(37, pr_global_struct->spawn_parm[0]);
  EXPECT_EQ(37, slot->player->v.health);
}

TEST_F(ServerTest, ANewLevelTellsTheClientsToReconnect) {
  Spawn();
  Connect();
  SV_SendAllClients();
  ASSERT_EQ(1, Receive());
  SpawnServer("start");  // while the level runs
  ASSERT_TRUE(sv.active);
  ASSERT_EQ(1, Receive());
  Decoded d = Decode(PROTOCOL_EXTENDED);
  EXPECT_EQ(std::vector<int>{svc_stufftext}, d.kinds);
  std::string text(reinterpret_cast<const char *>(net_message.bytes) + 1);
  EXPECT_EQ("reconnect\n", text);
}

// Two players, one over the loopback and one in-process; the loopback one
// leaves: the game program's goodbye runs with self set to the leaver, the
// one who stays is told, and self is what it was.
TEST_F(ServerTest, ALeavingClientIsAnnouncedToTheOneWhoStays) {
  svs.maxclients = 2;
  Spawn();
  clientslot *leaves = Connect();
  SpawnAndBegin(leaves);
  leaves->player->v.net_name = PR_SetString(ED_CopyString("walker"));
  SV_SendAllClients();
  while (Receive() > 0) {
  }
  clientslot *stays = &svs.clients[1];
  uint8_t stays_bytes[1024];
  stays->active = stays->spawned = 1;
  stays->message = {1, 0, stays_bytes, sizeof stays_bytes, 0};
  stays->player = EDICT_NUM(2);

  const int32_t self_before = EDICT_TO_PROG(EDICT_NUM(0));
  pr_global_struct->self = self_before;
  host_client = leaves;
  ConsoleCapture echo;
  Host_RemoveClient(0);
  client = nullptr;  // closed with the slot
  EXPECT_EQ(self_before, pr_global_struct->self);
  EXPECT_FALSE(leaves->active);

  SZ_Reset(&net_message);
  SZ_Append(&net_message, stays->message.bytes, stays->message.used);
  Decoded d = Decode(PROTOCOL_EXTENDED);
  EXPECT_EQ(std::vector<std::string>{"walker left the game\n"}, d.prints);
  stays->active = 0;
}

TEST_F(ServerTest, FullServerClosesTheNewConnection) {
  Spawn();
  clientslot *slot = &svs.clients[0];
  slot->active = 1;  // taken by a client whose slot the net layer has not counted
  ConsoleCapture out;
  client = NET_OpenConnection("local");
  ASSERT_NE(nullptr, client);
  Host_CheckForNewClients();
  EXPECT_EQ("Host_CheckForNewClients: no free clients", out.Text());
  EXPECT_EQ(nullptr, slot->netconnection);
  EXPECT_EQ(0, net_connected_clients);
  slot->active = 0;
}

// A spawned client with its datagram taken apart.
class DatagramTest : public ServerTest {
 protected:
  clientslot *slot = nullptr;
  entity_state baselines[64] = {};

  void SetUp() override {
    ServerTest::SetUp();
    Spawn();
    slot = Connect();
    SpawnAndBegin(slot);
    SZ_Reset(&slot->message);
    slot->sendsignon = 0;
  }

  // A placed entity with a model, visible wherever the player is.
  edict *Placed(const float origin[3]) {
    edict *e = ED_Alloc();
    e->v.model_name = EDICT_NUM(1)->v.model_name;
    e->v.model_index = static_cast<float>(ModelIndexOf("progs/player.mdl"));
    Vec3_Copy(origin, e->v.origin);
    float mins[3] = {-8, -8, -8}, maxs[3] = {8, 8, 8};
    Vec3_Copy(mins, e->v.mins);
    Vec3_Copy(maxs, e->v.maxs);
    SV_AttachEdict(e, false);
    return e;
  }

  Decoded Frame() {
    SV_SendAllClients();
    Decoded last;
    while (int kind = Receive())
      if (kind == 2) last = Decode(sv.protocol);
    return last;
  }

  const entity_update *UpdateOf(const Decoded &d, const edict *e) {
    for (const entity_update &u : d.updates)
      if (u.entnum == NUM_FOR_EDICT(e)) return &u;
    return nullptr;
  }
};

TEST_F(DatagramTest, UpdatesCarryOnlyWhatDiffersFromTheBaseline) {
  float at[3] = {208, 208, 40};
  edict *still = Placed(at), *moved = Placed(at), *ghost = Placed(at), *glowing = Placed(at);
  SV_BuildBaselines();
  still->v.origin[0] += 0.05f;
  moved->v.origin[0] += 0.2f;
  ghost->alpha = 1;
  glowing->alpha = 1;
  glowing->v.effects = 4;
  // The player's own edict goes out even without a model.
  edict *own = slot->player;
  own->v.model_index = 0;
  own->v.model_name = 0;

  Decoded d = Frame();
  ASSERT_TRUE(d.complete);
  ASSERT_NE(nullptr, UpdateOf(d, still));
  EXPECT_FALSE(UpdateOf(d, still)->flags & UF_ORIGIN_X);
  ASSERT_NE(nullptr, UpdateOf(d, moved));
  EXPECT_TRUE(UpdateOf(d, moved)->flags & UF_ORIGIN_X);
  EXPECT_EQ(nullptr, UpdateOf(d, ghost));
  EXPECT_NE(nullptr, UpdateOf(d, glowing));
  EXPECT_NE(nullptr, UpdateOf(d, own));
}

TEST_F(DatagramTest, RemoteClientsGetAtMost1400Bytes) {
  float at[3] = {208, 208, 40};
  for (int i = 0; i < 200; i++) {
    edict *e = Placed(at);
    // Far from the baseline on all three axes: a long record each.
    e->v.origin[0] += 1, e->v.origin[1] += 1, e->v.origin[2] += 1;
  }
  for (const char *address : {"LOCAL", "192.168.0.9:26000"}) {
    SCOPED_TRACE(address);
    Str_Assign(slot->netconnection->address_text, address);
    ConsoleCapture out;
    SV_SendAllClients();
    ASSERT_EQ(2, Receive());
    bool local = !std::strcmp(address, "LOCAL");
    if (local) {
      EXPECT_GT(net_message.used, 1400);
      EXPECT_EQ("", out.Text());
    } else {
      EXPECT_LE(net_message.used, 1400);
      EXPECT_EQ("packet overflow", out.Text());
    }
    EXPECT_TRUE(Decode(sv.protocol).complete);
  }
}

TEST_F(DatagramTest, SharedDatagramIsAppendedOnlyWhenItFits) {
  Str_Assign(slot->netconnection->address_text, "192.168.0.9:26000");
  for (int fill : {100, 1390}) {
    SCOPED_TRACE(fill);
    SZ_Reset(&sv.datagram);
    for (int i = 0; i < fill; i++) MSG_PutByte(&sv.datagram, svc_nop);
    Decoded d = Frame();
    ASSERT_TRUE(d.complete);
    size_t nops = 0;
    for (int k : d.kinds) nops += k == svc_nop;
    EXPECT_EQ(fill == 100 ? 100u : 0u, nops);
  }
}

TEST_F(DatagramTest, ClientData) {
  edict *e = slot->player;
  struct row {
    const char *what;
    int protocol, standard_game;
    float viewheight, velocity, armor, weapon, server_flags;
    int32_t has, lacks;
    int activeweapon, items_high;
  } rows[] = {
      {"defaults", 666, 1, 22, 0, 0, 4, 0, CD_WEAPON, CD_VIEWHEIGHT | CD_VELOCITY_X, 4, 0},
      {"view height, velocity", 15, 1, 10, 100, 0, 0, 0, CD_VIEWHEIGHT | CD_VELOCITY_X, 0, 0, 0},
      {"server flags", 15, 1, 22, 0, 0, 0, 3, 0, 0, 0, 3 << 28},
      {"armor high byte", 666, 1, 22, 0, 300, 0, 0, CD_ARMOR | CD_ARMORHI | CD_EXT1, 0, 0, 0},
      {"armor under 15", 15, 1, 22, 0, 300, 0, 0, CD_ARMOR, CD_ARMORHI | CD_EXT1, 0, 0},
      {"weapon bit", 15, 0, 22, 0, 0, 8, 0, CD_WEAPON, 0, 3, 0},
      {"no weapon bit", 15, 0, 22, 0, 0, 0, 0, CD_WEAPON, 0, 0, 0},
  };
  int saved_standard = game_standard;
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    sv.protocol = r.protocol;
    game_standard = r.standard_game;
    e->v.view_offset[2] = r.viewheight;
    e->v.velocity[0] = r.velocity;
    e->v.armor_value = r.armor;
    e->v.weapon = r.weapon;
    e->v.items = 1;
    pr_global_struct->server_flags = r.server_flags;
    uint8_t bytes[256];
    sizebuf msg{0, 0, bytes, sizeof bytes, 0};
    SV_EmitClientData(e, &msg);
    Decoded d = DecodeBuffer(msg, r.protocol);
    ASSERT_TRUE(d.complete);
    ASSERT_EQ(svc_clientdata, d.kinds.back());
    EXPECT_EQ(r.has, d.clientdata.flags & r.has);
    EXPECT_EQ(0, d.clientdata.flags & r.lacks);
    EXPECT_EQ(r.activeweapon, d.clientdata.activeweapon);
    EXPECT_EQ(1 | r.items_high, d.clientdata.items);
    if (r.velocity == 100) {
      EXPECT_EQ(96, d.clientdata.velocity[0]);  // char 6
    }
    EXPECT_EQ(static_cast<int>(r.armor) & (r.protocol == 666 ? 0xFFFF : 0xFF), d.clientdata.armor);
  }
  game_standard = saved_standard;
  pr_global_struct->server_flags = 0;
}

TEST_F(DatagramTest, FragsReachEveryActiveSlotInTheFrame) {
  svs.maxclients = 2;
  clientslot *other = &svs.clients[1];
  other->active = 1;
  other->player = EDICT_NUM(2);
  other->message.bytes = other->msgbuf;
  other->message.capacity = CLIENT_MESSAGE_SIZE;
  other->message.allowoverflow = 1;
  slot->old_frags = 0;
  other->old_frags = 0;
  slot->player->v.frags = 4;
  SV_BroadcastReliable();
  for (clientslot *s : {slot, other}) {
    Decoded d = DecodeBuffer(s->message, sv.protocol);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 4}}), d.frags);
  }
  EXPECT_EQ(4, slot->old_frags);
  SV_BroadcastReliable();
  EXPECT_EQ(4, other->message.used);  // nothing new
  other->active = 0;
  svs.maxclients = 1;
}

TEST_F(DatagramTest, KeepAliveForAWaitingClient) {
  slot->spawned = 0;
  slot->last_message = host_realclock;
  host_realclock += 5;
  SV_SendAllClients();
  EXPECT_EQ(0, Receive());
  host_realclock += 0.5;
  SV_SendAllClients();
  ASSERT_EQ(2, Receive());
  EXPECT_EQ(1, net_message.used);
  EXPECT_EQ(svc_nop, net_message.bytes[0]);
  EXPECT_EQ(host_realclock, slot->last_message);
}

TEST_F(DatagramTest, MuzzleFlashLastsOneFrame) {
  slot->player->v.effects = 2 | 4;
  SV_SendAllClients();
  EXPECT_EQ(4, slot->player->v.effects);
}

// The game's program with the optional fields "items2" and "alpha" added,
// in place of the generated one.
void WriteProgramWithOptionalFields() {
  fs::path dir = fs::path(__FILE__).parent_path().parent_path().parent_path() / "tools/data/progs";
  std::vector<pa_source> sources;
  for (const char *name : {"defs", "world", "client", "door", "misc", "monster", "trigger", "weapon"}) {
    std::ifstream in(dir / (std::string(name) + ".pasm"));
    sources.push_back({std::string(name) + ".pasm", std::string(std::istreambuf_iterator<char>(in), {})});
  }
  sources.push_back({"extra.pasm", "field float items2\nfield float alpha\n"});
  std::vector<uint8_t> bytes;
  std::vector<std::string> errors;
  ASSERT_TRUE(PA_Assemble(sources, pa_options{}, &bytes, &errors)) << (errors.empty() ? "" : errors[0]);
  WriteScratch("progs.dat", std::string(bytes.begin(), bytes.end()));
}

TEST_F(ServerTest, OptionalFieldsOfTheProgram) {
  WriteProgramWithOptionalFields();
  Spawn();
  ASSERT_TRUE(pr_has_alpha_field);
  clientslot *slot = Connect();
  SpawnAndBegin(slot);
  edict *player = slot->player;
  player->v.items = 3;
  PR_SetWordFloat(ED_FindFieldValue(player, "items2"), 5);
  pr_global_struct->server_flags = 1;  // not sent when items2 is there
  edict *door = FindClass("func_door");
  ASSERT_NE(nullptr, door);
  PR_SetWordFloat(ED_FindFieldValue(door, "alpha"), 0.5f);

  uint8_t bytes[2048];
  sizebuf msg{0, 0, bytes, sizeof bytes, 0};
  SV_EmitClientData(player, &msg);
  SV_WriteVisibleEntities(player, &msg);
  Decoded d = DecodeBuffer(msg, sv.protocol);
  ASSERT_TRUE(d.complete);
  EXPECT_EQ(3 | 5 << 23, d.clientdata.items);
  bool door_sent = false;
  for (const entity_update &u : d.updates) {
    if (u.entnum != NUM_FOR_EDICT(door)) continue;
    door_sent = true;
    EXPECT_TRUE(u.flags & UF_ALPHA);
    EXPECT_EQ(128, u.fields.alpha);  // 0.5 x 254 + 1, rounded
  }
  EXPECT_TRUE(door_sent);
}

// Two sealed rooms: an entity in one is not sent to a client in the other.
TEST_F(ServerTest, EntitiesOutOfSightAreNotSent) {
  const char *two_rooms =
      "cell 32\n"
      "layer\n#######\n#######\n#######\nend\n"
      "layer 2\n#######\n#.#...#\n#######\nend\n"
      "layer\n#######\n#######\n#######\nend\n"
      "entity info_player_start\norigin \"48 48 48\"\nend\n";
  mapc::bsp_data bsp = mapc::compile_map(mapc::parse_map(two_rooms, "rooms"));
  std::vector<uint8_t> bytes = mapc::write_bsp(bsp, mapc::bsp_form::v29);
  WriteScratch("maps/rooms.bsp", std::string(bytes.begin(), bytes.end()));
  Spawn("rooms");
  ASSERT_TRUE(sv.active);
  clientslot *slot = Connect();
  SpawnAndBegin(slot);
  edict *e = ED_Alloc();
  e->v.model_name = slot->player->v.model_name;
  e->v.model_index = slot->player->v.model_index;
  float right[3] = {144, 48, 48}, left[3] = {48, 48, 40};
  Vec3_Copy(right, e->v.origin);
  SV_AttachEdict(e, false);
  ASSERT_GT(e->num_leafs, 0);

  struct row {
    const float *eye;
    bool seen;
  } rows[] = {{left, false}, {right, true}};
  for (const row &r : rows) {
    Vec3_Copy(r.eye, slot->player->v.origin);
    slot->player->v.view_offset[2] = 0;
    uint8_t buf[2048];
    sizebuf msg{0, 0, buf, sizeof buf, 0};
    SV_WriteVisibleEntities(slot->player, &msg);
    Decoded d = DecodeBuffer(msg, sv.protocol);
    ASSERT_TRUE(d.complete);
    bool seen = false;
    for (const entity_update &u : d.updates) seen |= u.entnum == NUM_FOR_EDICT(e);
    EXPECT_EQ(r.seen, seen) << r.eye[0];
  }
}

}  // namespace
