// The net layer: the connection pool, the driver table, scheduled polls,
// the LAN server search and the net commands.
#include "net/net.h"

#include <cstring>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/fconv.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"
#include "client/client.h"
#include "net/loopback.h"
#include "sim/server.h"

// Carries messages between client, server and net drivers. The host calls NET_Init first, with
// svs.slot_limit already set, NET_RunScheduled every frame and NET_Terminate at the end. Opening
// or accepting a connection asks the initialized drivers in table order, and the one that answers
// takes a record from the fixed pool; later operations reach that driver through the index kept in
// the record. LAN searches are two scheduled procedures that fill found_servers, and
// NET_OpenConnection drives them itself until the search ends. Received messages are left in the
// shared net_message, so the next read replaces them.
sizebuf net_message;

netdriver *const net_drivers[NET_DRIVER_COUNT] = {&loop_driver, &datagram_driver,
                                                  &serial_driver};
// The loops over the driver table use this global as their counter, so a driver being called can
// read its own index. After a loop that runs to the end it equals NET_DRIVER_COUNT, which is not a
// valid index.
int32_t net_driver_index;

lanserver found_servers[NET_MAX_FOUND];
int32_t found_server_count;

double net_clock;
int32_t net_connected_clients;
int32_t net_listening;
int32_t net_port = NET_DEFAULT_PORT;
int32_t net_default_port = NET_DEFAULT_PORT;
int32_t net_search_in_progress;
int32_t net_search_silent;
int32_t net_search_include_local = 1;

int32_t net_messages_sent;
int32_t net_messages_received;
int32_t net_unreliable_sent;
int32_t net_unreliable_received;

char net_ipx_address_text[NET_NAMELEN];
char net_tcpip_address_text[NET_NAMELEN];
int32_t net_ipx_available;
int32_t net_tcpip_available;
int32_t net_serial_available;
void (*net_get_port_config)(int, int *, int *, int *, int *);
void (*net_set_port_config)(int, int, int, int, int);
void (*net_get_modem_config)(int, char *, char *, char *, char *);
void (*net_set_modem_config)(int, const char *, const char *, const char *, const char *);

cvar *cvar_net_messagetimeout;
cvar *cvar_hostname;

static struct {
  bsocket *active;  // newest first
  bsocket *free;
  scheduledcall *scheduled;  // sorted by due time
  // Raised by one at each poll; NET_Schedule stamps it into the record, which lets a poll tell new
  // records from those that were already waiting.
  uint32_t poll_generation;
  // 1 once the first poll has run, whether or not a serial driver was there to take the settings.
  int32_t settings_pushed;
  // net_clock when the search began; both search procedures measure their end from it.
  double search_start;
  // Index of the first found_servers entry not yet printed.
  int32_t search_printed;
  cvar *com_port, *com_irq, *com_baud, *com_modem;
  cvar *modem_dialtype, *modem_clear, *modem_init, *modem_hangup;
} net;

// net_clock stands still between calls, so a driver sees a single time throughout one operation.
// The public operations refresh it before they call a driver.
double NET_UpdateClock() {
  net_clock = Sys_Seconds();
  return net_clock;
}

// Relies on loop_driver being entry 0 of net_drivers. The same position is assumed where a "local"
// connect tries one driver only, where a search leaves the loopback out and where listening is
// checked.
static bool IsLoopback(const bsocket *sock) { return sock->driver == 0; }

// ---------------------------------------------------------------------------
// The pool

bsocket *NET_AllocBSocket() {
  bsocket *sock = net.free;
  // The client limit applies to whoever asks for a record, the client side included, even while
  // free records remain.
  if (!sock || net_connected_clients >= svs.maxclients) return nullptr;
  net.free = sock->next;
  sock->next = net.active;
  net.active = sock;

  sock->disconnected = 0;
  // These times come from net_clock, not from the system clock, so the caller must have refreshed
  // it; the inactivity time-out counts from here until a first message arrives.
  sock->connect_time = net_clock;
  sock->last_message_time = net_clock;
  Str_Assign(sock->address_text, "UNSET ADDRESS");
  // Later calls on this record are dispatched through this index, so it must be taken while
  // net_driver_index still names the calling driver.
  sock->driver = net_driver_index;
  sock->socket = 0;
  sock->driver_data = nullptr;
  sock->can_send = 1;
  sock->send_next = 0;
  sock->ack_sequence = 0;
  sock->send_sequence = 0;
  sock->unreliable_send_sequence = 0;
  sock->send_length = 0;
  sock->receive_sequence = 0;
  sock->unreliable_receive_sequence = 0;
  sock->receive_length = 0;
  return sock;
}

