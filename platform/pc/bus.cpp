// The I/O port bus: one device per port, an access trace.
#include <array>

#include "platform/pc/machine.h"

// Routes port reads and writes to the device registered for each port and logs them. The pc_in and
// pc_out calls run pc_boot first, then the port's handler; without one, a read gives 0xFF and a
// write is dropped. Reads are logged after the device has answered, writes before it acts.
static std::array<const port_device *, 65536> &Ports() {
  static std::array<const port_device *, 65536> ports{};
  return ports;
}

static std::vector<port_access> &Trace() {
  static std::vector<port_access> trace;
  return trace;
}

static const size_t kTraceKeep = 65536;
static bool trace_writes_only;

static void Record(uint16_t port, uint16_t value, uint8_t width, bool write) {
  if (trace_writes_only && !write) return;
  auto &t = Trace();
  // Drops the oldest 32768 entries at once, so that a full trace is not shifted on every access.
  if (t.size() >= kTraceKeep) t.erase(t.begin(), t.begin() + kTraceKeep / 2);
  t.push_back(port_access{port, value, width, write});
}

void pc_register_ports(uint16_t first, uint16_t count, const port_device *device) {
  // The sum is 32-bit: 0xFFF0 with count 0x20 stops after port 0xFFFF instead of wrapping.
  for (uint32_t p = first; p < uint32_t(first) + count && p < 65536; p++) Ports()[p] = device;
}

static uint8_t Read8(uint16_t port) {
  const port_device *d = Ports()[port];
  return d && d->read8 ? d->read8(port) : 0xFF;
}

static void Write8(uint16_t port, uint8_t value) {
  const port_device *d = Ports()[port];
  if (d && d->write8) d->write8(port, value);
}

uint8_t pc_in8(uint16_t port) {
  pc_boot();
  uint8_t v = Read8(port);
  Record(port, v, 8, false);
  return v;
}

uint16_t pc_in16(uint16_t port) {
  pc_boot();
  const port_device *d = Ports()[port];
  // Without a 16-bit handler, 0x34 at port and 0x12 at port + 1 make 0x1234.
  uint16_t v = d && d->read16 ? d->read16(port)
                              : uint16_t(Read8(port) | Read8(uint16_t(port + 1)) << 8);
  Record(port, v, 16, false);
  return v;
}

void pc_out8(uint16_t port, uint8_t value) {
  pc_boot();
  Record(port, value, 8, true);
  Write8(port, value);
}

void pc_out16(uint16_t port, uint16_t value) {
  pc_boot();
  Record(port, value, 16, true);
  const port_device *d = Ports()[port];
  if (d && d->write16) {
    d->write16(port, value);
  } else {
    Write8(port, uint8_t(value));
    Write8(uint16_t(port + 1), uint8_t(value >> 8));
  }
}

const std::vector<port_access> &pc_port_trace() { return Trace(); }
void pc_clear_port_trace() { Trace().clear(); }
void pc_trace_writes_only(bool on) { trace_writes_only = on; }
