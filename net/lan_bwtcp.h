// The DOS TCP/IP driver's LAN driver: UDP sockets as handles of its
// character devices, reached through DOS calls on a transfer buffer in
// conventional memory.
#pragma once

#include "net/lantransport.h"

enum {
  BW_TRANSFER_SIZE = 4096,
  // A packet to send: 52 bytes in front of the data and a zero after it.
  BW_SEND_HEADER = 52,
  BW_MAX_PACKET = BW_TRANSFER_SIZE - BW_SEND_HEADER - 1,  // 4043
};

// The next port a socket opened with port 0 tries: 1024 at start-up, and
// after 4095 1024 again.
extern int32_t bw_next_port;

int BW_Init();
void BW_Shutdown();
void BW_Listen(int state);
int BW_OpenSocket(int port);
int BW_CloseSocket(int socket);
int BW_ConnectSocket(int socket, netaddress *address);
int BW_CheckIncoming();
int BW_ReadPacket(int socket, uint8_t *buffer, int max, netaddress *from);
int BW_Write(int socket, const uint8_t *buffer, int length, netaddress *to);
int BW_Broadcast(int socket, const uint8_t *buffer, int length);
const char *BW_FormatAddress(const netaddress *address);
int BW_ParseAddress(const char *text, netaddress *address);
int BW_LocalAddress(int socket, netaddress *address);
int BW_NameOfAddress(const netaddress *address, char *text);
int BW_AddressOfName(const char *text, netaddress *address);
int BW_CompareAddress(const netaddress *a, const netaddress *b);
int BW_FetchPort(const netaddress *address);
int BW_StorePort(netaddress *address, int port);
// The interface's mask and broadcast address (network order), as worked
// out at start-up.
uint32_t BW_Mask();
uint32_t BW_BroadcastAddress();
