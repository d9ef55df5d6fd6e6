// Movement commands of the internet client: the command of each frame is
// built from the input buttons, kept in the frame ring and sent in one
// unreliable packet with the two before it, so that a lost packet loses
// no movement; the packet carries a check byte, the packet-loss byte and,
// when the entity packets are usable, the frame the server may delta
// against.  String commands for the server are queued here too.
#include <cstdarg>
#include <cstring>

#include "bvclient/bv_ents.h"
#include "bvclient/bv_pred.h"
#include "bvclient/cl_cam.h"
#include "bvclient/cl_demo.h"
#include "bvclient/client.h"
#include "client/buttons.h"
#include "client/tent.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/dstring.h"
#include "core/fconv.h"
#include "core/host.h"

cvar *cl_upspeed, *cl_forwardspeed, *cl_backspeed, *cl_sidespeed, *cl_movespeedkey, *cl_yawspeed,
    *cl_pitchspeed, *cl_anglespeedkey, *lookspring;
static cvar *cl_nodelta;
static int32_t cl_finished_cmds;  // since the level started
int32_t packet_latency[NET_LATENCY_RING];

// ---- coding ----------------------------------------------------------------

void MSG_PutMoveCmd(sizebuf *buf, const movecmd *from, const movecmd *cmd) {
  int bits = 0;
  if (cmd->angles[0] != from->angles[0]) bits |= MCD_ANGLE0;
  if (cmd->angles[1] != from->angles[1]) bits |= MCD_ANGLE1;
  if (cmd->angles[2] != from->angles[2]) bits |= MCD_ANGLE2;
  if (cmd->forward != from->forward) bits |= MCD_FORWARD;
  if (cmd->side != from->side) bits |= MCD_SIDE;
  if (cmd->up != from->up) bits |= MCD_UP;
  if (cmd->buttons != from->buttons) bits |= MCD_BUTTONS;
  if (cmd->impulse != from->impulse) bits |= MCD_IMPULSE;

  MSG_PutByte(buf, bits);
  if (bits & MCD_ANGLE0) MSG_PutAngle16(buf, cmd->angles[0]);
  if (bits & MCD_ANGLE1) MSG_PutAngle16(buf, cmd->angles[1]);
  if (bits & MCD_ANGLE2) MSG_PutAngle16(buf, cmd->angles[2]);
  if (bits & MCD_FORWARD) MSG_PutShort(buf, cmd->forward);
  if (bits & MCD_SIDE) MSG_PutShort(buf, cmd->side);
  if (bits & MCD_UP) MSG_PutShort(buf, cmd->up);
  if (bits & MCD_BUTTONS) MSG_PutByte(buf, cmd->buttons);
  if (bits & MCD_IMPULSE) MSG_PutByte(buf, cmd->impulse);
  MSG_PutByte(buf, cmd->msec);
}

void MSG_GetMoveCmd(const movecmd *from, movecmd *out) {
  *out = *from;
  int bits = MSG_GetByte();
  if (bits & MCD_ANGLE0) out->angles[0] = MSG_GetAngle16();
  if (bits & MCD_ANGLE1) out->angles[1] = MSG_GetAngle16();
  if (bits & MCD_ANGLE2) out->angles[2] = MSG_GetAngle16();
  if (bits & MCD_FORWARD) out->forward = static_cast<int16_t>(MSG_GetShort());
  if (bits & MCD_SIDE) out->side = static_cast<int16_t>(MSG_GetShort());
  if (bits & MCD_UP) out->up = static_cast<int16_t>(MSG_GetShort());
  if (bits & MCD_BUTTONS) out->buttons = static_cast<uint8_t>(MSG_GetByte());
  if (bits & MCD_IMPULSE) out->impulse = static_cast<uint8_t>(MSG_GetByte());
  out->msec = static_cast<uint8_t>(MSG_GetByte());
}

// ---- building the command ------------------------------------------------

// A speed as the command's 16-bit integer: truncated toward zero.
static int16_t SpeedWord(float v) {
  int32_t i = Float_TruncToInt(v);
  if (i > 32767) i = 32767;
  if (i < -32768) i = -32768;
  return static_cast<int16_t>(i);
}

// speed += scale x fraction of the button, each step truncated.
static void AddKeySpeed(int16_t *speed, float scale, button_state *b, int sign) {
  int16_t part = SpeedWord(scale * CL_ButtonFraction(b));
  *speed = SpeedWord(static_cast<float>(*speed) + static_cast<float>(sign * part));
}

