// The keyboard controller: the output byte at port 60h, status at 64h
// (bit 0: output buffer full), IRQ 1 for each byte.
#include <deque>

#include "platform/pc/machine.h"

namespace {
std::deque<uint8_t> queue;
uint8_t output;
bool output_full;

void LoadNext() {
  if (output_full || queue.empty()) return;
  output = queue.front();
  queue.pop_front();
  output_full = true;
  pc_raise_irq(1);
}

uint8_t KbcRead(uint16_t port) {
  if (port == 0x64) return output_full ? 1 : 0;
  uint8_t v = output;
  output_full = false;
  LoadNext();
  return v;
}

void KbcWrite(uint16_t, uint8_t) {}

const port_device kKbcDevice{KbcRead, KbcWrite, nullptr, nullptr};
}  // namespace

void Keyboard_Register() {
  pc_register_ports(0x60, 1, &kKbcDevice);
  pc_register_ports(0x64, 1, &kKbcDevice);
}

void pc_key_inject(uint8_t scancode) {
  pc_boot();
  queue.push_back(scancode);
  LoadNext();
}
