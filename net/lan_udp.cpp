// UDP sockets through the TCP/IP kit's BSD-socket interface.  The kit is
// called "WATTCP" in the messages.
#include "net/lan_udp.h"

#include <cstring>

#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "platform/net/sockets.h"

// Implements the datagram driver's table of LAN operations on non-blocking IPv4 UDP sockets, each
// call reaching the kit through a netaddress that doubles as a socket address. UDP_Init has to
// succeed first: it finds the machine's address, starts the stack, opens the control socket and
// prepares the broadcast address the others use. Listening adds an accept socket on net_port,
// which UDP_CheckIncoming polls; the caller then takes the packet with UDP_Read. The sockets and
// own address are kept in one static record, so there is a single instance of the driver.
lantransport udp_transport = {
    "Waterloo TCP",     0,                 0,                  LAN_MAX_PACKET,
    UDP_Init,           UDP_Shutdown,      UDP_Listen,         UDP_OpenSocket,
    UDP_CloseSocket,    UDP_ConnectSocket, UDP_CheckIncoming,  UDP_Read,
    UDP_Write,          UDP_Broadcast,     UDP_FormatAddress,  UDP_ParseAddress,
    UDP_LocalAddress,   UDP_NameOfAddress, UDP_AddressOfName,  UDP_CompareAddress,
    UDP_FetchPort,      UDP_StorePort,
};

static struct {
  uint32_t own_address;  // network order
  int control_socket = -1;
  int accept_socket = -1;
  int broadcast_socket = -1;  // the one socket made broadcast-capable, or -1
  netaddress broadcast;
} udp;

static const uint32_t kLoopback = 0x0100007F;  // 127.0.0.1 in network order

const char *UDP_ErrorText() { return tcp_strerror(tcp_errno); }

// Reinterprets in place, without a copy, so both types must agree in layout; the assertion below
// checks only their size.
static tcp_sockaddr_in *Kit(netaddress *a) { return reinterpret_cast<tcp_sockaddr_in *>(a); }
static_assert(sizeof(tcp_sockaddr_in) == sizeof(netaddress));

// The own address from the host name, and hostname from it while it is
// still the default.
static void FindOwnAddress() {
  char name[256];
  // Loopback stays in place when either lookup below fails, so own_address is never left unset.
  udp.own_address = kLoopback;
  if (tcp_gethostname(name, sizeof name) != 0) {
    Con_PlainMessage("UDP_Init: WARNING: gethostname failed (%s)\n", UDP_ErrorText());
    return;
  }
  // A host name that fills the buffer may come back without a terminator.
  name[sizeof name - 1] = 0;
  if (tcp_hostent *h = tcp_gethostbyname(name); h && h->h_addr_list[0])
    std::memcpy(&udp.own_address, h->h_addr_list[0], 4);
  else
    Con_PlainMessage("UDP_Init: WARNING: gethostbyname failed (%s)\n", tcp_hstrerror(tcp_h_errno));
  if (cvar_hostname && !Str_Differs(cvar_hostname->text, "UNNAMED")) {
    // The name is cut to 15 characters and a NUL before it becomes the cvar's value.
    char cut[16];
    Str_AssignBounded(cut, name, sizeof cut);
    Cvar_Assign("hostname", cut);
  }
}

