// The TCP/IP stack on the host's sockets.  Its sockets are host
// descriptors that this module opened; any other number is refused with
// TCP_EBADF, so the program can never reach a host file through them.
// Datagram sockets may always broadcast on the loopback network: the
// stand-in's LAN lives there.
#include "platform/net/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/settings.h"

// Carries the program's BSD-style socket calls to host sockets, translating addresses, options and
// error numbers on the way. tcp_startup has to succeed first: it reads the configuration and sets
// started. tcp_socket then records each descriptor it opens in sockets, and Check admits only
// those to the later calls. Sends to a broadcast address leave the direct path and go through
// Broadcast. The name look-ups work without start-up and share one result record, which the next
// look-up overwrites. All this state is plain globals without a lock.
int tcp_errno;
int tcp_h_errno;
int tcp_exit_on_failure = 1;

namespace {
bool started;
// Filled by tcp_socket, emptied by tcp_closesocket and tcp_standin_reset.
std::set<int> sockets;

// Settings of the stack's configuration file, read on first use.
bool cfg_read;
std::string cfg_hostname, cfg_my_ip;
// my_ip when it is a loopback address (network order), else 0: every
// socket is bound to it, so that processes on one machine are distinct
// hosts of the loopback network.
uint32_t cfg_loopback_ip;
// The hosts a broadcast reaches on the loopback network (network order).
std::vector<uint32_t> cfg_peers;

// Test hooks: a resolver table in place of the host's, a refused receive,
// a failing call.
bool table_on;
// Addresses are in network order. Several entries may share a name and then become the several
// addresses of one look-up.
std::vector<std::pair<std::string, uint32_t>> table;
int table_calls;
// Socket numbers whose next receive is refused; tcp_recvfrom erases the number as it uses it.
std::set<int> refuse_next;
std::string fail_next;

// Returns -1 so that a caller can set the error and leave in one statement.
int Fail(int error) {
  tcp_errno = error;
  return -1;
}

// The stack's numbers differ from the host's: EAGAIN is 11 on Linux but has to reach the program
// as 35, or its own test for "would block" misses it. A host error without a case here, such as
// EACCES, becomes TCP_EIO.
int FromHost(int e) {
  switch (e) {
    case EAGAIN: return TCP_EWOULDBLOCK;
    case EINPROGRESS: return TCP_EINPROGRESS;
    case EBADF: return TCP_EBADF;
    case EINVAL: return TCP_EINVAL;
    case EMFILE: case ENFILE: return TCP_EMFILE;
    case EMSGSIZE: return TCP_EMSGSIZE;
    case EADDRINUSE: return TCP_EADDRINUSE;
    case EADDRNOTAVAIL: return TCP_EADDRNOTAVAIL;
    case ENETUNREACH: return TCP_ENETUNREACH;
    case ECONNRESET: case EPIPE: return TCP_ECONNRESET;
    case EISCONN: return TCP_EISCONN;
    case ENOTCONN: return TCP_ENOTCONN;
    case ETIMEDOUT: return TCP_ETIMEDOUT;
    case ECONNREFUSED: return TCP_ECONNREFUSED;
    case EHOSTUNREACH: return TCP_EHOSTUNREACH;
    default: return TCP_EIO;
  }
}

// Belongs straight after the failed host call, because any library call in between may change
// errno.
int HostFail() { return Fail(FromHost(errno)); }

// The socket when it is one of ours and the stack is up, else -1.
int Check(int s) {
  // Tested before the descriptor, so a stopped stack reports TCP_ENETUNREACH whatever number is
  // passed.
  if (!started) return Fail(TCP_ENETUNREACH);
  if (!sockets.count(s)) return Fail(TCP_EBADF);
  return s;
}

// Refuses a null, short or non-IPv4 address before touching out. Port and address are copied
// without a byte swap, since both records hold them in network order.
bool ToHost(const tcp_sockaddr_in *a, int length, sockaddr_in *out) {
  if (!a || length < int(sizeof(tcp_sockaddr_in)) || a->sin_family != TCP_AF_INET) return false;
  *out = sockaddr_in{};
  out->sin_family = AF_INET;
  out->sin_port = a->sin_port;
  out->sin_addr.s_addr = a->sin_addr;
  return true;
}

void FromHostAddr(const sockaddr_in &in, tcp_sockaddr_in *out) {
  *out = tcp_sockaddr_in{};
  out->sin_family = TCP_AF_INET;
  out->sin_port = in.sin_port;
  out->sin_addr = in.sin_addr.s_addr;
}

std::string Trim(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) i++;
  return s.substr(i);
}

