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
//   tcp:host:port  a TCP connection, carrier while it is up; tried again
//                every second until it connects;
//   listen:[host:]port  accepts one TCP connection at a time, carrier
//                while it is up (one end of a null-modem cable whose other
//                end is another process's tcp: line);
//   modem, modem:host:port  a Hayes modem (platform/pc/modem.h) that
//                dials out, and with an address also answers calls there.
// STANDIN_COMn_UART=8250 makes the port an 8250 without FIFOs;
// STANDIN_COMn_PACE=1 lets bytes leave the transmitter only at the
// programmed rate (baud / 10 per second on the stand-in clock) instead of
// at once.  Bytes from the host arrive when the program reads the clock or
// waits.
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

#include "platform/host/tcp_link.h"
#include "platform/pc/machine.h"
#include "platform/pc/modem.h"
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

enum backend_kind { kNone, kLoop, kPty, kTcp, kListen, kModem };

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
  std::string address;    // tcp: the far end, tried again while down
  uint64_t next_attempt;  // tcp: ticks of the next connection attempt
  bool reported;          // tcp: the failure was told once
  int listener = -1;      // listen: the listening socket
  hayes_modem *modem;
  bool paced;
  uint64_t pace_due;  // ticks at which the next byte leaves a paced line
  bool refilling;     // the transmitter-empty interrupt is being served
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
    case kTcp:
    case kListen: return u.connected ? kMsrCts | kMsrDsr | kMsrDcd : 0;
    case kModem: return Hayes_Lines(u.modem);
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
  u.next_attempt = pc_ticks_now() + PC_TIMER_HZ;
}

unsigned Baud(const uart &u) {
  unsigned divisor = unsigned(u.dlm) << 8 | u.dll;
  return divisor ? 115200 / divisor : 115200;
}

// Ticks one character (ten bits) takes at the programmed rate.
uint64_t CharTicks(const uart &u) { return uint64_t(PC_TIMER_HZ) * 10 / Baud(u); }