int UDP_Init() {
  if (COM_ArgIndex("-noudp")) return -1;
  if (net_tcpip_available) {
    Con_PlainMessage("Skipping WATTCP (BWTCP present)\n");
    return -1;
  }
  if (net_ipx_available) {
    Con_PlainMessage("Skipping WATTCP (IPX present)\n");
    return -1;
  }
  FindOwnAddress();

  int exit_on_failure = tcp_exit_on_failure;
  // With the flag cleared, a failed start comes back as a code and the game can go on without UDP;
  // the caller's setting is restored right after.
  tcp_exit_on_failure = 0;
  int code = tcp_startup(0, 0);
  tcp_exit_on_failure = exit_on_failure;
  if (code != 0) {
    Con_PlainMessage("WATTCP initialization failed (%s)", tcp_startup_error_text(code));
    return -1;
  }

  udp.accept_socket = -1;
  udp.broadcast_socket = -1;
  udp.control_socket = UDP_OpenSocket(0);
  if (udp.control_socket == -1) {
    Con_PlainMessage("UDP_Init: Unable to open control socket, UDP disabled\n");
    return -1;
  }
  LAN_SetIP(&udp.broadcast, 0xFFFFFFFF, 0);
  LAN_StoreIPPort(&udp.broadcast, net_port);

  netaddress own;
  UDP_LocalAddress(udp.control_socket, &own);
  Str_AssignBounded(net_tcpip_address_text, UDP_FormatAddress(&own), NET_NAMELEN);
  if (char *colon = const_cast<char *>(Str_FindLast(net_tcpip_address_text, ':'))) *colon = 0;
  Con_PlainMessage("WATTCP Initialized\n");
  net_tcpip_available = 1;
  return udp.control_socket;
}

void UDP_Shutdown() {
  UDP_Listen(0);
  UDP_CloseSocket(udp.control_socket);
  udp.control_socket = -1;
  net_tcpip_available = 0;
  net_tcpip_address_text[0] = 0;
}

void UDP_Listen(int state) {
  if (state) {
    // Repeated calls with the same state do nothing, so the accept socket is opened and closed
    // once.
    if (udp.accept_socket != -1) return;
    udp.accept_socket = UDP_OpenSocket(net_port);
    if (udp.accept_socket == -1) Sys_Fatal("UDP_Listen: Unable to open accept socket\n");
    return;
  }
  if (udp.accept_socket == -1) return;
  UDP_CloseSocket(udp.accept_socket);
  udp.accept_socket = -1;
}

int UDP_OpenSocket(int port) {
  int s = tcp_socket(TCP_AF_INET, TCP_SOCK_DGRAM, TCP_IPPROTO_UDP);
  if (s == -1) {
    Con_PlainMessage("ERROR: UDP_OpenSocket: socket: %s", UDP_ErrorText());
    return -1;
  }
  unsigned long on = 1;
  // UDP_Read and UDP_CheckIncoming are polled, and a blocking socket would stall the program until
  // a packet came.
  if (tcp_ioctlsocket(s, TCP_FIONBIO, &on) == -1) {
    Con_PlainMessage("ERROR: UDP_OpenSocket: ioctl FIONBIO: %s\n", UDP_ErrorText());
    tcp_closesocket(s);
    return -1;
  }
  netaddress any;
  LAN_SetIP(&any, TCP_INADDR_ANY, 0);
  LAN_StoreIPPort(&any, port);
  if (tcp_bind(s, Kit(&any), sizeof any) == -1) {
    tcp_closesocket(s);
    return -1;
  }
  return s;
}

int UDP_CloseSocket(int socket) {
  // Socket numbers can be reused. A stale entry would let a new socket with the same number skip
  // the broadcast option, or make a broadcast on a different one fatal.
  if (socket == udp.broadcast_socket) udp.broadcast_socket = -1;
  return tcp_closesocket(socket);
}

// Nothing to do: UDP_Write names the destination with every datagram.
int UDP_ConnectSocket(int, netaddress *) { return 0; }

int UDP_CheckIncoming() {
  if (udp.accept_socket == -1) return -1;
  unsigned long waiting = 0;
  if (tcp_ioctlsocket(udp.accept_socket, TCP_FIONREAD, &waiting) == -1)
    Sys_Fatal("UDP: ioctlsocket (FIONREAD) failed\n");
  if (waiting) return udp.accept_socket;
  // FIONREAD gives the size of the next datagram: an empty one would hold
  // the queue up, so it is taken out.
  uint8_t none;
  // With nothing queued this fails at once, as the socket is non-blocking, and the result is
  // ignored either way.
  tcp_recv(udp.accept_socket, &none, 0, 0);
  return -1;
}

