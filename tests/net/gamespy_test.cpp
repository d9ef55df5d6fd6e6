// The browser commands slist2, srelist and gspystop, run as typed, with
// the frame step driving the query against the test master.
#include <cstring>

#include "client/menu.h"
#include "core/cmd.h"
#include "core/keys.h"
#include "support/output_checks.h"
#include "slist_env.h"

namespace {

// Types the browser commands into the command buffer and runs the query inside the test process,
// frame by frame. Cbuf_Drain executes the text; if that starts a query, gamespy_query stays set
// until the query is over. Tests add their servers before StartMaster, then check the captured
// console text and the shared tables browser_populated and browser_empty, with the count in
// gamespy_populated. Run with an empty text finishes a query that a test has started itself.
class Browser : public ServerListTest {
 protected:
  void SetUp() override {
    ServerListTest::SetUp();
    Cvar_Assign("cl_master_server_timeout", "100");
  }
  // Runs the text, then frames until the query is gone.
  std::string Run(const char *text, int frames = 2000) {
    ConsoleCapture out;
    Cbuf_AddText(text);
    Cbuf_Drain();
    // The frame limit keeps a query that won't end from hanging the test; Run then returns with
    // gamespy_query still set. Commands that start no query, such as srelist, skip the loop.
    while (gamespy_query && frames-- > 0) {
      Gamespy_Frame();
      GsSleep(10);
    }
    return out.Text();
  }
};

fixture::server_options Server(const char *address, int players, const char *name = "Test Server") {
  // Maximum players and map keep the fixture's defaults, which the expected lines show as "2/8
  // e1m1".
  fixture::server_options o;
  o.address = address;
  o.players = players;
  o.hostname = name;
  return o;
}

std::string Masked(const std::string &text) { return MaskNumbersAfter(text, " ["); }

}  // namespace

TEST_F(Browser, ListsThePopulatedOrAllServers) {
  fixture::GameServer &full = AddServer(Server("127.0.0.2", 2));
  fixture::GameServer &empty = AddServer(Server("127.0.0.3", 0, "Empty One"));
  fixture::server_options silent = Server("127.0.0.4", 0);
  silent.silent = true;
  AddServer(silent);
  StartMaster();
  std::string full_line = full.Address() + " [N] Test Server 2/8 e1m1";
  std::string empty_line = empty.Address() + " [N] Empty One 0/8 e1m1";

  std::string text = Masked(Run("slist2\n"));
  EXPECT_NE(std::string::npos, text.find("Grabbing populated server list from GameSpy master. . .\n")) << text;
  EXPECT_NE(std::string::npos, text.find(full_line + "\n")) << text;
  EXPECT_EQ(std::string::npos, text.find("Empty One")) << text;
  EXPECT_NE(std::string::npos,
            text.find("Server scan complete!\nFreeing gamespy query sockets, please wait. . .\n"
                      "Found 1 active servers out of 3 in "))
      << text;
  EXPECT_TRUE(FoundWithin(text, "Found 1 active servers out of 3 in ")) << text;
  EXPECT_EQ("01:  " + full_line, Masked(Run("srelist\n")));
  // The empty server answered, so the table holds it even unprinted.
  EXPECT_EQ("01:  " + full_line + "\n02:  " + empty_line, Masked(Run("srelist x\n")));

  text = Masked(Run("slist2 all\n"));
  EXPECT_NE(std::string::npos, text.find("Grabbing all servers from GameSpy master. . .\n")) << text;
  EXPECT_NE(std::string::npos, text.find(empty_line + "\n")) << text;
  EXPECT_TRUE(FoundWithin(text, "Found 1 active servers out of 3 in ")) << text;
  // A new query replaces the table: the numbering starts at 01 again and neither server appears
  // twice.
  EXPECT_EQ("01:  " + full_line, Masked(Run("srelist\n")));
  EXPECT_EQ("01:  " + full_line + "\n02:  " + empty_line, Masked(Run("srelist x\n")));
  EXPECT_EQ(1, gamespy_populated);
}

TEST_F(Browser, FillsAtMostFourHundredRows) {
  for (int i = 0; i < 500; i++)
    AddServer(Server(("127.0." + std::to_string(2 + i / 250) + "." + std::to_string(1 + i % 250)).c_str(), 1));
  StartMaster();
  Cvar_Assign("cl_master_server_queries", "100");
  std::string text = Run("slist2\n");
  EXPECT_NE(std::string::npos, text.find("Found 400 active servers out of 500")) << text.substr(text.size() - 200);
  EXPECT_EQ(400, gamespy_populated);
  // A row whose address starts with a zero byte is unused. The kept servers fill the populated
  // table, and the empty one stays untouched as each server has a player.
  for (const browserentry &row : browser_populated) EXPECT_NE(0, row.address[0]);
  for (const browserentry &row : browser_empty) EXPECT_EQ(0, row.address[0]);
  // In ping order.
  for (int i = 1; i < BROWSER_ROWS; i++) EXPECT_LE(browser_populated[i - 1].ping, browser_populated[i].ping);
}

TEST_F(Browser, RefusesASecondQueryAndKeepsTheFirst) {
  AddServer(Server("127.0.0.2", 1));
  StartMaster();
  // Run would see the first query through to its end, so the commands are drained by hand to have
  // the second arrive while the first is open.
  ConsoleCapture out;
  Cbuf_AddText("slist2\n");
  Cbuf_Drain();
  listquery *first = gamespy_query;
  ASSERT_NE(nullptr, first);
  Cbuf_AddText("slist2 all\n");
  Cbuf_Drain();
  EXPECT_EQ(first, gamespy_query);
  EXPECT_NE(std::string::npos, out.Text().find("Error: Already querying the GameSpy Master!")) << out.Text();
  EXPECT_NE(std::string::npos, Run("").find("Found 1 active servers out of 1"));
}

