// The stand-in's Hayes modem (see modem.h).
//
// Command mode takes lines that begin with "AT" and end with a carriage
// return; spaces are ignored, the line is echoed while E1 and answered with
// verbose result lines.  Z resets, E0/E1 echo, H hangs up, D<T|P>number
// dials, A answers a ringing call, S7=n sets the seconds to wait for an
// answer; anything else is accepted with OK.
//
// The telephone book STANDIN_MODEM_BOOK lists "number=host:port" entries
// separated by commas.  A host:port entry is another stand-in modem, which
// must answer first: over the link it sends one line, "CONNECT <baud>" or
// "BUSY", before data crosses.  A "number=direct:host:port" entry is a
// plain TCP service; the carrier comes as soon as the connection is up.
//
// In data mode the bytes cross the link.  "+++" after a second without
// data returns to command mode, still on line.  DTR low or the link
// closing hangs up with "NO CARRIER".
#include "platform/pc/modem.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "platform/host/tcp_link.h"
#include "platform/pc/machine.h"
#include "platform/settings.h"

namespace {
enum state_kind {
  kIdle,        // command mode, no call
  kDialling,    // the link's connection is on its way
  kAwaitAnswer, // link up, waiting for the far modem's line
  kOnline,      // data mode
  kOnlineCommand,
};

const double kRingInterval = 2.0, kRingLength = 1.0, kGuardTime = 1.0;
}  // namespace

struct hayes_modem {
  int port;
  unsigned baud = 57600;
  state_kind state = kIdle;
  bool echo = true;
  int answer_wait = 30;  // S7
  bool dtr = false;
  std::string command;   // the command line being typed
  std::deque<uint8_t> to_host;
  std::string to_link;   // bytes still to write to the link
  std::string far_line;  // the far modem's answer line so far
  int listener = -1;
  int link = -1;
  bool direct = false;
  double dial_start = 0;
  // An incoming call while idle.
  int ringing = -1;
  double next_ring = 0, ring_end = 0;
  // Escape detection in data mode.
  double last_data = 0;
  int pluses = 0;
};

namespace {
double Now() { return double(pc_ticks_now()) / double(PC_TIMER_HZ); }

void Show(hayes_modem *m, const std::string &text) {
  for (char c : "\r\n" + text + "\r\n") m->to_host.push_back(uint8_t(c));
}

void CloseLink(hayes_modem *m) {
  Tcp_Close(m->link);
  m->link = -1;
  m->to_link.clear();
  m->far_line.clear();
  m->pluses = 0;
}

void Hangup(hayes_modem *m, const char *result) {
  CloseLink(m);
  m->state = kIdle;
  if (result) Show(m, result);
}

void GoOnline(hayes_modem *m) {
  m->state = kOnline;
  m->last_data = Now();
  m->pluses = 0;
  Show(m, "CONNECT " + std::to_string(m->baud));
}

void StopRinging(hayes_modem *m) {
  Tcp_Close(m->ringing);
  m->ringing = -1;
}

bool OnLine(const hayes_modem *m) { return m->state == kOnline || m->state == kOnlineCommand; }

// The book entry for a number, compared without spaces and dashes.
std::string Lookup(const std::string &number) {
  auto clean = [](const std::string &s) {
    std::string out;
    for (char c : s)
      if (c != ' ' && c != '-') out += c;
    return out;
  };
  std::string wanted = clean(number), book = Plat_Setting("MODEM_BOOK", "");
  size_t start = 0;
  while (start <= book.size()) {
    size_t end = book.find(',', start);
    if (end == std::string::npos) end = book.size();
    std::string entry = book.substr(start, end - start);
    size_t eq = entry.find('=');
    if (eq != std::string::npos && clean(entry.substr(0, eq)) == wanted && !wanted.empty())
      return entry.substr(eq + 1);
    start = end + 1;
  }
  return "";
}

void Dial(hayes_modem *m, const std::string &rest) {
  std::string number = rest;
  if (!number.empty() && (number[0] == 'T' || number[0] == 'P')) number.erase(0, 1);
  if (OnLine(m)) {
    Show(m, "ERROR");
    return;
  }
  std::string where = Lookup(number);
  m->direct = where.rfind("direct:", 0) == 0;
  if (m->direct) where.erase(0, 7);
  m->link = where.empty() ? -1 : Tcp_Connect(where, 0);
  if (m->link < 0) {
    Show(m, "NO CARRIER");
    return;
  }
  m->state = kDialling;
  m->dial_start = Now();
}

void Answer(hayes_modem *m) {
  if (m->ringing < 0 || OnLine(m)) {
    Show(m, "NO CARRIER");
    return;
  }
  m->link = m->ringing;
  m->ringing = -1;
  m->to_link = "CONNECT " + std::to_string(m->baud) + "\r\n";
  GoOnline(m);
}

void Reset(hayes_modem *m) {
  m->echo = true;
  m->answer_wait = 30;
}

// One command line, already without spaces and in upper case.
void Execute(hayes_modem *m, const std::string &line) {
  if (line.size() < 2 || line.compare(0, 2, "AT") != 0) return;
  size_t i = 2;
  auto number = [&]() {
    int n = 0;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])) && n < 100000)
      n = n * 10 + (line[i++] - '0');
    return n;
  };
  while (i < line.size()) {
    char c = line[i++];
    switch (c) {
      case 'D': Dial(m, line.substr(i)); return;
      case 'A': Answer(m); return;
      case 'Z':
        number();
        if (OnLine(m)) Hangup(m, nullptr);
        Reset(m);
        break;
      case 'E': m->echo = number() != 0; break;
      case 'H':
        number();
        if (OnLine(m)) Hangup(m, nullptr);
        break;
      case 'S': {
        int reg = number();
        if (i < line.size() && line[i] == '=') {
          i++;
          int value = number();
          if (reg == 7) m->answer_wait = value;
        }
        break;
      }
      default: number(); break;
    }
  }
  Show(m, "OK");
}

