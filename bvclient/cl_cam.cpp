// The spectator camera.  Attack switches between free flight and tracking;
// while tracking, jump moves on to the next player.  The server follows the
// tracked player ("ptrack"); the client keeps a camera position from which
// the player is visible, searching a new one when the view is blocked for
// a tenth of a second, and moves the spectator there (clc_tmove).
#include "bvclient/cl_cam.h"

#include <cmath>
#include <cstring>

#include "bvclient/bv_ents.h"
#include "bvclient/pmove.h"
#include "core/cvar.h"
#include "core/console.h"
#include "core/host.h"
#include "core/mathlib.h"

// Steers a spectator's view around a tracked player. Cam_Track runs while a command is built: it
// checks the camera position, searches for another when needed and overrides the movement and
// view. Cam_FinishMove runs afterwards and turns attack and jump presses into a change of mode or
// target. They share cam_autocam, which says whether tracking is wanted, and cam_locked, which
// says whether a position has been found. Cam_Lock picks a target but clears cam_locked, so the
// next Cam_Track has to find a position for it.
int32_t cam_autocam;
int32_t cam_locked;
int32_t cam_track;
float cam_desired_position[3];
double cam_lastgood;
int32_t cam_oldbuttons;
cvar *cl_hightrack, *cl_chasecam;

enum { BUTTON_ATTACK = 1, BUTTON_JUMP = 2 };

// Must stay above the starting best of 1000 in Cam_InitFlyby, so that a rejected direction can't
// win.
static constexpr float kUnusable = 9999;

void Cam_RegisterVars() {
  cl_hightrack = Cvar_Declare("cl_hightrack", "0", 0);
  cl_chasecam = Cvar_Declare("cl_chasecam", "0", 0);
}

static int CvarOn(const cvar *v) { return v && v->number != 0; }

// A player the camera can follow.
static int Trackable(int slot) {
  const playerslot &p = cl.players[slot];
  return p.name[0] && !p.spectator;
}

static int Chasing() { return cam_autocam && cam_locked && CvarOn(cl_chasecam); }

int Cam_DrawViewModel() { return !cl.spectator || Chasing(); }

// The chase view sits at the tracked player's origin, so that player's model would surround the
// camera.
int Cam_DrawPlayer(int slot) { return !(cl.spectator && Chasing() && slot == cam_track); }

int Cam_AutoCamState() { return cam_autocam; }

int Cam_TrackedSlot() { return cam_track; }

void Cam_Reset() {
  cam_autocam = CAM_NONE;
  cam_track = 0;
}

void Cam_Lock(int slot) {
  CL_StringCmd(1, "ptrack %i", slot);
  cam_track = slot;
  cam_locked = 0;
  CL_StatusBarChanged();
}

// Does nothing in free flight, so no needless ptrack is sent.
void Cam_Unlock() {
  if (!cam_autocam) return;
  CL_StringCmd(1, "ptrack");
  cam_autocam = CAM_NONE;
  cam_locked = 0;
  CL_StatusBarChanged();
}

// Angles are cut to whole degrees and brought into 0 to 360, with upward pitch positive. For (3,
// -2, 0) the yaw of -33.69 becomes -33, then 327. A vertical vector has no yaw and is handled
// apart.
void VectorToAngles(const float vec[3], float angles[3]) {
  float yaw, pitch;
  if (vec[0] == 0 && vec[1] == 0) {
    yaw = 0;
    pitch = vec[2] > 0 ? 90 : 270;
  } else {
    yaw = float(int(std::atan2(vec[1], vec[0]) * 180 / M_PI));
    if (yaw < 0) yaw += 360;
    float forward = std::sqrt(vec[0] * vec[0] + vec[1] * vec[1]);
    pitch = float(int(std::atan2(vec[2], forward) * 180 / M_PI));
    if (pitch < 0) pitch += 360;
  }
  angles[0] = pitch;
  angles[1] = yaw;
  angles[2] = 0;
}

static float Distance(const float a[3], const float b[3]) {
  float d[3];
  Vec3_Sub(a, b, d);
  return Vec3_Length(d);
}

