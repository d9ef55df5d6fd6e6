// Host TCP connections for the serial lines (see tcp_link.h).
#include "platform/host/tcp_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Turns address text into non-blocking IPv4 stream sockets and moves bytes over them. Tcp_Listen
// and Tcp_Connect both parse their text here and take a socket from NewSocket; Tcp_Accept yields
// further sockets from a listener. A descriptor from Tcp_Connect may still be connecting, so it
// goes through Tcp_Connected before Tcp_Read and Tcp_Write. No state is kept between calls: the
// caller owns each descriptor.
bool Tcp_ParseAddress(const std::string &text, const char *default_host, sockaddr_in *address) {
  size_t colon = text.rfind(':');
  std::string host, port;
  if (colon == std::string::npos) {
    if (!default_host) return false;
    host = default_host;
    port = text;
  } else {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  // Digits only and at most five of them, so std::stoi can neither throw nor overflow; "65536"
  // gets past this test and fails the range check below.
  if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos || port.size() > 5)
    return false;
  int number = std::stoi(port);
  if (number < 1 || number > 65535) return false;
  addrinfo hints{}, *list = nullptr;
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list) return false;
  // The AF_INET hint makes the result a sockaddr_in, so this copy fits; its port is filled in
  // next.
  std::memcpy(address, list->ai_addr, sizeof *address);
  address->sin_port = htons(uint16_t(number));
  freeaddrinfo(list);
  return true;
}

static int NewSocket() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd >= 0) {
    // Frames of a few bytes go out at once, as they would on a cable.
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  return fd;
}

int Tcp_Listen(const std::string &text) {
  sockaddr_in a;
  if (!Tcp_ParseAddress(text, "0.0.0.0", &a)) return -1;
  int fd = NewSocket();
  if (fd < 0) return -1;
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 4) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int Tcp_Accept(int listener) {
  if (listener < 0) return -1;
  // An accepted socket does not inherit the listener's non-blocking flag on Linux, so it is asked
  // for again.
  int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd >= 0) {
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  return fd;
}

int Tcp_Connect(const std::string &text, int wait_ms) {
  sockaddr_in a;
  if (!Tcp_ParseAddress(text, nullptr, &a)) return -1;
  int fd = NewSocket();
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
    close(fd);
    return -1;
  }
  if (wait_ms > 0) {
    pollfd p{fd, POLLOUT, 0};
    // The result is not looked at: failure or timeout shows up in Tcp_Connected.
    poll(&p, 1, wait_ms);
  }
  return fd;
}

int Tcp_Connected(int fd) {
  pollfd p{fd, POLLOUT, 0};
  int ready = poll(&p, 1, 0);
  if (ready == 0) return 0;
  int error = 0;
  socklen_t n = sizeof error;
  // A refused connection also polls as ready; only SO_ERROR tells it from one that is up.
  if (ready < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &n) != 0 || error != 0) {
    close(fd);
    return -1;
  }
  return 1;
}

int Tcp_Read(int fd, void *bytes, int count) {
  ssize_t n = recv(fd, bytes, size_t(count), MSG_DONTWAIT);
  if (n > 0) return int(n);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
  // Zero bytes from recv means the peer has closed its side, so it counts as gone.
  return -1;
}

int Tcp_Write(int fd, const void *bytes, int count) {
  // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
  // would end the process.
  ssize_t n = send(fd, bytes, size_t(count), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n >= 0) return int(n);
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
  return -1;
}

void Tcp_Close(int fd) {
  if (fd >= 0) close(fd);
}
