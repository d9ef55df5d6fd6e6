// The IPX driver of the stand-in: installation check, sockets, and
// packets between sockets over the loopback network, driven as the
// engine's IPX code drives it.
#include <unistd.h>

#include <cstring>
#include <string>

#include "core/dos.h"
#include "platform/settings.h"
#include "support/settings.h"
#include "support/test_ports.h"
#include "support/traps.h"

namespace {
// Each test process is its own IPX network, on a port below the host's
// ephemeral range, with the driver enabled (it is off by default).
struct OwnNetwork {
  ScopedSetting enabled{"IPX", "1"};
  OwnNetwork() {
    static std::string port = std::to_string(TestPort(test_port_range::ipx_driver));
    Plat_OverrideSetting("IPX_PORT", port.c_str());
  }
};

uint16_t Swap(uint16_t v) { return uint16_t(v >> 8 | v << 8); }

struct Ipx : ::testing::Test {
  OwnNetwork network;
  uint32_t entry = 0;
  uint8_t *mem = nullptr;  // conventional memory: ECBs at 0, 64, ...; packets from 1024
  uint32_t linear = 0;

  void SetUp() override {
    std::memset(&dos_sharedregs, 0, sizeof dos_sharedregs);
    dos_sharedregs.eax = 0x7A00;
    dos_realint(0x2F);
    ASSERT_EQ(0xFF, dos_sharedregs.eax & 0xFF);
    entry = uint32_t(dos_sharedregs.es) << 16 | (dos_sharedregs.edi & 0xFFFF);
    mem = static_cast<uint8_t *>(dos_getmemory(0x10000));
    ASSERT_NE(nullptr, mem);
    std::memset(mem, 0, 0x10000);
    linear = dos_linearaddr(mem);
  }
  void TearDown() override { dos_freememory(mem); }

  dpmi_regs Call(uint16_t function, uint16_t dx = 0, uint32_t esi = 0, uint32_t edi = 0) {
    dpmi_regs r{};
    r.ebx = function;
    r.edx = dx;
    r.es = uint16_t(linear >> 4);
    r.esi = esi;
    r.edi = edi;
    r.cs = uint16_t(entry >> 16);
    r.ip = uint16_t(entry);
    EXPECT_EQ(0, dpmi_simulate_farcall(&r));
    return r;
  }
  uint16_t Open(uint16_t socket) {
    dpmi_regs r = Call(0x00, Swap(socket));
    EXPECT_EQ(0, r.eax & 0xFF);
    return Swap(uint16_t(r.edx));
  }
  void Close(uint16_t socket) { Call(0x01, Swap(socket)); }
  // An ECB at offset `at` with one fragment at offset `packet`.
  uint8_t *Ecb(uint32_t at, uint16_t socket, uint32_t packet, uint16_t size) {
    uint8_t *e = mem + at;
    std::memset(e, 0, 42);
    e[10] = uint8_t(socket >> 8);
    e[11] = uint8_t(socket);
    e[34] = 1;
    e[36] = uint8_t(packet);
    e[37] = uint8_t(packet >> 8);
    uint16_t seg = uint16_t(linear >> 4);
    e[38] = uint8_t(seg);
    e[39] = uint8_t(seg >> 8);
    e[40] = uint8_t(size);
    e[41] = uint8_t(size >> 8);
    return e;
  }
  void Node(uint8_t out[6]) {
    Call(0x09, 0, 1000);
    std::memcpy(out, mem + 1004, 6);
  }
  // A packet at `packet` to node/socket, the header saying 34 + data bytes.
  void Packet(uint32_t packet, const uint8_t node[6], uint16_t socket, const char *data) {
    uint8_t *p = mem + packet;
    size_t n = std::strlen(data);
    std::memset(p, 0, 34);
    p[2] = uint8_t((34 + n) >> 8);
    p[3] = uint8_t(34 + n);
    p[5] = 4;
    std::memcpy(p + 10, node, 6);
    p[16] = uint8_t(socket >> 8);
    p[17] = uint8_t(socket);
    std::memcpy(p + 34, data, n);
  }
};
}  // namespace

