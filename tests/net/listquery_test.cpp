// The server-list client against the test master and game servers on
// loopback, driven frame by frame or by the think loop on the hand clock.
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "slist_env.h"

namespace {

// One callback from the list client, copied when it fires, so a test can check the order of
// messages after an update has already run to its end. The server is empty for messages that carry
// none.
struct event {
  int message, state, percent;
  std::string server;
};
std::vector<event> events;

// The state is read from the list inside the callback, so each event holds the state at that
// moment and not the final one. The user pointer is ignored, as the events go to one shared vector
// that SetUp empties.
void Record(listquery *list, int message, void *, listedserver *server, int percent) {
  events.push_back({message, list->state, percent, server ? server->address : ""});
}

// A port on 127.0.0.1 that nothing listens on.
int ClosedPort() {
  // Port 0 lets the system pick a free port. The probe's destructor closes the listener on return,
  // so a later connection to that port finds nobody listening.
  fixture::Master probe({}, StandinMilliseconds);
  EXPECT_TRUE(probe.Listen(0));
  return probe.Port();
}

class ListQuery : public ServerListTest {
 protected:
  // Owned by the fixture and destroyed in TearDown. A test that needs another list must destroy
  // this one first, since New() overwrites the pointer without freeing it.
  listquery *list = nullptr;

  void SetUp() override {
    ServerListTest::SetUp();
    events.clear();
  }
  void TearDown() override {
    if (list) ServerListDestroy(list);
    ServerListTest::TearDown();
  }
  // The key setting is read here, at creation, so a test that overrides the setting has to do so
  // before it calls this.
  listquery *New(int slots = 5) {
    list = ServerListNew("brelk1", "brelk1", ServerListKeySetting(nullptr), slots, Record, 0, nullptr);
    return list;
  }
  // Steps until the list is idle or reaches the state; the errors seen.
  std::vector<int> ThinkUntil(int state, int steps = 100000) {
    std::vector<int> errors;
    // An idle list ends the loop too, so a caller waiting for another state must still check which
    // one it got. An error is noted and the stepping goes on; the step count keeps a list that
    // never settles from hanging the test.
    while (list->state != state && list->state != SL_STATE_IDLE && steps-- > 0) {
      if (int e = ServerListThink(list)) errors.push_back(e);
      GsSleep(10);
    }
    return errors;
  }
  listedserver *At(int i) { return ServerListServerAt(list, i); }
};

fixture::server_options Server(const char *address, int players = 0) {
  fixture::server_options o;
  o.address = address;
  o.players = players;
  return o;
}

}  // namespace

