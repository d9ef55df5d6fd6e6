// Seam for the parts of networking not built yet: the datagram driver
// starts but finds, accepts and carries nothing (so that a dedicated server
// runs), the serial driver is not available.
#include "net/net.h"

static int Available() { return 0; }
static int Unavailable() { return -1; }
static void Ignore(int) {}
static void Nothing() {}
static bsocket *NoConnection(const char *) { return nullptr; }
static bsocket *NoIncoming() { return nullptr; }
static int NoMessage(bsocket *) { return 0; }
static int NoSend(bsocket *, sizebuf *) { return -1; }
static bool NotReady(bsocket *) { return false; }
static void NoClose(bsocket *) {}

netdriver datagram_driver = {"Datagram", 0,  Available, Ignore,   Ignore,   NoConnection,
                             NoIncoming, NoMessage, NoSend, NoSend, NotReady, NotReady,
                             NoClose,    Nothing,   0};
netdriver serial_driver = {"Serial",   0,         Unavailable, Ignore,   Ignore,   NoConnection,
                           NoIncoming, NoMessage, NoSend,      NoSend,   NotReady, NotReady,
                           NoClose,    Nothing,   0};
