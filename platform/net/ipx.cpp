// The IPX driver resident in DOS: found through INT 2Fh AX=7A00h (AL=FFh,
// the entry point in ES:DI), called far with the function number in BX.
// Event control blocks, IPX headers and packet data live in conventional
// memory where the program put them.
//
// The network: every stand-in process on this machine is one node of one
// IPX network (number 0) carried over UDP on the loopback interface.  All
// packets go to 127.255.255.255 on STANDIN_IPX_PORT, where every process
// receives them and keeps those for its own node or for all nodes.  The
// node number is STANDIN_IPX_NODE, else the process id.
//
// Nothing happens behind the program's back: waiting packets complete
// listening ECBs, and sends are marked done, only when the program calls
// the driver (relinquish control or any other function).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "platform/dos/realmode.h"
#include "platform/net/ipx.h"
#include "platform/settings.h"

namespace {
// Function numbers (BX).
enum {
  kOpenSocket = 0x00,
  kCloseSocket = 0x01,
  kGetLocalTarget = 0x02,
  kSendPacket = 0x03,
  kListenForPacket = 0x04,
  kGetInternetworkAddress = 0x09,
  kRelinquishControl = 0x0A,
};

// ECB offsets, and the IPX header's.
enum {
  kEcbInUse = 8,
  kEcbCompletion = 9,
  kEcbSocket = 10,
  kEcbImmediate = 28,
  kEcbFragmentCount = 34,
  kEcbFragments = 36,
  kHdrChecksum = 0,
  kHdrLength = 2,
  kHdrTransport = 4,
  kHdrDestNet = 6,
  kHdrDestNode = 10,
  kHdrDestSocket = 16,
  kHdrSrcNet = 18,
  kHdrSrcNode = 22,
  kHdrSrcSocket = 28,
  kHeaderSize = 30,
};
// In-use values and completion codes.
enum : uint8_t {
  kFree = 0x00,
  kListening = 0xFE,
  kSending = 0xFF,
  kDone = 0x00,
  kCancelled = 0xFC,
  kMalformed = 0xFD,
  kNoPath = 0xFA,
  kTableFull = 0xFE,
  kAlreadyOpen = 0xFF,
  kHardwareFailure = 0xFF,
};
const int kMaxSockets = 150;
const int kMaxFragments = 16;
const int kMaxPacket = 65507;  // the largest UDP datagram
const uint16_t kFirstDynamic = 0x4000, kLastDynamic = 0x7FFF;

struct ipx_state {
  bool up;
  int next_send_completion = -1;  // test hook: the next send's completion code
  std::vector<std::array<uint8_t, 6>> unreachable;  // test hook: no local target
  int udp = -1;
  uint16_t port;
  uint8_t node[6];
  std::map<uint16_t, std::deque<uint32_t>> sockets;  // socket -> listening ECBs
  std::vector<uint32_t> sending;                     // ECBs to mark done
  uint16_t next_dynamic = kFirstDynamic;
} ipx;

uint16_t Be16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
void PutBe16(uint8_t *p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
uint16_t Le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
// The word in a register holds a socket number in network order.
uint16_t FromNetWord(uint32_t reg) { return uint16_t(Reg_X(reg) >> 8 | Reg_X(reg) << 8); }

// Host address of linear memory the program named, or null when any of
// it lies outside the machine's memory.
uint8_t *Mem(uint32_t linear, uint32_t length) {
  if (!dpmi_linear_backed(linear, length)) return nullptr;
  return dpmi_linear_base() + linear;
}
uint32_t Linear(uint16_t seg, uint16_t off) { return uint32_t(seg) * 16 + off; }

struct fragment {
  uint8_t *data;
  uint32_t size;
};

// The ECB's fragment list, or false when it is malformed.
bool Fragments(uint32_t ecb, std::vector<fragment> *out) {
  uint8_t *e = Mem(ecb, kEcbFragments);
  if (!e) return false;
  int count = Le16(e + kEcbFragmentCount);
  if (count < 1 || count > kMaxFragments) return false;
  uint8_t *d = Mem(ecb + kEcbFragments, uint32_t(count) * 6);
  if (!d) return false;
  out->clear();
  for (int i = 0; i < count; i++, d += 6) {
    uint32_t size = Le16(d + 4);
    uint8_t *data = Mem(Linear(Le16(d + 2), Le16(d)), size);
    if (!data) return false;
    out->push_back(fragment{data, size});
  }
  return true;
}

void Complete(uint32_t ecb, uint8_t code) {
  if (uint8_t *e = Mem(ecb, kEcbFragments)) {
    e[kEcbCompletion] = code;
    e[kEcbInUse] = kFree;
  }
}

bool Start() {
  if (ipx.up) return true;
  int port = Plat_SettingInt("IPX_PORT", 21300);
  if (port <= 0 || port > 65535) port = 21300;
  long node = Plat_SettingInt("IPX_NODE", 0);
  if (node <= 0) node = getpid();
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int on = 1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(0x7FFFFFFF);  // 127.255.255.255
  if (s < 0 || setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
      bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    std::fprintf(stderr, "stand-in: the IPX network cannot use UDP port %d\n", port);
    if (s >= 0) close(s);
    return false;
  }
  ipx.udp = s;
  ipx.port = uint16_t(port);
  for (int i = 0; i < 6; i++) ipx.node[i] = uint8_t(uint64_t(node) >> (8 * (5 - i)));
  ipx.up = true;
  return true;
}

bool ForThisNode(const uint8_t *node) {
  static const uint8_t all[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  return std::memcmp(node, ipx.node, 6) == 0 || std::memcmp(node, all, 6) == 0;
}

// Hands one packet from the network to the first ECB listening on its
// socket; a packet nobody listens for is dropped, as on the wire.
void Deliver(const uint8_t *p, uint32_t n) {
  if (n < kHeaderSize) return;
  uint32_t length = Be16(p + kHdrLength);
  if (length < kHeaderSize || length > n) return;
  if (Be16(p + kHdrDestNet) != 0 || Be16(p + kHdrDestNet + 2) != 0) return;
  if (!ForThisNode(p + kHdrDestNode)) return;
  auto it = ipx.sockets.find(Be16(p + kHdrDestSocket));
  if (it == ipx.sockets.end() || it->second.empty()) return;
  uint32_t ecb = it->second.front();
  it->second.pop_front();
  std::vector<fragment> frags;
  if (!Fragments(ecb, &frags)) {
    Complete(ecb, kMalformed);
    return;
  }
  uint32_t at = 0;
  for (fragment &f : frags) {
    uint32_t take = std::min(f.size, length - at);
    std::memcpy(f.data, p + at, take);
    at += take;
  }
  uint8_t *e = Mem(ecb, kEcbFragments);
  std::memcpy(e + kEcbImmediate, p + kHdrSrcNode, 6);
  Complete(ecb, at < length ? kMalformed : kDone);
}

// The driver's work: sends finish, waiting packets are received.
void Service() {
  for (uint32_t ecb : ipx.sending) {
    uint8_t *e = Mem(ecb, kEcbFragments);
    if (e && e[kEcbInUse] == kSending) e[kEcbInUse] = kFree;
  }
  ipx.sending.clear();
  static std::vector<uint8_t> packet(kMaxPacket);
  for (int i = 0; i < 256; i++) {
    ssize_t n = recv(ipx.udp, packet.data(), packet.size(), 0);
    if (n < 0) break;
    Deliver(packet.data(), uint32_t(n));
  }
}

void OpenSocket(dpmi_regs &r) {
  uint16_t socket = FromNetWord(r.edx);
  if (socket == 0) {
    if (int(ipx.sockets.size()) >= kMaxSockets) {
      Reg_SetLo(r.eax, kTableFull);
      return;
    }
    while (ipx.sockets.count(ipx.next_dynamic))
      ipx.next_dynamic = ipx.next_dynamic == kLastDynamic ? kFirstDynamic : ipx.next_dynamic + 1;
    socket = ipx.next_dynamic;
  } else if (ipx.sockets.count(socket)) {
    Reg_SetLo(r.eax, kAlreadyOpen);
    return;
  } else if (int(ipx.sockets.size()) >= kMaxSockets) {
    Reg_SetLo(r.eax, kTableFull);
    return;
  }
  ipx.sockets[socket];
  Reg_SetX(r.edx, uint16_t(socket >> 8 | socket << 8));
  Reg_SetLo(r.eax, 0);
}

void CloseSocket(dpmi_regs &r) {
  auto it = ipx.sockets.find(FromNetWord(r.edx));
  if (it == ipx.sockets.end()) return;
  for (uint32_t ecb : it->second) Complete(ecb, kCancelled);
  ipx.sockets.erase(it);
}

void GetLocalTarget(dpmi_regs &r) {
  uint8_t *target = Mem(Linear(r.es, Reg_X(r.esi)), 12);
  uint8_t *immediate = Mem(Linear(r.es, Reg_X(r.edi)), 6);
  if (!target || !immediate) {
    Reg_SetLo(r.eax, kNoPath);
    return;
  }
  bool local = Be16(target) == 0 && Be16(target + 2) == 0;
  for (const auto &node : ipx.unreachable)
    if (std::memcmp(node.data(), target + 4, 6) == 0) local = false;
  if (!local) {
    Reg_SetLo(r.eax, kNoPath);
    return;
  }
  std::memcpy(immediate, target + 4, 6);
  Reg_SetX(r.ecx, 1);  // ticks to reach it
  Reg_SetLo(r.eax, 0);
}

void SendPacket(dpmi_regs &r) {
  uint32_t ecb = Linear(r.es, Reg_X(r.esi));
  uint8_t *e = Mem(ecb, kEcbFragments);
  if (!e) return;
  std::vector<fragment> frags;
  std::vector<uint8_t> packet;
  if (Fragments(ecb, &frags))
    for (fragment &f : frags) packet.insert(packet.end(), f.data, f.data + f.size);
  if (packet.size() < kHeaderSize || packet.size() > kMaxPacket) {
    Complete(ecb, kMalformed);
    return;
  }
  // The packet is what the fragments hold, unless the header already
  // says it is shorter.
  uint32_t length = Be16(packet.data() + kHdrLength);
  if (length >= kHeaderSize && length < packet.size()) packet.resize(length);
  uint8_t *h = packet.data();
  PutBe16(h + kHdrChecksum, 0xFFFF);
  PutBe16(h + kHdrLength, uint16_t(packet.size()));
  h[kHdrTransport] = 0;
  std::memset(h + kHdrSrcNet, 0, 4);
  std::memcpy(h + kHdrSrcNode, ipx.node, 6);
  std::memcpy(h + kHdrSrcSocket, e + kEcbSocket, 2);
  // Only the local network exists.
  if (Be16(h + kHdrDestNet) != 0 || Be16(h + kHdrDestNet + 2) != 0) {
    Complete(ecb, 0xFE);  // undeliverable
    return;
  }
  // Write back what went out, as the driver fills the header in place.
  if (frags[0].size >= kHeaderSize) std::memcpy(frags[0].data, h, kHeaderSize);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(ipx.port);
  a.sin_addr.s_addr = htonl(0x7FFFFFFF);
  bool sent = sendto(ipx.udp, h, packet.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof a) ==
              ssize_t(packet.size());
  e[kEcbCompletion] = sent ? kDone : kHardwareFailure;
  if (ipx.next_send_completion >= 0) {
    e[kEcbCompletion] = uint8_t(ipx.next_send_completion);
    ipx.next_send_completion = -1;
  }
  e[kEcbInUse] = kSending;
  ipx.sending.push_back(ecb);
}

void ListenForPacket(dpmi_regs &r) {
  uint32_t ecb = Linear(r.es, Reg_X(r.esi));
  uint8_t *e = Mem(ecb, kEcbFragments);
  if (!e) return;
  auto it = ipx.sockets.find(Be16(e + kEcbSocket));
  if (it == ipx.sockets.end()) {
    Reg_SetLo(r.eax, 0xFF);  // socket not open
    return;
  }
  e[kEcbInUse] = kListening;
  e[kEcbCompletion] = 0;
  it->second.push_back(ecb);
  Reg_SetLo(r.eax, 0);
}

void GetInternetworkAddress(dpmi_regs &r) {
  if (uint8_t *out = Mem(Linear(r.es, Reg_X(r.esi)), 10)) {
    std::memset(out, 0, 4);
    std::memcpy(out + 4, ipx.node, 6);
  }
}

void Entry(dpmi_regs &r) {
  if (!ipx.up) return;
  switch (Reg_X(r.ebx)) {
    case kOpenSocket: OpenSocket(r); break;
    case kCloseSocket: CloseSocket(r); break;
    case kGetLocalTarget: GetLocalTarget(r); break;
    case kSendPacket: SendPacket(r); break;
    case kListenForPacket: ListenForPacket(r); break;
    case kGetInternetworkAddress: GetInternetworkAddress(r); break;
    default: break;
  }
  Service();
}

uint32_t entry_point;

bool InstallationCheck(dpmi_regs &r) {
  if (Reg_X(r.eax) != 0x7A00) return false;
  if (!Plat_SettingInt("IPX", 0) || !Start()) return true;  // AL stays 00h: not installed
  Reg_SetLo(r.eax, 0xFF);
  r.es = uint16_t(entry_point >> 16);
  Reg_SetX(r.edi, uint16_t(entry_point));
  return true;
}
}  // namespace

void ipx_standin_next_send_completion(int code) { ipx.next_send_completion = code; }

void ipx_standin_refuse_target(const uint8_t *node, bool refuse) {
  std::array<uint8_t, 6> n;
  std::memcpy(n.data(), node, 6);
  auto &list = ipx.unreachable;
  list.erase(std::remove(list.begin(), list.end(), n), list.end());
  if (refuse) list.push_back(n);
}

void Ipx_Register() {
  entry_point = rm_register_farcall(Entry);
  rm_register_service(0x2F, InstallationCheck);
}