TEST_F(ListQuery, QueriesEveryListedServer) {
  AddServer(Server("127.0.0.2", 2));
  AddServer(Server("127.0.0.3"));
  AddServer(Server("127.0.0.4", 1));
  fixture::Master &m = StartMaster();
  ConsoleCapture out;
  // With 0 as the last argument the update returns only once the list is idle again. The tests
  // that pass 1 get control back early and drive the rest through ThinkUntil.
  ASSERT_EQ(SL_ERR_NONE, ServerListUpdate(New(), 0));
  EXPECT_EQ(SL_STATE_IDLE, list->state);

  // Room for eight characters and the terminating zero.
  char validate[9];
  // The expected answer comes from the client's own function, so this test checks how the request
  // is put together. The cipher itself is held to fixed vectors in the ListCipher test.
  ServerListValidate(ServerListKeySetting(nullptr), reinterpret_cast<const uint8_t *>("ABCDEF"), validate);
  EXPECT_EQ(std::string("\\gamename\\brelk1\\gamever\\0.5\\location\\0\\clientname\\player\\validate\\") +
                validate + "\\final\\\\queryid\\1.1\\",
            m.Record().request);
  EXPECT_EQ("\\list\\gamename\\brelk1\\final\\", m.Record().list_request);
  EXPECT_EQ(1, m.Record().validated);
  for (auto &s : servers) EXPECT_EQ(1, s->Queries());

  // Two state changes (list, query), three answers and the change back to idle make six.
  ASSERT_EQ(6u, events.size());
  EXPECT_EQ(SL_MSG_STATE, events[0].message);
  EXPECT_EQ(SL_STATE_LIST, events[0].state);
  EXPECT_EQ(SL_STATE_QUERY, events[1].state);
  for (int i = 2; i < 5; i++) {
    EXPECT_EQ(SL_MSG_SERVER, events[i].message);
    EXPECT_EQ(100, events[i].percent);  // five slots took all three at once
  }
  EXPECT_EQ(SL_MSG_STATE, events[5].message);
  EXPECT_EQ(SL_STATE_IDLE, events[5].state);

  ASSERT_EQ(3, ServerListSize(list));
  for (int i = 0; i < 3; i++) {
    EXPECT_STREQ(servers[size_t(i)]->Address().c_str(), ServerFetchString(At(i), "ip", ""));
    EXPECT_STREQ("Test Server", ServerFetchString(At(i), "hostname", ""));
    EXPECT_LT(ServerFetchPing(At(i)), 3000);
  }
  // The default of -1 tells a missing key from a server that reports zero players.
  EXPECT_EQ(2, ServerFetchInt(At(0), "numplayers", -1));
  std::string text = out.Text();
  EXPECT_NE(std::string::npos, text.find("Server scan complete!\nFreeing gamespy query sockets, please wait. . ."))
      << text;
  EXPECT_EQ(std::string::npos, text.find("validate")) << "no developer print without the flag";
}

TEST_F(ListQuery, OneSlotReportsProgressPerServer) {
  for (const char *a : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) AddServer(Server(a));
  StartMaster();
  ASSERT_EQ(SL_ERR_NONE, ServerListUpdate(New(1), 0));
  std::vector<int> percents;
  for (const event &e : events)
    if (e.message == SL_MSG_SERVER) percents.push_back(e.percent);
  // The percentage is cut to a whole number: one of three gives 33 and two of three give 66, not
  // 67.
  EXPECT_EQ((std::vector<int>{33, 66, 100}), percents);
}

TEST(ListCipher, MatchesTheVectors) {
  struct {
    const char *key, *challenge, *validate;
  } cases[] = {{"xY7qP2", "ABCDEF", "9sR3pLjy"}, {"xY7qP2", "XYZ123", "yNM72TbM"}};
  for (auto &c : cases) {
    char out[9];
    ServerListValidate(c.key, reinterpret_cast<const uint8_t *>(c.challenge), out);
    EXPECT_STREQ(c.validate, out) << c.challenge;
  }
}

// The last case is six characters long, so it can only be refused for its tab; the two before it
// are printable but one character short and one too long.
TEST(ListKey, ComesFromTheSettingWhenItIsSixPrintableCharacters) {
  struct {
    const char *setting;
    bool used, refused;
  } cases[] = {{nullptr, false, false}, {"abc123", true, false}, {"abc12", false, true},
               {"abc1234", false, true}, {"abc\t12", false, true}};
  for (auto &c : cases) {
    Plat_OverrideSetting("MASTER_KEY", c.setting);
    // Starting at -1 makes the unset and the accepted case fail unless the function really writes
    // 0.
    int refused = -1;
    const char *key = ServerListKeySetting(&refused);
    EXPECT_EQ(c.refused, refused != 0) << (c.setting ? c.setting : "unset");
    if (c.used) {
      EXPECT_STREQ(c.setting, key);
    }
    // Checked for the refused settings as well: a bad setting still yields a usable key of six
    // characters.
    EXPECT_EQ(6u, std::strlen(key));
  }
  Plat_OverrideSetting("MASTER_KEY", nullptr);
}