// A box trace that arrives, out of water.
static int Reaches(const float from[3], const float to[3]) {
  pmtrace trace = PM_PlayerTrace(from, to);
  return trace.fraction == 1 && !trace.inwater;
}

// Traces up to 800 units from the player and takes the point where the trace stops as the
// candidate. With checkvis the spectator must reach that point in a straight line, and the result
// is the distance from the spectator instead of from the player, so the search favours the
// shortest move.
float Cam_TryFlyby(const playerinfo *self, const playerinfo *player, float dir[3], int checkvis) {
  VectorToAngles(dir, pmove.angles);
  Vec3_Normalize(dir);
  float end[3];
  Vec3_MulAdd(player->origin, 800, dir, end);
  pmtrace trace = PM_PlayerTrace(player->origin, end);
  if (trace.inwater) return kUnusable;
  // From here on dir holds a position, no longer a direction.
  Vec3_Copy(trace.endpos, dir);
  float length = Distance(trace.endpos, player->origin);
  if (length < 32 || length > 800) return kUnusable;
  if (checkvis) {
    if (!Reaches(self->origin, dir)) return kUnusable;
    length = Distance(dir, self->origin);
  }
  return length;
}

int Cam_InitFlyby(const playerinfo *self, const playerinfo *player, int checkvis) {
  // Pitch is dropped so that the directions stay level when the player looks up or down.
  float angles[3] = {0, player->viewangles[1], player->viewangles[2]};
  float f[3], r[3], u[3];
  AnglesToBasis(angles, f, r, u);
  // The directions in the order they are tried, as multiples of forward,
  // right and up.
  static const int8_t kDirections[12][3] = {
      {1, 1, 1}, {1, -1, 1}, {1, 1, 0},  {1, -1, 0},  {1, 0, 1}, {1, 0, -1},
      {-1, 1, 1}, {-1, -1, 1}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0},
  };
  float best = 1000, best_position[3] = {};
  for (const int8_t *d : kDirections) {
    float dir[3];
    for (int i = 0; i < 3; i++) dir[i] = d[0] * f[i] + d[1] * r[i] + d[2] * u[i];
    float result = Cam_TryFlyby(self, player, dir, checkvis);
    // On equal distances the earlier direction stays.
    if (result < best) {
      best = result;
      Vec3_Copy(dir, best_position);
    }
  }
  // A failed search leaves cam_locked and the old position as they were.
  if (best >= 1000) return 0;
  cam_locked = 1;
  Vec3_Copy(best_position, cam_desired_position);
  return 1;
}

// Among equal scores the lowest slot is chosen, but a locked target is left only for a strictly
// higher one: tracking a player with 10 frags, another's 10 changes nothing and 11 switches.
void Cam_CheckHighTarget() {
  int best = -1, most = -9999;
  for (int i = 0; i < MAX_CLIENTS; i++)
    if (Trackable(i) && cl.players[i].frags > most) {
      most = cl.players[i].frags;
      best = i;
    }
  if (best < 0) {
    Cam_Unlock();
    return;
  }
  if (!cam_locked || cl.players[cam_track].frags < most) Cam_Lock(best);
}

// The spectator's new position, sent reliably.
static void Cam_SendMove(const float position[3]) {
  sizebuf *m = &cls.netchan.message;
  MSG_PutByte(m, clc_tmove);
  for (int i = 0; i < 3; i++) MSG_PutCoord(m, position[i]);
}