void CommandByte(hayes_modem *m, uint8_t b) {
  if (m->state == kDialling || m->state == kAwaitAnswer) return;
  if (m->echo) m->to_host.push_back(b);
  if (b == '\r') {
    std::string line;
    for (char c : m->command)
      if (c != ' ') line += char(std::toupper(static_cast<unsigned char>(c)));
    m->command.clear();
    if (!line.empty()) Execute(m, line);
    return;
  }
  if (b == '\n') return;
  if (m->command.size() < 80) m->command += char(b);
}

void DataByte(hayes_modem *m, uint8_t b) {
  double now = Now();
  if (b == '+' && (m->pluses > 0 || now - m->last_data >= kGuardTime)) {
    m->last_data = now;
    if (++m->pluses == 3) {
      m->pluses = 0;
      m->state = kOnlineCommand;
      m->command.clear();
      Show(m, "OK");
    }
    return;
  }
  m->to_link.append(size_t(m->pluses), '+');
  m->pluses = 0;
  m->to_link += char(b);
  m->last_data = now;
}

void Flush(hayes_modem *m) {
  while (m->link >= 0 && !m->to_link.empty() && m->state != kDialling) {
    int n = Tcp_Write(m->link, m->to_link.data(), int(m->to_link.size()));
    if (n < 0) {
      Hangup(m, "NO CARRIER");
      return;
    }
    if (n == 0) return;
    m->to_link.erase(0, size_t(n));
  }
}

// Calls arriving: one rings while idle, the others hear BUSY.
void TakeCalls(hayes_modem *m) {
  for (int fd; (fd = Tcp_Accept(m->listener)) >= 0;) {
    if (m->state == kIdle && m->ringing < 0) {
      m->ringing = fd;
      m->next_ring = Now();
    } else {
      Tcp_Write(fd, "BUSY\r\n", 6);
      Tcp_Close(fd);
    }
  }
  if (m->ringing < 0) return;
  uint8_t b;
  if (Tcp_Read(m->ringing, &b, 1) < 0 || m->state != kIdle) {
    StopRinging(m);  // the caller gave up, or this modem went on line
    return;
  }
  double now = Now();
  if (now >= m->next_ring) {
    Show(m, "RING");
    m->ring_end = now + kRingLength;
    m->next_ring = now + kRingInterval;
  }
}

