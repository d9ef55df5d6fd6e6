// The UDP transport's addresses and the sequenced channel: sequencing,
// losses, the reliable message with its retransmission, the packet limit.
#include "bv_env.h"
#include "platform/net/sockets.h"

namespace {

using bvtest::Msg;

class ChannelTest : public BvClientTest {
 protected:
  void SetUp() override {
    BvClientTest::SetUp();
    Chan_Open(&cls.netchan, LoopbackAddress(server.Port()), 0x1234);
  }

  // A packet from the server with sequence seq (bit 31 when reliable) and
  // the acknowledgement ack (bit 31 the reliable bit).
  int Receive(uint32_t seq, uint32_t ack, const Msg &payload = Msg()) {
    Msg m;
    m.Long(seq).Long(ack).Append(payload);
    InjectPacket(m.bytes, LoopbackAddress(server.Port()));
    return Chan_Receive(&cls.netchan);
  }

  // The packets Chan_Emit sent, as the server received them.
  std::vector<std::vector<uint8_t>> Sent(size_t count) {
    server.WaitFor([&] { return server.raw.size() >= count; }, 2000);
    return server.raw;
  }

  static uint32_t Word(const std::vector<uint8_t> &p, size_t at) {
    return uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 |
           uint32_t(p[at + 3]) << 24;
  }

