// The net layer and the loopback driver: a client and a local server in
// one program exchanging messages, the pool, the search, the commands.
#include <cstring>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/core_env.h"
#include "core/host.h"
#include "core/zone.h"
#include "net/loopback.h"
#include "net/net.h"
#include "platform/pc/machine.h"
#include "platform/settings.h"
#include "sim/server.h"
#include "support/net_message.h"
#include "support/traps.h"

namespace {

clientslot slots[16];


// The net layer started as the host does, on a hand clock that stands
// still unless a test moves it.  Each test's pool is freed back to the
// hunk mark taken before it (the commands were registered below it by the
// first start).
class NetTest : public ::testing::Test {
 protected:
  int mark = 0;

  void SetUp() override {
    StartCore();
    Plat_OverrideSetting("CLOCK", "hand");
    Plat_OverrideSetting("CLOCK_STEP", "0");
    Cvar_Declare("deathmatch", "0", 0);
    Cvar_Declare("coop", "0", 0);
    static int registered_on = -1;
    if (FirstOnThisHeap(registered_on)) {
      Start();
      NET_Terminate();
    }
    mark = Hunk_TakeLowMark();
    Start();
  }

  void Start(int slot_limit = 4) {
    svs = {4, slot_limit, slots, 0, 0};
    std::memset(slots, 0, sizeof slots);
    sv = {};
    net_connected_clients = 0;
    found_server_count = 0;
    net_messages_sent = net_messages_received = 0;
    net_unreliable_sent = net_unreliable_received = 0;
    // Only the loopback: the LAN drivers have tests of their own.
    static const char *argv[] = {"brdos", "-nolan"};
    COM_SetupArgs(2, argv);
    NET_Init();
  }

  void TearDown() override {
    NET_Terminate();
    Hunk_FreeToLowMark(mark);
    cls.state = ca_offline;
    Plat_OverrideSetting("CLOCK_STEP", nullptr);
    Plat_OverrideSetting("CLOCK", nullptr);
  }

  // Connects the client to the local server: {client side, server side}.
  std::pair<bsocket *, bsocket *> ConnectLocal() {
    bsocket *client = NET_OpenConnection("local");
    bsocket *server = NET_CheckIncoming();
    EXPECT_NE(nullptr, client);
    EXPECT_NE(nullptr, server);
    return {client, server};
  }

