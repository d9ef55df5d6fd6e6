// The datagram driver over the UDP LAN driver, on the host's loopback
// network: the engine on one address, raw datagram peers on others.
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "client/menu.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/core_env.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/zone.h"
#include "net/datagram.h"
#include "net/lan_udp.h"
#include "net/net.h"
#include "platform/net/sockets.h"
#include "platform/settings.h"
#include "sim/server.h"
#include "support/dgram_peer.h"
#include "support/lan_env.h"
#include "support/net_message.h"
#include "support/traps.h"

namespace fs = std::filesystem;

namespace {

clientslot slots[16];

// The result is in network byte order. The outcome of inet_pton is not looked at, so callers must
// pass a complete dotted address.
uint32_t Ip(const std::string &text) {
  in_addr a;
  inet_pton(AF_INET, text.c_str(), &a);
  return a.s_addr;
}

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The net layer on its own loopback address, as a dedicated server
// (listening) or as a client.  Each test's pool goes back to the hunk mark
// taken before it.
class LanTest : public ::testing::Test {
 protected:
  int mark = 0;
  fs::path folder;
  // Address 2 is the engine as server or a raw server, address 3 the engine as client or a raw
  // client, depending on which side a test puts the engine.
  std::string server_ip = LanAddress(2), client_ip = LanAddress(3);
  // Written into the configuration as the hosts a broadcast goes to; the search test has its raw
  // servers on 2, 4 and 5.
  std::string peers = LanAddress(2) + " " + LanAddress(3) + " " + LanAddress(4) + " " +
                      LanAddress(5);

  void SetUp() override {
    StartCore();
    Cvar_Declare("deathmatch", "0", 0);
    Cvar_Declare("coop", "0", 0);
    // The process id keeps test processes that run at the same time out of each other's folder.
    folder = fs::temp_directory_path() / ("lan_test_" + std::to_string(getpid()));
    static int registered_on = -1;
    // The first start on a heap happens before the mark is taken, so what it leaves on the low
    // hunk is not freed by TearDown. Configure() has to come first because NET_Init brings up UDP
    // from that configuration.
    if (FirstOnThisHeap(registered_on)) {
      Configure(client_ip);
      Start(false);
      NET_Terminate();
    }
    mark = Hunk_TakeLowMark();
  }

  void TearDown() override {
    // The order matters: the net layer stops before the hunk memory it used since the mark is
    // released.
    NET_Terminate();
    Hunk_FreeToLowMark(mark);
    cls.state = ca_offline;
    tcp_standin_reset();
    unsetenv("WATTCP_CFG");
    fs::remove_all(folder);
    // Starting UDP replaces the name UNNAMED with the configured one and leaves other names alone,
    // so the default must be back for the next test.
    Cvar_Assign("hostname", "UNNAMED");
    for (const char *s : {"TCPIP", "IPX"}) Plat_OverrideSetting(s, nullptr);
    menu_return_on_error = 0;
    menu_return_reason[0] = 0;
    key_dest = key_game;
  }

  // The kit's configuration for this process, and a resolver of its own.
  void Configure(const std::string &my_ip, const std::string &hostname = "lantest") {
    // Call this before Start(): the folder and WATTCP_CFG have to be ready when NET_Init runs. The
    // resolver table is selected after the reset, so each configuration starts from the same
    // resolver state.
    WriteLanConfig(folder, my_ip, peers, hostname);
    setenv("WATTCP_CFG", folder.c_str(), 1);
    tcp_standin_reset();
    tcp_standin_use_resolver_table();
  }

  void Start(bool dedicated, std::vector<const char *> args = {"brdos", "-noipx"}) {
    // Leaves cls.state as dedicated when asked to, unlike the helper of the IPX tests;
    // StartServer() puts it back.
    svs = {4, 4, slots, 0, 0};
    std::memset(slots, 0, sizeof slots);
    sv = {};
    Str_Assign(sv.name, "start");
    net_connected_clients = 0;
    found_server_count = 0;
    dgram_stats = {};
    cls.state = dedicated ? ca_serveronly : ca_offline;
    COM_SetupArgs(int(args.size()), args.data());
    NET_Init();
  }

  // A dedicated server; its console then keeps what it prints, for the
  // tests to read.
  void StartServer() {
    Configure(server_ip);
    Start(true);
    cls.state = ca_offline;
  }

  // A raw client's connect request; the engine's new connection and the
  // port of its socket.
  bsocket *Accept(const RawPeer &client, int *port = nullptr) {
    // May return null with a good reply: when the same host asks again, the engine repeats its
    // answer but opens no new connection. The reply must be an accept (0x81) in either case.
    client.SendTo(server_ip, 26000, dgram::Control(0x01).String("BRELK").Byte(3).Done());
    bsocket *sock = NET_CheckIncoming();
    bytes reply;
    EXPECT_TRUE(client.Receive(&reply));
    dgram::Reader r = dgram::ControlReader(reply);
    EXPECT_EQ(0x81, r.Byte());
    // The accept carries the port of the connection's own socket. Further packets go there and not
    // to 26000.
    int p = r.Long();
    if (port) *port = p;
    return sock;
  }

