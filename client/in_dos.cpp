// Mouse, joystick and the external control device.
//
// The mouse is the DOS mouse driver on INT 33h, the joystick the analogue
// stick on the game port (201h), timed by counting port reads until the
// axis bits fall, and the external device a driver that shares a 60-byte
// block in conventional memory and runs on a software interrupt.  Buttons
// become key events once a frame; motion goes into the move being built.
#include <cstring>

#include "client/input.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/dos.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/mathlib.h"
#include "core/sys.h"
#include "render_sw/screen.h"
#if ENGINE_BVDOS
#include "bvclient/bv_ents.h"
#include "bvclient/client.h"
#include "client/buttons.h"

// The internet client's command holds whole speeds: the devices add their
// fractions to these, and the sums go into the command.
struct move_cmd {
  float forward, side, up;
};
// Its mouse variables are declared by the client by name.
static cvar *sensitivity, *m_pitch, *m_yaw, *m_forward, *m_side, *lookstrafe;
#else
#include "client/client.h"
#endif

enum {
  MOUSE_INT = 0x33,
  JOY_PORT = 0x201,
  JOY_MAX_READS = 9999,
  CONTROL_BLOCK_SIZE = 60,
  CONTROL_MAX_BUTTONS = 32,
  CONVENTIONAL_END = 0xA0000,  // the first 640 KB
};

// The external device's block, as it lies in conventional memory.
#pragma pack(push, 1)
struct control_block {
  int32_t interrupt;
  char name[16];  // not always terminated
  int32_t axes;
  int32_t buttons;
  int32_t flags;  // bit 0: the driver controls the pitch itself
  float pitch, yaw, roll;
  float forward, side, up;
  int32_t button_bits;
};
#pragma pack(pop)
static_assert(sizeof(control_block) == CONTROL_BLOCK_SIZE, "the device block is 60 bytes");

static struct {
  bool available, active, wheel;
  int buttons;
  int oldbuttons;
  int old_x, old_y;  // the previous reading, for m_filter
} mouse;

static struct {
  bool available;
  int oldbuttons;
  int x, y;  // counts of the last read
  int left, right, up, down;
} joy;

static control_block *control;
static int control_oldbuttons;

static cvar *m_filter, *in_joystick, *joybuttons, *auxlook;

// ---------------------------------------------------------------------------
// Mouse

static void IN_StartMouse() {
  dos_sharedregs = dos_realregs{};
  dos_realint(MOUSE_INT);
  if (Reg_X(dos_sharedregs.eax) == 0) {
    Con_PlainMessage("No mouse found\n");
    return;
  }
  int buttons = Reg_X(dos_sharedregs.ebx);
  mouse.buttons = buttons > 3 ? 3 : buttons;
  Con_PlainMessage("%d-button mouse available\n", mouse.buttons);
  mouse.available = mouse.active = true;
  if (COM_ArgIndex("-nowheel")) return;
  dos_sharedregs = dos_realregs{};
  dos_sharedregs.eax = 0x11;
  dos_realint(MOUSE_INT);
  if (Reg_X(dos_sharedregs.eax) == 0x574D && Reg_Lo(dos_sharedregs.ecx) == 1) {
    mouse.wheel = true;
    Con_PlainMessage("mouse wheel support available\n");
  }
}

static void IN_MouseButtons() {
  dos_sharedregs = dos_realregs{};
  dos_sharedregs.eax = 3;
  dos_realint(MOUSE_INT);
  int bits = Reg_X(dos_sharedregs.ebx) & ((1 << mouse.buttons) - 1);
  for (int i = 0; i < mouse.buttons; i++) {
    int mask = 1 << i;
    if ((bits ^ mouse.oldbuttons) & mask) Key_HandleEvent(K_MOUSE1 + i, (bits & mask) != 0);
  }
  mouse.oldbuttons = bits;
  if (!mouse.wheel) return;
  int8_t wheel = static_cast<int8_t>(Reg_Hi(dos_sharedregs.ebx));
  int key = wheel > 0 ? K_MWHEELDOWN : wheel < 0 ? K_MWHEELUP : 0;
  if (key) {
    Key_HandleEvent(key, 1);
    Key_HandleEvent(key, 0);
  }
}

