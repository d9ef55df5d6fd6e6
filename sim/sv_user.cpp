// Client input on the server: each frame every client's messages are read
// (moves, text commands, disconnects) and its latest move becomes the
// player's view and velocity: friction, ground and air acceleration,
// swimming, water jumps, no-clip flying, the view kick decay and the
// automatic ideal pitch on slopes.
#include <cmath>
#include <cstring>
#include <strings.h>

#include "client/protocol.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/mathlib.h"
#include "core/sys.h"
#include "net/net.h"
#include "sim/edict.h"
#include "sim/progs.h"
#include "sim/server.h"
#include "sim/world.h"

// Turns client messages into player movement. SV_ProcessClients walks the slots and sets
// host_client and sv_player, which the functions below rely on, so it must set both before reading
// or moving. SV_ReadClientMessage empties the client's queue and leaves the newest move in
// host_client->cmd; SV_ApplyPlayerMove then turns that into view angles and velocity through the
// water jump, no-clip, water or air branch. Only velocity and angles change here, and the origin
// is left to the physics code. SV_ComputeIdealPitch stands apart and just probes the ground ahead.
edict *sv_player;

namespace {

const vec_xyz vec_zero = {0, 0, 0};

// Work state of the move being applied to sv_player; the wish direction
// lives in its slot.
struct player_move {
  // Taken once per move from the player's flags; it chooses between ground friction with full
  // acceleration and the weaker air control.
  bool on_ground;
  // Set by AirMove after limiting to sv_maxspeed and read by Accelerate and AirAccelerate.
  // WaterMove works with its own local speed.
  float wishspeed;
};
player_move pm;

float FrameTime() { return static_cast<float>(host_delta); }
int Flags(const edict *e) { return static_cast<int>(e->v.flags); }
float MaxSpeed() { return Cvar_FloatByName("sv_maxspeed"); }

// The commands a client may run on the server, matched as whole words.
constexpr const char *client_commands[] = {
    "status", "god",  "notarget", "fly",   "name",  "noclip", "say",
    "say_team", "tell", "color",  "kill",  "pause", "spawn",  "begin",
    "prespawn", "kick", "ping",   "give",  "ban",
};

// The first word of text as the command line reads it.
bool IsClientCommand(const char *text) {
  // The line runs only up to its first line end: look no further.
  char line[CMD_LINE_SIZE];
  size_t n = 0;
  // One byte is kept back for the terminator, so an overlong line is cut and not written past the
  // buffer.
  while (text[n] && text[n] != '\n' && n + 1 < sizeof line) {
    line[n] = text[n];
    n++;
  }
  line[n] = 0;
  // A line without a word is refused. The word found is in scantoken, and the comparison ignores
  // case.
  if (!COM_ScanToken(line)) return false;
  for (const char *word : client_commands)
    if (!strcasecmp(scantoken, word)) return true;
  return false;
}

// Scales v down to max when it is longer; returns its (new) length.
float LimitLength(vec_xyz v, float length, float max) {
  // The caller passes the length it already has. A zero vector returns here before the division;
  // (300,400) with length 500 and max 320 is scaled by 0.64 to (192,256).
  if (length <= max) return length;
  Vec3_Scale(v, max / length, v);
  return max;
}

void ApplyFriction(edict *p) {
  float *vel = p->v.velocity;
  float speed = std::sqrt(vel[0] * vel[0] + vel[1] * vel[1]);
  // A player without horizontal speed has no direction to probe, and the divisions below would
  // fail.
  if (!speed) return;
  // Friction doubles at an edge: nothing under the box 16 units ahead.
  vec_xyz start = {p->v.origin[0] + vel[0] / speed * 16, p->v.origin[1] + vel[1] / speed * 16,
                   p->v.origin[2] + p->v.mins[2]};
  vec_xyz stop = {start[0], start[1], start[2] - 34};
  traceoutcome trace = SV_TraceMove(start, vec_zero, vec_zero, stop, TRACE_NOMONSTERS, p);
  float friction = Cvar_FloatByName("sv_friction");
  if (trace.fraction == 1) friction *= Cvar_FloatByName("edgefriction");

  float stopspeed = Cvar_FloatByName("sv_stopspeed");
  // Below sv_stopspeed the loss no longer shrinks with the speed, so the player comes to a full
  // stop. With stopspeed 100, friction 4 and a frame of 0.05, a speed of 300 falls to 240 and one
  // of 50 falls to 30.
  float control = speed < stopspeed ? stopspeed : speed;
  float newspeed = speed - FrameTime() * control * friction;
  if (newspeed < 0) newspeed = 0;
  Vec3_Scale(vel, newspeed / speed, vel);
}

void Accelerate(edict *p) {
  // Only the speed along the wish direction counts, so turning at full speed still accelerates.
  // The gain is capped at what is lacking: wishing 320 while moving at 300 that way adds at most
  // 20.
  float current = Vec3_Dot(p->v.velocity, host_client->wishdir);
  float add = pm.wishspeed - current;
  if (add <= 0) return;
  float amount = Cvar_FloatByName("sv_accelerate") * FrameTime() * pm.wishspeed;
  if (amount > add) amount = add;
  Vec3_MulAdd(p->v.velocity, amount, host_client->wishdir, p->v.velocity);
}

void AirAccelerate(edict *p, vec_xyz wishveloc) {
  float wish = Vec3_Normalize(wishveloc);
  // The cap of 30 limits how much speed can be gained along the wish direction, while the rate
  // below still uses the uncapped pm.wishspeed. A player flying forward at 300 gains nothing by
  // pushing forward, but can gain up to 30 sideways. wishveloc has been normalized in place and
  // serves as the direction.
  if (wish > 30) wish = 30;
  float add = wish - Vec3_Dot(p->v.velocity, wishveloc);
  if (add <= 0) return;
  float amount = Cvar_FloatByName("sv_accelerate") * pm.wishspeed * FrameTime();
  if (amount > add) amount = add;
  Vec3_MulAdd(p->v.velocity, amount, wishveloc, p->v.velocity);
}

void WaterMove(edict *p, const move_cmd &cmd) {
  vec_xyz forward, right, up, wishvel;
  AnglesToBasis(p->v.view_angle, forward, right, up);
  for (int i = 0; i < 3; i++) wishvel[i] = forward[i] * cmd.forward + right[i] * cmd.side;
  if (!cmd.forward && !cmd.side && !cmd.up)
    wishvel[2] -= 60;  // sinking
  else
    wishvel[2] += cmd.up;
  // The limit comes before the factor, so with sv_maxspeed 320 swimming reaches 224 at most.
  float wishspeed = LimitLength(wishvel, Vec3_Length(wishvel), MaxSpeed()) * 0.7f;

  float speed = Vec3_Length(p->v.velocity);
  float newspeed = 0;
  if (speed) {
    newspeed = speed - FrameTime() * speed * Cvar_FloatByName("sv_friction");
    if (newspeed < 0) newspeed = 0;
    Vec3_Scale(p->v.velocity, newspeed / speed, p->v.velocity);
  }
  // Water friction has been applied by now, so a player without a wish still slows down.
  if (!wishspeed) return;
  // Compared with the whole speed and not just the part along the wish, unlike on the ground.
  float add = wishspeed - newspeed;
  if (add <= 0) return;
  Vec3_Normalize(wishvel);
  float amount = Cvar_FloatByName("sv_accelerate") * wishspeed * FrameTime();
  if (amount > add) amount = add;
  Vec3_MulAdd(p->v.velocity, amount, wishvel, p->v.velocity);
}

void WaterJump(edict *p) {
  // teleport_time serves as the deadline of the jump. The jump also ends on leaving the water, and
  // this last call still sets the horizontal velocity.
  if (sv.time > p->v.teleport_time || !p->v.water_level) {
    p->v.flags = static_cast<float>(Flags(p) & ~FLAG_WATERJUMP);
    p->v.teleport_time = 0;
  }
  // The horizontal velocity is forced to move_dir each frame, whatever the client's keys say; the
  // vertical part is left alone.
  p->v.velocity[0] = p->v.move_dir[0];
  p->v.velocity[1] = p->v.move_dir[1];
}

void AltNoclipMove(edict *p, const move_cmd &cmd) {
  vec_xyz forward, right, up;
  AnglesToBasis(p->v.view_angle, forward, right, up);
  for (int i = 0; i < 3; i++) p->v.velocity[i] = forward[i] * cmd.forward + right[i] * cmd.side;
  // The up input works along the world's z axis and counts double. Velocity is replaced, not
  // accelerated, so releasing the keys stops the player at once.
  p->v.velocity[2] += 2 * cmd.up;
  LimitLength(p->v.velocity, Vec3_Length(p->v.velocity), MaxSpeed());
}

void AirMove(edict *p, const move_cmd &cmd) {
  vec_xyz forward, right, up, wishvel;
  // Uses the body angles and not the view angles. Their pitch is a third of the view's, so looking
  // up or down shortens a walker's horizontal wish only a little.
  AnglesToBasis(p->v.angles, forward, right, up);
  float fmove = cmd.forward;
  float smove = cmd.side;
  // No backing into the teleporter just left.
  if (sv.time < p->v.teleport_time && fmove < 0) fmove = 0;
  for (int i = 0; i < 3; i++) wishvel[i] = forward[i] * fmove + right[i] * smove;
  int type = static_cast<int>(p->v.move_type);
  // A walker cannot steer vertically; other types take the up input directly in place of the slope
  // of their view.
  wishvel[2] = type == MOVETYPE_WALKER ? 0 : cmd.up;

  Vec3_Copy(wishvel, host_client->wishdir);
  // wishdir keeps the unit direction, while wishvel keeps its length and is limited together with
  // pm.wishspeed.
  pm.wishspeed = Vec3_Normalize(host_client->wishdir);
  pm.wishspeed = LimitLength(wishvel, pm.wishspeed, MaxSpeed());

  if (type == MOVETYPE_GHOST) {
    Vec3_Copy(wishvel, p->v.velocity);
  } else if (pm.on_ground) {
    ApplyFriction(p);
    Accelerate(p);
  } else {
    AirAccelerate(p, wishvel);
  }
}

}  // namespace

