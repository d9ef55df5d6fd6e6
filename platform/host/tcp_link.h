// Host TCP connections that carry the stand-in's serial lines and modem
// calls: non-blocking sockets on the host's stack, IPv4 only.
#pragma once

#include <string>

// Parses "host:port" (or "port" alone when default_host is given) and
// fills *address; false when the text names no IPv4 address and port.
struct sockaddr_in;
bool Tcp_ParseAddress(const std::string &text, const char *default_host, sockaddr_in *address);

// A listening socket bound to text ("[host:]port"), or -1.
int Tcp_Listen(const std::string &text);
// The next waiting connection on a listening socket (non-blocking), or -1.
int Tcp_Accept(int listener);
// Starts a connection to "host:port"; -1 at once when it cannot even
// start.  wait_ms > 0 waits that long for it to come up.
int Tcp_Connect(const std::string &text, int wait_ms);
// 1 once a started connection is up, 0 while it is still on its way, -1
// when it failed (the socket is then closed).
int Tcp_Connected(int fd);
// Moves bytes without blocking: the count moved, 0 when nothing could be
// moved now, -1 when the connection is gone.
int Tcp_Read(int fd, void *bytes, int count);
int Tcp_Write(int fd, const void *bytes, int count);
void Tcp_Close(int fd);
