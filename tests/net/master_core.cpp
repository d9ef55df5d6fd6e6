// The test master server and game servers on the host's sockets.
#include "master_core.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "net/listquery.h"

namespace fixture {

// The monotonic clock is not moved by changes to the time of day. Fractions are cut off: 1 s and
// 2,999,999 ns give 1002.
uint64_t HostMilliseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

namespace {

// A failed descriptor passes through unchanged, so this can wrap socket() and the caller checks
// the result once. The read and accept loops in both Step methods end only because an empty socket
// returns an error instead of waiting.
int NonBlocking(int fd) {
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

sockaddr_in Loopback(const std::string &address, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  inet_pton(AF_INET, address.c_str(), &a.sin_addr);
  return a;
}

// Asks the system for the real port, which matters when binding to port 0 let it choose one.
int BoundPort(int fd) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n);
  return ntohs(a.sin_port);
}

// The texts between the backslashes of a request, the first (empty, before
// the leading backslash) left out.
std::vector<std::string> Fields(const std::string &text) {
  std::vector<std::string> fields;
  size_t at = text.empty() || text[0] != '\\' ? 0 : 1;
  // The comparison includes the end of the text so that a trailing backslash yields a last empty
  // field: "\a\b" gives a and b, "\a\" gives a and an empty text.
  while (at <= text.size()) {
    size_t end = text.find('\\', at);
    if (end == std::string::npos) end = text.size();
    fields.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return fields;
}

}  // namespace

// One accepted connection, owned by the master through its client list. It goes from unchecked to
// checked to listed, and "in" holds the bytes received but not yet used by either stage.
struct Master::client {
  int fd = -1;
  std::string in;
  bool checked = false, listed = false;
  std::string challenge;
  struct segment {
    uint64_t due;
    std::string text;
  };
  std::vector<segment> out;
  // Closing waits until "out" is empty, so queued text still leaves first.
  bool close_when_sent = false;
};

Master::Master(master_options options, clock_fn clock) : options_(std::move(options)), clock_(clock) {
  // Read once, here; a later change of the setting does not affect a master that already exists.
  if (options_.key.empty()) options_.key = ServerListKeySetting(nullptr);
}

Master::~Master() {
  for (client *c : clients_) {
    close(c->fd);
    delete c;
  }
  if (listener_ >= 0) close(listener_);
}

bool Master::Listen(int port) {
  listener_ = NonBlocking(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listener_ < 0) return false;
  int on = 1;
  // Lets a fixed port be bound again while connections from an earlier run are still winding down.
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a = Loopback("127.0.0.1", port);
  if (bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(listener_, 16) != 0)
    return false;
  port_ = BoundPort(listener_);
  return true;
}

std::vector<std::string> Master::TakeLog() {
  std::vector<std::string> log;
  // The swap hands over the messages and empties the log, so each message is returned once.
  log.swap(log_);
  return log;
}

std::string Master::ListText() const {
  // A ready-made text is sent exactly as given; the server entries and the choice to leave out the
  // end marker apply only without it.
  if (!options_.list.empty()) return options_.list;
  std::string text;
  for (const std::string &s : options_.servers) text += "\\ip\\" + s;
  if (!options_.close_before_final) text += "\\final\\";
  return text;
}

// Reads what the client sent and answers it: the validation request is
// checked field by field, then the list request answered.
void Master::Serve(client &c) {
  static const std::string kQueryId = "\\queryid\\1.1\\";
  if (!c.checked) {
    size_t final = c.in.find("\\final\\");
    // TCP may deliver the request in pieces. Until the 7 bytes of the end marker and the 13 of the
    // query id are all there, nothing is consumed and the next step tries again.
    if (final == std::string::npos || c.in.size() < final + 7 + kQueryId.size()) return;
    std::string request = c.in.substr(0, final + 7 + kQueryId.size());
    // Only the request is removed, as the list request may already follow it in the buffer and is
    // then answered in this same call.
    c.in.erase(0, request.size());
    record_.request = request;
    std::vector<std::string> f = Fields(request.substr(0, final));
    char expected[9];
    ServerListValidate(options_.key.c_str(), reinterpret_cast<const uint8_t *>(c.challenge.data()),
                       expected);
    // The count is tested first, which keeps the indexes after it in range. Field 7, the player's
    // name, is free text and is recorded but not compared.
    bool ok = f.size() == 10 && f[0] == "gamename" && (f[1] == "brelk1" || f[1] == "brelkvale") &&
              f[2] == "gamever" && f[3] == "0.5" && f[4] == "location" && f[5] == "0" &&
              f[6] == "clientname" && f[8] == "validate" && f[9] == expected &&
              request.compare(final + 7, kQueryId.size(), kQueryId) == 0;
    c.checked = true;
    if (f.size() > 7) record_.clientname = f[7];
    if (!ok) {
      record_.refused++;
      log_.push_back("client failed validation");
      c.close_when_sent = true;
      return;
    }
    record_.validated++;
    log_.push_back("client validated");
  }
  if (!c.listed) {
    size_t final = c.in.find("\\final\\");
    if (final == std::string::npos) return;
    record_.list_request = c.in.substr(0, final + 7);
    c.in.erase(0, final + 7);
    c.listed = true;
    std::string text = ListText();
    uint64_t due = clock_();
    size_t at = 0;
    std::vector<size_t> cuts = options_.splits;
    // The text's end is the last cut, so whatever follows the given splits is sent too.
    cuts.push_back(text.size());
    for (size_t cut : cuts) {
      // Cuts that are out of order, repeated or past the end are passed over, so the length below
      // cannot wrap around and no empty segment is queued.
      if (cut <= at || cut > text.size()) continue;
      c.out.push_back({due, text.substr(at, cut - at)});
      due += uint64_t(options_.segment_delay_ms);
      at = cut;
    }
    if (options_.close_before_final) c.close_when_sent = true;
  }
}

void Master::Step() {
  if (listener_ < 0) return;
  for (int fd; (fd = accept(listener_, nullptr, nullptr)) >= 0;) {
    auto *c = new client;
    c->fd = NonBlocking(fd);
    // Each segment leaves at once: the engine's clock may run far ahead
    // of the host's, which a held-back segment would not keep up with.
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    c->challenge = options_.challenge;
    std::string greeting =
        options_.greeting.empty() ? "\\basic\\\\secure\\" + options_.challenge : options_.greeting;
    // MSG_NOSIGNAL turns a write to a client that has already gone into an error return instead of
    // a signal that would end the test program.
    send(fd, greeting.data(), greeting.size(), MSG_NOSIGNAL);
    c->close_when_sent = options_.close_after_greeting;
    clients_.push_back(c);
    record_.connections++;
  }
  // The index moves on only when a client is kept; after a removal the next client has slid into
  // the same place.
  for (size_t i = 0; i < clients_.size();) {
    client &c = *clients_[i];
    bool closed = false;
    char buf[1024];
    // A result of 0, the client's end of stream, leaves the loop without setting "closed", so the
    // data that came before it is still served. The peek further down then detects the end without
    // consuming anything.
    for (ssize_t n; (n = recv(c.fd, buf, sizeof buf, 0)) != 0;) {
      if (n < 0) {
        closed = errno != EAGAIN && errno != EWOULDBLOCK;
        break;
      }
      c.in.append(buf, size_t(n));
    }
    // A client that has been refused, or sent a list cut short, is not served again. One marked
    // for closing since its greeting still passes through here once, and is closed below because
    // nothing is queued.
    if (!c.close_when_sent || !c.checked) Serve(c);
    if (recv(c.fd, buf, 1, MSG_PEEK) == 0) closed = true;
    uint64_t now = clock_();
    // Due times never decrease along the queue, so looking at the front is enough. If the clock
    // has jumped, several segments leave in one step.
    while (!c.out.empty() && c.out.front().due <= now) {
      send(c.fd, c.out.front().text.data(), c.out.front().text.size(), MSG_NOSIGNAL);
      c.out.erase(c.out.begin());
    }
    if (closed || (c.close_when_sent && c.out.empty())) {
      close(c.fd);
      delete &c;
      clients_.erase(clients_.begin() + long(i));
      continue;
    }
    i++;
  }
}

// ---------------------------------------------------------------------------

GameServer::GameServer(server_options options, clock_fn clock) : options_(std::move(options)), clock_(clock) {}

GameServer::~GameServer() {
  if (socket_ >= 0) close(socket_);
  if (other_ >= 0) close(other_);
}

bool GameServer::Open() {
  socket_ = NonBlocking(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in a = Loopback(options_.address, options_.port);
  if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) return false;
  port_ = BoundPort(socket_);
  if (options_.foreign_port) {
    // A second socket on the same address but another port, used to send replies that do not come
    // from where the query went.
    other_ = NonBlocking(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in b = Loopback(options_.address, 0);
    if (other_ < 0 || bind(other_, reinterpret_cast<sockaddr *>(&b), sizeof b) != 0) return false;
  }
  return true;
}

std::string GameServer::Address() const { return options_.address + ":" + std::to_string(port_); }

std::vector<uint8_t> GameServer::Reply(const server_options &o, const std::string &address) {
  std::vector<uint8_t> r = {0x80, 0x00, 0x00, 0x00, 0x83};
  for (const std::string *s : {&address, &o.hostname, &o.map}) {
    r.insert(r.end(), s->begin(), s->end());
    r.push_back(0);
  }
  r.push_back(uint8_t(o.players));
  r.push_back(uint8_t(o.maxplayers));
  r.push_back(3);
  // The length goes in last, high byte first, and covers the whole packet. With a 15-character
  // address, an 11-character host name and a 4-character map it is 5 + 16 + 12 + 5 + 3 = 41,
  // stored as 0 and 41.
  r[2] = uint8_t(r.size() >> 8);
  r[3] = uint8_t(r.size());
  return r;
}

void GameServer::Step() {
  static const uint8_t kQuery[12] = {0x80, 0x00, 0x00, 0x0C, 0x02, 'B', 'R', 'E', 'L', 'K', 0x00, 0x03};
  uint8_t buf[1500];
  sockaddr_in from{};
  socklen_t n = sizeof from;
  // recvfrom overwrites the address length, so it is set back before each further call, also after
  // a skipped packet.
  for (ssize_t got; (got = recvfrom(socket_, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &n)) >= 0;
       n = sizeof from) {
    if (got != sizeof kQuery || std::memcmp(buf, kQuery, sizeof kQuery) != 0) continue;
    // Silent servers count their queries too, which lets a test tell a server that was not asked
    // from one that did not answer.
    queries_++;
    if (!options_.silent)
      pending_.push_back({clock_() + uint64_t(options_.delay_ms), from.sin_addr.s_addr, from.sin_port});
  }
  uint64_t now = clock_();
  for (size_t i = 0; i < pending_.size();) {
    if (pending_[i].due > now) {
      i++;
      continue;
    }
    std::vector<uint8_t> reply = options_.reply.empty() ? Reply(options_, Address()) : options_.reply;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // Address and port were stored in network order as received, so they go back without
    // conversion.
    to.sin_addr.s_addr = pending_[i].to_addr;
    to.sin_port = pending_[i].to_port;
    sendto(options_.foreign_port ? other_ : socket_, reply.data(), reply.size(), 0,
           reinterpret_cast<sockaddr *>(&to), sizeof to);
    pending_.erase(pending_.begin() + long(i));
  }
}

}  // namespace fixture
