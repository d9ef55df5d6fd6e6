// 16550 UARTs at COM1-COM4 (3F8h/2F8h/3E8h/2E8h on IRQ 4/3/4/3): data
// and divisor latch, interrupt enable, interrupt identification and FIFO
// control, line and modem control, line and modem status, scratch.  The
// interrupt output (gated by OUT2) raises the IRQ at the PIC each time it
// goes from quiet to pending.
//
// What is on the other end of a port is STANDIN_COMn:
//   (unset)      nothing: sent bytes vanish, no modem signals;
//   loop:COMm    a null-modem cable to port m of this machine (DTR drives
//                the other side's DSR and DCD, RTS its CTS); a byte waits
//                in the sender's FIFO while the receiver's FIFO is full;
//   pty          a host pseudo-terminal, its name printed at start;
//   tcp:host:port  a TCP connection, carrier while it is up.
// STANDIN_COMn_UART=8250 makes the port an 8250 without FIFOs.  Bytes
// from the host arrive when the program reads the clock or waits.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "platform/pc/machine.h"
#include "platform/settings.h"

namespace {
enum { kPorts = 4 };
const uint16_t kBases[kPorts] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
const int kIrqs[kPorts] = {4, 3, 4, 3};

// Register bits.
enum : uint8_t {
  kIerData = 1, kIerThre = 2, kIerLine = 4, kIerModem = 8,
  kLcrDlab = 0x80,
  kMcrDtr = 1, kMcrRts = 2, kMcrOut2 = 8,
  kLsrData = 1, kLsrOverrun = 2, kLsrFraming = 8, kLsrThre = 0x20, kLsrTemt = 0x40,
  kMsrCts = 0x10, kMsrDsr = 0x20, kMsrRi = 0x40, kMsrDcd = 0x80,
};

enum backend_kind { kNone, kLoop, kPty, kTcp };

struct uart {
  uint8_t ier, lcr, mcr, scr, dll = 12, dlm;
  bool fifo, is8250;
  unsigned trigger = 1;
  std::deque<uint8_t> rx, tx;
  uint8_t errors;       // line status bits 1-4 until read
  uint8_t lines;        // modem status bits 4-7
  uint8_t deltas;       // modem status bits 0-3 until read
  bool thre_pending;    // the transmitter-empty interrupt, until IIR or THR
  bool output;          // the interrupt output as last seen
  backend_kind kind = kNone;
  int peer = -1;
  int fd = -1;
  bool connected;
};
uart ports[kPorts];
std::string configured;  // the settings the back-ends were made from

unsigned Capacity(const uart &u) { return u.fifo ? 16 : 1; }

void Update(int i);
void Transmit(int i);

uint8_t PeerLines(int i) {
  const uart &u = ports[i];
  switch (u.kind) {
    case kLoop: {
      uint8_t m = ports[u.peer].mcr, l = 0;
      if (m & kMcrRts) l |= kMsrCts;
      if (m & kMcrDtr) l |= kMsrDsr | kMsrDcd;
      return l;
    }
    case kPty: return kMsrCts | kMsrDsr | kMsrDcd;
    case kTcp: return u.connected ? kMsrCts | kMsrDsr | kMsrDcd : 0;
    default: return 0;
  }
}

// Modem status follows the other end; each change is latched as a delta.
void SenseLines(int i) {
  uart &u = ports[i];
  uint8_t now = PeerLines(i), was = u.lines;
  uint8_t changed = now ^ was;
  if (changed & kMsrCts) u.deltas |= 1;
  if (changed & kMsrDsr) u.deltas |= 2;
  if ((was & kMsrRi) && !(now & kMsrRi)) u.deltas |= 4;
  if (changed & kMsrDcd) u.deltas |= 8;
  u.lines = now;
  Update(i);
}

// The interrupt identification: the highest-priority pending source.
uint8_t Identify(const uart &u) {
  if ((u.ier & kIerLine) && u.errors) return 6;
  if ((u.ier & kIerData) && !u.rx.empty()) return u.fifo && u.rx.size() < u.trigger ? 0xC : 4;
  if ((u.ier & kIerThre) && u.thre_pending) return 2;
  if ((u.ier & kIerModem) && u.deltas) return 0;
  return 1;
}

void Update(int i) {
  uart &u = ports[i];
  bool now = (u.mcr & kMcrOut2) && Identify(u) != 1;
  bool was = u.output;
  u.output = now;
  if (now && !was) pc_raise_irq(kIrqs[i]);
}

void Disconnect(uart &u) {
  if (u.fd >= 0) close(u.fd);
  u.fd = -1;
  u.connected = false;
}

// A byte for this port's receiver; a full FIFO overruns.
void Receive(int i, uint8_t byte, bool framing) {
  uart &u = ports[i];
  if (u.rx.size() >= Capacity(u)) {
    u.errors |= kLsrOverrun;
  } else {
    u.rx.push_back(byte);
    if (framing) u.errors |= kLsrFraming;
  }
  Update(i);
}

// Moves what the transmitter holds to the other end, as far as it goes.
void Transmit(int i) {
  uart &u = ports[i];
  bool had = !u.tx.empty();
  if (u.kind == kNone) {
    u.tx.clear();
  } else if (u.kind == kLoop) {
    uart &p = ports[u.peer];
    // Both ends must agree on speed and frame, else bytes arrive garbled.
    bool framing = p.dll != u.dll || p.dlm != u.dlm || (p.lcr & 0x3F) != (u.lcr & 0x3F);
    while (!u.tx.empty() && p.rx.size() < Capacity(p)) {
      uint8_t b = u.tx.front();
      u.tx.pop_front();
      Receive(u.peer, b, framing);
    }
  } else if (u.fd >= 0 && u.connected) {
    while (!u.tx.empty()) {
      uint8_t b = u.tx.front();
      ssize_t n = write(u.fd, &b, 1);
      if (n == 1) {
        u.tx.pop_front();
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EIO) {
        Disconnect(u);
        SenseLines(i);
      }
      break;
    }
  }
  if (had && u.tx.empty()) u.thre_pending = true;
  Update(i);
}

void OpenPty(int i, uart &u) {
  int fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0) {
    std::fprintf(stderr, "stand-in: COM%d: no pseudo-terminal\n", i + 1);
    if (fd >= 0) close(fd);
    return;
  }
  termios t;
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
  std::fprintf(stderr, "stand-in: COM%d is %s\n", i + 1, ptsname(fd));
  u.fd = fd;
  u.connected = true;
}

