// The client's UDP socket on the TCP/IP stack: one non-blocking datagram
// socket, whole packets read into net_message and written to an address.
#include "bvclient/udp.h"

#include <cctype>
#include <cstring>

#include "bvclient/protocol.h"
#include "core/common.h"
#include "core/console.h"
#include "core/sys.h"
#include "platform/net/sockets.h"

// NET_Init starts the stack, has UDP_OpenSocket make the socket and points net_message at
// net_packet, so it must run before packets can move. NET_GetPacket and NET_SendPacket then work
// through net_socket and do nothing while it is 0. A successful read replaces the packet bytes,
// net_message.used and net_last_sender together, so a packet must be used up before the next read.
// Ports stay in network order inside udpaddress and are swapped only where text or a plain number
// comes in or goes out.
udpaddress net_last_sender;
udpaddress net_local_address;
int32_t net_socket;
sizebuf net_message;
static uint8_t net_packet[MAX_UDP_PACKET];

static void ToSockaddr(const udpaddress &a, tcp_sockaddr_in *s) {
  std::memset(s, 0, sizeof *s);
  s->sin_family = TCP_AF_INET;
  s->sin_port = a.port;
  std::memcpy(&s->sin_addr, a.ip, 4);
}

static void FromSockaddr(const tcp_sockaddr_in &s, udpaddress *a) {
  std::memcpy(a->ip, &s.sin_addr, 4);
  a->port = s.sin_port;
  a->pad = 0;
}

// Swaps the two bytes: 27500 is 0x6B6C and becomes 0x6C6B.
static uint16_t ToNetworkOrder(int port) {
  uint16_t p = uint16_t(port);
  return uint16_t((p >> 8) | (p << 8));
}

static int FromNetworkOrder(uint16_t port) { return ((port & 0xFF) << 8) | (port >> 8); }

const char *NET_AddressText(const udpaddress &a) {
  static char text[32];
  Com_sprintf(text, sizeof text, "%i.%i.%i.%i:%i", a.ip[0], a.ip[1], a.ip[2], a.ip[3],
              FromNetworkOrder(a.port));
  return text;
}

// Four decimal octets separated by dots, nothing after them.
static bool ParseDotted(const char *text, uint8_t ip[4]) {
  const char *p = text;
  for (int i = 0; i < 4; i++) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    int value = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
      value = value * 10 + (*p++ - '0');
      // Tested after each digit, so value never passes 2559 and a long run of digits cannot
      // overflow it.
      if (value > 255) return false;
    }
    ip[i] = uint8_t(value);
    // Three dots are required: "10.0.0" fails here because its end is not a dot.
    if (i < 3 && *p++ != '.') return false;
  }
  return *p == 0;
}

int UDP_ParseAddress(const char *text, udpaddress *address) {
  char copy[256];
  Str_AssignBounded(copy, text ? text : "", sizeof copy);
  int port = 0;
  if (char *colon = std::strchr(copy, ':')) {
    *colon = 0;
    port = Str_ToInt(colon + 1);
    // Checked before the narrowing to 16 bits, which would turn 65536 into port 0.
    if (port < 0 || port > 65535) return 0;
  }
  udpaddress result = {};
  // A host that begins with a digit is never looked up by name, so "4host" fails in ParseDotted.
  if (!std::isdigit(static_cast<unsigned char>(copy[0]))) {
    tcp_hostent *h = copy[0] ? tcp_gethostbyname(copy) : nullptr;
    if (!h || !h->h_addr_list || !h->h_addr_list[0]) return 0;
    std::memcpy(result.ip, h->h_addr_list[0], 4);
  } else if (!ParseDotted(copy, result.ip)) {
    return 0;
  }
  result.port = ToNetworkOrder(port);
  *address = result;
  return 1;
}

int UDP_SameAddress(const udpaddress &a, const udpaddress &b) {
  return !std::memcmp(a.ip, b.ip, 4) && a.port == b.port;
}

int UDP_AddressAllowed(const udpaddress &) { return 1; }

// On a non-blocking socket the first only means nothing is waiting; the second can report that an
// earlier datagram found no listener.
static bool QuietError(int error) {
  return error == TCP_EWOULDBLOCK || error == TCP_ECONNREFUSED;
}

