// The TCP/IP stand-ins: the DOS device driver's devices through INT 21h,
// and the stack's socket interface, on the loopback network.
#include <arpa/inet.h>
#include <unistd.h>

#include <cstring>

#include "core/dos.h"
#include "platform/net/sockets.h"
#include "platform/settings.h"
#include "support/settings.h"
#include "support/traps.h"

namespace {
uint16_t Le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

// The DOS TCP/IP driver's devices, enabled (they are off by default).
struct Devices : ::testing::Test {
  ScopedSetting enabled{"BWTCP", "1"};
  uint8_t *mem = nullptr;
  uint32_t linear = 0;
  void SetUp() override {
    mem = static_cast<uint8_t *>(dos_getmemory(8192));
    ASSERT_NE(nullptr, mem);
    linear = dos_linearaddr(mem);
  }
  void TearDown() override { dos_freememory(mem); }

  // INT 21h with DS:DX at offset `at` of the block; false on carry.
  bool Dos(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t at = 0) {
    std::memset(&dos_sharedregs, 0, sizeof dos_sharedregs);
    dos_sharedregs.eax = ax;
    dos_sharedregs.ebx = bx;
    dos_sharedregs.ecx = cx;
    dos_sharedregs.edx = at;
    dos_sharedregs.ds = uint16_t(linear >> 4);
    return dos_realint(0x21) == 0;
  }
  uint16_t Ax() const { return uint16_t(dos_sharedregs.eax); }
  // The name goes to offset 0, where DX points by default, and overwrites what was there. AX 3D42h
  // opens for reading and writing; carry becomes -1, otherwise AX is the handle.
  int Open(const char *name) {
    std::strcpy(reinterpret_cast<char *>(mem), name);
    return Dos(0x3D42) ? Ax() : -1;
  }
  bool Control(int h, const uint8_t *s, uint16_t n) {
    std::memcpy(mem + 100, s, n);
    return Dos(0x4403, uint16_t(h), n, 100);
  }
  // A UDP socket bound to a port of its own; its port.
  int Socket(uint16_t *port) {
    int h = Open("UDP-IP10");
    EXPECT_GE(h, 0);
    static const uint8_t reuse[] = {0x06, 0x80}, nonblocking[] = {0x05, 0x01};
    EXPECT_TRUE(Control(h, reuse, 2));
    EXPECT_TRUE(Control(h, nonblocking, 2));
    static const uint8_t bind_any[] = {0x00, 0x00, 0x00};  // the host picks a free port
    EXPECT_TRUE(Control(h, bind_any, 3));
    // The control read returns 11 bytes, the port in the second and third, low byte first: 34h 12h
    // at offset 201 is port 1234h.
    EXPECT_TRUE(Dos(0x4402, uint16_t(h), 11, 200));
    EXPECT_EQ(11, Ax());
    *port = Le16(mem + 201);
    return h;
  }
  // Builds a 52-byte header, then the text and a closing zero. Port and length are stored low byte
  // first, the address in network order. For "hello" the length field says 5 while the write count
  // is 5 + 53 = 58, the header and the zero included.
  bool Send(int h, uint32_t address, uint16_t port, const char *data) {
    uint8_t *p = mem + 1000;
    uint16_t n = uint16_t(std::strlen(data));
    std::memset(p, 0, 52);
    p[2] = uint8_t(port);
    p[3] = uint8_t(port >> 8);
    p[4] = uint8_t(n);
    p[5] = uint8_t(n >> 8);
    uint32_t a = htonl(address);
    std::memcpy(p + 6, &a, 4);
    std::memcpy(p + 52, data, n);
    p[52 + n] = 0;
    return Dos(0x4000, uint16_t(h), uint16_t(n + 53), 1000);
  }
  // AX 4406h asks for input status and answers FFh in AL when something can be read. A failed call
  // counts as nothing waiting, since AX is looked at only after success.
  bool Waiting(int h) { return Dos(0x4406, uint16_t(h)) && (Ax() & 0xFF) == 0xFF; }
};
}  // namespace

