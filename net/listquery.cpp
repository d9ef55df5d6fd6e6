// Server-list client over the TCP/IP stack's sockets.
//
// The master is trusted for nothing: its greeting must hold the challenge
// marker, its entries must be dotted IPv4 addresses with a port, and at
// most SL_MAX_SERVERS are kept.  A server's reply counts only when it comes
// from the address and port that was asked.  A server that does not answer
// within the time-out frees its slot and keeps its unmeasured ping, and the
// query ends once every server was asked and no slot waits any more.
#include "net/listquery.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "platform/net/sockets.h"
#include "platform/settings.h"
#include "sound/sound.h"

namespace {

#if ENGINE_BVDOS
// The internet protocol's connectionless status request.
const uint8_t kServerQuery[10] = {0xFF, 0xFF, 0xFF, 0xFF, 's', 't', 'a', 't', 'u', 's'};
// The internet client's own game key.
const char kDefaultKey[] = "Vb7Lq2";
#else
// The datagram protocol's server-information request for this game.
const uint8_t kServerQuery[12] = {0x80, 0x00, 0x00, 0x0C, 0x02, 'B', 'R', 'E', 'L', 'K', 0x00, 0x03};

const char kDefaultKey[] = "Rk4vTq";
#endif
const char kDefaultMasterPort[] = "28900";

enum { LIST_BUFFER_SIZE = 4096, REPLY_BUFFER_SIZE = 1500, GREETING_SIZE = 256 };

// The master's reply, collected across frames.
char list_buffer[LIST_BUFFER_SIZE];
int list_used;
// cl_master_server_retries clamped when the query started.
int retry_count;
// Set while the query sockets are being closed at the end of a query.
int freeing;

int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

int CvarInt(const char *name) {
  cvar *v = Cvar_Lookup(name);
  return v ? v->integer : 0;
}

// Milliseconds from then to now on the 31-bit clock.
int32_t Elapsed(int32_t now, int32_t then) { return int32_t(uint32_t(now - then) & 0x7FFFFFFFu); }

void Notify(listquery *list, int message, listedserver *server, int percent) {
  list->callback(list, message, list->instance, server, percent);
}

void SetState(listquery *list, int state) {
  list->state = state;
  Notify(list, SL_MSG_STATE, nullptr, 0);
}

void CloseMaster(listquery *list) {
  if (list->mastersocket >= 0) tcp_closesocket(list->mastersocket);
  list->mastersocket = -1;
}

void CloseSlots(listquery *list) {
  for (int i = 0; i < list->maxconcurrent; i++) {
    if (list->slots[i].socket >= 0) tcp_closesocket(list->slots[i].socket);
    list->slots[i] = updateslot{-1, -1, 0};
  }
}

void FreeServer(void *element) { ServerRecordFree(*static_cast<listedserver **>(element)); }

int SetNonBlocking(int socket) {
  unsigned long on = 1;
  return tcp_ioctlsocket(socket, TCP_FIONBIO, &on);
}

// Receives from the master, retrying while nothing has arrived yet: each
// retry waits 50 ms and 10 ms more per earlier retry, with the keyboard
// pumped so the program stays responsive.  The count received, or -1 when
// the master closed, failed or stayed silent through the retries.
int ReceiveFromMaster(listquery *list, char *buffer, int size, const char *retrying, bool report) {
  for (int attempt = 0;; attempt++) {
    int got = tcp_recv(list->mastersocket, buffer, size, 0);
    if (got > 0) return got;
    // recv giving 0 is the master closing, whatever errno last said.
    if (got == 0 || tcp_errno != TCP_EWOULDBLOCK || attempt >= retry_count) {
      if (report)
        Con_DevMessage(DEVFLAG_VERBOSE_GAMESPY, "Error during TCP List RECV: %s\n",
                       got == 0 ? "Connection closed" : tcp_strerror(tcp_errno));
      return -1;
    }
    Con_PlainMessage(retrying, attempt + 1, retry_count);
    GsSleep(50 + 10 * attempt);
    Sys_PumpKeys();
  }
}

// Resolves and connects the master socket; an error code.
int ConnectMaster(listquery *list) {
  cvar *ip = Cvar_Lookup("cl_master_server_ip");
  const char *fallback = Plat_Setting("MASTER_SERVER", "localhost");
  if (ip && !*ip->text) {
    Con_PlainMessage("Error: cl_master_server_ip is blank!  Setting to default: %s\n", fallback);
    Cvar_Assign("cl_master_server_ip", fallback);
  }
  int port = CvarInt("cl_master_server_port");
  if (port < 1 || port > 65535) {
    Con_PlainMessage("Error: cl_master_server_port is invalid!  Setting to default: %s\n",
                     kDefaultMasterPort);
    Cvar_Assign("cl_master_server_port", kDefaultMasterPort);
    port = Str_ToInt(kDefaultMasterPort);
  }
  list->mastersocket = tcp_socket(TCP_AF_INET, TCP_SOCK_STREAM, TCP_IPPROTO_TCP);
  if (list->mastersocket < 0) return SL_ERR_SOCKET;
  tcp_hostent *host = tcp_gethostbyname(ip ? ip->text : fallback);
  if (!host || !host->h_addr_list[0]) {
    CloseMaster(list);
    return SL_ERR_RESOLVE;
  }
  tcp_sockaddr_in address{};
  address.sin_family = TCP_AF_INET;
  address.sin_port = uint16_t(((port & 0xFF) << 8) | ((port >> 8) & 0xFF));
  std::memcpy(&address.sin_addr, host->h_addr_list[0], 4);
  if (tcp_connect(list->mastersocket, &address, sizeof address) != 0) {
    CloseMaster(list);
    return SL_ERR_SOCKET;
  }
  if (SetNonBlocking(list->mastersocket) != 0) {
    Con_PlainMessage("ERROR: CreateServerListSocket: ioctl FIOBNIO:%s\n", tcp_strerror(tcp_errno));
    CloseMaster(list);
    return SL_ERR_SOCKET;
  }
  retry_count = Clamp(CvarInt("cl_master_server_retries"), 1, 100);
  Con_DevMessage(DEVFLAG_VERBOSE_GAMESPY, "Gamespy ServerListUpdate: Created ServerListSocket list\n");
  return SL_ERR_NONE;
}

int SendAll(listquery *list, const char *text) {
  int length = int(std::strlen(text));
  return tcp_send(list->mastersocket, text, length, 0) == length;
}

// The challenge answered and the list requested; an error code.
int Handshake(listquery *list) {
  char greeting[GREETING_SIZE];
  int got = ReceiveFromMaster(list, greeting, GREETING_SIZE - 1,
                              "Retrying Gamespy TCP Validate Handshake, Attempt %i of %i.\n", false);
  if (got < 0) return SL_ERR_RESET;
  greeting[got] = 0;
  char challenge[SL_KEY_LENGTH + 1];
  if (!ServerListReadChallenge(greeting, got, challenge)) return SL_ERR_RESET;
  Con_DevMessage(DEVFLAG_VERBOSE_GAMESPY, "Gamespy validate server key: %s\n", challenge);
  char validate[9];
  ServerListValidate(list->secretkey, reinterpret_cast<const uint8_t *>(challenge), validate);

  // The player's name goes into a backslash-separated request, so a
  // backslash in it cannot be allowed to start a field.
  char name[64];
  Str_AssignBounded(name, CvarInt("cl_master_server_optout") ? "OPT-OUT" : Cvar_TextByName("_cl_name"),
                    sizeof name);
  for (char *c = name; *c; c++)
    if (*c == '\\') *c = '/';
  char text[256];
  std::snprintf(text, sizeof text,
                "\\gamename\\%s\\gamever\\%s\\location\\0\\clientname\\%s\\validate\\%s\\final\\"
                "\\queryid\\1.1\\",
                list->enginename, "0.5", name, validate);
  Con_DevMessage(DEVFLAG_VERBOSE_GAMESPY, "Gamespy validate to the master: %s\n", validate);
  if (!SendAll(list, text)) return SL_ERR_RESET;
  std::snprintf(text, sizeof text, "\\list\\gamename\\%s\\final\\", list->gamename);
  if (!SendAll(list, text)) return SL_ERR_RESET;
  return SL_ERR_NONE;
}

// The transfer given up: the master closed or failed, or the query was
// aborted.  Nothing is left open.
int EndTransfer(listquery *list) {
  CloseMaster(list);
  CloseSlots(list);
  list_used = 0;
  list->state = SL_STATE_IDLE;
  return SL_ERR_RESET;
}

// One step of the list transfer.
int ThinkList(listquery *list) {
  Con_DevMessage(DEVFLAG_VERBOSE_GAMESPY, "Gamespy ServerListThink: Server List xfer\n");
  if (list->abort) return EndTransfer(list);
  // A full buffer that holds no complete entry asks for 0 bytes, which
  // reads as the master closing: the transfer ends instead of stalling.
  int got = ReceiveFromMaster(list, list_buffer + list_used, LIST_BUFFER_SIZE - 1 - list_used,
                              "Retrying Gamespy TCP List RECV, Attempt %i of %i.\n", true);
  if (got < 0) return EndTransfer(list);
  list_used += got;
  list_buffer[list_used] = 0;
  Con_DevMessage(DEVFLAG_VERBOSE_GAMESPY, "List xfer data: %s\n", list_buffer);
  int final = 0;
  int consumed = ServerListParseEntries(list, list_buffer, list_used, &final);
  if (final || list->abort) {
    CloseMaster(list);
    list_used = 0;
    SetState(list, SL_STATE_QUERY);
    return SL_ERR_NONE;
  }
  std::memmove(list_buffer, list_buffer + consumed, size_t(list_used - consumed));
  list_used -= consumed;
  return SL_ERR_NONE;
}

bool Readable(int socket) {
  tcp_fdset set;
  tcp_fd_zero(&set);
  tcp_fd_set(socket, &set);
  tcp_timeval zero{0, 0};
  return tcp_select(socket + 1, &set, nullptr, nullptr, &zero) > 0 && tcp_fd_isset(socket, &set);
}

// The server's address in the stack's form.
tcp_sockaddr_in ServerAddress(const listedserver *server) {
  tcp_sockaddr_in to{};
  to.sin_family = TCP_AF_INET;
  to.sin_port = uint16_t(((server->port & 0xFF) << 8) | ((server->port >> 8) & 0xFF));
  to.sin_addr = tcp_inet_addr(server->address);
  return to;
}

listedserver *SlotServer(listquery *list, const updateslot &slot) {
  return *static_cast<listedserver **>(ArrayNth(list->servers, slot.server));
}

// Reads what waits on a busy slot.  Datagrams from anyone but the server
// asked, and replies that do not parse, are dropped; a bounded number per
// step, so a flood cannot hold the frame.
void ReceiveSlot(listquery *list, updateslot &slot, int32_t now, int timeout) {
  listedserver *server = SlotServer(list, slot);
  tcp_sockaddr_in asked = ServerAddress(server);
  for (int datagram = 0; datagram < 16 && slot.server >= 0; datagram++) {
    uint8_t reply[REPLY_BUFFER_SIZE];
    tcp_sockaddr_in from{};
    int fromlength = sizeof from;
    int got = tcp_recvfrom(slot.socket, reply, REPLY_BUFFER_SIZE - 1, 0, &from, &fromlength);
    if (got < 0) {
      if (tcp_errno == TCP_EWOULDBLOCK && Elapsed(now, slot.sendtime) <= timeout) return;
      if (tcp_errno != TCP_EWOULDBLOCK)
        Con_DevMessage(DEVFLAG_VERBOSE_GAMESPY,
                       "Error during gamespy recv %s.  Removing server from list.\n",
                       tcp_strerror(tcp_errno));
      slot.server = -1;
      return;
    }
    if (from.sin_addr != asked.sin_addr || from.sin_port != asked.sin_port) continue;
    if (!ServerParseReply(server, reply, got)) continue;
    if (server->ping == SERVER_PING_UNMEASURED) server->ping = Elapsed(now, slot.sendtime);
    slot.server = -1;
    Notify(list, SL_MSG_SERVER, server, list->nextserver * 100 / ArrayCount(list->servers));
  }
}

// One step of querying the servers.
int ThinkQuery(listquery *list) {
  Con_DevMessage(DEVFLAG_VERBOSE_GAMESPY, "Gamespy ServerListThink: Server List Query Loop\n");
  int timeout = Clamp(CvarInt("cl_master_server_timeout"), 100, 9000);
  int32_t now = GsMilliseconds();
  int busy = 0;
  for (int i = 0; i < list->maxconcurrent; i++) {
    updateslot &slot = list->slots[i];
    if (slot.server < 0) continue;
    if (!freeing && Readable(slot.socket)) ReceiveSlot(list, slot, now, timeout);
    // A server that stays silent past the time-out gives its slot back.
    if (slot.server >= 0 && Elapsed(now, slot.sendtime) > timeout) slot.server = -1;
    if (slot.server >= 0) busy++;
  }
  int count = ArrayCount(list->servers);
  if (!list->abort && (list->nextserver < count || busy > 0)) {
    for (int i = 0; i < list->maxconcurrent && list->nextserver < count; i++) {
      updateslot &slot = list->slots[i];
      if (slot.server >= 0) continue;
      slot.server = list->nextserver++;
      listedserver *server = SlotServer(list, slot);
      Con_DevMessage(DEVFLAG_VERBOSE_GAMESPY, "Attempting to ping[%i]: %s:%i\n", i, server->address,
                     server->port);
      tcp_sockaddr_in to = ServerAddress(server);
      if (tcp_sendto(slot.socket, kServerQuery, sizeof kServerQuery, 0, &to, sizeof to) !=
          int(sizeof kServerQuery)) {
        Con_PlainMessage("Error pinging server[%i] %s: %s\n", i, server->address,
                         tcp_strerror(tcp_errno));
        slot.server = -1;
      } else {
        slot.sendtime = GsMilliseconds();
      }
    }
    freeing = 0;
    return SL_ERR_NONE;
  }
  if (!list->abort) {
    Con_PlainMessage("Server scan complete!\n");
    S_BrowserSound("gamespy/complete.wav");
  }
  freeing = 1;
  Con_PlainMessage("Freeing gamespy query sockets, please wait. . .\n");
  CloseSlots(list);
  SetState(list, SL_STATE_IDLE);
  return SL_ERR_NONE;
}

listquery *sorting;

int CompareByKey(const void *a, const void *b) {
  int x = ServerFetchInt(*static_cast<listedserver *const *>(a), sorting->sortkey, 0);
  int y = ServerFetchInt(*static_cast<listedserver *const *>(b), sorting->sortkey, 0);
  return x < y ? -1 : x > y;
}

bool ParseNumber(const char *text, int length, int limit, int *value) {
  if (length < 1 || length > 5) return false;
  int n = 0;
  for (int i = 0; i < length; i++) {
    if (text[i] < '0' || text[i] > '9') return false;
    n = n * 10 + (text[i] - '0');
  }
  if (n > limit) return false;
  *value = n;
  return true;
}

}  // namespace