static float ClampPitch(float pitch) {
#if ENGINE_BVDOS
  bool full = Cvar_FloatByName("tz_fullpitch") != 0 || Cvar_FloatByName("cl_fullpitch") != 0;
#else
  bool full = Cvar_FloatByName("tz_fullpitch") != 0 || cl_fullpitch->number != 0;
#endif
  float lo = full ? -90.0f : -70.0f, hi = full ? 90.0f : 80.0f;
  return pitch < lo ? lo : pitch > hi ? hi : pitch;
}

// Strafing with the mouse moves up and down while the local player flies.
static bool StrafeFlies([[maybe_unused]] bool strafe) {
#if ENGINE_BVDOS
  return false;  // the internet client has no local server
#else
  return strafe && V_NoclipInUse();
#endif
}

static bool MouseLook() { return (in_mlook.state & 1) || in_freelook->number != 0; }

static void IN_MouseMove(move_cmd *cmd) {
  if (!mouse.available || !mouse.active) return;
  dos_sharedregs = dos_realregs{};
  dos_sharedregs.eax = 0x0B;
  dos_realint(MOUSE_INT);
  int rx = static_cast<int16_t>(Reg_X(dos_sharedregs.ecx));
  int ry = static_cast<int16_t>(Reg_X(dos_sharedregs.edx));
  float x = static_cast<float>(rx), y = static_cast<float>(ry);
  if (m_filter->number != 0) {
    x = (rx + mouse.old_x) * 0.5f;
    y = (ry + mouse.old_y) * 0.5f;
  }
  mouse.old_x = rx;
  mouse.old_y = ry;
  x *= sensitivity->number;
  y *= sensitivity->number;

  bool look = MouseLook();
  bool strafe = in_strafe.state & 1;
  if (strafe || (lookstrafe->number != 0 && look))
    cmd->side += m_side->number * x;
  else
    cl.viewangles[1] -= m_yaw->number * x;
  if (look) V_StopCentering();
  if (look && !strafe) {
    cl.viewangles[0] = ClampPitch(cl.viewangles[0] + m_pitch->number * y);
  } else if (StrafeFlies(strafe)) {
    cmd->up -= m_forward->number * y;
  } else {
    cmd->forward -= m_forward->number * y;
  }
}

// ---------------------------------------------------------------------------
// Joystick

// Fires the timers and counts the reads while each axis bit stays up.
// Fails after 9999 reads; the stick is then left alone until recalibrated.
static bool IN_ReadJoystick() {
  dos_writeport8(JOY_PORT, 0);
  int x = 0, y = 0;
  for (int i = 0; i < JOY_MAX_READS; i++) {
    int bits = dos_readport8(JOY_PORT);
    x += bits & 1;
    y += (bits >> 1) & 1;
    if (!(bits & 3)) {
      joy.x = x;
      joy.y = y;
      return true;
    }
  }
  Con_PlainMessage("IN_ReadJoystick: no response\n");
  joy.available = false;
  return false;
}

// Until button 1 goes down and up again, keeping the keyboard and the
// screen alive; false when Escape is pressed.
static bool IN_WaitJoyButton() {
  for (bool pressed = false;;) {
    key_event_count = -1;  // keys are noted, not acted on
    Sys_PumpKeys();
    key_event_count = 0;
    if (key_latest == K_ESCAPE) {
      key_latest = 0;
      return false;
    }
    key_latest = 0;
    SCR_ComposeFrame();
    bool down = !(dos_readport8(JOY_PORT) & 0x10);
    if (down) pressed = true;
    if (pressed && !down) return true;
  }
}

static bool IN_CalibrateStep(const char *prompt) {
  Con_PlainMessage("%s", prompt);
  if (!IN_WaitJoyButton()) {
    Con_PlainMessage("aborted.\n");
    return false;
  }
  return IN_ReadJoystick();
}

