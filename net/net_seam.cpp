// Seam for the net layer and the server browser until they are built: no
// connection, no query.
#include "net/gamespy.h"
#include "net/net.h"

listquery *gamespy_query;
int32_t gamespy_progress;

bsocket *NET_OpenConnection(const char *) { return nullptr; }
int NET_ReadyToSend(bsocket *) { return 0; }
int NET_SendMessage(bsocket *, sizebuf *) { return -1; }
int NET_PostUnreliable(bsocket *, sizebuf *) { return -1; }
int NET_GetMessage(bsocket *) { return -1; }
void NET_CloseConnection(bsocket *) {}
void Gamespy_Query_f() {}
void Gamespy_Relist_f() {}
void Gamespy_Stop_f() {}
void Gamespy_Frame() {}
void NET_Init() {}
void NET_Terminate() {}
void NET_RunScheduled() {}
int NET_SendToAll(sizebuf *, double) { return 0; }