TEST_F(Devices, ControlDeviceDescribesTheLoopbackInterface) {
  int h = Open("ETHDEV27");
  ASSERT_GE(h, 0);
  EXPECT_TRUE(Dos(0x4401, uint16_t(h), 0, 0));
  // A plain read and a control read must both return the same record. The block is refilled with
  // AAh each time so that the second pass cannot succeed on bytes left by the first.
  for (uint16_t ax : {uint16_t(0x3F00), uint16_t(0x4402)}) {
    std::memset(mem + 100, 0xAA, 43);
    ASSERT_TRUE(Dos(ax, uint16_t(h), 43, 100));
    EXPECT_EQ(43, Ax());
    EXPECT_EQ(0, std::memcmp(mem + 112, "\x7F\x00\x00\x01", 4));
    EXPECT_EQ(8, mem[118]);
  }
  EXPECT_TRUE(Dos(0x3E00, uint16_t(h)));
  EXPECT_FALSE(Dos(0x4402, uint16_t(h), 43, 100));  // closed
}

TEST_F(Devices, OnlyTheSettingInstallsTheDriver) {
  for (const char *setting : {"0", static_cast<const char *>(nullptr)}) {
    // This inner override takes precedence over the fixture's "1" until the end of each pass; the
    // null entry stands for a setting that is absent.
    ScopedSetting off{"BWTCP", setting};
    EXPECT_EQ(-1, Open("ETHDEV27")) << (setting ? setting : "unset");
    EXPECT_EQ(-1, Open("UDP-IP10"));
  }
}

TEST_F(Devices, DatagramsCarryTheirSenderAndBroadcastsArrive) {
  uint16_t pa, pb;
  int a = Socket(&pa), b = Socket(&pb);
  ASSERT_NE(pa, pb);
  EXPECT_FALSE(Waiting(b));
  EXPECT_FALSE(Dos(0x3F00, uint16_t(b), 4096, 2000));
  EXPECT_EQ('9', Ax() & 0xFF);  // would block

  for (uint32_t to : {0x7F000001u, 0x7FFFFFFFu}) {
    ASSERT_TRUE(Send(a, to, pb, "hello"));
    for (int i = 0; i < 100 && !Waiting(b); i++) usleep(1000);
    ASSERT_TRUE(Waiting(b));
    ASSERT_TRUE(Dos(0x3F00, uint16_t(b), 4096, 2000));
    const uint8_t *rec = mem + 2000;
    // The record says at offset 6 where its UDP header starts, so the port, length and data are
    // found relative to that. The size check comes first, because the comparisons below would
    // otherwise read bytes this call did not deliver. The UDP length counts its own 8-byte header:
    // 8 + 5 = 13.
    uint16_t udp = Le16(rec + 6);
    ASSERT_LE(udp + 8 + 5, Ax());
    EXPECT_EQ(0, std::memcmp(rec + 26, "\x7F\x00\x00\x01", 4));
    EXPECT_EQ(pa, Le16(rec + udp));
    EXPECT_EQ(8 + 5, Le16(rec + udp + 4));
    EXPECT_EQ(0, std::memcmp(rec + udp + 8, "hello", 5));
  }
  // A length beyond what was written is refused.
  mem[1004] = 0xFF;
  // The packet is the last "hello" still in the block, its length now 255, while a 60-byte write
  // leaves only 8 bytes after the 52-byte header.
  EXPECT_FALSE(Dos(0x4000, uint16_t(a), 60, 1000));
  Dos(0x3E00, uint16_t(a));
  Dos(0x3E00, uint16_t(b));
}

namespace {
struct Sockets : ::testing::Test {
  void SetUp() override {
    // With this at zero a failed startup returns a code that the assertion can report.
    tcp_exit_on_failure = 0;
    ASSERT_EQ(0, tcp_startup(0, 0));
  }
  // The port is left at zero, so the host picks a free one and tcp_getsockname is needed to learn
  // it. The caller owns the descriptor and must close it.
  int Udp(tcp_sockaddr_in *bound, uint32_t address) {
    int s = tcp_socket(TCP_AF_INET, TCP_SOCK_DGRAM, TCP_IPPROTO_UDP);
    EXPECT_GT(s, 0);
    unsigned long on = 1;
    EXPECT_EQ(0, tcp_ioctlsocket(s, TCP_FIONBIO, &on));
    tcp_sockaddr_in a{};
    a.sin_family = TCP_AF_INET;
    a.sin_addr = address;
    EXPECT_EQ(0, tcp_bind(s, &a, sizeof a));
    int n = sizeof *bound;
    EXPECT_EQ(0, tcp_getsockname(s, bound, &n));
    return s;
  }
};
}  // namespace

