// Prediction of the own player and the client time.
#include "bvclient/bv_pred.h"

#include <cmath>

#include "bvclient/pmove.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/mathlib.h"

// Sets the client clock, then replays the commands sent since the last confirmed state to place
// the own player at that time. CL_PredictMove steps through the cl.frames ring, and CL_SimulateCmd
// runs each step through the shared pmove state, storing its result as the next step's start. The
// two states around cl.time are blended into cl.simorg and cl.simvel.
static cvar *cl_nopred, *pushlatency;

void CL_RegisterPredictionVars() {
  cl_nopred = Cvar_Declare("cl_nopred", "0", 0);
  pushlatency = Cvar_Declare("pushlatency", "-999", 0);
}

void CL_SimulateCmd(const playerinfo *from, playerinfo *to, const movecmd *cmd, int spectator) {
  // Halving repeats until a step fits: 200 ms becomes two of 100, then four of 50.
  if (cmd->msec > 50) {
    playerinfo temp;
    movecmd split = *cmd;
    split.msec = static_cast<uint8_t>(cmd->msec / 2);
    CL_SimulateCmd(from, &temp, &split, spectator);
    CL_SimulateCmd(&temp, to, &split, spectator);
    return;
  }

  Vec3_Copy(from->origin, pmove.origin);
  Vec3_Copy(cmd->angles, pmove.angles);
  Vec3_Copy(from->velocity, pmove.velocity);
  pmove.oldbuttons = from->oldbuttons;
  pmove.waterjumptime = from->waterjumptime;
  pmove.dead = cl.stats[CLSTAT_HEALTH] <= 0;
  pmove.spectator = spectator;
  pmove.cmd = *cmd;

  PM_PlayerMove();

  to->waterjumptime = pmove.waterjumptime;
  // Kept so that the next step can tell a held button from a new press.
  to->oldbuttons = pmove.cmd.buttons;
  Vec3_Copy(pmove.origin, to->origin);
  Vec3_Copy(pmove.angles, to->viewangles);
  Vec3_Copy(pmove.velocity, to->velocity);
  to->onground = pm_onground;
  to->weaponframe = from->weaponframe;
}

void CL_PredictMove() {
  if (pushlatency->number > 0) Cvar_Assign("pushlatency", "0");
  cl.oldtime = cl.time;  // a paused frame takes no time
  if (cl.paused) return;

  // A negative pushlatency moves the time forward: at clock 20.0 with latency 0.1, -50 gives
  // 19.95, while -999 gives 20.899, which is capped to 20.0.
  cl.time = host_realclock - cl.latency - pushlatency->number * 0.001;
  if (cl.time > host_realclock) cl.time = host_realclock;

  const msgchannel &chan = cls.netchan;
  if (cl.intermission || !cl.validsequence) return;
  if (chan.outgoing_sequence - chan.incoming_sequence >= UPDATE_BACKUP - 1) return;

  Vec3_Copy(cl.viewangles, cl.simangles);
  if (cls.state == ca_signon) cls.state = ca_active;  // the first predicted frame ends the sign-on

  const clientframe *in = &cl.frames[chan.incoming_sequence & UPDATE_MASK];
  if (cl_nopred->number != 0) {
    Vec3_Copy(in->players[cl.playernum].velocity, cl.simvel);
    Vec3_Copy(in->players[cl.playernum].origin, cl.simorg);
    return;
  }

  // Replay every command since the confirmed one, the others solid.
  int solid = pmove.numphysent;
  CL_SetSolidPlayers(cl.playernum);
  const clientframe *from = in;
  clientframe *to = nullptr;
  int i;
  // With incoming 100 and outgoing 104, commands 101 to 103 are replayed.
  for (i = 1; i < UPDATE_BACKUP - 1 && chan.incoming_sequence + i < chan.outgoing_sequence; i++) {
    to = &cl.frames[(chan.incoming_sequence + i) & UPDATE_MASK];
    CL_SimulateCmd(&from->players[cl.playernum], &to->players[cl.playernum], &to->cmd, cl.spectator);
    // Leaves from before cl.time and to at or after it. Without this break both end on the newest
    // state, so span is 0 and that state is used unblended.
    if (to->senttime >= cl.time) break;
    from = to;
  }
  pmove.numphysent = solid;

  if (i == UPDATE_BACKUP - 1 || !to) return;  // too far ahead, or nothing stepped

  const playerinfo *a = &from->players[cl.playernum], *b = &to->players[cl.playernum];
  double span = to->senttime - from->senttime;
  // Sent at 10.00 and 10.05 with cl.time 10.02, f is 0.4.
  float f = span == 0 ? 0 : static_cast<float>((cl.time - from->senttime) / span);
  if (f < 0) f = 0;
  if (f > 1) f = 1;
  for (int k = 0; k < 3; k++)
    if (std::fabs(a->origin[k] - b->origin[k]) > 128) {  // a teleport
      Vec3_Copy(b->origin, cl.simorg);
      Vec3_Copy(b->velocity, cl.simvel);
      return;
    }
  for (int k = 0; k < 3; k++) {
    cl.simorg[k] = a->origin[k] + f * (b->origin[k] - a->origin[k]);
    cl.simvel[k] = a->velocity[k] + f * (b->velocity[k] - a->velocity[k]);
  }
}
