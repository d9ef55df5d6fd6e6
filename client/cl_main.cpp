// The client's connection and frame: start-up, level reset, connecting and
// disconnecting, the signon answers, sending the move and the reliable
// text, reading the server's messages and placing the entities for drawing.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "client/demo.h"
#include "client/input.h"
#include "client/tent.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/random.h"
#include "core/zone.h"
#include "net/gamespy.h"
#include "net/net.h"
#include "platform/settings.h"
#include "render_sw/render.h"
#include "render_sw/screen.h"
#include "render_sw/vid.h"
#include "sim/model.h"
#include "sim/server.h"
#include "sound/sound.h"

// Keeps the client's connection and level state and drives its frame. CL_WriteToServer sends the
// move and then the reliable text, while CL_ReadFromServer advances the clock, parses the waiting
// messages and places the entities for drawing. Both take their input or drop their output
// differently when a demo plays, as cls.demoplayback tells them. cls lasts across levels, while cl
// and the entity tables are rebuilt by CL_ResetLevelState. CL_Startup must run before the rest,
// since it creates the reliable buffer and the settings that the other functions use without
// testing them.
client_session cls;
client_level cl;

// Points into level memory, so it is good only until that memory is freed; CL_ResetLevelState
// allocates a new table of cl_entitymax entries.
client_entity *cl_entities;
int32_t cl_entitymax;
client_entity cl_statics[CL_MAX_STATICS];
// Fragments are handed out from a list that starts at cl.free_efrags and is linked through
// entnext.
efrag cl_efragpool[CL_MAX_EFRAGS];
dyn_light cl_dynlights[CL_MAX_DLIGHTS];
light_style cl_styles[CL_MAX_LIGHTSTYLES];
// Rebuilt from the start by each CL_PlaceEntities call; only the first cl_visiblecount entries are
// current.
client_entity *cl_visible[CL_MAX_VISIBLE];
int32_t cl_visiblecount;

cvar *cl_name, *cl_color, *cl_upspeed, *cl_forwardspeed, *cl_backspeed, *cl_sidespeed,
    *cl_movespeedkey, *cl_yawspeed, *cl_pitchspeed, *cl_anglespeedkey, *cl_fullpitch, *cl_shownet,
    *cl_nolerp, *lookspring, *lookstrafe, *sensitivity, *m_pitch, *m_yaw, *m_forward, *m_side,
    *cl_ogg_music, *cl_wav_music;

// Toggled by the flashlight command. A level reset does not clear it, so the light stays on across
// levels.
static int32_t cl_flashlight;
// A signon stage whose answers did not fit in the reliable buffer: they go
// out as soon as the buffer has been sent (0 when none waits).
static int32_t cl_signon_waiting;

void CL_ChatStateChanged() {}

// ---------------------------------------------------------------------------
// Level state

void CL_ResetLevelState() {
  // A local server owns the level memory and has freed it already.
  if (!sv.active) Host_FreeLevelMemory();
  // Clears the old pointers and message times too, so nothing still refers to the freed level
  // memory.
  cl = client_level{};
  // Unsent text and a waiting signon stage belong to the old level, so both are dropped together.
  SZ_Reset(&cls.message);
  cl_signon_waiting = 0;
  std::memset(cl_efragpool, 0, sizeof cl_efragpool);
  std::memset(cl_dynlights, 0, sizeof cl_dynlights);
  std::memset(cl_styles, 0, sizeof cl_styles);
  std::memset(cl_statics, 0, sizeof cl_statics);
  CL_ResetTempEntities();
  V_ResetView();
  cl_visiblecount = 0;

  int count = static_cast<int>(Cvar_FloatByName("max_edicts"));
  // The setting is forced into the range the client supports, so an extreme value can neither
  // leave too small a table nor ask for an oversized one.
  if (count < CL_MIN_ENTITIES) count = CL_MIN_ENTITIES;
  if (count > CL_MAX_ENTITIES) count = CL_MAX_ENTITIES;
  cl_entitymax = count;
  // Must follow the freeing of level memory above, or the new table would be released with it.
  cl_entities = static_cast<client_entity *>(
      Hunk_Alloc(static_cast<int>(sizeof(client_entity)) * count, "cl_entities"));

  // Chains the whole pool into the free list: entry 0 points to 1, and so on, with a null after
  // the last.
  cl.free_efrags = cl_efragpool;
  for (int i = 0; i < CL_MAX_EFRAGS - 1; i++) cl_efragpool[i].entnext = &cl_efragpool[i + 1];
  cl_efragpool[CL_MAX_EFRAGS - 1].entnext = nullptr;
}

