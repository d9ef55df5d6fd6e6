// The connection: challenge and connection request against the test
// server, the out-of-band packets, resends, the time-out and leaving.
#include "bv_env.h"

namespace {

using bvtest::Msg;
using bvtest::Server;

class ConnectTest : public BvClientTest {};

TEST_F(ConnectTest, ChallengeThenConnectionRequestThenNew) {
  Server::Options options;
  options.challenge = 31337;
  options.extensions = 0xFFFFFFFFu;
  Server server(options);
  Cvar_Assign("bport", "4242");
  BvConsole console;
  Connect(server);

  ASSERT_GE(server.oob.size(), 2u);
  EXPECT_EQ("getchallenge\n", server.oob[0]);
  // 28, the client port, the challenge, the user information, then the
  // extension tag and the agreed mask.
  std::string expected_start = "connect 28 4242 31337 \"";
  EXPECT_EQ(expected_start, server.connect_line.substr(0, expected_start.size()));
  EXPECT_NE(std::string::npos, server.connect_line.find("\\*ip\\" + server.Address()));
  EXPECT_NE(std::string::npos, server.connect_line.find("\\name\\"));
  uint32_t offered = 0x01000000u | 0x20000000u | 0x8000u | 0x407200u;
  char line[64];
  std::snprintf(line, sizeof line, "\"\n0x58455446 0x%x\n", offered);
  EXPECT_EQ(line, server.connect_line.substr(server.connect_line.rfind('"')));
  EXPECT_EQ(offered, cls.negotiated_extensions);
  EXPECT_EQ(31337, cls.challenge);
  EXPECT_TRUE(console.Has("Connected."));
  EXPECT_FALSE(cls.local_command_allowed);

  // "new" is the first reliable text; the port word rides in every packet.
  Emit();
  ASSERT_TRUE(server.WaitFor([&] { return server.HasCommand("new"); }, 2000));
  EXPECT_EQ(4242, server.client_port);

  // A second accept is a duplicate.
  BvConsole dup;
  server.SendOob("j");
  server.WaitFor([&] { return dup.Has("Dup connect received.  Ignored."); }, 2000,
                 [] { ReadPackets(); });
  EXPECT_TRUE(dup.Has("Dup connect received.  Ignored."));

  // Leaving sends "drop" three times and returns to idle.
  int before = server.sequenced;
  CL_CloseConnection();
  EXPECT_EQ(ca_idle, cls.state);
  server.WaitFor([&] { return server.sequenced >= before + 3; }, 2000);
  int drops = 0;
  for (auto &c : server.commands) drops += c == "drop";
  EXPECT_EQ(3, drops);
}

TEST_F(ConnectTest, OfferedExtensionsFollowTheVariables) {
  struct row {
    const char *other, *ents, *chunks, *floats;
    uint32_t mask;
  };
  const row rows[] = {
      {"1", "1", "1", "1", 0x21407200u | 0x01000000u | 0x8000u},
      {"0", "1", "1", "1", 0x01000000u},
      {"0", "0", "1", "1", 0u},
      {"1", "0", "0", "0", 0x407200u},
      {"1", "0", "0", "1", 0x40F200u},
  };
  for (const row &r : rows) {
    Cvar_Assign("cl_pext_other", r.other);
    Cvar_Assign("cl_pext_256packetentities", r.ents);
    Cvar_Assign("cl_pext_chunkeddownloads", r.chunks);
    Cvar_Assign("cl_pext_floatcoords", r.floats);
    EXPECT_EQ(r.mask, CL_ExtensionsOffered()) << r.other << r.ents << r.chunks << r.floats;
  }

  // A challenge without the tag gives a request without the second line.
  Server server;
  Connect(server);
  EXPECT_EQ(0u, cls.negotiated_extensions);
  EXPECT_EQ('\n', server.connect_line.back());
  EXPECT_EQ(std::string::npos, server.connect_line.find("0x58455446"));
}

TEST_F(ConnectTest, SilentServerGetsChallengesEveryFiveSecondsAndBadNamesStop) {
  Server::Options options;
  options.answer_challenge = false;
  Server server(options);
  Cbuf_AddText(("connect " + server.Address() + "\n").c_str());
  Cbuf_Drain();
  for (int second = 0; second < 12; second++) {
    host_realclock += 1;
    CL_CheckForResend();
  }
  server.WaitFor([&] { return server.oob.size() >= 3; }, 2000);
  server.Poll(50);
  EXPECT_EQ(3u, server.oob.size());  // once, then every five seconds
  for (auto &text : server.oob) EXPECT_EQ("getchallenge\n", text);

  BvConsole console;
  Cbuf_AddText("connect 1.2.3\n");
  Cbuf_Drain();
  EXPECT_TRUE(console.Has("Bad server address"));
  EXPECT_EQ(-1, cls.connect_time);
}

// A challenge or an acceptance counts only from the server asked: no
// other host can draw the client to itself.
TEST_F(ConnectTest, OnlyTheServerAskedCanAnswerTheRequest) {
  Server::Options silent;
  silent.answer_challenge = false;
  Server stranger(silent), server(silent);
  // The stranger learns the client's address from a request of its own.
  Cbuf_AddText(("connect " + stranger.Address() + "\n").c_str());
  Cbuf_Drain();
  ASSERT_TRUE(stranger.WaitFor([&] { return !stranger.oob.empty(); }, 2000));
  Cbuf_AddText(("connect " + server.Address() + "\n").c_str());
  Cbuf_Drain();
  ASSERT_TRUE(server.WaitFor([&] { return !server.oob.empty(); }, 2000));

  auto from_stranger = [&](const std::string &text, const std::string &shown) {
    BvConsole console;
    stranger.SendOob(text);
    stranger.WaitFor([&] { return console.Has(stranger.Address() + shown); }, 2000, [] { ReadPackets(); });
    EXPECT_TRUE(console.Has(stranger.Address() + shown)) << text;
    EXPECT_EQ(ca_idle, cls.state) << text;
  };
  from_stranger(std::string("c99\0", 4), ": challenge");
  from_stranger("j", ": connection");
  stranger.Poll(50);
  EXPECT_TRUE(stranger.connect_line.empty());
  EXPECT_TRUE(server.connect_line.empty());
  // Nor while no connection is being made.
  CL_CloseConnection();
  from_stranger("j", ": connection");

  // The server asked is taken.
  Cbuf_AddText(("connect " + server.Address() + "\n").c_str());
  Cbuf_Drain();
  server.SendOob("j");
  EXPECT_TRUE(server.WaitFor([&] { return cls.state == ca_online; }, 2000, [] { ReadPackets(); }));
  EXPECT_TRUE(UDP_SameAddress(LoopbackAddress(server.Port()), cls.netchan.peer));
}

TEST_F(ConnectTest, OutOfBandPacketsFromTheServer) {
  Server server;
  Connect(server);
  BvConsole console;
  const std::string from = server.Address();

  // A ping is answered with an acknowledgement.
  server.SendOob("k");
  // A print is shown; so is a short one that begins like a chunk.
  server.SendOob(std::string("nhello there\n") + '\0');
  server.SendOob(std::string("n\\chunk short\n") + '\0');
  server.SendOob("?");
  server.WaitFor([&] { return console.Has("unknown"); }, 2000, [] { ReadPackets(); });
  EXPECT_TRUE(console.Has(from + ": ping"));
  EXPECT_TRUE(console.Has(from + ": print"));
  EXPECT_TRUE(console.Has("hello there"));
  EXPECT_TRUE(console.Has("\\chunk short"));
  EXPECT_TRUE(console.Has(from + ": unknown: ?"));
  ASSERT_TRUE(server.WaitFor(
      [&] {
        for (auto &t : server.oob)
          if (t == std::string("l\0", 2)) return true;
        return false;
      },
      2000));

  // Runts and strangers.
  BvConsole runt;
  server.SendRaw({1, 2, 3});
  server.WaitFor([&] { return runt.Has("Runt packet"); }, 2000, [] { ReadPackets(); });
  EXPECT_TRUE(runt.Has(from + ": Runt packet"));
}

TEST_F(ConnectTest, LocalCommandPacketsNeedTheLocalHostAndTheId) {
  Server server;
  Connect(server);
  cls.local_command_allowed = 1;
  auto command = [&](const std::string &text, const std::string &id) {
    Msg m;
    m.Raw("\xff\xff\xff\xff").Byte('B').String(text).String(id);
    server.SendRaw(m.bytes);
    BvConsole console;
    server.WaitFor([&] { return console.Has("client command"); }, 2000, [] { ReadPackets(); });
    std::string shown = console.Text();
    Cbuf_Drain();
    return shown;
  };
  Cvar_Assign("rcon_address", "");
  // The first command after start runs without an id.
  command("rcon_address first\n", "");
  EXPECT_STREQ("first", Cvar_TextByName("rcon_address"));
  // Later ones need localid.
  std::string refused = command("rcon_address second\n", " any ");
  EXPECT_NE(std::string::npos, refused.find("no localid has been set"));
  EXPECT_STREQ("first", Cvar_TextByName("rcon_address"));
  Cvar_Assign("localid", "s3cret");
  std::string wrong = command("rcon_address third\n", "guess");
  EXPECT_NE(std::string::npos, wrong.find("|guess| != |s3cret|"));
  EXPECT_STREQ("", Cvar_TextByName("localid"));  // cleared after a wrong id
  Cvar_Assign("localid", "s3cret");
  command("rcon_address fourth\n", "  s3cret\t");
  EXPECT_STREQ("fourth", Cvar_TextByName("rcon_address"));
}

TEST_F(ConnectTest, RconAndPacketCommands) {
  Server server;
  BvConsole console;
  Cvar_Assign("rcon_password", "");
  Cvar_Assign("rcon_address", "");
  Cbuf_AddText("rcon status\nset rcon_password pw\nrcon status\n");
  Cbuf_AddText(("set rcon_address " + server.Address() + "\nrcon kick 3\n").c_str());
  Cbuf_AddText(("packet " + server.Address() + " \"ping\\nx\"\npacket nowhere x\n").c_str());
  Cbuf_Drain();
  EXPECT_TRUE(console.Has("You must set 'rcon_password' before"));
  EXPECT_TRUE(console.Has("You must either be connected,"));
  EXPECT_TRUE(console.Has("Bad address"));
  ASSERT_TRUE(server.WaitFor([&] { return server.oob.size() >= 2; }, 2000));
  EXPECT_EQ(std::string("rcon pw kick 3 \0", 16), server.oob[0]);
  EXPECT_EQ("ping\nx", server.oob[1]);
  Cvar_Assign("rcon_password", "");
  Cvar_Assign("rcon_address", "");
}

TEST_F(ConnectTest, SilentConnectionTimesOut) {
  Server server;
  Connect(server);
  BvConsole console;
  host_realclock += 61;
  ReadPackets();
  EXPECT_TRUE(console.Has("Server connection timed out."));
  EXPECT_EQ(ca_idle, cls.state);
}

}  // namespace
