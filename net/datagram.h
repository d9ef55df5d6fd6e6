// The datagram driver (net driver "Datagram"): connections over the LAN
// drivers of net/lantransport.h, its wire format and its counters.
#pragma once

#include "net/lantransport.h"
#include "net/net.h"

// Header word 0: flags in the high 16 bits, the packet's total length in
// the low 16; word 1 the sequence number (not in control packets).  Both
// big-endian.
enum : uint32_t {
  DGRAM_LENGTH_MASK = 0x0000FFFF,
  DGRAM_DATA = 0x00010000,
  DGRAM_ACK = 0x00020000,
  DGRAM_EOM = 0x00080000,
  DGRAM_UNRELIABLE = 0x00100000,
  DGRAM_CONTROL = 0x80000000,
};

// Control codes; the fields after the code byte are little-endian longs,
// bytes and NUL-terminated strings.
enum {
  NETCTL_CONNECT = 0x01,            // "BRELK", protocol byte
  NETCTL_SERVERINFO = 0x02,         // "BRELK", protocol byte
  NETCTL_PLAYERINFO = 0x03,         // player number
  NETCTL_RULEINFO = 0x04,           // previous rule name ("" for the first)
  NETCTL_ACCEPT = 0x81,             // port of the connection's socket
  NETCTL_REJECT = 0x82,             // reason
  NETCTL_SERVERINFO_REPLY = 0x83,   // address, host name, map, users, max, protocol
  NETCTL_PLAYERINFO_REPLY = 0x84,   // number, name, colours, frags, seconds, address
  NETCTL_RULEINFO_REPLY = 0x85,     // name, value; nothing after the last rule
  DGRAM_PROTOCOL_VERSION = 3,
};
#define DGRAM_GAME_NAME "BRELK"

struct datagram_counters {
  int32_t packets_sent;
  int32_t packets_resent;
  int32_t packets_received;
  int32_t duplicate_fragments;
  int32_t short_packets;
  int32_t dropped_datagrams;
};
extern datagram_counters dgram_stats;

int Datagram_Init();
void Datagram_Listen(int state);
void Datagram_SearchServers(int transmit);
bsocket *Datagram_Connect(const char *host);
bsocket *Datagram_CheckIncoming();
int Datagram_GetMessage(bsocket *sock);
int Datagram_SendMessage(bsocket *sock, sizebuf *data);
int Datagram_PostUnreliable(bsocket *sock, sizebuf *data);
bool Datagram_ReadyToSend(bsocket *sock);
bool Datagram_ReadyForUnreliable(bsocket *sock);
void Datagram_Close(bsocket *sock);
void Datagram_Shutdown();
