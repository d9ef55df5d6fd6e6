// The DOS TCP/IP driver's LAN driver on the stand-in's devices: the
// engine on a loopback address of its own, raw datagram peers on others.
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/common.h"
#include "core/core_env.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/zone.h"
#include "net/datagram.h"
#include "net/lan_bwtcp.h"
#include "net/lan_udp.h"
#include "net/net.h"
#include "platform/net/bwtcp.h"
#include "platform/settings.h"
#include "sim/server.h"
#include "support/dgram_peer.h"
#include "support/lan_env.h"
#include "support/net_message.h"
#include "support/settings.h"
#include "support/traps.h"

namespace {

clientslot slots[16];

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

uint32_t Ip(const std::string &text) {
  in_addr a;
  inet_pton(AF_INET, text.c_str(), &a);
  return a.s_addr;
}
std::string Text(uint32_t ip) {
  in_addr a{ip};
  return inet_ntoa(a);
}

// A receive record as the device writes it: the UDP header at 34, the
// sender at 26; udp_length -1 gives the true one.
bytes Record(const bytes &data, const std::string &sender, int port, int udp_length = -1) {
  bytes r(42, 0);
  r[6] = 34;
  uint32_t ip = Ip(sender);
  std::memcpy(r.data() + 26, &ip, 4);
  r[34] = uint8_t(port);
  r[35] = uint8_t(port >> 8);
  int length = udp_length < 0 ? int(data.size()) + 8 : udp_length;
  r[38] = uint8_t(length);
  r[39] = uint8_t(length >> 8);
  r.insert(r.end(), data.begin(), data.end());
  return r;
}

class BwTest : public ::testing::Test {
 protected:
  int mark = 0;
  ScopedSetting enabled{"BWTCP", "1"};
  std::string server_ip = LanAddress(2), client_ip = LanAddress(3);

  void SetUp() override {
    StartCore();
    Cvar_Declare("deathmatch", "0", 0);
    Cvar_Declare("coop", "0", 0);
    static int registered_on = -1;
    if (FirstOnThisHeap(registered_on)) {
      Start(client_ip, false);
      NET_Terminate();
    }
    mark = Hunk_TakeLowMark();
  }

  void TearDown() override {
    NET_Terminate();
    Hunk_FreeToLowMark(mark);
    cls.state = ca_offline;
    bwtcp_standin_reset();
    for (const char *s : {"BWTCP_ADDRESS", "BWTCP_MASKBITS"}) Plat_OverrideSetting(s, nullptr);
  }

  void Start(const std::string &ip, bool dedicated, std::vector<const char *> args = {"brdos", "-noipx"}) {
    Plat_OverrideSetting("BWTCP_ADDRESS", ip.c_str());
    svs = {4, 4, slots, 0, 0};
    std::memset(slots, 0, sizeof slots);
    sv = {};
    Str_Assign(sv.name, "start");
    net_connected_clients = 0;
    dgram_stats = {};
    cls.state = dedicated ? ca_serveronly : ca_offline;
    COM_SetupArgs(int(args.size()), args.data());
    NET_Init();
    cls.state = ca_offline;
  }

  // The engine as a dedicated server, and a raw client's connection to it;
  // the connection's port.
  bsocket *Accept(const RawPeer &client, int *port) {
    Start(server_ip, true);
    client.SendTo(server_ip, 26000, dgram::Control(0x01).String("BRELK").Byte(3).Done());
    Pause(10);
    bsocket *sock = NET_CheckIncoming();
    bytes reply;
    EXPECT_TRUE(client.Receive(&reply));
    dgram::Reader r = dgram::ControlReader(reply);
    EXPECT_EQ(0x81, r.Byte());
    *port = r.Long();
    return sock;
  }

