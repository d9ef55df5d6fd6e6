// Seam for the parts of networking not built yet: the server browser runs
// no query, the serial driver and the DOS TCP/IP LAN driver are not
// available.
#include "net/gamespy.h"
#include "net/lantransport.h"
#include "net/net.h"

listquery *gamespy_query;
int32_t gamespy_progress;

void Gamespy_Frame() {}

static int Unavailable() { return -1; }
static void Ignore(int) {}
static void Nothing() {}
static bsocket *NoConnection(const char *) { return nullptr; }
static bsocket *NoIncoming() { return nullptr; }
static int NoMessage(bsocket *) { return 0; }
static int NoSend(bsocket *, sizebuf *) { return -1; }
static bool NotReady(bsocket *) { return false; }
static void NoClose(bsocket *) {}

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
netdriver serial_driver = {"Serial",   0,         Unavailable, Ignore,   Ignore,   NoConnection,
                           NoIncoming, NoMessage, NoSend,      NoSend,   NotReady, NotReady,
                           NoClose,    Nothing,   0};

void Gamespy_Query_f() {}
void Gamespy_Relist_f() {}
void Gamespy_Stop_f() {}