bool SV_ReadMoveRecord(move_cmd *cmd) {
  move_record m;
  // The record is read into a local first, so a failed read leaves the command and the player as
  // they were.
  if (Proto_ReadMove(sv.protocol, &m) != PROTO_OK) return false;
  // The last 16 delays are kept in a ring indexed by the running count.
  host_client->ping_times[host_client->num_pings % 16] = static_cast<float>(sv.time - m.time);
  host_client->num_pings++;
  edict *p = host_client->player;
  Vec3_Copy(m.angles, p->v.view_angle);
  cmd->forward = static_cast<float>(m.forwardmove);
  cmd->side = static_cast<float>(m.sidemove);
  cmd->up = static_cast<float>(m.upmove);
  p->v.button_attack = static_cast<float>(m.buttons & 1);
  p->v.button_jump = static_cast<float>((m.buttons & 2) >> 1);
  // Only a nonzero impulse is stored, so a following move without one does not erase an impulse
  // that is still waiting.
  if (m.impulse) p->v.impulse = static_cast<float>(m.impulse);
  return true;
}

// Returns 1 once the queue is empty and 0 when the client has to go; removing it is left to
// SV_ProcessClients. Several moves in one frame overwrite each other in cmd, but each still adds
// its ping sample.
int SV_ReadClientMessage() {
  for (;;) {
    int got = NET_GetMessage(host_client->netconnection);
    if (got == -1) {
      Sys_Echo("SV_ReadClientMessage: NET_GetMessage failed\n");
      return 0;
    }
    if (got == 0) return 1;
    MSG_BeginGet();
    for (bool more = true; more;) {
      // Tested before each command, because the text command just run may have ended this client's
      // connection.
      if (!host_client->active) return 0;  // a command dropped the client
      if (msg_getbad) {
        Sys_Echo("SV_ReadClientMessage: badread\n");
        return 0;
      }
      int c = MSG_GetChar();
      switch (c) {
        case -1:  // the end of this message
          more = false;
          break;
        case clc_noop:
          break;
        case clc_disconnect:
          return 0;
        case clc_movement:
          if (!SV_ReadMoveRecord(&host_client->cmd)) {
            Sys_Echo("SV_ReadClientMessage: badread\n");
            return 0;
          }
          break;
        case clc_textcmd: {
          const char *text = MSG_GetString();
          if (msg_getbad) break;  // reported above; a cut text never runs
          if (IsClientCommand(text))
            Cmd_RunLine(text, CmdOrigin_Client);
          else
            Con_DevMessage(DEVFLAG_SERVER, "%s tried to %s\n", host_client->name, text);
          break;
        }
        default:
          Sys_Echo("SV_ReadClientMessage: unknown command char\n");
          return 0;
      }
    }
  }
}

