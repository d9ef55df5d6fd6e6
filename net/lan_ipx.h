// The IPX LAN driver, on the IPX driver resident in DOS (found through the
// multiplex interrupt, called through its real-mode entry point).
#pragma once

#include "net/lantransport.h"

// Sockets the driver has room for in conventional memory: the control
// socket, the accept socket and one connection.
enum { IPX_SOCKETS = 3 };

int IPX_Init();
void IPX_Shutdown();
void IPX_Listen(int state);
int IPX_OpenSocket(int port);
int IPX_CloseSocket(int socket);
int IPX_ConnectSocket(int socket, netaddress *address);
int IPX_CheckIncoming();
int IPX_Read(int socket, uint8_t *buffer, int max, netaddress *from);
int IPX_Write(int socket, const uint8_t *buffer, int length, netaddress *to);
int IPX_Broadcast(int socket, const uint8_t *buffer, int length);
const char *IPX_FormatAddress(const netaddress *address);
int IPX_ParseAddress(const char *text, netaddress *address);
int IPX_LocalAddress(int socket, netaddress *address);
int IPX_NameOfAddress(const netaddress *address, char *text);
int IPX_AddressOfName(const char *text, netaddress *address);
int IPX_CompareAddress(const netaddress *a, const netaddress *b);
int IPX_FetchPort(const netaddress *address);
int IPX_StorePort(netaddress *address, int port);