bool LoopbackIP(uint32_t ip) { return (ntohl(ip) >> 24) == 127; }

// The loopback peers: the list given, else 127.0.0.1 through 127.0.0.254.
void SetPeers(const std::string &list) {
  cfg_peers.clear();
  size_t at = 0;
  while (at < list.size()) {
    size_t end = list.find_first_of(" \t,", at);
    if (end == std::string::npos) end = list.size();
    std::string one = list.substr(at, end - at);
    in_addr a;
    if (!one.empty() && inet_pton(AF_INET, one.c_str(), &a) == 1) cfg_peers.push_back(a.s_addr);
    at = end + 1;
  }
}

// WATTCP.CFG in the directory WATTCP_CFG names, else in the current one:
// lines "key = value", "#" or ";" starting a comment.  Read once, on the
// first call that needs it.
void ReadConfig() {
  if (cfg_read) return;
  // Set before the file is opened, so a missing file counts as read and is not tried again until
  // tcp_standin_reset.
  cfg_read = true;
  cfg_hostname.clear();
  cfg_my_ip.clear();
  cfg_loopback_ip = 0;
  cfg_peers.clear();
  bool peers_given = false;
  const char *dir = std::getenv("WATTCP_CFG");
  std::string path = dir && *dir ? std::string(dir) + "/WATTCP.CFG" : "WATTCP.CFG";
  FILE *f = std::fopen(path.c_str(), "r");
  char line[256];
  while (f && std::fgets(line, sizeof line, f)) {
    std::string l = line;
    size_t cut = l.find_first_of("#;");
    if (cut != std::string::npos) l.resize(cut);
    size_t eq = l.find('=');
    if (eq == std::string::npos) continue;
    std::string key = Trim(l.substr(0, eq)), value = Trim(l.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // Keys match in any letter case; values keep theirs. When a key is repeated, the last line
    // wins.
    for (char &c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (key == "hostname") cfg_hostname = value;
    if (key == "my_ip") cfg_my_ip = value;
    if (key == "peers") {
      SetPeers(value);
      // Set even when the list held no usable address. An empty "peers" line thus means no peers
      // at all, not the default 254.
      peers_given = true;
    }
  }
  if (f) std::fclose(f);
  in_addr a;
  // Only a 127.x.x.x address turns on the loopback network. Any other my_ip leaves cfg_loopback_ip
  // at 0 and serves only as the answer to a look-up of the own name.
  if (!cfg_my_ip.empty() && inet_pton(AF_INET, cfg_my_ip.c_str(), &a) == 1 && LoopbackIP(a.s_addr))
    cfg_loopback_ip = a.s_addr;
  if (!peers_given)
    for (uint32_t host = 1; host <= 254; host++) cfg_peers.push_back(htonl(0x7F000000u | host));
}

// True (with the error set) when a test asked this call to fail.
bool Injected(const char *call) {
  // A call with another name leaves the hook armed; the matching one uses it up.
  if (fail_next != call) return false;
  fail_next.clear();
  tcp_errno = TCP_EIO;
  return true;
}

bool IsBroadcast(uint32_t ip) { return ip == INADDR_BROADCAST || ip == htonl(0x7FFFFFFF); }

// The one result record of the name look-ups.
struct host_result {
  std::string name;
  std::vector<uint32_t> addresses;
  std::vector<char *> list;
  char *no_aliases[1] = {nullptr};
  tcp_hostent entry{};
};
host_result result;

// Call it once name and addresses are final: list holds pointers to the elements of addresses, and
// a later push_back could move them. The closing null ends the list for the program.
tcp_hostent *Publish() {
  result.list.clear();
  for (uint32_t &a : result.addresses) result.list.push_back(reinterpret_cast<char *>(&a));
  result.list.push_back(nullptr);
  result.entry = tcp_hostent{result.name.c_str(), result.no_aliases, TCP_AF_INET, 4,
                             result.list.data()};
  return &result.entry;
}

// The host resolver, waited on for at most kLookupSeconds.
const int kLookupSeconds = 5;

// Runs the look-up in the background so that the wait can be limited. False leaves the reason in
// tcp_h_errno; when the request cannot even be queued, that is the TCP_HOST_NOT_FOUND which
// tcp_gethostbyname set beforehand.
bool Resolve(const char *name, std::vector<uint32_t> *out) {
  gaicb request{};
  addrinfo hints{};
  // IPv4 only, and one socket type, since otherwise the resolver lists each address once for every
  // type.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  request.ar_name = name;
  request.ar_request = &hints;
  gaicb *list[1] = {&request};
  if (getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) return false;
  timespec wait{kLookupSeconds, 0};
  const gaicb *const waitlist[1] = {&request};
  if (gai_suspend(waitlist, 1, &wait) != 0 && gai_error(&request) == EAI_INPROGRESS) {
    // request and hints are on this stack frame, so returning while the resolver still works on
    // them would let it write into dead memory.
    gai_cancel(&request);
    // A look-up that will not cancel is waited for, so that its record
    // outlives it.
    while (gai_error(&request) == EAI_INPROGRESS) gai_suspend(waitlist, 1, nullptr);
    // The look-up may have finished just before the cancel, and then its result list still has to
    // be freed.
    if (request.ar_result) freeaddrinfo(request.ar_result);
    tcp_h_errno = TCP_TRY_AGAIN;
    return false;
  }
  if (gai_error(&request) != 0) {
    tcp_h_errno = gai_error(&request) == EAI_AGAIN ? TCP_TRY_AGAIN : TCP_HOST_NOT_FOUND;
    return false;
  }
  for (addrinfo *a = request.ar_result; a; a = a->ai_next)
    if (a->ai_family == AF_INET)
      out->push_back(reinterpret_cast<sockaddr_in *>(a->ai_addr)->sin_addr.s_addr);
  freeaddrinfo(request.ar_result);
  if (out->empty()) tcp_h_errno = TCP_HOST_NOT_FOUND;
  return !out->empty();
}
}  // namespace

const char *tcp_strerror(int error) {
  switch (error) {
    case 0: return "No error";
    case TCP_EBADF: return "Bad socket descriptor";
    case TCP_EINVAL: return "Invalid argument";
    case TCP_EMFILE: return "Too many open sockets";
    case TCP_EWOULDBLOCK: return "Operation would block";
    case TCP_EINPROGRESS: return "Operation now in progress";
    case TCP_EMSGSIZE: return "Message too long";
    case TCP_EPROTONOSUPPORT: return "Protocol not supported";
    case TCP_EAFNOSUPPORT: return "Address family not supported";
    case TCP_EADDRINUSE: return "Address already in use";
    case TCP_EADDRNOTAVAIL: return "Can't assign requested address";
    case TCP_ENETUNREACH: return "Network is unreachable";
    case TCP_ECONNRESET: return "Connection reset by peer";
    case TCP_EISCONN: return "Socket is already connected";
    case TCP_ENOTCONN: return "Socket is not connected";
    case TCP_ETIMEDOUT: return "Connection timed out";
    case TCP_ECONNREFUSED: return "Connection refused";
    case TCP_EHOSTUNREACH: return "No route to host";
    default: return "Input/output error";
  }
}

const char *tcp_hstrerror(int error) {
  switch (error) {
    case 0: return "No error";
    case TCP_HOST_NOT_FOUND: return "Unknown host";
    case TCP_TRY_AGAIN: return "Host name lookup failure";
    default: return "Unknown server error";
  }
}

enum { kStartNoInterface = 1 };

// Both record sizes are ignored. A repeated call returns 0 at once without looking at the setting
// again.
int tcp_startup(int, int) {
  if (started) return 0;
  if (!Plat_SettingInt("TCPIP", 1)) {
    if (tcp_exit_on_failure) {
      std::fprintf(stderr, "%s\n", tcp_startup_error_text(kStartNoInterface));
      std::exit(1);
    }
    return kStartNoInterface;
  }
  ReadConfig();
  // Comes after ReadConfig, so cfg_loopback_ip and cfg_peers are settled before the first socket
  // can be opened.
  started = true;
  return 0;
}

const char *tcp_startup_error_text(int code) {
  return code == 0 ? "No error" : "No network interface found";
}

int tcp_socket(int family, int type, int protocol) {
  if (!started) return Fail(TCP_ENETUNREACH);
  if (Injected("socket")) return -1;
  if (family != TCP_AF_INET) return Fail(TCP_EAFNOSUPPORT);
  int host_type;
  // Protocol 0 means the usual one for the type. A mismatch, such as a datagram socket with
  // TCP_IPPROTO_TCP, ends in TCP_EPROTONOSUPPORT.
  if (type == TCP_SOCK_DGRAM && (protocol == 0 || protocol == TCP_IPPROTO_UDP))
    host_type = SOCK_DGRAM;
  else if (type == TCP_SOCK_STREAM && (protocol == 0 || protocol == TCP_IPPROTO_TCP))
    host_type = SOCK_STREAM;
  else
    return Fail(TCP_EPROTONOSUPPORT);
  // SOCK_CLOEXEC keeps the descriptor from being inherited by a program that this process
  // executes.
  int s = socket(AF_INET, host_type | SOCK_CLOEXEC, 0);
  if (s < 0) return HostFail();
  sockets.insert(s);
  return s;
}

int tcp_bind(int s, const tcp_sockaddr_in *address, int length) {
  sockaddr_in a;
  if (Check(s) < 0) return -1;
  if (!ToHost(address, length, &a)) return Fail(TCP_EINVAL);
  if (a.sin_addr.s_addr == INADDR_ANY && cfg_loopback_ip) a.sin_addr.s_addr = cfg_loopback_ip;
  return bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 ? 0 : HostFail();
}

int tcp_connect(int s, const tcp_sockaddr_in *address, int length) {
  sockaddr_in a;
  if (Check(s) < 0) return -1;
  if (!ToHost(address, length, &a)) return Fail(TCP_EINVAL);
  // On a non-blocking stream socket this usually returns -1 with TCP_EINPROGRESS; the connection
  // then completes later, and tcp_select shows the socket as writable.
  return connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 ? 0 : HostFail();
}

int tcp_closesocket(int s) {
  if (Check(s) < 0) return -1;
  // Once closed, the host may give the same number to a file, so it must leave the set or Check
  // would let the program reach that file.
  sockets.erase(s);
  close(s);
  return 0;
}

int tcp_ioctlsocket(int s, long request, unsigned long *value) {
  if (Check(s) < 0) return -1;
  if (!value) return Fail(TCP_EINVAL);
  // Placed after the argument checks, so a call that is refused for its arguments does not use up
  // the hook.
  if (Injected("ioctlsocket")) return -1;
  if (request == TCP_FIONBIO) {
    int flags = fcntl(s, F_GETFL);
    // Changes one bit of the flags just read, so the descriptor's other status flags survive.
    flags = *value ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
    return fcntl(s, F_SETFL, flags) == 0 ? 0 : HostFail();
  }
  if (request == TCP_FIONREAD) {
    int n = 0;
    if (ioctl(s, FIONREAD, &n) != 0) return HostFail();
    *value = static_cast<unsigned long>(n);
    return 0;
  }
  return Fail(TCP_EINVAL);
}

int tcp_setsockopt(int s, int level, int option, const void *value, int length) {
  if (Check(s) < 0) return -1;
  if (level != TCP_SOL_SOCKET || !value || length < int(sizeof(int))) return Fail(TCP_EINVAL);
  if (Injected("setsockopt")) return -1;
  // Any nonzero value becomes 1, so a program that passes 0x20 to mean "on" works too.
  int on = *static_cast<const int *>(value) != 0;
  int host_option;
  if (option == TCP_SO_BROADCAST)
    host_option = SO_BROADCAST;
  else if (option == TCP_SO_REUSEADDR)
    host_option = SO_REUSEADDR;
  else
    return Fail(TCP_EINVAL);
  return setsockopt(s, SOL_SOCKET, host_option, &on, sizeof on) == 0 ? 0 : HostFail();
}

int tcp_getsockname(int s, tcp_sockaddr_in *address, int *length) {
  if (Check(s) < 0) return -1;
  // length is read and written: on entry it must allow for 16 bytes, on return it holds 16.
  if (!address || !length || *length < int(sizeof(tcp_sockaddr_in))) return Fail(TCP_EINVAL);
  sockaddr_in a{};
  socklen_t n = sizeof a;
  if (getsockname(s, reinterpret_cast<sockaddr *>(&a), &n) != 0) return HostFail();
  FromHostAddr(a, address);
  *length = sizeof(tcp_sockaddr_in);
  return 0;
}

int tcp_recv(int s, void *buffer, int length, int flags) {
  return tcp_recvfrom(s, buffer, length, flags, nullptr, nullptr);
}

// The flags are ignored. The sender's address is filled in only when from and fromlength are both
// given and there is room for 16 bytes; otherwise the data is still returned.
int tcp_recvfrom(int s, void *buffer, int length, int, tcp_sockaddr_in *from, int *fromlength) {
  if (Check(s) < 0) return -1;
  if (length < 0 || (length > 0 && !buffer)) return Fail(TCP_EINVAL);
  // Unconnected host UDP sockets never report ICMP errors; a test can
  // make the next receive say the peer refused.
  if (refuse_next.erase(s)) return Fail(TCP_ECONNREFUSED);
  sockaddr_in a{};
  socklen_t n = sizeof a;
  ssize_t got = recvfrom(s, buffer, size_t(length), 0, reinterpret_cast<sockaddr *>(&a), &n);
  if (got < 0) return HostFail();
  if (from && fromlength && *fromlength >= int(sizeof(tcp_sockaddr_in))) {
    FromHostAddr(a, from);
    *fromlength = sizeof(tcp_sockaddr_in);
  }
  return int(got);
}

static int Broadcast(int s, const void *buffer, int length, sockaddr_in a);

int tcp_send(int s, const void *buffer, int length, int flags) {
  return tcp_sendto(s, buffer, length, flags, nullptr, 0);
}

// The flags are ignored. A null to sends to the peer set by tcp_connect, which is how tcp_send
// uses it.
int tcp_sendto(int s, const void *buffer, int length, int, const tcp_sockaddr_in *to,
               int tolength) {
  if (Check(s) < 0) return -1;
  if (length < 0 || (length > 0 && !buffer)) return Fail(TCP_EINVAL);
  sockaddr_in a;
  ssize_t sent;
  if (to) {
    if (!ToHost(to, tolength, &a)) return Fail(TCP_EINVAL);
    if (IsBroadcast(a.sin_addr.s_addr)) return Broadcast(s, buffer, length, a);
    // Without MSG_NOSIGNAL, writing to a stream whose peer has gone raises SIGPIPE, which ends the
    // process by default. With it the host returns EPIPE, seen by the program as TCP_ECONNRESET.
    sent = sendto(s, buffer, size_t(length), MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&a),
                  sizeof a);
  } else {
    sent = send(s, buffer, size_t(length), MSG_NOSIGNAL);
  }
  return sent < 0 ? HostFail() : int(sent);
}

