// Input buttons: bindings run "+name" and "-name" commands with the key
// number as their argument; each button remembers up to two keys holding
// it and the edges since it was last read.  The keys also turn the view.
// Both clients build this file; each has its own view angles record.
#include "client/buttons.h"

#if ENGINE_BVDOS
#include "bvclient/client.h"
#else
#include "client/client.h"
#endif
#include "client/view.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/mathlib.h"

// A bound key runs a handler that updates one of these states through CL_ButtonDown or
// CL_ButtonUp, and CL_ButtonFraction later turns a state into the share of the frame the button
// was held. CL_TurnView reads the turning and looking buttons; CL_BuildMove calls it first and
// then reads the moving ones. A reading clears the edge bits, so a button shared by turning and
// moving must have just one of the two as its reader in a frame, chosen by the strafe and klook
// buttons.
button_state in_mlook, in_klook, in_left, in_right, in_forward, in_back, in_lookup, in_lookdown,
    in_moveleft, in_moveright, in_strafe, in_speed, in_use, in_jump, in_attack, in_up, in_down;
// Waits here until CL_FillMoveRecord copies it into a move and sets it back to 0. A second impulse
// before that move replaces the first.
int32_t in_impulse;
cvar *in_freelook;

void CL_ButtonDown(button_state *b, const char *arg) {
  // A press without an argument counts as key -1, which takes a slot like a real key number. 0
  // marks an empty slot.
  int key = arg && arg[0] ? Str_ToInt(arg) : -1;
  if (key == b->keys[0] || key == b->keys[1]) return;  // key repeat
  if (!b->keys[0]) {
    b->keys[0] = key;
  } else if (!b->keys[1]) {
    b->keys[1] = key;
  } else {
    Con_PlainMessage("Three keys down for a button!\n");
    return;
  }
  // A second key on a held button takes its slot but makes no new went-down edge.
  if (b->state & BUTTON_HELD) return;
  b->state |= BUTTON_HELD | BUTTON_WENT_DOWN;
}

void CL_ButtonUp(button_state *b, const char *arg) {
  if (!arg || !arg[0]) {
    // Typed at the console: releases the button whatever holds it.
    b->keys[0] = b->keys[1] = 0;
    b->state = BUTTON_WENT_UP;
    return;
  }
  int key = Str_ToInt(arg);
  if (b->keys[0] == key) {
    b->keys[0] = 0;
  } else if (b->keys[1] == key) {
    b->keys[1] = 0;
  } else {
    // This key holds no slot, as with a third key that CL_ButtonDown refused, so the button stays
    // as it is.
    return;
  }
  if (b->keys[0] || b->keys[1]) return;  // another key still holds it
  if (!(b->state & BUTTON_HELD)) return;
  b->state &= ~BUTTON_HELD;
  b->state |= BUTTON_WENT_UP;
}

// Estimates the held share from the final state and the edges, since press times are not kept.
// Held throughout gives 1, pressed and still held 0.5, released and pressed again 0.75, a tap
// within the frame 0.25, and a plain release 0.
float CL_ButtonFraction(button_state *b) {
  bool held = b->state & BUTTON_HELD;
  bool down = b->state & BUTTON_WENT_DOWN;
  bool up = b->state & BUTTON_WENT_UP;
  float value = 0;
  if (down && up) {
    value = held ? 0.75f : 0.25f;
  } else if (down) {
    value = held ? 0.5f : 0;
  } else if (!up) {
    value = held ? 1.0f : 0;
  }
  // Only the held bit survives, so a second reading in the same frame sees no edges: a fresh press
  // gives 0.5 first and 1 after that.
  b->state &= BUTTON_HELD;
  return value;
}

// One "+" and "-" handler pair per button.
#define BUTTON_COMMANDS(name, button)                              \
  static void Down_##name() { CL_ButtonDown(&button, Cmd_Arg(1)); } \
  static void Up_##name() { CL_ButtonUp(&button, Cmd_Arg(1)); }

BUTTON_COMMANDS(up, in_up)
BUTTON_COMMANDS(down, in_down)
BUTTON_COMMANDS(left, in_left)
BUTTON_COMMANDS(right, in_right)
BUTTON_COMMANDS(forward, in_forward)
BUTTON_COMMANDS(back, in_back)
BUTTON_COMMANDS(lookup, in_lookup)
BUTTON_COMMANDS(lookdown, in_lookdown)
BUTTON_COMMANDS(strafe, in_strafe)
BUTTON_COMMANDS(moveleft, in_moveleft)
BUTTON_COMMANDS(moveright, in_moveright)
BUTTON_COMMANDS(speed, in_speed)
BUTTON_COMMANDS(attack, in_attack)
BUTTON_COMMANDS(use, in_use)
BUTTON_COMMANDS(jump, in_jump)
BUTTON_COMMANDS(klook, in_klook)
#undef BUTTON_COMMANDS