const char *ServerListErrorText(int code) {
  switch (code) {
    case SL_ERR_NONE: return "";
    case SL_ERR_SOCKET: return "Unable to create socket";
    case SL_ERR_RESOLVE: return "Unable to resolve master";
    case SL_ERR_RESET: return "Connection to master reset";
    case SL_ERR_BUSY: return "Server List is busy";
    default: return "UNKNOWN ERROR CODE";
  }
}

listquery *ServerListNew(const char *gamename, const char *enginename, const char *secretkey,
                         int maxconcurrent, listquery_callback callback, int, void *instance) {
  auto *list = static_cast<listquery *>(std::calloc(1, sizeof(listquery)));
  if (!list) Sys_Fatal("ServerListNew: list is NULL.");
  if (maxconcurrent < 1) maxconcurrent = 1;
  list->slots = static_cast<updateslot *>(std::malloc(size_t(maxconcurrent) * sizeof(updateslot)));
  if (!list->slots) Sys_Fatal("ServerListNew: list->updatelist is NULL.");
  if (!callback) Sys_Fatal("ServerListNew: CallBackFn is NULL.");
  list->maxconcurrent = maxconcurrent;
  for (int i = 0; i < maxconcurrent; i++) list->slots[i] = updateslot{-1, -1, 0};
  list->servers = ArrayNew(sizeof(listedserver *), 32, FreeServer);
  Str_AssignBounded(list->gamename, gamename, sizeof list->gamename);
  Str_AssignBounded(list->enginename, enginename, sizeof list->enginename);
  Str_AssignBounded(list->secretkey, secretkey, sizeof list->secretkey);
  list->callback = callback;
  list->instance = instance;
  list->mastersocket = -1;
  list->state = SL_STATE_IDLE;
  return list;
}