// A broadcast on the stand-in's networks.  Sockets bound to a loopback
// my_ip hear no broadcasts, so it goes as one unicast to each peer on the
// same port.  The host's sockets broadcast on the host's network and also
// on 127.255.255.255, where servers of other processes on this machine
// hear it; a host without a route has only the second.
static int Broadcast(int s, const void *buffer, int length, sockaddr_in a) {
  int on = 0;
  socklen_t n = sizeof on;
  if (getsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, &n) != 0) return HostFail();
  // The program must have set TCP_SO_BROADCAST. The check is made here because the host would not
  // demand the option for the unicasts to the peers.
  if (!on) return Fail(TCP_EIO);
  if (cfg_loopback_ip) {
    for (uint32_t peer : cfg_peers) {
      a.sin_addr.s_addr = peer;
      // Results are ignored, so one peer that cannot be reached does not keep the datagram from
      // the rest; the call reports the full length in any case.
      sendto(s, buffer, size_t(length), MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }
    return length;
  }
  bool reached = false;
  if (a.sin_addr.s_addr == INADDR_BROADCAST) {
    reached = sendto(s, buffer, size_t(length), MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&a),
                     sizeof a) >= 0;
    // A missing route is tolerated because the loopback copy below may still arrive. Other errors
    // end the call.
    if (!reached && errno != ENETUNREACH) return HostFail();
  }
  a.sin_addr.s_addr = htonl(0x7FFFFFFF);
  ssize_t local =
      sendto(s, buffer, size_t(length), MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&a), sizeof a);
  if (local < 0 && !reached) return HostFail();
  return length;
}

