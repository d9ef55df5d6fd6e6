// Port 201h, the game port.  A write fires the four one-shot timers; each
// axis bit (bits 0-3) reads 1 until its timer runs out, 24 us plus 4.3 us
// per step of the stick position (0..255, about 1.1 ms at full travel).
// The buttons are bits 4-7, 0 while held.  Time is the stand-in clock plus
// one microsecond per read of the port (the bus cycle of an I/O read), so
// a polling loop counts in proportion to the position on any host.
//
// STANDIN_JOYSTICK=1 plugs in a stick, centred with no button held until
// pc_joystick_set moves it, or fed by the host's first joystick when it
// has one (read at each firing of the timers); unset or 0 leaves the port
// empty: the axis bits never fall and the buttons read released (FFh).
#include "platform/pc/gameport.h"

#include "platform/host/joystick.h"
#include "platform/pc/machine.h"
#include "platform/settings.h"

namespace {
struct GamePort {
  int axes[4] = {128, 128, 128, 128};
  uint8_t buttons = 0;
  bool fired = false;
  uint64_t fire_tick = 0;  // clock at the last write
  uint64_t reads = 0;      // reads since the last write
  void (*hook)() = nullptr;
} port;

bool Connected() { return Plat_SettingInt("JOYSTICK", 0) != 0; }

// Microseconds the axis timer runs for.
uint64_t AxisMicroseconds(int position) { return 24 + uint64_t(position) * 43 / 10; }

uint8_t Read(uint16_t) {
  if (!Connected()) return 0xFF;
  if (port.hook) port.hook();
  uint8_t value = uint8_t(~(port.buttons & 0x0F) << 4);
  if (port.fired) {
    port.reads++;
    uint64_t elapsed_us = (pc_ticks_now() - port.fire_tick) * 1000000u / PC_TIMER_HZ + port.reads;
    for (int axis = 0; axis < 4; axis++)
      if (elapsed_us < AxisMicroseconds(port.axes[axis])) value |= uint8_t(1u << axis);
  }
  return value;
}

void Write(uint16_t, uint8_t) {
  if (Connected()) {
    int axes[4];
    uint8_t buttons;
    if (host_joystick_read(axes, &buttons)) pc_joystick_set(axes, buttons);
  }
  port.fired = true;
  port.fire_tick = pc_ticks_now();
  port.reads = 0;
}

const port_device kGamePort = {Read, Write, nullptr, nullptr};
}  // namespace

void pc_joystick_set(const int axes[4], uint8_t buttons) {
  for (int axis = 0; axis < 4; axis++)
    port.axes[axis] = axes[axis] < 0 ? 0 : axes[axis] > 255 ? 255 : axes[axis];
  port.buttons = buttons & 0x0F;
}

void pc_joystick_set_read_hook(void (*hook)()) { port.hook = hook; }

void GamePort_Register() { pc_register_ports(0x201, 1, &kGamePort); }
