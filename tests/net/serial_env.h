// The serial tests' world: the net layer started with the serial driver,
// COM1 on a tcp: line whose far end is a raw peer the test drives (its own
// frame encoder and decoder, CRC-16 and E0h escaping), and the stand-in's
// clock run by hand.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/core_env.h"
#include "core/cvar.h"
#include "core/keys.h"
#include "core/sys.h"
#include "core/zone.h"
#include "net/net.h"
#include "net/serial.h"
#include "platform/pc/machine.h"
#include "platform/settings.h"
#include "sim/server.h"

using bytes = std::vector<uint8_t>;

// A frame as the wire carries it.  seq < 0: none (control frames); data
// null: no length or data (acknowledgements).
inline bytes Frame(uint8_t type, int seq, const bytes *data) {
  bytes plain{type};
  if (seq >= 0) plain.push_back(uint8_t(seq));
  if (data) {
    plain.push_back(uint8_t(data->size() >> 8));
    plain.push_back(uint8_t(data->size()));
    plain.insert(plain.end(), data->begin(), data->end());
  }
  uint16_t crc = CRC16_OfBlock(plain.data(), int(plain.size()));
  plain.push_back(uint8_t(crc >> 8));
  plain.push_back(uint8_t(crc));
  bytes wire{plain[0]};
  for (size_t i = 1; i < plain.size(); i++) {
    wire.push_back(plain[i]);
    if (plain[i] == 0xE0) wire.push_back(0xE0);
  }
  wire.push_back(0xE0);
  wire.push_back(0x19);
  return wire;
}

// Splits wire bytes into unescaped frames (without their end markers).
inline std::vector<bytes> Unframe(const bytes &wire) {
  std::vector<bytes> frames;
  bytes current;
  for (size_t i = 0; i < wire.size(); i++) {
    if (wire[i] == 0xE0 && i + 1 < wire.size()) {
      i++;
      if (wire[i] == 0x19) {
        frames.push_back(current);
        current.clear();
        continue;
      }
    }
    current.push_back(wire[i]);
  }
  return frames;
}

inline void Advance(double seconds) {
  pc_clock_advance(static_cast<uint64_t>(seconds * double{PC_TIMER_HZ}));
}

// A TCP peer on the far end of a COM port's tcp: line.
struct RawPeer {
  int listener = -1, fd = -1;
  int port = 0;

  RawPeer() {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a);
    listen(listener, 1);
    getsockname(listener, reinterpret_cast<sockaddr *>(&a), &n);
    port = ntohs(a.sin_port);
  }
  ~RawPeer() {
    if (fd >= 0) close(fd);
    close(listener);
  }
  std::string Line() const { return "tcp:127.0.0.1:" + std::to_string(port); }
  // The newest connection: a line made anew after a settings change
  // leaves its earlier, closed one waiting in front of it.
  bool Accept() {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, 3000) != 1) return false;
    for (int wait = 0; poll(&p, 1, wait) == 1; wait = 0) {
      if (fd >= 0) close(fd);
      fd = accept(listener, nullptr, nullptr);
    }
    int on = 1;  // small frames go at once, as on a cable
    if (fd >= 0) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd >= 0;
  }
  void Send(const bytes &b) const { send(fd, b.data(), b.size(), MSG_NOSIGNAL); }
  void Send(const std::string &s) const { send(fd, s.data(), s.size(), MSG_NOSIGNAL); }
  // What has arrived, after letting the stand-in look at its lines.
  bytes Take(int wait_ms = 5) const {
    bytes out;
    for (int quiet = 0; quiet < 3;) {
      pc_ticks();
      uint8_t buffer[4096];
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, wait_ms) != 1) {
        quiet++;
        continue;
      }
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      out.insert(out.end(), buffer, buffer + n);
      quiet = 0;
    }
    return out;
  }
  std::string TakeText(int wait_ms = 5) const {
    bytes b = Take(wait_ms);
    return std::string(b.begin(), b.end());
  }
};

// The net layer with COM1 on a raw peer, as a direct line by default.
class SerialTest : public ::testing::Test {
 protected:
  clientslot slots[4];
  int mark = 0;
  RawPeer peer;

  virtual bool HandClock() const { return true; }

  void SetUp() override {
    StartCore();
    if (HandClock()) {
      Plat_OverrideSetting("CLOCK", "hand");
      Plat_OverrideSetting("CLOCK_STEP", "100");
    }
    Plat_OverrideSetting("COM1", peer.Line().c_str());
    Cvar_Declare("deathmatch", "0", 0);
    Cvar_Declare("coop", "0", 0);
    Cvar_Declare("developer", "0", 0);
    mark = Hunk_TakeLowMark();
    static const char *argv[] = {"brdos"};  // no switches another test left
    COM_SetupArgs(1, argv);
    svs = {4, 4, slots, 0, 0};
    std::memset(slots, 0, sizeof slots);
    sv = {};
    net_connected_clients = 0;
    found_server_count = 0;
    NET_Init();
    // The saved settings as a fresh configuration has them.
    static const char *const defaults[][2] = {
        {"_config_com_port", "0x3f8"},     {"_config_com_irq", "4"},
        {"_config_com_baud", "57600"},     {"_config_com_modem", "1"},
        {"_config_modem_dialtype", "T"},   {"_config_modem_clear", "ATZ"},
        {"_config_modem_init", ""},        {"_config_modem_hangup", "AT H"}};
    for (const auto &d : defaults) Cvar_Assign(d[0], d[1]);
    net_set_port_config(0, 0x3F8, 4, 57600, 0);
    key_dest = key_game;
  }

  void TearDown() override {
    NET_Terminate();
    Hunk_FreeToLowMark(mark);
    Cvar_Assign("developer", "0");
    for (const char *s : {"COM1", "COM1_PACE", "CLOCK", "CLOCK_STEP", "MODEM_BOOK"})
      Plat_OverrideSetting(s, nullptr);
    // The stand-in lets go of the line as soon as it looks at the clock
    // again: now, not while a later test counts its open descriptors.
    pc_ticks();
  }

  // Enables COM1 as a direct line and takes the peer's connection.
  void EnableDirect() {
    Run("com1 direct enable\n");
    ASSERT_TRUE(peer.Accept());
  }

  static void Run(const char *text) {
    Cbuf_AddText(text);
    Cbuf_Drain();
  }

  // A server-side connection accepted from the peer's connect request.
  bsocket *AcceptClient() {
    static const bytes request{1, 'B', 'R', 'E', 'L', 'K', 0};
    peer.Send(Frame(0x83, -1, &request));
    peer.Take();
    net_driver_index = 2;
    bsocket *sock = serial_driver.CheckIncoming();
    peer.Take();  // the accept
    return sock;
  }
};
