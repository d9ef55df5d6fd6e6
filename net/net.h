// Net layer: connections and the messages on them.
#pragma once

struct bsocket;
struct sizebuf;

// A connection to the named host, or null.
bsocket *NET_OpenConnection(const char *host);
// 1 when the connection can take a reliable message.
int NET_ReadyToSend(bsocket *sock);
// 1 sent, 0 not now, -1 error.
int NET_SendMessage(bsocket *sock, sizebuf *data);
int NET_PostUnreliable(bsocket *sock, sizebuf *data);
// 0 nothing, 1 reliable, 2 unreliable (in net_message), -1 error.
int NET_GetMessage(bsocket *sock);
void NET_CloseConnection(bsocket *sock);