// ---------------------------------------------------------------------------
// Connection

void CL_EstablishConnection(const char *host) {
  // A dedicated server has no client to connect, and a playing demo must be ended before a
  // connection is made.
  if (cls.state == ca_serveronly) return;
  if (cls.demoplayback) return;
  CL_CloseConnection();
  cls.netcon = NET_OpenConnection(host);
  if (!cls.netcon) Host_Error("CL_Connect: connect failed\n");
  Con_DevMessage(DEVFLAG_NET, "CL_EstablishConnection: connected to %s\n", host);
  // A real connection ends the start-up demo loop.
  cls.demonum = -1;
  cls.state = ca_online;
  cls.signon = 0;
  // The first reliable message the server receives is harmless.
  MSG_PutByte(&cls.message, clc_noop);
}

// Ends whichever source is active, a demo or a server, and puts the session fields back to their
// idle values. CL_PlayDemo_f and CL_EstablishConnection both call it to start from that state.
void CL_CloseConnection() {
  if (cls.state == ca_serveronly) return;
  S_CancelAllSounds(1);
  if (cls.demoplayback) {
    CL_EndDemoPlayback();
  } else if (cls.state == ca_online) {
    // Recording stops while the session is still online, so the demo gets its closing record and
    // its file is closed.
    if (cls.demorecording) CL_StopRecording();
    Con_DevMessage(DEVFLAG_NET, "Sending clc_disconnect\n");
    // Unsent reliable text is thrown away so the message holds just the disconnect byte. It goes
    // out unreliably because the connection is closed right after, with no time to wait for an
    // acknowledgement.
    SZ_Reset(&cls.message);
    MSG_PutByte(&cls.message, clc_disconnect);
    NET_PostUnreliable(cls.netcon, &cls.message);
    SZ_Reset(&cls.message);
    NET_CloseConnection(cls.netcon);
    cls.netcon = nullptr;
    cls.state = ca_offline;
    // The state is already offline and the connection pointer cleared, so a nested call to this
    // function would skip this branch.
    if (sv.active) Host_ShutdownServer(0);
  }
  cls.demoplayback = 0;
  cls.timedemo = 0;
  cl_signon_waiting = 0;
  key_dest = key_game;
  cls.signon = 0;
  cl.intermission = 0;
}

void CL_DisconnectCommand() {
  if (cls.state == ca_online) Con_PlainMessage("*** Disconnected from server *** \n");
  CL_CloseConnection();
  // Covers a local server that is still running when the close above did not end it, as when the
  // client was offline or playing a demo.
  if (sv.active) Host_ShutdownServer(0);
}

// ---------------------------------------------------------------------------
// The reliable buffer and the signon answers

int CL_RoomForText(const char *what, int length) {
  // The clc_textcmd byte, the text and its NUL.
  if (cls.message.used + length + 2 <= cls.message.capacity) return 1;
  Con_PlainMessage("%s: reliable message full, text dropped\n", what);
  return 0;
}

// Takes the text's length plus two bytes, for the command byte and the NUL. It makes no room test,
// so the caller must have counted those bytes first.
static void PutText(const char *text) {
  MSG_PutByte(&cls.message, clc_textcmd);
  MSG_PutString(&cls.message, text);
}

// The answer texts of a stage into texts[], their count.
static int SignonAnswers(int stage, char texts[3][CL_RELIABLE_SIZE]) {
  switch (stage) {
    case 1:
      Str_Assign(texts[0], "prespawn");
      return 1;
    case 2: {
      char name[CL_SIGNON_NAME_MAX + 1];
      Str_AssignBounded(name, cl_name->text, sizeof name);
      Com_sprintf(texts[0], CL_RELIABLE_SIZE, "name \"%s\"\n", name);
      // One setting packs two colours, the first in the bits above the low four. A value of 77 is
      // 4 * 16 + 13 and is sent as "color 4 13".
      Com_sprintf(texts[1], CL_RELIABLE_SIZE, "color %i %i\n", cl_color->integer >> 4,
                  cl_color->integer & 15);
      // The spawn arguments are cut so that all three fit one empty buffer.
      int room = CL_RELIABLE_SIZE - 2 * 2 - static_cast<int>(std::strlen(texts[0])) -
                 static_cast<int>(std::strlen(texts[1])) - 2 - 6;
      char spawn[CL_SPAWNPARMS_SIZE];
      // Room is what remains after the two finished texts, two extra bytes for each of the three,
      // and the six characters of "spawn ". With the name "player" and colour 0 the texts take 14
      // and 10 bytes, so the arguments may use the buffer size less 36. The added 1 is for the
      // NUL.
      Str_AssignBounded(spawn, cls.spawnparms, static_cast<size_t>(room) + 1);
      Com_sprintf(texts[2], CL_RELIABLE_SIZE, "spawn %s", spawn);
      return 3;
    }
    case 3:
      Str_Assign(texts[0], "begin");
      return 1;
    default:
      return 0;
  }
}

