// The datagram driver: connections with reliable and unreliable messages
// over the unreliable packets of the LAN drivers, connection set-up,
// the LAN search and the debugging queries on their control packets.
//
// Every packet starts with an 8-byte big-endian header: flags and the
// packet's total length, then a sequence number (control packets carry only
// the first word).  A reliable message goes in fragments, one in flight at a
// time, each acknowledged; an unreliable message goes in one packet.
#include "net/datagram.h"

#include <cstring>
#include <initializer_list>

#include "client/menu.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/fconv.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/sys.h"
#include "render_sw/screen.h"
#include "sim/edict.h"
#include "sim/progs.h"
#include "sim/server.h"

// Carries messages for a bsocket through whichever LAN driver its lan_driver index names. A
// connection begins as a control exchange: ConnectOn asks, AnswerConnect opens a fresh socket and
// replies with its port, and the client then sends its data there. After that Datagram_GetMessage
// drives the reliable stream, since it resends on a timeout, takes acknowledgements and sends the
// next fragment, so it must be called regularly even by a side that only sends. Outgoing packets
// other than acknowledgements are built in one shared buffer, so each must be written before the
// next is begun. Datagram_Init has to run before the rest.
netdriver datagram_driver = {
    "Datagram",           0,
    Datagram_Init,        Datagram_Listen,
    Datagram_SearchServers, Datagram_Connect,
    Datagram_CheckIncoming, Datagram_GetMessage,
    Datagram_SendMessage, Datagram_PostUnreliable,
    Datagram_ReadyToSend, Datagram_ReadyForUnreliable,
    Datagram_Close,       Datagram_Shutdown,
    0,
};

// A position in this array is what bsocket, lanserver and query store as lan_driver, so the order
// must not change while any of them exist. It is also the order in which hosts are looked up and
// connections tried.
lantransport *net_landrivers[LAN_DRIVER_COUNT] = {&ipx_transport, &bwtcp_transport,
                                                  &udp_transport};

datagram_counters dgram_stats;

enum { HEADER = 8, MAX_DATA = LAN_MAX_PACKET - HEADER };

// The ban applies to new connect requests; connections already open are not checked against it.
// With the mask at all ones a ban matches a single address.
static struct {
  int32_t driver_index;  // the net driver index recorded at Init
  uint32_t ban_address;  // network order; 0: no ban
  uint32_t ban_mask = 0xFFFFFFFF;
} dgram;

// The one packet buffer shared by every send and receive.
static uint8_t packet[LAN_MAX_PACKET];

