// The serial net driver: one connection per COM port, carried as framed,
// CRC-checked messages over the port's byte rings.
//
// A frame is type (1 reliable, 2 unreliable, 3 control, 4 acknowledgement;
// bit 80h set on frames the client sends), sequence (not on control
// frames), length (most significant byte first; not on acknowledgements),
// data, the CRC-16 of all of these, and the end marker E0h 19h.  Every E0h
// after the type byte is sent twice.
//
// Frames wait in a per-line output queue as large as the largest escaped
// frame and go into the port's 8192-byte ring as it has room, on every
// driver call, so a frame larger than the ring still arrives whole.  The
// frame being received is kept in a per-line staging buffer; complete
// frames are stored in the connection's receive buffer as records of type,
// length (low, high) and data.
#include <cstring>

#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "net/net.h"
#include "net/serial.h"
#include "render_sw/screen.h"
#include "sim/server.h"

namespace {
enum : uint8_t { FRAME_RELIABLE = 1, FRAME_UNRELIABLE = 2, FRAME_CONTROL = 3, FRAME_ACK = 4 };
enum : uint8_t { FROM_CLIENT = 0x80, ESCAPE = 0xE0, END_OF_MESSAGE = 0x19 };
enum : uint8_t { CTRL_CONNECT = 1, CTRL_SERVER_INFO = 2, CTRL_ACCEPT = 0x81, CTRL_REJECT = 0x82,
                 CTRL_SERVER_INFO_REPLY = 0x83 };
enum {
  MAX_RELIABLE = 64000,
  MAX_UNRELIABLE = 32000,
  RECORD_HEADER = 3,
  // Type, then sequence, length, data and CRC all doubled, and the marker.
  MAX_ESCAPED_FRAME = 1 + 2 * (1 + 2 + MAX_RELIABLE + 2) + 2,
  // One reliable frame and the small frames (acknowledgements, control)
  // that may queue behind it.
  QUEUE_SIZE = MAX_ESCAPED_FRAME + 8192,
};
// Receive states.
enum : uint8_t { ST_TYPE = 0, ST_SEQUENCE = 1, ST_LENGTH_HIGH = 2, ST_LENGTH_LOW = 3, ST_DATA = 4,
                 ST_CRC_HIGH = 5, ST_CRC_LOW = 6, ST_END = 7, ST_ESCAPE = 8, ST_DISCARD = 9 };

struct serialline {
  int port;
  bsocket *sock;
  int32_t connected;
  int32_t connecting;  // an answered modem call waiting for its first message
  double connect_time;
  int32_t client;      // this side dialled out
  uint8_t state, saved_state, type, sequence;
  int32_t length;
  int32_t stored;  // bytes of the current frame in staging, header included
  uint16_t received_crc, crc;
  uint8_t staging[RECORD_HEADER + MAX_RELIABLE];
  // Output not yet in the port's ring: bytes queue_start..queue_end.
  uint8_t queue[QUEUE_SIZE];
  int32_t queue_start, queue_end;
  uint64_t queued_total, sent_total;  // bytes ever queued, ever moved to the ring
  uint64_t reliable_end;              // queued_total after the last reliable frame
  int32_t reliable_waiting;           // that frame has not yet left the queue
};

serialline lines[COM_PORTS];
int32_t serial_listening;

void ResetLine(serialline *l) {
  l->sock = nullptr;
  l->connected = l->connecting = 0;
  l->state = ST_TYPE;
  l->stored = 0;
  l->queue_start = l->queue_end = 0;
  l->reliable_waiting = 0;
}

serialline *LineOf(bsocket *sock) { return static_cast<serialline *>(sock->driver_data); }

// --- output --------------------------------------------------------------------

// Moves queued bytes into the port's ring as far as it has room and starts
// the transmitter.  The resend timer of a reliable frame starts when its
// last byte has left the queue.
void TopUp(serialline *l) {
  int room = Com_OutputRoom(l->port);
  while (room > 0 && l->queue_start < l->queue_end) {
    Com_WriteByte(l->port, l->queue[l->queue_start++]);
    l->sent_total++;
    room--;
  }
  if (l->queue_start == l->queue_end) l->queue_start = l->queue_end = 0;
  if (l->reliable_waiting && l->sent_total >= l->reliable_end) {
    l->reliable_waiting = 0;
    if (l->sock) l->sock->last_send_time = NET_UpdateClock();
  }
  Com_Kick(l->port);
}

bool OutputIdle(const serialline *l) {
  return l->queue_start == l->queue_end && Com_OutputEmpty(l->port);
}

// Builds a frame in place at the end of the queue; false when it does not
// fit (it is then not queued at all).
struct frame_writer {
  serialline *l;
  int32_t at;
  uint16_t crc;
  bool fits = true;

