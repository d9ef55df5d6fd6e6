// The stand-in PC: its devices, the port bus and the interrupt lines, as
// devices and tests see them.  The engine reaches all of it only through
// the DPMI host (platform/dos/dpmi.h) and the runtime library
// (platform/dos/runtime.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Registers every device and service once; each entry point calls it.
void pc_boot();

// --- I/O port bus -----------------------------------------------------
// A device's handlers for a port range.  The 16-bit handlers may be null:
// a word access is then two byte accesses (low port first).
struct port_device {
  uint8_t (*read8)(uint16_t port);
  void (*write8)(uint16_t port, uint8_t value);
  uint16_t (*read16)(uint16_t port);
  void (*write16)(uint16_t port, uint16_t value);
};
// Claims ports first .. first + count - 1; a later claim of a port wins.
void pc_register_ports(uint16_t first, uint16_t count, const port_device *device);

// Unclaimed ports read FFh (FFFFh) and ignore writes.
uint8_t pc_in8(uint16_t port);
uint16_t pc_in16(uint16_t port);
void pc_out8(uint16_t port, uint8_t value);
void pc_out16(uint16_t port, uint16_t value);

// Every access, oldest first (the last 65536 are kept).
struct port_access {
  uint16_t port;
  uint16_t value;
  uint8_t width;  // 8 or 16
  bool write;
};
const std::vector<port_access> &pc_port_trace();
void pc_clear_port_trace();
// With on, only writes are kept (a driver's polling loops leave the
// programming it did in the window).
void pc_trace_writes_only(bool on);

// --- interrupt controllers (8259 pair) and the CPU's interrupt flag ---
// Raises an interrupt line (0-15).  The handler on its vector runs at once
// on the calling thread when the line is unmasked, no interrupt of equal
// or higher priority is in service and the interrupt flag is set; else it
// stays pending until that is so.
void pc_raise_irq(int irq);
bool pc_interrupt_flag();
// Sets the flag and returns its previous state; setting it delivers what
// is pending.
bool pc_set_interrupt_flag(bool on);
// Runs pending interrupts that may run now (the controllers call it).
void pc_deliver_irqs();
// The handler installed on a vector by the program, or null (the host's
// default handler then acknowledges the interrupt).
void (*pc_vector_handler(int vector))();

// --- keyboard controller (port 60h, IRQ 1) ----------------------------
// Queues a scancode byte; each byte in turn is put at port 60h and raises
// IRQ 1, the next one once port 60h was read.
void pc_key_inject(uint8_t scancode);

// --- memory -----------------------------------------------------------
// Backs a physical range above the first megabyte (a frame buffer) and
// returns its host address, or null.
uint8_t *pc_map_physical(uint32_t physical, uint32_t length);
void pc_unmap_physical(uint32_t physical);
// Whether the range lies inside one locked range.
bool pc_is_locked(uintptr_t linear, size_t length);
bool pc_descriptor_range(int selector, uint32_t *base, uint32_t *limit);

// --- colour text screen at B8000h and the BIOS cursor -----------------
uint8_t pc_text_char(int row, int col);
uint8_t pc_text_attr(int row, int col);
void pc_text_cursor(int page, int *row, int *col);

// --- clock ------------------------------------------------------------
// Ticks of the 1193180 Hz timer.  STANDIN_CLOCK=hand runs a hand clock
// that only moves by pc_clock_advance, by STANDIN_CLOCK_STEP ticks on each
// read, and by the length of each wait; else the host's monotonic clock.
enum { PC_TIMER_HZ = 1193180 };
uint64_t pc_ticks();
// The same clock as it stands, without the hand clock's step: how devices
// watch time without moving it.
uint64_t pc_ticks_now();
void pc_clock_advance(uint64_t ticks);
void pc_wait_us(uint64_t microseconds);
// Devices fed from the host (a serial line's far end) look at it whenever
// the program reads the clock or waits: that is when time passes for it.
void pc_register_poll(void (*poll)());
