// Seam for the net layer and the server browser until they are built: no
// connection, no query.
#include "net/gamespy.h"
#include "net/net.h"

listquery *gamespy_query;
int32_t gamespy_progress;

void Gamespy_Frame() {}
void NET_Init() {}
void NET_Terminate() {}
void NET_RunScheduled() {}
int NET_ReadyToSend(bsocket *) { return 0; }
int NET_SendMessage(bsocket *, sizebuf *) { return -1; }
int NET_GetMessage(bsocket *) { return -1; }
int NET_SendToAll(sizebuf *, double) { return 0; }
void NET_CloseConnection(bsocket *) {}