// Queues the answers of a stage when they all fit; 0 when they must wait.
static int QueueSignonAnswers(int stage) {
  // Shared by all calls, so the texts last only until the next one.
  static char texts[3][CL_RELIABLE_SIZE];
  int count = SignonAnswers(stage, texts);
  int need = 0;
  for (int i = 0; i < count; i++) need += static_cast<int>(std::strlen(texts[i])) + 2;
  // All the answers of a stage go in or none do. A partial set would be queued a second time when
  // CL_WriteToServer tries the stage again.
  if (cls.message.used + need > cls.message.capacity) return 0;
  for (int i = 0; i < count; i++) PutText(texts[i]);
  return 1;
}

void CL_SignonReply() {
  Con_DevMessage(DEVFLAG_NET, "CL_SignonReply: %i\n", cls.signon);
  switch (cls.signon) {
    case 1:
    case 2:
    case 3:
      // The server still needs these answers, so a stage that does not fit is remembered rather
      // than dropped.
      if (!QueueSignonAnswers(cls.signon)) cl_signon_waiting = cls.signon;
      if (cls.signon == 3 && (Con_DeveloperMask() & DEVFLAG_MEMORY)) Hunk_Print(false);
      break;
    case 4:
      // Stage 4 needs no answer: the client is in the game and the loading screen can go.
      SCR_LoadingEnd();
      break;
  }
}

// ---------------------------------------------------------------------------
// The frame

void CL_WriteToServer() {
  if (cls.state != ca_online) return;
  // Moves are sent only once signon is complete. The keyboard move comes first because
  // CL_BuildMove clears the record, which would wipe out any mouse or joystick input added
  // earlier.
  if (cls.signon == 4) {
    move_cmd cmd;
    CL_BuildMove(&cmd);
    IN_AccumulateMove(&cmd);
    CL_SendMove(&cmd);
    if (cls.state != ca_online) return;  // the send closed the connection
  }
  if (cls.demoplayback) {
    // There is no server to receive the text, and without this the buffer would fill up during a
    // long demo.
    SZ_Reset(&cls.message);
    return;
  }
  if (!cls.message.used) return;
  // The text stays in the buffer and is tried again next frame.
  if (!NET_ReadyToSend(cls.netcon)) {
    Con_DevMessage(DEVFLAG_NET, "CL_WriteToServer: can't send\n");
    return;
  }
  if (NET_SendMessage(cls.netcon, &cls.message) == -1)
    Host_Error("CL_WriteToServer: lost server connection");
  SZ_Reset(&cls.message);
  // The buffer has just been emptied, so a waiting stage gets its best chance here. Its answers
  // are sent by a later call.
  if (cl_signon_waiting && QueueSignonAnswers(cl_signon_waiting)) cl_signon_waiting = 0;
}

// Returns the next message worth parsing, or the code of the source when there is none: 0 for
// nothing waiting, -1 for a lost connection. Keepalives are swallowed here, so they reach neither
// the parser nor a recorded demo.
int CL_FetchMessage() {
  if (cls.demoplayback) return CL_ReadDemoMessage();
  int result;
  for (;;) {
    result = NET_GetMessage(cls.netcon);
    if (result != 1 && result != 2) return result;
    if (net_message.used == 1 && net_message.bytes[0] == svc_nop) {
      Con_PlainMessage("<-- server to client keepalive\n");
      continue;
    }
    break;
  }
  // The message is recorded before parsing, while it is still as it was received.
  if (cls.demorecording) CL_AppendDemoMessage();
  return result;
}