// Moves the record from the active to the free list without telling its driver;
// NET_CloseConnection does both. A record that is not active, such as one freed twice, stops the
// program, because linking it again would corrupt the lists.
void NET_FreeBSocket(bsocket *sock) {
  bsocket **link = &net.active;
  while (*link && *link != sock) link = &(*link)->next;
  if (!*link) Sys_Fatal("NET_FreeBSocket: not active\n");
  *link = sock->next;
  sock->next = net.free;
  // The record goes to the head, so the next allocation reuses it first. An old pointer to it is
  // recognized as disconnected only until then.
  net.free = sock;
  sock->disconnected = 1;
}

bsocket *NET_FirstActive() { return net.active; }
bsocket *NET_FirstFree() { return net.free; }

// ---------------------------------------------------------------------------
// Scheduled polls

void NET_Schedule(scheduledcall *call, double delay) {
  // A record scheduled twice would be linked twice; move it instead.
  for (scheduledcall **link = &net.scheduled; *link; link = &(*link)->next) {
    if (*link == call) {
      *link = call->next;
      break;
    }
  }
  // Uses the system clock rather than net_clock, which may be as old as the start of the current
  // poll.
  call->due = Sys_Seconds() + delay;
  call->generation = net.poll_generation;
  // Finds the first record due no earlier than this one and links in front of it; of two records
  // with equal due times, the one scheduled later therefore runs first.
  scheduledcall **link = &net.scheduled;
  while (*link && (*link)->due < call->due) link = &(*link)->next;
  call->next = *link;
  *link = call;
}

// Hands the saved serial settings to the serial driver once it is there.
static void PushSerialSettings() {
  if (!net_serial_available) return;
  // Each operation is checked by itself because the driver installs them as separate pointers. The
  // settings go to port 0.
  if (net_set_port_config)
    net_set_port_config(0, Float_TruncToInt(net.com_port->number),
                        Float_TruncToInt(net.com_irq->number),
                        Float_TruncToInt(net.com_baud->number), net.com_modem->number == 1.0f);
  if (net_set_modem_config)
    net_set_modem_config(0, net.modem_dialtype->text, net.modem_clear->text,
                         net.modem_init->text, net.modem_hangup->text);
}

// Records scheduled during this poll carry its generation and wait for the
// next one, so that a procedure that schedules itself with no delay cannot
// keep the loop going while the clock stands still.
void NET_RunScheduled() {
  if (!net.settings_pushed) {
    // Set before the push, so the settings are handed over at most once.
    net.settings_pushed = 1;
    PushSerialSettings();
  }
  NET_UpdateClock();
  uint32_t generation = ++net.poll_generation;
  while (net.scheduled && net.scheduled->due <= net_clock &&
         net.scheduled->generation != generation) {
    scheduledcall *call = net.scheduled;
    // Unlinked before the call, so the procedure is free to schedule the same record again.
    net.scheduled = call->next;
    call->next = nullptr;
    call->procedure(call->argument);
  }
}

// ---------------------------------------------------------------------------
// The LAN search

static scheduledcall search_send, search_collect;

// Also rewinds search_printed, so that the next PrintFoundServers starts again at entry 0.
static void PrintSearchHeader() {
  Con_PlainMessage("Server          Map             Users\n");
  Con_PlainMessage("--------------- --------------- -----\n");
  net.search_printed = 0;
}

// Prints just the entries added since the last call, which lets SearchCollect call it on every
// step without repeating a server.
static void PrintFoundServers() {
  for (; net.search_printed < found_server_count; net.search_printed++) {
    const lanserver &s = found_servers[net.search_printed];
    // A server with max_users 0 is listed without the users column.
    if (s.max_users)
      Con_PlainMessage("%-15.15s %-15.15s %2u/%2u\n", s.name, s.map,
                       static_cast<unsigned>(s.users), static_cast<unsigned>(s.max_users));
    else
      Con_PlainMessage("%-15.15s %-15.15s\n", s.name, s.map);
  }
}

