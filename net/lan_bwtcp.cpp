// UDP sockets through the DOS TCP/IP driver.  The control device
// "ETHDEV27" describes the interface; each socket is an open handle of
// "UDP-IP10", driven with DOS open, read, write, close and IOCTL calls
// whose data passes through one transfer buffer in conventional memory.
#include "net/lan_bwtcp.h"

#include <algorithm>
#include <cstring>

#include "core/common.h"
#include "core/console.h"
#include "core/dos.h"
#include "core/sys.h"

lantransport bwtcp_transport = {
    "Beame & Whiteside TCP/IP", 0,                0,                BW_MAX_PACKET,
    BW_Init,                    BW_Shutdown,      BW_Listen,        BW_OpenSocket,
    BW_CloseSocket,             BW_ConnectSocket, BW_CheckIncoming, BW_ReadPacket,
    BW_Write,                   BW_Broadcast,     BW_FormatAddress, BW_ParseAddress,
    BW_LocalAddress,            BW_NameOfAddress, BW_AddressOfName, BW_CompareAddress,
    BW_FetchPort,               BW_StorePort,
};

int32_t bw_next_port = 1024;

namespace {
enum {
  INTERFACE_RECORD = 43,
  IF_ADDRESS = 12,
  IF_MASKBITS = 18,
  SOCKET_RECORD = 11,
  // A received packet: the UDP header's offset, the sender, and in the
  // UDP header the source port, the UDP length and the data.
  RECV_UDP_OFFSET = 6,
  RECV_SENDER = 26,
  RECV_MIN = RECV_SENDER + 4,
  UDP_PORT = 0,
  UDP_LENGTH = 4,
  UDP_HEADER = 8,
  // A packet to send.
  SEND_PORT = 2,
  SEND_LENGTH = 4,
  SEND_ADDRESS = 6,
  RAW_MODE = 0x0060,
  FIRST_PORT = 1024,
  LAST_PORT = 4095,
  BIND_ATTEMPTS = LAST_PORT - FIRST_PORT + 1,  // 3072
};

struct {
  uint8_t *buffer;  // the transfer buffer, at offset 0 of its segment
  uint16_t segment;
  uint32_t own_address;  // network order, as all three
  uint32_t mask;
  uint32_t broadcast;
  int control_socket = -1;
  int accept_socket = -1;
} bw;

uint16_t Le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
void PutLe16(uint8_t *p, int v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// INT 21h with the registers given and DS the transfer buffer's segment;
// false when the device reported a failure.
bool Dos(uint16_t ax, int bx, int cx = 0, int dx = 0) {
  std::memset(&dos_sharedregs, 0, sizeof dos_sharedregs);
  dos_sharedregs.eax = ax;
  dos_sharedregs.ebx = uint16_t(bx);
  dos_sharedregs.ecx = uint16_t(cx);
  dos_sharedregs.edx = uint16_t(dx);
  dos_sharedregs.ds = bw.segment;
  return dos_realint(0x21) == 0;
}
uint16_t Ax() { return Reg_X(dos_sharedregs.eax); }
bool Ready() { return Reg_Lo(dos_sharedregs.eax) == 0xFF; }

// The number a failed call's error character stands for.
unsigned LastError() {
  switch (Reg_Lo(dos_sharedregs.eax)) {
    case '2': return 53;
    case '3': return 56;
    case '4':
    case '5': return 57;
    case '6': return 60;
    case '7': return 61;
    case '8': return 59;
    case '9': return 35;
    case ':': return 58;
    default: return 5;
  }
}

int OpenDevice(const char *name) {
  Str_Assign(reinterpret_cast<char *>(bw.buffer), name);
  return Dos(0x3D42, 0) ? Ax() : -1;
}
void CloseHandle(int handle) { Dos(0x3E00, handle); }

// Writes a control string to the socket's control channel.
bool Control(int socket, const uint8_t *text, int length) {
  std::memcpy(bw.buffer, text, size_t(length));
  return Dos(0x4403, socket, length);
}

bool Bind(int socket, int port) {
  const uint8_t bind[3] = {0x00, uint8_t(port), uint8_t(port >> 8)};
  return Control(socket, bind, 3);
}

// The mask of the bit count's prefix in network order: the count is held
// to 0..32.
uint32_t PrefixMask(int bits) {
  bits = std::clamp(bits, 0, 32);
  uint32_t host = bits == 0 ? 0 : 0xFFFFFFFFu << (32 - bits);
  const uint8_t bytes[4] = {uint8_t(host >> 24), uint8_t(host >> 16), uint8_t(host >> 8),
                            uint8_t(host)};
  uint32_t mask;
  std::memcpy(&mask, bytes, 4);
  return mask;
}

int NotDetected() {
  Con_PlainMessage("Beame & Whiteside TCP/IP not detected\n");
  dos_freememory(bw.buffer);
  bw.buffer = nullptr;
  return -1;
}

// Reads the interface record from the control device: false when it
// cannot be opened or read.
bool ReadInterface() {
  int h = OpenDevice("ETHDEV27");
  if (h == -1) return false;
  Dos(0x4401, h, 0, RAW_MODE);
  bool read = Dos(0x3F00, h, INTERFACE_RECORD) && Ax() > IF_MASKBITS;
  if (read) {
    std::memcpy(&bw.own_address, bw.buffer + IF_ADDRESS, 4);
    bw.mask = PrefixMask(bw.buffer[IF_MASKBITS]);
    bw.broadcast = bw.own_address | ~bw.mask;
  }
  CloseHandle(h);
  return read;
}

// Sends one packet of data to the port and address (network order);
// failure names the operation in its message.
int Send(int socket, const uint8_t *data, int length, int port, uint32_t address,
         const char *failure) {
  if (!Dos(0x4407, socket) || !Ready()) return 0;
  if (length < 0 || length > BW_MAX_PACKET) {
    Con_PlainMessage("BW UDP write packet too large: %u\n", unsigned(length));
    return -1;
  }
  std::memset(bw.buffer, 0, BW_SEND_HEADER);
  PutLe16(bw.buffer + SEND_PORT, port);
  PutLe16(bw.buffer + SEND_LENGTH, length);
  std::memcpy(bw.buffer + SEND_ADDRESS, &address, 4);
  std::memcpy(bw.buffer + BW_SEND_HEADER, data, size_t(length));
  bw.buffer[BW_SEND_HEADER + length] = 0;
  if (!Dos(0x4000, socket, length + BW_SEND_HEADER + 1)) {
    Con_PlainMessage(failure, LastError());
    return -1;
  }
  return length;
}
}  // namespace

uint32_t BW_Mask() { return bw.mask; }
uint32_t BW_BroadcastAddress() { return bw.broadcast; }

int BW_Init() {
  if (COM_ArgIndex("-noudp")) return -1;
  bw.buffer = static_cast<uint8_t *>(dos_getmemory(BW_TRANSFER_SIZE));
  if (!bw.buffer) Sys_Fatal("not enough low memory\n");
  bw.segment = uint16_t(dos_near_to_segoff(bw.buffer) >> 16);
  if (!ReadInterface()) return NotDetected();

  bw_next_port = FIRST_PORT;
  bw.accept_socket = -1;
  bw.control_socket = BW_OpenSocket(0);
  if (bw.control_socket == -1) {
    dos_freememory(bw.buffer);
    bw.buffer = nullptr;
    Con_DevMessage(DEVFLAG_NET, "BW_Init unable to open control socket; disabled\n");
    return -1;
  }
  netaddress own;
  BW_LocalAddress(bw.control_socket, &own);
  Str_AssignBounded(net_tcpip_address_text, BW_FormatAddress(&own), NET_NAMELEN);
  if (char *colon = const_cast<char *>(Str_FindLast(net_tcpip_address_text, ':'))) *colon = 0;
  Con_PlainMessage("BW_Init: UDP initialized\n");
  net_tcpip_available = 1;
  return bw.control_socket;
}

void BW_Shutdown() {
  BW_Listen(0);
  BW_CloseSocket(bw.control_socket);
  bw.control_socket = -1;
  dos_freememory(bw.buffer);
  bw.buffer = nullptr;
  net_tcpip_available = 0;
  net_tcpip_address_text[0] = 0;
}

void BW_Listen(int state) {
  if (state) {
    if (bw.accept_socket != -1) return;
    bw.accept_socket = BW_OpenSocket(net_port);
    if (bw.accept_socket == -1) Sys_Fatal("BW_Listen: Unable to open accept socket\n");
    return;
  }
  if (bw.accept_socket == -1) return;
  BW_CloseSocket(bw.accept_socket);
  bw.accept_socket = -1;
}

int BW_OpenSocket(int port) {
  int h = OpenDevice("UDP-IP10");
  if (h == -1) {
    Con_PlainMessage("BW_OpenSocket failed: %u\n", LastError());
    return -1;
  }
  Dos(0x4401, h, 0, RAW_MODE);
  static const uint8_t reuse[] = {0x06, 0x80}, nonblocking[] = {0x05, 0x01};
  const char *failed = !Control(h, reuse, 2)         ? "BW_OpenSocket ioctl(reuse) failed\n"
                       : !Control(h, nonblocking, 2) ? "BW_OpenSocket ioctl(nonblocking) failed\n"
                                                     : nullptr;
  if (failed) {
    Con_PlainMessage("%s", failed);
    CloseHandle(h);
    return -1;
  }
  if (port != 0) {
    if (Bind(h, port)) return h;
  } else {
    for (int attempt = 0; attempt < BIND_ATTEMPTS; attempt++) {
      int next = bw_next_port;
      bw_next_port = next >= LAST_PORT ? FIRST_PORT : next + 1;
      if (Bind(h, next)) return h;
    }
  }
  CloseHandle(h);
  return -1;
}

int BW_CloseSocket(int socket) {
  if (Dos(0x3E00, socket)) return 0;
  Con_PlainMessage("BW_CloseSocket %u failed: %u\n", unsigned(socket), LastError());
  return -1;
}

int BW_ConnectSocket(int, netaddress *) { return 0; }

int BW_CheckIncoming() {
  if (bw.accept_socket == -1) return -1;
  return Dos(0x4406, bw.accept_socket) && Ready() ? bw.accept_socket : -1;
}

// A record that does not hold what it points at is dropped with a message
// and 0, so that one bad datagram from the network ends no connection.
int BW_ReadPacket(int socket, uint8_t *buffer, int max, netaddress *from) {
  if (!Dos(0x4406, socket) || !Ready()) return 0;
  if (!Dos(0x3F00, socket, BW_TRANSFER_SIZE)) {
    Con_PlainMessage("BW UDP read error: %u\n", LastError());
    return -1;
  }
  const uint8_t *record = bw.buffer;
  unsigned got = std::min<unsigned>(Ax(), BW_TRANSFER_SIZE);
  unsigned udp = got >= RECV_MIN ? Le16(record + RECV_UDP_OFFSET) : got;
  bool header = got >= RECV_MIN && udp + UDP_HEADER <= got;
  unsigned udp_length = header ? Le16(record + udp + UDP_LENGTH) : 0;
  unsigned length = udp_length - UDP_HEADER;
  if (!header || udp_length < UDP_HEADER || udp_length > got - udp ||
      length > unsigned(LAN_MAX_PACKET) || length > unsigned(std::max(max, 0))) {
    Con_PlainMessage("BW UDP read packet too large: %u\n", header ? udp_length : got);
    return 0;
  }
  if (from) {
    uint32_t sender;
    std::memcpy(&sender, record + RECV_SENDER, 4);
    LAN_SetIP(from, sender, 0);
    LAN_StoreIPPort(from, Le16(record + udp + UDP_PORT));
  }
  std::memcpy(buffer, record + udp + UDP_HEADER, length);
  return int(length);
}

int BW_Write(int socket, const uint8_t *buffer, int length, netaddress *to) {
  return Send(socket, buffer, length, BW_FetchPort(to), LAN_IPOf(to), "BW_Write failed: %u\n");
}

int BW_Broadcast(int socket, const uint8_t *buffer, int length) {
  return Send(socket, buffer, length, net_port, bw.broadcast, "BW_Broadcast failed: %u\n");
}

const char *BW_FormatAddress(const netaddress *a) { return LAN_FormatIP(a); }
int BW_ParseAddress(const char *text, netaddress *a) { return LAN_ParseIP(text, a); }

int BW_LocalAddress(int socket, netaddress *a) {
  if (!Dos(0x4402, socket, SOCKET_RECORD) || Ax() < 7) {
    LAN_SetIP(a, 0, 0);
    return -1;
  }
  uint32_t ip;
  std::memcpy(&ip, bw.buffer + 3, 4);
  LAN_SetIP(a, ip, 0);
  LAN_StoreIPPort(a, Le16(bw.buffer + 1));
  return 0;
}

int BW_NameOfAddress(const netaddress *a, char *text) {
  Str_AssignBounded(text, BW_FormatAddress(a), NET_NAMELEN);
  return 0;
}

int BW_AddressOfName(const char *text, netaddress *a) {
  if (text[0] < '0' || text[0] > '9') return -1;
  return LAN_PartialIPAddress(text, bw.own_address, a);
}

int BW_CompareAddress(const netaddress *a, const netaddress *b) { return LAN_CompareIP(a, b); }
int BW_FetchPort(const netaddress *a) { return LAN_FetchIPPort(a); }
int BW_StorePort(netaddress *a, int port) { return LAN_StoreIPPort(a, port); }
