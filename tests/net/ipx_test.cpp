// The IPX LAN driver on the stand-in's IPX network, with a raw IPX node
// of the test on the same network; and the datagram driver over it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/common.h"
#include "core/console.h"
#include "core/core_env.h"
#include "core/cvar.h"
#include "core/zone.h"
#include "net/datagram.h"
#include "net/lan_ipx.h"
#include "net/net.h"
#include "platform/net/ipx.h"
#include "platform/net/sockets.h"
#include "platform/settings.h"
#include "sim/server.h"
#include "support/dgram_peer.h"
#include "support/net_message.h"
#include "support/test_ports.h"

namespace {

// Start() points svs at this array and zeroes all of it, so a test may change slots freely without
// leaking them into the next one.
clientslot slots[16];
// The engine's node number as raw bytes. It has to agree with the IPX_NODE setting "2" made in
// SetUp, because Send() writes it as the destination node of its packets.
const uint8_t kEngineNode[6] = {0, 0, 0, 0, 0, 2};
// This process's IPX network: a UDP port of its own, below the range the
// host hands out for other sockets' ephemeral ports.
int NetworkPort() { return TestPort(test_port_range::ipx_lan); }

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A node of the IPX network that the test drives by hand: it writes IPX
// packets (header, the sequence word, the datagram packet) straight onto
// the network and reads what is sent to it.
struct IpxNode {
  // The node owns this descriptor and closes it in the destructor, which is why helpers such as
  // Accept() take the node by reference.
  int fd = -1;
  uint8_t node[6] = {0, 0, 0, 0, 0, 3};
  uint16_t socket;

  // Only the last byte of the node number varies: IpxNode(3, 0x5000) is node 000000000003 on
  // socket 20480. The IPX socket is a number inside the packets, not the UDP port, which is the
  // same for the whole network.
  explicit IpxNode(uint8_t last, uint16_t own_socket) : socket(own_socket) {
    node[5] = last;
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int on = 1;
    // Must come before bind: the nodes of one test bind the same address and port, and without it
    // the second bind would fail.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Without this flag the kernel refuses a send to a broadcast address, and Send() has no other
    // destination.
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in a = Network();
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
  }
  ~IpxNode() { close(fd); }