// The master takes its key in its constructor and the list in New(), so both have to be created
// while the override is in place. The master keeps its copy after the override is cleared, which
// is why the second client, with a different key, is turned away.
TEST_F(ListQuery, TheKeySettingReachesBothEnds) {
  Plat_OverrideSetting("MASTER_KEY", "zz9Plu");
  fixture::Master &m = StartMaster();
  New();
  EXPECT_EQ(SL_ERR_NONE, ServerListUpdate(list, 0));
  EXPECT_EQ(1, m.Record().validated);
  Plat_OverrideSetting("MASTER_KEY", nullptr);
  // A client with another key is refused by the master.
  ServerListDestroy(list);
  list = ServerListNew("brelk1", "brelk1", "other1", 5, Record, 0, nullptr);
  ServerListUpdate(list, 0);
  EXPECT_EQ(1, m.Record().refused);
}

TEST_F(ListQuery, CompletesAnEntrySplitAcrossReceives) {
  fixture::master_options o;
  o.list = "\\ip\\127.0.0.2:26000\\ip\\127.0.0.3:26000\\final\\";
  // The first cut falls inside a port, after ":260", and the second inside the end marker, after
  // "\fi". The pieces end at offsets 17, 41 and 45. A client that parsed the first piece at once
  // would read port 260 instead of 26000.
  o.splits = {o.list.find(":260") + 4, o.list.find("\\final") + 3};
  o.segment_delay_ms = 30;
  StartMaster(o);
  Cvar_Assign("cl_master_server_timeout", "100");
  ASSERT_EQ(SL_ERR_NONE, ServerListUpdate(New(), 1));
  EXPECT_TRUE(ThinkUntil(SL_STATE_QUERY).empty());
  // ThinkUntil also returns on idle, so this makes sure the transfer ended in querying and did not
  // give up.
  ASSERT_EQ(SL_STATE_QUERY, list->state);
  ASSERT_EQ(2, ServerListSize(list));
  EXPECT_STREQ("127.0.0.2", At(0)->address);
  EXPECT_EQ(26000, At(0)->port);
  EXPECT_STREQ("127.0.0.3", At(1)->address);
}

TEST_F(ListQuery, ReportsEachFailure) {
  struct {
    const char *name;
    fixture::master_options options;
    const char *host;
    int port;  // 0: the master's
    // The code expected from the update call itself, then the one error expected while thinking,
    // where 0 means none.
    int update, think;
    const char *failing = nullptr;  // a socket call that fails once
  } cases[] = {
      {"nothing listening", {}, "127.0.0.1", ClosedPort(), SL_ERR_SOCKET, 0},
      {"unresolvable", {}, "nowhere.test", 0, SL_ERR_RESOLVE, 0},
      {"by name", {}, "master.test", 0, SL_ERR_NONE, 0},
      {"closed before the end", {}, "127.0.0.1", 0, SL_ERR_NONE, SL_ERR_RESET},
      {"closed after the greeting", {}, "127.0.0.1", 0, SL_ERR_RESET, 0},
      {"no challenge marker", {}, "127.0.0.1", 0, SL_ERR_RESET, 0},
      {"short challenge", {}, "127.0.0.1", 0, SL_ERR_RESET, 0},
      {"no socket", {}, "127.0.0.1", 0, SL_ERR_SOCKET, 0, "socket"},
      {"no non-blocking mode", {}, "127.0.0.1", 0, SL_ERR_SOCKET, 0, "ioctlsocket"},
  };
  // These indexes follow the order of the table above, so a row inserted in the middle shifts
  // them.
  cases[3].options.servers = {"127.0.0.2:26000"};
  cases[3].options.close_before_final = true;
  cases[4].options.close_after_greeting = true;
  // This greeting has a full challenge but the wrong word before it; the next has the right word
  // but three characters instead of six.
  cases[5].options.greeting = "\\basic\\\\challenge\\ABCDEF";
  cases[6].options.greeting = "\\basic\\\\secure\\ABC";
  for (auto &c : cases) {
    StartMaster(c.options, false);
    if (c.port) Cvar_Assign("cl_master_server_port", std::to_string(c.port).c_str());
    Cvar_Assign("cl_master_server_ip", c.host);
    if (list) ServerListDestroy(list);
    // Counted after the previous list is gone and the master is listening, so the later comparison
    // sees only the sockets this case opened.
    int descriptors = OpenDescriptors();
    tcp_standin_fail_next(c.failing);
    ConsoleCapture out;
    EXPECT_EQ(c.update, ServerListUpdate(New(), 1)) << c.name;
    if (c.failing && !std::strcmp(c.failing, "ioctlsocket")) {
      EXPECT_NE(std::string::npos, out.Text().find("ERROR: InitUpdateList: ioctl FIOBNIO:")) << out.Text();
    }
    std::vector<int> errors = ThinkUntil(SL_STATE_IDLE);
    // A case expects either exactly one error or none, so an error reported twice fails as well.
    EXPECT_EQ(c.think ? std::vector<int>{c.think} : std::vector<int>{}, errors) << c.name;
    EXPECT_EQ(SL_STATE_IDLE, list->state) << c.name;
    StepFixtures();  // the master lets go of its side
    EXPECT_EQ(descriptors, OpenDescriptors()) << c.name << ": sockets left open";
    Stepped().clear();
  }
  EXPECT_STREQ("Connection to master reset", ServerListErrorText(SL_ERR_RESET));
  EXPECT_STREQ("UNKNOWN ERROR CODE", ServerListErrorText(7));
}