static void PrintSearchTrailer() {
  if (found_server_count)
    Con_PlainMessage("== end list ==\n\n");
  else
    Con_PlainMessage("No Brelk servers found.\n\n");
}

// Asks every initialized driver taking part in the search.
static void SearchDrivers(int transmit) {
  for (net_driver_index = 0; net_driver_index < NET_DRIVER_COUNT; net_driver_index++) {
    if (net_driver_index == 0 && !net_search_include_local) continue;
    netdriver *d = net_drivers[net_driver_index];
    if (d->initialized) d->SearchServers(transmit);
  }
}

static void SearchSend(void *) {
  SearchDrivers(1);
  // The first request goes out at about 0 seconds and schedules another 0.75 seconds later; by
  // then 0.5 seconds have passed, so the second is the last. If the first poll comes 0.5 seconds
  // or more after the start, there is just one request.
  if (net_clock - net.search_start < 0.5) NET_Schedule(&search_send, 0.75);
}

static void SearchCollect(void *) {
  SearchDrivers(0);
  if (!net_search_silent) PrintFoundServers();
  // Collects at steps of at least 0.1 seconds until 1.5 seconds after the start, which leaves the
  // second request, at about 0.75, time to be answered.
  if (net_clock - net.search_start < 1.5) {
    NET_Schedule(&search_collect, 0.1);
    return;
  }
  if (!net_search_silent) PrintSearchTrailer();
  // Clearing this ends the wait in NET_OpenConnection. The other two flags return to their
  // defaults, so a silent or non-local setting holds for one search only.
  net_search_in_progress = 0;
  net_search_silent = 0;
  net_search_include_local = 1;
}

void NET_SearchServers_f() {
  if (net_search_in_progress) return;
  if (!net_search_silent) {
    Con_PlainMessage("Looking for Brelk servers...\n");
    PrintSearchHeader();
  }
  net_search_in_progress = 1;
  net.search_start = NET_UpdateClock();
  search_send.procedure = SearchSend;
  search_collect.procedure = SearchCollect;
  NET_Schedule(&search_send, 0.0);
  NET_Schedule(&search_collect, 0.1);
  // Drops the previous results before any driver is asked. The loopback driver depends on this,
  // since it adds its entry only to an empty table.
  found_server_count = 0;
}

// The found server named host (case-insensitive), or null.
static const lanserver *FindServer(const char *host) {
  for (int i = 0; i < found_server_count; i++)
    if (!Str_DiffersNoCase(host, found_servers[i].name)) return &found_servers[i];
  return nullptr;
}

// ---------------------------------------------------------------------------
// Connections

bsocket *NET_OpenConnection(const char *host_arg) {
  NET_UpdateClock();
  // The host text is copied: a search refills the table a found name
  // points into.
  char host[NET_NAMELEN] = "";
  if (host_arg) Str_AssignBounded(host, host_arg, sizeof host);
  bool named = host[0] != 0;
  int drivers = NET_DRIVER_COUNT;
  const lanserver *found;

  if (named && !Str_DiffersNoCase(host, "local")) {
    drivers = 1;
  } else if (named && (found = FindServer(host)) != nullptr) {
    // The name shown in the list need not be what a driver accepts: a local server found under its
    // hostname has the connect name "local", the one text Loop_Connect takes.
    Str_AssignBounded(host, found->connect_name, sizeof host);
  } else {
    // A search for a named host prints nothing while it runs. If a search is already under way,
    // the next call returns at once and the loop waits for that one. The loop holds the caller
    // until the search is over, running whatever other scheduled procedures fall due.
    net_search_silent = named;
    NET_SearchServers_f();
    while (net_search_in_progress) NET_RunScheduled();
    if (!named) {
      if (found_server_count != 1) return nullptr;
      Str_AssignBounded(host, found_servers[0].connect_name, sizeof host);
      Con_PlainMessage("Connecting to...\n%s @ %s\n\n", found_servers[0].name, host);
    } else if ((found = FindServer(host)) != nullptr) {
      Str_AssignBounded(host, found->connect_name, sizeof host);
    }
  }

  // A name that matched no found server is passed on as typed, so a driver can still interpret it
  // itself. The first driver to return a record wins.
  for (net_driver_index = 0; net_driver_index < drivers; net_driver_index++) {
    netdriver *d = net_drivers[net_driver_index];
    if (!d->initialized) continue;
    if (bsocket *sock = d->Connect(host)) return sock;
  }

  // The search for a named host was silent, so the servers it found are listed now, after the
  // failure.
  if (named) {
    Con_PlainMessage("\n");
    PrintSearchHeader();
    PrintFoundServers();
    PrintSearchTrailer();
  }
  return nullptr;
}