void tcp_fd_zero(tcp_fdset *set) { set->count = 0; }

void tcp_fd_set(int s, tcp_fdset *set) {
  // A socket already in the set is not added twice, and a 65th socket is dropped without a report.
  if (tcp_fd_isset(s, set) || set->count >= sizeof set->sockets / sizeof set->sockets[0]) return;
  set->sockets[set->count++] = s;
}

bool tcp_fd_isset(int s, const tcp_fdset *set) {
  // The second bound keeps the scan inside the 64 slots even if count holds a larger number.
  for (unsigned i = 0; i < set->count && i < sizeof set->sockets / sizeof set->sockets[0]; i++)
    if (set->sockets[i] == s) return true;
  return false;
}

// Flattens the three sets into one poll array and reads the answers back in the same order.
// Readable {5, 7} and writable {5} give three entries, the last being 5 for writing; if 5 is ready
// for both, it counts twice in the result. nfds is ignored. The sets are changed only after poll
// succeeds, so a failing call leaves them whole.
int tcp_select(int, tcp_fdset *readable, tcp_fdset *writable, tcp_fdset *failed,
               const tcp_timeval *timeout) {
  if (!started) return Fail(TCP_ENETUNREACH);
  tcp_fdset *sets[3] = {readable, writable, failed};
  const short events[3] = {POLLIN, POLLOUT, POLLPRI};
  std::vector<pollfd> fds;
  for (int k = 0; k < 3; k++) {
    if (!sets[k]) continue;
    if (sets[k]->count > sizeof sets[k]->sockets / sizeof sets[k]->sockets[0])
      return Fail(TCP_EINVAL);
    for (unsigned i = 0; i < sets[k]->count; i++) {
      // One socket that is not ours fails the whole call, before any waiting.
      if (Check(sets[k]->sockets[i]) < 0) return -1;
      fds.push_back(pollfd{sets[k]->sockets[i], events[k], 0});
    }
  }
  int ms = -1;
  if (timeout) {
    if (timeout->tv_sec < 0 || timeout->tv_usec < 0) return Fail(TCP_EINVAL);
    // poll counts in milliseconds: 1 second and 500000 microseconds make 1500. The sum is 64-bit
    // so that a long wait can be capped at the largest int.
    long long t = timeout->tv_sec * 1000LL + timeout->tv_usec / 1000;
    ms = t > 0x7FFFFFFF ? 0x7FFFFFFF : int(t);
  }
  if (poll(fds.data(), fds.size(), ms) < 0) return HostFail();
  int ready = 0;
  size_t at = 0;
  for (int k = 0; k < 3; k++) {
    if (!sets[k]) continue;
    tcp_fdset kept{};
    for (unsigned i = 0; i < sets[k]->count; i++, at++) {
      short seen = fds[at].revents;
      // A hang-up or error counts as readable, and an error as writable, so that the program goes
      // on to the call that reports it instead of waiting on.
      bool hit = k == 0 ? (seen & (POLLIN | POLLHUP | POLLERR)) != 0
                 : k == 1 ? (seen & (POLLOUT | POLLERR)) != 0
                          : (seen & POLLPRI) != 0;
      if (hit) kept.sockets[kept.count++] = sets[k]->sockets[i];
    }
    ready += int(kept.count);
    *sets[k] = kept;
  }
  return ready;
}