// Stopping does not make the list idle by itself. The next thinking step notices the abort,
// reports one reset error and goes idle, and only then is a reset accepted.
TEST_F(ListQuery, RefusesASecondUpdateWhileBusy) {
  StartMaster();
  ASSERT_EQ(SL_ERR_NONE, ServerListUpdate(New(), 1));
  EXPECT_EQ(SL_ERR_BUSY, ServerListUpdate(list, 1));
  EXPECT_EQ(SL_ERR_BUSY, ServerListReset(list));
  ServerListStop(list);
  EXPECT_EQ(std::vector<int>{SL_ERR_RESET}, ThinkUntil(SL_STATE_IDLE));  // aborted in the transfer
  EXPECT_EQ(SL_STATE_IDLE, list->state);
  EXPECT_EQ(SL_ERR_NONE, ServerListReset(list));
}

TEST_F(ListQuery, AllowsAtLeastOneRetry) {
  StartMaster();
  // Zero is raised to one, as the "Attempt 1 of 1" in the output shows; otherwise no handshake
  // would be tried at all.
  Cvar_Assign("cl_master_server_retries", "0");
  ConsoleCapture out;
  ASSERT_EQ(SL_ERR_NONE, ServerListUpdate(New(), 0));
  EXPECT_NE(std::string::npos, out.Text().find("Retrying Gamespy TCP Validate Handshake, Attempt 1 of 1."))
      << out.Text();
}

// A single silent server makes the query phase last exactly one time-out. A setting of 50 is
// raised to 100, 20000 is lowered to 9000 and 500 is kept. The 30 ms above each lower bound leave
// room for the 10 ms steps.
TEST_F(ListQuery, ClampsTheTimeOut) {
  struct {
    const char *setting;
    int low, high;
  } cases[] = {{"50", 100, 130}, {"20000", 9000, 9030}, {"500", 500, 530}};
  for (auto &c : cases) {
    servers.clear();
    Stepped().clear();
    fixture::server_options silent = Server("127.0.0.2");
    silent.silent = true;
    AddServer(silent);
    StartMaster();
    Cvar_Assign("cl_master_server_timeout", c.setting);
    if (list) ServerListDestroy(list);
    ASSERT_EQ(SL_ERR_NONE, ServerListUpdate(New(), 1));
    ThinkUntil(SL_STATE_QUERY);
    // The clock is read only once querying begins, so the time spent on the list transfer does not
    // count.
    uint64_t start = StandinMilliseconds();
    ThinkUntil(SL_STATE_IDLE);
    int took = int(StandinMilliseconds() - start);
    EXPECT_GE(took, c.low) << c.setting;
    EXPECT_LE(took, c.high) << c.setting;
    // 9999 is the ping of a server that never answered.
    EXPECT_EQ(9999, At(0)->ping);
  }
}

