// The two 8259 interrupt controllers (master at 20h/21h on vectors 08h..,
// slave at A0h/A1h on vectors 70h.., cascaded on IRQ 2) and the CPU's
// interrupt flag.  Interrupts are delivered synchronously, on the thread
// that made them deliverable, never from a signal or another thread.
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/pc/machine.h"

namespace {
struct pic {
  uint8_t imr, irr, isr;
  uint8_t base;
  bool read_isr;  // OCW3: port 20h/A0h reads the in-service register
  int init_step;  // 0 idle, else the next ICW expected (2..4)
  bool need_icw4;
  uint8_t lowest;  // the line of lowest priority (OCW2 set-priority), 7 after reset
};

pic master{0xB8, 0, 0, 0x08, false, 0, false, 7};
pic slave{0xFF, 0, 0, 0x70, false, 0, false, 7};
bool interrupt_flag = true;

pic &Chip(uint16_t port) { return (port & 0x80) ? slave : master; }

// The highest-priority line that may interrupt now, or -1.
int NextIrq() {
  for (int step = 1; step <= 8; step++) {
    int i = (master.lowest + step) & 7;
    uint8_t b = uint8_t(1u << i);
    if (master.isr & b) return -1;
    if (master.imr & b) continue;
    if (i == 2) {
      for (int j = 0; j < 8; j++) {
        uint8_t s = uint8_t(1u << j);
        if (slave.isr & s) break;
        if ((slave.irr & s) && !(slave.imr & s)) return 8 + j;
      }
      continue;
    }
    if (master.irr & b) return i;
  }
  return -1;
}

void ClearHighestInService(pic &p) {
  for (int step = 1; step <= 8; step++) {
    int i = (p.lowest + step) & 7;
    if (p.isr & (1u << i)) {
      p.isr = uint8_t(p.isr & ~(1u << i));
      return;
    }
  }
}

uint8_t PicRead(uint16_t port) {
  pic &p = Chip(port);
  if (port & 1) return p.imr;
  return p.read_isr ? p.isr : p.irr;
}

void PicWrite(uint16_t port, uint8_t v) {
  pic &p = Chip(port);
  if (port & 1) {
    switch (p.init_step) {
      case 2:
        p.base = v & 0xF8;
        p.init_step = 3;
        return;
      case 3:
        p.init_step = p.need_icw4 ? 4 : 0;
        return;
      case 4:
        p.init_step = 0;
        return;
      default:
        p.imr = v;
        pc_deliver_irqs();
        return;
    }
  }
  if (v & 0x10) {  // ICW1: start of initialisation
    p.imr = p.irr = p.isr = 0;
    p.read_isr = false;
    p.lowest = 7;
    p.need_icw4 = v & 1;
    p.init_step = 2;
  } else if (v & 0x08) {  // OCW3
    if (v & 2) p.read_isr = v & 1;
  } else if ((v & 0xE0) == 0x20) {  // non-specific end of interrupt
    ClearHighestInService(p);
    pc_deliver_irqs();
  } else if ((v & 0xE0) == 0x60) {  // specific end of interrupt
    p.isr = uint8_t(p.isr & ~(1u << (v & 7)));
    pc_deliver_irqs();
  } else if ((v & 0xE0) == 0xC0) {  // set priority: line v & 7 lowest
    p.lowest = v & 7;
    pc_deliver_irqs();
  }
}

const port_device kPicDevice{PicRead, PicWrite, nullptr, nullptr};

// What the host does for a vector the program left alone: the keyboard's
// byte is taken, and the controllers are acknowledged.
void DefaultHandler(int irq) {
  if (irq == 1) pc_in8(0x60);
  if (irq >= 8) pc_out8(0xA0, 0x20);
  pc_out8(0x20, 0x20);
}
}  // namespace

void Pic_Register() {
  pc_register_ports(0x20, 2, &kPicDevice);
  pc_register_ports(0xA0, 2, &kPicDevice);
}

void pc_raise_irq(int irq) {
  pc_boot();
  // Handlers run on the program's thread only; a device fed from another
  // thread (the host's audio or window) must hand its work over first.
  static const std::thread::id program_thread = std::this_thread::get_id();
  if (std::this_thread::get_id() != program_thread) {
    std::fprintf(stderr, "stand-in: IRQ %d raised off the program's thread\n", irq);
    std::abort();
  }
  if (irq < 0 || irq > 15) return;
  if (irq < 8)
    master.irr = uint8_t(master.irr | 1u << irq);
  else
    slave.irr = uint8_t(slave.irr | 1u << (irq - 8));
  pc_deliver_irqs();
}

bool pc_interrupt_flag() { return interrupt_flag; }

bool pc_set_interrupt_flag(bool on) {
  bool was = interrupt_flag;
  interrupt_flag = on;
  if (on && !was) pc_deliver_irqs();
  return was;
}

void pc_deliver_irqs() {
  while (interrupt_flag) {
    int irq = NextIrq();
    if (irq < 0) return;
    int vector;
    if (irq < 8) {
      master.irr = uint8_t(master.irr & ~(1u << irq));
      master.isr = uint8_t(master.isr | 1u << irq);
      vector = master.base + irq;
    } else {
      slave.irr = uint8_t(slave.irr & ~(1u << (irq - 8)));
      slave.isr = uint8_t(slave.isr | 1u << (irq - 8));
      master.isr |= 4;
      vector = slave.base + irq - 8;
    }
    // The processor clears the flag on entry; the handler's interrupt
    // return restores it.
    interrupt_flag = false;
    if (void (*handler)() = pc_vector_handler(vector))
      handler();
    else
      DefaultHandler(irq);
    interrupt_flag = true;
  }
}