bsocket *NET_CheckIncoming() {
  NET_UpdateClock();
  for (net_driver_index = 0; net_driver_index < NET_DRIVER_COUNT; net_driver_index++) {
    // While not listening, only the loopback at index 0 is asked, so the local client can still
    // join.
    if (net_driver_index > 0 && !net_listening) break;
    netdriver *d = net_drivers[net_driver_index];
    if (!d->initialized) continue;
    if (bsocket *sock = d->CheckIncoming()) return sock;
  }
  return nullptr;
}

// The driver's Close runs first, while the record still holds its driver state; only then does the
// record return to the pool. Null or an already closed record is ignored.
void NET_CloseConnection(bsocket *sock) {
  if (!sock || sock->disconnected) return;
  NET_UpdateClock();
  net_drivers[sock->driver]->Close(sock);
  NET_FreeBSocket(sock);
}

int NET_GetMessage(bsocket *sock) {
  if (!sock) return -1;
  if (sock->disconnected) {
    Con_PlainMessage("NET_GetMessage: disconnected socket\n");
    return -1;
  }
  NET_UpdateClock();
  int result = net_drivers[sock->driver]->GetMessage(sock);
  // The loopback has no time-out and is not counted.
  if (IsLoopback(sock)) return result;
  if (result == 0) {
    // With the default of 300, a connection silent for exactly 300 seconds is kept and one silent
    // for 301 is closed. The record is then back in the pool, so after -1 the caller must not go
    // on using it.
    if (net_clock - sock->last_message_time > cvar_net_messagetimeout->number) {
      Con_PlainMessage("connection has timed out\n");
      NET_CloseConnection(sock);
      return -1;
    }
  } else if (result > 0) {
    sock->last_message_time = net_clock;
    if (result == 1)
      net_messages_received++;
    else
      net_unreliable_received++;
  }
  return result;
}

// The common part of both send operations.
static int Send(bsocket *sock, sizebuf *data, bool reliable) {
  if (!sock) return -1;
  if (sock->disconnected) {
    Con_PlainMessage("NET_SendMessage: disconnected socket\n");
    return -1;
  }
  NET_UpdateClock();
  netdriver *d = net_drivers[sock->driver];
  int result = reliable ? d->SendMessage(sock, data) : d->PostUnreliable(sock, data);
  // Only a result of 1 counts as sent; 0 (not now) and -1 (error) leave the counters alone.
  if (result == 1 && !IsLoopback(sock)) (reliable ? net_messages_sent : net_unreliable_sent)++;
  return result;
}

int NET_SendMessage(bsocket *sock, sizebuf *data) { return Send(sock, data, true); }
int NET_PostUnreliable(bsocket *sock, sizebuf *data) { return Send(sock, data, false); }

int NET_ReadyToSend(bsocket *sock) {
  if (!sock || sock->disconnected) return 0;
  NET_UpdateClock();
  return net_drivers[sock->driver]->ReadyToSend(sock) ? 1 : 0;
}