  // Everything the engine answers within a short wait.
  static std::vector<bytes> Drain(const RawPeer &peer, int timeout_ms = 100) {
    // The timeout holds for each packet, so the call ends after the first silence of that length
    // and takes longer the more packets come in.
    std::vector<bytes> all;
    bytes p;
    while (peer.Receive(&p, nullptr, timeout_ms)) all.push_back(p);
    return all;
  }
};

// ---------------------------------------------------------------------------
// The UDP LAN driver

TEST_F(LanTest, UdpStartup) {
  // Each row is one start of the driver: the configured address and name, the hostname set
  // beforehand, the TCPIP setting, the arguments, and then what must result.
  struct {
    const char *name;
    std::string my_ip, hostname, preset;
    const char *tcpip;
    std::vector<const char *> args;
    int ipx_available;
    int result;  // 0: a control socket
    std::string printed, hostname_after;
  } cases[] = {
      {"long host name", client_ip, "abcdefghijklmnopqrst", "UNNAMED", "1", {"brdos"}, 0, 0,
       "WATTCP Initialized\n", "abcdefghijklmno"},
      {"preset hostname", client_ip, "abcdefghijklmnopqrst", "lansrv", "1", {"brdos"}, 0, 0,
       "WATTCP Initialized\n", "lansrv"},
      {"failing resolver", "", "nowhere", "UNNAMED", "1", {"brdos"}, 0, 0,
       "UDP_Init: WARNING: gethostbyname failed (Unknown host)\nWATTCP Initialized\n", "nowhere"},
      {"no network interface", client_ip, "h", "x", "0", {"brdos"}, 0, -1,
       "WATTCP initialization failed (No network interface found)", "x"},
      {"IPX up", client_ip, "h", "x", "1", {"brdos"}, 1, -1, "Skipping WATTCP (IPX present)\n", "x"},
      {"-noudp", client_ip, "h", "x", "1", {"brdos", "-noudp"}, 0, -1, "", "x"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Configure(c.my_ip, c.hostname);
    if (c.my_ip.empty()) WriteLanConfig(folder, "", peers, c.hostname);
    tcp_standin_reset();
    tcp_standin_use_resolver_table();
    Plat_OverrideSetting("TCPIP", c.tcpip);
    COM_SetupArgs(int(c.args.size()), c.args.data());
    Cvar_Assign("hostname", c.preset.c_str());
    // Set by hand, as no IPX driver runs here; the UDP driver only looks at the flag to decide
    // whether to step aside.
    net_ipx_available = c.ipx_available;
    ConsoleCapture out;
    int result = UDP_Init();
    std::string text = out.Text();
    // A control socket may have any number from 0 up, so only the sign is compared; a failure must
    // be exactly -1.
    EXPECT_EQ(c.result == 0, result >= 0);
    if (c.result) {
      EXPECT_EQ(-1, result);
    }
    // The captured text is compared without its final newline, so the newlines at the end of the
    // expected text are removed first.
    std::string expected = c.printed;
    while (!expected.empty() && expected.back() == '\n') expected.pop_back();
    EXPECT_EQ(expected, text);
    // The configured name is cut to 15 characters, so the 20 letters end at "o". It replaces only
    // the default UNNAMED; "lansrv" and "x" stay.
    EXPECT_STREQ(c.hostname_after.c_str(), Cvar_TextByName("hostname"));
    // Only a successful start has something to shut down.
    if (result >= 0) UDP_Shutdown();
    net_ipx_available = 0;
    Con_PlainMessage("\n");
  }
  Plat_OverrideSetting("TCPIP", nullptr);
}

TEST_F(LanTest, UdpAddresses) {
  // A loopback my_ip is the address of every socket.
  Configure(client_ip);
  ConsoleCapture out;
  Start(false, {"brdos", "-noipx", "-developer", "8"});
  Cvar_Assign("developer", "8");
  EXPECT_STREQ(client_ip.c_str(), net_tcpip_address_text);
  NET_Terminate();
  Start(false);
  EXPECT_NE(std::string::npos, out.Text().find("WATTCP Initialized"));

  // A numeric text never asks the resolver; a name asks it once.
  netaddress a;
  // The counter is read first and then compared by difference, so lookups made during the start do
  // not matter.
  int calls = tcp_standin_resolver_calls();
  ASSERT_EQ(0, UDP_AddressOfName("5", &a));
  uint32_t own = Ip(client_ip);
  // A lone "5" replaces the last octet of the own address. In network order on a little-endian
  // host that octet is the top byte, so the mask keeps the first three and 5 is shifted in by 24.
  uint32_t expected = (own & 0x00FFFFFF) | (5u << 24);
  EXPECT_EQ(expected, LAN_IPOf(&a));
  EXPECT_EQ(26000, UDP_FetchPort(&a));
  EXPECT_EQ(calls, tcp_standin_resolver_calls());
  EXPECT_EQ(-1, UDP_AddressOfName("nowhere.example", &a));
  // A failing name costs one lookup as well; it is not retried.
  EXPECT_EQ(calls + 1, tcp_standin_resolver_calls());
  tcp_standin_add_host("gamebox", Ip("10.0.0.9"));
  ASSERT_EQ(0, UDP_AddressOfName("gamebox", &a));
  EXPECT_STREQ("10.0.0.9:26000", UDP_FormatAddress(&a));

  char name[NET_NAMELEN];
  // The reverse direction gives the plain host name without a port. For an address with no known
  // name, as below, the text with address and port is used instead.
  UDP_NameOfAddress(&a, name);
  EXPECT_STREQ("gamebox", name);
  LAN_SetIP(&a, Ip("10.0.0.8"), htons(26001));
  UDP_NameOfAddress(&a, name);
  EXPECT_STREQ("10.0.0.8:26001", name);

  // A my_ip that is not on the loopback: sockets on any address, which
  // LocalAddress reports as the own address.
  NET_Terminate();
  Configure("10.1.2.3");
  Start(false);
  EXPECT_STREQ("10.1.2.3", net_tcpip_address_text);
}

TEST(LanAddress, PartialIPForm) {
  uint32_t own = Ip("127.0.0.2");
  struct {
    const char *text;
    const char *result;  // null: refused
  } cases[] = {
      {"5", "127.0.0.5:26000"},      {"0.5", "127.0.0.5:26000"},
      {"10.0.0.7:26001", "10.0.0.7:26001"}, {"3.4:99", "127.0.3.4:99"},
      {"1234", nullptr},             {"256", nullptr},
      {"1.2.3.4.5", nullptr},        {"5.", nullptr},
      {"5:0", nullptr},              {"5:70000", nullptr},
      {"5:x", nullptr},              {"..5", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    netaddress a;
    int result = LAN_PartialIPAddress(c.text, own, &a);
    // The refused texts have an octet above 255, too many octets, an empty octet, or a port that
    // is zero, above 65535 or no number.
    if (!c.result) {
      EXPECT_EQ(-1, result);
      continue;
    }
    ASSERT_EQ(0, result);
    EXPECT_STREQ(c.result, LAN_FormatIP(&a));
    netaddress back;
    // Parsing the formatted text must give the same address again, which ties the format, parse
    // and compare functions together.
    ASSERT_EQ(0, LAN_ParseIP(c.result, &back));
    EXPECT_EQ(0, LAN_CompareIP(&a, &back));
  }
  netaddress a, b;
  LAN_ParseIP("10.0.0.7:26001", &a);
  LAN_ParseIP("10.0.0.7:26002", &b);
  // A different port on the same host gives 1, a different host -1.
  EXPECT_EQ(1, LAN_CompareIP(&a, &b));
  LAN_ParseIP("10.0.0.8:26001", &b);
  EXPECT_EQ(-1, LAN_CompareIP(&a, &b));
  // LAN_ParseIP wants all four octets; only LAN_PartialIPAddress fills in missing ones.
  EXPECT_EQ(-1, LAN_ParseIP("10.0.0:1", &b));
}

TEST_F(LanTest, UdpReadsAndIncoming) {
  StartServer();
  int control = udp_transport.control_socket;
  uint8_t buffer[64];
  netaddress from;
  // An empty socket reads as 0 and not as an error.
  EXPECT_EQ(0, UDP_Read(control, buffer, sizeof buffer, &from));
  // A refused receive is also reported as 0, so a peer that has gone away does not look like a
  // failed socket.
  tcp_standin_refuse_next_receive(control);
  EXPECT_EQ(0, UDP_Read(control, buffer, sizeof buffer, &from));

  RawPeer peer(client_ip);
  EXPECT_EQ(-1, UDP_CheckIncoming());
  peer.SendTo(server_ip, 26000, {});  // an empty datagram is taken out
  Pause(20);
  // The empty datagram must not be reported as incoming, and it has to be removed, or it would
  // stay in front of the next real one.
  EXPECT_EQ(-1, UDP_CheckIncoming());
  peer.SendTo(server_ip, 26000, {1, 2, 3});
  Pause(20);
  int accept = UDP_CheckIncoming();
  ASSERT_NE(-1, accept);
  // UDP_CheckIncoming only names the socket that has data; the three bytes are still there for the
  // read.
  EXPECT_EQ(3, UDP_Read(accept, buffer, sizeof buffer, &from));
  EXPECT_STREQ(peer.Text().c_str(), UDP_FormatAddress(&from));
}

TEST_F(LanTest, UdpBroadcastSocket) {
  StartServer();
  // Two sockets, because only one at a time may hold the broadcast role; the second is there to be
  // turned away.
  int first = UDP_OpenSocket(0), second = UDP_OpenSocket(0);
  uint8_t data[4] = {1, 2, 3, 4};
  tcp_standin_fail_next("setsockopt");
  ConsoleCapture out;
  EXPECT_EQ(-1, UDP_Broadcast(first, data, 4));
  EXPECT_EQ("Unable to make socket broadcast capable", out.Text());
  // The failure above was for one call only. The same socket can try again, and now takes the
  // role.
  EXPECT_EQ(4, UDP_Broadcast(first, data, 4));
  // The first socket still holds the role, so a broadcast on another one is a fatal error.
  EXPECT_FATAL(UDP_Broadcast(second, data, 4), "Attempted to use multiple broadcasts sockets\n");
  // Closing the broadcast socket frees the role.
  UDP_CloseSocket(first);
  EXPECT_EQ(4, UDP_Broadcast(second, data, 4));
  UDP_CloseSocket(second);
}

// ---------------------------------------------------------------------------
// Connections with the engine as the server

TEST_F(LanTest, ConnectionAndFragments) {
  StartServer();
  RawPeer client(client_ip);
  int port = 0;
  bsocket *sock = Accept(client, &port);
  ASSERT_NE(nullptr, sock);
  EXPECT_EQ(client.Text(), sock->address_text);
  // Each connection gets a socket of its own, apart from the accept socket on 26000.
  EXPECT_NE(26000, port);

  // Reliable messages cut at 32000 bytes, each fragment acknowledged.
  struct {
    // The lengths sit around the limit: 32000 still fits in one fragment, while 32001 needs a
    // second one of a single byte.
    size_t length;
    std::vector<size_t> fragments;
  } cases[] = {{40000, {32000, 8000}}, {32000, {32000}}, {32001, {32000, 1}}, {5, {5}}};
  // Kept outside the loop because the sequence runs on from message to message: 0 and 1 for the
  // first, 2 for the second, 3 and 4 for the third, 5 for the last.
  uint32_t sequence = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.length);
    std::vector<uint8_t> payload = Bytes(c.length, int(c.length));
    Message m(payload);
    ASSERT_EQ(1, NET_SendMessage(sock, &m.buf));
    std::vector<uint8_t> joined;
    for (size_t i = 0; i < c.fragments.size(); i++) {
      bytes p;
      sockaddr_in from;
      ASSERT_TRUE(client.Receive(&p, &from));
      EXPECT_EQ(port, ntohs(from.sin_port));
      bool last = i + 1 == c.fragments.size();
      // Only the last fragment carries the end mark, which tells the receiver that the message is
      // complete.
      EXPECT_EQ(dgram::DATA | (last ? uint32_t(dgram::EOM) : 0u), dgram::Flags(p));
      // The length field counts the 8-byte header too, so a full fragment says 32008.
      EXPECT_EQ(c.fragments[i] + 8, dgram::Length(p));
      EXPECT_EQ(sequence, dgram::Sequence(p));
      bytes data = dgram::Data(p);
      joined.insert(joined.end(), data.begin(), data.end());
      // One fragment is under way at a time; the connection is not ready until the last one has
      // been acknowledged.
      EXPECT_EQ(0, NET_ReadyToSend(sock));
      client.SendTo(from, dgram::Packet(dgram::ACK, sequence++));
      Pause(5);
      // This call takes in the acknowledgement and thereby lets the next fragment go. An
      // acknowledgement is not a message, so the result is 0.
      EXPECT_EQ(0, NET_GetMessage(sock));
    }
    EXPECT_EQ(payload, joined);
    EXPECT_EQ(1, NET_ReadyToSend(sock));
  }

  // The client's messages: a reliable one in two fragments and an
  // unreliable one.
  std::vector<uint8_t> big = Bytes(40000, 9);
  // The client's sequence starts at 0 whatever the engine has sent; each direction counts for
  // itself.
  client.SendTo(server_ip, port,
                dgram::Packet(dgram::DATA, 0, bytes(big.begin(), big.begin() + 30000)));
  client.SendTo(server_ip, port,
                dgram::Packet(dgram::DATA | dgram::EOM, 1, bytes(big.begin() + 30000, big.end())));
  Pause(10);
  // One call reads both fragments and hands over the joined message. The result 1 stands for a
  // reliable message, 2 below for an unreliable one.
  EXPECT_EQ(1, NET_GetMessage(sock));
  EXPECT_EQ(big, Received());
  std::vector<bytes> acks = Drain(client, 50);
  ASSERT_EQ(2u, acks.size());
  for (uint32_t i = 0; i < 2; i++) EXPECT_EQ(dgram::Packet(dgram::ACK, i), acks[i]);
  // Unreliable packets have their own count, so 0 is right here although reliable packets 0 and 1
  // have gone before.
  client.SendTo(server_ip, port, dgram::Packet(dgram::UNRELIABLE, 0, {7, 8, 9}));
  Pause(5);
  EXPECT_EQ(2, NET_GetMessage(sock));
  EXPECT_EQ(bytes({7, 8, 9}), Received());

  // An unreliable message from the engine goes in one packet.
  Message u(std::vector<uint8_t>{4, 5});
  EXPECT_EQ(1, NET_PostUnreliable(sock, &u.buf));
  bytes p;
  ASSERT_TRUE(client.Receive(&p));
  EXPECT_EQ(dgram::Packet(dgram::UNRELIABLE, 0, {4, 5}), p);
}

TEST_F(LanTest, Reliability) {
  StartServer();
  RawPeer client(client_ip);
  int port = 0;
  bsocket *sock = Accept(client, &port);
  ASSERT_NE(nullptr, sock);

  // A repeated fragment is acknowledged again and delivered once.
  bytes fragment = dgram::Packet(dgram::DATA | dgram::EOM, 0, {1, 2, 3});
  client.SendTo(server_ip, port, fragment);
  client.SendTo(server_ip, port, fragment);
  Pause(10);
  EXPECT_EQ(1, NET_GetMessage(sock));
  // The repeat was still waiting or has just been discarded; either way no second message may come
  // out.
  EXPECT_EQ(0, NET_GetMessage(sock));
  EXPECT_EQ(1, dgram_stats.duplicate_fragments);
  // Both copies are acknowledged, because the sender repeats a fragment when the first
  // acknowledgement got lost.
  EXPECT_EQ(2u, Drain(client, 50).size());

  // An acknowledgement for another sequence changes nothing; without one
  // the fragment goes again after a second.
  Message m(std::vector<uint8_t>{9});
  ASSERT_EQ(1, NET_SendMessage(sock, &m.buf));
  bytes p;
  ASSERT_TRUE(client.Receive(&p));
  // The outstanding fragment has sequence 0, so this acknowledgement for 5 must not release it.
  client.SendTo(server_ip, port, dgram::Packet(dgram::ACK, 5));
  Pause(5);
  EXPECT_EQ(0, NET_GetMessage(sock));
  EXPECT_EQ(0, NET_ReadyToSend(sock));
  EXPECT_EQ(0, dgram_stats.packets_resent);
  // Just over the one second after which a fragment is sent again.
  Pause(1100);
  // The resend happens inside this call, so a connection that is not polled does not repeat its
  // fragments.
  EXPECT_EQ(0, NET_GetMessage(sock));
  EXPECT_EQ(1, dgram_stats.packets_resent);
  ASSERT_TRUE(client.Receive(&p));
  // The repeat has the same sequence and contents; a new number would keep the receiver from
  // seeing it as a duplicate.
  EXPECT_EQ(dgram::Packet(dgram::DATA | dgram::EOM, 0, {9}), p);
  client.SendTo(server_ip, port, dgram::Packet(dgram::ACK, 0));
  Pause(5);
  NET_GetMessage(sock);
  EXPECT_EQ(1, NET_ReadyToSend(sock));

  // Unreliable 5, then 3: the second is stale and ends the read at once.
  client.SendTo(server_ip, port, dgram::Packet(dgram::UNRELIABLE, 5, {5}));
  client.SendTo(server_ip, port, dgram::Packet(dgram::UNRELIABLE, 3, {3}));
  client.SendTo(server_ip, port, dgram::Packet(dgram::UNRELIABLE, 6, {6}));
  Pause(10);
  EXPECT_EQ(2, NET_GetMessage(sock));
  EXPECT_EQ(bytes({5}), Received());
  // The count was expected to start at 0, so the arrival of 5 counts packets 0 to 4 as dropped,
  // five in all.
  EXPECT_EQ(5, dgram_stats.dropped_datagrams);
  // The stale packet 3 uses up this call although 6 is already waiting; the next call gets it.
  EXPECT_EQ(0, NET_GetMessage(sock));
  EXPECT_EQ(2, NET_GetMessage(sock));
  EXPECT_EQ(bytes({6}), Received());
}

TEST_F(LanTest, RefusedConnects) {
  StartServer();
  RawPeer client(client_ip);
  // Sends one request to the accept socket and gives the reason text of a rejection (0x82),
  // "(none)" for silence, or the other code. It also checks that no connection came of it.
  auto Reply = [&](const bytes &request) {
    client.SendTo(server_ip, 26000, request);
    EXPECT_EQ(nullptr, NET_CheckIncoming());
    bytes reply;
    if (!client.Receive(&reply, nullptr, 200)) return std::string("(none)");
    dgram::Reader r = dgram::ControlReader(reply);
    int code = r.Byte();
    return code == 0x82 ? r.String() : "code " + std::to_string(code);
  };
  bytes connect = dgram::Control(0x01).String("BRELK").Byte(3).Done();
  // The right game name with protocol 2 instead of 3 is told why it is refused; the wrong game
  // name below gets no answer at all.
  EXPECT_EQ("Incompatible version.\n", Reply(dgram::Control(0x01).String("BRELK").Byte(2).Done()));
  EXPECT_EQ("(none)", Reply(dgram::Control(0x01).String("OTHER").Byte(3).Done()));

  std::string network = client_ip.substr(0, client_ip.rfind('.')) + ".0";
  Cmd_RunLine(("ban " + network + " 255.255.255.0").c_str(), CmdOrigin_Local);
  sv.active = 1;
  // The same command as before, now with the server active. The listing and the refusal below are
  // checked against the state after this one.
  Cmd_RunLine(("ban " + network + " 255.255.255.0").c_str(), CmdOrigin_Local);
  ConsoleCapture shown;
  Cmd_RunLine("ban", CmdOrigin_Local);
  EXPECT_EQ("Banning " + network + " [255.255.255.0]", shown.Text());
  EXPECT_EQ("You have been banned.\n", Reply(connect));
  ConsoleCapture usage;
  // 300 does not fit in an octet, and the next line has one argument too many; both get the usage
  // text.
  Cmd_RunLine("ban 300.1.2.3", CmdOrigin_Local);
  Cmd_RunLine("ban 1.2.3.4 5.6.7.8 9", CmdOrigin_Local);
  EXPECT_EQ("BAN ip_address [mask]\nBAN ip_address [mask]", usage.Text());
  Cmd_RunLine("ban OFF", CmdOrigin_Local);
  ConsoleCapture off;
  Cmd_RunLine("ban", CmdOrigin_Local);
  EXPECT_EQ("Banning not active", off.Text());
  sv.active = 0;

  // A full server.
  svs.maxclients = 1;
  // One player of one allowed, so the next connect must be refused.
  net_connected_clients = 1;
  EXPECT_EQ("Server is full.\n", Reply(connect));
}

TEST_F(LanTest, SameHostWithinAndAfterTwoSeconds) {
  StartServer();
  RawPeer client(client_ip);
  int port = 0, again = 0;
  bsocket *first = Accept(client, &port);
  ASSERT_NE(nullptr, first);
  // A repeat within two seconds is taken as a lost answer: the accept is sent again with the same
  // port, and the first connection stays.
  EXPECT_EQ(nullptr, Accept(client, &again));
  EXPECT_EQ(port, again);
  EXPECT_EQ(0, first->disconnected);

  Pause(2100);
  client.SendTo(server_ip, 26000, dgram::Control(0x01).String("BRELK").Byte(3).Done());
  // After two seconds the same host is taken to have started anew. Its old connection is closed,
  // but this request gets neither an answer nor a connection; the next one does.
  EXPECT_EQ(nullptr, NET_CheckIncoming());
  EXPECT_EQ(1, first->disconnected);
  EXPECT_TRUE(Drain(client, 50).empty());
  bsocket *second = Accept(client, &again);
  EXPECT_NE(nullptr, second);
}

// The malformed packets of a LAN host: each is counted or ignored, or ends
// only the connection it came on.
TEST_F(LanTest, MalformedPackets) {
  StartServer();
  // The second peer has a different address, so it can send to a connection that is not its own.
  RawPeer client(client_ip), third(LanAddress(4));
  int port = 0;
  bsocket *sock = Accept(client, &port);
  ASSERT_NE(nullptr, sock);

  struct {
    // Each row gives the packets, who sends them, the result of the read, and how many packets
    // must be counted as short.
    const char *name;
    bool from_third;
    std::vector<bytes> packets;
    int result;
    int short_packets;
  } to_connection[] = {
      {"7 bytes", false, {bytes(7, 0)}, 0, 1},
      {"length field 0xFFFF", false, {dgram::Packet(dgram::UNRELIABLE, 0, bytes(12, 1), 0xFFFF)}, 0, 1},
      {"length field below the bytes", false, {dgram::Packet(dgram::DATA, 0, bytes(12, 1), 9)}, 0, 1},
      {"a third address", true, {dgram::Packet(dgram::UNRELIABLE, 0, {1})}, 0, 0},
      {"control packet", false, {dgram::Control(0x02).String("BRELK").Byte(3).Done()}, 0, 0},
      {"fragments past 65536 bytes",
       false,
       {dgram::Packet(dgram::DATA, 0, bytes(32000, 1)), dgram::Packet(dgram::DATA, 1, bytes(32000, 2)),
        dgram::Packet(dgram::DATA, 2, bytes(1537, 3))},
       -1, 0},
  };
  for (const auto &c : to_connection) {
    SCOPED_TRACE(c.name);
    // Reset for each row, so that the expected number stands for this row alone.
    dgram_stats.short_packets = 0;
    for (const bytes &p : c.packets) (c.from_third ? third : client).SendTo(server_ip, port, p);
    Pause(20);
    // The last row adds up to 32000 + 32000 + 1537 = 65537 bytes, one more than a message may
    // have, and ends the connection with -1. It has to stay last, since the other rows need the
    // connection.
    EXPECT_EQ(c.result, NET_GetMessage(sock));
    EXPECT_EQ(c.short_packets, dgram_stats.short_packets);
    Drain(client, 10);
  }

  // The accept socket answers none of these.
  bytes bad_length = dgram::Control(0x02).String("BRELK").Byte(3).Done(99);
  // Unknown codes, a wrong game name, lengths that do not match, packets too short for a header, a
  // player and a variable that do not exist.
  bytes to_accept[] = {
      dgram::Control(0x07).Done(),
      dgram::Control(0x02).String("OTHER").Byte(3).Done(),
      dgram::Control(0x01).String("OTHER").Byte(3).Done(),
      bad_length,
      bytes{0xFF, 0xFF, 0xFF, 0xFF, 2},
      bytes{0x80, 0},
      dgram::Control(0x03).Byte(9).Done(),
      dgram::Control(0x04).String("no_such_variable").Done(),
  };
  for (const bytes &p : to_accept) {
    third.SendTo(server_ip, 26000, p);
    // One call takes one packet, so each is handled before the next is sent.
    EXPECT_EQ(nullptr, NET_CheckIncoming());
  }
  // Checked once at the end; an answer to any of the packets would still be waiting at the peer.
  EXPECT_TRUE(Drain(third, 50).empty());
}

// The server's answers to queries: server information and every
// server-information variable, in list order.
TEST_F(LanTest, ServerAnswersQueries) {
  // One variable with the information flag and one without; the list below must contain the first
  // and leave out the second.
  Cvar_Declare("lantest_rule", "fast", CVF_INFO);
  Cvar_Declare("lantest_plain", "x", 0);
  StartServer();
  // Set after the start, because starting UDP puts the configured name in place of the default.
  Cvar_Assign("hostname", "lansrv");
  RawPeer client(client_ip);
  client.SendTo(server_ip, 26000, dgram::Control(0x02).String("BRELK").Byte(3).Done());
  // The query is answered inside this call, which gives no connection back.
  NET_CheckIncoming();
  bytes reply;
  ASSERT_TRUE(client.Receive(&reply));
  dgram::Reader r = dgram::ControlReader(reply);
  EXPECT_EQ(0x83, r.Byte());
  // The answer holds the server's address, its host name, the map, the players, the player limit
  // and the protocol version.
  EXPECT_EQ(server_ip + ":26000", r.String());
  EXPECT_EQ("lansrv", r.String());
  EXPECT_EQ("start", r.String());
  EXPECT_EQ(0, r.Byte());
  EXPECT_EQ(4, r.Byte());
  EXPECT_EQ(3, r.Byte());

  std::vector<std::string> expected;
  // Builds the expected list from the engine's own variable list, so the comparison covers the
  // order as well as the values.
  for (cvar *v = cvar_list; v; v = v->next)
    if (v->flags & CVF_INFO) expected.push_back(std::string(v->name) + "=" + v->text);
  std::vector<std::string> rules;
  std::string previous;
  // Each request names the variable received last and gets the one after it; the empty name asks
  // for the first. A reply with the code and nothing else marks the end.
  for (;;) {
    client.SendTo(server_ip, 26000, dgram::Control(0x04).String(previous).Done());
    NET_CheckIncoming();
    ASSERT_TRUE(client.Receive(&reply));
    dgram::Reader rule = dgram::ControlReader(reply);
    EXPECT_EQ(0x85, rule.Byte());
    if (rule.AtEnd()) break;
    // The reader moves forward with each call, so the name has to be taken before its value.
    previous = rule.String();
    rules.push_back(previous + "=" + rule.String());
  }
  EXPECT_EQ(expected, rules);
  EXPECT_NE(0u, rules.size());
}

// ---------------------------------------------------------------------------
// The engine as the client, against a raw server

class LanClientTest : public LanTest {
 protected:
  // The base class comes first, since it starts the core and takes the hunk mark; only then is the
  // engine started as a client.
  void SetUp() override {
    LanTest::SetUp();
    Configure(client_ip);
    Start(false);
  }