  static int LocalPort(int socket) {
    netaddress a;
    EXPECT_EQ(0, BW_LocalAddress(socket, &a));
    return BW_FetchPort(&a);
  }
};

// ---------------------------------------------------------------------------

TEST_F(BwTest, StartupAndTheUdpDriverSteppingBack) {
  {
    ConsoleCapture out;
    Start(server_ip, false);
    EXPECT_NE(std::string::npos, out.Text().find("BW_Init: UDP initialized\nSkipping WATTCP (BWTCP present)\n"))
        << out.Text();
    EXPECT_EQ(1, bwtcp_transport.initialized);
    EXPECT_EQ(server_ip, net_tcpip_address_text);
    EXPECT_EQ(1024, LocalPort(bwtcp_transport.control_socket));
    NET_Terminate();
    EXPECT_EQ(0, bwtcp_standin_open_handles());
  }

  // Start-ups that find no driver or stop half way leave no handle open.
  struct {
    const char *name;
    const char *setting;
    std::vector<const char *> args;
    uint16_t failing;  // a device call made to fail, 0 none
    std::string printed;
  } cases[] = {
      {"not installed", "0", {"brdos"}, 0, "Beame & Whiteside TCP/IP not detected\n"},
      {"-noudp", "1", {"brdos", "-noudp"}, 0, ""},
      {"interface record unreadable", "1", {"brdos"}, 0x3F00, "Beame & Whiteside TCP/IP not detected\n"},
      {"address reuse refused", "1", {"brdos"}, 0x4403, "BW_OpenSocket ioctl(reuse) failed\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ScopedSetting setting{"BWTCP", c.setting};
    Plat_OverrideSetting("BWTCP_ADDRESS", server_ip.c_str());
    COM_SetupArgs(int(c.args.size()), c.args.data());
    std::string printed = c.printed;
    if (c.failing) bwtcp_standin_fail_next(c.failing, -1, '5');
    ConsoleCapture out;
    EXPECT_EQ(-1, BW_Init());
    // What follows is for developers, who may have asked for it.
    std::string text = out.Text();
    if (!printed.empty()) printed.pop_back();
    EXPECT_EQ(printed, text.substr(0, printed.size()));
    EXPECT_EQ(std::string::npos, text.find("UDP initialized"));
    EXPECT_EQ(0, net_tcpip_available);
    EXPECT_EQ(0, bwtcp_standin_open_handles());
    bwtcp_standin_reset();
    Con_PlainMessage("\n");
  }
}

TEST_F(BwTest, ErrorCharactersAndPortCounter) {
  Start(client_ip, false);
  const struct {
    uint8_t error;
    unsigned number;
  } errors[] = {{'2', 53}, {'3', 56}, {'4', 57}, {'5', 57}, {'6', 60},
                {'7', 61}, {'8', 59}, {'9', 35}, {':', 58}, {'x', 5}};
  for (const auto &e : errors) {
    SCOPED_TRACE(e.error);
    int s = BW_OpenSocket(0);
    ASSERT_NE(-1, s);
    bwtcp_standin_fail_next(0x3E00, s, e.error);
    ConsoleCapture out;
    EXPECT_EQ(-1, BW_CloseSocket(s));
    EXPECT_EQ("BW_CloseSocket " + std::to_string(s) + " failed: " + std::to_string(e.number), out.Text());
    EXPECT_EQ(0, BW_CloseSocket(s));
    Con_PlainMessage("\n");
  }

  // The control socket has 1024; the counter goes on from where the
  // sockets above left it, passing ports other sockets hold.
  bw_next_port = 1025;
  int a = BW_OpenSocket(0);
  EXPECT_EQ(1025, LocalPort(a));
  std::vector<std::unique_ptr<RawPeer>> taken;
  for (int port = 1026; port <= 1030; port++) taken.push_back(std::make_unique<RawPeer>(client_ip, port));
  int b = BW_OpenSocket(0);
  EXPECT_EQ(1031, LocalPort(b));
  bw_next_port = 4095;
  int c = BW_OpenSocket(0);
  EXPECT_EQ(4095, LocalPort(c));
  EXPECT_EQ(1024, bw_next_port);

  // An explicit port that is taken: no socket, and no handle left open.
  int open = bwtcp_standin_open_handles();
  EXPECT_EQ(-1, BW_OpenSocket(1026));
  EXPECT_EQ(-1, BW_OpenSocket(1024));
  EXPECT_EQ(open, bwtcp_standin_open_handles());
  for (int s : {a, b, c}) EXPECT_EQ(0, BW_CloseSocket(s));
}

TEST_F(BwTest, MaskAndBroadcast) {
  const struct {
    int bits;
    const char *mask, *broadcast;
  } cases[] = {
      {8, "255.0.0.0", "127.255.255.255"},   {24, "255.255.255.0", "127.0.0.255"},
      {12, "255.240.0.0", "127.15.255.255"}, {0, "0.0.0.0", "255.255.255.255"},
      {40, "255.255.255.255", "127.0.0.2"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.bits);
    ScopedSetting bits{"BWTCP_MASKBITS", std::to_string(c.bits).c_str()};
    Start("127.0.0.2", false);
    EXPECT_EQ(c.mask, Text(BW_Mask()));
    EXPECT_EQ(c.broadcast, Text(BW_BroadcastAddress()));
    NET_Terminate();
  }

  // A broadcast reaches a host of the own network on net_port (a port the
  // host hands out, as the hosts of the /24 are other tests' too).
  Start(client_ip, false);
  int saved_port = net_port;
  RawPeer server(server_ip);
  ASSERT_GE(server.fd, 0);
  net_port = server.Port();
  const uint8_t hello[] = {1, 2, 3};
  EXPECT_EQ(3, BW_Broadcast(bwtcp_transport.control_socket, hello, 3));
  net_port = saved_port;
  bytes p;
  sockaddr_in from;
  ASSERT_TRUE(server.Receive(&p, &from));
  EXPECT_EQ(bytes(hello, hello + 3), p);
  EXPECT_EQ(client_ip, inet_ntoa(from.sin_addr));
  EXPECT_EQ(1024, ntohs(from.sin_port));

  // Addresses: the partial numeric form against the own address; no names.
  netaddress a;
  EXPECT_EQ(0, BW_AddressOfName("9:27000", &a));
  std::string own = client_ip.substr(0, client_ip.rfind('.'));
  EXPECT_EQ(own + ".9:27000", BW_FormatAddress(&a));
  EXPECT_EQ(-1, BW_AddressOfName("localhost", &a));
  char name[NET_NAMELEN];
  BW_NameOfAddress(&a, name);
  EXPECT_STREQ(BW_FormatAddress(&a), name);
}

// Reliable messages go in fragments of at most 4035 bytes; larger
// unreliable ones are dropped, reported sent; writes that would not fit
// the transfer buffer fail without ending the program.
TEST_F(BwTest, FragmentsFitTheTransferBuffer) {
  RawPeer client(client_ip);
  int port = 0;
  bsocket *sock = Accept(client, &port);
  ASSERT_NE(nullptr, sock);
  EXPECT_EQ(client.Text(), sock->address_text);

  std::vector<uint8_t> payload = Bytes(20000, 3);
  Message m(payload);
  ASSERT_EQ(1, NET_SendMessage(sock, &m.buf));
  std::vector<uint8_t> joined;
  std::vector<size_t> sizes;
  for (uint32_t sequence = 0; joined.size() < payload.size(); sequence++) {
    bytes p;
    sockaddr_in from;
    ASSERT_TRUE(client.Receive(&p, &from));
    EXPECT_EQ(sequence, dgram::Sequence(p));
    bytes data = dgram::Data(p);
    sizes.push_back(data.size());
    joined.insert(joined.end(), data.begin(), data.end());
    client.SendTo(from, dgram::Packet(dgram::ACK, sequence));
    Pause(5);
    EXPECT_EQ(0, NET_GetMessage(sock));
  }
  EXPECT_EQ(payload, joined);
  EXPECT_EQ(std::vector<size_t>({4035, 4035, 4035, 4035, 3860}), sizes);

  Message big(4036), fits(4035);
  EXPECT_EQ(1, NET_PostUnreliable(sock, &big.buf));
  EXPECT_EQ(1, NET_PostUnreliable(sock, &fits.buf));
  bytes p;
  ASSERT_TRUE(client.Receive(&p));
  EXPECT_EQ(4035u + 8, p.size());
  EXPECT_FALSE(client.Receive(&p, nullptr, 20));

  std::vector<uint8_t> raw(4044, 1);
  netaddress to;
  BW_AddressOfName((client.Ip() + ":" + std::to_string(client.Port())).c_str(), &to);
  ConsoleCapture out;
  EXPECT_EQ(-1, BW_Write(sock->socket, raw.data(), 4044, &to));
  EXPECT_EQ("BW UDP write packet too large: 4044", out.Text());
  EXPECT_EQ(4043, BW_Write(sock->socket, raw.data(), 4043, &to));
  ASSERT_TRUE(client.Receive(&p));
  EXPECT_EQ(4043u, p.size());
}

// Records the device hands over that do not hold what they claim are
// dropped; the connection stays and reads the next good packet.
TEST_F(BwTest, MalformedDeviceRecords) {
  RawPeer client(client_ip);
  int port = 0;
  bsocket *sock = Accept(client, &port);
  ASSERT_NE(nullptr, sock);
  bytes unreliable = dgram::Packet(dgram::UNRELIABLE, 0, {7, 8, 9});
  bytes good = Record(unreliable, client.Ip(), client.Port());
  bytes offset_past_end = good;
  offset_past_end[6] = 0xF0;
  offset_past_end[7] = 0x0F;
  const struct {
    const char *name;
    bytes record;
    unsigned shown;
  } cases[] = {
      {"29 bytes", bytes(good.begin(), good.begin() + 29), 29},
      {"UDP header past the end", offset_past_end, unsigned(good.size())},
      {"UDP length 3", Record(unreliable, client.Ip(), client.Port(), 3), 3},
      {"UDP length past the record", Record(unreliable, client.Ip(), client.Port(), 200), 200},
      {"UDP length 0xFFFF", Record(unreliable, client.Ip(), client.Port(), 0xFFFF), 0xFFFF},
  };
  uint32_t sequence = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(bwtcp_standin_inject(sock->socket, c.record.data(), c.record.size()));
    ConsoleCapture out;
    EXPECT_EQ(0, NET_GetMessage(sock));
    EXPECT_EQ("BW UDP read packet too large: " + std::to_string(c.shown), out.Text());
    Con_PlainMessage("\n");
    client.SendTo(server_ip, port, dgram::Packet(dgram::UNRELIABLE, sequence++, {7, 8, 9}));
    Pause(10);
    EXPECT_EQ(2, NET_GetMessage(sock));
    EXPECT_EQ(bytes({7, 8, 9}), Received());
  }
  // A device failure on a read is a read error.
  bwtcp_standin_fail_next(0x3F00, sock->socket, '6');
  client.SendTo(server_ip, port, dgram::Packet(dgram::UNRELIABLE, sequence++, {1}));
  Pause(10);
  ConsoleCapture out;
  uint8_t buffer[16];
  EXPECT_EQ(-1, BW_ReadPacket(sock->socket, buffer, sizeof buffer, nullptr));
  EXPECT_EQ("BW UDP read error: 60", out.Text());
}

}  // namespace