static void Down_mlook() { CL_ButtonDown(&in_mlook, Cmd_Arg(1)); }
static void Up_mlook() {
  CL_ButtonUp(&in_mlook, Cmd_Arg(1));
  // With lookspring set, the view starts to centre unless another key still holds the button while
  // in_freelook is on.
  if (!((in_mlook.state & BUTTON_HELD) && in_freelook->number != 0) && lookspring->number != 0)
    V_StartCentering();
}

static void CL_Impulse_f() { in_impulse = Str_ToInt(Cmd_Arg(1)); }

// Runs once from CL_Startup. The mlook release handler reads in_freelook and lookspring without a
// null test, so both must be declared before a command can reach it.
void CL_RegisterButtons() {
  static const struct {
    const char *down, *up;
    cmdhandler down_handler, up_handler;
  } kButtons[] = {
      {"+moveup", "-moveup", Down_up, Up_up},
      {"+movedown", "-movedown", Down_down, Up_down},
      {"+left", "-left", Down_left, Up_left},
      {"+right", "-right", Down_right, Up_right},
      {"+forward", "-forward", Down_forward, Up_forward},
      {"+back", "-back", Down_back, Up_back},
      {"+lookup", "-lookup", Down_lookup, Up_lookup},
      {"+lookdown", "-lookdown", Down_lookdown, Up_lookdown},
      {"+strafe", "-strafe", Down_strafe, Up_strafe},
      {"+moveleft", "-moveleft", Down_moveleft, Up_moveleft},
      {"+moveright", "-moveright", Down_moveright, Up_moveright},
      {"+speed", "-speed", Down_speed, Up_speed},
      {"+attack", "-attack", Down_attack, Up_attack},
      {"+use", "-use", Down_use, Up_use},
      {"+jump", "-jump", Down_jump, Up_jump},
  };
  for (const auto &b : kButtons) {
    Cmd_AddCommand(b.down, b.down_handler);
    Cmd_AddCommand(b.up, b.up_handler);
  }
  Cmd_AddCommand("impulse", CL_Impulse_f);
  Cmd_AddCommand("+klook", Down_klook);
  Cmd_AddCommand("-klook", Up_klook);
  Cmd_AddCommand("+mlook", Down_mlook);
  Cmd_AddCommand("-mlook", Up_mlook);
  in_freelook = Cvar_Declare("in_freelook", "1.0", CVF_CONFIG);
  if (in_freelook) in_freelook->description = "Enables Mouselook.";
}

void CL_TurnView() {
  float step = static_cast<float>(host_delta);
  if (in_speed.state & BUTTON_HELD) step *= cl_anglespeedkey->number;

  // While strafe is held, left and right are left unread here, so that CL_BuildMove finds their
  // edges intact and uses them as side movement. Otherwise, at a yaw speed of 140, a 0.05 second
  // frame with right held turns the view by 7 degrees.
  if (!(in_strafe.state & BUTTON_HELD)) {
    cl.viewangles[1] -= step * cl_yawspeed->number * CL_ButtonFraction(&in_right);
    cl.viewangles[1] += step * cl_yawspeed->number * CL_ButtonFraction(&in_left);
    cl.viewangles[1] = AngleWrap(cl.viewangles[1]);
  }
  // With klook held, forward and back change the pitch, and CL_BuildMove skips them as movement.
  if (in_klook.state & BUTTON_HELD) {
    V_StopCentering();
    cl.viewangles[0] -= step * cl_pitchspeed->number * CL_ButtonFraction(&in_forward);
    cl.viewangles[0] += step * cl_pitchspeed->number * CL_ButtonFraction(&in_back);
  }
  // Each fraction is kept in a local because it is needed twice and a second reading would have
  // lost the edges.
  float up = CL_ButtonFraction(&in_lookup);
  float down = CL_ButtonFraction(&in_lookdown);
  cl.viewangles[0] -= step * cl_pitchspeed->number * up;
  cl.viewangles[0] += step * cl_pitchspeed->number * down;
  if (up != 0 || down != 0) V_StopCentering();

#if ENGINE_BVDOS
  const float lo = -100, hi = 100, roll = 100;
#else
  // The keyboard follows the server's pitch setting only.
  bool full = Cvar_FloatByName("tz_fullpitch") != 0;
  float lo = full ? -90.0f : -70.0f, hi = full ? 90.0f : 80.0f;
  const float roll = 50;
#endif
  // The limits come after all the key turning, so no combination of keys leaves the view outside
  // them. Looking down raises the pitch, so hi bounds the downward view.
  if (cl.viewangles[0] > hi) cl.viewangles[0] = hi;
  if (cl.viewangles[0] < lo) cl.viewangles[0] = lo;
  if (cl.viewangles[2] > roll) cl.viewangles[2] = roll;
  if (cl.viewangles[2] < -roll) cl.viewangles[2] = -roll;
}