void CL_ReadFromServer() {
  if (cls.state != ca_online) return;
  // CL_FadeDynLights uses the difference between the two times as its step. The clock must advance
  // before the loop, because CL_ReadDemoMessage compares it with the last message time to decide
  // whether a record is due.
  cl.oldtime = cl.time;
  cl.time += host_delta;
  for (;;) {
    int result = CL_FetchMessage();
    if (result == -1) Host_Error("CL_ReadFromServer: lost server connection");
    if (result == 0) break;
    cl.last_received_message = static_cast<float>(host_realclock);
    CL_ParseServerMessage();
    // A message can end the session, after which there is no source left to read.
    if (cls.state != ca_online) break;
  }
  if (cl_shownet->number != 0) Con_PlainMessage("\n");
  // Placement waits until every pending message is parsed, so it works from the newest positions.
  CL_PlaceEntities();
  CL_BuildBeamEntities();
}

// ---------------------------------------------------------------------------
// Interpolation and entity placement

float CL_LerpFraction() {
  // Slot 0 holds the newest message time and slot 1 the one before; the result says how far the
  // client clock has moved between them. It may also correct cl.time, so callers must take the
  // fraction before they use the clock.
  double gap = cl.mtime[0] - cl.mtime[1];
  // Without interpolation the clock jumps to the newest message and entities stand at their latest
  // positions. An equal pair of times must come this way too, or the division below would be by
  // zero.
  if (gap == 0 || cl_nolerp->number != 0 || cls.timedemo || sv.active) {
    cl.time = cl.mtime[0];
    return 1;
  }
  // A long gap is shortened so that movement is not spread over it. With messages at 9.5 and 10.0
  // the start becomes 9.9, and a clock at 9.95 gives 0.5.
  if (gap > 0.1) {
    cl.mtime[1] = cl.mtime[0] - 0.1;
    gap = 0.1;
  }
  double frac = (cl.time - cl.mtime[1]) / gap;
  // The fraction is held to 0 through 1, but the clock is pulled back only when it strays by more
  // than a hundredth of the gap. With a gap of 0.1, a clock 0.0005 past the newest message gives
  // 1.005 and is left alone; one 0.002 past gives 1.02 and is reset.
  if (frac < 0) {
    if (frac < -0.01) cl.time = cl.mtime[1];
    frac = 0;
  } else if (frac > 1) {
    if (frac > 1.01) cl.time = cl.mtime[0];
    frac = 1;
  }
  return static_cast<float>(frac);
}

// The shorter way from a to b in degrees.
static float AngleDelta(float a, float b) {
  // From 350 to 10 the plain difference is -340, which becomes 20, so a turn through zero does not
  // spin the long way round.
  float d = b - a;
  if (d > 180) {
    d -= 360;
  } else if (d < -180) {
    d += 360;
  }
  return d;
}

// The lights are claimed under the entity's number, so an entity has one light at a time. When
// several light effects are set, each claim resets the same slot and the last one tested decides:
// dim light replaces a muzzle flash.
static void PlaceEntityLights(int number, client_entity *ent) {
  if (ent->effects & EF_PARTICLEFIELD) R_NormalShellParticles(ent);
  if (ent->effects & EF_MUZZLEFLASH) {
    dyn_light *dl = CL_ClaimDynLight(number);
    vec_xyz forward, right, up;
    AnglesToBasis(ent->angles, forward, right, up);
    Vec3_Copy(ent->origin, dl->origin);
    dl->origin[2] += 16;
    // Puts the flash 16 units above the origin and 18 ahead, along the way the entity faces.
    Vec3_MulAdd(dl->origin, 18, forward, dl->origin);
    // The random part adds 0 to 31, so the radius flickers between 200 and 231.
    dl->radius = static_cast<float>(200 + (Sys_Random() & 31));
    dl->minlight = 32;
    dl->die = static_cast<float>(cl.time + 0.1);
  }
  if (ent->effects & EF_BRIGHTLIGHT) {
    dyn_light *dl = CL_ClaimDynLight(number);
    Vec3_Copy(ent->origin, dl->origin);
    dl->origin[2] += 16;
    dl->radius = static_cast<float>(400 + (Sys_Random() & 31));
    // Expires almost at once: the light lasts only while the effect is set and each placement
    // claims it again. The muzzle flash above gets a tenth of a second instead, so it outlives a
    // short frame.
    dl->die = static_cast<float>(cl.time + 0.001);
  }
  if (ent->effects & EF_DIMLIGHT) {
    dyn_light *dl = CL_ClaimDynLight(number);
    Vec3_Copy(ent->origin, dl->origin);
    dl->radius = static_cast<float>(200 + (Sys_Random() & 31));
    dl->die = static_cast<float>(cl.time + 0.001);
  }
}