// The one server that answers is last, behind eleven silent ones and only five slots. It is
// reached only if timed-out servers give their slots back: rounds of five, five and two take three
// time-outs of 100 ms, hence 300 to 400.
TEST_F(ListQuery, SilentServersDoNotJamTheSlots) {
  for (int i = 0; i < 11; i++) {
    fixture::server_options o = Server(("127.0.1." + std::to_string(i + 1)).c_str());
    o.silent = true;
    AddServer(o);
  }
  AddServer(Server("127.0.0.2", 3));
  StartMaster();
  Cvar_Assign("cl_master_server_timeout", "100");
  ASSERT_EQ(SL_ERR_NONE, ServerListUpdate(New(5), 1));
  ThinkUntil(SL_STATE_QUERY);
  uint64_t start = StandinMilliseconds();
  ThinkUntil(SL_STATE_IDLE);
  int took = int(StandinMilliseconds() - start);
  EXPECT_GE(took, 300);
  EXPECT_LE(took, 400);
  ASSERT_EQ(12, ServerListSize(list));
  for (int i = 0; i < 11; i++) {
    EXPECT_EQ(9999, At(i)->ping);
    EXPECT_STREQ("", ServerFetchString(At(i), "hostname", ""));
  }
  EXPECT_LT(At(11)->ping, 100);
  EXPECT_EQ(3, ServerFetchInt(At(11), "numplayers", 0));
}

TEST_F(ListQuery, MeasuresAServerThatAnswersLate) {
  fixture::server_options slow = Server("127.0.0.2", 1);
  // Half the time-out, so the answer still counts; the upper bound of 70 allows for two thinking
  // steps of 10 ms.
  slow.delay_ms = 50;
  AddServer(slow);
  StartMaster();
  Cvar_Assign("cl_master_server_timeout", "100");
  ASSERT_EQ(SL_ERR_NONE, ServerListUpdate(New(), 1));
  ThinkUntil(SL_STATE_IDLE);
  EXPECT_GE(At(0)->ping, 49);  // whole milliseconds of two clock readings
  EXPECT_LE(At(0)->ping, 70);
  EXPECT_EQ(1, ServerFetchInt(At(0), "numplayers", 0));
}

TEST_F(ListQuery, IgnoresRepliesThatAreNotTheServers) {
  fixture::server_options shortreply = Server("127.0.0.2", 1);
  // Three bytes, less than the five that come before the first string in a full reply. The second
  // server sends a well-formed reply, but from a port that was not asked.
  shortreply.reply = {0x80, 0x00, 0x03};
  fixture::server_options foreign = Server("127.0.0.3", 1);
  foreign.foreign_port = true;
  AddServer(shortreply);
  AddServer(foreign);
  StartMaster();
  Cvar_Assign("cl_master_server_timeout", "100");
  ASSERT_EQ(SL_ERR_NONE, ServerListUpdate(New(), 0));
  for (int i = 0; i < 2; i++) {
    // Both were asked, so the missing data comes from dropped replies and not from queries that
    // were never sent.
    EXPECT_EQ(1, servers[size_t(i)]->Queries());
    EXPECT_EQ(9999, At(i)->ping);
    EXPECT_STREQ("(none)", ServerFetchString(At(i), "hostname", "(none)"));
  }
  for (const event &e : events) EXPECT_NE(SL_MSG_SERVER, e.message);
}

