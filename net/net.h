// Net layer: the one interface through which the server and the client
// exchange messages.
//
// It owns a fixed pool of connection records (bsocket), the table of net
// drivers behind one operation record (netdriver), the scheduled poll
// procedures the host frame runs, the LAN server search that fills
// found_servers, the inactivity time-out and the commands slist, listen,
// maxplayers and port.  Every message that crosses it is whole and at most
// NET_MAXMESSAGE bytes; how a driver cuts it into packets is the driver's
// business.  Operations return 1 done, 0 not now, -1 error.
#pragma once

#include <cstdint>

#include "core/msg.h"

struct cvar;

enum {
  NET_MAXMESSAGE = 65536,
  NET_NAMELEN = 64,         // an address text and its NUL
  NET_MAX_FOUND = 8,        // found_servers entries
  NET_DEFAULT_PORT = 26000,
  NET_MAX_CLIENT_SLOTS = 16,
};

// A LAN driver's network address; the LAN driver gives the bytes meaning.
struct netaddress {
  int16_t family;
  uint8_t data[14];
};
static_assert(sizeof(netaddress) == 16);

// One connection.  Drivers fill the fields they use; NET_AllocBSocket
// resets the rest.
struct bsocket {
  bsocket *next;  // link in the active or the free list
  double connect_time;       // net_clock when the record was taken
  double last_message_time;  // last message received
  double last_send_time;     // last reliable packet sent, for resending
  int32_t disconnected;      // 1 while in the free list
  int32_t can_send;          // 1 when no reliable message is in flight
  int32_t send_next;         // datagram: the next fragment is due
  int32_t driver;            // index into net_drivers
  int32_t lan_driver;        // datagram connections: index of the LAN driver
  int32_t socket;            // the LAN driver's socket, or the serial port
  void *driver_data;         // loopback: the peer; serial: the port record
  uint32_t ack_sequence, send_sequence, unreliable_send_sequence;
  int32_t send_length;
  uint8_t send_buffer[NET_MAXMESSAGE];  // the reliable message still to deliver
  uint32_t receive_sequence, unreliable_receive_sequence;
  int32_t receive_length;
  uint8_t receive_buffer[NET_MAXMESSAGE];  // fragments or queued records
  netaddress address;
  char address_text[NET_NAMELEN];  // "UNSET ADDRESS" until a driver fills it
};

// The twelve operations every net driver implements, its name, and the
// state the net layer keeps for it.  Each driver's file defines one record.
struct netdriver {
  const char *name;
  int32_t initialized;
  int (*Init)();  // -1 when not available, else the control socket value
  void (*Listen)(int state);
  void (*SearchServers)(int transmit);  // 1 send the request, 0 collect replies
  bsocket *(*Connect)(const char *host);
  bsocket *(*CheckIncoming)();
  // 0 nothing, 1 reliable, 2 unreliable (left in net_message), -1 error.
  int (*GetMessage)(bsocket *sock);
  int (*SendMessage)(bsocket *sock, sizebuf *data);
  int (*PostUnreliable)(bsocket *sock, sizebuf *data);
  bool (*ReadyToSend)(bsocket *sock);
  bool (*ReadyForUnreliable)(bsocket *sock);
  void (*Close)(bsocket *sock);
  void (*Shutdown)();
  int32_t control_socket;  // what Init returned
};

// The driver records, each defined by its driver's file.
extern netdriver loop_driver, datagram_driver, serial_driver;

enum { NET_DRIVER_COUNT = 3 };
// In the order they are tried: loopback, datagram, serial.
extern netdriver *const net_drivers[NET_DRIVER_COUNT];
// The index of the driver being called; drivers stamp their records with it.
extern int32_t net_driver_index;

// One server found by a search.
struct lanserver {
  char name[16];
  char map[16];
  char connect_name[32];  // the text handed to Connect
  int32_t users;
  int32_t max_users;
  int32_t driver;
  int32_t lan_driver;
  netaddress address;
};
extern lanserver found_servers[NET_MAX_FOUND];
extern int32_t found_server_count;

// A poll procedure the net layer runs when it is due.  The owner keeps the
// record; NET_Schedule links it into one list sorted by due time.
struct scheduledcall {
  scheduledcall *next;
  double due;
  void (*procedure)(void *argument);
  void *argument;
  uint32_t generation;  // the poll during which it was scheduled
};

extern double net_clock;  // seconds; "now" for the drivers
// Clients the server has accepted; the server counts, the net layer reads.
extern int32_t net_connected_clients;
extern int32_t net_listening;  // accepting connections beyond the loopback
extern int32_t net_port;
extern int32_t net_default_port;
// Search state the menus set: a silent search prints nothing; with
// include-local 0 the loopback driver is left out of the next search.
extern int32_t net_search_in_progress;
extern int32_t net_search_silent;
extern int32_t net_search_include_local;

// Traffic counters (loopback traffic is not counted).
extern int32_t net_messages_sent;
extern int32_t net_messages_received;
extern int32_t net_unreliable_sent;
extern int32_t net_unreliable_received;

// Filled by the LAN drivers that initialize; printed by NET_Init.
extern char net_ipx_address_text[NET_NAMELEN];
extern char net_tcpip_address_text[NET_NAMELEN];
extern int32_t net_ipx_available;
extern int32_t net_tcpip_available;
// Set by the serial driver, which also hands over its settings operations;
// the first poll pushes the saved settings through the two set operations.
extern int32_t net_serial_available;
extern void (*net_get_port_config)(int port, int *iobase, int *irq, int *baud, int *use_modem);
extern void (*net_set_port_config)(int port, int iobase, int irq, int baud, int use_modem);
extern void (*net_get_modem_config)(int port, char *dialtype, char *clear, char *init,
                                    char *hangup);
extern void (*net_set_modem_config)(int port, const char *dialtype, const char *clear,
                                    const char *init, const char *hangup);

extern cvar *cvar_net_messagetimeout;
extern cvar *cvar_hostname;

double NET_UpdateClock();
void NET_Init();
// Closes every active connection through its driver, then shuts every
// initialized driver down.
void NET_Terminate();

// Null when the pool is empty or the server is at its client limit; else
// the reset record at the head of the active list.
bsocket *NET_AllocBSocket();
void NET_FreeBSocket(bsocket *sock);
// The heads of the active and the free list, linked through next.
bsocket *NET_FirstActive();
bsocket *NET_FirstFree();

// "local" tries only the loopback; a found server's name its connect
// name; otherwise a search runs first (a null host needs exactly one
// server found).
bsocket *NET_OpenConnection(const char *host);
bsocket *NET_CheckIncoming();
void NET_CloseConnection(bsocket *sock);
int NET_GetMessage(bsocket *sock);
int NET_SendMessage(bsocket *sock, sizebuf *data);
int NET_PostUnreliable(bsocket *sock, sizebuf *data);
// 1 when the connection can take a reliable message.
int NET_ReadyToSend(bsocket *sock);
// Delivers one reliable message to every active client of the server,
// waiting at most blocktime seconds; the number of clients it could not
// reach.
int NET_SendToAll(sizebuf *data, double blocktime);

// Due time Sys_Seconds() + delay; a record already scheduled is moved.
void NET_Schedule(scheduledcall *call, double delay);
// The per-frame poll: runs the procedures that are due.  A procedure that
// schedules itself runs again on a later poll, never in this one.
void NET_RunScheduled();

// Console command slist: starts a LAN search.
void NET_SearchServers_f();
