// Arbitrary packets for the datagram driver: to a listening server's
// accept socket and to a connection's socket, on the server's side and on
// a client's.  A LAN driver of the fuzzer stands in for the network: its
// Read hands out the input, cut into packets, and its writes go nowhere.
//
// Input: byte 0 picks the connection (bit 0: the client's, else the
// server's).  Then packets, each a byte of flags (bit 0: to the accept
// socket, bit 1: from a third address), a 16-bit length low byte first
// and that many bytes.  Every run must end normally: no LAN host can end
// the program.
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"
#include "net/datagram.h"
#include "net/net.h"
#include "sim/server.h"

namespace {
struct fatal {};
void Trap(const char *) { throw fatal{}; }

enum { CONTROL = 1, ACCEPT = 2, FIRST_CONNECTION = 3, SERVER_PORT = 26000 };

struct packet {
  int socket;
  netaddress from;
  std::vector<uint8_t> bytes;
};
std::deque<packet> waiting;
int next_socket;
netaddress peer, third;

netaddress Address(uint32_t ip, int port) {
  netaddress a;
  LAN_SetIP(&a, ip, 0);
  LAN_StoreIPPort(&a, port);
  return a;
}

int Init() { return CONTROL; }
void Nothing() {}
void Listen(int) {}
int Open(int) { return next_socket++; }
int Close(int) { return 0; }
int Connect(int, netaddress *) { return 0; }
int Incoming() {
  return !waiting.empty() && waiting.front().socket == ACCEPT ? ACCEPT : -1;
}
int Read(int socket, uint8_t *buffer, int max, netaddress *from) {
  if (waiting.empty() || waiting.front().socket != socket) return 0;
  packet p = std::move(waiting.front());
  waiting.pop_front();
  int n = int(p.bytes.size()) < max ? int(p.bytes.size()) : max;
  if (n) std::memcpy(buffer, p.bytes.data(), size_t(n));
  if (from) *from = p.from;
  return n;
}
int Write(int, const uint8_t *, int length, netaddress *) { return length; }
int Broadcast(int, const uint8_t *, int length) { return length; }
int Local(int socket, netaddress *a) {
  *a = Address(0x0200007F, socket == ACCEPT ? SERVER_PORT : 1000 + socket);
  return 0;
}
int NameOf(const netaddress *a, char *text) {
  Str_AssignBounded(text, LAN_FormatIP(a), NET_NAMELEN);
  return 0;
}
int AddressOf(const char *text, netaddress *a) { return LAN_PartialIPAddress(text, 0x0200007F, a); }

lantransport fuzz_lan = {
    "Fuzz",     0,          0,        LAN_MAX_PACKET, Init,           Nothing,
    Listen,     Open,       Close,    Connect,        Incoming,       Read,
    Write,      Broadcast,  LAN_FormatIP, LAN_ParseIP, Local,         NameOf,
    AddressOf,  LAN_CompareIP, LAN_FetchIPPort, LAN_StoreIPPort,
};

std::vector<clientslot> slots(4);
int mark;

void Start() {
  static std::vector<uint8_t> heap(8 << 20);
  Memory_Init(heap.data(), static_cast<int>(heap.size()));
  Sys_SetFatalTrap(Trap);
  Cbuf_Startup();
  Cmd_Startup();
  Cvar_Startup();
  for (const char *name : {"deathmatch", "coop"}) Cvar_Declare(name, "0", 0);
  svs = {4, 4, slots.data(), 0, 0};
  static const char *argv[] = {"brdos", "-noipx"};
  COM_SetupArgs(2, argv);
  net_landrivers[LAN_UDP] = &fuzz_lan;
  cls.state = ca_serveronly;  // listening
  NET_Init();
  cls.state = ca_offline;
  peer = Address(0x0300007F, 27001);
  third = Address(0x0400007F, 27001);
  mark = Hunk_TakeLowMark();
}

void Queue(int socket, const netaddress &from, std::vector<uint8_t> bytes) {
  waiting.push_back(packet{socket, from, std::move(bytes)});
}

std::vector<uint8_t> Accept(int port) {
  std::vector<uint8_t> p = {0x80, 0, 0, 9, NETCTL_ACCEPT};
  for (int i = 0; i < 4; i++) p.push_back(uint8_t(port >> (8 * i)));
  return p;
}

// The connection the input talks to: one the server accepts, or one the
// client makes to a server that accepts at once.
bsocket *Connection(bool client) {
  waiting.clear();
  next_socket = FIRST_CONNECTION;
  net_driver_index = 1;
  if (client) {
    netaddress server = Address(0x0300007F, SERVER_PORT);
    Queue(FIRST_CONNECTION, server, Accept(27001));
    return Datagram_Connect("127.0.0.3");
  }
  Queue(ACCEPT, peer, {0x80, 0, 0, 12, NETCTL_CONNECT, 'B', 'R', 'E', 'L', 'K', 0, 3});
  return NET_CheckIncoming();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool started = false;
  if (!started) {
    Start();
    started = true;
  }
  if (size < 1) return 0;
  try {
    bsocket *sock = Connection(data[0] & 1);
    if (!sock) __builtin_trap();
    int socket = sock->socket;
    for (size_t at = 1; at + 3 <= size;) {
      int flags = data[at];
      size_t length = size_t(data[at + 1] | data[at + 2] << 8);
      at += 3;
      if (length > size - at) length = size - at;
      Queue(flags & 1 ? ACCEPT : socket, flags & 2 ? third : peer,
            std::vector<uint8_t>(data + at, data + at + length));
      at += length;
    }
    while (!waiting.empty() && !sock->disconnected) {
      if (waiting.front().socket == ACCEPT) {
        if (bsocket *extra = NET_CheckIncoming()) NET_CloseConnection(extra);
        if (!waiting.empty() && waiting.front().socket == ACCEPT) waiting.pop_front();
        continue;
      }
      if (NET_GetMessage(sock) == -1) break;
    }
    NET_ReadyToSend(sock);
    NET_CloseConnection(sock);
  } catch (const fatal &) {
    __builtin_trap();  // nothing a LAN host sends may end the program
  } catch (const host_abort &) {
  }
  while (NET_FirstActive()) NET_CloseConnection(NET_FirstActive());
  waiting.clear();
  return 0;
}