void OpenTcp(int i, uart &u, const std::string &where) {
  size_t colon = where.rfind(':');
  std::string host = where.substr(0, colon), port = colon == std::string::npos ? "" : where.substr(colon + 1);
  addrinfo hints{}, *list = nullptr;
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  if (colon == std::string::npos || getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0) {
    std::fprintf(stderr, "stand-in: COM%d: bad address \"%s\"\n", i + 1, where.c_str());
    return;
  }
  // The connection is waited for at most kConnectMs.
  const int kConnectMs = 3000;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  bool up = fd >= 0 && connect(fd, list->ai_addr, list->ai_addrlen) == 0;
  if (fd >= 0 && !up && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t n = sizeof error;
    up = poll(&p, 1, kConnectMs) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &n) == 0 &&
         error == 0;
  }
  if (up) {
    u.fd = fd;
    u.connected = true;
  } else {
    std::fprintf(stderr, "stand-in: COM%d: cannot connect to %s\n", i + 1, where.c_str());
    if (fd >= 0) close(fd);
  }
  freeaddrinfo(list);
}

// Makes the back-ends anew when a setting changed since they were made.
void Configure() {
  std::string texts[kPorts], all;
  for (int i = 0; i < kPorts; i++) {
    char name[16];
    std::snprintf(name, sizeof name, "COM%d", i + 1);
    texts[i] = Plat_Setting(name, "");
    std::snprintf(name, sizeof name, "COM%d_UART", i + 1);
    all += texts[i] + "|" + Plat_Setting(name, "16550") + "|";
  }
  if (all == configured) return;
  configured = all;
  for (int i = 0; i < kPorts; i++) {
    uart &u = ports[i];
    Disconnect(u);
    u.kind = kNone;
    u.peer = -1;
    char name[16];
    std::snprintf(name, sizeof name, "COM%d_UART", i + 1);
    u.is8250 = std::strcmp(Plat_Setting(name, "16550"), "8250") == 0;
    if (u.is8250) u.fifo = false;
  }
  for (int i = 0; i < kPorts; i++) {
    uart &u = ports[i];
    const std::string &t = texts[i];
    int m = 0;
    if (std::sscanf(t.c_str(), "loop:COM%d", &m) == 1 && m >= 1 && m <= kPorts && m - 1 != i &&
        (texts[m - 1].empty() || texts[m - 1] == "loop:COM" + std::to_string(i + 1))) {
      u.kind = ports[m - 1].kind = kLoop;
      u.peer = m - 1;
      ports[m - 1].peer = i;
    } else if (t == "pty") {
      u.kind = kPty;
      OpenPty(i, u);
    } else if (t.rfind("tcp:", 0) == 0) {
      u.kind = kTcp;
      OpenTcp(i, u, t.substr(4));
    } else if (!t.empty() && u.kind != kLoop) {
      std::fprintf(stderr, "stand-in: COM%d: cannot use the line \"%s\"\n", i + 1, t.c_str());
    }
  }
  for (int i = 0; i < kPorts; i++) SenseLines(i);
}