  bvtest::Server server;
};

TEST_F(ChannelTest, AddressTextsParseAndPrint) {
  struct row {
    const char *text;
    int ok;
    const char *printed;
  };
  const row rows[] = {
      {"192.168.0.5:27500", 1, "192.168.0.5:27500"},
      {"192.168.0.5", 1, "192.168.0.5:0"},
      {"10.0.0.300:1", 0, ""},
      {"1.2.3:80", 0, ""},
      {"1.2.3.4:70000", 0, ""},
      {"no.such.host.invalid:27500", 0, ""},
      {"", 0, ""},
  };
  for (const row &r : rows) {
    udpaddress a = LoopbackAddress(9);
    EXPECT_EQ(r.ok, UDP_ParseAddress(r.text, &a)) << r.text;
    if (r.ok)
      EXPECT_STREQ(r.printed, NET_AddressText(a)) << r.text;
    else
      EXPECT_STREQ("127.0.0.1:9", NET_AddressText(a)) << "left unchanged: " << r.text;
  }
}

TEST_F(ChannelTest, IpSwitchBindsTheSocketToThatInterface) {
  std::string base = BvBaseDir().string();
  const char *argv[] = {"bvdos", "-basedir", base.c_str(), "-ip", "127.0.0.2"};
  COM_SetupArgs(5, argv);
  BvConsole console;
  int s = UDP_OpenSocket(-1);
  const char *plain[] = {"bvdos", "-basedir", base.c_str()};
  COM_SetupArgs(3, plain);
  COM_AddArg("-game");
  COM_AddArg("bv");
  ASSERT_NE(0, s);
  tcp_sockaddr_in bound = {};
  int length = sizeof bound;
  ASSERT_EQ(0, tcp_getsockname(s, &bound, &length));
  EXPECT_STREQ("127.0.0.2", tcp_inet_ntoa(bound.sin_addr));
  EXPECT_TRUE(console.Has("Binding to IP Interface Address of 127.0.0.2"));
  tcp_closesocket(s);
}

TEST_F(ChannelTest, SequencesRefuseOldPacketsAndCountLosses) {
  Cvar_Assign("showdrop", "1");
  BvConsole console;
  EXPECT_EQ(1, Receive(1, 0));
  EXPECT_EQ(0, Receive(1, 0));  // a duplicate
  EXPECT_EQ(1, Receive(3, 0));  // one lost
  EXPECT_EQ(0, Receive(2, 0));  // late
  EXPECT_EQ(3, cls.netchan.incoming_sequence);
  std::string peer = NET_AddressText(cls.netchan.peer);
  EXPECT_TRUE(console.Has(peer + ":Out of order packet 1 at 1")) << console.Text();
  EXPECT_TRUE(console.Has(peer + ":Dropped 1 packets at 3")) << console.Text();
  EXPECT_TRUE(console.Has(peer + ":Out of order packet 2 at 3")) << console.Text();
  Cvar_Assign("showdrop", "0");

  // A packet from any other address or port is not the channel's.
  Msg m;
  m.Long(10).Long(0);
  InjectPacket(m.bytes, LoopbackAddress(server.Port() + 1));
  EXPECT_EQ(0, Chan_Receive(&cls.netchan));
  // Nor is one too short for the header.
  InjectPacket({1, 0, 0, 0, 0}, LoopbackAddress(server.Port()));
  EXPECT_EQ(0, Chan_Receive(&cls.netchan));
  EXPECT_EQ(3, cls.netchan.incoming_sequence);
}

TEST_F(ChannelTest, ReliableMessageGoesAgainUntilAcknowledged) {
  MSG_PutByte(&cls.netchan.message, clc_textcmd);
  MSG_PutString(&cls.netchan.message, "new");
  Emit();  // sequence 0 carries it
  Emit();  // 1 and 2 do not: it is still in flight
  Emit();
  auto sent = Sent(3);
  ASSERT_EQ(3u, sent.size());
  EXPECT_EQ(0x80000000u, Word(sent[0], 0));
  EXPECT_EQ(0x1234, sent[0][8] | sent[0][9] << 8);
  EXPECT_EQ(std::string("\x04new", 4), std::string(sent[0].begin() + 10, sent[0].begin() + 14));
  EXPECT_EQ(1u, Word(sent[1], 0));
  EXPECT_EQ(10u, sent[1].size());

  // An acknowledgement of packet 1 with the old bit says nothing yet; one
  // of packet 2 means packet 0 was lost: the same message goes again.
  ASSERT_EQ(1, Receive(1, 1));
  Emit();
  ASSERT_EQ(1, Receive(2, 2));
  Emit();
  sent = Sent(5);
  ASSERT_EQ(5u, sent.size());
  EXPECT_EQ(3u, Word(sent[3], 0));
  EXPECT_EQ(0x80000004u, Word(sent[4], 0));
  EXPECT_EQ(sent[0].size(), sent[4].size());

  // Acknowledged with the new bit: done, and the next text goes at once.
  ASSERT_EQ(1, Receive(3, 4 | 0x80000000u));
  EXPECT_EQ(0, cls.netchan.reliable_length);
  MSG_PutByte(&cls.netchan.message, clc_textcmd);
  MSG_PutString(&cls.netchan.message, "begin 1");
  Emit();
  sent = Sent(6);
  ASSERT_EQ(6u, sent.size());
  EXPECT_EQ(0x80000005u, Word(sent[5], 0));
  // The acknowledgement word: the last sequence received, no reliable in.
  EXPECT_EQ(3u, Word(sent[5], 4));

  // A reliable packet from the server flips the bit the client returns.
  ASSERT_EQ(1, Receive(4 | 0x80000000u, 5 | 0x80000000u));
  Emit();
  sent = Sent(7);
  ASSERT_EQ(7u, sent.size());
  EXPECT_EQ(4u | 0x80000000u, Word(sent[6], 4));
}

TEST_F(ChannelTest, PacketLimitAndOverflow) {
  // A reliable message of the whole 1450 bytes always goes; unreliable data
  // that no longer fits is left out of that packet.
  std::vector<uint8_t> big(MAX_MSGLEN, 7);
  SZ_Append(&cls.netchan.message, big.data(), int(big.size()));
  uint8_t data[16] = {1};
  Chan_Emit(&cls.netchan, int(sizeof data), data);
  Chan_Emit(&cls.netchan, int(sizeof data), data);
  auto sent = Sent(2);
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ(size_t(10 + MAX_MSGLEN), sent[0].size());
  EXPECT_EQ(size_t(10 + sizeof data), sent[1].size());

  // Overflowing the queued text breaks the channel and sends nothing.
  SZ_Append(&cls.netchan.message, big.data(), int(big.size()));
  SZ_Append(&cls.netchan.message, data, 1);
  BvConsole console;
  Chan_Emit(&cls.netchan, 0, nullptr);
  EXPECT_EQ(1, cls.netchan.broken);
  EXPECT_TRUE(console.Has(":Outgoing message overflow"));
  server.Poll(50);
  EXPECT_EQ(2u, server.raw.size());
}

}  // namespace
