// The internet client's host: frame pacing, the build number, the version
// answer, the spectator switch, and the core's differences in this client.
#include "bv_env.h"

namespace {

using bvtest::Msg;

class HostTest : public BvClientTest {
 protected:
  // One frame that is due: the clock moves on by the given seconds.
  static void Frame(float seconds) {
    host_lastframe_clock = host_realclock;
    Host_RunFrame(seconds);
  }
};

TEST_F(HostTest, FrameRateIsLimitedAndTheFrameTimeCapped) {
  struct row {
    const char *maxfps;
    int rate;
  };
  const row rows[] = {{"0", 30}, {"10", 30}, {"29", 30}, {"100", 100}, {"240", 240}, {"500", 240}};
  for (const row &r : rows) {
    Cvar_Assign("cl_maxfps", r.maxfps);
    EXPECT_EQ(r.rate, Host_FrameRateLimit()) << r.maxfps;
  }
  Cvar_Assign("cl_maxfps", "0");
  host_lastframe_clock = host_realclock;
  EXPECT_EQ(0, Host_FrameDue(0.02f));  // below 1/30 s
  EXPECT_EQ(1, Host_FrameDue(0.02f));
  EXPECT_NEAR(0.04, host_delta, 1e-6);
  EXPECT_EQ(1, Host_FrameDue(5.0f));  // a long pause counts 0.2 s
  EXPECT_DOUBLE_EQ(0.2, host_delta);
  cls.timedemo = 1;
  EXPECT_EQ(1, Host_FrameDue(0.001f));
  cls.timedemo = 0;
}

TEST_F(HostTest, BuildNumberCountsDaysFromTheCompileDate) {
  EXPECT_EQ(7207, CL_BuildNumber());
  EXPECT_EQ(7207, CL_BuildNumberFor("Sep  9 2018"));
  EXPECT_EQ(381, CL_BuildNumberFor("Jan  1 2000"));  // January: one less
  EXPECT_EQ(441, CL_BuildNumberFor("Mar  1 2000"));  // a leap year after February
  EXPECT_EQ(806, CL_BuildNumberFor("Mar  1 2001"));  // not a leap year
}

TEST_F(HostTest, VersionRequestIsAnsweredOnceWithinFiveMinutes) {
  Chan_Open(&cls.netchan, LoopbackAddress(27500), 1);
  cls.state = ca_online;
  auto print = [](const char *text) {
    Msg m;
    m.Long(uint32_t(cls.netchan.incoming_sequence + 1)).Long(0).Append(bvtest::Print(2, text));
    InjectPacket(m.bytes, cls.netchan.peer);
    ASSERT_TRUE(Chan_Receive(&cls.netchan));
    CL_ParseServerMessage();
  };
  print("b_version?\n");
  double asked = host_realclock;
  EXPECT_DOUBLE_EQ(asked + 1.5, cls.version_reply_due);
  Frame(1.0f);
  EXPECT_NE(0, cls.version_reply_due);  // not yet
  Frame(1.0f);
  EXPECT_EQ(0, cls.version_reply_due);
  EXPECT_DOUBLE_EQ(asked + 2.0, cls.version_reply_last);
  print("b_version?\n");
  EXPECT_EQ(0, cls.version_reply_due);  // answered 2 s ago
  host_realclock += 301;
  print("k_version?\n");
  EXPECT_DOUBLE_EQ(host_realclock + 1.5, cls.version_reply_due);
}

TEST_F(HostTest, SpectatorSwitchReconnectsOnlyWhenActive) {
  bvtest::Server server;
  Connect(server);
  size_t challenges = server.oob.size();
  Cvar_Assign("spectator", "1");  // not fully connected: only the flag goes
  Frame(0.05f);
  EXPECT_EQ(0, Cvar_Lookup("spectator")->changed);
  EXPECT_EQ(ca_online, cls.state);

  cls.state = ca_active;
  Cvar_Assign("spectator", "0");
  Frame(0.05f);  // queues "reconnect"
  Frame(0.05f);  // runs it: closed, then a new challenge
  EXPECT_TRUE(server.WaitFor([&] { return server.oob.size() > challenges; }, 2000));
  EXPECT_EQ("getchallenge\n", server.oob.back());
}

TEST_F(HostTest, CoreDifferences) {
  // The developer report leaves out the server, program and savegame flags.
  BvConsole report;
  Cbuf_AddText("developer 1\n");
  Cbuf_Drain();
  Cvar_Assign("developer", "0");
  EXPECT_TRUE(report.Has("Network messages - 8"));
  EXPECT_TRUE(report.Has("Memory messages - 128"));
  EXPECT_FALSE(report.Has("- 256"));
  EXPECT_FALSE(report.Has("- 512"));
  EXPECT_FALSE(report.Has("- 32768"));

  // The path lists the game directory's entries above the line, the kept
  // ones below it.
  ASSERT_EQ(1, COM_SetGameDirectory("mod"));
  BvConsole path;
  Cbuf_AddText("path\n");
  Cbuf_Drain();
  ASSERT_EQ(1, COM_SetGameDirectory("bv"));
  std::string text = path.Text();
  size_t line = text.find("----------");
  ASSERT_NE(std::string::npos, line) << text;
  EXPECT_LT(text.find("/mod\n"), line);
  EXPECT_GT(text.find("/bv\n"), line);
  EXPECT_GT(text.find("/kv1"), line);

  // A text that begins with byte 1 is shown in the alternate set.
  BvConsole chat;
  Con_PlainMessage("\001hello\n");
  EXPECT_TRUE(chat.Has(Alternate("hello")));

  // Addresses are single words; a silent overflow goes to the system console.
  udpaddress a;
  Cbuf_AddText("set rcon_address 10.0.0.2:27500\n");
  Cbuf_Drain();
  EXPECT_STREQ("10.0.0.2:27500", Cvar_TextByName("rcon_address"));
  EXPECT_EQ(1, UDP_ParseAddress(Cvar_TextByName("rcon_address"), &a));
  uint8_t bytes[8];
  sizebuf buf;
  SZ_Init(&buf, bytes, sizeof bytes, 1);
  BvConsole overflow;
  SZ_GetSpace(&buf, 6);
  SZ_GetSpace(&buf, 6);
  EXPECT_EQ(1, buf.hadoverflow);
  EXPECT_EQ(6, buf.used);
  EXPECT_FALSE(overflow.Has("overflow"));
  SZ_Reset(&buf);
  EXPECT_EQ(0, buf.hadoverflow);
  SZ_Init(&buf, bytes, sizeof bytes, 0);
  EXPECT_FATAL(SZ_GetSpace(&buf, 9), "SZ_GetSpace: overflow without allowoverflow set (8)");
}

TEST_F(HostTest, GameDirectoryFromTheServer) {
  struct row {
    const char *name;
    int changed;
  };
  const row rows[] = {{"../up", 0}, {"a/b", 0}, {"c:", 0}, {"", 0}, {"bv", 0}, {"mod", 1}, {"bv", 1}};
  for (const row &r : rows) EXPECT_EQ(r.changed, COM_SetGameDirectory(r.name)) << r.name;
  EXPECT_EQ("bv", std::string(COM_FileNamePart(game_dir)));
}

// A server's command text can run writeconfig: the file stays in the game
// directory.
TEST_F(HostTest, WriteconfigNamesStayInTheGameDirectory) {
  struct row {
    const char *line, *shown;
  };
  const row rows[] = {{"writeconfig ../x", "Relative pathnames are not allowed."},
                      {"writeconfig sub/x", "Relative pathnames are not allowed."},
                      {"writeconfig a\\x", "Relative pathnames are not allowed."},
                      {"writeconfig \"c:x\"", "Relative pathnames are not allowed."},
                      {"writeconfig hosttest", "Wrote config file "}};
  for (const row &r : rows) {
    BvConsole console;
    Cmd_RunLine(r.line, CmdOrigin_Local);
    EXPECT_TRUE(console.Has(r.shown)) << r.line << console.Text();
  }
}

}  // namespace