int tcp_gethostname(char *name, int length) {
  ReadConfig();
  if (!name || length <= 0) return Fail(TCP_EINVAL);
  char own[256] = {};
  if (!cfg_hostname.empty())
    std::snprintf(own, sizeof own, "%s", cfg_hostname.c_str());
  else if (gethostname(own, sizeof own - 1) != 0)
    return HostFail();
  // The terminator must fit as well: a name of 8 letters needs a length of at least 9.
  if (int(std::strlen(own)) >= length) return Fail(TCP_EINVAL);
  std::memcpy(name, own, std::strlen(own) + 1);
  return 0;
}

tcp_hostent *tcp_gethostbyname(const char *name) {
  // Assumes failure, so the early returns need not set a reason; success clears it at the end.
  tcp_h_errno = TCP_HOST_NOT_FOUND;
  ReadConfig();
  if (!name || !*name || std::strlen(name) > 255) return nullptr;
  // Overwrites the shared record before the look-up has succeeded, so even a failing call spoils
  // the previous answer.
  result.name = name;
  result.addresses.clear();
  in_addr numeric;
  char own[256];
  // The sources are tried from the cheapest on, and the test table stands just before the host's
  // resolver. Numeric names, "localhost" and the own name are therefore not counted in
  // table_calls.
  if (inet_pton(AF_INET, name, &numeric) == 1) {
    result.addresses.push_back(numeric.s_addr);
  } else if (strcasecmp(name, "localhost") == 0) {
    result.addresses.push_back(htonl(INADDR_LOOPBACK));
  } else if (!cfg_my_ip.empty() && tcp_gethostname(own, sizeof own) == 0 &&
             strcasecmp(name, own) == 0 && inet_pton(AF_INET, cfg_my_ip.c_str(), &numeric) == 1) {
    result.addresses.push_back(numeric.s_addr);
  } else if (table_on) {
    table_calls++;
    for (auto &entry : table)
      if (strcasecmp(entry.first.c_str(), name) == 0) result.addresses.push_back(entry.second);
    if (result.addresses.empty()) return nullptr;
  } else if (!Resolve(name, &result.addresses)) {
    return nullptr;
  }
  tcp_h_errno = 0;
  return Publish();
}

