// The sequenced packet channel.  Every packet carries the outgoing
// sequence (bit 31: it holds the reliable message) and the last incoming
// sequence (bit 31: the reliable bit last received, the acknowledgement),
// and from the client its port number.  One reliable message is in flight
// at a time; it goes again when the peer's acknowledgement shows the old bit
// for a packet sent after it.
#include "bvclient/netchan.h"

#include <unistd.h>

#include <cstring>

#include "bvclient/client.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/sys.h"

cvar *showpackets, *showdrop, *bport;

void Chan_Startup() {
  showpackets = Cvar_Declare("showpackets", "0", 0);
  showdrop = Cvar_Declare("showdrop", "0", 0);
  bport = Cvar_Declare("bport", "0", 0);
  // Two clients behind one address translator tell themselves apart by it.
  int port = (int(getpid()) * 31 + int(Sys_Seconds() * 1000)) & 0xFFFF;
  char text[16];
  Com_sprintf(text, sizeof text, "%i", port);
  Cvar_Assign("bport", text);
}

void Chan_Open(msgchannel *chan, const udpaddress &peer, int client_port) {
  std::memset(chan, 0, sizeof *chan);
  chan->peer = peer;
  chan->client_port = client_port & 0xFFFF;
  chan->last_received = float(host_realclock);
  chan->message.bytes = chan->message_buf;
  chan->message.capacity = sizeof chan->message_buf;
  chan->message.allowoverflow = 1;
}

static void PutLong(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

void Chan_Emit(msgchannel *chan, int length, const uint8_t *data) {
  if (chan->message.hadoverflow) {
    chan->broken = 1;
    Con_PlainMessage("%s:Outgoing message overflow\n", NET_AddressText(chan->peer));
    return;
  }

  bool send_reliable = chan->incoming_acknowledged > chan->last_reliable_sequence &&
                       chan->incoming_reliable_acknowledged != chan->reliable_sequence;
  if (!chan->reliable_length && chan->message.used) {
    std::memcpy(chan->reliable_buf, chan->message.bytes, size_t(chan->message.used));
    chan->reliable_length = chan->message.used;
    chan->message.used = 0;
    chan->reliable_sequence ^= 1;
    send_reliable = true;
  }

  // The header and a whole reliable message always fit (10 + 1450 bytes,
  // a little over the 1458 that unreliable data may fill).
  constexpr int HEADER_SIZE = 10;
  uint8_t packet[HEADER_SIZE + MAX_MSGLEN];
  int used = 0;
  uint32_t w1 = uint32_t(chan->outgoing_sequence) | (send_reliable ? 0x80000000u : 0u);
  uint32_t w2 = uint32_t(chan->incoming_sequence) |
                (uint32_t(chan->incoming_reliable_sequence) << 31);
  chan->outgoing_sequence++;
  PutLong(packet, w1);
  PutLong(packet + 4, w2);
  packet[8] = uint8_t(chan->client_port);
  packet[9] = uint8_t(chan->client_port >> 8);
  used = HEADER_SIZE;

  if (send_reliable) {
    std::memcpy(packet + used, chan->reliable_buf, size_t(chan->reliable_length));
    used += chan->reliable_length;
    chan->last_reliable_sequence = chan->outgoing_sequence;
  }
  if (data && length > 0 && length <= MAX_DATAGRAM - used) {
    std::memcpy(packet + used, data, size_t(length));
    used += length;
  }

  if (!cls.demoplayback) NET_SendPacket(used, packet, chan->peer);

  if (showpackets && showpackets->number != 0)
    Con_PlainMessage("--> s=%i(%i) a=%i(%i) %i\n", chan->outgoing_sequence, send_reliable ? 1 : 0,
                     chan->incoming_sequence, chan->incoming_reliable_sequence, used);
}

int Chan_Receive(msgchannel *chan) {
  if (!cls.demoplayback && !UDP_SameAddress(net_last_sender, chan->peer)) return 0;

  MSG_BeginGet();
  uint32_t w1 = uint32_t(MSG_GetLong());
  uint32_t w2 = uint32_t(MSG_GetLong());
  if (msg_getbad) return 0;
  int sequence = int(w1 & 0x7FFFFFFFu);
  int reliable = int(w1 >> 31);
  int acknowledged = int(w2 & 0x7FFFFFFFu);
  int reliable_ack = int(w2 >> 31);

  if (showpackets && showpackets->number != 0)
    Con_PlainMessage("<-- s=%i(%i) a=%i(%i) %i\n", sequence, reliable, acknowledged, reliable_ack,
                     net_message.used);

  if (sequence <= chan->incoming_sequence) {
    if (showdrop && showdrop->number != 0)
      Con_PlainMessage("%s:Out of order packet %i at %i\n", NET_AddressText(chan->peer), sequence,
                       chan->incoming_sequence);
    return 0;
  }
  int lost = sequence - (chan->incoming_sequence + 1);
  if (lost > 0 && showdrop && showdrop->number != 0)
    Con_PlainMessage("%s:Dropped %i packets at %i\n", NET_AddressText(chan->peer), lost, sequence);

  if (reliable_ack == chan->reliable_sequence) chan->reliable_length = 0;

  chan->incoming_sequence = sequence;
  chan->incoming_acknowledged = acknowledged;
  chan->incoming_reliable_acknowledged = reliable_ack;
  if (reliable) chan->incoming_reliable_sequence ^= 1;
  chan->last_received = float(host_realclock);
  return 1;
}