void SV_ApplyPlayerMove() {
  edict *p = sv_player;
  if (static_cast<int>(p->v.move_type) == MOVETYPE_STILL) return;
  pm.on_ground = Flags(p) & FLAG_ONGROUND;

  // The view kick decays.
  float kick = Vec3_Normalize(p->v.punch_angle) - 10 * FrameTime();
  if (kick < 0) kick = 0;
  Vec3_Scale(p->v.punch_angle, kick, p->v.punch_angle);

  if (p->v.health <= 0) return;

  vec_xyz view;
  Vec3_Add(p->v.view_angle, p->v.punch_angle, view);
  p->v.angles[2] = V_RollFromVelocity(p->v.angles, p->v.velocity) * 4;
  // While fix_angle is set, the body's pitch and yaw stay as they are and do not follow the
  // client. Otherwise a view pitch of 30 gives a body pitch of -10.
  if (!p->v.fix_angle) {
    p->v.angles[0] = -view[0] / 3;
    p->v.angles[1] = view[1];
  }

  const move_cmd &cmd = host_client->cmd;
  int type = static_cast<int>(p->v.move_type);
  // The order sets the priority: a water jump overrides all input, and a no-clip player in water
  // does not swim.
  if (Flags(p) & FLAG_WATERJUMP) {
    WaterJump(p);
  } else if (type == MOVETYPE_GHOST && Cvar_FloatByName("sv_altnoclip") != 0) {
    AltNoclipMove(p, cmd);
  } else if (p->v.water_level >= 2 && type != MOVETYPE_GHOST) {
    WaterMove(p, cmd);
  } else {
    AirMove(p, cmd);
  }
}