int InitUpdateList(listquery *list) {
  CloseSlots(list);
  // The stack is started here when no net driver has started it; without
  // a network interface it stays down and the sockets below fail.
  int exit_on_failure = tcp_exit_on_failure;
  tcp_exit_on_failure = 0;
  tcp_startup(0, 0);
  tcp_exit_on_failure = exit_on_failure;
  for (int i = 0; i < list->maxconcurrent; i++) {
    int s = tcp_socket(TCP_AF_INET, TCP_SOCK_DGRAM, TCP_IPPROTO_UDP);
    if (s < 0) {
      CloseSlots(list);
      return 1;
    }
    list->slots[i].socket = s;
    if (SetNonBlocking(s) != 0) {
      Con_PlainMessage("ERROR: InitUpdateList: ioctl FIOBNIO:%s\n", tcp_strerror(tcp_errno));
      CloseSlots(list);
      return 1;
    }
  }
  return 0;
}

int ServerListUpdate(listquery *list, int asynchronous) {
  if (list->state != SL_STATE_IDLE) return SL_ERR_BUSY;
  int error = InitUpdateList(list);
  if (error) return error;
  Con_DevMessage(DEVFLAG_VERBOSE_GAMESPY, "Gamespy ServerListUpdate: Created Update list\n");
  error = ConnectMaster(list);
  if (!error) {
    error = Handshake(list);
    if (error) CloseMaster(list);
  }
  if (error) {
    CloseSlots(list);
    return error;
  }
  list_used = 0;
  SetState(list, SL_STATE_LIST);
  Con_DevMessage(DEVFLAG_VERBOSE_GAMESPY, "Gamespy ServerListUpdate: Send List Request\n");
  list->nextserver = 0;
  list->abort = 0;
  if (!asynchronous) ServerListThinkLoop(list);
  return SL_ERR_NONE;
}