void Cam_Track(movecmd *cmd) {
  if (!cl.spectator) return;
  if (CvarOn(cl_hightrack) && !cam_locked) Cam_CheckHighTarget();
  if (!cam_autocam || cls.state != ca_active) return;
  if (cam_locked && !Trackable(cam_track)) {
    // Cleared first so that Cam_CheckHighTarget locks a new player without comparing against the
    // frags of the slot that is no longer trackable.
    cam_locked = 0;
    if (CvarOn(cl_hightrack))
      Cam_CheckHighTarget();
    else
      Cam_Unlock();
    return;
  }

  clientframe &frame = cl.frames[cls.netchan.incoming_sequence & UPDATE_MASK];
  playerinfo *player = &frame.players[cam_track];
  playerinfo *self = &frame.players[cl.playernum];

  // The 16 unit minimum also rejects the player's own origin, which the chase camera stores as the
  // desired position, so a fly-by is searched once chasing is turned off.
  if (cam_locked && Reaches(player->origin, cam_desired_position) &&
      Distance(player->origin, cam_desired_position) >= 16) {
    cam_lastgood = host_realclock;
  } else if (!cam_locked || host_realclock - cam_lastgood >= 0.1) {
    // Prefers a place the spectator can reach directly and otherwise accepts one clear only from
    // the player. The timer restarts even on failure, so a locked camera waits another tenth of a
    // second before searching again.
    if (!Cam_InitFlyby(self, player, 1)) Cam_InitFlyby(self, player, 0);
    cam_lastgood = host_realclock;
  }
  if (!cam_locked) return;

  // The camera is moved by clc_tmove, so the user's own movement must not be added to it.
  cmd->forward = cmd->side = cmd->up = 0;
  if (CvarOn(cl_chasecam)) {
    Vec3_Copy(player->viewangles, cl.viewangles);
    Vec3_Copy(player->origin, cam_desired_position);
    if (std::memcmp(cam_desired_position, self->origin, sizeof cam_desired_position)) {
      Cam_SendMove(cam_desired_position);
      // Also recorded in the received frame, so a further command built on the same frame doesn't
      // send the position again.
      Vec3_Copy(cam_desired_position, self->origin);
    }
    self->weaponframe = player->weaponframe;
    return;
  }
  // Shifts of 16 units or less are applied locally without a message.
  if (Distance(cam_desired_position, self->origin) > 16) Cam_SendMove(cam_desired_position);
  Vec3_Copy(cam_desired_position, self->origin);
  float look[3];
  Vec3_Sub(player->origin, cam_desired_position, look);
  VectorToAngles(look, cl.viewangles);
  // View pitch has the opposite sign to VectorToAngles: a look vector of (4, 0, -3) gives 324,
  // which becomes -324, the same as 36.
  cl.viewangles[0] = -cl.viewangles[0];
}

void Cam_FinishMove(movecmd *cmd) {
  if (cls.state != ca_active || !cl.spectator) return;

  if (cmd->buttons & BUTTON_ATTACK) {
    // A held attack button counts once, and jump is ignored until it is released.
    if (cam_oldbuttons & BUTTON_ATTACK) return;
    cam_oldbuttons |= BUTTON_ATTACK;
    // The first press goes from 0 to CAM_TRACK and on to choosing a player. The next makes it 2,
    // still nonzero as Cam_Unlock requires, and that call resets it to free flight.
    if (++cam_autocam > CAM_TRACK) {
      Cam_Unlock();
      Vec3_Copy(cl.viewangles, cmd->angles);
      return;
    }
  } else {
    cam_oldbuttons &= ~BUTTON_ATTACK;
    if (!cam_autocam) return;
  }
  if (CvarOn(cl_hightrack)) {
    Cam_CheckHighTarget();
    return;
  }

  // Without a lock no jump is needed and a player is chosen at once.
  if (cam_locked) {
    if (!(cmd->buttons & BUTTON_JUMP)) {
      cam_oldbuttons &= ~BUTTON_JUMP;
      return;
    }
    if (cam_oldbuttons & BUTTON_JUMP) return;  // once per press
    cam_oldbuttons |= BUTTON_JUMP;
  }

  // A jump starts at the slot after the tracked one, wrapping from the last to 0 and reaching the
  // current player last. Without a lock the search starts at cam_track itself, so the earlier
  // target is retaken if it is still trackable.
  int start = cam_locked ? (cam_track + 1) % MAX_CLIENTS : cam_track;
  int i = start;
  do {
    if (Trackable(i)) {
      Cam_Lock(i);
      return;
    }
    i = (i + 1) % MAX_CLIENTS;
  } while (i != start);
  if (Trackable(cam_track)) {
    Cam_Lock(cam_track);
    return;
  }
  Con_PlainMessage("No target found ...\n");
  // Back to free flight, so the search and its message don't repeat with every command.
  cam_autocam = CAM_NONE;
  cam_locked = 0;
}
