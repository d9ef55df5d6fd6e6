// Seam for the parts of networking not built yet: the server browser runs
// no query and has no menu screen; the datagram driver starts but finds,
// accepts and carries nothing (so that a dedicated server runs).
#include "client/menu.h"
#include "net/gamespy.h"
#include "net/net.h"

listquery *gamespy_query;
int32_t gamespy_progress;

void Gamespy_Frame() {}

static int Available() { return 0; }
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

void Gamespy_Query_f() {}
void Gamespy_Relist_f() {}
void Gamespy_Stop_f() {}
void Menu_OpenBrowser() {}