// Bytes from the host for ports that have a host back-end.
void Poll() {
  Configure();
  for (int i = 0; i < kPorts; i++) {
    uart &u = ports[i];
    if (u.fd < 0) continue;
    Transmit(i);
    while (u.fd >= 0 && u.rx.size() < Capacity(u)) {
      uint8_t b;
      ssize_t n = read(u.fd, &b, 1);
      if (n == 1) {
        Receive(i, b, false);
        continue;
      }
      // A pty without a reader on its other side reads EIO: still there.
      if (u.kind == kTcp && (n == 0 || (errno != EAGAIN && errno != EINTR))) {
        Disconnect(u);
        SenseLines(i);
      }
      break;
    }
  }
}

int PortIndex(uint16_t port) {
  for (int i = 0; i < kPorts; i++)
    if (port >= kBases[i] && port < kBases[i] + 8) return i;
  return -1;
}

uint8_t UartRead(uint16_t port) {
  Configure();
  int i = PortIndex(port);
  uart &u = ports[i];
  uint8_t v = 0;
  switch (port - kBases[i]) {
    case 0:
      if (u.lcr & kLcrDlab) return u.dll;
      if (!u.rx.empty()) {
        v = u.rx.front();
        u.rx.pop_front();
      }
      // Room in the FIFO lets the other end of a cable go on sending.
      if (u.kind == kLoop) Transmit(u.peer);
      break;
    case 1:
      return u.lcr & kLcrDlab ? u.dlm : u.ier;
    case 2:
      v = Identify(u);
      if (v == 2) u.thre_pending = false;
      if (u.fifo) v |= 0xC0;
      break;
    case 3: return u.lcr;
    case 4: return u.mcr;
    case 5:
      v = uint8_t(u.errors | (u.rx.empty() ? 0 : kLsrData) | (u.tx.empty() ? kLsrThre | kLsrTemt : 0));
      u.errors = 0;
      break;
    case 6:
      v = uint8_t(u.lines | u.deltas);
      u.deltas = 0;
      break;
    default: return u.scr;
  }
  Update(i);
  return v;
}

void UartWrite(uint16_t port, uint8_t v) {
  Configure();
  int i = PortIndex(port);
  uart &u = ports[i];
  switch (port - kBases[i]) {
    case 0:
      if (u.lcr & kLcrDlab) {
        u.dll = v;
        return;
      }
      // A byte written while the transmitter is full is lost.
      if (u.tx.size() < Capacity(u)) u.tx.push_back(v);
      u.thre_pending = false;
      Transmit(i);
      break;
    case 1:
      if (u.lcr & kLcrDlab) {
        u.dlm = v;
        return;
      }
      // Enabling the transmitter interrupt with the transmitter empty
      // reports it at once.
      if ((v & kIerThre) && !(u.ier & kIerThre) && u.tx.empty()) u.thre_pending = true;
      u.ier = v & 0x0F;
      break;
    case 2:
      if (u.is8250) return;
      if ((v & 1) != u.fifo) {
        u.rx.clear();
        u.tx.clear();
      }
      u.fifo = v & 1;
      if (v & 2) u.rx.clear();
      if (v & 4) u.tx.clear();
      {
        static const unsigned kTriggers[4] = {1, 4, 8, 14};
        u.trigger = kTriggers[v >> 6];
      }
      break;
    case 3: u.lcr = v; return;
    case 4:
      u.mcr = v & 0x1F;
      if (u.kind == kLoop) SenseLines(u.peer);
      break;
    case 7: u.scr = v; return;
    default: return;
  }
  Update(i);
}

const port_device kUartDevice{UartRead, UartWrite, nullptr, nullptr};
}  // namespace

void Uart_Register() {
  for (uint16_t base : kBases) pc_register_ports(base, 8, &kUartDevice);
  pc_register_poll(Poll);
}