  static sockaddr_in Network() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(NetworkPort()));
    a.sin_addr.s_addr = htonl(0x7FFFFFFF);
    return a;
  }

  // Lays out 30 header bytes, the sequence word and the payload. A negative length_field means the
  // true length is filled in; any other value is written as given, so a test can send a header
  // that disagrees with the packet.
  void Send(uint16_t to_socket, uint32_t sequence, const bytes &payload, int length_field = -1) {
    bytes p(30, 0);
    // The 34 is the 30-byte header plus the 4-byte sequence word, so a 10-byte payload gives a
    // length of 44.
    int length = length_field < 0 ? int(payload.size() + 34) : length_field;
    p[2] = uint8_t(length >> 8);
    p[3] = uint8_t(length);
    p[5] = 4;
    // Destination node at 10 and socket at 16, source node at 22 and socket at 28. The network
    // numbers in between stay zero, which is why the addresses expected in the tests begin with
    // 00000000.
    std::memcpy(&p[10], kEngineNode, 6);
    p[16] = uint8_t(to_socket >> 8);
    p[17] = uint8_t(to_socket);
    std::memcpy(&p[22], node, 6);
    p[28] = uint8_t(socket >> 8);
    p[29] = uint8_t(socket);
    // The sequence word goes out low byte first, unlike the length and the sockets above: sequence
    // 11 becomes 0B 00 00 00.
    for (int i = 0; i < 4; i++) p.push_back(uint8_t(sequence >> (8 * i)));
    p.insert(p.end(), payload.begin(), payload.end());
    sockaddr_in a = Network();
    sendto(fd, p.data(), p.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
  }

  // The datagram packet of the next IPX packet for this node's socket (or
  // broadcast to it), and the sender's socket.
  bool Receive(bytes *payload, uint16_t *from_socket = nullptr, int timeout_ms = 500) {
    static const uint8_t all[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // One deadline covers the whole call, so packets meant for others cannot prolong the wait by
    // restarting it.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    bytes p(65536);
    while (std::chrono::steady_clock::now() < end) {
      pollfd f{fd, POLLIN, 0};
      // Short waits of 20 ms let the loop look at the deadline again even when nothing arrives.
      if (poll(&f, 1, 20) <= 0) continue;
      ssize_t n = recv(fd, p.data(), p.size(), 0);
      // Anything shorter than header plus sequence word is skipped, which keeps the fixed indexes
      // below and the cut at 34 inside the received bytes.
      if (n < 34) continue;
      bool to_me = std::memcmp(&p[10], node, 6) == 0 || std::memcmp(&p[10], all, 6) == 0;
      // The shared broadcast address also brings back this node's own packets and those for other
      // sockets. The source check drops the former, the socket check the latter.
      if (!to_me || (p[16] << 8 | p[17]) != socket || std::memcmp(&p[22], node, 6) == 0) continue;
      if (from_socket) *from_socket = uint16_t(p[28] << 8 | p[29]);
      // The sequence word is cut off with the header and is not checked.
      payload->assign(p.begin() + 34, p.begin() + n);
      return true;
    }
    return false;
  }
};

class IpxTest : public ::testing::Test {
 protected:
  int mark = 0;

  void SetUp() override {
    // The overrides must stand before Start() runs NET_Init. IPX_PORT puts the engine on the same
    // UDP port that IpxNode binds.
    Plat_OverrideSetting("IPX", "1");
    Plat_OverrideSetting("IPX_NODE", "2");
    Plat_OverrideSetting("IPX_PORT", std::to_string(NetworkPort()).c_str());
    StartCore();
    Cvar_Declare("deathmatch", "0", 0);
    Cvar_Declare("coop", "0", 0);
    // Static, so it outlasts the fixture object, which is new for each test. The extra start and
    // stop happen before the mark is taken, so whatever they leave on the low hunk lies below the
    // mark and survives TearDown.
    static int registered_on = -1;
    if (FirstOnThisHeap(registered_on)) {
      Start(false);
      NET_Terminate();
    }
    mark = Hunk_TakeLowMark();
  }

  void TearDown() override {
    // The net layer is stopped first because the memory it took since the mark is given back on
    // the next line.
    NET_Terminate();
    Hunk_FreeToLowMark(mark);
    cls.state = ca_offline;
    tcp_standin_reset();
    for (const char *s : {"IPX", "IPX_NODE", "IPX_PORT", "CONVMEM_KB"})
      Plat_OverrideSetting(s, nullptr);
  }

  // The net layer; the UDP driver stays out because IPX is up.
  void Start(bool dedicated, std::vector<const char *> args = {"brdos", "-noudp"}) {
    // Globals outlive a test, so the server state, counters and found servers are set afresh
    // before NET_Init runs.
    svs = {4, 4, slots, 0, 0};
    std::memset(slots, 0, sizeof slots);
    sv = {};
    Str_Assign(sv.name, "start");
    net_connected_clients = 0;
    found_server_count = 0;
    dgram_stats = {};
    // The dedicated state has to be in place while NET_Init runs; it is needed only for that call.
    cls.state = dedicated ? ca_serveronly : ca_offline;
    COM_SetupArgs(int(args.size()), args.data());
    NET_Init();
    cls.state = ca_offline;  // the console keeps what is printed
  }

  // A raw node's connect request; the engine's connection and its socket.
  bsocket *Accept(IpxNode &client, uint16_t *socket) {
    // Sends the connect request from the node, then polls for up to 20 rounds of 5 ms, about 100
    // ms. The result is null if no connection came up in that time.
    client.Send(26000, 0, dgram::Control(0x01).String("BRELK").Byte(3).Done());
    bsocket *sock = nullptr;
    // The driver delivers during its poll, which the host frame runs.
    for (int i = 0; i < 20 && !sock; i++, Pause(5)) {
      NET_RunScheduled();
      sock = NET_CheckIncoming();
    }
    bytes reply;
    // EXPECT and not ASSERT, because the fatal form needs a function returning void. Callers
    // therefore check the returned connection themselves.
    EXPECT_TRUE(client.Receive(&reply));
    dgram::Reader r = dgram::ControlReader(reply);
    EXPECT_EQ(0x81, r.Byte());
    *socket = uint16_t(r.Long());
    return sock;
  }
};

TEST(IpxAddress, TextsAndComparison) {
  netaddress a;
  // The text packs into ten bytes in reading order, four of network and six of node, followed by
  // the port.
  ASSERT_EQ(0, IPX_ParseAddress("0000000a:0060089a1b2c:26000", &a));
  EXPECT_EQ(64, a.family);
  EXPECT_EQ(bytes({0, 0, 0, 0x0A, 0x00, 0x60, 0x08, 0x9A, 0x1B, 0x2C}), bytes(a.data, a.data + 10));
  EXPECT_EQ(26000, IPX_FetchPort(&a));
  EXPECT_STREQ("0000000a:0060089a1b2c:26000", IPX_FormatAddress(&a));

  // A name without a port takes net_port, so a value other than the usual 26000 shows where the
  // port came from. It is a global and is put back below.
  net_port = 26001;
  netaddress b;
  ASSERT_EQ(0, IPX_AddressOfName("0060089a1b2c", &b));
  EXPECT_STREQ("00000000:0060089a1b2c:26001", IPX_FormatAddress(&b));
  ASSERT_EQ(0, IPX_AddressOfName("0000000a:0060089a1b2c", &b));
  EXPECT_STREQ("0000000a:0060089a1b2c:26001", IPX_FormatAddress(&b));
  net_port = 26000;
  // Three results: 0 for equal addresses, 1 when only the port differs, -1 when the node differs.
  EXPECT_EQ(1, IPX_CompareAddress(&a, &b));
  IPX_ParseAddress("0000000a:0060089a1b2c:26000", &b);
  EXPECT_EQ(0, IPX_CompareAddress(&a, &b));
  IPX_ParseAddress("0000000a:0060089a1b2d:26000", &b);
  EXPECT_EQ(-1, IPX_CompareAddress(&a, &b));

  // In turn: a port that is no number, one above 65535, a node with a non-hex digit, an empty
  // port, and a text too short for a node.
  for (const char *bad : {"0000000a:0060089a1b2c:x", "0000000a:0060089a1b2c:70000",
                          "00000000:00000000000z:26000", "0000000a:0060089a1b2c:", "12345"})
    EXPECT_EQ(-1, IPX_AddressOfName(bad, &b)) << bad;
}

TEST_F(IpxTest, Detection) {
  ConsoleCapture out;
  // Calls the driver directly and not through Start(), so the test pairs the successful init with
  // its own IPX_Shutdown before it changes the setting.
  EXPECT_EQ(0, IPX_Init());
  EXPECT_EQ("IPX initialized", out.Text());
  EXPECT_EQ(1, net_ipx_available);
  EXPECT_STREQ("00000000:000000000002", net_ipx_address_text);
  IPX_Shutdown();

  Plat_OverrideSetting("IPX", "0");
  ConsoleCapture absent;
  EXPECT_EQ(-1, IPX_Init());
  EXPECT_EQ("IPX not detected", absent.Text());
  const char *args[] = {"brdos", "-noipx"};
  COM_SetupArgs(2, args);
  EXPECT_EQ(-1, IPX_Init());
  EXPECT_STREQ("", net_ipx_address_text);
}

TEST_F(IpxTest, LowMemoryLeavesItToUdp) {
  Plat_OverrideSetting("CONVMEM_KB", "400");
  ConsoleCapture out;
  // Passes no -noudp, unlike the default arguments, so that UDP can come up once IPX has declined.
  Start(false, {"brdos"});
  std::string text = out.Text();
  EXPECT_NE(std::string::npos, text.find("IPX_Init: Not enough low memory\n")) << text;
  EXPECT_NE(std::string::npos, text.find("WATTCP Initialized")) << text;
  EXPECT_EQ(0, net_ipx_available);
}

TEST_F(IpxTest, DatagramGameOverIpx) {
  Start(true);
  ASSERT_EQ(1, net_ipx_available);
  // Socket 0x5000 is 20480 in decimal, the port shown in the address text below.
  IpxNode client(3, 0x5000);
  uint16_t socket = 0;
  bsocket *sock = Accept(client, &socket);
  ASSERT_NE(nullptr, sock);
  EXPECT_STREQ("00000000:000000000003:20480", sock->address_text);

  // A reliable message of two fragments to the client.
  std::vector<uint8_t> big = Bytes(40000, 3);
  Message m(big);
  ASSERT_EQ(1, NET_SendMessage(sock, &m.buf));
  bytes joined, p;
  // The next fragment leaves only once the previous one is acknowledged, so each round receives,
  // acknowledges and lets NET_GetMessage take in the acknowledgement. The IPX sequence words are 1
  // and 2 here, as the connect request used 0.
  for (uint32_t sequence = 0; sequence < 2; sequence++) {
    ASSERT_TRUE(client.Receive(&p));
    EXPECT_EQ(sequence, dgram::Sequence(p));
    bytes data = dgram::Data(p);
    joined.insert(joined.end(), data.begin(), data.end());
    client.Send(socket, sequence + 1, dgram::Packet(dgram::ACK, sequence));
    Pause(10);
    EXPECT_EQ(0, NET_GetMessage(sock));
  }
  EXPECT_EQ(bytes(big.begin(), big.end()), joined);
  EXPECT_EQ(1, NET_ReadyToSend(sock));

  // Two packets completed out of order are read in sequence order.
  client.Send(socket, 11, dgram::Packet(dgram::UNRELIABLE, 1, {2}));
  // Sent second but with the lower IPX sequence word, 10 against 11. In order of arrival the
  // datagram sequence 0 would follow 1 and count as stale.
  client.Send(socket, 10, dgram::Packet(dgram::UNRELIABLE, 0, {1}));
  Pause(20);
  EXPECT_EQ(2, NET_GetMessage(sock));
  EXPECT_EQ(bytes({1}), Received());
  EXPECT_EQ(2, NET_GetMessage(sock));
  EXPECT_EQ(bytes({2}), Received());

  // Headers that cannot be right are dropped; the next packet is read.
  client.Send(socket, 12, dgram::Packet(dgram::UNRELIABLE, 2, {3}), 32);
  // Its datagram sequence is 3 although 2 was dropped with the bad header; a gap in unreliable
  // packets does not stop the read.
  client.Send(socket, 13, dgram::Packet(dgram::UNRELIABLE, 3, {4}));
  Pause(20);
  EXPECT_EQ(2, NET_GetMessage(sock));
  EXPECT_EQ(bytes({4}), Received());
  client.Send(socket, 14, dgram::Packet(dgram::UNRELIABLE, 4, bytes(100, 5)));
  Pause(20);
  uint8_t small[50];
  netaddress from;
  // The packet holds 100 bytes and an 8-byte datagram header, 108 in all, too much for the 50-byte
  // buffer. The driver reports 0, as for no packet, and not an error.
  EXPECT_EQ(0, IPX_Read(sock->socket, small, sizeof small, &from));

  // With three sockets a second client gets no answer.
  IpxNode second(4, 0x5001);
  second.Send(26000, 0, dgram::Control(0x01).String("BRELK").Byte(3).Done());
  Pause(20);
  NET_RunScheduled();
  EXPECT_EQ(nullptr, NET_CheckIncoming());
  // Silence is the expected result, so the wait is kept shorter than the default 500 ms.
  EXPECT_FALSE(second.Receive(&p, nullptr, 100));
}

TEST_F(IpxTest, SearchByBroadcast) {
  Start(false);
  // Listens on socket 26000, the one the search request is broadcast to.
  IpxNode server(3, 26000);
  Datagram_SearchServers(1);
  bytes request;
  uint16_t from_socket = 0;
  ASSERT_TRUE(server.Receive(&request, &from_socket));
  EXPECT_EQ(dgram::Control(0x02).String("BRELK").Byte(3).Done(), request);
  // The answer goes to the socket the request came from, not to 26000. Its fields are address,
  // host name, map, players, player limit and protocol.
  server.Send(from_socket, 0, dgram::Control(0x83).String("00000000:000000000003:26000")
                                  .String("ipxsrv").String("start").Byte(0).Byte(8).Byte(3).Done());
  Pause(20);
  Datagram_SearchServers(0);
  ASSERT_EQ(1, found_server_count);
  EXPECT_STREQ("ipxsrv", found_servers[0].name);
  EXPECT_STREQ("00000000:000000000003:26000", found_servers[0].connect_name);
}

TEST_F(IpxTest, LostRouteAndSendFailures) {
  Start(false);
  // 0x5002 is 20482, the port in the address text below.
  IpxNode peer(3, 0x5002);
  int slot = IPX_OpenSocket(0);
  ASSERT_NE(-1, slot);
  netaddress to;
  ASSERT_EQ(0, IPX_AddressOfName("00000000:000000000003:20482", &to));
  ASSERT_EQ(0, IPX_ConnectSocket(slot, &to));
  bytes p;

  ipx_standin_next_send_completion(0xFE);
  uint8_t first[1] = {1}, second[1] = {2};
  // The completion code of a send comes to light only at the next write on the slot, so this write
  // still reports success.
  EXPECT_EQ(1, IPX_Write(slot, first, 1, &to));
  ASSERT_TRUE(peer.Receive(&p));
  ConsoleCapture out;
  // After 0xFE the driver finds the route again and repeats the earlier packet. The new one is not
  // sent, hence the 0 and the payload {1} at the peer.
  EXPECT_EQ(0, IPX_Write(slot, second, 1, &to));
  EXPECT_EQ("IPX lost route, trying to re-establish", out.Text());
  ASSERT_TRUE(peer.Receive(&p));
  EXPECT_EQ(bytes({1}), p);

  ipx_standin_next_send_completion(0x20);
  EXPECT_EQ(1, IPX_Write(slot, first, 1, &to));
  ConsoleCapture failure;
  // With another code, 0x20, the failure is printed in hex and the new write goes through.
  EXPECT_EQ(1, IPX_Write(slot, second, 1, &to));
  EXPECT_EQ("IPX driver send failure: 20", failure.Text());

  const uint8_t node3[6] = {0, 0, 0, 0, 0, 3};
  ipx_standin_refuse_target(node3, true);
  ConsoleCapture refused;
  EXPECT_EQ(-1, IPX_ConnectSocket(slot, &to));
  EXPECT_EQ("Get Local Target failed", refused.Text());
  ipx_standin_next_send_completion(0xFF);
  IPX_Write(slot, first, 1, &to);
  // Finding the route again needs the local target, which is still refused, so this write ends in
  // -1 and not in 0 as above.
  EXPECT_EQ(-1, IPX_Write(slot, second, 1, &to));
  // Taken back here, since TearDown has no matching call for it.
  ipx_standin_refuse_target(node3, false);
  IPX_CloseSocket(slot);
}

}  // namespace
