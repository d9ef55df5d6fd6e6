// Movement commands: once per frame the keyboard part (client/cl_buttons.cpp)
// turns the view and builds the move, mouse and joystick add theirs, and
// the move goes to the server unreliably.
#include <cmath>

#include "client/client.h"
#include "client/input.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "net/net.h"

void CL_BuildMove(move_cmd *cmd) {
  if (cls.signon != 4) return;
  CL_TurnView();
  *cmd = move_cmd{};

  if (in_strafe.state & BUTTON_HELD) {
    cmd->side += cl_sidespeed->number * CL_ButtonFraction(&in_right);
    cmd->side -= cl_sidespeed->number * CL_ButtonFraction(&in_left);
  }
  cmd->side += cl_sidespeed->number * CL_ButtonFraction(&in_moveright);
  cmd->side -= cl_sidespeed->number * CL_ButtonFraction(&in_moveleft);
  cmd->up += cl_upspeed->number * CL_ButtonFraction(&in_up);
  cmd->up -= cl_upspeed->number * CL_ButtonFraction(&in_down);
  // Reading jump here clears its went-down bit before the buttons byte is
  // built, so a jump tap shorter than a frame is not sent.
  cmd->up += cl_upspeed->number * CL_ButtonFraction(&in_jump);
  if (!(in_klook.state & BUTTON_HELD)) {
    cmd->forward += cl_forwardspeed->number * CL_ButtonFraction(&in_forward);
    cmd->forward -= cl_backspeed->number * CL_ButtonFraction(&in_back);
  }
  if (in_speed.state & BUTTON_HELD) {
    cmd->forward *= cl_movespeedkey->number;
    cmd->side *= cl_movespeedkey->number;
    cmd->up *= cl_movespeedkey->number;
  }
}

// A speed as the short the record carries: truncated, and kept in range so
// that a large speed setting cannot wrap around to the opposite direction.
static int SpeedShort(float v) {
  if (!(v == v)) return 0;
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return static_cast<int>(v);
}

void CL_FillMoveRecord(const move_cmd *cmd, move_record *move) {
  *move = move_record{};
  move->time = static_cast<float>(cl.mtime[0]);
  for (int i = 0; i < 3; i++) move->angles[i] = cl.viewangles[i];
  move->forwardmove = SpeedShort(cmd->forward);
  move->sidemove = SpeedShort(cmd->side);
  move->upmove = SpeedShort(cmd->up);
  if (in_attack.state & (BUTTON_HELD | BUTTON_WENT_DOWN)) move->buttons |= 1;
  in_attack.state &= ~BUTTON_WENT_DOWN;
  if (in_jump.state & (BUTTON_HELD | BUTTON_WENT_DOWN)) move->buttons |= 2;
  in_jump.state &= ~BUTTON_WENT_DOWN;
  move->impulse = in_impulse;
  in_impulse = 0;
}

void CL_SendMove(const move_cmd *cmd) {
  cl.cmd = *cmd;
  move_record move;
  CL_FillMoveRecord(cmd, &move);

  uint8_t data[128];
  sizebuf buf{};
  buf.bytes = data;
  buf.capacity = sizeof data;
  Proto_WriteMove(&buf, cl.protocol, move);  // with its clc_movement byte

  if (cls.demoplayback) return;
  // The first two moves of a level are not sent.
  if (++cl.movemessages <= 2) return;
  if (NET_PostUnreliable(cls.netcon, &buf) == -1) {
    Con_PlainMessage("CL_SendMove: lost server connection\n");
    CL_CloseConnection();
  }
}