int NET_GetPacket() {
  if (!net_socket) return 0;
  tcp_sockaddr_in from = {};
  int fromlength = sizeof from;
  int length = tcp_recvfrom(net_socket, net_packet, sizeof net_packet, 0, &from, &fromlength);
  if (length < 0) {
    if (!QuietError(tcp_errno)) Con_PlainMessage("NET_GetPacket: %s\n", tcp_strerror(tcp_errno));
    return 0;
  }
  // An empty datagram counts as no packet and leaves net_last_sender alone.
  if (length == 0) return 0;
  net_message.used = length;
  FromSockaddr(from, &net_last_sender);
  return length;
}

void NET_SendPacket(int length, const void *data, const udpaddress &to) {
  if (!net_socket) return;
  tcp_sockaddr_in address;
  ToSockaddr(to, &address);
  if (tcp_sendto(net_socket, data, length, 0, &address, sizeof address) < 0 &&
      !QuietError(tcp_errno))
    Con_PlainMessage("NET_SendPacket: %s\n", tcp_strerror(tcp_errno));
}

int UDP_OpenSocket(int port) {
  int s = tcp_socket(TCP_AF_INET, TCP_SOCK_DGRAM, TCP_IPPROTO_UDP);
  if (s < 0) {
    Con_PlainMessage("ERROR: UDP_OpenSocket: socket: %s", tcp_strerror(tcp_errno));
    return 0;
  }
  unsigned long nonblocking = 1;
  // Without this, NET_GetPacket would wait inside tcp_recvfrom until a packet came.
  if (tcp_ioctlsocket(s, TCP_FIONBIO, &nonblocking) < 0) {
    Con_PlainMessage("ERROR: UDP_OpenSocket: ioctl FIONBIO: %s\n", tcp_strerror(tcp_errno));
    tcp_closesocket(s);
    return 0;
  }
  tcp_sockaddr_in address = {};
  address.sin_family = TCP_AF_INET;
  address.sin_addr = TCP_INADDR_ANY;
  int ip = COM_ArgIndex("-ip");
  if (ip && ip + 1 < COM_ArgTotal()) {
    address.sin_addr = tcp_inet_addr(COM_ArgText(ip + 1));
    Con_PlainMessage("Binding to IP Interface Address of %s\n", tcp_inet_ntoa(address.sin_addr));
  }
  // Port 0 lets the stack pick a free port, which NET_Init reads back with tcp_getsockname.
  address.sin_port = port == -1 ? 0 : ToNetworkOrder(port);
  if (tcp_bind(s, &address, sizeof address) < 0)
    Sys_Fatal("UDP_OpenSocket: bind: %s\n", tcp_strerror(tcp_errno));
  return s;
}

void NET_Init(int port) {
  int saved = tcp_exit_on_failure;
  tcp_exit_on_failure = 0;
  int code = tcp_startup(0, 0);
  tcp_exit_on_failure = saved;
  if (code) Con_PlainMessage("WATTCP initialization failed (%s)", tcp_startup_error_text(code));

  net_socket = UDP_OpenSocket(port);
  net_message = {};
  net_message.bytes = net_packet;
  net_message.capacity = sizeof net_packet;

  char name[256] = {};
  // The last byte stays zero, so a cut-off name still ends.
  tcp_gethostname(name, sizeof name - 1);
  UDP_ParseAddress(name, &net_local_address);
  if (net_socket) {
    tcp_sockaddr_in bound = {};
    int length = sizeof bound;
    if (tcp_getsockname(net_socket, &bound, &length) < 0)
      Sys_Fatal("NET_Init: getsockname: %s\n", tcp_strerror(tcp_errno));
    // Set after UDP_ParseAddress, which writes the whole address with port 0; both sides are in
    // network order, so nothing is swapped.
    net_local_address.port = bound.sin_port;
  }
  Con_PlainMessage("IP address %s\n", NET_AddressText(net_local_address));
  Con_PlainMessage("WATTCP Initialized\n");
}

void UDP_Terminate() {
  if (net_socket) tcp_closesocket(net_socket);
  // Makes a second call harmless and stops further reads and sends.
  net_socket = 0;
}
