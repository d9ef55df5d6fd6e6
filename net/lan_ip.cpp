// Address conventions shared by the IP LAN drivers: the "a.b.c.d:port"
// text, the partial numeric form, comparison and the port field.
#include <cstring>

#include "core/common.h"
#include "net/lantransport.h"

// Keeps an IP address and port in a netaddress: data bytes 0-1 hold the port and bytes 2-5 the
// address, both in network order. LAN_SetIP stores a port that is already swapped, while
// LAN_StoreIPPort and LAN_FetchIPPort take and return host order, so the parsers pass their port
// through ToNet16 first.
enum { AF_IP = 2 };

uint32_t LAN_IPOf(const netaddress *a) {
  uint32_t ip;
  std::memcpy(&ip, a->data + 2, 4);
  return ip;
}

void LAN_SetIP(netaddress *a, uint32_t ip, uint16_t port) {
  std::memset(a, 0, sizeof *a);
  a->family = AF_IP;
  std::memcpy(a->data, &port, 2);
  std::memcpy(a->data + 2, &ip, 4);
}

static uint16_t NetPort(const netaddress *a) {
  uint16_t port;
  std::memcpy(&port, a->data, 2);
  return port;
}

// Swaps the low two bytes, which suits a little-endian host: 26000 is 0x6590 and becomes 0x9065.
static uint16_t ToNet16(int v) { return uint16_t((v & 0xFF) << 8 | (v >> 8 & 0xFF)); }
static uint32_t ToNet32(uint32_t v) {
  return (v & 0xFF) << 24 | (v >> 8 & 0xFF) << 16 | (v >> 16 & 0xFF) << 8 | v >> 24;
}

// The text lives in one static buffer that the next call overwrites, so a caller that keeps it
// must copy it.
const char *LAN_FormatIP(const netaddress *a) {
  static char text[NET_NAMELEN];
  uint8_t b[4];
  std::memcpy(b, a->data + 2, 4);
  Com_sprintf(text, sizeof text, "%d.%d.%d.%d:%d", b[0], b[1], b[2], b[3], LAN_FetchIPPort(a));
  return text;
}

// Reads 1 to 3 decimal digits worth at most 255 at *p; -1 otherwise.
static int ReadOctet(const char **p) {
  int value = 0, digits = 0;
  while (**p >= '0' && **p <= '9') {
    if (++digits > 3) return -1;
    value = value * 10 + (*(*p)++ - '0');
  }
  return digits == 0 || value > 255 ? -1 : value;
}

// Reads ":port" (1..65535) at p, or nothing when p is at the end, into
// *port; false for anything else.
static bool ReadPort(const char *p, int *port) {
  // The caller's preset port stays in place here, which is how LAN_PartialIPAddress gets its
  // default.
  if (*p == 0) return true;
  if (*p++ != ':' || *p == 0) return false;
  long value = 0;
  for (; *p; p++) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + (*p - '0');
    // Testing inside the loop keeps a long run of digits from overflowing value.
    if (value > 65535) return false;
  }
  if (value < 1) return false;
  *port = int(value);
  return true;
}

// Reads "a.b.c.d" at *p into ip (network order).
static bool ReadDotted(const char **p, uint32_t *ip) {
  uint8_t b[4];
  for (int i = 0; i < 4; i++) {
    if (i > 0 && *(*p)++ != '.') return false;
    int v = ReadOctet(p);
    if (v < 0) return false;
    b[i] = uint8_t(v);
  }
  std::memcpy(ip, b, 4);
  return true;
}

int LAN_ParseDottedIP(const char *text, uint32_t *ip) {
  return ReadDotted(&text, ip) && *text == 0 ? 0 : -1;
}

int LAN_ParseIP(const char *text, netaddress *a) {
  uint32_t ip;
  int port = 0;
  // The test for ':' makes the port compulsory, since ReadPort alone would accept the end of the
  // text.
  if (!ReadDotted(&text, &ip) || *text != ':' || !ReadPort(text, &port)) return -1;
  LAN_SetIP(a, ip, ToNet16(port));
  return 0;
}

int LAN_PartialIPAddress(const char *text, uint32_t own, netaddress *out) {
  // One byte more than the longest accepted text needs, for the dot that may be put in front.
  char buffer[NET_NAMELEN + 1];
  if (Str_CharCount(text) >= NET_NAMELEN) return -1;
  buffer[0] = 0;
  if (text[0] != '.') Str_Assign(buffer, ".");
  Str_Concat(buffer, text);

  const char *p = buffer;
  uint32_t mask = 0xFFFFFFFF, number = 0;
  int parts = 0;
  while (*p == '.') {
    p++;
    if (++parts > 4) return -1;
    int v = ReadOctet(&p);
    if (v < 0 || (*p != '.' && *p != ':' && *p != 0)) return -1;
    mask <<= 8;
    number = number * 256 + uint32_t(v);
  }
  int port = net_port;
  if (!ReadPort(p, &port)) return -1;
  uint32_t address = (own & ToNet32(mask)) | ToNet32(number);
  LAN_SetIP(out, address, ToNet16(port));
  return 0;
}

// Returns 0 for the same address and port, 1 when only the port differs and -1 otherwise.
int LAN_CompareIP(const netaddress *a, const netaddress *b) {
  if (a->family != b->family || LAN_IPOf(a) != LAN_IPOf(b)) return -1;
  return NetPort(a) == NetPort(b) ? 0 : 1;
}

int LAN_FetchIPPort(const netaddress *a) {
  uint16_t p = NetPort(a);
  return (p & 0xFF) << 8 | p >> 8;
}

int LAN_StoreIPPort(netaddress *a, int port) {
  uint16_t p = ToNet16(port);
  std::memcpy(a->data, &p, 2);
  return 0;
}
