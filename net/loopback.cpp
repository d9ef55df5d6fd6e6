// The loopback driver, net driver 0.
#include "net/loopback.h"

#include <cstring>

#include "client/client.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/sys.h"
#include "sim/server.h"

netdriver loop_driver = {
    "Loopback",        0,
    Loop_Init,         Loop_Listen,
    Loop_SearchServers, Loop_Connect,
    Loop_CheckIncoming, Loop_GetMessage,
    Loop_SendMessage,  Loop_PostUnreliable,
    Loop_ReadyToSend,  Loop_ReadyForUnreliable,
    Loop_Close,        Loop_Shutdown,
    0,
};

static struct {
  bsocket *client;  // the client side, null when not set up
  bsocket *server;
  int32_t pending;  // a connect waits for the server to accept it
} loop;

enum { LOOP_RECORD_HEADER = 4 };

// The bytes a record of this many message bytes occupies.
static int RecordSize(int length) { return (length + LOOP_RECORD_HEADER + 3) & ~3; }

static void ResetBuffers(bsocket *sock) {
  sock->receive_length = 0;
  sock->send_length = 0;
  sock->can_send = 1;
}

// The sides lived in the connection pool the net layer has just set up
// again (or is about to drop): none of them is valid any more.
int Loop_Init() {
  loop = {};
  return cls.state == ca_serveronly ? -1 : 0;
}

void Loop_Listen(int) {}

void Loop_Shutdown() { loop = {}; }

// Fills entry 0 only while the table is empty: the search calls every
// driver on each step, and overwriting the table here would drop the
// servers the LAN drivers added since the search started.
void Loop_SearchServers(int) {
  if (!sv.active || found_server_count != 0) return;
  lanserver &s = found_servers[0];
  found_server_count = 1;
  const char *name = cvar_hostname->text;
  Str_AssignBounded(s.name, Str_Differs(name, "UNNAMED") ? name : "local", sizeof s.name);
  Str_AssignBounded(s.map, sv.name, sizeof s.map);
  s.users = net_connected_clients;
  s.max_users = svs.maxclients;
  s.driver = net_driver_index;
  Str_AssignBounded(s.connect_name, "local", sizeof s.connect_name);
}

// Takes a side's record when it has none; returns whether it has one.
static bool TakeSide(bsocket **side, const char *address_text) {
  if (*side) return true;
  bsocket *sock = NET_AllocBSocket();
  if (!sock) {
    Con_PlainMessage("Loop_Connect: no bsocket available\n");
    return false;
  }
  Str_AssignBounded(sock->address_text, address_text, sizeof sock->address_text);
  ResetBuffers(sock);
  *side = sock;
  return true;
}

// The pending flag goes up only once both records are in hand; a client
// record taken by this call goes back when the server side cannot be had,
// so that no half-open pair is left behind.
bsocket *Loop_Connect(const char *host) {
  if (Str_DiffersNoCase(host, "local")) return nullptr;
  bool had_client = loop.client != nullptr;
  if (!TakeSide(&loop.client, "localhost")) return nullptr;
  if (!TakeSide(&loop.server, "LOCAL")) {
    if (!had_client) {
      NET_FreeBSocket(loop.client);
      loop.client = nullptr;
    }
    return nullptr;
  }
  loop.client->driver_data = loop.server;
  loop.server->driver_data = loop.client;
  loop.pending = 1;
  return loop.client;
}

bsocket *Loop_CheckIncoming() {
  if (!loop.pending || !loop.server) return nullptr;
  loop.pending = 0;
  ResetBuffers(loop.server);
  if (loop.client) ResetBuffers(loop.client);
  return loop.server;
}

int Loop_GetMessage(bsocket *sock) {
  if (sock->receive_length == 0) return 0;
  const uint8_t *record = sock->receive_buffer;
  int kind = record[0];
  int length = record[1] | (record[2] << 8);
  SZ_Reset(&net_message);
  SZ_Append(&net_message, record + LOOP_RECORD_HEADER, length);

  int size = RecordSize(length);
  sock->receive_length -= size;
  if (sock->receive_length)
    std::memmove(sock->receive_buffer, sock->receive_buffer + size, sock->receive_length);

  auto *peer = static_cast<bsocket *>(sock->driver_data);
  if (kind == 1 && peer) peer->can_send = 1;
  return kind;
}

static void AppendRecord(bsocket *peer, int kind, const sizebuf *data) {
  uint8_t *record = peer->receive_buffer + peer->receive_length;
  record[0] = static_cast<uint8_t>(kind);
  record[1] = static_cast<uint8_t>(data->used & 0xFF);
  record[2] = static_cast<uint8_t>(data->used >> 8);
  std::memcpy(record + LOOP_RECORD_HEADER, data->bytes, data->used);
  peer->receive_length += RecordSize(data->used);
}

// Records start at multiples of 4 and the buffer is a multiple of 4 long,
// so a record whose header and message fit also fits with its padding.
static bool Fits(const bsocket *peer, const sizebuf *data) {
  return int64_t{peer->receive_length} + data->used + LOOP_RECORD_HEADER <= NET_MAXMESSAGE;
}

int Loop_SendMessage(bsocket *sock, sizebuf *data) {
  auto *peer = static_cast<bsocket *>(sock->driver_data);
  if (!peer) return -1;
  if (!Fits(peer, data)) Sys_Fatal("Loop_SendMessage: overflow\n");
  AppendRecord(peer, 1, data);
  sock->can_send = 0;
  return 1;
}

int Loop_PostUnreliable(bsocket *sock, sizebuf *data) {
  auto *peer = static_cast<bsocket *>(sock->driver_data);
  if (!peer) return -1;
  if (!Fits(peer, data)) return 0;
  AppendRecord(peer, 2, data);
  return 1;
}

bool Loop_ReadyToSend(bsocket *sock) { return sock->driver_data && sock->can_send; }

bool Loop_ReadyForUnreliable(bsocket *) { return true; }

void Loop_Close(bsocket *sock) {
  if (auto *peer = static_cast<bsocket *>(sock->driver_data)) peer->driver_data = nullptr;
  sock->driver_data = nullptr;
  ResetBuffers(sock);
  if (sock == loop.client)
    loop.client = nullptr;
  else if (sock == loop.server)
    loop.server = nullptr;
}