void CL_BaseMove(movecmd *cmd) {
  CL_TurnView();
  *cmd = movecmd{};
  for (int i = 0; i < 3; i++) cmd->angles[i] = cl.viewangles[i];

  float sidespeed = cl_sidespeed->number, upspeed = cl_upspeed->number;
  if (in_strafe.state & BUTTON_HELD) {
    AddKeySpeed(&cmd->side, sidespeed, &in_right, 1);
    AddKeySpeed(&cmd->side, sidespeed, &in_left, -1);
  }
  AddKeySpeed(&cmd->side, sidespeed, &in_moveright, 1);
  AddKeySpeed(&cmd->side, sidespeed, &in_moveleft, -1);
  AddKeySpeed(&cmd->up, upspeed, &in_up, 1);
  AddKeySpeed(&cmd->up, upspeed, &in_down, -1);
  if (!(in_klook.state & BUTTON_HELD)) {
    AddKeySpeed(&cmd->forward, cl_forwardspeed->number, &in_forward, 1);
    AddKeySpeed(&cmd->forward, cl_backspeed->number, &in_back, -1);
  }
  if (in_speed.state & BUTTON_HELD) {
    float k = cl_movespeedkey->number;
    cmd->forward = SpeedWord(cmd->forward * k);
    cmd->side = SpeedWord(cmd->side * k);
    cmd->up = SpeedWord(cmd->up * k);
  }
}

// Rounded down to a multiple of 4 and kept within -508..508.
static int16_t SpeedSent(int16_t v) {
  int i = v & ~3;
  if (i > 508) i = 508;
  if (i < -508) i = -508;
  return static_cast<int16_t>(i);
}

void CL_FinishMove(movecmd *cmd) {
  // The first two commands of a level carry no buttons and no time.
  if (++cl_finished_cmds <= 2) return;

  if (in_attack.state & (BUTTON_HELD | BUTTON_WENT_DOWN)) {
    cmd->buttons |= 1;
    if (Cvar_FloatByName("chat") > 1) CL_ChatStateChanged(0);
  }
  in_attack.state &= ~BUTTON_WENT_DOWN;
  if (in_jump.state & (BUTTON_HELD | BUTTON_WENT_DOWN)) cmd->buttons |= 2;
  in_jump.state &= ~BUTTON_WENT_DOWN;

  int msec = Float_TruncToInt(host_delta * 1000);
  if (msec > 250 || msec < 0) msec = 100;
  cmd->msec = static_cast<uint8_t>(msec);

  for (int i = 0; i < 3; i++) cmd->angles[i] = cl.viewangles[i];
  cmd->impulse = static_cast<uint8_t>(in_impulse);
  in_impulse = 0;

  cmd->forward = SpeedSent(cmd->forward);
  cmd->side = SpeedSent(cmd->side);
  cmd->up = SpeedSent(cmd->up);
  // The angles the server will read back.
  for (int i = 0; i < 3; i++)
    cmd->angles[i] =
        static_cast<float>((Float_TruncToInt(cmd->angles[i] * 65536.0f / 360) & 65535) * (360.0 / 65536));
}

void CL_ResetFinishedCommands() { cl_finished_cmds = 0; }

// ---- the move packet -------------------------------------------------------

int CL_CalcNet() {
  const msgchannel &chan = cls.netchan;
  for (int i = chan.outgoing_sequence - UPDATE_MASK; i <= chan.outgoing_sequence; i++) {
    const clientframe &f = cl.frames[i & UPDATE_MASK];
    int32_t &entry = packet_latency[i & (NET_LATENCY_RING - 1)];
    if (f.receivedtime == -1)
      entry = 9999;  // lost
    else if (f.receivedtime == -2)
      entry = 10000;  // choked
    else if (f.invalid)
      entry = 9998;
    else
      entry = Float_TruncToInt((f.receivedtime - f.senttime) * 20);
  }
  int lost = 0;
  for (int i = 0; i < NET_LATENCY_RING; i++)
    if (packet_latency[(chan.outgoing_sequence - i) & (NET_LATENCY_RING - 1)] == 9999) lost++;
  return lost * 100 / NET_LATENCY_RING;
}