  // Connects to a raw server that answers the first request with reply
  // (nothing when empty); what the client printed.
  std::string ConnectTo(const bytes &reply, bsocket **sock = nullptr) {
    RawPeer server(server_ip, 26000);
    // Datagram_Connect waits for its answer, so the raw server must reply from another thread.
    std::thread answer([&] {
      bytes request;
      sockaddr_in from;
      // The search that comes first asks for server information; the
      // answer goes to the connect request.
      while (server.Receive(&request, &from, 3000)) {
        // The control code follows the four header bytes; the size is checked first so that a
        // short packet is not read past its end. Requests other than a connect are passed over.
        if (request.size() < 5 || request[4] != 0x01) continue;
        if (!reply.empty()) server.SendTo(from, reply);
        // Ends after the first connect request. With an empty reply, the client's repeated
        // requests then go unanswered.
        return;
      }
    });
    ConsoleCapture out;
    net_driver_index = 1;  // the datagram driver, without the search first
    bsocket *s = Datagram_Connect(server_ip.c_str());
    // The thread uses the socket and the reply by reference, so it must finish before they go out
    // of scope.
    answer.join();
    if (sock) *sock = s;
    return out.Text();
  }
};

TEST_F(LanClientTest, ConnectResults) {
  // Each row gives the server's answer, whether a connection results, the beginning of the printed
  // text, and the reason left for the menu.
  struct {
    const char *name;
    bytes reply;
    bool connects;
    std::string printed, reason;
  } cases[] = {
      {"accepted", dgram::Control(0x81).Long(26123).Done(), true, "trying...\nConnection accepted", ""},
      {"rejected", dgram::Control(0x82).String("You have been banned, and that is that.\n").Done(), false,
       "trying...\nYou have been banned, and that is that.\n", "You have been banned, and that "},
      {"accept without its port", dgram::Control(0x81).Done(), false, "trying...\nBad Response", "Bad Response"},
      {"another code", dgram::Control(0x83).Done(), false, "trying...\nBad Response", "Bad Response"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // With this set, a failure leads back to screen 7 with the reason shown. The screen starts as
    // 0, so arriving at 7 proves the jump.
    menu_return_on_error = 1;
    menu_return_screen = 7;
    menu_screen = 0;
    menu_return_reason[0] = 0;
    key_dest = key_game;
    bsocket *sock = nullptr;
    std::string printed = ConnectTo(c.reply, &sock);
    // Position 0 means the output must begin with this text; more may follow.
    EXPECT_EQ(0u, printed.find(c.printed)) << printed;
    // The reason is cut to 31 characters, so the long rejection ends after "and that ".
    EXPECT_STREQ(c.reason.c_str(), menu_return_reason);
    EXPECT_EQ(0, menu_return_on_error);
    if (c.connects) {
      ASSERT_NE(nullptr, sock);
      EXPECT_EQ(server_ip + ":26000", sock->address_text);
      // The address now has the port from the accept, 26123, while the text keeps the 26000 that
      // was asked for.
      EXPECT_EQ(26123, UDP_FetchPort(&sock->address));
      EXPECT_EQ(key_game, key_dest);
      NET_CloseConnection(sock);
    } else {
      EXPECT_EQ(nullptr, sock);
      EXPECT_EQ(key_menu, key_dest);
      EXPECT_EQ(7, menu_screen);
    }
  }
}

TEST_F(LanClientTest, NoResponse) {
  // An empty reply makes the raw server stay silent. The client prints one first attempt and three
  // repeats before it gives up.
  std::string printed = ConnectTo({});
  EXPECT_EQ(0u, printed.find("trying...\nstill trying...\nstill trying...\nstill trying...\nNo Response"))
      << printed;
  EXPECT_STREQ("No Response", menu_return_reason);
}

// The LAN search through the broadcast fan-out, with the name rules.
TEST_F(LanClientTest, SearchResults) {
  // The raw servers sit on three of the four broadcast addresses; the fourth is the engine's own.
  RawPeer a(LanAddress(2), 26000), b(LanAddress(4), 26000), c(LanAddress(5), 26000);
  struct {
    RawPeer *peer;
    std::string name;
    int protocol;
  } servers[] = {{&a, "SRV", 3}, {&b, "SRV", 3}, {&c, "SRV", 3}};
  // With 1 the search sends its request; the later call with 0 only collects the replies.
  Datagram_SearchServers(1);
  for (auto &s : servers) {
    bytes request;
    sockaddr_in from;
    ASSERT_TRUE(s.peer->Receive(&request, &from));
    EXPECT_EQ(dgram::Control(0x02).String("BRELK").Byte(3).Done(), request);
    // The replies go out in the order of the table, which decides which server keeps the plain
    // name.
    s.peer->SendTo(from, dgram::Control(0x83)
                             .String(s.peer->Text())
                             .String(s.name)
                             .String("start")
                             .Byte(1)
                             .Byte(8)
                             .Byte(s.protocol)
                             .Done());
  }
  Pause(20);
  Datagram_SearchServers(0);
  ASSERT_EQ(3, found_server_count);
  std::vector<std::string> names;
  for (int i = 0; i < 3; i++) names.push_back(found_servers[i].name);
  // Names must be unique in the list, so the second and third "SRV" get a digit added, counting
  // from 0.
  EXPECT_EQ((std::vector<std::string>{"SRV", "SRV0", "SRV1"}), names);
  EXPECT_EQ(b.Text(), found_servers[1].connect_name);

  // A server of another protocol version.
  found_server_count = 0;
  Datagram_SearchServers(1);
  bytes request;
  sockaddr_in from;
  ASSERT_TRUE(a.Receive(&request, &from));
  a.SendTo(from, dgram::Control(0x83).String(a.Text()).String("ABCDEFGHIJKLMNOPQ").String("e1m1")
                     .Byte(0).Byte(4).Byte(2).Done());
  // These two were asked as well; their requests are taken out and left unanswered, so only one
  // server can be found.
  Drain(b, 20);
  Drain(c, 20);
  Pause(20);
  Datagram_SearchServers(0);
  ASSERT_EQ(1, found_server_count);
  // The star marks a server of another protocol, here 2 instead of 3. It takes one of the 15
  // characters, so 14 of the 17 letters remain.
  EXPECT_STREQ("*ABCDEFGHIJKLMN", found_servers[0].name);
}

// The debugging queries take replies only from the host they asked, and a
// reply of the wrong kind ends the query (a second query of its kind
// could not start otherwise).  Each query runs until it has printed what
// it should, within a deadline long enough for a busy machine.
TEST_F(LanClientTest, QueryCommands) {
  RawPeer server(server_ip, 26000), stranger(LanAddress(4));
  // The colours share one byte, a half each: 0x4D is printed as "4 13".
  bytes player = dgram::Control(0x84).Byte(0).String("tester").Long(0x4D).Long(7).Long(12)
                     .String("127.0.0.9:1234").Done();
  struct {
    std::string command;
    // Sent in this order. The stranger's reply comes before the real one, so if it were accepted
    // its "forged" lines would show in the output.
    std::vector<std::pair<RawPeer *, bytes>> replies;
    std::string printed;
  } cases[] = {
      {"test",
       {{&stranger, dgram::Control(0x84).Byte(1).String("forged").Long(0).Long(0).Long(0).String("x").Done()},
        {&server, player}},
       "[0]tester\n  frags:  7  colors:4 13  time:12\n  127.0.0.9:1234"},
      {"test3", {{&server, player}}, "Unexpected repsonse to Server Info request.  Got byte 132.  Expected 131."},
      {"test3",
       {{&server,
         dgram::Control(0x83).String(server.Text()).String("lansrv").String("start").Byte(1).Byte(8).Byte(3).Done()}},
       "Hostname: lansrv.  Map: start.  Players: 1/8."},
      {"test2", {{&server, player}}, "Unexpected repsonse to Rule Info request"},
      {"test2",
       {{&server, dgram::Control(0x85).String("sv_gravity").String("800").Done()},
        {&server, dgram::Control(0x85).Done()}},
       "sv_gravity        800"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.command + ": " + c.printed);
    ConsoleCapture out;
    Cmd_RunLine((c.command + " " + server_ip).c_str(), CmdOrigin_Local);
    bytes request;
    sockaddr_in from;
    ASSERT_TRUE(server.Receive(&request, &from));
    // The replies go to the port the query came from. For the rules, the end mark is sent at once,
    // without waiting for the second request.
    for (const auto &r : c.replies) r.first->SendTo(from, r.second);
    Drain(server, 20);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Stops as soon as enough text is there; the comparison below then finds wrong or surplus
    // text. The deadline only matters when the query fails.
    while (out.Text().size() < c.printed.size() && std::chrono::steady_clock::now() < deadline) {
      Pause(20);
      // The queries read their replies in scheduled calls, so nothing would be printed without
      // running them here.
      NET_RunScheduled();
    }
    EXPECT_EQ(c.printed, out.Text());
  }
}

}  // namespace
