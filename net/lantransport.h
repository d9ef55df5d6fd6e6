// LAN transports: the unconnected datagram sockets, broadcast and address
// conversions the datagram driver reaches the network through.  One record
// of operations per LAN driver; the table lists them in the order they are
// tried: IPX, the DOS TCP/IP driver, UDP over the TCP/IP kit.
//
// Results: sockets are small numbers or -1; Read and Write give the bytes
// moved, 0 when nothing waits or a write must wait, -1 on error.
// CompareAddress gives -1 for another host, 1 for the same host on another
// port or socket, 0 for the same address.
#pragma once

#include <cstdint>

#include "net/net.h"

struct lantransport {
  const char *name;
  int32_t initialized;
  int32_t control_socket;  // what Init returned
  // The largest datagram payload (the 8-byte header and the fragment data)
  // one Write carries; the datagram driver cuts reliable fragments to fit.
  int32_t max_packet;
  int (*Init)();  // the control socket, or -1
  void (*Shutdown)();
  void (*Listen)(int state);
  int (*OpenSocket)(int port);  // port 0: any free port
  int (*CloseSocket)(int socket);
  int (*ConnectSocket)(int socket, netaddress *address);
  int (*CheckIncoming)();  // the accept socket when a packet waits, else -1
  int (*Read)(int socket, uint8_t *buffer, int max, netaddress *from);
  int (*Write)(int socket, const uint8_t *buffer, int length, netaddress *to);
  int (*Broadcast)(int socket, const uint8_t *buffer, int length);
  const char *(*FormatAddress)(const netaddress *address);
  int (*ParseAddress)(const char *text, netaddress *address);
  int (*LocalAddress)(int socket, netaddress *address);
  int (*NameOfAddress)(const netaddress *address, char *text);  // text: NET_NAMELEN
  int (*AddressOfName)(const char *text, netaddress *address);
  int (*CompareAddress)(const netaddress *a, const netaddress *b);
  int (*FetchPort)(const netaddress *address);
  int (*StorePort)(netaddress *address, int port);
};

enum {
  LAN_DRIVER_COUNT = 3,
  LAN_IPX = 0,
  LAN_BWTCP = 1,
  LAN_UDP = 2,
  // The largest datagram packet: the 8-byte header and 32000 data bytes.
  LAN_MAX_PACKET = 32008,
};

// Each driver's record, defined by its driver's file.
extern lantransport ipx_transport, bwtcp_transport, udp_transport;
// In the order they are tried.  Tests may point an entry elsewhere.
extern lantransport *net_landrivers[LAN_DRIVER_COUNT];

// The partial numeric IPv4 form both IP drivers accept: "5" is host .5 of
// the own network (own_address in network order), "10.0.0.7:26001" a full
// address; the port is net_port unless given.  Fills family 2, port and
// address; 0, or -1 for a text that is not of that form.
int LAN_PartialIPAddress(const char *text, uint32_t own_address, netaddress *out);
// The IP drivers' text "a.b.c.d:port", and its reading (four parts of 1-3
// digits no larger than 255, a port of 1..65535): 0 or -1.
const char *LAN_FormatIP(const netaddress *address);
int LAN_ParseIP(const char *text, netaddress *address);
// "a.b.c.d" alone, into ip in network order: 0 or -1.
int LAN_ParseDottedIP(const char *text, uint32_t *ip);
// IP address fields of a family-2 address: port and IPv4 both in network
// order.
uint32_t LAN_IPOf(const netaddress *address);
void LAN_SetIP(netaddress *address, uint32_t ip, uint16_t port_network_order);
int LAN_CompareIP(const netaddress *a, const netaddress *b);
int LAN_FetchIPPort(const netaddress *address);
int LAN_StoreIPPort(netaddress *address, int port);