void CL_SendCmd() {
  if (cls.demoplayback) return;
  CL_RequestNextChunks();

  msgchannel &chan = cls.netchan;
  clientframe *f = &cl.frames[chan.outgoing_sequence & UPDATE_MASK];
  f->senttime = host_realclock;
  f->receivedtime = -1;

  movecmd *cmd = &f->cmd;
  CL_BaseMove(cmd);
  CL_MouseMove(cmd);
  Cam_Track(cmd);
  CL_FinishMove(cmd);
  Cam_FinishMove(cmd);

  uint8_t data[128];
  sizebuf buf{};
  buf.bytes = data;
  buf.capacity = sizeof data;
  SZ_Append(&buf, cls.cmdmsg.bytes, cls.cmdmsg.used);
  if (cls.cmdmsg.hadoverflow) Con_DevMessage(DEVFLAG_NET, "cls.cmdmsg overflowed\n");
  SZ_Reset(&cls.cmdmsg);

  MSG_PutByte(&buf, clc_movement);
  int checkpos = buf.used;
  MSG_PutByte(&buf, 0);
  MSG_PutByte(&buf, CL_CalcNet());
  static const movecmd nullcmd{};
  const movecmd *older = &cl.frames[(chan.outgoing_sequence - 2) & UPDATE_MASK].cmd;
  const movecmd *old = &cl.frames[(chan.outgoing_sequence - 1) & UPDATE_MASK].cmd;
  MSG_PutMoveCmd(&buf, &nullcmd, older);
  MSG_PutMoveCmd(&buf, older, old);
  MSG_PutMoveCmd(&buf, old, cmd);
  buf.bytes[checkpos] =
      COM_SequenceCheckByte(buf.bytes + checkpos + 1, buf.used - checkpos - 1, chan.outgoing_sequence);

  if (chan.outgoing_sequence - cl.validsequence >= UPDATE_MASK) {
    cl.validsequence = 0;  // too long without a usable entity packet
    f->delta_sequence = -1;
  } else if (!cl.validsequence || cl_nodelta->number != 0 || cls.state != ca_active || cls.demorecording) {
    f->delta_sequence = -1;
  } else {
    f->delta_sequence = cl.validsequence;
    MSG_PutByte(&buf, clc_deltaseq);
    MSG_PutByte(&buf, cl.validsequence & 255);
  }

  if (cls.demorecording) CL_WriteDemoCmd(f);
  Chan_Emit(&chan, buf.used, buf.bytes);
}

// ---- string commands -------------------------------------------------------

void CL_StringCmd(int reliable, const char *format, ...) {
  if (cls.demoplayback) return;
  static dstring *text;
  if (!text) text = dstring_new();
  va_list args;
  va_start(args, format);
  dstring_vformat(text, format, args);
  va_end(args);
  sizebuf *dest = reliable ? &cls.netchan.message : &cls.cmdmsg;
  MSG_PutByte(dest, clc_textcmd);
  MSG_PutString(dest, text->text);
}

static bool CL_Connected() {
  if (cls.state != ca_idle) return true;
  Con_PlainMessage("Can't \"%s\", not connected\n", Cmd_Arg(0));
  return false;
}

// "cmd" sends the rest of its line ("cmd snap" runs snap here); any other
// command without a handler of its own goes with its arguments.
void CL_ForwardToServer() {
  if (!CL_Connected()) return;
  const char *tail = Cmd_ArgTail();
  if (!Str_DiffersNoCase(Cmd_Arg(0), "cmd")) {
    if (Cmd_ArgCount() > 1 && !std::strcmp(Cmd_Arg(1), "snap")) {
      Cbuf_PrependText("snap\n");
      return;
    }
    if (cls.demoplayback || Cmd_ArgCount() < 2) return;
    CL_StringCmd(1, "%s", tail);
    return;
  }
  if (cls.demoplayback) return;
  if (Cmd_ArgCount() > 1)
    CL_StringCmd(1, "%s %s", Cmd_Arg(0), tail);
  else
    CL_StringCmd(1, "%s", Cmd_Arg(0));
}

// Input commands, the temporary-entity sounds and the prediction
// variables, at client start-up.
void CL_RegisterOtherVariables() {
  CL_RegisterButtons();
  cl_nodelta = Cvar_Declare("cl_nodelta", "0", 0);
  CL_PrecacheTempSounds();
  CL_RegisterPredictionVars();
  Cam_RegisterVars();
}