static void PlaceEntityTrail(int number, client_entity *ent, const vec_xyz oldorg) {
  // The order is a priority, since the first matching flag ends the search. A model with both the
  // gib and rocket flags leaves the gib trail and gets no rocket light.
  static const struct {
    int32_t flag;
    int trail;
  } kTrails[] = {
      {MF_GIB, 2},    {MF_ZOMGIB, 4},  {MF_TRACER, 3},  {MF_TRACER2, 5},
      {MF_ROCKET, 0}, {MF_GRENADE, 1}, {MF_TRACER3, 6},
  };
  int flags = ent->model->flags;
  for (const auto &t : kTrails) {
    if (!(flags & t.flag)) continue;
    R_TrailParticles(oldorg, ent->origin, t.trail);
    if (t.flag == MF_ROCKET) {
      dyn_light *dl = CL_ClaimDynLight(number);
      Vec3_Copy(ent->origin, dl->origin);
      dl->radius = 200;
      dl->die = static_cast<float>(cl.time + 0.01);
    }
    return;
  }
}

void CL_PlaceEntities() {
  // Comes first because it may move cl.time, which the spin and the light lifetimes below depend
  // on.
  float frac = CL_LerpFraction();
  cl_visiblecount = 0;
  for (int i = 0; i < 3; i++)
    cl.velocity[i] = cl.mvelocity[1][i] + frac * (cl.mvelocity[0][i] - cl.mvelocity[1][i]);

  // The effect is added again after each round of messages, since parsing may have replaced the
  // entity's effects. The range test keeps the view entity number inside the table.
  if (cl_flashlight && cl.viewentity > 0 && cl.viewentity < cl_entitymax)
    cl_entities[cl.viewentity].effects |= EF_BRIGHTLIGHT;

  // In a demo the view follows the recorded angles, blended along the shorter way, and overrides
  // what the local keys did.
  if (cls.demoplayback) {
    for (int i = 0; i < 3; i++)
      cl.viewangles[i] =
          cl.mviewangles[1][i] + frac * AngleDelta(cl.mviewangles[1][i], cl.mviewangles[0][i]);
  }

  // Rotating models turn 100 degrees a second and share one angle: at time 5, 500 wraps to 140.
  float spin = static_cast<float>(std::fmod(100 * cl.time, 360.0));
  if (spin < 0) spin += 360;
  bool chase = Cvar_FloatByName("chase_active") != 0;

  for (int number = 1; number < cl.num_entities; number++) {
    client_entity *ent = &cl_entities[number];
    if (!ent->model) {
      if (ent->relink) R_UnlinkEfrags(ent);
      continue;
    }
    // An entity the newest message did not mention is gone; without its model it is skipped until
    // an update gives it one again.
    if (ent->msgtime != cl.mtime[0]) {  // not in the last message
      ent->model = nullptr;
      continue;
    }
    vec_xyz oldorg;
    // The place from the previous frame must be saved before the move, as the trail runs from
    // there to the new origin.
    Vec3_Copy(ent->origin, oldorg);
    // There is no usable earlier position to blend from, so the entity goes straight to the newest
    // one.
    if (ent->relink) {
      Vec3_Copy(ent->msg_origins[0], ent->origin);
      Vec3_Copy(ent->msg_angles[0], ent->angles);
    } else {
      float f = frac;
      vec_xyz delta;
      for (int i = 0; i < 3; i++) {
        delta[i] = ent->msg_origins[0][i] - ent->msg_origins[1][i];
        // One axis is enough to drop the blend for the whole entity, angles included. A move of
        // (120, 5, 0) lands at the new position at once.
        if (delta[i] > 100 || delta[i] < -100) f = 1;  // a teleport is not smeared
      }
      for (int i = 0; i < 3; i++) {
        ent->origin[i] = ent->msg_origins[1][i] + f * delta[i];
        ent->angles[i] =
            ent->msg_angles[1][i] + f * AngleDelta(ent->msg_angles[1][i], ent->msg_angles[0][i]);
      }
    }
    // Must follow the placement above, which would overwrite the spin with the angle from the
    // server.
    if (ent->model->flags & MF_ROTATE) ent->angles[1] = spin;
    PlaceEntityLights(number, ent);
    PlaceEntityTrail(number, ent, oldorg);
    ent->relink = 0;
    // The player's own entity is not drawn in first person, but its lights and trail have already
    // been made.
    if (number == cl.viewentity && !chase) continue;
    // When the list is full, further entities are left out of the drawing but are still placed.
    if (cl_visiblecount < CL_MAX_VISIBLE) cl_visible[cl_visiblecount++] = ent;
  }
}