// On a paced line the transmitter's next byte has left once the clock
// reaches pace_due; each byte then takes one more character time.
bool PaceReady(const uart &u) { return !u.paced || pc_ticks_now() >= u.pace_due; }
void PaceNext(uart &u) {
  if (u.paced) u.pace_due += CharTicks(u);
}
bool PaceAllows(uart &u) {
  if (!PaceReady(u)) return false;
  PaceNext(u);
  return true;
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
    while (!u.tx.empty() && PaceAllows(u)) u.tx.pop_front();
  } else if (u.kind == kLoop) {
    uart &p = ports[u.peer];
    // Both ends must agree on speed and frame, else bytes arrive garbled.
    bool framing = p.dll != u.dll || p.dlm != u.dlm || (p.lcr & 0x3F) != (u.lcr & 0x3F);
    while (!u.tx.empty() && p.rx.size() < Capacity(p) && PaceAllows(u)) {
      uint8_t b = u.tx.front();
      u.tx.pop_front();
      Receive(u.peer, b, framing);
    }
  } else if (u.kind == kModem) {
    Hayes_SetBaud(u.modem, Baud(u));
    while (!u.tx.empty() && PaceAllows(u)) {
      uint8_t b = u.tx.front();
      u.tx.pop_front();
      Hayes_FromHost(u.modem, b);
    }
  } else if (u.fd >= 0 && u.connected) {
    while (!u.tx.empty()) {
      if (!PaceReady(u)) break;
      uint8_t b = u.tx.front();
      // A socket whose far end has gone must not raise SIGPIPE.
      ssize_t n = u.kind == kPty ? write(u.fd, &b, 1) : send(u.fd, &b, 1, MSG_NOSIGNAL);
      if (n == 1) {
        PaceNext(u);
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
  // The interrupt this raises refills the transmitter as if at once: on a
  // paced line the new bytes follow the last one without a gap.
  bool was = u.refilling;
  u.refilling = true;
  Update(i);
  u.refilling = was;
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

// A connection attempt to the tcp: line's far end.  The first one, at
// start, waits up to 3 s; later ones (every second while the line
// is down) only look whether it has come up.
void ConnectTcp(int i, uart &u, int wait_ms) {
  const int fd = Tcp_Connect(u.address, wait_ms);
  int up = fd < 0 ? -1 : Tcp_Connected(fd);
  if (up == 0 && wait_ms == 0) {
    u.fd = fd;  // on its way; Poll looks again
    return;
  }
  if (up == 0) Tcp_Close(fd);
  if (up > 0) {
    u.fd = fd;
    u.connected = true;
    u.reported = false;
    return;
  }
  u.next_attempt = pc_ticks_now() + PC_TIMER_HZ;
  if (!u.reported)
    std::fprintf(stderr, "stand-in: COM%d: cannot connect to %s, trying again every second\n",
                 i + 1, u.address.c_str());
  u.reported = true;
}

// The far end of a tcp: or listen: line coming and going.
void WatchTcp(int i, uart &u) {
  if (u.kind == kListen && u.fd < 0) {
    int fd = Tcp_Accept(u.listener);
    if (fd < 0) return;
    u.fd = fd;
    u.connected = true;
    SenseLines(i);
  } else if (u.kind == kTcp && !u.connected) {
    if (u.fd >= 0) {
      int up = Tcp_Connected(u.fd);
      if (up > 0) {
        u.connected = true;
        u.reported = false;
        SenseLines(i);
      } else if (up < 0) {
        u.fd = -1;
        u.next_attempt = pc_ticks_now() + PC_TIMER_HZ;
      }
    } else if (pc_ticks_now() >= u.next_attempt) {
      ConnectTcp(i, u, 0);
    }
  }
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
    std::snprintf(name, sizeof name, "COM%d_PACE", i + 1);
    all += std::string(Plat_Setting(name, "0")) + "|";
  }
  if (all == configured) return;
  configured = all;
  for (int i = 0; i < kPorts; i++) {
    uart &u = ports[i];
    Disconnect(u);
    u.tx.clear();  // what had not left goes nowhere, not down the new line
    Tcp_Close(u.listener);
    u.listener = -1;
    Hayes_Destroy(u.modem);
    u.modem = nullptr;
    u.kind = kNone;
    u.peer = -1;
    char name[16];
    std::snprintf(name, sizeof name, "COM%d_PACE", i + 1);
    u.paced = Plat_SettingInt(name, 0) == 1;
    u.pace_due = 0;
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
      u.address = t.substr(4);
      u.reported = false;
      ConnectTcp(i, u, 3000);
    } else if (t.rfind("listen:", 0) == 0) {
      u.kind = kListen;
      u.listener = Tcp_Listen(t.substr(7));
      if (u.listener < 0)
        std::fprintf(stderr, "stand-in: COM%d: cannot listen at \"%s\"\n", i + 1, t.c_str() + 7);
    } else if (t == "modem" || t.rfind("modem:", 0) == 0) {
      u.kind = kModem;
      u.modem = Hayes_Create(i, t.size() > 6 ? t.substr(6) : "");
    } else if (!t.empty() && u.kind != kLoop) {
      std::fprintf(stderr, "stand-in: COM%d: cannot use the line \"%s\"\n", i + 1, t.c_str());
    }
  }
  for (int i = 0; i < kPorts; i++) SenseLines(i);
}

// Bytes from the host for ports that have a host back-end, and the
// transmitters of paced lines.
void Poll() {
  Configure();
  for (int i = 0; i < kPorts; i++) {
    uart &u = ports[i];
    if (u.kind == kModem) {
      Hayes_SetBaud(u.modem, Baud(u));
      Hayes_Poll(u.modem);
      Transmit(i);
      uint8_t b;
      while (u.rx.size() < Capacity(u) && Hayes_ToHost(u.modem, &b)) Receive(i, b, false);
      SenseLines(i);
      continue;
    }
    if (u.kind == kTcp || u.kind == kListen) WatchTcp(i, u);
    if (u.paced && u.kind != kTcp && u.kind != kListen && u.kind != kPty) Transmit(i);
    if (u.fd < 0 || !u.connected) continue;
    Transmit(i);
    while (u.fd >= 0 && u.rx.size() < Capacity(u)) {
      uint8_t b;
      ssize_t n = read(u.fd, &b, 1);
      if (n == 1) {
        Receive(i, b, false);
        continue;
      }
      // A pty without a reader on its other side reads EIO: still there.
      if (u.kind != kPty && (n == 0 || (errno != EAGAIN && errno != EINTR))) {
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
      // A byte written to an idle paced transmitter is out one character
      // time later; one written while the interrupt refills it follows the
      // byte before.
      if (u.paced && u.tx.empty() && !u.refilling && u.pace_due < pc_ticks_now() + CharTicks(u))
        u.pace_due = pc_ticks_now() + CharTicks(u);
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
      if (u.kind == kModem) {
        Hayes_SetDtr(u.modem, u.mcr & kMcrDtr);
        SenseLines(i);
      }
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