TEST(SocketsStartup, SettingMakesStartupFailWithItsText) {
  tcp_standin_reset();  // a machine on which the stack has not started yet
  Plat_OverrideSetting("TCPIP", "0");
  tcp_exit_on_failure = 0;
  int code = tcp_startup(0, 0);
  // The override is needed only during startup, so it is lifted before the checks.
  Plat_OverrideSetting("TCPIP", nullptr);
  EXPECT_NE(0, code);
  EXPECT_STREQ("No network interface found", tcp_startup_error_text(code));
  EXPECT_EQ(-1, tcp_socket(TCP_AF_INET, TCP_SOCK_DGRAM, 0));
  // Forgets the failed start, so later tests start the stack afresh.
  tcp_standin_reset();
}

TEST_F(Sockets, NonBlockingDatagramsAndBroadcast) {
  tcp_sockaddr_in a, b;
  // The receiver is bound to any address so that one socket can take both the direct datagram and
  // the broadcast.
  int sa = Udp(&a, htonl(0x7F000001)), sb = Udp(&b, TCP_INADDR_ANY);
  char buf[64];
  tcp_sockaddr_in from{};
  int fromlen = sizeof from;
  EXPECT_EQ(-1, tcp_recvfrom(sb, buf, sizeof buf, 0, &from, &fromlen));
  EXPECT_EQ(TCP_EWOULDBLOCK, tcp_errno);

  // Only the port is of use here: b holds the any-address it was bound to, so the destination
  // address has to be filled in.
  tcp_sockaddr_in to = b;
  to.sin_addr = tcp_inet_addr("127.0.0.1");
  EXPECT_EQ(4, tcp_sendto(sa, "ping", 4, 0, &to, sizeof to));
  int got = -1;
  for (int i = 0; i < 100 && (got = tcp_recvfrom(sb, buf, sizeof buf, 0, &from, &fromlen)) < 0; i++)
    usleep(1000);
  ASSERT_EQ(4, got);
  EXPECT_EQ(0, std::memcmp(buf, "ping", 4));
  EXPECT_EQ(a.sin_port, from.sin_port);
  EXPECT_STREQ("127.0.0.1", tcp_inet_ntoa(from.sin_addr));

  // Broadcasts need the option, then reach the loopback network.
  to.sin_addr = tcp_inet_addr("127.255.255.255");
  EXPECT_EQ(-1, tcp_sendto(sa, "all", 3, 0, &to, sizeof to));
  int on = 1;
  EXPECT_EQ(0, tcp_setsockopt(sa, TCP_SOL_SOCKET, TCP_SO_BROADCAST, &on, sizeof on));
  EXPECT_EQ(3, tcp_sendto(sa, "all", 3, 0, &to, sizeof to));
  unsigned long waiting = 0;
  // TCP_FIONREAD reports the waiting bytes without consuming them, so the receive afterwards still
  // gets all three.
  for (int i = 0; i < 100 && waiting == 0; i++) {
    tcp_ioctlsocket(sb, TCP_FIONREAD, &waiting);
    if (!waiting) usleep(1000);
  }
  EXPECT_EQ(3u, waiting);
  EXPECT_EQ(3, tcp_recv(sb, buf, sizeof buf, 0));

  EXPECT_EQ(0, tcp_closesocket(sa));
  EXPECT_EQ(-1, tcp_closesocket(sa));
  EXPECT_EQ(TCP_EBADF, tcp_errno);
  EXPECT_EQ(-1, tcp_closesocket(0));  // never a host descriptor it did not open
  tcp_closesocket(sb);
}

TEST_F(Sockets, NameLookups) {
  struct row {
    const char *name;
    const char *address;  // null: not found
  } rows[] = {{"10.1.2.3", "10.1.2.3"}, {"localhost", "127.0.0.1"}, {"", nullptr}};
  for (const row &c : rows) {
    tcp_hostent *h = tcp_gethostbyname(c.name);
    if (!c.address) {
      EXPECT_EQ(nullptr, h) << c.name;
      continue;
    }
    ASSERT_NE(nullptr, h) << c.name;
    uint32_t first;
    // The list entry points at four raw address bytes in network order; copying them avoids
    // assuming any alignment.
    std::memcpy(&first, h->h_addr_list[0], 4);
    EXPECT_STREQ(c.address, tcp_inet_ntoa(first));
  }
  // The two literals join into "1.2.3x", which is no valid address.
  EXPECT_EQ(uint32_t(TCP_INADDR_NONE), tcp_inet_addr("1.2.3"  "x"));
  char name[256];
  EXPECT_EQ(0, tcp_gethostname(name, sizeof name));
  // One byte has room for the terminator alone, so the call must fail.
  EXPECT_EQ(-1, tcp_gethostname(name, 1));
}