  void Advance(double seconds) { pc_clock_advance(static_cast<uint64_t>(seconds * double{PC_TIMER_HZ})); }
};

TEST_F(NetTest, LoopbackSessionBothWays) {
  auto [client, server] = ConnectLocal();
  ASSERT_NE(client, server);
  EXPECT_STREQ("localhost", client->address_text);
  EXPECT_STREQ("LOCAL", server->address_text);
  EXPECT_EQ(nullptr, NET_CheckIncoming());

  struct {
    bsocket *from, *to;
  } directions[] = {{client, server}, {server, client}};
  for (const auto &d : directions) {
    // A reliable message: one in flight until the receiver has read it.
    std::vector<uint8_t> reliable = Bytes(333, 1);
    Message r(reliable);
    EXPECT_EQ(1, NET_ReadyToSend(d.from));
    EXPECT_EQ(1, NET_SendMessage(d.from, &r.buf));
    EXPECT_EQ(0, NET_ReadyToSend(d.from));

    // Unreliables queue back to back behind it.
    std::vector<std::vector<uint8_t>> unreliables = {Bytes(1, 2), Bytes(4, 3), Bytes(5, 4),
                                                     Bytes(1000, 5)};
    for (const auto &u : unreliables) {
      Message m(u);
      EXPECT_EQ(1, NET_PostUnreliable(d.from, &m.buf));
    }

    EXPECT_EQ(1, NET_GetMessage(d.to));
    EXPECT_EQ(reliable, Received());
    EXPECT_EQ(1, NET_ReadyToSend(d.from));
    for (const auto &u : unreliables) {
      EXPECT_EQ(2, NET_GetMessage(d.to));
      EXPECT_EQ(u, Received());
    }
    EXPECT_EQ(0, NET_GetMessage(d.to));
  }

  // Loopback traffic is not counted, and a silent loopback never times out.
  EXPECT_EQ(0, net_messages_sent + net_messages_received + net_unreliable_sent +
                   net_unreliable_received);
  Cvar_Assign("net_messagetimeout", "2");
  Advance(1000);
  EXPECT_EQ(0, NET_GetMessage(client));
  EXPECT_EQ(0, NET_GetMessage(server));
  EXPECT_EQ(0, client->disconnected);
  Cvar_Assign("net_messagetimeout", "300");
}

TEST_F(NetTest, ReliableMessagesArriveInOrder) {
  auto [client, server] = ConnectLocal();
  for (int i = 0; i < 20; i++) {
    std::vector<uint8_t> payload = Bytes(10 + i, i);
    Message m(payload);
    ASSERT_EQ(1, NET_ReadyToSend(server));
    ASSERT_EQ(1, NET_SendMessage(server, &m.buf));
    Message noise(Bytes(3, 100 + i));
    ASSERT_EQ(1, NET_PostUnreliable(server, &noise.buf));
    ASSERT_EQ(1, NET_GetMessage(client)) << i;
    EXPECT_EQ(payload, Received());
    ASSERT_EQ(2, NET_GetMessage(client));
  }
}

TEST_F(NetTest, RecordsArePackedOnFourByteBoundaries) {
  auto [client, server] = ConnectLocal();
  struct {
    size_t length;
    int occupied;
    int kind;
  } cases[] = {{1, 8, 2}, {4, 8, 1}, {5, 12, 2}, {8, 12, 2}};
  int total = 0;
  for (const auto &c : cases) {
    Message m(Bytes(c.length, static_cast<int>(c.length)));
    EXPECT_EQ(1, c.kind == 1 ? Loop_SendMessage(client, &m.buf)
                             : Loop_PostUnreliable(client, &m.buf));
    total += c.occupied;
    EXPECT_EQ(total, server->receive_length) << c.length;
  }
  for (const auto &c : cases) {
    EXPECT_EQ(c.kind, Loop_GetMessage(server));
    EXPECT_EQ(Bytes(c.length, static_cast<int>(c.length)), Received());
  }
  EXPECT_EQ(0, server->receive_length);
}

TEST_F(NetTest, ReceiveBufferLimits) {
  auto [client, server] = ConnectLocal();
  EXPECT_TRUE(Loop_ReadyForUnreliable(client));
  // Fill to 8 bytes short of the end, then an unreliable of 4 bytes ends
  // exactly at byte 65536.
  Message big(NET_MAXMESSAGE - 8 - 4);
  ASSERT_EQ(1, Loop_PostUnreliable(client, &big.buf));
  ASSERT_EQ(NET_MAXMESSAGE - 8, server->receive_length);
  Message five(5);
  EXPECT_EQ(0, Loop_PostUnreliable(client, &five.buf));
  EXPECT_EQ(NET_MAXMESSAGE - 8, server->receive_length);
  Message four(4);
  EXPECT_EQ(1, Loop_PostUnreliable(client, &four.buf));
  EXPECT_EQ(NET_MAXMESSAGE, server->receive_length);
  EXPECT_TRUE(Loop_ReadyForUnreliable(client));

  // A reliable message that does not fit ends the program.
  Message one(1);
  EXPECT_FATAL(Loop_SendMessage(client, &one.buf), "Loop_SendMessage: overflow\n");
  EXPECT_EQ(2, Loop_GetMessage(server));
  EXPECT_EQ(static_cast<int>(big.buf.used), net_message.used);
}

TEST_F(NetTest, ClosedPeerRefusesSends) {
  auto [client, server] = ConnectLocal();
  NET_CloseConnection(server);
  EXPECT_EQ(1, server->disconnected);
  Message m(3);
  EXPECT_EQ(-1, NET_SendMessage(client, &m.buf));
  EXPECT_EQ(-1, NET_PostUnreliable(client, &m.buf));
  EXPECT_EQ(0, NET_ReadyToSend(client));
  ConsoleCapture out;
  EXPECT_EQ(-1, NET_SendMessage(server, &m.buf));
  EXPECT_EQ(-1, NET_GetMessage(server));
  EXPECT_EQ(-1, NET_GetMessage(nullptr));
  EXPECT_EQ("NET_SendMessage: disconnected socket\nNET_GetMessage: disconnected socket",
            out.Text());

  // The next connect takes a fresh server side and pairs them again.
  bsocket *again = NET_OpenConnection("local");
  EXPECT_EQ(client, again);
  bsocket *server2 = NET_CheckIncoming();
  ASSERT_NE(nullptr, server2);
  EXPECT_EQ(1, NET_SendMessage(client, &m.buf));
  EXPECT_EQ(1, NET_GetMessage(server2));
}

// Takes every free record, so that connects find the pool empty.
std::vector<bsocket *> TakeAll() {
  net_driver_index = 0;
  std::vector<bsocket *> taken;
  while (bsocket *s = NET_AllocBSocket()) taken.push_back(s);
  return taken;
}

TEST_F(NetTest, FailedConnectLeavesNoHalfOpenPair) {
  svs.maxclients = 16;  // the pool, not the client limit, runs out
  struct {
    int leave_free;
  } cases[] = {{0}, {1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.leave_free);
    std::vector<bsocket *> taken = TakeAll();
    for (int i = 0; i < c.leave_free; i++) {
      NET_FreeBSocket(taken.back());
      taken.pop_back();
    }
    ConsoleCapture out;
    EXPECT_EQ(nullptr, Loop_Connect("local"));
    EXPECT_EQ("Loop_Connect: no bsocket available", out.Text());
    EXPECT_EQ(nullptr, Loop_CheckIncoming());
    // A client side taken by the failed call went back to the pool.
    EXPECT_EQ(c.leave_free, static_cast<int>(TakeAll().size()));
    NET_Terminate();
    NET_Init();
  }
  auto [client, server] = ConnectLocal();
  EXPECT_NE(client, server);
}

TEST_F(NetTest, ClientLimitRefusesConnections) {
  net_connected_clients = svs.maxclients;
  EXPECT_EQ(nullptr, NET_OpenConnection("local"));
  EXPECT_EQ(nullptr, NET_CheckIncoming());
  EXPECT_EQ(nullptr, NET_AllocBSocket());
  net_connected_clients = 0;
  ConnectLocal();
}

TEST_F(NetTest, FreeingARecordTwiceIsFatal) {
  auto [client, server] = ConnectLocal();
  NET_CloseConnection(client);
  NET_CloseConnection(client);  // ignored: already disconnected
  EXPECT_FATAL(NET_FreeBSocket(client), "NET_FreeBSocket: not active\n");
}

TEST_F(NetTest, TerminateClosesEveryConnection) {
  auto [client, server] = ConnectLocal();
  net_driver_index = 0;
  bsocket *extra = NET_AllocBSocket();
  ASSERT_NE(nullptr, extra);
  NET_Terminate();
  EXPECT_EQ(1, client->disconnected);
  EXPECT_EQ(1, server->disconnected);
  EXPECT_EQ(1, extra->disconnected);
  EXPECT_EQ(0, loop_driver.initialized);
  NET_Init();
}

TEST_F(NetTest, DedicatedServerHasNoLoopback) {
  cls.state = ca_serveronly;
  EXPECT_EQ(-1, Loop_Init());
  cls.state = ca_offline;
  EXPECT_EQ(0, Loop_Init());
}

TEST_F(NetTest, LoopbackSearchEntry) {
  // No local server: the table is left as it is.
  found_server_count = 3;
  Loop_SearchServers(1);
  EXPECT_EQ(3, found_server_count);

  sv.active = 1;
  Str_Assign(sv.name, "e1m1");
  net_connected_clients = 1;
  struct {
    const char *hostname, *name;
  } cases[] = {{"UNNAMED", "local"}, {"Den of Bolts", "Den of Bolts"}};
  for (const auto &c : cases) {
    Cvar_Assign("hostname", c.hostname);
    found_server_count = 0;
    net_driver_index = 0;
    Loop_SearchServers(0);
    ASSERT_EQ(1, found_server_count);
    EXPECT_STREQ(c.name, found_servers[0].name);
    EXPECT_STREQ("local", found_servers[0].connect_name);
    EXPECT_STREQ("e1m1", found_servers[0].map);
    EXPECT_EQ(1, found_servers[0].users);
    EXPECT_EQ(4, found_servers[0].max_users);
  }
  Cvar_Assign("hostname", "UNNAMED");

  // Servers another driver added stay: entry 0 is only filled while the
  // table is empty.
  Str_Assign(found_servers[1].name, "lan");
  found_server_count = 2;
  Loop_SearchServers(0);
  EXPECT_EQ(2, found_server_count);
  EXPECT_STREQ("lan", found_servers[1].name);
}

// Runs the search to its end on a clock that moves 1 ms per reading.
void RunSearch() {
  Plat_OverrideSetting("CLOCK_STEP", "1193");
  while (net_search_in_progress) NET_RunScheduled();
  Plat_OverrideSetting("CLOCK_STEP", "0");
}

TEST_F(NetTest, SearchListsTheLocalServer) {
  sv.active = 1;
  Str_Assign(sv.name, "start");
  ConsoleCapture out;
  NET_SearchServers_f();
  EXPECT_EQ(1, net_search_in_progress);
  NET_SearchServers_f();  // a second slist during the search does nothing
  RunSearch();
  EXPECT_EQ(
      "Looking for Brelk servers...\n"
      "Server          Map             Users\n"
      "--------------- --------------- -----\n"
      "local           start            0/ 4\n"
      "== end list ==\n",
      out.Text());
  EXPECT_EQ(1, found_server_count);
  EXPECT_EQ(0, net_search_silent);
  EXPECT_EQ(1, net_search_include_local);

  // Without the local server in the search the list is empty.
  net_search_include_local = 0;
  ConsoleCapture none;
  NET_SearchServers_f();
  RunSearch();
  EXPECT_NE(std::string::npos, none.Text().find("No Brelk servers found."));
  EXPECT_EQ(1, net_search_include_local);
}

TEST_F(NetTest, OpenConnectionThroughTheSearch) {
  sv.active = 1;
  Plat_OverrideSetting("CLOCK_STEP", "1193");
  {
    // No host: a search, and the one server found is taken.
    ConsoleCapture out;
    bsocket *client = NET_OpenConnection(nullptr);
    ASSERT_NE(nullptr, client);
    EXPECT_EQ(
        "Looking for Brelk servers...\n"
        "Server          Map             Users\n"
        "--------------- --------------- -----\n"
        "local                            0/ 4\n"
        "== end list ==\n"
        "\n"
        "Connecting to...\n"
        "local @ local\n",
        out.Text());
    NET_CloseConnection(client);
    NET_CloseConnection(NET_CheckIncoming());
  }
  {
    // A found server's name in any case stands for its connect name.
    found_server_count = 1;
    Str_Assign(found_servers[0].name, "Den");
    Str_Assign(found_servers[0].connect_name, "local");
    bsocket *client = NET_OpenConnection("dEN");
    EXPECT_NE(nullptr, client);
    EXPECT_EQ(0, net_search_in_progress);
    NET_CloseConnection(client);
  }
  {
    // An unknown host: a silent search, then the list.
    sv.active = 0;
    ConsoleCapture out;
    EXPECT_EQ(nullptr, NET_OpenConnection("nowhere"));
    EXPECT_EQ(
        "\n"
        "Server          Map             Users\n"
        "--------------- --------------- -----\n"
        "No Brelk servers found.\n",
        out.Text());
    // With no host and no server found, nothing is tried.
    EXPECT_EQ(nullptr, NET_OpenConnection(""));
  }
  Plat_OverrideSetting("CLOCK_STEP", "0");
}

TEST_F(NetTest, SendToAllReachesTheLoopbackClient) {
  auto [client, server] = ConnectLocal();
  slots[0].active = 1;
  slots[0].netconnection = server;
  slots[2].netconnection = server;  // not active: counts as done
  Message m(Bytes(40, 9));
  EXPECT_EQ(0, NET_SendToAll(&m.buf, 5.0));
  EXPECT_EQ(1, NET_GetMessage(client));
  EXPECT_EQ(Bytes(40, 9), Received());
  EXPECT_EQ(0, NET_GetMessage(client));
}

// Poll procedures for the schedule tests: each appends its tag.
std::string &Trace() {
  static std::string trace;
  return trace;
}
void Tag(void *arg) { Trace() += static_cast<const char *>(arg); }
scheduledcall again_call;
void Again(void *arg) {
  Tag(arg);
  NET_Schedule(&again_call, 0);
}

TEST_F(NetTest, ScheduledPollsRunInDueOrder) {
  Trace().clear();
  scheduledcall a{nullptr, 0, Tag, const_cast<char *>("a"), 0};
  scheduledcall b{nullptr, 0, Tag, const_cast<char *>("b"), 0};
  scheduledcall c{nullptr, 0, Tag, const_cast<char *>("c"), 0};
  NET_Schedule(&a, 0.2);
  NET_Schedule(&b, 0.1);
  NET_Schedule(&c, 0.1);  // ahead of b: same due time, scheduled later
  NET_Schedule(&a, 0.05);  // moved, not linked twice
  NET_RunScheduled();
  EXPECT_EQ("", Trace());
  Advance(0.15);
  NET_RunScheduled();
  EXPECT_EQ("acb", Trace());
  Advance(1);
  NET_RunScheduled();
  EXPECT_EQ("acb", Trace());

  // A procedure that schedules itself runs once per poll, even on a clock
  // that stands still.
  Trace().clear();
  again_call = {nullptr, 0, Again, const_cast<char *>("x"), 0};
  NET_Schedule(&again_call, 0);
  NET_RunScheduled();
  NET_RunScheduled();
  EXPECT_EQ("xx", Trace());
  again_call.procedure = Tag;
  NET_RunScheduled();
}

TEST_F(NetTest, Commands) {
  struct {
    const char *line;
    bool listening;
    int slot_limit;
    bool server_running;
    const char *printed;
  } cases[] = {
      {"port 0", false, 16, false, "Bad value, must be between 1 and 65534"},
      {"port 65535", false, 16, false, "Bad value, must be between 1 and 65534"},
      {"port", false, 16, false, "\"port\" is \"26000\""},
      {"maxplayers 99", false, 16, false, "\"maxplayers\" set to \"16\""},
      {"maxplayers 3", false, 16, true, "maxplayers can not be changed while a server is running."},
      {"maxplayers", false, 16, false, "\"maxplayers\" is \"4\""},
      {"listen", true, 16, false, "\"listen\" is \"1\""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    net_port = net_default_port = 26000;
    net_listening = c.listening;
    svs = {4, c.slot_limit, slots, 0, 0};
    sv.active = c.server_running;
    ConsoleCapture out;
    Cmd_RunLine(c.line, CmdOrigin_Local);
    EXPECT_EQ(c.printed, out.Text());
  }
  sv.active = 0;

  // maxplayers 0: one player, neither deathmatch nor coop; a listening
  // program stops listening.
  net_listening = 1;
  Cvar_Assign("deathmatch", "1");
  Cbuf_AddText("maxplayers 0\n");
  Cbuf_Drain();
  EXPECT_EQ(1, svs.maxclients);
  EXPECT_STREQ("0", Cvar_TextByName("deathmatch"));
  EXPECT_STREQ("0", Cvar_TextByName("coop"));
  EXPECT_EQ(0, net_listening);

  // More than one player starts listening and chooses deathmatch unless
  // coop is set.
  struct {
    const char *coop, *deathmatch;
  } modes[] = {{"0", "1"}, {"1", "0"}};
  for (const auto &m : modes) {
    Cvar_Assign("coop", m.coop);
    net_listening = 0;
    Cbuf_AddText("maxplayers 8\n");
    Cbuf_Drain();
    EXPECT_EQ(8, svs.maxclients);
    EXPECT_STREQ(m.deathmatch, Cvar_TextByName("deathmatch"));
    EXPECT_EQ(1, net_listening);
  }
  Cvar_Assign("coop", "0");

  // port 65534 while listening sets both ports and has the drivers listen
  // again.
  net_listening = 1;
  Cmd_RunLine("port 65534", CmdOrigin_Local);
  EXPECT_EQ(65534, net_port);
  EXPECT_EQ(65534, net_default_port);
  net_listening = 0;
  Cbuf_Drain();
  EXPECT_EQ(1, net_listening);
  net_port = net_default_port = 26000;
}

TEST_F(NetTest, PortSwitches) {
  struct {
    std::vector<const char *> args;
    int port;  // 0: fatal
  } cases[] = {
      {{"brdos", "-udpport", "27000"}, 27000},
      {{"brdos", "-port", "1234", "-ipxport", "99"}, 1234},
      {{"brdos", "-ipxport", "99"}, 99},
      {{"brdos", "-port"}, 0},
      {{"brdos", "-port", "0"}, 0},
      {{"brdos", "-port", "65535"}, 0},
      {{"brdos"}, 26000},
  };
  for (const auto &c : cases) {
    NET_Terminate();
    net_default_port = 26000;
    COM_SetupArgs(static_cast<int>(c.args.size()), c.args.data());
    if (c.port) {
      NET_Init();
      EXPECT_EQ(c.port, net_port);
      EXPECT_EQ(c.port, net_default_port);
    } else {
      EXPECT_FATAL(NET_Init(), "NET_Init: you must specify a number after -port");
      const char *plain[] = {"brdos"};
      COM_SetupArgs(1, plain);
      NET_Init();
    }
  }
  const char *plain[] = {"brdos"};
  COM_SetupArgs(1, plain);
  net_default_port = net_port = 26000;
}

}  // namespace