void SV_ProcessClients() {
  for (int i = 0; i < svs.maxclients; i++) {
    host_client = &svs.clients[i];
    if (!host_client->active) continue;
    sv_player = host_client->player;
    if (!SV_ReadClientMessage()) {
      Host_RemoveClient(0);
      continue;
    }
    if (!host_client->spawned) {
      // Moves sent before the spawn are wiped, so the player does not start out with an old
      // command.
      std::memset(&host_client->cmd, 0, sizeof host_client->cmd);
      continue;
    }
    // With a single client slot, movement waits while the keys go to something other than the
    // game.
    if (!sv.paused && (svs.maxclients > 1 || key_dest == key_game)) SV_ApplyPlayerMove();
  }
}

void SV_ComputeIdealPitch(edict *p) {
  if (!(Flags(p) & FLAG_ONGROUND)) return;
  double yaw = p->v.angles[1] * M_PI * 2 / 360;
  float cosval = static_cast<float>(std::cos(yaw));
  float sinval = static_cast<float>(std::sin(yaw));
  float z[6];
  for (int i = 0; i < 6; i++) {
    // The six probes lie 36 to 96 units ahead in steps of 12, and each drops 160 units from eye
    // height.
    vec_xyz top = {p->v.origin[0] + cosval * (i + 3) * 12, p->v.origin[1] + sinval * (i + 3) * 12,
                   p->v.origin[2] + p->v.view_offset[2]};
    vec_xyz bottom = {top[0], top[1], top[2] - 160};
    traceoutcome trace = SV_TraceMove(top, vec_zero, vec_zero, bottom, TRACE_NOMONSTERS, p);
    if (trace.allsolid || trace.fraction == 1) return;  // looking at a wall or over a drop
    z[i] = top[2] + trace.fraction * (bottom[2] - top[2]);
  }
  int dir = 0;
  int steps = 0;
  for (int j = 1; j < 6; j++) {
    // Height differences are cut to whole units, so a rise of less than one unit counts as flat.
    int step = static_cast<int>(z[j] - z[j - 1]);
    if (step == 0) continue;
    if (dir && step != dir) return;  // uneven ground
    steps++;
    dir = step;
  }
  if (!dir) {
    p->v.ideal_pitch = 0;
    return;
  }
  // One step alone is not taken for a slope and the earlier pitch stays. Five equal rises of 8
  // with a scale of 0.8 give -6.4.
  if (steps < 2) return;
  p->v.ideal_pitch = -dir * Cvar_FloatByName("sv_idealpitchscale");
}
