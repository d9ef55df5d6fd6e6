// Loopback driver: connects the client and the local server of the same
// program through a pair of bsocket records, each writing straight into
// the other's receive buffer.
//
// Each queued message is a record at a 4-byte boundary of the receiver's
// buffer: byte 0 the kind (1 reliable, 2 unreliable), bytes 1-2 the length
// low byte first, byte 3 unused, then the message; it occupies its length
// + 4 rounded up to a multiple of 4.
#pragma once

#include "net/net.h"

int Loop_Init();
void Loop_Listen(int state);
void Loop_SearchServers(int transmit);
bsocket *Loop_Connect(const char *host);
bsocket *Loop_CheckIncoming();
int Loop_GetMessage(bsocket *sock);
int Loop_SendMessage(bsocket *sock, sizebuf *data);
int Loop_PostUnreliable(bsocket *sock, sizebuf *data);
bool Loop_ReadyToSend(bsocket *sock);
bool Loop_ReadyForUnreliable(bsocket *sock);
void Loop_Close(bsocket *sock);
void Loop_Shutdown();