int ServerListThink(listquery *list) {
  switch (list->state) {
    case SL_STATE_LIST: return ThinkList(list);
    case SL_STATE_QUERY: return ThinkQuery(list);
    default: return SL_ERR_NONE;
  }
}

void ServerListThinkLoop(listquery *list) {
  while (list->state != SL_STATE_IDLE) {
    ServerListThink(list);
    if (list->state != SL_STATE_IDLE) GsSleep(10);
  }
}

void ServerListStop(listquery *list) {
  if (list->state != SL_STATE_IDLE) list->abort = 1;
}

int ServerListReset(listquery *list) {
  if (list->state != SL_STATE_IDLE) return SL_ERR_BUSY;
  ArrayFree(list->servers);
  list->servers = ArrayNew(sizeof(listedserver *), 32, FreeServer);
  return SL_ERR_NONE;
}

void ServerListDestroy(listquery *list) {
  CloseMaster(list);
  CloseSlots(list);
  ArrayFree(list->servers);
  std::free(list->slots);
  std::free(list);
}

int ServerListCurrentState(const listquery *list) { return list->state; }
int ServerListSize(const listquery *list) { return ArrayCount(list->servers); }

listedserver *ServerListServerAt(listquery *list, int index) {
  if (index < 0 || index >= ArrayCount(list->servers)) return nullptr;
  return *static_cast<listedserver **>(ArrayNth(list->servers, index));
}

