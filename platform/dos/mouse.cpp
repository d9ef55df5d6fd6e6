// INT 33h, the mouse driver: reset with the button count (0), button
// state with position and wheel counter (3), motion counters in mickeys
// (0Bh) and the wheel-interface check (11h).  Motion, buttons and wheel
// steps come from the host display's mouse queue; one host pixel is one
// mickey.  A reset also asks the host window to hold the pointer.
//
// Settings: STANDIN_MOUSE=0 installs no driver (the vector only returns,
// so a reset leaves AX at 0); STANDIN_MOUSE_BUTTONS the buttons the
// driver reports (2, 3 or 5); STANDIN_MOUSE_WHEEL=0 a mouse without a
// wheel (11h not answered, the counter stays 0).
#include <algorithm>

#include "platform/dos/realmode.h"
#include "platform/host/display.h"
#include "platform/settings.h"

namespace {
constexpr int kMaxX = 639, kMaxY = 199;

struct Mouse {
  int x = kMaxX / 2 + 1, y = kMaxY / 2 + 1;  // cursor position, virtual screen
  int mickey_x = 0, mickey_y = 0;            // motion since the last 0Bh
  int wheel = 0;                             // steps since the last 03h
  uint8_t buttons = 0;
} mouse;

int ButtonCount() {
  int n = Plat_SettingInt("MOUSE_BUTTONS", 3);
  return n == 2 || n == 5 ? n : 3;
}

bool HasWheel() { return Plat_SettingInt("MOUSE_WHEEL", 1) != 0; }

uint16_t Clamp16(int v) { return uint16_t(int16_t(std::clamp(v, -32768, 32767))); }

// Takes everything the host queued since the last call.
void Drain() {
  host_mouse_event e;
  while (host_mouse_take(&e)) {
    mouse.mickey_x = std::clamp(mouse.mickey_x + e.dx, -32768, 32767);
    mouse.mickey_y = std::clamp(mouse.mickey_y + e.dy, -32768, 32767);
    mouse.x = std::clamp(mouse.x + e.dx, 0, kMaxX);
    mouse.y = std::clamp(mouse.y + e.dy, 0, kMaxY);
    mouse.buttons = uint8_t(e.buttons & ((1 << ButtonCount()) - 1));
    if (HasWheel()) mouse.wheel = std::clamp(mouse.wheel + e.wheel, -128, 127);
  }
}

bool MouseInt(dpmi_regs &r) {
  if (!Plat_SettingInt("MOUSE", 1)) return true;  // the vector points at an IRET
  switch (Reg_X(r.eax)) {
    case 0x00:  // reset and installation check
      Drain();
      mouse = Mouse{};
      Reg_SetX(r.eax, 0xFFFF);
      Reg_SetX(r.ebx, uint16_t(ButtonCount()));
      host_mouse_capture();
      break;
    case 0x03:  // buttons, position; BH: wheel steps since the last call
      Drain();
      Reg_SetX(r.ebx, uint16_t(mouse.buttons | (uint8_t(int8_t(mouse.wheel)) << 8)));
      Reg_SetX(r.ecx, uint16_t(mouse.x));
      Reg_SetX(r.edx, uint16_t(mouse.y));
      mouse.wheel = 0;
      break;
    case 0x0B:  // motion counters since the last call, then cleared
      Drain();
      Reg_SetX(r.ecx, Clamp16(mouse.mickey_x));
      Reg_SetX(r.edx, Clamp16(mouse.mickey_y));
      mouse.mickey_x = mouse.mickey_y = 0;
      break;
    case 0x11:  // wheel interface: signature 'WM', capabilities bit 0 wheel
      if (!HasWheel()) break;
      Reg_SetX(r.eax, 0x574D);
      Reg_SetX(r.ecx, 1);
      break;
    default:  // not offered, registers kept
      break;
  }
  return true;
}
}  // namespace

void Mouse_Register() { rm_register_service(0x33, MouseInt); }
