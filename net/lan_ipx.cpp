// The IPX LAN driver: sockets of the IPX driver resident in DOS, called
// through its real-mode entry point, with event control blocks (ECBs) and
// packets in one block of conventional memory.
//
// The block: a 256-byte scratch area for the calls that take addresses,
// then five packet buffers per socket, buffer 0 for sending and 1-4 posted
// for receiving.  A packet buffer is an ECB, the IPX header, the sending
// socket's 4-byte sequence number and up to 32008 data bytes; the ECB's one
// fragment covers the last three.
#include "net/lan_ipx.h"

#include <cstring>

#include "core/common.h"
#include "core/console.h"
#include "core/dos.h"
#include "core/sys.h"

// Carries packets between the engine and the resident driver, with a socket being an index into
// ipx.sockets. IPX_OpenSocket takes a free slot and posts its four receive buffers; the driver
// clears a buffer's in-use byte when it is done with it, and IPX_Read then copies the data out and
// posts the buffer again. IPX_Write reuses the slot's single send buffer, so it waits for the
// previous send and looks at its result first. IPX_Init must have set the entry point and the
// block before any of this, and Poll keeps giving the driver time between calls.
lantransport ipx_transport = {
    "IPX",            0,                 0,                 LAN_MAX_PACKET,
    IPX_Init,         IPX_Shutdown,      IPX_Listen,        IPX_OpenSocket,
    IPX_CloseSocket,  IPX_ConnectSocket, IPX_CheckIncoming, IPX_Read,
    IPX_Write,        IPX_Broadcast,     IPX_FormatAddress, IPX_ParseAddress,
    IPX_LocalAddress, IPX_NameOfAddress, IPX_AddressOfName, IPX_CompareAddress,
    IPX_FetchPort,    IPX_StorePort,
};

