// Client input on the server: messages read from a connection that
// delivers crafted bytes, the whole-word filter on client text, the
// movement numbers (friction, acceleration, air, water, teleporters), the
// gating of moves, the ideal pitch on slopes, and the same positions from
// messages and from moves applied directly, run after run.
#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "client/protocol.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/core_env.h"
#include "core/keys.h"
#include "net/net.h"
#include "physics_env.h"

namespace {

using namespace physics_test;

// Messages the fake connection hands out, one per NET_GetMessage.
std::deque<std::vector<uint8_t>> pending;

int FakeGetMessage(bsocket *) {
  if (pending.empty()) return 0;
  SZ_Reset(&net_message);
  SZ_Append(&net_message, pending.front().data(), static_cast<int>(pending.front().size()));
  pending.pop_front();
  return 1;
}

// What the test commands saw.
std::vector<std::string> ran;
cmdorigin ran_origin;
void Record() {
  std::string line = Cmd_Arg(0);
  for (int i = 1; i < Cmd_ArgCount(); i++) line += std::string(" ") + Cmd_Arg(i);
  ran.push_back(line);
  ran_origin = cmd_origin;
}

const vec_xyz kZeroVec = {0, 0, 0};

// A clc_movement record (with its message byte) in the level's protocol.
std::vector<uint8_t> Move(float time, const vec_xyz angles, int forward, int side, int up = 0, int buttons = 0,
                          int impulse = 0) {
  std::vector<uint8_t> storage(64);
  sizebuf b{};
  b.bytes = storage.data();
  b.capacity = 64;
  move_record m{};
  m.time = time;
  Vec3_Copy(angles, m.angles);
  m.forwardmove = forward;
  m.sidemove = side;
  m.upmove = up;
  m.buttons = buttons;
  m.impulse = impulse;
  Proto_WriteMove(&b, sv.protocol, m);
  storage.resize(b.used);
  return storage;
}

std::vector<uint8_t> Text(const std::string &text) {
  std::vector<uint8_t> bytes = {clc_textcmd};
  bytes.insert(bytes.end(), text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

class ClientInput : public ::testing::Test {
 protected:
  bsocket sock{};
  int (*saved)(bsocket *) = nullptr;
  edict *player = nullptr;

  void SetUp() override {
    StartRoom();
    // The message buffer outlives the level's hunk (and any host's memory).
    static uint8_t message_bytes[NET_MAXMESSAGE];
    net_message = {};
    net_message.bytes = message_bytes;
    net_message.capacity = NET_MAXMESSAGE;
    saved = loop_driver.GetMessage;
    loop_driver.GetMessage = FakeGetMessage;
    sock.driver = 0;
    pending.clear();
    ran.clear();
    const vec_xyz at = {100, 150, kFloor + 24 + 0.05f};
    player = SpawnPlayer(at);
    player->v.flags = FLAG_ONGROUND;
    host_client = &svs.clients[0];
    host_client->netconnection = &sock;
    std::snprintf(host_client->name, sizeof host_client->name, "tester");
    sv_player = player;
    key_dest = key_game;
  }
  // Some tests add commands and variables above the level's mark: the next
  // test starts on fresh memory.
  void TearDown() override {
    loop_driver.GetMessage = saved;
    TestHeap().generation++;
  }

  static void Send(const std::vector<uint8_t> &bytes) { pending.push_back(bytes); }
};

TEST_F(ClientInput, MoveRecordsSetViewButtonsImpulseAndPing) {
  const vec_xyz angles = {11.25f, 90, 0};
  Send(Move(0.75f, angles, 200, -100, 50, 3, 5));
  ASSERT_EQ(1, SV_ReadClientMessage());
  EXPECT_NEAR(11.25f, player->v.view_angle[0], 0.01);
  EXPECT_NEAR(90, player->v.view_angle[1], 0.01);
  EXPECT_EQ(200, host_client->cmd.forward);
  EXPECT_EQ(-100, host_client->cmd.side);
  EXPECT_EQ(50, host_client->cmd.up);
  EXPECT_EQ(1, player->v.button_attack);
  EXPECT_EQ(1, player->v.button_jump);
  EXPECT_EQ(5, player->v.impulse);
  EXPECT_EQ(1, host_client->num_pings);
  EXPECT_NEAR(sv.time - 0.75, host_client->ping_times[0], 1e-6);

  // No impulse leaves the last one; one message may hold several records.
  std::vector<uint8_t> two = Move(0.8f, angles, 0, 0, 0, 2, 0);
  std::vector<uint8_t> more = Move(0.9f, angles, 0, 0, 0, 1, 0);
  two.insert(two.end(), more.begin(), more.end());
  Send(two);
  ASSERT_EQ(1, SV_ReadClientMessage());
  EXPECT_EQ(1, player->v.button_attack);
  EXPECT_EQ(0, player->v.button_jump);
  EXPECT_EQ(5, player->v.impulse);
  EXPECT_EQ(3, host_client->num_pings);
}

TEST_F(ClientInput, BadMessagesDropTheClientWithoutApplyingAnything) {
  const vec_xyz angles = {0, 45, 0};
  std::vector<uint8_t> cut = Move(0.5f, angles, 300, 0, 0, 1, 9);
  cut.resize(cut.size() - 3);
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"disconnect", {clc_noop, clc_disconnect}},
      {"unknown", {clc_noop, 7}},
      {"cut move", cut},
  };
  for (const Case &c : cases) {
    player->v.view_angle[1] = 0;
    player->v.impulse = 0;
    Send(c.bytes);
    EXPECT_EQ(0, SV_ReadClientMessage()) << c.what;
    EXPECT_EQ(0, player->v.view_angle[1]) << c.what;
    EXPECT_EQ(0, player->v.impulse) << c.what;
    pending.clear();
  }
  // Nothing waiting: go on.
  EXPECT_EQ(1, SV_ReadClientMessage());
}

TEST_F(ClientInput, ClientTextReachesOnlyAllowedCommandsByWholeWord) {
  for (const char *name : {"god", "quit", "status", "say", "say_team"}) Cmd_AddCommand(name, Record);
  Cmd_RunLine("alias kill_everyone quit", CmdOrigin_Local);
  Cvar_Declare("say_prefix", "0", 0);
  Cvar_Assign("developer", "256");

  struct Case {
    const char *text;
    const char *runs;  // null: nothing runs
    bool refused;      // the developer line
  } cases[] = {
      {"god", "god", false},
      {"GOD", "GOD", false},
      {"say_team hi", "say_team hi", false},
      {"say \"a b\"", "say a b", false},
      {"quit", nullptr, true},
      {"sayfoo", nullptr, true},
      {"status;quit", nullptr, true},
      {"godmode", nullptr, true},
      {"kill_everyone", nullptr, true},
      {"say_prefix 1", nullptr, true},
      {"status\nquit", "status", false},
  };
  for (const Case &c : cases) {
    ran.clear();
    ConsoleCapture out;
    Send(Text(c.text));
    ASSERT_EQ(1, SV_ReadClientMessage()) << c.text;
    Cbuf_Drain();  // an alias would have queued its text here
    if (c.runs) {
      ASSERT_EQ(1u, ran.size()) << c.text;
      EXPECT_EQ(c.runs, ran[0]);
      EXPECT_EQ(CmdOrigin_Client, ran_origin);
    } else {
      EXPECT_TRUE(ran.empty()) << c.text << " ran " << ran[0];
    }
    EXPECT_EQ(c.refused, out.Text().find(std::string("tester tried to ") + c.text) != std::string::npos)
        << c.text << ": " << out.Text();
  }
  EXPECT_EQ(0, Cvar_FloatByName("say_prefix"));
  Cvar_Assign("developer", "0");
}

// One move applied to the player with the given command.
void Apply(edict *p, float forward, float side, float up) {
  host_client->cmd.forward = forward;
  host_client->cmd.side = side;
  host_client->cmd.up = up;
  SV_ApplyPlayerMove();
  (void)p;
}

TEST_F(ClientInput, GroundFrictionDoublesAtEdges) {
  player->v.velocity[0] = 200;
  Apply(player, 0, 0, 0);
  EXPECT_NEAR(160, player->v.velocity[0], 0.01);

  // At the pit's edge (x 320) the point 16 units ahead has no floor.
  player->v.origin[0] = 310;
  player->v.origin[1] = 64;
  player->v.velocity[0] = 200;
  Apply(player, 0, 0, 0);
  EXPECT_NEAR(120, player->v.velocity[0], 0.01);

  // Below the stop speed friction works on the stop speed.
  player->v.origin[0] = 100;
  player->v.origin[1] = 150;
  player->v.velocity[0] = 50;
  Apply(player, 0, 0, 0);
  EXPECT_NEAR(50 - 0.05 * 100 * 4, player->v.velocity[0], 0.01);
}

TEST_F(ClientInput, AccelerationOnTheGroundInTheAirAndInWater) {
  struct Case {
    const char *what;
    int flags;
    float water_level;
    float forward, up;
    float expect[3];
  } cases[] = {
      {"ground", FLAG_ONGROUND, 0, 320, 0, {160, 0, 0}},
      {"ground over max speed", FLAG_ONGROUND, 0, 800, 0, {160, 0, 0}},
      {"air", 0, 0, 320, 0, {30, 0, 0}},
      {"water sinking", 0, 2, 0, 0, {0, 0, -21}},
      {"water forward", 0, 3, 100, 0, {35, 0, 0}},
  };
  for (const Case &c : cases) {
    Vec3_Copy(kZeroVec, player->v.velocity);
    player->v.flags = static_cast<float>(c.flags);
    player->v.water_level = c.water_level;
    Apply(player, c.forward, 0, c.up);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(c.expect[i], player->v.velocity[i], 0.01) << c.what << " " << i;
  }
}

TEST_F(ClientInput, NoBackingIntoATeleporterJustLeft) {
  player->v.teleport_time = static_cast<float>(sv.time + 0.5);
  Apply(player, -200, 0, 0);
  EXPECT_EQ(0, player->v.velocity[0]);
  sv.time += 1;
  Apply(player, -200, 0, 0);
  EXPECT_LT(player->v.velocity[0], 0);
}

TEST_F(ClientInput, ViewAnglesAndKickDecay) {
  player->v.view_angle[0] = 30;
  player->v.view_angle[1] = 60;
  player->v.punch_angle[0] = 2;
  Apply(player, 0, 0, 0);
  EXPECT_NEAR(1.5, player->v.punch_angle[0], 1e-5);  // 10 a second
  EXPECT_NEAR(-(30 + 1.5) / 3, player->v.angles[0], 1e-4);
  EXPECT_NEAR(60, player->v.angles[1], 1e-4);
  player->v.fix_angle = 1;
  player->v.view_angle[1] = 10;
  Apply(player, 0, 0, 0);
  EXPECT_NEAR(60, player->v.angles[1], 1e-4);
}

TEST_F(ClientInput, MovesAreGatedByPauseSpawnAndKeyboard) {
  const vec_xyz angles = {0, 0, 0};
  struct Case {
    const char *what;
    int paused, spawned, maxclients, keys;
    bool moves;
  } cases[] = {
      {"playing", 0, 1, 1, key_game, true},
      {"paused", 1, 1, 1, key_game, false},
      {"not spawned", 0, 0, 1, key_game, false},
      {"console open alone", 0, 1, 1, key_console, false},
      {"console open with others", 0, 1, 2, key_console, true},
  };
  for (const Case &c : cases) {
    Vec3_Copy(kZeroVec, player->v.velocity);
    player->v.impulse = 0;
    sv.paused = c.paused;
    host_client->spawned = c.spawned;
    host_client->cmd.forward = 123;
    svs.maxclients = c.maxclients;
    key_dest = c.keys;
    Send(Move(1, angles, 320, 0, 0, 0, 4));
    SV_ProcessClients();
    EXPECT_EQ(4, player->v.impulse) << c.what;  // read in every case
    EXPECT_EQ(c.moves, player->v.velocity[0] != 0) << c.what;
    if (!c.spawned) {
      EXPECT_EQ(0, host_client->cmd.forward) << c.what;
    }
  }
  sv.paused = 0;
  svs.maxclients = 1;
  key_dest = key_game;
}

// Step blocks (submodel 1 moved) under the six sample points ahead of a
// player at x 120: sample j (x 156 + 12 j) lies on block j, whose top is
// rises[j] above the floor.
void BuildSlope(const float rises[6]) {
  for (int j = 1; j < 6; j++) {
    float start = 120 + 36 + 12 * j - 6;
    const vec_xyz origin = {start - 160, 166 - 96, kFloor + rises[j] - 80};
    SpawnBrush(1, origin);
  }
}

TEST_F(ClientInput, IdealPitchFollowsEvenSlopes) {
  struct Case {
    const char *what;
    float rises[6];
    int flags;
    float expect;
  } cases[] = {
      {"level", {0, 0, 0, 0, 0, 0}, FLAG_ONGROUND, 0},
      {"even rise", {0, 8, 16, 24, 32, 40}, FLAG_ONGROUND, -8 * 0.8f},
      {"uneven rise", {0, 8, 16, 28, 32, 40}, FLAG_ONGROUND, 5},
      {"one step", {0, 0, 0, 8, 8, 8}, FLAG_ONGROUND, 5},
      {"in the air", {0, 8, 16, 24, 32, 40}, 0, 5},
  };
  for (const Case &c : cases) {
    StartRoom();
    if (c.rises[5] != 0) BuildSlope(c.rises);
    const vec_xyz at = {120, 166, kFloor + 24 + 0.05f};
    sv_player = SpawnPlayer(at);
    sv_player->v.flags = static_cast<float>(c.flags);
    sv_player->v.ideal_pitch = 5;
    SV_ComputeIdealPitch(sv_player);
    EXPECT_NEAR(c.expect, sv_player->v.ideal_pitch, 1e-4) << c.what;
  }
}

// A scripted walk: forward and sideways speeds and a yaw per frame.
struct Step {
  int forward, side;
  float yaw;
};
std::vector<Step> Script() {
  std::vector<Step> s;
  for (int i = 0; i < 30; i++) s.push_back({320, 0, 0});      // east into the step block
  for (int i = 0; i < 20; i++) s.push_back({320, 100, 90});   // north
  for (int i = 0; i < 20; i++) s.push_back({-200, 0, 45});    // backing south-west
  for (int i = 0; i < 10; i++) s.push_back({0, 0, 45});       // coasting
  return s;
}

// Runs the script from the step strip, by messages or directly, and
// returns the positions after every frame.
std::vector<float> Walk(bool by_messages, bsocket *sock) {
  StartRoom();
  const vec_xyz block = {0, 0, 2};
  SpawnBrush(1, block);
  const vec_xyz at = {100, 96, kFloor + 24 + 0.05f};
  edict *p = SpawnPlayer(at);
  host_client = &svs.clients[0];
  host_client->netconnection = sock;
  sv_player = p;
  std::vector<float> path;
  for (const Step &s : Script()) {
    const vec_xyz angles = {0, s.yaw, 0};
    if (by_messages) {
      pending.push_back(Move(static_cast<float>(sv.time), angles, s.forward, s.side));
      SV_ProcessClients();
    } else {
      Vec3_Copy(angles, p->v.view_angle);
      host_client->cmd.forward = static_cast<float>(s.forward);
      host_client->cmd.side = static_cast<float>(s.side);
      host_client->cmd.up = 0;
      sv_player = p;
      SV_ApplyPlayerMove();
    }
    SV_Physics();
    path.insert(path.end(), p->v.origin, p->v.origin + 3);
  }
  return path;
}

TEST_F(ClientInput, MessagesAndDirectMovesGiveTheSamePositionsEveryRun) {
  std::vector<float> direct = Walk(false, &sock);
  std::vector<float> messages = Walk(true, &sock);
  std::vector<float> again = Walk(true, &sock);
  EXPECT_EQ(direct, messages);
  EXPECT_EQ(messages, again);

  // Recorded positions of this walk: up the step, against the east wall,
  // north along it into the pool, and backing out to its corner.
  struct Recorded {
    int frame;
    float x, y, z;
  } recorded[] = {
      {10, 236.800f, 96.000f, 106.031f}, {30, 399.969f, 96.000f, 88.031f}, {50, 399.969f, 271.969f, 40.031f},
      {70, 336.031f, 208.031f, 40.031f}, {80, 336.031f, 208.031f, 40.031f},
  };
  for (const Recorded &r : recorded) {
    const float *at = &direct[(r.frame - 1) * 3];
    EXPECT_NEAR(r.x, at[0], 0.05) << r.frame;
    EXPECT_NEAR(r.y, at[1], 0.05) << r.frame;
    EXPECT_NEAR(r.z, at[2], 0.05) << r.frame;
  }
}

}  // namespace