// Two flags per slot: sent, and confirmed (the peer acknowledged it).  A
// connection that closes while the broadcast waits stays pending but is
// no longer read, which would only print the disconnected-socket line
// on every pass.
int NET_SendToAll(sizebuf *data, double blocktime) {
  // The data must not be net_message itself, because the reads made while waiting refill that
  // buffer.
  bool sent[NET_MAX_CLIENT_SLOTS], confirmed[NET_MAX_CLIENT_SLOTS];
  // Before the host has set the slots up there is no one to send to.
  int slots = svs.clients ? svs.maxclients : 0;
  if (slots > NET_MAX_CLIENT_SLOTS) slots = NET_MAX_CLIENT_SLOTS;
  int pending = 0;
  for (int i = 0; i < slots; i++) {
    clientslot *c = &svs.clients[i];
    // Slots start as finished, so empty, inactive and loopback slots are passed over by the
    // waiting loop.
    sent[i] = confirmed[i] = true;
    if (!c->netconnection || !c->active) continue;
    if (IsLoopback(c->netconnection)) {
      NET_SendMessage(c->netconnection, data);
      continue;
    }
    sent[i] = confirmed[i] = false;
    pending++;
  }

  double start = Sys_Seconds();
  // Each pass recounts the slots unfinished when their turn comes. With one remote client that
  // answers promptly, pass 1 sends, pass 2 sees it ready again and confirms, and pass 3 counts 0
  // and ends the loop. The time is checked after a pass, so even a blocktime of 0 makes one.
  while (pending) {
    pending = 0;
    for (int i = 0; i < slots; i++) {
      if (sent[i] && confirmed[i]) continue;
      bsocket *sock = svs.clients[i].netconnection;
      pending++;
      if (NET_ReadyToSend(sock)) {
        if (!sent[i]) {
          sent[i] = true;
          NET_SendMessage(sock, data);
        } else {
          // Being ready again after the send means that no reliable message is in flight any more,
          // so this one has arrived.
          confirmed[i] = true;
        }
      } else if (!sock->disconnected) {
        // Reading lets the driver process what has come in, acknowledgements included; a message
        // received here is dropped.
        NET_GetMessage(sock);
      }
    }
    if (Sys_Seconds() - start > blocktime) break;
  }
  return pending;
}

// ---------------------------------------------------------------------------
// Commands

static void Listen_f() {
  if (Cmd_ArgCount() != 2) {
    Con_PlainMessage("\"listen\" is \"%u\"\n", net_listening ? 1u : 0u);
    return;
  }
  net_listening = Str_ToInt(Cmd_Arg(1)) ? 1 : 0;
  for (net_driver_index = 0; net_driver_index < NET_DRIVER_COUNT; net_driver_index++) {
    netdriver *d = net_drivers[net_driver_index];
    if (d->initialized) d->Listen(net_listening);
  }
}

// Limits the number to 1..svs.slot_limit and keeps listening and the game mode in step with it.
// With a slot_limit of 16, "maxplayers 40" sets 16 and says so, while "maxplayers 0" sets 1
// without a message.
static void MaxPlayers_f() {
  if (Cmd_ArgCount() != 2) {
    Con_PlainMessage("\"maxplayers\" is \"%u\"\n", static_cast<unsigned>(svs.maxclients));
    return;
  }
  // The limit also governs NET_AllocBSocket and the slots NET_SendToAll visits, so it stays fixed
  // while a server runs.
  if (sv.active) {
    Con_PlainMessage("maxplayers can not be changed while a server is running.\n");
    return;
  }
  int n = Str_ToInt(Cmd_Arg(1));
  if (n < 1) n = 1;
  if (n > svs.slot_limit) {
    n = svs.slot_limit;
    Con_PlainMessage("\"maxplayers\" set to \"%u\"\n", static_cast<unsigned>(n));
  }
  if (n == 1 && net_listening) Cbuf_AddText("listen 0\n");
  if (n > 1 && !net_listening) Cbuf_AddText("listen 1\n");
  svs.maxclients = n;
  if (n == 1) {
    Cvar_Assign("deathmatch", "0");
    Cvar_Assign("coop", "0");
  } else {
    // For more than one player deathmatch is turned on unless coop is already set; a single player
    // gets neither.
    Cvar_Assign("deathmatch", Cvar_FloatByName("coop") == 0 ? "1" : "0");
  }
}

static void Port_f() {
  if (Cmd_ArgCount() != 2) {
    Con_PlainMessage("\"port\" is \"%u\"\n", static_cast<unsigned>(net_port));
    return;
  }
  int n = Str_ToInt(Cmd_Arg(1));
  if (n < 1 || n > 65534) {
    Con_PlainMessage("Bad value, must be between 1 and 65534\n");
    return;
  }
  net_default_port = n;
  net_port = n;
  if (net_listening) {
    // The drivers reopen their sockets on the new port.
    Cbuf_AddText("listen 0\n");
    Cbuf_AddText("listen 1\n");
  }
}

// ---------------------------------------------------------------------------
// Start-up and shutdown