TEST_F(ListQuery, SkipsHostileEntries) {
  fixture::master_options o;
  // Nine bad entries: text after the address, a port too large, zero or negative, a part above
  // 255, too few or too many parts, a part of four digits, and letters. The good entry comes last
  // to show that parsing goes on past the others.
  o.list =
      "\\ip\\1.2.3.4 ;quit;:26000\\ip\\1.2.3.4:70000\\ip\\1.2.3.4:0\\ip\\999.1.1.1:1\\ip\\1.2.3:5\\"
      "ip\\1.2.3.4.5:5\\ip\\01.2.3.4444:5\\ip\\1.2.3.4:-1\\ip\\a.b.c.d:80\\ip\\127.0.0.9:26001\\final\\";
  StartMaster(o);
  ASSERT_EQ(SL_ERR_NONE, ServerListUpdate(New(), 1));
  ThinkUntil(SL_STATE_QUERY);
  ASSERT_EQ(1, ServerListSize(list));
  EXPECT_STREQ("127.0.0.9", At(0)->address);
  EXPECT_EQ(26001, At(0)->port);
}

TEST_F(ListQuery, KeepsAtMostTheServerLimit) {
  fixture::master_options o;
  // Splitting k over two parts keeps each below 256 and each address unique: 4999 becomes
  // 10.0.19.135. The surplus is dropped without an error.
  for (int k = 0; k < 5000; k++)
    o.servers.push_back("10.0." + std::to_string(k / 256) + "." + std::to_string(k % 256) + ":26000");
  StartMaster(o, false);
  ASSERT_EQ(SL_ERR_NONE, ServerListUpdate(New(), 1));
  EXPECT_TRUE(ThinkUntil(SL_STATE_QUERY).empty());
  EXPECT_EQ(SL_MAX_SERVERS, ServerListSize(list));
  // An abort while querying skips the servers not yet asked.
  ServerListThink(list);
  ServerListStop(list);
  ConsoleCapture out;
  ThinkUntil(SL_STATE_IDLE, 3);
  EXPECT_EQ(SL_STATE_IDLE, list->state);
  EXPECT_EQ(std::string::npos, out.Text().find("Server scan complete!"));
  // One step filled the five slots with servers 0 to 4; a value still at 5 shows that none was
  // started after the stop.
  EXPECT_EQ(5, list->nextserver);
}

// A backslash separates fields in the request, so a raw one in the name would add fields. The
// master accepts exactly ten, so a validated request shows the name stayed in one piece.
TEST_F(ListQuery, SendsTheNameAsOneField) {
  struct {
    const char *name, *optout, *sent;
  } cases[] = {{"a\\b\\c", "0", "a/b/c"}, {"player", "1", "OPT-OUT"}};
  for (auto &c : cases) {
    fixture::Master &m = StartMaster();
    Cvar_Assign("_cl_name", c.name);
    Cvar_Assign("cl_master_server_optout", c.optout);
    if (list) ServerListDestroy(list);
    ASSERT_EQ(SL_ERR_NONE, ServerListUpdate(New(), 0));
    EXPECT_EQ(1, m.Record().validated) << c.name;
    EXPECT_EQ(c.sent, m.Record().clientname);
    Stepped().clear();
  }
}

TEST_F(ListQuery, DeveloperPrintsShowNoKey) {
  Plat_OverrideSetting("MASTER_KEY", "zz9Plu");
  StartMaster();
  // 131072 is a single bit, 1 << 17; with it set the client prints the handshake.
  Cvar_Assign("developer", "131072");
  ConsoleCapture out;
  New();
  ASSERT_EQ(SL_ERR_NONE, ServerListUpdate(list, 0));
  Plat_OverrideSetting("MASTER_KEY", nullptr);
  std::string text = out.Text();
  EXPECT_NE(std::string::npos, text.find("Gamespy validate server key: ABCDEF")) << text;
  EXPECT_NE(std::string::npos, text.find("Gamespy validate to the master: ")) << text;
  // The challenge and the answer may be printed, as both cross the wire, but the key they are
  // combined with must not appear.
  EXPECT_EQ(std::string::npos, text.find("zz9Plu")) << text;
}