  frame_writer(serialline *line, uint8_t type) : l(line), at(line->queue_end) {
    if (l->queue_start > 0 && l->queue_end + MAX_ESCAPED_FRAME > QUEUE_SIZE) {
      std::memmove(l->queue, l->queue + l->queue_start, size_t(l->queue_end - l->queue_start));
      l->queue_end -= l->queue_start;
      l->queue_start = 0;
      at = l->queue_end;
    }
    CRC16_Begin(&crc);
    CRC16_AddByte(&crc, type);
    Raw(type);
  }
  void Raw(uint8_t b) {
    if (at >= QUEUE_SIZE) {
      fits = false;
      return;
    }
    l->queue[at++] = b;
  }
  void Escaped(uint8_t b) {
    Raw(b);
    if (b == ESCAPE) Raw(b);
  }
  void Byte(uint8_t b) {
    CRC16_AddByte(&crc, b);
    Escaped(b);
  }
  void Bytes(const uint8_t *data, int length) {
    for (int i = 0; i < length; i++) Byte(data[i]);
  }
  void Length(int length) {
    Byte(uint8_t(length >> 8));
    Byte(uint8_t(length));
  }
  void Finish(bool reliable) {
    uint16_t sum = CRC16_Result(crc);
    Escaped(uint8_t(sum >> 8));
    Escaped(uint8_t(sum));
    Raw(ESCAPE);
    Raw(END_OF_MESSAGE);
    if (!fits) {
      Con_DevMessage(DEVFLAG_NET, "Serial: output queue full, frame dropped\n");
      return;
    }
    l->queued_total += uint64_t(at - l->queue_end);
    l->queue_end = at;
    if (reliable) {
      l->reliable_end = l->queued_total;
      l->reliable_waiting = 1;
    }
  }
};

uint8_t Type(const serialline *l, uint8_t type) {
  return l->client ? uint8_t(type | FROM_CLIENT) : type;
}

void SendReliable(serialline *l, bsocket *sock) {
  frame_writer w(l, Type(l, FRAME_RELIABLE));
  w.Byte(uint8_t(sock->send_sequence));
  w.Length(sock->send_length);
  w.Bytes(sock->send_buffer, sock->send_length);
  w.Finish(true);
  TopUp(l);
}

void SendAck(serialline *l, uint8_t sequence) {
  frame_writer w(l, Type(l, FRAME_ACK));
  w.Byte(sequence);
  w.Finish(false);
}

void SendControl(serialline *l, const uint8_t *data, int length) {
  frame_writer w(l, Type(l, FRAME_CONTROL));
  w.Length(length);
  w.Bytes(data, length);
  w.Finish(false);
  TopUp(l);
}

// --- input ---------------------------------------------------------------------

void Discard(serialline *l) { l->state = ST_DISCARD; }

// A complete frame: acknowledged, checked against the sequences, and kept
// as a record in the connection's receive buffer or dropped.
void CompleteFrame(serialline *l) {
  bsocket *sock = l->sock;
  bool keep = false;
  switch (l->type) {
    case FRAME_RELIABLE:
      Con_DevMessage(DEVFLAG_NET, "Serial: sending ack %u\n", unsigned(l->sequence));
      SendAck(l, l->sequence);
      if (l->sequence == uint8_t(sock->receive_sequence)) {
        sock->receive_sequence++;
        keep = true;
      } else {
        Con_DevMessage(DEVFLAG_NET, "Serial: reliable out of order; got %u wanted %u\n",
                       unsigned(l->sequence), unsigned(uint8_t(sock->receive_sequence)));
      }
      break;
    case FRAME_UNRELIABLE:
      sock->unreliable_receive_sequence = l->sequence + 1u;
      keep = true;
      break;
    case FRAME_CONTROL: keep = true; break;
    case FRAME_ACK:
      Con_DevMessage(DEVFLAG_NET, "Serial: got ack %u\n", unsigned(l->sequence));
      if (l->sequence == uint8_t(sock->send_sequence)) {
        sock->send_sequence++;
        sock->can_send = 1;
      } else {
        Con_DevMessage(DEVFLAG_NET, "Serial: ack out of order; got %u wanted %u\n",
                       unsigned(l->sequence), unsigned(uint8_t(sock->send_sequence)));
      }
      break;
    default: break;
  }
  if (keep && sock->receive_length + l->stored <= NET_MAXMESSAGE) {
    std::memcpy(sock->receive_buffer + sock->receive_length, l->staging, size_t(l->stored));
    sock->receive_length += l->stored;
  }
  l->state = ST_TYPE;
  l->stored = 0;
}

void Store(serialline *l, uint8_t b) { l->staging[l->stored++] = b; }

// Whether count more bytes of the current frame fit beside the stored
// records; when not, the frame is discarded.
bool Room(serialline *l, int count) {
  int32_t total = l->sock->receive_length + l->stored;
  if (total + count <= NET_MAXMESSAGE) return true;
  Con_DevMessage(DEVFLAG_NET, "Serial hit receive buffer limit: %u\n", unsigned(total));
  Discard(l);
  return false;
}

// One byte that is not part of an escape.
void OrdinaryByte(serialline *l, uint8_t b) {
  switch (l->state) {
    case ST_TYPE:
      l->stored = 0;
      CRC16_Begin(&l->crc);
      CRC16_AddByte(&l->crc, b);
      if (l->client && (b & FROM_CLIENT)) {
        Con_DevMessage(DEVFLAG_NET, "Serial: client got own message\n");
        Discard(l);
        return;
      }
      if (!l->client && !(b & FROM_CLIENT)) {
        Con_DevMessage(DEVFLAG_NET, "Serial: server got own message\n");
        Discard(l);
        return;
      }
      if (!Room(l, RECORD_HEADER)) return;
      b &= uint8_t(~FROM_CLIENT);
      l->type = b;
      l->state = b == FRAME_CONTROL ? ST_LENGTH_HIGH : ST_SEQUENCE;
      Store(l, b);
      break;
    case ST_SEQUENCE:
      CRC16_AddByte(&l->crc, b);
      l->sequence = b;
      l->state = l->type == FRAME_ACK ? ST_CRC_HIGH : ST_LENGTH_HIGH;
      break;
    case ST_LENGTH_HIGH:
      CRC16_AddByte(&l->crc, b);
      l->length = b << 8;
      l->state = ST_LENGTH_LOW;
      break;
    case ST_LENGTH_LOW: {
      CRC16_AddByte(&l->crc, b);
      l->length |= b;
      int limit = l->type == FRAME_UNRELIABLE ? MAX_UNRELIABLE : MAX_RELIABLE;
      if (l->length > limit) {
        Con_DevMessage(DEVFLAG_NET, "Serial: bad %s message length %u\n",
                       l->type == FRAME_UNRELIABLE ? "unreliable" : "reliable",
                       unsigned(l->length));
        Discard(l);
        return;
      }
      if (!Room(l, 2)) return;
      Store(l, uint8_t(l->length));
      Store(l, uint8_t(l->length >> 8));
      // An empty message has no data bytes: straight to the CRC.
      l->state = l->length ? ST_DATA : ST_CRC_HIGH;
      break;
    }
    case ST_DATA:
      if (!Room(l, 1)) return;
      Store(l, b);
      CRC16_AddByte(&l->crc, b);
      if (l->stored == l->length + RECORD_HEADER) l->state = ST_CRC_HIGH;
      break;
    case ST_CRC_HIGH:
      l->received_crc = uint16_t(b << 8);
      l->state = ST_CRC_LOW;
      break;
    case ST_CRC_LOW:
      l->received_crc |= b;
      if (l->received_crc == CRC16_Result(l->crc)) {
        l->state = ST_END;
      } else {
        Con_DevMessage(DEVFLAG_NET, "Serial: Bad crc\n");
        Discard(l);
      }
      break;
    case ST_END:
      Con_DevMessage(DEVFLAG_NET, "Serial: Bad message format\n");
      Discard(l);
      break;
    default: break;
  }
}

// Reads what the ring holds through the receive state machine, then hands
// out the first stored record.
int ProcessInput(serialline *l) {
  bsocket *sock = l->sock;
  for (;;) {
    int c = Com_ReadByte(l->port);
    if (c == -3) break;
    if (c == -1) {
      Discard(l);
      continue;
    }
    if (c == -2) {
      Discard(l);
      return -1;
    }
    uint8_t b = uint8_t(c);
    if (l->state == ST_ESCAPE) {
      if (b == END_OF_MESSAGE) {
        if (l->saved_state == ST_DISCARD) {
          l->state = ST_TYPE;
        } else if (l->saved_state == ST_END) {
          CompleteFrame(l);
        } else {
          Con_DevMessage(DEVFLAG_NET, "Serial: premature EOM\n");
          l->state = ST_TYPE;
        }
        l->stored = 0;
      } else if (b == ESCAPE) {
        l->state = l->saved_state;
        OrdinaryByte(l, b);
      } else {
        if (l->saved_state != ST_DISCARD)
          Con_DevMessage(DEVFLAG_NET, "Serial: Bad escape sequence\n");
        Discard(l);
      }
      continue;
    }
    if (b == ESCAPE) {
      l->saved_state = l->state;
      l->state = ST_ESCAPE;
      continue;
    }
    OrdinaryByte(l, b);
  }
  TopUp(l);

  if (sock->receive_length < RECORD_HEADER) {
    sock->receive_length = 0;
    return 0;
  }
  uint8_t type = sock->receive_buffer[0];
  int length = sock->receive_buffer[1] | sock->receive_buffer[2] << 8;
  int record = RECORD_HEADER + length;
  if (record > sock->receive_length) {
    // Records are stored whole; this would be the driver's own fault.
    Con_DevMessage(DEVFLAG_NET, "Serial: damaged receive record dropped\n");
    sock->receive_length = 0;
    return 0;
  }
  SZ_Reset(&net_message);
  SZ_Append(&net_message, sock->receive_buffer + RECORD_HEADER, length);
  sock->receive_length -= record;
  std::memmove(sock->receive_buffer, sock->receive_buffer + record, size_t(sock->receive_length));
  return type == FRAME_UNRELIABLE ? 2 : 1;
}

bool IsControl(const uint8_t *data, int length, uint8_t code, bool with_server_info_version) {
  static const char kGame[] = "BRELK";
  int need = 1 + int(sizeof kGame) + (with_server_info_version ? 1 : 0);
  if (length < need || data[0] != code || std::memcmp(data + 1, kGame, sizeof kGame) != 0)
    return false;
  return !with_server_info_version || data[1 + sizeof kGame] == 3;
}

// --- the driver operations -----------------------------------------------------

int Serial_Init() {
  if (COM_ArgIndex("-nolan") || COM_ArgIndex("-noserial")) return -1;
  Com_Startup();
  for (int i = 0; i < COM_PORTS; i++) {
    std::memset(&lines[i], 0, sizeof lines[i]);
    lines[i].port = i;
    ResetLine(&lines[i]);
  }
  Con_PlainMessage("Serial driver initialized\n");
  net_serial_available = 1;
  return 0;
}

void Serial_Listen(int state) { serial_listening = state; }

void Serial_SearchServers(int) {
  if (sv.active || found_server_count >= NET_MAX_FOUND) return;
  for (int i = 0; i < found_server_count; i++)
    if (!Str_Differs(found_servers[i].connect_name, "#")) return;
  for (int port = 0; port < COM_PORTS; port++) {
    if (!Com_IsEnabled(port) || Com_IsModem(port)) continue;
    lanserver &s = found_servers[found_server_count++];
    s = lanserver{};
    Com_sprintf(s.name, sizeof s.name, "COM%u", unsigned(port + 1));
    s.map[0] = 0;
    s.users = s.max_users = 0;
    s.driver = net_driver_index;
    Str_Assign(s.connect_name, "#");
    return;
  }
}

void SetAddress(bsocket *sock, int port) {
  Com_sprintf(sock->address_text, sizeof sock->address_text, "COM%u", unsigned(port + 1));
}

bsocket *Serial_Connect(const char *host) {
  if (host[0] == '#') host++;
  if (std::strchr(host, ':') || std::strchr(host, '.')) return nullptr;
  for (int port = 0; port < COM_PORTS; port++) {
    serialline *l = &lines[port];
    if (!Com_IsEnabled(port) || l->connected) continue;
    l->client = 1;
    if (Com_Dial(port, host) != 0) continue;

    bsocket *sock = NET_AllocBSocket();
    if (!sock) {
      Con_PlainMessage("No sockets available\n");
      return nullptr;
    }
    sock->driver_data = l;
    sock->socket = port;
    l->sock = sock;
    l->state = ST_TYPE;
    l->stored = 0;
    static const uint8_t kRequest[] = {CTRL_CONNECT, 'B', 'R', 'E', 'L', 'K', 0};
    SendControl(l, kRequest, sizeof kRequest);

    double start = NET_UpdateClock(), last_try = start;
    bool failed = false;
    while (!failed && NET_UpdateClock() - start < 5.0) {
      if (net_clock - last_try >= 1.0) {
        SendControl(l, kRequest, sizeof kRequest);
        last_try = net_clock;
        Con_PlainMessage("trying...\n");
        SCR_ComposeFrame();
      }
      int r = ProcessInput(l);
      if (r == -1) {
        Con_PlainMessage("Connection request error\n");
        failed = true;
      } else if (r > 0 && net_message.used > 0) {
        uint8_t code = net_message.bytes[0];
        if (code == CTRL_REJECT) {
          char reason[NET_NAMELEN] = "";
          int n = net_message.used - 1 < int(sizeof reason) - 1 ? net_message.used - 1
                                                               : int(sizeof reason) - 1;
          std::memcpy(reason, net_message.bytes + 1, size_t(n));
          reason[n] = 0;
          Con_PlainMessage("%s", reason);
          failed = true;
        } else if (code != CTRL_ACCEPT) {
          Con_PlainMessage("Unknown connection response\n");
          failed = true;
        } else {
          l->connected = 1;
          sock->last_message_time = net_clock;
          SetAddress(sock, port);
          Con_PlainMessage("Connection accepted\n");
          return sock;
        }
      } else {
        Sys_WaitMs(1);
      }
    }
    if (!failed) Con_PlainMessage("Unable to connect, no response\n");
    NET_FreeBSocket(sock);
    ResetLine(l);
    Com_HangupIfConnected(port);
    return nullptr;
  }
  return nullptr;
}

bsocket *Serial_CheckIncoming() {
  for (int port = 0; port < COM_PORTS; port++) {
    serialline *l = &lines[port];
    if (!Com_IsEnabled(port) || l->connected) continue;
    l->client = 0;
    if (!Com_CheckForPeer(port)) continue;
    if (Com_IsModem(port)) {
      if (!l->connecting) {
        l->connecting = 1;
        l->connect_time = net_clock;
      } else if (net_clock - l->connect_time > 15.0) {
        l->connecting = 0;
        Com_HangupIfConnected(port);
        continue;
      }
    }
    bsocket *sock = NET_AllocBSocket();
    if (!sock) {
      Con_PlainMessage("No sockets available\n");
      return nullptr;
    }
    sock->driver_data = l;
    sock->socket = port;
    l->sock = sock;
    int r = ProcessInput(l);
    const uint8_t *data = net_message.bytes;
    int length = net_message.used;
    if (r == 1 && IsControl(data, length, CTRL_SERVER_INFO, true)) {
      uint8_t reply[1 + 64 + 64 + 2];
      int n = 0;
      reply[n++] = CTRL_SERVER_INFO_REPLY;
      n += int(Str_AssignBounded(reinterpret_cast<char *>(reply + n), cvar_hostname->text, 64)) + 1;
      if (n > 65) n = 65;
      n += int(Str_AssignBounded(reinterpret_cast<char *>(reply + n), sv.name, 64)) + 1;
      if (n > 65 + 64) n = 65 + 64;
      reply[n++] = uint8_t(net_connected_clients);
      reply[n++] = uint8_t(svs.maxclients);
      SendControl(l, reply, n);
    } else if (r == 1 && IsControl(data, length, CTRL_CONNECT, false)) {
      static const uint8_t kAccept[] = {CTRL_ACCEPT};
      SendControl(l, kAccept, sizeof kAccept);
      l->connected = 1;
      l->connecting = 0;
      sock->last_message_time = net_clock;
      SetAddress(sock, port);
      return sock;
    }
    l->sock = nullptr;
    NET_FreeBSocket(sock);
  }
  return nullptr;
}

int Serial_GetMessage(bsocket *sock) {
  serialline *l = LineOf(sock);
  int r = ProcessInput(l);
  if (!sock->can_send && !l->reliable_waiting && net_clock - sock->last_send_time > 1.0) {
    Con_DevMessage(DEVFLAG_NET, "Serial: re-sending reliable\n");
    SendReliable(l, sock);
    sock->last_send_time = net_clock;
  }
  return r;
}

int Serial_SendMessage(bsocket *sock, sizebuf *data) {
  serialline *l = LineOf(sock);
  if (data->used > MAX_RELIABLE) {
    Con_PlainMessage("Serial_SendMessage: message of %d bytes is too long\n", int(data->used));
    return -1;
  }
  std::memcpy(sock->send_buffer, data->bytes, size_t(data->used));
  sock->send_length = data->used;
  sock->can_send = 0;
  sock->last_send_time = net_clock;
  SendReliable(l, sock);
  return 1;
}

int Serial_PostUnreliable(bsocket *sock, sizebuf *data) {
  serialline *l = LineOf(sock);
  if (OutputIdle(l) && data->used <= MAX_UNRELIABLE) {
    frame_writer w(l, Type(l, FRAME_UNRELIABLE));
    w.Byte(uint8_t(sock->unreliable_send_sequence++));
    w.Length(data->used);
    w.Bytes(data->bytes, data->used);
    w.Finish(false);
  }
  TopUp(l);
  return 1;
}

bool Serial_ReadyToSend(bsocket *sock) {
  TopUp(LineOf(sock));
  return sock->can_send != 0;
}

bool Serial_ReadyForUnreliable(bsocket *sock) {
  serialline *l = LineOf(sock);
  TopUp(l);
  return OutputIdle(l);
}

// Lets the queue drain into the ring (at most 1 s, as the port's close
// waits for the ring), then closes the port's side.
void Serial_Close(bsocket *sock) {
  serialline *l = LineOf(sock);
  double start = Sys_Seconds();
  while (l->queue_start < l->queue_end && Sys_Seconds() - start < 1.0) {
    TopUp(l);
    Sys_WaitMs(1);
  }
  Com_Close(l->port);
  ResetLine(l);
}

void Serial_Shutdown() {
  for (serialline &l : lines) {
    if (!l.connected) continue;
    Com_Close(l.port);
    ResetLine(&l);
  }
  Com_Shutdown();
}
}  // namespace

netdriver serial_driver = {"Serial",
                           0,
                           Serial_Init,
                           Serial_Listen,
                           Serial_SearchServers,
                           Serial_Connect,
                           Serial_CheckIncoming,
                           Serial_GetMessage,
                           Serial_SendMessage,
                           Serial_PostUnreliable,
                           Serial_ReadyToSend,
                           Serial_ReadyForUnreliable,
                           Serial_Close,
                           Serial_Shutdown,
                           0};

int Serial_ReadFrames(int port, bsocket *sock, bool client) {
  if (port < 0 || port >= COM_PORTS) return 0;
  serialline *l = &lines[port];
  if (!sock) {
    ResetLine(l);
    return 0;
  }
  l->sock = sock;
  l->client = client ? 1 : 0;
  return ProcessInput(l);
}