// The LAN port from -port, -udpport or -ipxport (the first present wins),
// in 1..65534 like the port command.
static void ReadPortSwitch() {
  static const char *const switches[] = {"-port", "-udpport", "-ipxport"};
  for (const char *name : switches) {
    int i = COM_ArgIndex(name);
    if (!i) continue;
    // A switch at the end of the line has no number after it; the 0 used instead fails the range
    // check and stops the start-up. The order of the table decides, not that of the command line:
    // "-udpport 27000 -port 28000" gives 28000.
    int port = i + 1 < COM_ArgTotal() ? Str_ToInt(COM_ArgText(i + 1)) : 0;
    if (port < 1 || port > 65534) Sys_Fatal("NET_Init: you must specify a number after -port");
    net_default_port = port;
    break;
  }
  net_port = net_default_port;
}

void NET_Init() {
  ReadPortSwitch();
  bool dedicated = cls.state == ca_serveronly;
  // A local game takes a record for each end of the loopback, so the client needs one beyond the
  // server's slots: a slot_limit of 16 gives 17 records, or 16 on a dedicated server.
  int pool = svs.slot_limit + (dedicated ? 0 : 1);
  net_listening = COM_ArgIndex("-listen") || dedicated;

  NET_UpdateClock();
  net.active = nullptr;
  net.free = nullptr;
  for (int i = 0; i < pool; i++) {
    // Each record contains two buffers of NET_MAXMESSAGE bytes, over 128 KB together. The records
    // are allocated once here and then only move between the two lists.
    auto *sock = static_cast<bsocket *>(Hunk_Alloc(sizeof(bsocket), "bsocket"));
    sock->disconnected = 1;
    sock->next = net.free;
    net.free = sock;
  }
  net_message.allowoverflow = 0;
  net_message.hadoverflow = 0;
  SZ_Create(&net_message, NET_MAXMESSAGE);

  cvar_net_messagetimeout = Cvar_Declare("net_messagetimeout", "300", 0);
  cvar_hostname = Cvar_Declare("hostname", "UNNAMED", 0);
  net.com_port = Cvar_Declare("_config_com_port", "0x3f8", CVF_CONFIG);
  net.com_irq = Cvar_Declare("_config_com_irq", "4", CVF_CONFIG);
  net.com_baud = Cvar_Declare("_config_com_baud", "57600", CVF_CONFIG);
  net.com_modem = Cvar_Declare("_config_com_modem", "1", CVF_CONFIG);
  net.modem_dialtype = Cvar_Declare("_config_modem_dialtype", "T", CVF_CONFIG);
  net.modem_clear = Cvar_Declare("_config_modem_clear", "ATZ", CVF_CONFIG);
  net.modem_init = Cvar_Declare("_config_modem_init", "", CVF_CONFIG);
  net.modem_hangup = Cvar_Declare("_config_modem_hangup", "AT H", CVF_CONFIG);

  Cmd_AddCommand("slist", NET_SearchServers_f);
  Cmd_AddCommand("listen", Listen_f);
  Cmd_AddCommand("maxplayers", MaxPlayers_f);
  Cmd_AddCommand("port", Port_f);

  bool any = false;
  for (net_driver_index = 0; net_driver_index < NET_DRIVER_COUNT; net_driver_index++) {
    netdriver *d = net_drivers[net_driver_index];
    d->initialized = 0;
    int control = d->Init();
    // An unavailable driver keeps initialized at 0, and the loops over the table pass it by.
    if (control == -1) continue;
    any = true;
    d->initialized = 1;
    d->control_socket = control;
    if (net_listening) d->Listen(1);
  }
  // On a dedicated server the loopback's Init returns -1, so this means that neither the datagram
  // nor the serial driver came up and no client could ever connect.
  if (!any && dedicated) Sys_Fatal("Network not available!");

  if (net_ipx_address_text[0]) Con_DevMessage(DEVFLAG_NET, "IPX address %s\n", net_ipx_address_text);
  if (net_tcpip_address_text[0])
    Con_DevMessage(DEVFLAG_NET, "TCP/IP address %s\n", net_tcpip_address_text);
}

// Connections are closed while their drivers are still running. Each close takes the head off the
// active list, which is what ends the loop.
void NET_Terminate() {
  while (net.active) NET_CloseConnection(net.active);
  for (net_driver_index = 0; net_driver_index < NET_DRIVER_COUNT; net_driver_index++) {
    netdriver *d = net_drivers[net_driver_index];
    if (!d->initialized) continue;
    d->Shutdown();
    d->initialized = 0;
  }
}
