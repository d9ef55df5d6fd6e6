// The DOS TCP/IP device driver: its control device "ETHDEV27" and one
// "UDP-IP10" device per open handle, each a UDP socket of the host,
// reached through INT 21h: open (3Dh), read (3Fh), write (40h), close
// (3Eh) and IOCTL (4401h set device information, 4402h/4403h read and
// write the control channel, 4406h/4407h input and output status).
//
// The interface is an address of the loopback network, STANDIN_BWTCP_ADDRESS
// (127.0.0.1) with STANDIN_BWTCP_MASKBITS (8) mask bits; every socket binds
// to it, so each process on the machine is a host of its own.  A send to
// the broadcast address goes out as unicasts to the hosts 1-254 of the own
// address's /24 (the 127.0.0.x of the processes), since sockets bound to
// one address take no broadcasts.  A failing call returns with carry set
// and an error character in AL.  The driver is off unless STANDIN_BWTCP=1:
// opening its devices fails.
#include "platform/net/bwtcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "platform/dos/realmode.h"
#include "platform/settings.h"

namespace {
// Error characters.
enum : uint8_t {
  kErrWouldBlock = '9',
  kErrTimedOut = '6',
  kErrRefused = '7',
  kErrInvalid = '5',
  kErrOther = '!',
};

const int kInterfaceRecord = 43, kSocketRecord = 11;
// Packet records: the UDP header's offset at 6, the sender at 26, the
// UDP header at 34 and its data at 42; packets to send carry port,
// length and address in front of the data at 52.
const int kUdpAt = 34, kDataAt = kUdpAt + 8, kSendDataAt = 52;

struct handle {
  bool control;
  int fd = -1;
  bool nonblocking = false;
  std::deque<std::vector<uint8_t>> injected;  // records read before datagrams
};
std::map<int, handle> handles;
const int kFirstHandle = 20, kLastHandle = 254;

// A call the tests made fail: its function, its handle (-1 any) and the
// error character.
struct failure {
  uint16_t function;
  int handle;
  uint8_t error;
};
std::vector<failure> failures;

// The own address (host order) and the mask bit count, as configured.
uint32_t OwnAddress() {
  in_addr a;
  if (inet_pton(AF_INET, Plat_Setting("BWTCP_ADDRESS", "127.0.0.1"), &a) != 1) return 0x7F000001;
  return ntohl(a.s_addr);
}
int MaskBits() { return Plat_SettingInt("BWTCP_MASKBITS", 8); }

// The broadcast address of the interface (host order), as a host of the
// network would work it out: all host bits of the own address set.
bool IsBroadcast(uint32_t to) {
  int bits = std::clamp(MaskBits(), 0, 32);
  if (to == 0xFFFFFFFF) return true;
  if (bits == 32) return false;
  uint32_t mask = bits == 0 ? 0 : 0xFFFFFFFFu << (32 - bits);
  return to == (OwnAddress() | ~mask);
}

uint8_t *Mem(uint16_t seg, uint16_t off, uint32_t length) {
  uint32_t linear = uint32_t(seg) * 16 + off;
  if (!dpmi_linear_backed(linear, length)) return nullptr;
  return dpmi_linear_base() + linear;
}

void PutLe16(uint8_t *p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
uint16_t Le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

bool Ok(dpmi_regs &r) {
  r.flags &= ~DPMI_FLAG_CARRY;
  return true;
}
bool Error(dpmi_regs &r, uint16_t code) {
  Reg_SetX(r.eax, code);
  r.flags |= DPMI_FLAG_CARRY;
  return true;
}
uint8_t FromHost(int e) {
  if (e == EAGAIN) return kErrWouldBlock;
  if (e == ECONNREFUSED) return kErrRefused;
  if (e == EINVAL || e == EADDRINUSE) return kErrInvalid;
  return kErrOther;
}

// The device a name opens: 0 control, 1 socket, -1 neither.
int DeviceOf(dpmi_regs &r) {
  char name[16] = {};
  for (uint16_t i = 0; i < sizeof name - 1; i++) {
    const uint8_t *c = Mem(r.ds, uint16_t(Reg_X(r.edx) + i), 1);
    if (!c) return -1;
    if (!*c) break;
    name[i] = char(*c);
  }
  if (strcasecmp(name, "ETHDEV27") == 0) return 0;
  if (strcasecmp(name, "UDP-IP10") == 0) return 1;
  return -1;
}

// The function code of the call in r: AX for IOCTL, AH << 8 otherwise.
uint16_t FunctionOf(const dpmi_regs &r) {
  uint8_t ah = Reg_Hi(r.eax);
  return ah == 0x44 ? uint16_t(Reg_X(r.eax)) : uint16_t(ah << 8);
}

// Ends the call with a failure the tests asked for: true when it did.
bool Failing(dpmi_regs &r, int h) {
  uint16_t function = FunctionOf(r);
  for (auto it = failures.begin(); it != failures.end(); ++it) {
    if ((it->function && it->function != function) || (it->handle != -1 && it->handle != h))
      continue;
    uint8_t error = it->error;
    failures.erase(it);
    Error(r, error);
    return true;
  }
  return false;
}

bool Open(dpmi_regs &r) {
  int device = DeviceOf(r);
  if (device < 0) return false;
  if (Plat_SettingInt("BWTCP", 0) != 1) return Error(r, 2);  // file not found
  if (Failing(r, -1)) return true;
  int h = kFirstHandle;
  while (h <= kLastHandle && handles.count(h)) h++;
  if (h > kLastHandle) return Error(r, 4);  // too many open files
  handle rec;
  rec.control = device == 0;
  if (!rec.control) {
    int on = 1;
    rec.fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (rec.fd < 0) return Error(r, 4);
    setsockopt(rec.fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  }
  handles[h] = rec;
  Reg_SetX(r.eax, uint16_t(h));
  return Ok(r);
}

bool Close(dpmi_regs &r, handle &rec) {
  if (rec.fd >= 0) close(rec.fd);
  handles.erase(Reg_X(r.ebx));
  return Ok(r);
}

void InterfaceRecord(uint8_t *out) {
  std::memset(out, 0, kInterfaceRecord);
  uint32_t own = htonl(OwnAddress());
  std::memcpy(out + 12, &own, 4);
  out[18] = uint8_t(MaskBits());
}

// Hands a record to the caller's buffer at DS:DX, as much as CX asks for.
bool Reply(dpmi_regs &r, const uint8_t *record, uint32_t size) {
  uint16_t count = uint16_t(std::min<uint32_t>(Reg_X(r.ecx), size));
  uint8_t *out = Mem(r.ds, Reg_X(r.edx), count);
  if (!out) return Error(r, kErrInvalid);
  std::memcpy(out, record, count);
  Reg_SetX(r.eax, count);
  return Ok(r);
}

// Reads the control channel, or a socket's record (port and address).
bool IoctlRead(dpmi_regs &r, handle &rec) {
  uint8_t record[kInterfaceRecord] = {};
  int size = kInterfaceRecord;
  if (rec.control) {
    InterfaceRecord(record);
  } else {
    size = kSocketRecord;
    sockaddr_in a{};
    socklen_t n = sizeof a;
    if (getsockname(rec.fd, reinterpret_cast<sockaddr *>(&a), &n) != 0) return Error(r, kErrOther);
    PutLe16(record + 1, ntohs(a.sin_port));
    uint32_t addr = a.sin_addr.s_addr ? a.sin_addr.s_addr : htonl(OwnAddress());
    std::memcpy(record + 3, &addr, 4);
  }
  return Reply(r, record, uint32_t(size));
}

// Control strings: 06h 80h address reuse, 05h 00h/01h blocking or not,
// 00h port-low port-high bind to that port on the own address.  Reuse is
// taken but not granted: two sockets never share a port, so a second bind
// fails and the caller moves on to another.
bool IoctlWrite(dpmi_regs &r, handle &rec) {
  uint16_t count = Reg_X(r.ecx);
  const uint8_t *s = Mem(r.ds, Reg_X(r.edx), count);
  if (!s || count < 2 || rec.control) return Error(r, kErrInvalid);
  if (s[0] == 0x06 && s[1] == 0x80) {
  } else if (s[0] == 0x05 && s[1] <= 1) {
    rec.nonblocking = s[1] == 1;
  } else if (s[0] == 0x00 && count >= 3) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(Le16(s + 1));
    a.sin_addr.s_addr = htonl(OwnAddress());
    if (bind(rec.fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
      return Error(r, FromHost(errno));
  } else {
    return Error(r, kErrInvalid);
  }
  Reg_SetX(r.eax, count);
  return Ok(r);
}

bool Ready(const handle &rec, short events, int ms) {
  if (rec.control || (events == POLLIN && !rec.injected.empty())) return true;
  pollfd p{rec.fd, events, 0};
  return poll(&p, 1, ms) > 0 && (p.revents & events);
}

bool Status(dpmi_regs &r, handle &rec, short events) {
  Reg_SetLo(r.eax, Ready(rec, events, 0) ? 0xFF : 0x00);
  return Ok(r);
}

// One received datagram as a packet record.  A blocking handle waits at
// most a second for one.
bool Read(dpmi_regs &r, handle &rec) {
  if (rec.control) {
    uint8_t record[kInterfaceRecord];
    InterfaceRecord(record);
    return Reply(r, record, kInterfaceRecord);
  }
  if (!rec.injected.empty()) {
    std::vector<uint8_t> injected = std::move(rec.injected.front());
    rec.injected.pop_front();
    return Reply(r, injected.data(), uint32_t(injected.size()));
  }
  if (!Ready(rec, POLLIN, rec.nonblocking ? 0 : 1000))
    return Error(r, rec.nonblocking ? kErrWouldBlock : kErrTimedOut);
  static std::vector<uint8_t> record(kDataAt + 65536);
  sockaddr_in from{};
  socklen_t n = sizeof from;
  ssize_t got = recvfrom(rec.fd, record.data() + kDataAt, record.size() - kDataAt, MSG_DONTWAIT,
                         reinterpret_cast<sockaddr *>(&from), &n);
  if (got < 0) return Error(r, FromHost(errno));
  uint8_t *p = record.data();
  std::memset(p, 0, kDataAt);
  PutLe16(p + 6, kUdpAt);
  uint8_t *ip = p + 14;
  ip[0] = 0x45;
  ip[2] = uint8_t((20 + 8 + got) >> 8);
  ip[3] = uint8_t(20 + 8 + got);
  ip[8] = 64;
  ip[9] = 17;
  uint32_t own = htonl(OwnAddress());
  std::memcpy(p + 26, &from.sin_addr.s_addr, 4);
  std::memcpy(p + 30, &own, 4);
  PutLe16(p + kUdpAt, ntohs(from.sin_port));
  PutLe16(p + kUdpAt + 4, uint16_t(8 + got));
  return Reply(r, p, uint32_t(kDataAt + got));
}

bool Write(dpmi_regs &r, handle &rec) {
  uint16_t count = Reg_X(r.ecx);
  const uint8_t *p = Mem(r.ds, Reg_X(r.edx), count);
  if (!p) return Error(r, kErrInvalid);
  if (rec.control) return Error(r, kErrInvalid);
  if (count < kSendDataAt || Le16(p + 4) > count - kSendDataAt) return Error(r, kErrInvalid);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(Le16(p + 2));
  std::memcpy(&to.sin_addr.s_addr, p + 6, 4);
  int flags = MSG_NOSIGNAL | (rec.nonblocking ? MSG_DONTWAIT : 0);
  if (IsBroadcast(ntohl(to.sin_addr.s_addr))) {
    // Each host that is not there just misses the datagram.
    uint32_t network = OwnAddress() & 0xFFFFFF00;
    for (uint32_t host = 1; host <= 254; host++) {
      to.sin_addr.s_addr = htonl(network | host);
      sendto(rec.fd, p + kSendDataAt, Le16(p + 4), flags, reinterpret_cast<sockaddr *>(&to),
             sizeof to);
    }
  } else if (sendto(rec.fd, p + kSendDataAt, Le16(p + 4), flags,
                    reinterpret_cast<sockaddr *>(&to), sizeof to) < 0) {
    return Error(r, FromHost(errno));
  }
  Reg_SetX(r.eax, count);
  return Ok(r);
}

bool Int21(dpmi_regs &r) {
  uint8_t ah = Reg_Hi(r.eax);
  if (ah == 0x3D) return Open(r);
  auto it = handles.find(Reg_X(r.ebx));
  if (it == handles.end()) return false;
  handle &rec = it->second;
  if (Failing(r, it->first)) return true;
  switch (ah) {
    case 0x3E: return Close(r, rec);
    case 0x3F: return Read(r, rec);
    case 0x40: return Write(r, rec);
    case 0x44:
      switch (Reg_Lo(r.eax)) {
        case 0x01: return Ok(r);
        case 0x02: return IoctlRead(r, rec);
        case 0x03: return IoctlWrite(r, rec);
        case 0x06: return Status(r, rec, POLLIN);
        case 0x07: return Status(r, rec, POLLOUT);
        default: return Error(r, 1);  // invalid function
      }
    default:
      return false;
  }
}
}  // namespace

void Bwtcp_Register() { rm_register_service(0x21, Int21); }

void bwtcp_standin_reset() {
  for (auto &[h, rec] : handles)
    if (rec.fd >= 0) close(rec.fd);
  handles.clear();
  failures.clear();
}

void bwtcp_standin_fail_next(uint16_t function, int handle, uint8_t error) {
  failures.push_back({function, handle, error});
}

bool bwtcp_standin_inject(int h, const uint8_t *record, size_t size) {
  auto it = handles.find(h);
  if (it == handles.end() || it->second.control) return false;
  it->second.injected.emplace_back(record, record + size);
  return true;
}

int bwtcp_standin_open_handles() { return int(handles.size()); }