// ---------------------------------------------------------------------------
// Dynamic lights

static dyn_light *TakeLight(dyn_light *dl, int key) {
  *dl = dyn_light{};
  // The slot starts dark and white: radius, lifetime and decay are zero until the caller sets
  // them.
  dl->key = key;
  dl->color[0] = dl->color[1] = dl->color[2] = 1;
  return dl;
}

// Looks for the slot already owned by this key, then for an expired one, and at last takes slot 0
// even if it is still lit. The result is therefore never null. Key 0 means no owner, so such
// lights do not replace one another while a free slot remains.
dyn_light *CL_ClaimDynLight(int key) {
  if (key) {
    for (dyn_light &dl : cl_dynlights)
      if (dl.key == key) return TakeLight(&dl, key);
  }
  for (dyn_light &dl : cl_dynlights)
    if (dl.die < cl.time) return TakeLight(&dl, key);
  return TakeLight(&cl_dynlights[0], key);
}

void CL_FadeDynLights() {
  // Decay is in units per second: at 300, a step of 0.02 takes 6 off the radius. A light with no
  // decay keeps its size until it expires.
  float step = static_cast<float>(cl.time - cl.oldtime);
  for (dyn_light &dl : cl_dynlights) {
    if (dl.die < cl.time || dl.radius == 0) continue;
    dl.radius -= step * dl.decay;
    if (dl.radius < 0) dl.radius = 0;
  }
}

// ---------------------------------------------------------------------------
// Commands

static void CL_Entities_f() {
  for (int i = 0; i < cl.num_entities; i++) {
    const client_entity *ent = &cl_entities[i];
    Con_PlainMessage("%3i:", i);
    if (!ent->model) {
      Con_PlainMessage("EMPTY\n");
      continue;
    }
    Con_PlainMessage("%s:%2i  (%5.1f,%5.1f,%5.1f) [%5.1f %5.1f %5.1f]\n", ent->model->name,
                     ent->frame, ent->origin[0], ent->origin[1], ent->origin[2], ent->angles[0],
                     ent->angles[1], ent->angles[2]);
  }
}

static void CL_Flashlight_f() {
  cl_flashlight = !cl_flashlight;
  Con_PlainMessage(cl_flashlight ? "Flashlight ON\n" : "Flashlight OFF\n");
}

static void CL_WriteConfig_f() {
  char name[64];
  if (Cmd_ArgCount() == 1) {
    Str_Assign(name, "brdos");
  } else if (Cmd_ArgCount() == 2) {
    Str_AssignBounded(name, Cmd_Arg(1), sizeof name);
    // The check comes after the name is cut to fit, so it sees exactly the text that is stored
    // under.
    if (!Host_ConfigNameIsSafe(name)) {
      Con_PlainMessage("Relative pathnames are not allowed.\n");
      return;
    }
  } else {
    Con_PlainMessage("Usage: writeconfig <name>\n");
    return;
  }
  Host_StoreConfig(name);
  Con_PlainMessage("Wrote config file %s/%s.cfg.\n", game_dir, name);
}

// ---------------------------------------------------------------------------
// Start-up

static cvar *Declare(const char *name, const char *text, int flags,
                     const char *description = nullptr) {
  cvar *v = Cvar_Declare(name, text, flags);
  if (v && description) v->description = description;
  return v;
}