TEST_F(Browser, FromTheMenuAsksForPopulatedServersOnly) {
  AddServer(Server("127.0.0.2", 1));
  AddServer(Server("127.0.0.3", 0));
  StartMaster();
  // With the keys going to the menu, the argument that asks for all servers from the console has
  // no effect.
  key_dest = key_menu;
  std::string text = Run("slist2 x\n");
  key_dest = key_console;
  EXPECT_NE(std::string::npos, text.find("Grabbing populated server list")) << text;
  EXPECT_EQ(std::string::npos, text.find("Found")) << text;  // the menu is told instead
  EXPECT_EQ(std::string::npos, text.find("127.0.0.")) << text;
  EXPECT_EQ(1, gamespy_populated);
}

TEST_F(Browser, TheMenuQueriesListsTheAnswersAndConnectsToOne) {
  fixture::GameServer &full = AddServer(Server("127.0.0.2", 1, "Full One"));
  fixture::server_options silent = Server("127.0.0.4", 0);
  silent.silent = true;
  AddServer(silent);
  AddServer(Server("127.0.0.3", 0, "Empty One"));
  StartMaster();
  Menu_OpenBrowser();
  Menu_DispatchKey(K_ENTER);  // "Query Server List"
  ASSERT_NE(nullptr, gamespy_query);
  Run("");
  EXPECT_EQ(MENU_BROWSER, menu_screen);
  Menu_DispatchKey(K_DOWNARROW);  // the populated server's line
  // echo in front of the queued line prints the connect command it holds.
  ConsoleCapture out;
  // Left without a newline so that the menu's command joins this line and is not run as one of its
  // own.
  Cbuf_AddText("echo ");
  Menu_DispatchKey(K_ENTER);
  EXPECT_EQ(MENU_NONE, menu_screen);
  EXPECT_EQ(key_console, key_dest);
  Cbuf_Drain();
  std::string port = std::to_string(full.Port());
  EXPECT_EQ("connect 127.0.0.2 : " + port, out.Text());
}

TEST_F(Browser, OpensBetweenFiveAndAHundredQuerySockets) {
  StartMaster({}, false);
  // Settings outside the range are clamped: 2 becomes 5 and 500 becomes 100, while 20 is used as
  // it is.
  struct {
    const char *queries;
    int sockets;
  } cases[] = {{"2", 5}, {"500", 100}, {"20", 20}};
  for (auto &c : cases) {
    Cvar_Assign("cl_master_server_queries", c.queries);
    int before = OpenDescriptors();
    Cbuf_AddText("slist2\n");
    Cbuf_Drain();
    ASSERT_NE(nullptr, gamespy_query);
    // And the master's connection, at both ends.
    EXPECT_EQ(c.sockets + 2, OpenDescriptors() - before) << c.queries;
    Run("");
    // The test master lives in this process too, so its end of the connection must also be closed
    // before the count can match.
    StepFixtures();
    EXPECT_EQ(before, OpenDescriptors()) << c.queries;
  }
}

TEST_F(Browser, StopAbortsTheQuery) {
  AddServer(Server("127.0.0.2", 1));
  fixture::master_options slow;
  // Splitting and delaying the master's answer keeps the transfer open until gspystop, which is
  // drained right after slist2.
  slow.segment_delay_ms = 200;
  slow.splits = {5};
  StartMaster(slow);
  ConsoleCapture out;
  Cbuf_AddText("slist2\n");
  Cbuf_Drain();
  Cbuf_AddText("gspystop\n");
  Cbuf_Drain();
  // Run("") steps the query to its end should it outlast the command, and the messages are looked
  // for in both captures.
  std::string text = out.Text() + "\n" + Run("");
  EXPECT_NE(std::string::npos, text.find("Server scan aborted!")) << text;
  EXPECT_EQ(std::string::npos, text.find("Server scan complete!")) << text;
  // Aborted during the transfer: the list reports the reset.
  EXPECT_NE(std::string::npos, text.find("GameSpy Error: Connection to master reset.")) << text;
  EXPECT_NE(std::string::npos, text.find("Found 0 active servers out of 0")) << text;
  EXPECT_EQ(nullptr, gamespy_query);
  EXPECT_EQ("", Run("gspystop\n"));  // nothing to stop
}

TEST_F(Browser, ReportsADeadMaster) {
  {
    // Listening on port 0 yields a free port, and leaving the block closes it again, so the
    // variable names a port where nobody listens.
    fixture::Master gone({}, StandinMilliseconds);
    ASSERT_TRUE(gone.Listen(0));
    Cvar_Assign("cl_master_server_port", std::to_string(gone.Port()).c_str());
  }
  std::string text = Run("slist2\n");
  EXPECT_NE(std::string::npos, text.find("GameSpy Error: Unable to create socket.\n")) << text;
  EXPECT_EQ(nullptr, gamespy_query);
}

TEST_F(Browser, TheKeyVariableIsWriteProtected) {
  cvar *key = Cvar_Lookup("cl_master_server_key");
  ASSERT_NE(nullptr, key);
  EXPECT_STREQ(ServerListKeySetting(nullptr), key->text);
  EXPECT_EQ(0, key->flags & CVF_CONFIG);
  Cbuf_AddText("cl_master_server_key abcdef\n");
  Cbuf_Drain();
  // The same expected text before and after the typed line shows that the assignment had no
  // effect.
  EXPECT_STREQ(ServerListKeySetting(nullptr), key->text);
}