static void IN_StartJoystick() {
  Con_PlainMessage("\n");
  joy.available = false;
  if (COM_ArgIndex("-nojoy")) return;
  if (!IN_ReadJoystick()) {
    Con_PlainMessage("joystick not found\n");
    return;
  }
  Con_PlainMessage("joystick found\n");
  if (!IN_CalibrateStep("CENTER the joystick\nand press button 1 (ESC to skip):\n")) return;
  int cx = joy.x, cy = joy.y;
  if (!IN_CalibrateStep("Push the joystick to the UPPER LEFT\nand press button 1 (ESC to skip):\n"))
    return;
  joy.left = (cx + joy.x) / 2;
  joy.up = (cy + joy.y) / 2;
  if (!IN_CalibrateStep("Push the joystick to the LOWER RIGHT\nand press button 1 (ESC to skip):\n"))
    return;
  joy.right = (cx + joy.x) / 2;
  joy.down = (cy + joy.y) / 2;
  joy.available = true;
  Con_PlainMessage("joystick configured.\n");
  Con_PlainMessage("\n");
}

static void IN_JoyButtons() {
  if (!joy.available) return;
  int bits = ~(dos_readport8(JOY_PORT) >> 4) & 0x0F;
  int count = joybuttons->integer < 0 ? 0 : joybuttons->integer > 4 ? 4 : joybuttons->integer;
  for (int i = 0; i < count; i++) {
    int mask = 1 << i;
    if ((bits ^ joy.oldbuttons) & mask) Key_HandleEvent(K_JOY1 + i, (bits & mask) != 0);
  }
  joy.oldbuttons = bits;
}

static void IN_JoyMove(move_cmd *cmd) {
  if (!joy.available || in_joystick->number == 0) return;
  if (!IN_ReadJoystick()) return;
  if (joy.y > joy.down * 2 || joy.x > joy.right * 2) return;  // a stray reading
  float speed = (in_speed.state & 1) ? cl_movespeedkey->number : 1;
  float step = speed * static_cast<float>(host_delta);

  if (in_strafe.state & 1) {
    if (joy.x < joy.left) cmd->side -= speed * cl_sidespeed->number;
    if (joy.x > joy.right) cmd->side += speed * cl_sidespeed->number;
  } else {
    if (joy.x < joy.left) cl.viewangles[1] += step * cl_yawspeed->number;
    if (joy.x > joy.right) cl.viewangles[1] -= step * cl_yawspeed->number;
    cl.viewangles[1] = AngleWrap(cl.viewangles[1]);
  }
  if (MouseLook()) {
    if (joy.y < joy.up) cl.viewangles[0] += step * cl_pitchspeed->number;
    if (joy.y > joy.down) cl.viewangles[0] -= step * cl_pitchspeed->number;
  } else {
    if (joy.y < joy.up) cmd->forward += speed * cl_forwardspeed->number;
    if (joy.y > joy.down) cmd->forward -= speed * cl_backspeed->number;
  }
}

// ---------------------------------------------------------------------------
// External control device

// -control <linear address>, decimal or 0x hexadecimal: the block must lie
// wholly in conventional memory, the only memory a real-mode driver and
// this program share.
static void IN_StartControl(const char *text) {
  const char *digits = text;
  int base = 10;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    digits = text + 2;
    base = 16;
  }
  uint64_t address = 0;
  bool ok = *digits != 0;
  for (const char *p = digits; *p && ok; p++) {
    int d = *p >= '0' && *p <= '9'   ? *p - '0'
            : base == 16 && *p >= 'a' && *p <= 'f' ? *p - 'a' + 10
            : base == 16 && *p >= 'A' && *p <= 'F' ? *p - 'A' + 10
                                                    : -1;
    if (d < 0) ok = false;
    address = address * base + d;
    if (address > 0xFFFFFFFFull) ok = false;
  }
  if (!ok || address + CONTROL_BLOCK_SIZE > CONVENTIONAL_END) {
    Con_PlainMessage("-control %s: the device block must lie in conventional memory\n", text);
    return;
  }
  control = static_cast<control_block *>(dos_nearptr(static_cast<uint32_t>(address)));
  if (control->buttons > CONTROL_MAX_BUTTONS) control->buttons = CONTROL_MAX_BUTTONS;
  Con_PlainMessage("%.16s Initialized\n", control->name);
  Con_PlainMessage("  %ld axes  %ld buttons\n", static_cast<long>(control->axes),
                   static_cast<long>(control->buttons));
}