void CL_Startup() {
  // The signon answers, typed text and disconnect byte all go through this buffer, so it must
  // exist before a connection is opened.
  SZ_Create(&cls.message, CL_RELIABLE_SIZE);
  // 0, not -1: startdemos (from autoexec.cfg or "+startdemos") starts the
  // loop on a fresh client; map, connect, load and the others stop it.
  cls.demonum = 0;
  cls.forcetrack = -1;
  CL_RegisterButtons();
  CL_PrecacheTempSounds();

  cl_name = Declare("_cl_name", "player", CVF_CONFIG,
                    "Internal CVAR for setting player name.  Use cvar \"name\" to set.");
  cl_color = Declare("_cl_color", "0", CVF_CONFIG,
                     "Internal CVAR for setting player colour.  Use cvar \"color\" to set.");
  cl_upspeed = Declare("cl_upspeed", "200", 0);
  cl_forwardspeed = Declare("cl_forwardspeed", "400", CVF_CONFIG);
  cl_backspeed = Declare("cl_backspeed", "400", CVF_CONFIG);
  cl_sidespeed = Declare("cl_sidespeed", "350", 0);
  cl_movespeedkey = Declare("cl_movespeedkey", "2.0", 0);
  cl_yawspeed = Declare("cl_yawspeed", "140", 0);
  cl_pitchspeed = Declare("cl_pitchspeed", "150", 0);
  cl_anglespeedkey = Declare("cl_anglespeedkey", "1.5", 0);
  cl_fullpitch = Declare("cl_fullpitch", "0", 0);
  cl_shownet = Declare("cl_shownet", "0", 0);
  cl_nolerp = Declare("cl_nolerp", "0", 0, "Disable animation lerping.");
  lookspring = Declare("lookspring", "0", CVF_CONFIG);
  lookstrafe = Declare("lookstrafe", "0", CVF_CONFIG);
  sensitivity = Declare("sensitivity", "3", CVF_CONFIG);
  m_pitch = Declare("m_pitch", "0.022", CVF_CONFIG);
  m_yaw = Declare("m_yaw", "0.022", CVF_CONFIG);
  m_forward = Declare("m_forward", "1", CVF_CONFIG);
  m_side = Declare("m_side", "0.8", CVF_CONFIG);
  Declare("cl_master_server_ip", Plat_Setting("MASTER_SERVER", "localhost"),
          CVF_CONFIG, "GameSpy Master Server IP.");
  Declare("cl_master_server_port", "28900", CVF_CONFIG, "GameSpy Master Server Port.");
  Declare("cl_master_server_queries", "10", CVF_CONFIG, "Number of sockets to allocate for GameSpy.");
  Declare("cl_master_server_timeout", "3000", CVF_CONFIG,
          "Timeout (in milliseconds) to give up on pinging a server.");
  Declare("cl_master_server_retries", "20", CVF_CONFIG,
          "Number of retries to attempt for receiving the server list.  Formula is 50ms + 10ms "
          "for each retry.");
  Declare("cl_master_server_optout", "0", CVF_CONFIG,
          "Opt-out of sending your Brelk Username in GameSpy list requests.");
  Declare("snd_gamespy_sounds", "0", CVF_CONFIG,
          "Play the complete.wav and abort.wav from GameSpy3D if it exists in sounds/gamespy.");
  Declare("console_old_complete", "0", CVF_CONFIG, "Use the legacy style console tab completion.");
  cl_ogg_music = Declare("cl_ogg_music", "1", CVF_CONFIG,
                         "Play OGG tracks in the format of kv1/music/trackXX.ogg if they exist.");
  cl_wav_music = Declare("cl_wav_music", "1", CVF_CONFIG,
                         "Play WAV tracks in the format of kv1/music/trackXX.wav if they exist.");
  Declare("cl_autorepeat_allkeys", "0", CVF_CONFIG,
          "Allow to autorepeat any key, not just Backspace, Pause, PgUp, and PgDn keys.");
  Declare("cl_sleep", "0", CVF_CONFIG,
          "Reduce CPU usage by issuing sleep commands between extra frames.");

  Cmd_AddCommand("entities", CL_Entities_f);
  Cmd_AddCommand("disconnect", CL_DisconnectCommand);
  Cmd_AddCommand("record", CL_Record_f);
  Cmd_AddCommand("stop", CL_Stop_f);
  Cmd_AddCommand("playdemo", CL_PlayDemo_f);
  Cmd_AddCommand("timedemo", CL_TimeDemo_f);
  Cmd_AddCommand("flashlight", CL_Flashlight_f);
  Cmd_AddCommand("writeconfig", CL_WriteConfig_f);
#if !ENGINE_BRDOSGL  // the GL renderer is never rebuilt
  Cmd_AddCommand("r_restart", R_Rebuild_f);
#endif
  Gamespy_Startup();
  Cmd_AddCommand("slist2", Gamespy_Query_f);
  Cmd_AddCommand("srelist", Gamespy_Relist_f);
  Cmd_AddCommand("gspystop", Gamespy_Stop_f);
}
