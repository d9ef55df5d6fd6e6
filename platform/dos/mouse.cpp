// INT 33h, the mouse driver: reset with the button count (0), button
// state with position and wheel counter (3), motion counters in mickeys
// (0Bh) and the wheel-interface check (11h).  Motion and buttons come
// from the host display's mouse queue; one host pixel is one mickey.  The
// host queue carries no wheel, so the wheel interface is not offered and
// the wheel counter stays 0.  STANDIN_MOUSE=0: no driver is installed and
// the vector only returns, so a reset leaves AX at 0.
#include <algorithm>

#include "platform/dos/realmode.h"
#include "platform/host/display.h"
#include "platform/settings.h"

namespace {
constexpr int kButtons = 3, kMaxX = 639, kMaxY = 199;

struct Mouse {
  int x = kMaxX / 2 + 1, y = kMaxY / 2 + 1;  // cursor position, virtual screen
  int mickey_x = 0, mickey_y = 0;            // motion since the last 0Bh
  uint8_t buttons = 0;
} mouse;

uint16_t Clamp16(int v) { return uint16_t(int16_t(std::clamp(v, -32768, 32767))); }

// Takes everything the host queued since the last call.
void Drain() {
  host_mouse_event e;
  while (host_mouse_take(&e)) {
    mouse.mickey_x = std::clamp(mouse.mickey_x + e.dx, -32768, 32767);
    mouse.mickey_y = std::clamp(mouse.mickey_y + e.dy, -32768, 32767);
    mouse.x = std::clamp(mouse.x + e.dx, 0, kMaxX);
    mouse.y = std::clamp(mouse.y + e.dy, 0, kMaxY);
    mouse.buttons = e.buttons & 7;
  }
}

bool MouseInt(dpmi_regs &r) {
  if (!Plat_SettingInt("MOUSE", 1)) return true;  // the vector points at an IRET
  switch (Reg_X(r.eax)) {
    case 0x00:  // reset and installation check
      Drain();
      mouse = Mouse{};
      Reg_SetX(r.eax, 0xFFFF);
      Reg_SetX(r.ebx, kButtons);
      break;
    case 0x03:  // buttons, position; BH: wheel counter (always 0 here)
      Drain();
      Reg_SetX(r.ebx, mouse.buttons);
      Reg_SetX(r.ecx, uint16_t(mouse.x));
      Reg_SetX(r.edx, uint16_t(mouse.y));
      break;
    case 0x0B:  // motion counters since the last call, then cleared
      Drain();
      Reg_SetX(r.ecx, Clamp16(mouse.mickey_x));
      Reg_SetX(r.edx, Clamp16(mouse.mickey_y));
      mouse.mickey_x = mouse.mickey_y = 0;
      break;
    default:  // 11h (wheel interface) and the rest: not offered, registers kept
      break;
  }
  return true;
}
}  // namespace

void Mouse_Register() { rm_register_service(0x33, MouseInt); }