namespace {
// Byte order differs by field: the ECB's fragment words are little-endian, while its socket number
// and the IPX header's words are big-endian. PutLe16 and PutBig16 must be chosen to match.
enum {
  AF_IPX = 64,
  // IPX functions (BX).
  OPEN_SOCKET = 0x00,
  CLOSE_SOCKET = 0x01,
  GET_LOCAL_TARGET = 0x02,
  SEND_PACKET = 0x03,
  LISTEN_FOR_PACKET = 0x04,
  GET_INTERNETWORK_ADDRESS = 0x09,
  RELINQUISH_CONTROL = 0x0A,
  // ECB offsets.
  ECB_INUSE = 8,
  ECB_COMPLETION = 9,
  ECB_SOCKET = 10,
  ECB_IMMEDIATE = 28,
  ECB_FRAGMENT_COUNT = 34,
  ECB_FRAGMENT = 36,
  ECB_SIZE = 42,
  // IPX header offsets.
  HDR_LENGTH = 2,
  HDR_TYPE = 5,
  HDR_DEST = 6,  // network 4, node 6, socket 2
  HDR_SOURCE = 18,
  HDR_SIZE = 30,
  SEQUENCE_SIZE = 4,
  FRAGMENT_SIZE = HDR_SIZE + SEQUENCE_SIZE + LAN_MAX_PACKET,  // 32042
  BUFFER_SIZE = ECB_SIZE + FRAGMENT_SIZE,                     // 32084
  BUFFERS = 5,
  SCRATCH = 256,
  BLOCK_SIZE = SCRATCH + IPX_SOCKETS * BUFFERS * BUFFER_SIZE,
};
// 256 scratch bytes and 15 packet buffers of 32084 bytes make 481516. A change to the packet size
// or socket count stops the build here, as all of it must fit into conventional memory.
static_assert(BLOCK_SIZE == 481516);

struct ipx_socket {
  uint16_t number;  // host order; 0: slot free
  // The number the next packet sent will carry; it starts at 0 when the slot is opened.
  uint32_t sequence;
  int listed[BUFFERS - 1];  // receive buffers waiting to be read, by sequence
  int listed_count;
};

struct {
  bool up;
  uint32_t entry;  // segment << 16 | offset
  uint8_t *block;
  // Address of the block as real mode sees it; Linear derives segments and offsets from it.
  uint32_t block_linear;
  ipx_socket sockets[IPX_SOCKETS];
  int control_socket = -1;
  int accept_socket = -1;
  scheduledcall poll;
} ipx;

// Slot 1, buffer 2 is packet buffer 7, at offset 256 + 7 * 32084 = 224844 in the block.
uint8_t *Buffer(int slot, int k) { return ipx.block + SCRATCH + (slot * BUFFERS + k) * BUFFER_SIZE; }
uint8_t *Header(int slot, int k) { return Buffer(slot, k) + ECB_SIZE; }
// p must point into the block, since only its distance from the start is translated.
uint32_t Linear(const uint8_t *p) { return ipx.block_linear + uint32_t(p - ipx.block); }

uint16_t Big16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
void PutBig16(uint8_t *p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
void PutLe16(uint8_t *p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
// Read in the host's own byte order, just as IPX_Write stores it; memcpy avoids any alignment
// demand.
uint32_t Sequence(const uint8_t *header) {
  uint32_t s;
  std::memcpy(&s, header + HDR_SIZE, 4);
  return s;
}

// Calls the resident driver: function bx, ES:SI at p, with the registers
// the caller filled; AL of the result.
int Call(int function, const uint8_t *p = nullptr, dos_realregs *in = nullptr) {
  dos_realregs r{};
  if (in) r = *in;
  Reg_SetX(r.ebx, uint16_t(function));
  if (p) {
    uint32_t linear = Linear(p);
    // Splits the linear address so that the offset is below 16: 0x12345 becomes 1234:0005. A whole
    // packet buffer is then reachable from that segment without the offset wrapping.
    r.es = uint16_t(linear >> 4);
    Reg_SetX(r.esi, uint16_t(linear & 15));
  }
  r.cs = uint16_t(ipx.entry >> 16);
  r.ip = uint16_t(ipx.entry);
  dos_farcall(&r);
  // The caller's registers are overwritten with the results, which is how IPX_OpenSocket learns
  // its socket number from DX.
  if (in) *in = r;
  return Reg_Lo(r.eax);
}

void Relinquish() { Call(RELINQUISH_CONTROL); }

void Poll(void *) {
  if (!ipx.up) return;
  Relinquish();
  // Each run schedules the next one; once IPX_Shutdown clears ipx.up the chain ends.
  NET_Schedule(&ipx.poll, 0.01);
}

// Hands receive buffer k of the slot to the driver.
void Post(int slot, int k) {
  uint8_t *ecb = Buffer(slot, k);
  // Clears the ECB alone, including the old completion code and immediate address. IPX_Read must
  // therefore copy what it wants from the ECB before posting.
  std::memset(ecb, 0, ECB_SIZE);
  PutBig16(ecb + ECB_SOCKET, ipx.sockets[slot].number);
  PutLe16(ecb + ECB_FRAGMENT_COUNT, 1);
  uint32_t header = Linear(Header(slot, k));
  // The fragment descriptor is offset, segment, then size, each a little-endian word.
  PutLe16(ecb + ECB_FRAGMENT, uint16_t(header & 15));
  PutLe16(ecb + ECB_FRAGMENT + 2, uint16_t(header >> 4));
  // Offers the full packet room, so that the largest packet fits whatever arrives.
  PutLe16(ecb + ECB_FRAGMENT + 4, FRAGMENT_SIZE);
  Call(LISTEN_FOR_PACKET, ecb);
}

// Sets up the send buffer's ECB for the slot.
void PrepareSend(int slot) {
  uint8_t *ecb = Buffer(slot, 0);
  // Clears the header and data too, so the first IPX_Write finds the buffer free and no earlier
  // failure code. The fragment's size stays 0 here because IPX_Write sets it for each packet.
  std::memset(ecb, 0, BUFFER_SIZE);
  PutBig16(ecb + ECB_SOCKET, ipx.sockets[slot].number);
  PutLe16(ecb + ECB_FRAGMENT_COUNT, 1);
  uint32_t header = Linear(Header(slot, 0));
  PutLe16(ecb + ECB_FRAGMENT, uint16_t(header & 15));
  PutLe16(ecb + ECB_FRAGMENT + 2, uint16_t(header >> 4));
}

// Rejects -1, an index past the table and a closed slot, whose number is 0.
bool ValidSlot(int slot) { return slot >= 0 && slot < IPX_SOCKETS && ipx.sockets[slot].number; }

// The immediate address towards the 12-byte network/node/socket target,
// into the send buffer's ECB; false when there is no route.
bool GetLocalTarget(int slot, const uint8_t *target) {
  uint8_t *scratch = ipx.block;
  std::memcpy(scratch, target, 12);
  dos_realregs r{};
  uint32_t out = Linear(scratch + 12);
  // The reply address shares ES with the request, so DI is counted from the request's paragraph.
  // With the scratch area at 0x20008, ES is 0x2000, SI is 8 and DI is 0x14.
  Reg_SetX(r.edi, uint16_t(out - (Linear(scratch) & ~15u)));
  int result = Call(GET_LOCAL_TARGET, scratch, &r);
  if (result != 0) return false;
  // Copied only on success, so a failed lookup leaves the previous immediate address in the ECB.
  std::memcpy(Buffer(slot, 0) + ECB_IMMEDIATE, scratch + 12, 6);
  return true;
}

// Adds the completed receive buffers to the slot's list in sequence order.
void ListCompleted(int slot) {
  ipx_socket &s = ipx.sockets[slot];
  for (int k = 1; k < BUFFERS; k++) {
    // A non-zero byte means the driver still owns the buffer.
    if (Buffer(slot, k)[ECB_INUSE]) continue;
    bool listed = false;
    // A completed buffer stays listed until it is read, so it must not be added again on the next
    // call. This also bounds the list at its four entries.
    for (int i = 0; i < s.listed_count; i++) listed = listed || s.listed[i] == k;
    if (listed) continue;
    uint32_t sequence = Sequence(Header(slot, k));
    int at = 0;
    while (at < s.listed_count && Sequence(Header(slot, s.listed[at])) <= sequence) at++;
    // Makes room at the insertion point: with sequences 5 and 9 listed, a 7 goes to index 1 and
    // the 9 moves to index 2. Equal sequences keep the order in which they were listed.
    std::memmove(s.listed + at + 1, s.listed + at, sizeof(int) * size_t(s.listed_count - at));
    s.listed[at] = k;
    s.listed_count++;
  }
}

// The list must not be empty. The buffer taken belongs to the caller, who has to Post it or the
// slot loses it for receiving.
int TakeListed(int slot) {
  ipx_socket &s = ipx.sockets[slot];
  int k = s.listed[0];
  s.listed_count--;
  std::memmove(s.listed, s.listed + 1, sizeof(int) * size_t(s.listed_count));
  return k;
}

bool HexPair(const char *p, uint8_t *out) {
  int v = 0;
  for (int i = 0; i < 2; i++) {
    char c = p[i];
    int d = c >= '0' && c <= '9' ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    // Returning at the first bad character means that a terminator in first place is never read
    // past.
    if (d < 0) return false;
    v = v * 16 + d;
  }
  *out = uint8_t(v);
  return true;
}
}  // namespace

int IPX_Init() {
  if (COM_ArgIndex("-noipx")) return -1;
  dos_realregs r{};
  // The multiplex interrupt's installation check for IPX: AL comes back as FFh when the driver is
  // present, with its entry point in ES:DI.
  Reg_SetX(r.eax, 0x7A00);
  dos_realint_with(0x2F, &r, &r);
  if (Reg_Lo(r.eax) != 0xFF) {
    Con_PlainMessage("IPX not detected\n");
    return -1;
  }
  ipx.entry = uint32_t(r.es) << 16 | Reg_X(r.edi);
  ipx.block = static_cast<uint8_t *>(dos_getmemory(BLOCK_SIZE));
  if (!ipx.block) {
    Con_PlainMessage("IPX_Init: Not enough low memory\n");
    return -1;
  }
  // Needed before the first socket is opened, because Post and Call turn block pointers into
  // real-mode addresses with it.
  ipx.block_linear = dos_linearaddr(ipx.block);
  std::memset(ipx.sockets, 0, sizeof ipx.sockets);
  ipx.accept_socket = -1;
  ipx.up = true;
  // Port 0 lets the driver pick the socket number.
  ipx.control_socket = IPX_OpenSocket(0);
  if (ipx.control_socket == -1) {
    ipx.up = false;
    dos_freememory(ipx.block);
    ipx.block = nullptr;
    Con_DevMessage(DEVFLAG_NET, "IPX_Init: Unable to open control socket\n");
    return -1;
  }
  ipx.poll.procedure = Poll;
  NET_Schedule(&ipx.poll, 0.0);

  netaddress own;
  IPX_LocalAddress(ipx.control_socket, &own);
  Str_AssignBounded(net_ipx_address_text, IPX_FormatAddress(&own), NET_NAMELEN);
  // Cuts off the socket number only: the text has two colons, and the last one stands before the
  // socket.
  if (char *colon = const_cast<char *>(Str_FindLast(net_ipx_address_text, ':'))) *colon = 0;
  Con_PlainMessage("IPX initialized\n");
  net_ipx_available = 1;
  return ipx.control_socket;
}

void IPX_Shutdown() {
  // Both sockets are closed before the block is freed, since the ECBs the driver was given lie
  // inside it and IPX_CloseSocket still reads the send buffer.
  IPX_Listen(0);
  IPX_CloseSocket(ipx.control_socket);
  ipx.control_socket = -1;
  dos_freememory(ipx.block);
  ipx.block = nullptr;
  ipx.up = false;
  net_ipx_available = 0;
  net_ipx_address_text[0] = 0;
}

void IPX_Listen(int state) {
  if (state) {
    // A repeated request keeps the socket that is already open.
    if (ipx.accept_socket != -1) return;
    ipx.accept_socket = IPX_OpenSocket(net_port);
    if (ipx.accept_socket == -1) Sys_Fatal("IPX_Listen: Unable to open accept socket\n");
    return;
  }
  if (ipx.accept_socket == -1) return;
  IPX_CloseSocket(ipx.accept_socket);
  ipx.accept_socket = -1;
}

int IPX_OpenSocket(int port) {
  int slot = 0;
  while (slot < IPX_SOCKETS && ipx.sockets[slot].number) slot++;
  if (slot == IPX_SOCKETS) return -1;

  dos_realregs r{};
  // DX takes the socket number high byte first: 26000, 0x6590, is passed as 0x9065.
  Reg_SetX(r.edx, uint16_t((port & 0xFF) << 8 | (port >> 8 & 0xFF)));
  int result = Call(OPEN_SOCKET, nullptr, &r);
  if (result == 0xFE) {
    Con_DevMessage(DEVFLAG_NET, "IPX_OpenSocket: all sockets in use\n");
    return -1;
  }
  if (result == 0xFF) {
    Con_DevMessage(DEVFLAG_NET, "IPX_OpenSocket: socket already open\n");
    return -1;
  }
  if (result != 0) {
    Con_DevMessage(DEVFLAG_NET, "IPX_OpenSocket: error %02x\n", unsigned(result));
    return -1;
  }
  uint16_t dx = Reg_X(r.edx);
  ipx_socket &s = ipx.sockets[slot];
  s = ipx_socket{};
  // Has to be set before PrepareSend and Post, which write the number into each ECB. It also marks
  // the slot as taken.
  s.number = uint16_t(dx >> 8 | dx << 8);
  PrepareSend(slot);
  for (int k = 1; k < BUFFERS; k++) Post(slot, k);
  return slot;
}

int IPX_CloseSocket(int slot) {
  if (!ValidSlot(slot)) return -1;
  // Gives the driver one turn to finish a send still under way before the socket goes.
  if (Buffer(slot, 0)[ECB_INUSE]) Relinquish();
  dos_realregs r{};
  uint16_t number = ipx.sockets[slot].number;
  Reg_SetX(r.edx, uint16_t(number >> 8 | number << 8));
  Call(CLOSE_SOCKET, nullptr, &r);
  // Sets the number to 0, which frees the slot, and forgets the buffers still listed.
  ipx.sockets[slot] = ipx_socket{};
  return 0;
}

int IPX_ConnectSocket(int slot, netaddress *address) {
  if (!ValidSlot(slot)) return -1;
  std::memcpy(Header(slot, 0) + HDR_DEST, address->data, 12);
  // IPX_Write fills in the destination itself but sends to whatever immediate address the ECB
  // holds, so the route is looked up here, ahead of the first write.
  if (!GetLocalTarget(slot, address->data)) {
    Con_PlainMessage("Get Local Target failed\n");
    return -1;
  }
  return 0;
}

int IPX_CheckIncoming() {
  if (!ValidSlot(ipx.accept_socket)) return -1;
  for (int k = 1; k < BUFFERS; k++)
    if (!Buffer(ipx.accept_socket, k)[ECB_INUSE]) return ipx.accept_socket;
  return -1;
}

// A packet whose header names a length it cannot have is dropped, whoever
// sent it; the buffer goes back to the driver.
int IPX_Read(int slot, uint8_t *buffer, int max, netaddress *from) {
  if (!ValidSlot(slot)) return -1;
  ipx_socket &s = ipx.sockets[slot];
  ListCompleted(slot);
  // The resident driver delivers only while it is called: a read that
  // finds nothing gives it a turn first.
  if (!s.listed_count) {
    Relinquish();
    ListCompleted(slot);
  }
  // Goes on past failed or malformed packets, so that one of them does not hide a good one behind
  // it.
  while (s.listed_count) {
    int k = TakeListed(slot);
    uint8_t *ecb = Buffer(slot, k), *header = Header(slot, k);
    if (ecb[ECB_COMPLETION]) {
      Con_PlainMessage("Warning: IPX_Read error %02x\n", unsigned(ecb[ECB_COMPLETION]));
      Post(slot, k);
      continue;
    }
    int total = Big16(header + HDR_LENGTH);
    // The header's length counts the 30 header bytes and the 4 of the sequence number: a total of
    // 134 leaves 100 bytes of data, and a total below 34 goes negative and is dropped.
    int length = total - (HDR_SIZE + SEQUENCE_SIZE);
    if (length < 0 || length > max || length > LAN_MAX_PACKET) {
      Con_DevMessage(DEVFLAG_NET, "IPX_Read: packet of %d bytes dropped (buffer %d)\n", total, max);
      Post(slot, k);
      continue;
    }
    // The data must be out before Post, after which the driver may write into the buffer again.
    std::memcpy(buffer, header + HDR_SIZE + SEQUENCE_SIZE, size_t(length));
    if (from) {
      *from = netaddress{};
      from->family = AF_IPX;
      std::memcpy(from->data, header + HDR_SOURCE, 12);
    }
    // Makes the node this packet came through the next hop for the slot's sends, so a reply needs
    // no route lookup.
    std::memcpy(Buffer(slot, 0) + ECB_IMMEDIATE, ecb + ECB_IMMEDIATE, 6);
    Post(slot, k);
    return length;
  }
  return 0;
}

int IPX_Write(int slot, const uint8_t *data, int length, netaddress *address) {
  if (!ValidSlot(slot) || length < 0 || length > LAN_MAX_PACKET) return -1;
  uint8_t *ecb = Buffer(slot, 0), *header = Header(slot, 0);
  while (ecb[ECB_INUSE]) Relinquish();

  // The result of the previous send, known only now that the driver has released the buffer.
  uint8_t code = ecb[ECB_COMPLETION];
  if (code == 0xFE || code == 0xFF) {
    Con_PlainMessage("IPX lost route, trying to re-establish\n");
    // The old packet is still in the buffer, so its own destination is looked up and that packet
    // is sent again. The new data is not taken, which the return value 0 tells the caller. Without
    // a route the code stays set, and the next call tries again.
    if (!GetLocalTarget(slot, header + HDR_DEST)) return -1;
    ecb[ECB_COMPLETION] = 0;
    Call(SEND_PACKET, ecb);
    return 0;
  }
  // Other failures are only reported; the new packet is still sent.
  if (code != 0 && code != 0xFC) Con_PlainMessage("IPX driver send failure: %02x\n", unsigned(code));

  PutBig16(header + HDR_LENGTH, uint16_t(length + HDR_SIZE + SEQUENCE_SIZE));
  header[HDR_TYPE] = 4;
  std::memcpy(header + HDR_DEST, address->data, 12);
  std::memcpy(header + HDR_SIZE, &ipx.sockets[slot].sequence, 4);
  ipx.sockets[slot].sequence++;
  std::memcpy(header + HDR_SIZE + SEQUENCE_SIZE, data, size_t(length));
  // The same total as in the header but in the other byte order: for 100 data bytes, 134 is stored
  // as 00 86 there and as 86 00 here.
  PutLe16(ecb + ECB_FRAGMENT + 4, uint16_t(length + HDR_SIZE + SEQUENCE_SIZE));
  Call(SEND_PACKET, ecb);
  return length;
}

int IPX_Broadcast(int slot, const uint8_t *data, int length) {
  if (!ValidSlot(slot)) return -1;
  netaddress all{};
  all.family = AF_IPX;
  // The network stays 0, the local one, and the node is all ones, which addresses every station on
  // it.
  std::memset(all.data + 4, 0xFF, 6);
  PutBig16(all.data + 10, uint16_t(net_port));
  // The immediate address is the broadcast node too, so no route lookup is needed. It stays in the
  // ECB until a read or a connect replaces it.
  std::memset(Buffer(slot, 0) + ECB_IMMEDIATE, 0xFF, 6);
  return IPX_Write(slot, data, length, &all);
}

// Returns a static buffer that the next call overwrites; IPX_NameOfAddress copies it for that
// reason.
const char *IPX_FormatAddress(const netaddress *a) {
  static char text[NET_NAMELEN];
  const uint8_t *d = a->data;
  Com_sprintf(text, sizeof text, "%02x%02x%02x%02x:%02x%02x%02x%02x%02x%02x:%u", d[0], d[1], d[2],
              d[3], d[4], d[5], d[6], d[7], d[8], d[9], unsigned(Big16(d + 10)));
  return text;
}

int IPX_ParseAddress(const char *text, netaddress *a) {
  // Eight network digits, a colon, twelve node digits and a colon fill positions 0 to 21, so at
  // least one socket digit makes 23.
  if (Str_CharCount(text) < 23 || text[8] != ':' || text[21] != ':') return -1;
  netaddress out{};
  out.family = AF_IPX;
  for (int i = 0; i < 10; i++) {
    // Skips the first colon: byte 3 is read at position 6, byte 4 at 9 and byte 9 at 19.
    const char *pair = text + (i < 4 ? 2 * i : 9 + 2 * (i - 4));
    if (!HexPair(pair, &out.data[i])) return -1;
  }
  long socket = 0;
  for (const char *p = text + 22; *p; p++) {
    if (*p < '0' || *p > '9') return -1;
    socket = socket * 10 + (*p - '0');
    if (socket > 65535) return -1;
  }
  PutBig16(out.data + 10, uint16_t(socket));
  *a = out;
  return 0;
}

int IPX_LocalAddress(int slot, netaddress *a) {
  *a = netaddress{};
  a->family = AF_IPX;
  if (!ipx.block) return 0;
  // The driver writes network and node, 10 bytes, into the scratch area; the socket number is
  // added from the slot.
  Call(GET_INTERNETWORK_ADDRESS, ipx.block);
  std::memcpy(a->data, ipx.block, 10);
  if (ValidSlot(slot)) PutBig16(a->data + 10, ipx.sockets[slot].number);
  return 0;
}

int IPX_NameOfAddress(const netaddress *a, char *text) {
  Str_AssignBounded(text, IPX_FormatAddress(a), NET_NAMELEN);
  return 0;
}

int IPX_AddressOfName(const char *text, netaddress *a) {
  char full[NET_NAMELEN];
  size_t length = Str_CharCount(text);
  // The length tells the form: 12 is a node alone, 21 is network and node, and 22 to 27 is taken
  // as complete. IPX_ParseAddress then checks the digits and refuses a text of 22, which has no
  // socket number.
  if (length == 12)
    Com_sprintf(full, sizeof full, "00000000:%s:%u", text, unsigned(net_port));
  else if (length == 21)
    Com_sprintf(full, sizeof full, "%s:%u", text, unsigned(net_port));
  else if (length >= 22 && length <= 27)
    Str_AssignBounded(full, text, sizeof full);
  else
    return -1;
  return IPX_ParseAddress(full, a);
}

int IPX_CompareAddress(const netaddress *a, const netaddress *b) {
  // The first 10 bytes are network and node; when they match, a different socket alone gives 1,
  // the same convention as LAN_CompareIP.
  if (a->family != b->family || std::memcmp(a->data, b->data, 10) != 0) return -1;
  return std::memcmp(a->data + 10, b->data + 10, 2) == 0 ? 0 : 1;
}

int IPX_FetchPort(const netaddress *a) { return Big16(a->data + 10); }

int IPX_StorePort(netaddress *a, int port) {
  PutBig16(a->data + 10, uint16_t(port));
  return 0;
}
