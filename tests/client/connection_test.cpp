// The client on a loopback connection to a pretend remote server: what the
// server side receives is read straight from the other end of the pair.
#include <string>
#include <vector>

#include "client/client.h"
#include "client_env.h"
#include "core/cmd.h"
#include "net/net.h"

namespace {

// Joins a client and a pretend server end through the in-process loopback driver and checks which
// bytes cross. The fixture connects to "local" and takes the server's socket from
// NET_CheckIncoming. CL_WriteToServer sends what the client has pending and ServerReceives drains
// it; ServerSends queues a message that CL_ReadFromServer then parses. A reliable message keeps
// its channel busy until the other end reads it, so a test has to call ServerReceives between two
// client writes if the second is to get through. Both ends read into the one net_message, so
// received bytes are copied out.
struct received {
  int kind;  // 1 reliable, 2 unreliable
  std::vector<uint8_t> bytes;
};

class LoopbackTest : public ClientTest {
 protected:
  // Closed by TearDown. A test that closes it early sets it to null, so it is not closed twice.
  bsocket *server = nullptr;

  void SetUp() override {
    ClientTest::SetUp();
    // ClientTest::SetUp leaves the state online with a null netcon; go offline before making a
    // real connection.
    cls.state = ca_offline;
    CL_EstablishConnection("local");
    server = NET_CheckIncoming();
    ASSERT_NE(nullptr, server);
    Cvar_Assign("_cl_name", "player");
    Cvar_Assign("_cl_color", "0");
  }
  void TearDown() override {
    if (cls.state == ca_online) CL_CloseConnection();
    NET_CloseConnection(server);
    ClientTest::TearDown();
  }