tcp_hostent *tcp_gethostbyaddr(const void *address, int length, int type) {
  tcp_h_errno = TCP_HOST_NOT_FOUND;
  ReadConfig();
  if (!address || length != 4 || type != TCP_AF_INET) return nullptr;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // Copied bytewise, since the program's pointer need not be aligned for a 32-bit read.
  std::memcpy(&a.sin_addr.s_addr, address, 4);
  if (table_on) {
    table_calls++;
    for (auto &entry : table) {
      if (entry.second != a.sin_addr.s_addr) continue;
      result.name = entry.first;
      result.addresses.assign(1, entry.second);
      tcp_h_errno = 0;
      return Publish();
    }
    return nullptr;
  }
  char host[NI_MAXHOST];
  // The host offers no bounded reverse look-up; this one is as quick as
  // its resolver.
  if (getnameinfo(reinterpret_cast<sockaddr *>(&a), sizeof a, host, sizeof host, nullptr, 0,
                  NI_NAMEREQD | NI_NOFQDN) != 0)
    return nullptr;
  result.name = host;
  result.addresses.assign(1, a.sin_addr.s_addr);
  tcp_h_errno = 0;
  return Publish();
}

uint32_t tcp_inet_addr(const char *text) {
  in_addr a;
  if (!text || inet_aton(text, &a) == 0) return uint32_t(TCP_INADDR_NONE);
  return a.s_addr;
}

