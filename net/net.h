// Net layer: connections, polling and the drivers behind them.
#pragma once

struct bsocket;
struct sizebuf;

void NET_Init();
void NET_Terminate();
// The per-frame poll of scheduled procedures.
void NET_RunScheduled();
// 1 when the connection can take a reliable message.
int NET_ReadyToSend(bsocket *sock);
// 1 sent, 0 not now, -1 error.
int NET_SendMessage(bsocket *sock, sizebuf *data);
int NET_GetMessage(bsocket *sock);
// Sends to every active client within blocktime seconds; the number of
// clients it could not reach.
int NET_SendToAll(sizebuf *data, double blocktime);
void NET_CloseConnection(bsocket *sock);
