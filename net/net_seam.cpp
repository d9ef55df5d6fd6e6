// Seam for the parts of networking not built yet: the DOS TCP/IP LAN
// driver is not available.
#include "net/lantransport.h"
#include "net/net.h"

static int Unavailable() { return -1; }

// A LAN driver whose Init finds nothing; the datagram driver calls no
// other operation of it.
static lantransport AbsentLan(const char *name, int max_packet) {
  lantransport lan{};
  lan.name = name;
  lan.max_packet = max_packet;
  lan.Init = Unavailable;
  return lan;
}
lantransport bwtcp_transport = AbsentLan("Beame & Whiteside TCP/IP", 4043);