int UDP_Read(int socket, uint8_t *buffer, int max, netaddress *from) {
  tcp_sockaddr_in sender{};
  int length = sizeof sender;
  int n = tcp_recvfrom(socket, buffer, max, 0, &sender, &length);
  // A refused connection is a late ICMP answer to an earlier send, not a fault of this socket, so
  // it counts as nothing received.
  if (n == -1) return tcp_errno == TCP_EWOULDBLOCK || tcp_errno == TCP_ECONNREFUSED ? 0 : -1;
  if (from) std::memcpy(from, &sender, sizeof *from);
  return n;
}

int UDP_Write(int socket, const uint8_t *buffer, int length, netaddress *to) {
  int n = tcp_sendto(socket, buffer, length, 0, Kit(to), sizeof *to);
  // A full send queue reports 0 bytes, which tells the caller to try later; other errors stay -1.
  if (n == -1 && tcp_errno == TCP_EWOULDBLOCK) return 0;
  return n;
}

int UDP_Broadcast(int socket, const uint8_t *buffer, int length) {
  // The broadcast option is set on the first broadcast only; later ones from the same socket go
  // straight to the write.
  if (socket != udp.broadcast_socket) {
    if (udp.broadcast_socket != -1) Sys_Fatal("Attempted to use multiple broadcasts sockets\n");
    int on = 1;
    if (tcp_setsockopt(socket, TCP_SOL_SOCKET, TCP_SO_BROADCAST, &on, sizeof on) == -1) {
      Con_PlainMessage("Unable to make socket broadcast capable\n");
      return -1;
    }
    udp.broadcast_socket = socket;
  }
  return UDP_Write(socket, buffer, length, &udp.broadcast);
}

const char *UDP_FormatAddress(const netaddress *a) { return LAN_FormatIP(a); }
int UDP_ParseAddress(const char *text, netaddress *a) { return LAN_ParseIP(text, a); }

int UDP_LocalAddress(int socket, netaddress *a) {
  tcp_sockaddr_in own{};
  int length = sizeof own;
  tcp_getsockname(socket, &own, &length);
  std::memcpy(a, &own, sizeof *a);
  a->family = TCP_AF_INET;
  uint32_t ip = LAN_IPOf(a);
  if (ip == 0 || ip == kLoopback) std::memcpy(a->data + 2, &udp.own_address, 4);
  return 0;
}

int UDP_NameOfAddress(const netaddress *a, char *text) {
  uint32_t ip = LAN_IPOf(a);
  if (tcp_hostent *h = tcp_gethostbyaddr(&ip, 4, TCP_AF_INET)) {
    Str_AssignBounded(text, h->h_name, NET_NAMELEN);
    return 0;
  }
  // Without a reverse name the numeric text, port included, stands in, so the call succeeds either
  // way.
  Str_AssignBounded(text, UDP_FormatAddress(a), NET_NAMELEN);
  return 0;
}

int UDP_AddressOfName(const char *text, netaddress *a) {
  if (text[0] >= '0' && text[0] <= '9') return LAN_PartialIPAddress(text, udp.own_address, a);
  tcp_hostent *h = tcp_gethostbyname(text);
  if (!h || !h->h_addr_list[0]) return -1;
  uint32_t ip;
  std::memcpy(&ip, h->h_addr_list[0], 4);
  LAN_SetIP(a, ip, 0);
  LAN_StoreIPPort(a, net_port);
  return 0;
}

int UDP_CompareAddress(const netaddress *a, const netaddress *b) { return LAN_CompareIP(a, b); }
int UDP_FetchPort(const netaddress *a) { return LAN_FetchIPPort(a); }
int UDP_StorePort(netaddress *a, int port) { return LAN_StoreIPPort(a, port); }