void ServerListOrderBy(listquery *list, const char *key) {
  Str_AssignBounded(list->sortkey, key, sizeof list->sortkey);
  sorting = list;
  ArrayOrder(list->servers, CompareByKey);
  sorting = nullptr;
}

const char *ServerListKeySetting(int *refused) {
  const char *key = Plat_Setting("MASTER_KEY", nullptr);
  bool valid = key && std::strlen(key) == SL_KEY_LENGTH;
  for (int i = 0; valid && i < SL_KEY_LENGTH; i++)
    valid = std::isprint(static_cast<unsigned char>(key[i])) != 0;
  if (refused) *refused = key && !valid;
  return valid ? key : kDefaultKey;
}

// The challenge enciphered in place by a stream cipher keyed with the
// secret key (a permutation mixed by the key, then one plaintext-dependent
// swap per byte), then written in Base64 without padding.
void ServerListValidate(const char *key, const uint8_t challenge[SL_KEY_LENGTH], char out[9]) {
  uint8_t s[256];
  for (int i = 0; i < 256; i++) s[i] = uint8_t(i);
  size_t keylength = std::strlen(key);
  if (keylength == 0) keylength = 1;  // an empty key mixes with its NUL
  for (int i = 0, j = 0; i < 256; i++) {
    j = (j + s[i] + static_cast<uint8_t>(key[size_t(i) % keylength])) & 255;
    uint8_t t = s[i];
    s[i] = s[j];
    s[j] = t;
  }
  uint8_t text[SL_KEY_LENGTH];
  for (int n = 0, i = 0, j = 0; n < SL_KEY_LENGTH; n++) {
    uint8_t c = challenge[n];
    i = (i + c + 1) & 255;
    j = (j + s[i]) & 255;
    uint8_t t = s[i];
    s[i] = s[j];
    s[j] = t;
    text[n] = uint8_t(c ^ s[(s[i] + s[j]) & 255]);
  }
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int g = 0; g < 2; g++) {
    uint32_t bits = uint32_t(text[3 * g] << 16 | text[3 * g + 1] << 8 | text[3 * g + 2]);
    for (int k = 0; k < 4; k++) out[4 * g + k] = alphabet[(bits >> (18 - 6 * k)) & 63];
  }
  out[8] = 0;
}

