// The client's one UDP socket on the TCP/IP stack: the address type and its
// text forms, whole-packet reads into net_message and writes to an address.
#pragma once

#include <cstdint>

#include "core/msg.h"

// An IPv4 address as the protocol stores it: first octet first, the port in
// network order, two bytes of zero.
struct udpaddress {
  uint8_t ip[4];
  uint16_t port;
  uint16_t pad;
};
static_assert(sizeof(udpaddress) == 8, "udpaddress is 8 bytes");

extern udpaddress net_last_sender;   // the sender of the last packet read
extern udpaddress net_local_address; // this host and the socket's port
extern int32_t net_socket;           // 0 when no socket is open

// "%i.%i.%i.%i:%i" in a static text the next call overwrites.
const char *NET_AddressText(const udpaddress &address);
// Host part, then an optional ":port" (0 without one).  A host that does
// not begin with a digit is resolved by name.  Returns 0 and leaves the
// address unchanged when the text does not name an address.
int UDP_ParseAddress(const char *text, udpaddress *address);
int UDP_SameAddress(const udpaddress &a, const udpaddress &b);  // address and port
int UDP_AddressAllowed(const udpaddress &address);
// One waiting packet into net_message: its length, or 0 when none (errors
// other than "would block" and "refused" are printed).
int NET_GetPacket();
void NET_SendPacket(int length, const void *data, const udpaddress &to);
// A non-blocking socket bound to the port (-1: any); 0 on failure.
int UDP_OpenSocket(int port);
// Starts the stack, opens the socket and finds the local address.
void NET_Init(int port);
void UDP_Terminate();