// Shifts rather than a copy give the same bytes on any host: 0x12345678 is stored as 12 34 56 78.
static void PutBig32(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

static uint32_t Big32(const uint8_t *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

static lantransport *Lan(const bsocket *sock) { return net_landrivers[sock->lan_driver]; }

// The most fragment data one packet of the connection's LAN driver holds.
static int MaxData(const lantransport *lan) {
  // A LAN driver whose max_packet is missing or out of range gets MAX_DATA: a max_packet of 0
  // gives -8, which is below 1. The result also decides where messages are cut, so WriteFragment
  // and ReceiveAck must both take it from here.
  int max = lan->max_packet - HEADER;
  return max < 1 || max > MAX_DATA ? MAX_DATA : max;
}

// ---------------------------------------------------------------------------
// Reliable and unreliable messages

// Writes the fragment at the front of the send buffer with the sequence.
static int WriteFragment(bsocket *sock, uint32_t sequence) {
  // The message is cut by what is left in send_buffer. With a limit of 1024, a message of 2500
  // bytes goes out as 1024, 1024 and 452, and the last one carries DGRAM_EOM. A message of exactly
  // 1024 is one fragment with DGRAM_EOM, because the test is for strictly more than the limit.
  int length = sock->send_length;
  uint32_t eom = DGRAM_EOM;
  int max = MaxData(Lan(sock));
  if (length > max) {
    length = max;
    eom = 0;
  }
  PutBig32(packet, uint32_t(length + HEADER) | DGRAM_DATA | eom);
  PutBig32(packet + 4, sequence);
  std::memcpy(packet + HEADER, sock->send_buffer, size_t(length));
  // Cleared before the write, so a failed write still counts as a fragment in flight.
  // last_send_time then keeps its old value, and Datagram_GetMessage sends the fragment again once
  // that is more than a second old.
  sock->can_send = 0;
  if (Lan(sock)->Write(sock->socket, packet, length + HEADER, &sock->address) == -1) return -1;
  sock->last_send_time = net_clock;
  return 1;
}

int Datagram_SendMessage(bsocket *sock, sizebuf *data) {
  // The check guards the copy into send_buffer below. The caller must first see
  // Datagram_ReadyToSend return true: the buffer still holds the unacknowledged part of the
  // previous message until then, and a resend reads it from there.
  if (data->used < 0 || data->used > NET_MAXMESSAGE) {
    Con_PlainMessage("Datagram_SendMessage: message too big (%d)\n", data->used);
    return -1;
  }
  std::memcpy(sock->send_buffer, data->bytes, size_t(data->used));
  sock->send_length = data->used;
  sock->send_next = 0;
  // The sequence number is used up even if the write fails; ResendFragment steps back by one to
  // reach it again.
  if (WriteFragment(sock, sock->send_sequence++) == -1) return -1;
  dgram_stats.packets_sent++;
  return 1;
}

static int SendNextFragment(bsocket *sock) {
  // ReceiveAck has already moved the unsent rest to the front of send_buffer, so the next fragment
  // is written just like the first, under a new sequence number.
  sock->send_next = 0;
  if (WriteFragment(sock, sock->send_sequence++) == -1) return -1;
  dgram_stats.packets_sent++;
  return 1;
}

static int ResendFragment(bsocket *sock) {
  sock->send_next = 0;
  // Repeats the number of the fragment in flight, so a receiver that already has it sees a
  // duplicate, acknowledges it and drops the data. A new number would make it append the same
  // bytes twice.
  if (WriteFragment(sock, sock->send_sequence - 1) == -1) return -1;
  dgram_stats.packets_resent++;
  return 1;
}

// A message larger than one packet of the LAN driver is dropped; the
// caller keeps its unreliable messages small, and the next one follows.
int Datagram_PostUnreliable(bsocket *sock, sizebuf *data) {
  // Returns 1 for a dropped message as well, so the caller does not take an oversized message for
  // a broken connection. No sequence number is spent on it, so the peer does not count it as lost.
  if (data->used < 0 || data->used > MaxData(Lan(sock))) {
    Con_DevMessage(DEVFLAG_NET, "Datagram_PostUnreliable: %d bytes dropped\n", data->used);
    return 1;
  }
  PutBig32(packet, uint32_t(data->used + HEADER) | DGRAM_UNRELIABLE);
  PutBig32(packet + 4, sock->unreliable_send_sequence++);
  std::memcpy(packet + HEADER, data->bytes, size_t(data->used));
  if (Lan(sock)->Write(sock->socket, packet, data->used + HEADER, &sock->address) == -1)
    return -1;
  dgram_stats.packets_sent++;
  return 1;
}

bool Datagram_ReadyToSend(bsocket *sock) {
  // A fragment that is due goes out here too, not just from Datagram_GetMessage. can_send stays 0
  // until the last fragment is acknowledged, so true means the whole previous message was
  // delivered.
  if (sock->send_next) SendNextFragment(sock);
  return sock->can_send != 0;
}

bool Datagram_ReadyForUnreliable(bsocket *) { return true; }

static void SetNetMessage(const uint8_t *first, int first_length, const uint8_t *second,
                          int second_length) {
  SZ_Reset(&net_message);
  if (first_length) SZ_Append(&net_message, first, first_length);
  if (second_length) SZ_Append(&net_message, second, second_length);
}

// The acknowledgement of the fragment in flight: the next one is due, or
// the message is delivered.
static void ReceiveAck(bsocket *sock, uint32_t sequence) {
  // send_sequence is already one past the fragment in flight. If fragment 4 is in flight,
  // send_sequence is 5 and an acknowledgement of 3 is stale.
  if (sequence != sock->send_sequence - 1) {
    Con_DevMessage(DEVFLAG_NET, "Stale ACK received\n");
    return;
  }
  // ack_sequence is the number still awaited. Once 4 is acknowledged it becomes 5, so a second
  // acknowledgement of 4 stops here instead of removing another fragment from the buffer.
  if (sequence != sock->ack_sequence) {
    Con_DevMessage(DEVFLAG_NET, "Duplicate ACK received\n");
    return;
  }
  sock->ack_sequence = sock->send_sequence;
  // The size of the acknowledged fragment is not stored but worked out again with the same limit
  // WriteFragment used. Of 2500 bytes with a limit of 1024, 1476 remain and move to the front.
  int sent = sock->send_length < MaxData(Lan(sock)) ? sock->send_length : MaxData(Lan(sock));
  sock->send_length -= sent;
  if (sock->send_length > 0) {
    std::memmove(sock->send_buffer, sock->send_buffer + sent, size_t(sock->send_length));
    // Marks the next fragment as due without sending it; the end of Datagram_GetMessage or a call
    // to Datagram_ReadyToSend does that. can_send stays 0 because the message is not finished.
    sock->send_next = 1;
  } else {
    sock->send_length = 0;
    sock->can_send = 1;
  }
}

// Returns 1 for a complete reliable message, 2 for an unreliable one, both left in net_message, 0
// when there is nothing to deliver and -1 when the connection should end. It reads until one
// message is ready, so acknowledgements, duplicates and partial fragments are dealt with on the
// way and further packets wait for the next call.
int Datagram_GetMessage(bsocket *sock) {
  lantransport *lan = Lan(sock);
  if (!sock->can_send && net_clock - sock->last_send_time > 1.0) ResendFragment(sock);

  int result = 0;
  for (;;) {
    netaddress from;
    int length = lan->Read(sock->socket, packet, LAN_MAX_PACKET, &from);
    if (length == 0) break;
    if (length == -1) {
      Con_PlainMessage("Read error\n");
      return -1;
    }
    // Anything but 0 is dropped, including a packet from the right host but another port.
    if (lan->CompareAddress(&from, &sock->address) != 0) continue;
    // The header's length must be the packet's: the data is what was read.
    if (length < HEADER || int(Big32(packet) & DGRAM_LENGTH_MASK) != length) {
      dgram_stats.short_packets++;
      continue;
    }
    uint32_t flags = Big32(packet) & ~uint32_t(DGRAM_LENGTH_MASK);
    uint32_t sequence = Big32(packet + 4);
    const uint8_t *data = packet + HEADER;
    int data_length = length - HEADER;
    if (flags & DGRAM_CONTROL) continue;
    dgram_stats.packets_received++;

    if (flags & DGRAM_UNRELIABLE) {
      if (sequence < sock->unreliable_receive_sequence) {
        Con_DevMessage(DEVFLAG_NET, "Got a stale datagram\n");
        // A datagram older than one already delivered is dropped, and the call ends with 0 even if
        // more packets wait; the next call reads those.
        result = 0;
        break;
      }
      if (sequence != sock->unreliable_receive_sequence) {
        // If 10 is expected and 13 arrives, then 10, 11 and 12 count as dropped and 14 is expected
        // next. Should one of the three arrive later, it is stale.
        uint32_t dropped = sequence - sock->unreliable_receive_sequence;
        // A forged sequence can jump by billions: the count wraps.
        dgram_stats.dropped_datagrams = int32_t(uint32_t(dgram_stats.dropped_datagrams) + dropped);
        Con_DevMessage(DEVFLAG_NET, "Dropped %u datagram(s)\n", dropped);
      }
      sock->unreliable_receive_sequence = sequence + 1;
      SetNetMessage(data, data_length, nullptr, 0);
      result = 2;
      break;
    }

    if (flags & DGRAM_ACK) {
      ReceiveAck(sock, sequence);
      continue;
    }

    if (flags & DGRAM_DATA) {
      // The acknowledgement has a buffer of its own because data still points into packet, and
      // building it there would overwrite the header just parsed.
      uint8_t ack[HEADER];
      PutBig32(ack, uint32_t(HEADER) | DGRAM_ACK);
      PutBig32(ack + 4, sequence);
      // Sent before the duplicate test on purpose. A repeated fragment usually means the earlier
      // acknowledgement was lost, and without a new one the sender would go on resending and never
      // reach its next fragment.
      lan->Write(sock->socket, ack, HEADER, &from);
      if (sequence != sock->receive_sequence) {
        dgram_stats.duplicate_fragments++;
        continue;
      }
      sock->receive_sequence++;
      // A peer that sends a message larger than any message ends its
      // connection; nothing is written past the buffers.
      if (sock->receive_length + data_length > NET_MAXMESSAGE) {
        Con_DevMessage(DEVFLAG_NET, "Datagram_GetMessage: message from %s longer than %d bytes\n",
                       sock->address_text, NET_MAXMESSAGE);
        sock->receive_length = 0;
        return -1;
      }
      if (!(flags & DGRAM_EOM)) {
        // Fragments short of the last collect in receive_buffer over as many calls as it takes;
        // receive_length is the sum so far and returns to 0 when the message is complete.
        std::memcpy(sock->receive_buffer + sock->receive_length, data, size_t(data_length));
        sock->receive_length += data_length;
        continue;
      }
      // The last fragment is joined straight from the packet, so a message that fits one packet
      // does not pass through receive_buffer.
      SetNetMessage(sock->receive_buffer, sock->receive_length, data, data_length);
      sock->receive_length = 0;
      result = 1;
      break;
    }
  }

  // Done after the loop because it builds the fragment in packet, and by now no received data
  // there is needed any more.
  if (sock->send_next) SendNextFragment(sock);
  return result;
}

// ---------------------------------------------------------------------------
// Control packets

// A control packet is being built in the packet buffer.
static sizebuf control;

static void BeginControl(int code) {
  // Starts the shared packet buffer afresh. The zero long holds the place of the header, whose
  // length is not known until EndControl fills it in over the same 4 bytes.
  control = sizebuf{0, 0, packet, LAN_MAX_PACKET, 0};
  MSG_PutLong(&control, 0);
  MSG_PutByte(&control, code);
}

static int EndControl() {
  PutBig32(packet, DGRAM_CONTROL | uint32_t(control.used & DGRAM_LENGTH_MASK));
  return control.used;
}

// True when the packet read into net_message (length bytes) is a control
// packet with a sound header; reading then starts at its code byte.
static bool ControlPacket(int length) {
  // Also covers a length of 0 or -1 from ReadControl, so callers may pass its result on without a
  // test. Four bytes are needed before the header word can be read.
  if (length < 4) return false;
  uint32_t word = Big32(net_message.bytes);
  if (word == 0xFFFFFFFF) return false;
  if ((word & ~uint32_t(DGRAM_LENGTH_MASK)) != DGRAM_CONTROL) return false;
  if (int(word & DGRAM_LENGTH_MASK) != length) return false;
  net_message.used = length;
  MSG_BeginGet();
  MSG_GetLong();
  return true;
}

// Reads one packet of the socket into net_message.
static int ReadControl(lantransport *lan, int socket, netaddress *from) {
  // Control packets are read into net_message and not into packet, so an answer can be built in
  // packet while its request is still being read.
  int max = net_message.capacity < LAN_MAX_PACKET ? net_message.capacity : LAN_MAX_PACKET;
  int length = lan->Read(socket, net_message.bytes, max, from);
  net_message.used = length > 0 ? length : 0;
  return length;
}

static void SendControl(lantransport *lan, int socket, netaddress *to) {
  // EndControl is evaluated before Write is entered, so the header is already in packet when the
  // driver gets the pointer.
  lan->Write(socket, packet, EndControl(), to);
}

static void SendReject(lantransport *lan, int socket, netaddress *to, const char *reason) {
  BeginControl(NETCTL_REJECT);
  MSG_PutString(&control, reason);
  SendControl(lan, socket, to);
}

static void SendAccept(lantransport *lan, int reply_socket, int connection_socket,
                       netaddress *to) {
  netaddress own;
  // The port sent is that of the connection's own socket, while the packet leaves through the
  // socket the request came in on. The client checks the sender against the address it asked, so
  // an accept sent from the new socket would be ignored.
  lan->LocalAddress(connection_socket, &own);
  BeginControl(NETCTL_ACCEPT);
  MSG_PutLong(&control, lan->FetchPort(&own));
  SendControl(lan, reply_socket, to);
}

// ---------------------------------------------------------------------------
// Connect

// The reason a connect failed, for the console and the menu.
static void ConnectFailed(const char *reason) {
  Con_PlainMessage("%s\n", reason);
  Str_AssignBounded(menu_return_reason, reason, sizeof menu_return_reason);
}

// Sends the connect request up to three times and waits for a valid
// control reply from the server: its length, -1 on a read error, 0 for no
// answer.
static int AwaitReply(lantransport *lan, int socket, netaddress *server) {
  // Blocks the program: with no answer, three rounds of 2.5 s take about 7.5 s. A reply to an
  // earlier request is accepted in a later round, as the socket stays the same. On success the
  // read position is at the code byte, which ConnectOn takes next.
  for (int attempt = 0; attempt < 3; attempt++) {
    BeginControl(NETCTL_CONNECT);
    MSG_PutString(&control, DGRAM_GAME_NAME);
    MSG_PutByte(&control, DGRAM_PROTOCOL_VERSION);
    SendControl(lan, socket, server);
    double start = NET_UpdateClock();
    do {
      netaddress from;
      int length = ReadControl(lan, socket, &from);
      if (length == -1) return -1;
      if (length > 0 && lan->CompareAddress(&from, server) == 0 && ControlPacket(length))
        return length;
    } while (NET_UpdateClock() - start < 2.5);
    Con_PlainMessage("still trying...\n");
    SCR_ComposeFrame();
  }
  return 0;
}

// Asks the server on one LAN driver for a connection.
static bsocket *ConnectOn(int lan_index, const char *host) {
  lantransport *lan = net_landrivers[lan_index];
  netaddress server;
  if (lan->AddressOfName(host, &server) == -1) return nullptr;
  int socket = lan->OpenSocket(0);
  if (socket == -1) return nullptr;

  // From here on socket and sock are both owned by this function until it returns the connection.
  // Failure paths fall through to the end, where the bsocket is freed and then the socket closed,
  // so a new error branch must not return early.
  bsocket *sock = NET_AllocBSocket();
  if (sock) {
    sock->socket = socket;
    sock->lan_driver = lan_index;
    if (lan->ConnectSocket(socket, &server) != -1) {
      Con_PlainMessage("trying...\n");
      SCR_ComposeFrame();
      int length = AwaitReply(lan, socket, &server);
      int code = length > 0 ? MSG_GetByte() : -1;
      if (length == 0) {
        ConnectFailed("No Response");
      } else if (length == -1) {
        ConnectFailed("Network Error");
      } else if (code == NETCTL_REJECT) {
        ConnectFailed(MSG_GetString());
      } else if (code != NETCTL_ACCEPT) {
        ConnectFailed("Bad Response");
      } else {
        int port = MSG_GetLong();
        // A reply cut off before its port is refused here, before the port is used.
        if (msg_getbad) {
          ConnectFailed("Bad Response");
        } else {
          // Same host, new port: if the accept names port 3001, the connection's packets go to the
          // server's host at 3001. The second ConnectSocket points the socket there in place of
          // the address that took the request.
          sock->address = server;
          lan->StorePort(&sock->address, port);
          lan->NameOfAddress(&server, sock->address_text);
          Con_PlainMessage("Connection accepted\n");
          sock->last_message_time = NET_UpdateClock();
          if (lan->ConnectSocket(socket, &sock->address) != -1) {
            menu_return_on_error = 0;
            return sock;
          }
          ConnectFailed("Connect to Game failed");
        }
      }
    }
    NET_FreeBSocket(sock);
  }
  lan->CloseSocket(socket);
  // With menu_return_on_error set, the player goes back to the menu screen the attempt began from,
  // where menu_return_reason can tell why. The flag is cleared so that it serves one attempt.
  if (menu_return_on_error) {
    key_dest = key_menu;
    menu_screen = menu_return_screen;
    menu_return_on_error = 0;
  }
  return nullptr;
}

bsocket *Datagram_Connect(const char *host) {
  // The first LAN driver that gets a connection wins. A host that several drivers can resolve but
  // that stays silent costs the full wait on each of them.
  for (int i = 0; i < LAN_DRIVER_COUNT; i++) {
    if (!net_landrivers[i]->initialized) continue;
    if (bsocket *sock = ConnectOn(i, host)) return sock;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Accept and the server's answers

static void AnswerServerInfo(lantransport *lan, int socket, netaddress *from) {
  // A request for another game gets no answer at all. The version in the request is not compared;
  // the reply carries this server's own, and CollectReply marks the entry if it differs.
  if (Str_Differs(MSG_GetString(), DGRAM_GAME_NAME)) return;
  netaddress own;
  lan->LocalAddress(socket, &own);
  BeginControl(NETCTL_SERVERINFO_REPLY);
  // The order of these fields is the wire format: CollectReply and ServerQueryPoll read them back
  // in the same order.
  MSG_PutString(&control, lan->FormatAddress(&own));
  MSG_PutString(&control, cvar_hostname ? cvar_hostname->text : "");
  MSG_PutString(&control, sv.name);
  MSG_PutByte(&control, net_connected_clients);
  MSG_PutByte(&control, svs.maxclients);
  MSG_PutByte(&control, DGRAM_PROTOCOL_VERSION);
  SendControl(lan, socket, from);
}

static void AnswerPlayerInfo(lantransport *lan, int socket, netaddress *from) {
  int wanted = MSG_GetByte();
  if (msg_getbad || !svs.clients) return;
  clientslot *client = nullptr;
  // wanted counts active players, not slots. With slots 0, 2 and 5 active, number 1 is slot 2 and
  // number 3 gets no answer.
  for (int i = 0, active = 0; i < svs.maxclients; i++) {
    if (!svs.clients[i].active) continue;
    if (active++ == wanted) {
      client = &svs.clients[i];
      break;
    }
  }
  if (!client) return;
  BeginControl(NETCTL_PLAYERINFO_REPLY);
  MSG_PutByte(&control, wanted);
  MSG_PutString(&control, client->name);
  MSG_PutLong(&control, client->colors);
  MSG_PutLong(&control, client->player ? Float_TruncToInt(client->player->v.frags) : 0);
  bsocket *connection = client->netconnection;
  MSG_PutLong(&control, connection ? Float_TruncToInt(net_clock - connection->connect_time) : 0);
  MSG_PutString(&control, connection ? connection->address_text : "");
  SendControl(lan, socket, from);
}

static void AnswerRuleInfo(lantransport *lan, int socket, netaddress *from) {
  const char *previous = MSG_GetString();
  cvar *var = cvar_list;
  // The asker walks the list by sending back the last name it received; an empty name starts at
  // the head. An unknown name gets no answer, whereas the end of the list gets a reply with
  // nothing after its code byte, which RuleQueryPoll takes as the end.
  if (previous[0]) {
    var = Cvar_Lookup(previous);
    if (!var) return;
    var = var->next;
  }
  while (var && !(var->flags & CVF_INFO)) var = var->next;
  BeginControl(NETCTL_RULEINFO_REPLY);
  if (var) {
    MSG_PutString(&control, var->name);
    MSG_PutString(&control, var->text);
  }
  SendControl(lan, socket, from);
}

static bool Banned(const netaddress *from) {
  if (from->family != 2 || dgram.ban_address == 0) return false;
  return (LAN_IPOf(from) & dgram.ban_mask) == dgram.ban_address;
}

// Returns a bsocket just for a new connection; null covers refusals, repeated accepts and closed
// old connections alike. A reject is sent where the client can be told a reason; if a socket
// cannot be opened nothing is sent, and the client's retry may succeed.
static bsocket *AnswerConnect(int lan_index, int socket, netaddress *from) {
  lantransport *lan = net_landrivers[lan_index];
  if (Str_Differs(MSG_GetString(), DGRAM_GAME_NAME)) return nullptr;
  if (MSG_GetByte() != DGRAM_PROTOCOL_VERSION) {
    SendReject(lan, socket, from, "Incompatible version.\n");
    return nullptr;
  }
  if (Banned(from)) {
    SendReject(lan, socket, from, "You have been banned.\n");
    return nullptr;
  }

  // A host already connected: a retry of its request within 2 s gets the
  // same answer; later, or from another port, its old connection is closed
  // (a client that restarted) and its next retry connects afresh.
  for (bsocket *s = NET_FirstActive(); s; s = s->next) {
    if (s->driver != dgram.driver_index || s->lan_driver != lan_index) continue;
    int same = lan->CompareAddress(from, &s->address);
    // Negative means another host, 0 the same host and port, and positive the same host on a
    // different port.
    if (same < 0) continue;
    if (same == 0 && net_clock - s->connect_time < 2.0) {
      // The earlier accept may have been lost, so it is repeated with the port of the existing
      // socket and no second connection is made.
      SendAccept(lan, socket, s->socket, from);
      return nullptr;
    }
    // Leaves the loop right after the close, so s->next is not read from a connection that has
    // just been closed.
    NET_CloseConnection(s);
    return nullptr;
  }

  // The bsocket is taken before a socket is opened, so a full server can refuse without having
  // anything to close.
  bsocket *sock = NET_AllocBSocket();
  if (!sock) {
    SendReject(lan, socket, from, "Server is full.\n");
    return nullptr;
  }
  int connection = lan->OpenSocket(0);
  if (connection == -1) {
    NET_FreeBSocket(sock);
    return nullptr;
  }
  if (lan->ConnectSocket(connection, from) == -1) {
    lan->CloseSocket(connection);
    NET_FreeBSocket(sock);
    return nullptr;
  }
  sock->socket = connection;
  sock->lan_driver = lan_index;
  sock->address = *from;
  Str_AssignBounded(sock->address_text, lan->FormatAddress(from), NET_NAMELEN);
  // Comes last because it announces the port of the socket opened above; by then the connection is
  // ready to receive.
  SendAccept(lan, socket, connection, from);
  return sock;
}

// Reads at most one packet per LAN driver in a call. Queries are answered on the spot, and a new
// connection is returned at once, which leaves the remaining drivers to the next call.
bsocket *Datagram_CheckIncoming() {
  for (int i = 0; i < LAN_DRIVER_COUNT; i++) {
    lantransport *lan = net_landrivers[i];
    if (!lan->initialized) continue;
    int socket = lan->CheckIncoming();
    if (socket == -1) continue;
    netaddress from;
    int length = ReadControl(lan, socket, &from);
    if (!ControlPacket(length)) continue;
    switch (MSG_GetByte()) {
      case NETCTL_SERVERINFO: AnswerServerInfo(lan, socket, &from); break;
      case NETCTL_PLAYERINFO: AnswerPlayerInfo(lan, socket, &from); break;
      case NETCTL_RULEINFO: AnswerRuleInfo(lan, socket, &from); break;
      case NETCTL_CONNECT:
        if (bsocket *sock = AnswerConnect(i, socket, &from)) return sock;
        break;
      default: break;
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// The LAN search

static void BeginServerInfo() {
  BeginControl(NETCTL_SERVERINFO);
  MSG_PutString(&control, DGRAM_GAME_NAME);
  MSG_PutByte(&control, DGRAM_PROTOCOL_VERSION);
}

// Gives a new entry a name no other entry has: "SRV", "SRV0", "SRV1" ...
static void MakeNameUnique(lanserver *entry) {
  // The entry is already counted in the list, so the comparison has to skip it. A digit is
  // appended after a letter or a 9, else the last character goes up by one: SRV8 becomes SRV9,
  // then SRV90. Up to 14 characters leave room for a digit and the NUL in 16 bytes; a name of 15
  // has its last character raised instead.
  for (int tries = 0; tries < 1024; tries++) {
    bool clash = false;
    for (int k = 0; k < found_server_count && !clash; k++)
      clash = &found_servers[k] != entry && !Str_DiffersNoCase(found_servers[k].name, entry->name);
    if (!clash) return;
    size_t length = Str_CharCount(entry->name);
    if (length == 0 || (length <= 14 && uint8_t(entry->name[length - 1]) > '8')) {
      entry->name[length] = '0';
      entry->name[length + 1] = 0;
    } else {
      entry->name[length - 1]++;
    }
  }
}

static void CollectReply(int lan_index, netaddress *from) {
  lantransport *lan = net_landrivers[lan_index];
  if (MSG_GetByte() != NETCTL_SERVERINFO_REPLY) return;
  // The address the server reports about itself is preferred, and the sender's stands in when that
  // text does not resolve. A server already listed under the result is skipped, so repeated
  // broadcasts add no second entry.
  netaddress address = *from;
  netaddress named;
  if (lan->AddressOfName(MSG_GetString(), &named) != -1) address = named;
  for (int k = 0; k < found_server_count; k++)
    if (lan->CompareAddress(&address, &found_servers[k].address) == 0) return;

  // The caller must have checked that found_server_count is below NET_MAX_FOUND. The count goes up
  // once the entry is filled in.
  lanserver *entry = &found_servers[found_server_count];
  *entry = lanserver{};
  Str_AssignBounded(entry->name, MSG_GetString(), 16);
  Str_AssignBounded(entry->map, MSG_GetString(), 16);
  entry->users = MSG_GetByte();
  entry->max_users = MSG_GetByte();
  // A server with another protocol version stays in the list, with a star in front of its name.
  if (MSG_GetByte() != DGRAM_PROTOCOL_VERSION) {
    char marked[16] = "*";
    Str_ConcatBounded(marked, entry->name, 16);
    Str_Assign(entry->name, marked);
  }
  entry->address = address;
  entry->driver = net_driver_index;
  entry->lan_driver = lan_index;
  Str_AssignBounded(entry->connect_name, lan->FormatAddress(&address), sizeof entry->connect_name);
  found_server_count++;
  MakeNameUnique(entry);
}

// A nonzero transmit broadcasts a request first; with 0 the call just collects replies that have
// arrived since. It does not wait, so a search takes several calls.
void Datagram_SearchServers(int transmit) {
  for (int i = 0; i < LAN_DRIVER_COUNT && found_server_count < NET_MAX_FOUND; i++) {
    lantransport *lan = net_landrivers[i];
    if (!lan->initialized) continue;
    netaddress own;
    lan->LocalAddress(lan->control_socket, &own);
    if (transmit) {
      BeginServerInfo();
      lan->Broadcast(lan->control_socket, packet, EndControl());
    }
    netaddress from;
    int length;
    while ((length = ReadControl(lan, lan->control_socket, &from)) > 0) {
      // Drops packets from this machine, whatever their port, among them its own broadcast coming
      // back. Once the list is full, the loop still empties the socket.
      if (length < 4 || lan->CompareAddress(&from, &own) >= 0) continue;
      if (found_server_count >= NET_MAX_FOUND || !ControlPacket(length)) continue;
      CollectReply(i, &from);
    }
  }
}

// ---------------------------------------------------------------------------
// The debugging queries test, test2 and test3

namespace {
// The queries are static objects because a scheduled call keeps a pointer to its query until it
// runs.
struct query {
  int32_t in_progress;
  int socket;
  int lan_driver;
  netaddress address;  // replies come only from here
  int polls;
  scheduledcall call;
};
query player_query, rule_query, server_query;
}  // namespace

// Finds the host among the found servers of this driver, else through the
// LAN drivers; false when no driver knows it.
static bool QueryTarget(const char *host, int *lan_driver, netaddress *address, int *max_users) {
  // A server from the last search is matched by its listed name, including any digit
  // MakeNameUnique added, and brings its real player limit. A host found through a LAN driver is
  // assumed to have 16.
  for (int k = 0; k < found_server_count; k++) {
    const lanserver &s = found_servers[k];
    if (s.driver != dgram.driver_index || Str_DiffersNoCase(host, s.name)) continue;
    *lan_driver = s.lan_driver;
    *address = s.address;
    *max_users = s.max_users;
    return true;
  }
  for (int i = 0; i < LAN_DRIVER_COUNT; i++) {
    if (!net_landrivers[i]->initialized) continue;
    if (net_landrivers[i]->AddressOfName(host, address) == -1) continue;
    *lan_driver = i;
    *max_users = 16;
    return true;
  }
  return false;
}

// Opens the query's socket towards the host of argument 1.
static bool StartQuery(query *q, void (*poll)(void *), int *max_users) {
  // Refuses a second start while the query runs, since its socket and scheduled call are still in
  // use. On success the caller must send the first request and schedule the call; the poll
  // function closes the socket in the end.
  if (q->in_progress || Cmd_ArgCount() < 2) return false;
  int users;
  if (!QueryTarget(Cmd_Arg(1), &q->lan_driver, &q->address, &users)) return false;
  q->socket = net_landrivers[q->lan_driver]->OpenSocket(0);
  if (q->socket == -1) return false;
  q->in_progress = 1;
  q->polls = 0;
  q->call.procedure = poll;
  q->call.argument = q;
  if (max_users) *max_users = users;
  return true;
}

static void EndQuery(query *q) {
  net_landrivers[q->lan_driver]->CloseSocket(q->socket);
  q->in_progress = 0;
}

// The next reply of the queried host, its code (-1 when none waits).
static int NextReply(query *q) {
  lantransport *lan = net_landrivers[q->lan_driver];
  netaddress from;
  int length;
  // Skips packets from other addresses and malformed ones, and leaves the read position just past
  // the code byte, ready for the reply's fields.
  while ((length = ReadControl(lan, q->socket, &from)) > 0) {
    if (lan->CompareAddress(&from, &q->address) != 0 || !ControlPacket(length)) continue;
    return MSG_GetByte();
  }
  return -1;
}

static void PlayerQueryPoll(void *argument) {
  query *q = static_cast<query *>(argument);
  if (!q->in_progress) return;  // the driver shut down meanwhile
  for (int code; (code = NextReply(q)) != -1;) {
    if (code != NETCTL_PLAYERINFO_REPLY) {
      Con_PlainMessage("Unexpected repsonse to Player Info request\n");
      EndQuery(q);
      return;
    }
    unsigned number = unsigned(MSG_GetByte());
    char name[32];
    Str_AssignBounded(name, MSG_GetString(), sizeof name);
    int colors = MSG_GetLong();
    int frags = MSG_GetLong();
    unsigned seconds = unsigned(MSG_GetLong());
    // colors holds two values of four bits each: 77 is printed as 4 and 13.
    Con_PlainMessage("[%u]%s\n  frags:%3i  colors:%u %u  time:%u\n  %s\n", number, name, frags,
                     unsigned(colors) >> 4, unsigned(colors) & 15, seconds, MSG_GetString());
  }
  // Twenty polls 0.1 s apart give the host about 2 s. Replies do not extend this, as the number of
  // players that will answer is not known.
  if (++q->polls < 20)
    NET_Schedule(&q->call, 0.1);
  else
    EndQuery(q);
}

static void SendRuleRequest(query *q, const char *previous) {
  BeginControl(NETCTL_RULEINFO);
  MSG_PutString(&control, previous);
  SendControl(net_landrivers[q->lan_driver], q->socket, &q->address);
}

// Asks rule after rule; a host that stops answering ends the query after
// 20 quiet polls.
static void RuleQueryPoll(void *argument) {
  query *q = static_cast<query *>(argument);
  if (!q->in_progress) return;  // the driver shut down meanwhile
  int code = NextReply(q);
  if (code == -1) {
    if (++q->polls < 20)
      NET_Schedule(&q->call, 0.05);
    else
      EndQuery(q);
    return;
  }
  // Each answer resets the count, so a long list is not cut off; just 20 quiet polls in a row,
  // about 1 s, end the query.
  q->polls = 0;
  if (code != NETCTL_RULEINFO_REPLY) {
    Con_PlainMessage("Unexpected repsonse to Rule Info request\n");
    EndQuery(q);
    return;
  }
  // Nothing after the code byte: the host has no more rules.
  if (msg_getpos >= net_message.used) {
    EndQuery(q);
    return;
  }
  char name[256];
  Str_AssignBounded(name, MSG_GetString(), sizeof name);
  Con_PlainMessage("%-16.16s  %-16.16s\n", name, MSG_GetString());
  // The name just received asks for the one after it, so one request is out at a time and the
  // rules arrive in the host's list order.
  SendRuleRequest(q, name);
  NET_Schedule(&q->call, 0.05);
}

static void ServerQueryPoll(void *argument) {
  query *q = static_cast<query *>(argument);
  if (!q->in_progress) return;  // the driver shut down meanwhile
  for (int code; (code = NextReply(q)) != -1;) {
    if (code != NETCTL_SERVERINFO_REPLY) {
      Con_PlainMessage("Unexpected repsonse to Server Info request.  Got byte %u.  Expected %u.\n",
                       unsigned(code), unsigned(NETCTL_SERVERINFO_REPLY));
      EndQuery(q);
      return;
    }
    netaddress named;
    // The address text has to be read although its result is not used; otherwise the next string
    // would be the address and not the host name.
    net_landrivers[q->lan_driver]->AddressOfName(MSG_GetString(), &named);
    char hostname[256], map[256];
    Str_AssignBounded(hostname, MSG_GetString(), sizeof hostname);
    Str_AssignBounded(map, MSG_GetString(), sizeof map);
    unsigned users = unsigned(MSG_GetByte());
    unsigned max_users = unsigned(MSG_GetByte());
    Con_PlainMessage("Hostname: %s.  Map: %s.  Players: %u/%u.\n", hostname, map, users, max_users);
  }
  if (++q->polls < 20)
    NET_Schedule(&q->call, 0.05);
  else
    EndQuery(q);
}

static void Test_f() {
  int max_users;
  if (!StartQuery(&player_query, PlayerQueryPoll, &max_users)) return;
  lantransport *lan = net_landrivers[player_query.lan_driver];
  // Asks for every number up to the limit, since the count of active players is unknown; the host
  // does not answer numbers beyond it.
  for (int n = 0; n < max_users; n++) {
    BeginControl(NETCTL_PLAYERINFO);
    MSG_PutByte(&control, n);
    SendControl(lan, player_query.socket, &player_query.address);
  }
  NET_Schedule(&player_query.call, 0.1);
}

static void Test2_f() {
  if (!StartQuery(&rule_query, RuleQueryPoll, nullptr)) return;
  // The empty name asks for the first rule.
  SendRuleRequest(&rule_query, "");
  NET_Schedule(&rule_query.call, 0.05);
}

static void Test3_f() {
  if (!StartQuery(&server_query, ServerQueryPoll, nullptr)) return;
  BeginServerInfo();
  SendControl(net_landrivers[server_query.lan_driver], server_query.socket, &server_query.address);
  NET_Schedule(&server_query.call, 0.05);
}

// ---------------------------------------------------------------------------
// Commands

static void PrintConnectionStats(const bsocket *s) {
  Con_PlainMessage("canSend = %4u   \n", unsigned(s->can_send));
  Con_PlainMessage("sendSeq = %4u   ", unsigned(s->send_sequence));
  Con_PlainMessage("recvSeq = %4u   \n", unsigned(s->receive_sequence));
  Con_PlainMessage("\n");
}

static void NetStats_f() {
  if (Cmd_ArgCount() == 1) {
    Con_PlainMessage("unreliable messages sent   = %i\n", net_unreliable_sent);
    Con_PlainMessage("unreliable messages recv   = %i\n", net_unreliable_received);
    Con_PlainMessage("reliable messages sent     = %i\n", net_messages_sent);
    Con_PlainMessage("reliable messages received = %i\n", net_messages_received);
    Con_PlainMessage("packetsSent                = %i\n", dgram_stats.packets_sent);
    Con_PlainMessage("packetsReSent              = %i\n", dgram_stats.packets_resent);
    Con_PlainMessage("packetsReceived            = %i\n", dgram_stats.packets_received);
    Con_PlainMessage("receivedDuplicateCount     = %i\n", dgram_stats.duplicate_fragments);
    Con_PlainMessage("shortPacketCount           = %i\n", dgram_stats.short_packets);
    Con_PlainMessage("droppedDatagrams           = %i\n", dgram_stats.dropped_datagrams);
    return;
  }
  // Free sockets are searched as well, so the last numbers of a closed connection can still be
  // found there. "*" prints both lists; an address prints its first match, active ones first.
  bsocket *lists[2] = {NET_FirstActive(), NET_FirstFree()};
  if (!Str_Differs(Cmd_Arg(1), "*")) {
    for (bsocket *list : lists)
      for (bsocket *s = list; s; s = s->next) PrintConnectionStats(s);
    return;
  }
  for (bsocket *list : lists) {
    for (bsocket *s = list; s; s = s->next) {
      if (Str_DiffersNoCase(s->address_text, Cmd_Arg(1))) continue;
      PrintConnectionStats(s);
      return;
    }
  }
}

static bool ParseDotted(const char *text, uint32_t *out) { return LAN_ParseDottedIP(text, out) == 0; }

// An IPv4 address in network order as "a.b.c.d".
static const char *Dotted(uint32_t ip, char *text) {
  const uint8_t *b = reinterpret_cast<const uint8_t *>(&ip);
  Com_sprintf(text, 16, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return text;
}

static void Ban_f() {
  void (*print)(const char *, ...) = Con_PlainMessage;
  // A local command without a running server is passed on to the server. One that came from a
  // client is ignored during deathmatch, and otherwise its output goes back to that client.
  if (cmd_origin == CmdOrigin_Local) {
    if (!sv.active) {
      Cmd_RelayToServer();
      return;
    }
  } else {
    if (pr_global_struct && pr_global_struct->deathmatch != 0) return;
    print = Host_PrintToClient;
  }

  int argc = Cmd_ArgCount();
  if (argc == 1) {
    if (dgram.ban_address) {
      char address[16], mask[16];
      print("Banning %s [%s]\n", Dotted(dgram.ban_address, address), Dotted(dgram.ban_mask, mask));
    } else {
      print("Banning not active\n");
    }
    return;
  }
  uint32_t address = 0, mask = 0xFFFFFFFF;
  // "ban off" skips the parsing and leaves address at 0, which means no ban. Both values are
  // stored after both have parsed, so a bad mask leaves the old ban in force.
  bool parsed = argc <= 3;
  if (parsed && argc >= 2 && Str_DiffersNoCase(Cmd_Arg(1), "off"))
    parsed = ParseDotted(Cmd_Arg(1), &address);
  if (parsed && argc == 3) parsed = ParseDotted(Cmd_Arg(2), &mask);
  if (!parsed) {
    print("BAN ip_address [mask]\n");
    return;
  }
  dgram.ban_address = address;
  dgram.ban_mask = mask;
}

// ---------------------------------------------------------------------------
// Start-up and shutdown

int Datagram_Init() {
  // Kept for AnswerConnect and QueryTarget, which compare it with the driver of a connection or a
  // found server.
  dgram.driver_index = net_driver_index;
  Cmd_AddCommand("net_stats", NetStats_f);
  // net_stats is registered before this return and so exists even without a LAN. The other
  // commands need a LAN driver and are added once at least one has started; a driver that fails is
  // left out without failing the rest.
  if (COM_ArgIndex("-nolan")) return -1;
  bool any = false;
  for (lantransport *lan : net_landrivers) {
    lan->initialized = 0;
    int socket = lan->Init();
    if (socket == -1) continue;
    lan->initialized = 1;
    lan->control_socket = socket;
    any = true;
  }
  if (!any) return -1;
  Cmd_AddCommand("ban", Ban_f);
  Cmd_AddCommand("test", Test_f);
  Cmd_AddCommand("test2", Test2_f);
  Cmd_AddCommand("test3", Test3_f);
  return 0;
}

void Datagram_Listen(int state) {
  for (lantransport *lan : net_landrivers)
    if (lan->initialized) lan->Listen(state);
}

void Datagram_Shutdown() {
  // Queries end first because EndQuery closes their sockets through the LAN drivers, which are
  // shut down next. A poll still scheduled then finds in_progress at 0 and does nothing.
  for (query *q : {&player_query, &rule_query, &server_query})
    if (q->in_progress) EndQuery(q);
  for (lantransport *lan : net_landrivers) {
    if (!lan->initialized) continue;
    lan->Shutdown();
    lan->initialized = 0;
  }
}

// Closes the socket but does not free the bsocket, and tells the peer nothing.
void Datagram_Close(bsocket *sock) { Lan(sock)->CloseSocket(sock->socket); }
