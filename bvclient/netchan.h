// The sequenced packet channel: two sequence words per packet (drops,
// duplicates and reordering are detected; losses reported), one reliable
// message in flight at a time by an alternating bit, unreliable data in
// the same packets.
#pragma once

#include <cstdint>

#include "bvclient/protocol.h"
#include "bvclient/udp.h"
#include "core/msg.h"

struct cvar;

struct msgchannel {
  int32_t broken;         // the queued reliable text overflowed
  float last_received;    // realtime of the last accepted packet
  udpaddress peer;
  int32_t client_port;    // 16 significant bits, sent in every packet
  int32_t incoming_sequence;
  int32_t incoming_acknowledged;
  int32_t incoming_reliable_acknowledged;  // bit
  int32_t incoming_reliable_sequence;      // bit
  int32_t outgoing_sequence;
  int32_t reliable_sequence;               // bit
  int32_t last_reliable_sequence;
  sizebuf message;  // reliable text queued by the game code
  uint8_t message_buf[MAX_MSGLEN];
  int32_t reliable_length;  // the reliable message in flight
  uint8_t reliable_buf[MAX_MSGLEN];
};

extern cvar *showpackets, *showdrop, *bport;

// Declares showpackets, showdrop and bport; bport gets a 16-bit number from
// the process and the clock.
void Chan_Startup();
void Chan_Open(msgchannel *chan, const udpaddress &peer, int client_port);
// Sends one packet: the reliable message when due, then data when it fits.
void Chan_Emit(msgchannel *chan, int length, const uint8_t *data);
// 1 when the packet in net_message is accepted for the channel; the read
// position then stands after the header.
int Chan_Receive(msgchannel *chan);