TEST(IpxCheck, OnlyTheSettingInstallsTheDriver) {
  OwnNetwork network;
  for (const char *setting : {"0", static_cast<const char *>(nullptr)}) {
    ScopedSetting off{"IPX", setting};
    std::memset(&dos_sharedregs, 0, sizeof dos_sharedregs);
    dos_sharedregs.eax = 0x7A00;
    dos_realint(0x2F);
    EXPECT_EQ(0x00u, dos_sharedregs.eax & 0xFF) << (setting ? setting : "unset");
  }
}

TEST_F(Ipx, SocketsOpenOnceAndDynamicOnesAreHandedOut) {
  EXPECT_EQ(0x6000, Open(0x6000));
  EXPECT_EQ(0xFFu, Call(0x00, Swap(0x6000)).eax & 0xFF);
  uint16_t dynamic = Open(0);
  EXPECT_GE(dynamic, 0x4000);
  EXPECT_LE(dynamic, 0x7FFF);
  EXPECT_NE(dynamic, Open(0));
  Close(0x6000);
  EXPECT_EQ(0x6000, Open(0x6000));
  Close(0x6000);
}

TEST_F(Ipx, PacketReachesTheListeningSocketWithItsSender) {
  uint16_t a = Open(0x6101), b = Open(0x6102);
  uint8_t node[6];
  Node(node);
  uint8_t *listen1 = Ecb(0, b, 1024, 32042);
  uint8_t *listen2 = Ecb(64, b, 1024 + 32042, 500);
  EXPECT_EQ(0u, Call(0x04, 0, 0).eax & 0xFF);
  EXPECT_EQ(0u, Call(0x04, 0, 64).eax & 0xFF);
  EXPECT_EQ(0xFE, listen1[8]);

  // The send buffer is a full-size fragment; the header says how much of
  // it is the packet.
  const uint32_t send_at = 0x8000;
  uint8_t *send = Ecb(128, a, uint16_t(send_at), 32042);
  Packet(send_at, node, b, "seq1hello");
  Call(0x03, 0, 128);
  Call(0x0A);
  EXPECT_EQ(0, send[8]);
  EXPECT_EQ(0, send[9]);

  ASSERT_EQ(0, listen1[8]);
  EXPECT_EQ(0, listen1[9]);
  const uint8_t *got = mem + 1024;
  EXPECT_EQ(34 + 9, got[2] << 8 | got[3]);
  EXPECT_EQ(0, std::memcmp(got + 34, "seq1hello", 9));
  EXPECT_EQ(0, std::memcmp(got + 22, node, 6));  // source node
  EXPECT_EQ(a, got[28] << 8 | got[29]);          // source socket
  EXPECT_EQ(0, std::memcmp(listen1 + 28, node, 6));  // immediate address
  EXPECT_EQ(0xFE, listen2[8]);                   // the next listener waits

  // A broadcast reaches it as well; a packet that does not fit the
  // fragment completes with the overflow code.
  static const uint8_t all[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::string big(600, 'x');
  Packet(send_at, all, b, big.c_str());
  Call(0x03, 0, 128);
  Call(0x0A);
  EXPECT_EQ(0, listen2[8]);
  EXPECT_EQ(0xFD, listen2[9]);

  // Closing cancels a waiting listener; listening needs an open socket.
  Ecb(0, b, 1024, 32042);
  Call(0x04, 0, 0);
  Close(b);
  EXPECT_EQ(0, listen1[8]);
  EXPECT_EQ(0xFC, listen1[9]);
  EXPECT_EQ(0xFFu, Call(0x04, 0, 0).eax & 0xFF);
  Close(a);
}

TEST_F(Ipx, LocalTargetIsTheNodeOnTheOwnNetworkOnly) {
  struct row {
    uint8_t net0;
    uint8_t result;
  } rows[] = {{0, 0x00}, {5, 0xFA}};
  for (const row &c : rows) {
    uint8_t *target = mem + 2000;
    const uint8_t addr[12] = {0, 0, 0, c.net0, 1, 2, 3, 4, 5, 6, 0x65, 0x90};
    std::memcpy(target, addr, 12);
    std::memset(mem + 2100, 0, 6);
    EXPECT_EQ(c.result, Call(0x02, 0, 2000, 2100).eax & 0xFF);
    if (c.result == 0) {
      EXPECT_EQ(0, std::memcmp(mem + 2100, addr + 4, 6));
    }
  }
}