  std::vector<received> ServerReceives() {
    std::vector<received> out;
    // Zero (nothing waiting) and negative results both end the loop. The next NET_GetMessage
    // overwrites net_message, hence the copy.
    for (int kind; (kind = NET_GetMessage(server)) > 0;)
      out.push_back({kind, {net_message.bytes, net_message.bytes + net_message.used}});
    return out;
  }
  void ServerSends(TestMessage &m) { ASSERT_EQ(1, NET_SendMessage(server, &m.buf)); }
  // A reliable clc_textcmd message of the given texts.
  static received Texts(std::initializer_list<const char *> texts) {
    received r{1, {}};
    for (const char *t : texts) {
      r.bytes.push_back(clc_textcmd);
      for (const char *p = t; *p; p++) r.bytes.push_back(static_cast<uint8_t>(*p));
      r.bytes.push_back(0);
    }
    return r;
  }
};

// EXPECT_EQ on received values and on Texts() needs this.
bool operator==(const received &a, const received &b) {
  return a.kind == b.kind && a.bytes == b.bytes;
}

TEST_F(LoopbackTest, ConnectingSendsANoopThenTheSignonAnswers) {
  EXPECT_EQ(ca_online, cls.state);
  EXPECT_EQ(0, cls.signon);
  CL_WriteToServer();
  std::vector<received> got = ServerReceives();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ((received{1, {clc_noop}}), got[0]);

  TestMessage m;
  m.Byte(svc_signonnum).Byte(1);
  ServerSends(m);
  CL_ReadFromServer();
  CL_WriteToServer();
  got = ServerReceives();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(Texts({"prespawn"}), got[0]);
}

TEST_F(LoopbackTest, BusyChannelKeepsTheTextForTheNextFrame) {
  CL_WriteToServer();  // the noop is in flight until the server reads it
  Cmd_RunLine("cmd say hi", CmdOrigin_Local);
  Cvar_Assign("developer", "8");
  ConsoleCapture out;
  CL_WriteToServer();
  EXPECT_NE(out.Text().find("CL_WriteToServer: can't send"), std::string::npos);
  Cvar_Assign("developer", "0");
  std::vector<received> got = ServerReceives();
  ASSERT_EQ(1u, got.size());  // the noop only
  CL_WriteToServer();
  got = ServerReceives();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(Texts({"say hi"}), got[0]);
}

TEST_F(LoopbackTest, SignonAnswersThatDidNotFitGoOutAfterTheBuffer) {
  cls.signon = 1;
  // The filler record takes 1002 bytes with its command byte and terminator. The three answers
  // need 16 + 12 + 8 = 36 more, which do not fit behind it.
  std::string filler(1000, 'f');
  MSG_PutByte(&cls.message, clc_textcmd);
  MSG_PutString(&cls.message, filler.c_str());
  TestMessage m;
  m.Byte(svc_signonnum).Byte(2);
  ServerSends(m);
  CL_ReadFromServer();
  CL_WriteToServer();  // the noop and the filler
  std::vector<received> got = ServerReceives();
  ASSERT_EQ(1u, got.size());
  CL_WriteToServer();
  got = ServerReceives();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(Texts({"name \"player\"\n", "color 0 0\n", "spawn "}), got[0]);
}

TEST_F(LoopbackTest, MovesStartWithTheThirdFrame) {
  CL_WriteToServer();
  ServerReceives();
  cls.signon = 4;
  // The count starts afresh, so frames 1 and 2 send nothing and frame 3 sends the first move.
  cl.movemessages = 0;
  in_forward = button_state{};
  in_forward.state = 1;
  for (int frame = 1; frame <= 3; frame++) {
    CL_WriteToServer();
    std::vector<received> got = ServerReceives();
    if (frame < 3) {
      EXPECT_TRUE(got.empty()) << frame;
      continue;
    }
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(2, got[0].kind);
    // ServerReceives has already drained the queue, so the copied bytes go back into net_message,
    // where the MSG_ readers look. The command byte must be read before Proto_ReadMove takes the
    // rest.
    SZ_Reset(&net_message);
    SZ_Append(&net_message, got[0].bytes.data(), static_cast<int>(got[0].bytes.size()));
    MSG_BeginGet();
    EXPECT_EQ(clc_movement, MSG_GetByte());
    move_record move;
    ASSERT_EQ(PROTO_OK, Proto_ReadMove(cl.protocol, &move));
    EXPECT_EQ(400, move.forwardmove);
  }
  in_forward = button_state{};
}

TEST_F(LoopbackTest, DisconnectTellsTheServerUnreliably) {
  CL_WriteToServer();
  ServerReceives();
  bsocket *kept = server;
  Cmd_RunLine("disconnect", CmdOrigin_Local);
  EXPECT_EQ(ca_offline, cls.state);
  EXPECT_EQ(0, cls.signon);
  EXPECT_EQ(nullptr, cls.netcon);
  // The client side is closed; what it sent last is still queued here.
  std::vector<received> got = ServerReceives();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ((received{2, {clc_disconnect}}), got[0]);
  server = kept;
}

TEST_F(LoopbackTest, ALostServerEndsTheConnectionCleanly) {
  NET_CloseConnection(server);
  server = nullptr;
  cls.signon = 4;
  // Two moves already counted make the next write the third, the first that really uses the
  // connection and so finds it lost.
  cl.movemessages = 2;
  ConsoleCapture out;
  CL_WriteToServer();
  EXPECT_NE(out.Text().find("CL_SendMove: lost server connection"), std::string::npos);
  EXPECT_EQ(ca_offline, cls.state);
}

TEST_F(LoopbackTest, MessagesAreParsedInOrderEachFrame) {
  TestMessage a, b;
  a.Byte(svc_updatestat).Byte(STAT_HEALTH).Long(50);
  b.Byte(svc_updatestat).Byte(STAT_HEALTH).Long(75).Byte(svc_nop);
  ServerSends(a);
  // The client has not read the first message yet, so the channel is marked free by hand to have
  // both waiting in the same frame.
  server->can_send = 1;
  ServerSends(b);
  TestMessage keepalive;
  keepalive.Byte(svc_nop);
  ASSERT_EQ(1, NET_PostUnreliable(server, &keepalive.buf));
  ConsoleCapture out;
  CL_ReadFromServer();
  EXPECT_EQ(75, cl.stats[STAT_HEALTH]);
  EXPECT_NE(out.Text().find("<-- server to client keepalive"), std::string::npos);
}

}  // namespace
