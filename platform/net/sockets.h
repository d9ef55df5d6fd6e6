// The TCP/IP stack's BSD-socket interface, on the host's sockets.  The
// names carry a tcp_ prefix so that they never meet the host's own; the
// records and constants are the stack's, with IPv4 addresses and ports in
// network order as the program stores them.  Failing calls return -1 and
// leave the reason in tcp_errno (tcp_strerror gives its text).
#pragma once

#include <cstdint>

enum {
  TCP_AF_INET = 2,
  TCP_SOCK_STREAM = 1,
  TCP_SOCK_DGRAM = 2,
  TCP_IPPROTO_TCP = 6,
  TCP_IPPROTO_UDP = 17,
  TCP_SOL_SOCKET = 0xFFFF,
  TCP_SO_REUSEADDR = 0x0004,
  TCP_SO_BROADCAST = 0x0020,
  TCP_INADDR_ANY = 0,
  TCP_INADDR_NONE = -1,
};
// ioctlsocket requests: FIONBIO takes a nonzero value for non-blocking
// mode; FIONREAD reports the bytes of the next waiting datagram (or of
// the stream).
enum : long { TCP_FIONBIO = 0x8004667E, TCP_FIONREAD = 0x4004667F };

// The stack's error numbers.
enum {
  TCP_EBADF = 9,
  TCP_EINVAL = 22,
  TCP_EMFILE = 24,
  TCP_EWOULDBLOCK = 35,
  TCP_EINPROGRESS = 36,
  TCP_EMSGSIZE = 40,
  TCP_EPROTONOSUPPORT = 43,
  TCP_EAFNOSUPPORT = 47,
  TCP_EADDRINUSE = 48,
  TCP_EADDRNOTAVAIL = 49,
  TCP_ENETUNREACH = 51,
  TCP_ECONNRESET = 54,
  TCP_EISCONN = 56,
  TCP_ENOTCONN = 57,
  TCP_ETIMEDOUT = 60,
  TCP_ECONNREFUSED = 61,
  TCP_EHOSTUNREACH = 65,
  TCP_EIO = 5,
};
extern int tcp_errno;
const char *tcp_strerror(int error);

#pragma pack(push, 1)
struct tcp_sockaddr_in {
  int16_t sin_family;
  uint16_t sin_port;  // network order
  uint32_t sin_addr;  // network order (first octet in the lowest byte)
  uint8_t sin_zero[8];
};
#pragma pack(pop)
static_assert(sizeof(tcp_sockaddr_in) == 16, "socket address is 16 bytes");

struct tcp_timeval {
  long tv_sec, tv_usec;
};

// A set of sockets for tcp_select.
struct tcp_fdset {
  unsigned count;
  int sockets[64];
};
void tcp_fd_zero(tcp_fdset *set);
void tcp_fd_set(int socket, tcp_fdset *set);
bool tcp_fd_isset(int socket, const tcp_fdset *set);

struct tcp_hostent {
  const char *h_name;
  char **h_aliases;
  int16_t h_addrtype;
  int16_t h_length;
  char **h_addr_list;  // 4-byte addresses, null-terminated
};
// Why the last name look-up failed, and its text.
extern int tcp_h_errno;
enum { TCP_HOST_NOT_FOUND = 1, TCP_TRY_AGAIN = 2, TCP_NO_RECOVERY = 3 };
const char *tcp_hstrerror(int error);

// Start-up: 0 when the stack is up, else an error code for
// tcp_startup_error_text.  While tcp_exit_on_failure is set a failing
// start-up prints its text and ends the program, as the stack does by
// default.  STANDIN_TCPIP=0 makes it fail: no network interface.
extern int tcp_exit_on_failure;
int tcp_startup(int tcp_record_size, int udp_record_size);
const char *tcp_startup_error_text(int code);

// Every call below needs the stack started; before that it fails with
// TCP_ENETUNREACH.
int tcp_socket(int family, int type, int protocol);
int tcp_bind(int socket, const tcp_sockaddr_in *address, int length);
int tcp_connect(int socket, const tcp_sockaddr_in *address, int length);
int tcp_closesocket(int socket);
int tcp_ioctlsocket(int socket, long request, unsigned long *value);
int tcp_setsockopt(int socket, int level, int option, const void *value, int length);
int tcp_getsockname(int socket, tcp_sockaddr_in *address, int *length);
int tcp_recv(int socket, void *buffer, int length, int flags);
int tcp_recvfrom(int socket, void *buffer, int length, int flags, tcp_sockaddr_in *from,
                 int *fromlength);
int tcp_send(int socket, const void *buffer, int length, int flags);
int tcp_sendto(int socket, const void *buffer, int length, int flags,
               const tcp_sockaddr_in *to, int tolength);
// Sockets ready to read, write or in error, waiting at most timeout
// (null: without end).  The sets keep only the ready ones.
int tcp_select(int nfds, tcp_fdset *readable, tcp_fdset *writable, tcp_fdset *failed,
               const tcp_timeval *timeout);

// The host name: "hostname" of the stack's configuration file, else the
// host's own.  Look-ups are numeric, "localhost", the own name ("my_ip"
// of the configuration file when given), or the host's resolver, waited
// on for at most a few seconds.  Results live until the next look-up.
// These three answer before tcp_startup too.
//
// The configuration file WATTCP.CFG (in the folder WATTCP_CFG names, else
// the current one) is read on first use: "hostname", "my_ip" and
// "peers".  A loopback my_ip (127.x.x.x) becomes the address every socket
// is bound to, and a broadcast then goes as a unicast to each of "peers"
// (a list of addresses; by default 127.0.0.1 through 127.0.0.254).
// Without it the sockets are the host's, and a broadcast goes to the
// host's network and to 127.255.255.255.
int tcp_gethostname(char *name, int length);
tcp_hostent *tcp_gethostbyname(const char *name);
tcp_hostent *tcp_gethostbyaddr(const void *address, int length, int type);
uint32_t tcp_inet_addr(const char *text);
const char *tcp_inet_ntoa(uint32_t address);

// Test hooks of the stand-in.  Reset closes every socket, stops the stack
// and forgets the configuration file and the hooks below.
void tcp_standin_reset();
// Name and address look-ups answer from a table (no host resolver) and
// count the calls that reach it.
void tcp_standin_use_resolver_table();
void tcp_standin_add_host(const char *name, uint32_t address);  // network order
int tcp_standin_resolver_calls();
// The next receive on the socket fails with "connection refused".
void tcp_standin_refuse_next_receive(int socket);
// The next call named ("socket", "ioctlsocket", "setsockopt") fails.
void tcp_standin_fail_next(const char *call);