static void IN_ControlButtons() {
  if (!control) return;
  int count = control->buttons;
  for (int i = 0; i < count && i < CONTROL_MAX_BUTTONS; i++) {
    uint32_t mask = 1u << i;
    uint32_t bits = static_cast<uint32_t>(control->button_bits);
    if ((bits ^ static_cast<uint32_t>(control_oldbuttons)) & mask)
      Key_HandleEvent(K_AUX1 + i, (bits & mask) != 0);
  }
  control_oldbuttons = control->button_bits;
}

static void IN_ControlMove(move_cmd *cmd) {
  if (!control) return;
  control->pitch = cl.viewangles[0];
  control->yaw = cl.viewangles[1];
  control->roll = cl.viewangles[2];
  control->forward = cmd->forward;
  control->side = cmd->side;
  control->up = cmd->up;
  Con_DevMessage(16, "IN:  y:%f p:%f r:%f f:%f s:%f u:%f\n", control->yaw, control->pitch,
                 control->roll, control->forward, control->side, control->up);
  dos_sharedregs = dos_realregs{};
  dos_realint(control->interrupt & 0xFF);
  Con_DevMessage(16, "OUT: y:%f p:%f r:%f f:%f s:%f u:%f\n", control->yaw, control->pitch,
                 control->roll, control->forward, control->side, control->up);
  cl.viewangles[0] = ClampPitch(control->pitch);
  cl.viewangles[1] = control->yaw;
  cl.viewangles[2] = control->roll;
  cmd->forward = control->forward;
  cmd->side = control->side;
  cmd->up = control->up;
  if ((control->flags & 1) || auxlook->number != 0 || MouseLook()) V_StopCentering();
}

// ---------------------------------------------------------------------------
// The interface

static void IN_ToggleAuxlook_f() { Cvar_Assign("auxlook", auxlook->number != 0 ? "0" : "1"); }
static void IN_ForceCenterview_f() { cl.viewangles[0] = 0; }

void IN_Setup() {
#if ENGINE_BVDOS
  struct {
    cvar **v;
    const char *name;
  } found[] = {{&sensitivity, "sensitivity"}, {&m_pitch, "m_pitch"}, {&m_yaw, "m_yaw"},
               {&m_forward, "m_forward"},     {&m_side, "m_side"},   {&lookstrafe, "lookstrafe"}};
  for (auto &f : found) {
    *f.v = Cvar_Lookup(f.name);
    if (!*f.v) Sys_Fatal("IN_Setup: %s is not declared", f.name);
  }
#endif
  mouse = {};
  joy = {};
  control = nullptr;
  control_oldbuttons = 0;
  m_filter = Cvar_Declare("m_filter", "0", CVF_CONFIG);
  m_filter->description = "Smooths out mouse movement.  Can cause input lag.";
  in_joystick = Cvar_Declare("joystick", "1", 0);
  joybuttons = Cvar_Declare("joybuttons", "4", CVF_CONFIG);
  auxlook = Cvar_Declare("auxlook", "1", CVF_CONFIG);
  Cmd_AddCommand("toggle_auxlook", IN_ToggleAuxlook_f);
  Cmd_AddCommand("force_centerview", IN_ForceCenterview_f);
  Cmd_AddCommand("joy_recalibrate", IN_StartJoystick);

  if (!COM_ArgIndex("-nomouse")) IN_StartMouse();
  IN_StartJoystick();
  int i = COM_ArgIndex("-control");
  if (i && i + 1 < COM_ArgTotal()) IN_StartControl(COM_ArgText(i + 1));
}

void IN_Close() {}

void IN_PollButtons() {
  if (mouse.available) IN_MouseButtons();
  IN_JoyButtons();
  IN_ControlButtons();
}

void IN_AccumulateMove(move_cmd *cmd) {
  IN_MouseMove(cmd);
  IN_JoyMove(cmd);
  IN_ControlMove(cmd);
}

#if ENGINE_BVDOS
// The devices' part of the internet client's command, each speed kept to
// what the command can hold.
void CL_MouseMove(movecmd *cmd) {
  move_cmd m = {float(cmd->forward), float(cmd->side), float(cmd->up)};
  IN_AccumulateMove(&m);
  auto whole = [](float v) -> int16_t { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); };
  cmd->forward = whole(m.forward);
  cmd->side = whole(m.side);
  cmd->up = whole(m.up);
}
#endif
