// A raw datagram peer on the host's loopback network: it builds and
// parses datagram packets (the 8-byte big-endian header, the control
// bodies with little-endian fields) and sends whatever a test asks,
// lengths that lie included.  Dropping, duplicating and reordering are
// what the test sends or leaves out; forging the sender is a second peer
// on another address.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using bytes = std::vector<uint8_t>;

namespace dgram {
enum : uint32_t {
  DATA = 0x00010000,
  ACK = 0x00020000,
  EOM = 0x00080000,
  UNRELIABLE = 0x00100000,
  CONTROL = 0x80000000,
};

inline void PutBig32(bytes &b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(v >> shift));
}
inline uint32_t Big32(const uint8_t *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// A data, acknowledgement or unreliable packet; length_field -1 gives the
// true length.
inline bytes Packet(uint32_t flags, uint32_t sequence, const bytes &data = {},
                    int length_field = -1) {
  bytes b;
  uint32_t length = length_field < 0 ? uint32_t(data.size() + 8) : uint32_t(length_field);
  PutBig32(b, flags | (length & 0xFFFF));
  PutBig32(b, sequence);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// A control packet built field by field; Done fills in the length word.
struct Control {
  bytes b;
  explicit Control(uint8_t code) {
    PutBig32(b, 0);
    b.push_back(code);
  }
  Control &Byte(int v) {
    b.push_back(uint8_t(v));
    return *this;
  }
  Control &Long(int32_t v) {
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    return *this;
  }
  Control &String(const std::string &s) {
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    return *this;
  }
  bytes Done(int length_field = -1) const {
    bytes out = b;
    uint32_t length = length_field < 0 ? uint32_t(out.size()) : uint32_t(length_field);
    uint32_t word = CONTROL | (length & 0xFFFF);
    for (int i = 0; i < 4; i++) out[size_t(i)] = uint8_t(word >> (24 - 8 * i));
    return out;
  }
};

// Reads the fields of a received packet.
struct Reader {
  const bytes &b;
  size_t at;
  explicit Reader(const bytes &packet, size_t start) : b(packet), at(start) {}
  int Byte() { return at < b.size() ? b[at++] : -1; }
  int32_t Long() {
    uint32_t v = 0;
    for (int i = 0; i < 4 && at < b.size(); i++) v |= uint32_t(b[at++]) << (8 * i);
    return int32_t(v);
  }
  std::string String() {
    std::string s;
    while (at < b.size() && b[at]) s += char(b[at++]);
    if (at < b.size()) at++;
    return s;
  }
  bool AtEnd() const { return at >= b.size(); }
};
// The code and fields of a control packet: reading starts at the code.
inline Reader ControlReader(const bytes &packet) { return Reader(packet, 4); }
inline uint32_t Flags(const bytes &packet) { return Big32(packet.data()) & 0xFFFF0000u; }
inline uint32_t Length(const bytes &packet) { return Big32(packet.data()) & 0xFFFFu; }
inline uint32_t Sequence(const bytes &packet) { return Big32(packet.data() + 4); }
inline bytes Data(const bytes &packet) { return bytes(packet.begin() + 8, packet.end()); }
}  // namespace dgram

// One UDP socket on a loopback address.
struct RawPeer {
  int fd = -1;
  sockaddr_in own{};

  explicit RawPeer(const std::string &ip, int port = 0) {
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    own.sin_family = AF_INET;
    own.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, ip.c_str(), &own.sin_addr);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, reinterpret_cast<sockaddr *>(&own), sizeof own) != 0) {
      close(fd);
      fd = -1;
      return;
    }
    socklen_t n = sizeof own;
    getsockname(fd, reinterpret_cast<sockaddr *>(&own), &n);
  }
  ~RawPeer() {
    if (fd >= 0) close(fd);
  }
  RawPeer(const RawPeer &) = delete;
  RawPeer &operator=(const RawPeer &) = delete;

  int Port() const { return ntohs(own.sin_port); }
  std::string Ip() const { return inet_ntoa(own.sin_addr); }
  std::string Text() const { return Ip() + ":" + std::to_string(Port()); }

  void SendTo(const sockaddr_in &to, const bytes &packet) const {
    sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
  }
  void SendTo(const std::string &ip, int port, const bytes &packet) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, ip.c_str(), &to.sin_addr);
    SendTo(to, packet);
  }
  // The next packet within timeout_ms, or false.
  bool Receive(bytes *packet, sockaddr_in *from = nullptr, int timeout_ms = 1000) const {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    packet->resize(65536);
    sockaddr_in sender{};
    socklen_t n = sizeof sender;
    ssize_t got = recvfrom(fd, packet->data(), packet->size(), 0,
                           reinterpret_cast<sockaddr *>(&sender), &n);
    if (got < 0) return false;
    packet->resize(size_t(got));
    if (from) *from = sender;
    return true;
  }
};