// The far modem's line while a dial waits for the answer.
void AwaitAnswer(hayes_modem *m) {
  char buffer[64];
  int n;
  while ((n = Tcp_Read(m->link, buffer, sizeof buffer)) > 0) {
    for (int k = 0; k < n; k++) {
      if (m->state != kAwaitAnswer) {
        m->to_host.push_back(uint8_t(buffer[k]));  // data after the line
        continue;
      }
      if (buffer[k] != '\n') {
        if (buffer[k] != '\r' && m->far_line.size() < 64) m->far_line += buffer[k];
        continue;
      }
      if (m->far_line.rfind("CONNECT", 0) == 0) {
        m->far_line.clear();
        GoOnline(m);
      } else if (m->far_line == "BUSY") {
        Hangup(m, "BUSY");
        return;
      } else {
        m->far_line.clear();
      }
    }
  }
  if (n < 0 && m->link >= 0) Hangup(m, "NO CARRIER");
}
}  // namespace

hayes_modem *Hayes_Create(int port, const std::string &answer_address) {
  auto *m = new hayes_modem;
  m->port = port;
  if (!answer_address.empty()) {
    m->listener = Tcp_Listen(answer_address);
    if (m->listener < 0)
      std::fprintf(stderr, "stand-in: COM%d: modem cannot answer at \"%s\"\n", port + 1,
                   answer_address.c_str());
  }
  return m;
}

void Hayes_Destroy(hayes_modem *m) {
  if (!m) return;
  CloseLink(m);
  StopRinging(m);
  Tcp_Close(m->listener);
  delete m;
}

void Hayes_SetBaud(hayes_modem *m, unsigned baud) { m->baud = baud; }

void Hayes_FromHost(hayes_modem *m, uint8_t byte) {
  if (m->state == kOnline)
    DataByte(m, byte);
  else
    CommandByte(m, byte);
  Flush(m);
}

bool Hayes_ToHost(hayes_modem *m, uint8_t *byte) {
  if (m->to_host.empty()) return false;
  *byte = m->to_host.front();
  m->to_host.pop_front();
  return true;
}

void Hayes_SetDtr(hayes_modem *m, bool on) {
  bool was = m->dtr;
  m->dtr = on;
  if (was && !on && m->state != kIdle) Hangup(m, "NO CARRIER");
}

uint8_t Hayes_Lines(const hayes_modem *m) {
  uint8_t lines = 0x30;  // CTS and DSR: the modem is on
  if (OnLine(m)) lines |= 0x80;
  if (m->ringing >= 0 && Now() < m->ring_end) lines |= 0x40;
  return lines;
}

void Hayes_Poll(hayes_modem *m) {
  TakeCalls(m);
  double now = Now();
  switch (m->state) {
    case kDialling: {
      int up = Tcp_Connected(m->link);
      if (up < 0) {
        m->link = -1;
        Hangup(m, "NO CARRIER");
      } else if (up > 0) {
        if (m->direct)
          GoOnline(m);
        else
          m->state = kAwaitAnswer;
      } else if (now - m->dial_start > m->answer_wait) {
        Hangup(m, "NO ANSWER");
      }
      break;
    }
    case kAwaitAnswer:
      AwaitAnswer(m);
      if (m->state == kAwaitAnswer && now - m->dial_start > m->answer_wait)
        Hangup(m, "NO ANSWER");
      break;
    case kOnline:
    case kOnlineCommand: {
      // The far end's bytes, while the host keeps up with them.
      char buffer[256];
      int n = 0;
      while (m->to_host.size() < 4096 && (n = Tcp_Read(m->link, buffer, sizeof buffer)) > 0)
        if (m->state == kOnline) m->to_host.insert(m->to_host.end(), buffer, buffer + n);
      if (n < 0) {
        Hangup(m, "NO CARRIER");
        break;
      }
      Flush(m);
      break;
    }
    case kIdle: break;
  }
}