int ServerListReadChallenge(const char *greeting, int length, char challenge[SL_KEY_LENGTH + 1]) {
  static const char marker[] = "\\secure\\";
  const int markerlength = int(sizeof marker - 1);
  for (int at = 0; at + markerlength + SL_KEY_LENGTH <= length; at++) {
    if (std::memcmp(greeting + at, marker, size_t(markerlength)) != 0) continue;
    const char *c = greeting + at + markerlength;
    if (Mem_IndexOf(c, SL_KEY_LENGTH, 0) >= 0) return 0;
    std::memcpy(challenge, c, SL_KEY_LENGTH);
    challenge[SL_KEY_LENGTH] = 0;
    return 1;
  }
  return 0;
}

int ServerListAddressValid(const char *text, int length) {
  int part = 0, digits = 0, value = 0;
  for (int i = 0; i <= length; i++) {
    char c = i < length ? text[i] : '.';
    if (c >= '0' && c <= '9') {
      if (++digits > 3) return 0;
      value = value * 10 + (c - '0');
    } else if (c == '.') {
      if (digits == 0 || value > 255 || ++part > 4) return 0;
      digits = value = 0;
    } else {
      return 0;
    }
  }
  return part == 4;
}

int ServerListParseEntries(listquery *list, const char *text, int length, int *final) {
  *final = 0;
  int at = 0;
  while (at < length) {
    const char *entry = text + at;
    int rest = length - at;
    if (list->abort || (rest >= 2 && entry[1] == 'f')) {
      *final = 1;
      return length;
    }
    if (rest < 14) break;
    const char *colon = static_cast<const char *>(std::memchr(entry, ':', size_t(rest)));
    if (!colon) break;
    const char *end = static_cast<const char *>(std::memchr(colon, '\\', size_t(entry + rest - colon)));
    if (!end) break;
    const char *address = entry + 4;
    int addresslength = int(colon - address), port = 0;
    if (addresslength > 0 && ServerListAddressValid(address, addresslength) &&
        ParseNumber(colon + 1, int(end - colon - 1), 65535, &port) && port > 0 &&
        ArrayCount(list->servers) < SL_MAX_SERVERS) {
      char dotted[SERVER_ADDRESS_SIZE];
      std::memcpy(dotted, address, size_t(addresslength));
      dotted[addresslength] = 0;
      listedserver *server = ServerRecordNew(dotted, port);
      ArrayPush(list->servers, &server);
    }
    at = int(end - text);
  }
  return at;
}
