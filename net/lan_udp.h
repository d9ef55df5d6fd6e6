// UDP over the TCP/IP kit's socket interface: LAN driver "Waterloo TCP".
// It stands back when the IPX or the DOS TCP/IP driver is already up.
#pragma once

#include "net/lantransport.h"

int UDP_Init();
void UDP_Shutdown();
void UDP_Listen(int state);
int UDP_OpenSocket(int port);
int UDP_CloseSocket(int socket);
int UDP_ConnectSocket(int socket, netaddress *address);
int UDP_CheckIncoming();
int UDP_Read(int socket, uint8_t *buffer, int max, netaddress *from);
int UDP_Write(int socket, const uint8_t *buffer, int length, netaddress *to);
int UDP_Broadcast(int socket, const uint8_t *buffer, int length);
const char *UDP_FormatAddress(const netaddress *address);
int UDP_ParseAddress(const char *text, netaddress *address);
int UDP_LocalAddress(int socket, netaddress *address);
int UDP_NameOfAddress(const netaddress *address, char *text);
int UDP_AddressOfName(const char *text, netaddress *address);
int UDP_CompareAddress(const netaddress *a, const netaddress *b);
int UDP_FetchPort(const netaddress *address);
int UDP_StorePort(netaddress *address, int port);
// The kit's text for its current socket error.
const char *UDP_ErrorText();