// The bytes are printed in memory order, which is network order, so no swap is needed. The text
// lies in one static buffer and lasts until the next call.
const char *tcp_inet_ntoa(uint32_t address) {
  static char text[16];
  const uint8_t *b = reinterpret_cast<const uint8_t *>(&address);
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return text;
}

void tcp_standin_reset() {
  for (int s : sockets) close(s);
  sockets.clear();
  started = false;
  // The parsed values may stay: ReadConfig clears them before it reads again, and tcp_startup
  // calls it before a socket can be opened.
  cfg_read = false;
  tcp_exit_on_failure = 1;
  table_on = false;
  table.clear();
  table_calls = 0;
  refuse_next.clear();
  fail_next.clear();
}

// Empties the table, so it comes before the tcp_standin_add_host calls.
void tcp_standin_use_resolver_table() {
  table_on = true;
  table.clear();
  table_calls = 0;
}

void tcp_standin_add_host(const char *name, uint32_t address) { table.emplace_back(name, address); }

int tcp_standin_resolver_calls() { return table_calls; }

void tcp_standin_refuse_next_receive(int socket) { refuse_next.insert(socket); }

// Holds one name at a time: a second call replaces the first, and null takes the hook back.
void tcp_standin_fail_next(const char *call) { fail_next = call ? call : ""; }
