// Entities, players and projectiles of the internet client: the entity
// states of each frame, delta-coded against a frame the client confirmed;
// one state per visible player; the compact projectile list; and the
// render list, dynamic lights and solid things built from them.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "bvclient/bv_ents.h"
#include "bvclient/bv_pred.h"
#include "bvclient/cl_cam.h"
#include "bvclient/pmove.h"
#include "client/tent.h"
#include "client/view.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/fconv.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/random.h"
#include "core/sys.h"
#include "render_sw/render.h"
#include "sim/model.h"

// Parsed messages land in cl.frames, a ring indexed by sequence number and UPDATE_MASK, while
// projectiles go to a list of their own. CL_EmitEntities later turns the newest data into the
// render list: players, packet entities, projectiles, then temporary entities, with lights and
// trails made along the way. It does nothing while cl.validsequence is zero, which is how an
// unusable entity packet holds back drawing. For movement, CL_SetSolidEntities starts the
// collision list with the world and CL_SetSolidPlayers appends to it, using the positions
// CL_SetUpPlayerPrediction stored.
render_entity cl_visedicts_list[2][MAX_VISEDICTS];
// The current and previous lists trade places by packet parity in CL_EmitEntities; trails need the
// previous origins.
render_entity *cl_visedicts = cl_visedicts_list[0];
render_entity *cl_oldvisedicts = cl_visedicts_list[1];
int32_t cl_numvisedicts, cl_oldnumvisedicts;
// How often each of the 16 delta flag bits has arrived, counted in CL_ReadEntityDelta.
int32_t cl_entity_bitcounts[16];
predicted_player predicted_players[MAX_CLIENTS];

// Entries pile up over calls of CL_ParseProjectiles until CL_ResetProjectiles sets the count back
// to zero.
static projectile cl_projectiles[MAX_PROJECTILES];
static int32_t cl_num_projectiles;

// ---- entity deltas -------------------------------------------------------

void CL_ReadEntityDelta(const netentity *from, netentity *to, int bits) {
  *to = *from;
  bits &= 0xFFFF;
  // The low nine bits are the entity number, 0 to 511, and the rest are flags. Clearing the number
  // makes room for the second flag byte in the low eight bits.
  to->number = bits & 0x1FF;
  bits &= ~0x1FF;
  if (bits & EDB_MOREBITS) bits |= MSG_GetByte() & 0xFF;
  int ext = 0;
  // The extension byte is read just when extensions were negotiated. A second one is consumed but
  // not used, to keep the read position right for the fields that follow.
  if ((bits & EDB_EXTEND) && cls.negotiated_extensions) {
    ext = MSG_GetByte() & 0xFF;
    if (ext & EDBX_MORE) MSG_GetByte();
  }
  for (int i = 0; i < 16; i++)
    if (bits & (1 << i)) cl_entity_bitcounts[i]++;
  to->flags = bits;

  // The reads follow the order of the fields in the message, with origins and angles interleaved,
  // so they cannot be rearranged. A field whose bit is clear keeps the value copied from the base.
  if (bits & EDB_MODEL) to->modelindex = MSG_GetByte() & 0xFF;
  if (bits & EDB_FRAME) to->frame = static_cast<int16_t>(MSG_GetByte() & 0xFF);
  if (bits & EDB_COLORMAP) to->colormap = static_cast<uint8_t>(MSG_GetByte());
  if (bits & EDB_SKIN) to->skin_index = MSG_GetByte() & 0xFF;
  if (bits & EDB_EFFECTS) to->effects = MSG_GetByte() & 0xFF;
  if (bits & EDB_ORIGIN0) to->origin[0] = MSG_GetCoord();
  if (bits & EDB_ANGLE0) to->angles[0] = MSG_GetAngle();
  if (bits & EDB_ORIGIN1) to->origin[1] = MSG_GetCoord();
  if (bits & EDB_ANGLE1) to->angles[1] = MSG_GetAngle();
  if (bits & EDB_ORIGIN2) to->origin[2] = MSG_GetCoord();
  if (bits & EDB_ANGLE2) to->angles[2] = MSG_GetAngle();

  // Number and model index were read as their low parts, so the high parts are added last: number
  // 5 with the 512 bit becomes 517, and model byte 10 becomes 266.
  if (ext & EDBX_ENTITY512) to->number += 512;
  if (ext & EDBX_ENTITY1024) to->number += 1024;
  if (ext & EDBX_MODEL256) to->modelindex += 256;
}

// A zero word ends the entity list, which is why the callers loop until zero. Running out of
// message ends the game here instead of passing on a word that was not there.
static int CL_ReadEntityWord() {
  int word = MSG_GetShort() & 0xFFFF;
  if (msg_getbad) Host_EndGame("msg_badread in packetentities");
  return word;
}

// The byte at the read position plus offset, not consumed; 0 past the end.
static int PeekByte(int offset) {
  int at = msg_getpos + offset;
  return at < net_message.used ? net_message.bytes[at] : 0;
}

// With the entity-number extension a high number's extra bytes come even
// with a remove.
static bool CL_HighEntityBytes(int word) {
  return (word & EDB_MOREBITS) && (cls.negotiated_extensions & PEXT_ENTITYDBL);
}

// Consumes the flag byte and, if it is marked, the extension byte after it. Left unread, they
// would be taken for the next entity word.
static void CL_SkipRemoveBytes(int word) {
  if (!CL_HighEntityBytes(word)) return;
  if (MSG_GetByte() & EDBX_MORE) MSG_GetByte();
}

// Reads the rest of the packet into nothing: the base was unusable.
static void FlushEntityPacket() {
  Con_DevMessage(DEVFLAG_ENTITY, "FlushEntityPacket\n");
  // Zero stops CL_EmitEntities from building a new render list until a usable packet sets the
  // sequence again.
  cl.validsequence = 0;
  cl.frames[cls.netchan.incoming_sequence & UPDATE_MASK].invalid = 1;
  // Records vary in length, so each must be decoded to find the end of the list; the results go to
  // a scratch entity.
  netentity olde{}, newe;
  while (int word = CL_ReadEntityWord()) CL_ReadEntityDelta(&olde, &newe, word);
}

// Takes the next free entry and counts it at once, so the caller must fill it. A full list ends
// the game.
static netentity *CL_NextEntitySlot(packetentities *p) {
  if (p->count >= MAX_PACKET_ENTITIES) Host_EndGame("CL_ParsePacketEntities: newindex == MAX_PACKET_ENTITIES");
  return &p->entities[p->count++];
}

// Merges two lists ordered by entity number: the base and the changes. Base entities the packet
// does not mention are copied, mentioned ones are changed or dropped, and new ones start from
// their baseline. With base 3, 7, 9 and a packet that removes 7 and adds 8, the result is 3, 8, 9.
void CL_ParsePacketEntities(int delta) {
  int incoming = cls.netchan.incoming_sequence;
  clientframe *frame = &cl.frames[incoming & UPDATE_MASK];
  packetentities *newp = &frame->entities;
  frame->invalid = 0;

  int oldpacket = -1;
  if (delta) {
    int from = MSG_GetByte();
    // The base is the one recorded in this frame's slot. The byte from the server is just compared
    // with it, and a mismatch gives a message while parsing goes on.
    oldpacket = frame->delta_sequence;
    if ((from & UPDATE_MASK) != (oldpacket & UPDATE_MASK))
      Con_DevMessage(DEVFLAG_ENTITY, "WARNING: from mismatch\n");
  }

  static const packetentities empty{};
  const packetentities *oldp = &empty;
  // A delta packet whose slot records -1 is also treated as a full update, with the empty list as
  // base.
  bool full = oldpacket == -1;
  if (!full) {
    // Past this distance the ring slot may already hold a newer frame, so its entities could not
    // serve as the base.
    if (cls.netchan.outgoing_sequence - oldpacket >= UPDATE_MASK) {
      FlushEntityPacket();  // the base is too old to be trusted
      return;
    }
    oldp = &cl.frames[oldpacket & UPDATE_MASK].entities;
  }
  cl.validsequence = incoming;

  newp->count = 0;
  int oldindex = 0;
  // 9999 is above the highest number a word can give, 511 + 3 * 512 = 2047, so once the base is
  // used up each further entity counts as new.
  auto oldnum = [&] { return oldindex < oldp->count ? oldp->entities[oldindex].number : 9999; };

  while (int word = CL_ReadEntityWord()) {
    int newnum = word & 0x1FF;
    // The number has to be known before decoding, because it selects the base. The extra bytes are
    // therefore peeked at, not consumed: the first is the flag byte, and bits 5 and 6 of the
    // second add 512 and 1024.
    if (CL_HighEntityBytes(word) && (PeekByte(0) & EDBX_MORE)) newnum += 512 * ((PeekByte(1) >> 5) & 3);

    while (oldnum() < newnum) {
      if (full) {
        Con_PlainMessage("WARNING: oldcopy on full update");
        FlushEntityPacket();
        return;
      }
      *CL_NextEntitySlot(newp) = oldp->entities[oldindex++];
    }

    if (newnum < oldnum()) {
      if (word & EDB_REMOVE) {
        CL_SkipRemoveBytes(word);
        // A full update has no base to remove from, so the packet is given up and its remainder
        // read away.
        if (full) {
          cl.validsequence = 0;
          Con_DevMessage(DEVFLAG_ENTITY, "WARNING: U_REMOVE on full update\n");
          FlushEntityPacket();
          return;
        }
        continue;  // not in the base: nothing to remove
      }
      // An entity absent from the base is coded against its baseline, not against an empty state.
      CL_ReadEntityDelta(&cl.baselines[newnum], CL_NextEntitySlot(newp), word);
      continue;
    }

    // newnum == oldnum: the base entity changes or leaves.
    if (full) {
      cl.validsequence = 0;
      Con_PlainMessage("WARNING: delta on full update");
    }
    // Removal means not copying the entity into the new list; only its extra bytes need consuming.
    if (word & EDB_REMOVE) {
      CL_SkipRemoveBytes(word);
    } else {
      CL_ReadEntityDelta(&oldp->entities[oldindex], CL_NextEntitySlot(newp), word);
    }
    // Stepped over whether changed or removed; otherwise a later copy loop would add the old state
    // again.
    oldindex++;
  }
  while (oldindex < oldp->count) *CL_NextEntitySlot(newp) = oldp->entities[oldindex++];
}

// ---- players and projectiles ------------------------------------------------

void CL_ParsePlayerinfo() {
  int num = MSG_GetByte();
  // The number indexes the player arrays, so a value out of range stops the program before
  // anything is written.
  if (num < 0 || num >= MAX_CLIENTS) Sys_Fatal("CL_ParsePlayerinfo: bad num");
  playerinfo *state = &cl.frames[cl.parsecount & UPDATE_MASK].players[num];
  // The stamp marks the slot as belonging to this packet. Readers skip slots with another stamp,
  // so players left over from an earlier use of the ring are not shown.
  state->messagenum = cl.parsecount;
  int flags = state->flags = MSG_GetShort() & 0xFFFF;
  for (int i = 0; i < 3; i++) state->origin[i] = MSG_GetCoord();
  state->frame = MSG_GetByte();
  // The optional byte is the age of the state in milliseconds: 50 puts it 0.05 s before the
  // packet's time.
  if (flags & PIF_MSEC)
    state->state_time = cl.parsecounttime - MSG_GetByte() * 0.001;
  else
    state->state_time = cl.parsecounttime;
  static const movecmd nullcmd{};
  if (flags & PIF_COMMAND) MSG_GetMoveCmd(&nullcmd, &state->command);
  // Player states are not coded against an earlier frame, so an unsent velocity component is zero.
  // Likewise an unsent model means the standard player model, and unsent skin, effects and weapon
  // frame mean zero.
  for (int i = 0; i < 3; i++) state->velocity[i] = flags & (PIF_VELOCITY0 << i) ? MSG_GetShort() : 0;
  state->modelindex = flags & PIF_MODEL ? MSG_GetByte() : cl.playerindex;
  state->skin_index = flags & PIF_SKINNUM ? MSG_GetByte() : 0;
  state->effects = flags & PIF_EFFECTS ? MSG_GetByte() : 0;
  state->weaponframe = flags & PIF_WEAPONFRAME ? MSG_GetByte() : 0;
  for (int i = 0; i < 3; i++) state->viewangles[i] = state->command.angles[i];
}

void CL_ResetProjectiles() { cl_num_projectiles = 0; }

// Each projectile takes six bytes: three 12-bit coordinates, a 4-bit pitch and an 8-bit yaw. All
// six are read even when the list is full, which keeps the message position right.
void CL_ParseProjectiles() {
  int count = MSG_GetByte();
  for (int i = 0; i < count; i++) {
    int b[6];
    for (int &v : b) v = MSG_GetByte() & 0xFF;
    if (cl_num_projectiles >= MAX_PROJECTILES) continue;  // read and dropped
    projectile *pr = &cl_projectiles[cl_num_projectiles++];
    pr->modelindex = cl.spikeindex;
    // Coordinates come in steps of 2 offset by 4096, covering -4096 to 4094; a raw 2048 is 0.
    pr->origin[0] = static_cast<float>(((b[0] + ((b[1] & 15) << 8)) << 1) - 4096);
    pr->origin[1] = static_cast<float>((((b[1] >> 4) + (b[2] << 4)) << 1) - 4096);
    pr->origin[2] = static_cast<float>(((b[3] + ((b[4] & 15) << 8)) << 1) - 4096);
    // Sixteenths of a turn, cut to whole degrees: 4 gives 90 and 1 gives 22. The yaw below works
    // in 256ths, where 64 gives 90.
    pr->angles[0] = static_cast<float>((360 * (b[4] >> 4)) >> 4);
    pr->angles[1] = static_cast<float>((360 * b[5]) >> 8);
    pr->angles[2] = 0;
  }
}

// ---- dynamic lights ---------------------------------------------------------

dyn_light *CL_AllocDlight(int key) {
  dyn_light *dl = nullptr;
  // A light with the same key is reused, so an owner renewing its light each frame holds one slot.
  // Key 0 means no owner and skips this search.
  if (key) {
    for (dyn_light &d : cl_dlights)
      if (d.key == key) {
        dl = &d;
        break;
      }
  }
  if (!dl) {
    for (dyn_light &d : cl_dlights)
      if (d.die < cl.time) {
        dl = &d;
        break;
      }
  }
  // With no slot expired, the first light is sacrificed, so callers always get a valid pointer.
  if (!dl) dl = &cl_dlights[0];
  *dl = dyn_light{};
  dl->key = key;
  return dl;
}

void CL_NewDlight(int key, float x, float y, float z, float radius, float time, int type) {
  static const float colors[4][4] = {
      {0.2f, 0.1f, 0.05f, 0.7f}, {0.05f, 0.05f, 0.3f, 0.7f}, {0.5f, 0.05f, 0.05f, 0.7f}, {0.5f, 0.05f, 0.4f, 0.7f}};
  dyn_light *dl = CL_AllocDlight(key);
  dl->origin[0] = x;
  dl->origin[1] = y;
  dl->origin[2] = z;
  dl->radius = radius;
  dl->die = static_cast<float>(cl.time + time);
  // A type outside 0 to 3 leaves the colour as the reset in CL_AllocDlight set it.
  if (type >= 0 && type < 4) std::memcpy(dl->color, colors[type], sizeof dl->color);
}

void CL_DecayLights() {
  for (dyn_light &dl : cl_dlights) {
    if (dl.die < cl.time || !dl.radius) continue;
    // Decay is in units per second: a radius of 200 with decay 100 falls to 195 over 0.05 s. It
    // stops at zero, the value the test above treats as off.
    dl.radius -= static_cast<float>(host_delta) * dl.decay;
    if (dl.radius < 0) dl.radius = 0;
  }
}

// Adds 0 to 31 anew at each call, which makes a renewed light flicker.
static float RandomRadius(float base) { return base + static_cast<float>(Sys_Random() & 31); }

// The light of an entity's effect bits, the first that applies.
static void CL_EffectLight(int effects, const float *origin, int key) {
  // Both bits together have a colour of their own, so this test must precede the single ones. The
  // lights last 0.1 s and are renewed on each pass, so they go out soon after the effect bit
  // clears.
  if ((effects & 0xC0) == 0xC0)
    CL_NewDlight(key, origin[0], origin[1], origin[2], RandomRadius(200), 0.1f, 3);
  else if (effects & 0x40)
    CL_NewDlight(key, origin[0], origin[1], origin[2], RandomRadius(200), 0.1f, 1);
  else if (effects & 0x80)
    CL_NewDlight(key, origin[0], origin[1], origin[2], RandomRadius(200), 0.1f, 2);
  else if (effects & 0x04)
    CL_NewDlight(key, origin[0], origin[1], origin[2] + 16, RandomRadius(400), 0.1f, 0);
  else if (effects & 0x08)
    CL_NewDlight(key, origin[0], origin[1], origin[2], RandomRadius(200), 0.1f, 0);
}

// ---- solid things ------------------------------------------------------------

void CL_SetSolidEntities() {
  // The world takes entry 0, and the count is restarted here, so this must run before
  // CL_SetSolidPlayers appends to the list.
  physent *world = &pmove.physents[0];
  *world = physent{};
  world->model = cl.model_precache[1];
  // Without a world there is nothing to collide with.
  pmove.numphysent = world->model ? 1 : 0;
  if (!world->model) return;

  const packetentities *pak = &cl.frames[cl.parsecount & UPDATE_MASK].entities;
  for (int i = 0; i < pak->count; i++) {
    const netentity *state = &pak->entities[i];
    if (state->modelindex <= 0 || state->modelindex >= MAX_MODELS) continue;
    model *m = cl.model_precache[state->modelindex];
    // Only brush models with a nonzero first clip node in hull 1 become solid.
    if (!m || m->kind != MODEL_BRUSH || !m->hulls[1].firstclipnode) continue;
    if (pmove.numphysent == MAX_PHYSENTS) {
      Con_PlainMessage("WARNING: entity physent overflow %i!\n", i);
      break;
    }
    physent *pe = &pmove.physents[pmove.numphysent++];
    *pe = physent{};
    pe->model = m;
    Vec3_Copy(state->origin, pe->origin);
  }
}

// Appends the active, living players to the collision list, leaving out playernum so that a player
// does not collide with itself. The positions come from the last CL_SetUpPlayerPrediction.
void CL_SetSolidPlayers(int playernum) {
  if (Cvar_FloatByName("cl_solid_players") == 0) return;
  for (int j = 0; j < MAX_CLIENTS; j++) {
    const predicted_player &pp = predicted_players[j];
    if (!pp.active || j == playernum || (pp.flags & PIF_DEAD)) continue;
    if (pmove.numphysent == MAX_PHYSENTS) break;
    physent *pe = &pmove.physents[pmove.numphysent++];
    *pe = physent{};
    // These entries have no model; the standard player box gives their extent.
    Vec3_Copy(pp.origin, pe->origin);
    Vec3_Copy(player_mins, pe->mins);
    Vec3_Copy(player_maxs, pe->maxs);
  }
}

// ---- players ----------------------------------------------------------------

static bool CL_PredictPlayers() {
  return Cvar_FloatByName("cl_predict_players") != 0 || Cvar_FloatByName("cl_predict_players2") != 0;
}

static double CL_PlayerTime() {
  // The moment other players are shown at, never later than now: at clock 10 a latency of 0.1
  // gives 9.92, while 0.01 would give 10.01 and is held to 10.
  double t = host_realclock - cl.latency + 0.02;
  return t > host_realclock ? host_realclock : t;
}

// The origin of another player moved ahead of its state by msec.
static void CL_PredictOther(playerinfo *state, int msec, float out[3]) {
  // The command holds milliseconds in one byte; without the limit 300 would wrap to 44. The value
  // is written into the stored state's own command.
  if (msec > 255) msec = 255;
  state->command.msec = static_cast<uint8_t>(msec);
  playerinfo exact;
  CL_SimulateCmd(state, &exact, &state->command, 0);
  Vec3_Copy(exact.origin, out);
}

void CL_SetUpPlayerPrediction(int predict) {
  double playertime = CL_PlayerTime();
  clientframe *frame = &cl.frames[cl.parsecount & UPDATE_MASK];
  for (int j = 0; j < MAX_CLIENTS; j++) {
    predicted_player &pp = predicted_players[j];
    playerinfo *state = &frame->players[j];
    pp.active = 0;
    // Players missing from the latest packet, or without a model, stay inactive and so are not
    // solid.
    if (state->messagenum != cl.parsecount || !state->modelindex) continue;
    pp.active = 1;
    pp.flags = state->flags;
    if (j == cl.playernum) {
      // The local player's origin comes from the slot of the newest outgoing command, not from the
      // server's latest state.
      Vec3_Copy(cl.frames[cls.netchan.outgoing_sequence & UPDATE_MASK].players[j].origin, pp.origin);
      continue;
    }
    // Factor 500 instead of 1000 moves the player ahead by half the elapsed time: 0.1 s gives 50
    // ms.
    int msec = Float_TruncToInt((playertime - state->state_time) * 500);
    if (msec > 0 && CL_PredictPlayers() && predict)
      CL_PredictOther(state, msec, pp.origin);
    else
      Vec3_Copy(state->origin, pp.origin);
  }
}

// Gives a cleared entry of the current list, or null when it is full, so callers have to test the
// result.
static render_entity *CL_NewVisEdict() {
  if (cl_numvisedicts >= MAX_VISEDICTS) return nullptr;
  render_entity *ent = &cl_visedicts[cl_numvisedicts++];
  *ent = render_entity{};
  return ent;
}

static model *CL_ModelByIndex(int index) {
  return index > 0 && index < MAX_MODELS ? cl.model_precache[index] : nullptr;
}

void CL_AddFlagModels(const render_entity *ent, int team) {
  if (cl.flagindex == -1) return;
  // Distance from the player's origin to the flag along the view direction, chosen by animation
  // frame so the flag follows the body's pose.
  float f = 14;
  int fr = ent->frame;
  if (fr == 29 || fr == 35 || fr == 40)
    f = 16;
  else if (fr == 30 || fr == 38)
    f = 22;
  else if (fr == 31)
    f = 26;
  else if (fr == 32)
    f = 25;
  else if (fr == 33 || fr == 36 || fr == 37)
    f = 24;
  else if (fr == 34 || fr == 39)
    f = 18;
  else if (fr >= 103 && fr <= 106)
    f = 20;
  else if (fr >= 107 && fr <= 118)
    f = 21;

  render_entity *flag = CL_NewVisEdict();
  if (!flag) return;
  flag->model = CL_ModelByIndex(cl.flagindex);
  flag->skinnum = team;
  flag->colormap = host_colormap;
  float forward[3], right[3], up[3];
  AnglesToBasis(ent->angles, forward, right, up);
  // Turning z over makes the subtraction below move the flag backwards in the level plane but
  // along the forward vector in height.
  forward[2] = -forward[2];
  for (int i = 0; i < 3; i++) flag->origin[i] = ent->origin[i] - f * forward[i] + 22 * right[i];
  flag->origin[2] -= 16;
  Vec3_Copy(ent->angles, flag->angles);
  flag->angles[2] -= 45;
}

static void CL_AddChatIcon(const render_entity *player, const char *name, float yaw) {
  render_entity *icon = CL_NewVisEdict();
  if (!icon) return;
  icon->model = Mod_LoadByName(name, 0);
  icon->colormap = host_colormap;
  Vec3_Copy(player->origin, icon->origin);
  icon->origin[2] += 32;
  icon->angles[1] = yaw;
}

static void CL_LinkPlayers() {
  double playertime = CL_PlayerTime();
  clientframe *frame = &cl.frames[cl.parsecount & UPDATE_MASK];
  bool chatgfx = Cvar_FloatByName("net_showchatgfx") != 0;
  // Copies: the lookups below reuse InfoStr_Get's rotating buffers.
  char own_name[MAX_INFO_KEY], own_ip[MAX_INFO_KEY];
  std::snprintf(own_name, sizeof own_name, "%s", InfoStr_Get(cls.userinfo, "name"));
  std::snprintf(own_ip, sizeof own_ip, "%s", InfoStr_Get(cls.userinfo, "ip"));

  for (int j = 0; j < MAX_CLIENTS; j++) {
    playerinfo *state = &frame->players[j];
    playerslot *info = &cl.players[j];
    if (state->messagenum != cl.parsecount) continue;

    // Light keys are slot plus one, since key 0 means no owner.
    if (!(j == cl.playernum && Cvar_FloatByName("gl_flashblend") != 0))
      CL_EffectLight(state->effects, state->origin, j + 1);
    // The flashlight goes to the slot whose name, ignoring case, and ip entry both match the
    // user's own. It shares the key with the effect light and so replaces it.
    if (CL_FlashlightOn() && !strcasecmp(info->name, own_name) &&
        !std::strcmp(InfoStr_Get(info->userinfo, "ip"), own_ip))
      CL_NewDlight(j + 1, state->origin[0], state->origin[1], state->origin[2] + 16, RandomRadius(400), 0.1f, 0);
    if (chatgfx) {
      float radius = 0;
      if (info->chat == 2) radius = 200 + static_cast<float>(Sys_Random() & 61);
      if (info->chat == 1) radius = 150 + static_cast<float>(Sys_Random() & 61);
      if (info->chat == 3) radius = 300 + static_cast<float>(Sys_Random() & 91);
      if (radius) CL_NewDlight(j + 1, state->origin[0], state->origin[1], state->origin[2] + 16, radius, 0.1f, 0);
    }

    // Placed after the lights, so the local player and players hidden by the camera still give
    // light.
    if (j == cl.playernum || !state->modelindex || !Cam_DrawPlayer(j)) continue;
    render_entity *ent = CL_NewVisEdict();
    if (!ent) return;
    ent->model = CL_ModelByIndex(state->modelindex);
    ent->skinnum = state->skin_index;
    ent->frame = state->frame;
    ent->colormap = info->translations;
    ent->scoreboard = state->modelindex == cl.playerindex ? info : nullptr;
    // The body tilts by a third of the view pitch in the opposite direction: looking at 30 gives
    // -10.
    ent->angles[0] = -state->viewangles[0] / 3;
    ent->angles[1] = state->viewangles[1];
    ent->angles[2] = V_RollFromVelocity(ent->angles, state->velocity) * 4;

    int msec = Float_TruncToInt((playertime - state->state_time) * 500);
    if (msec >= 1 && CL_PredictPlayers()) {
      // The other players are solid just for this one prediction. Restoring the count drops them
      // again, so each player is tested against a fresh set without itself.
      int solid = pmove.numphysent;
      CL_SetSolidPlayers(j);
      CL_PredictOther(state, msec, ent->origin);
      pmove.numphysent = solid;
    } else {
      Vec3_Copy(state->origin, ent->origin);
    }

    // Comes after the origin and angles are settled, because the flag is placed from them.
    if (state->effects & 0x10)
      CL_AddFlagModels(ent, 0);
    else if (state->effects & 0x20)
      CL_AddFlagModels(ent, 1);

    if (chatgfx) {
      if (info->chat == 2) CL_AddChatIcon(ent, "progs/m_s_key.mdl", static_cast<float>(174 * host_realclock));
      if (info->chat == 3) CL_AddChatIcon(ent, "progs/m_g_key.mdl", static_cast<float>(256 * host_realclock));
      if (info->chat == 1) CL_AddChatIcon(ent, "progs/quaddama.mdl", static_cast<float>(64 * host_realclock));
    }
  }
}

// ---- packet entities and projectiles ---------------------------------------

static const render_entity *CL_OldVisEdict(int key) {
  // Only CL_LinkPacketEntities sets keys, to the entity number, which lets an entity be matched
  // with its entry in the previous list.
  for (int i = 0; i < cl_oldnumvisedicts; i++)
    if (cl_oldvisedicts[i].key == key) return &cl_oldvisedicts[i];
  return nullptr;
}

static void CL_LinkPacketEntities() {
  const packetentities *pack = &cl.frames[cls.netchan.incoming_sequence & UPDATE_MASK].entities;
  float autorotate = AngleWrap(static_cast<float>(100 * cl.time));

  for (int i = 0; i < pack->count; i++) {
    const netentity *s1 = &pack->entities[i];
    CL_EffectLight(s1->effects, s1->origin, s1->number);
    model *m = CL_ModelByIndex(s1->modelindex);
    if (!m) continue;
    render_entity *ent = CL_NewVisEdict();
    if (!ent) return;
    ent->key = s1->number;
    ent->model = m;
    // Colormaps 1 to 31 name player slots 0 to 30, and count only on the player model; other
    // entities use the standard colormap.
    if (s1->colormap >= 1 && s1->colormap <= 31 && !std::strcmp(m->name, "progs/player.mdl")) {
      ent->colormap = cl.players[s1->colormap - 1].translations;
      ent->scoreboard = &cl.players[s1->colormap - 1];
    } else {
      ent->colormap = host_colormap;
    }
    ent->skinnum = s1->skin_index;
    ent->frame = s1->frame;
    if (m->flags & 8) {
      ent->angles[1] = autorotate;
    } else {
      Vec3_Copy(s1->angles, ent->angles);
    }
    Vec3_Copy(s1->origin, ent->origin);

    // 0xF7 is each low bit except 8, the rotation flag handled above.
    if (!(m->flags & 0xF7)) continue;  // no trail
    const render_entity *old = CL_OldVisEdict(s1->number);
    // An entity that was not in the previous list has no starting point for a trail.
    if (!old) continue;
    float old_origin[3];
    Vec3_Copy(old->origin, old_origin);
    for (int k = 0; k < 3; k++)
      if (std::fabs(old_origin[k] - ent->origin[k]) >= 129) {
        Vec3_Copy(ent->origin, old_origin);  // a teleport: no trail
        break;
      }
    // The first matching flag decides the trail, and this kind alone also carries a light, keyed
    // by entity number so that it moves with the entity.
    if (m->flags & 0x01) {
      R_TrailParticles(old_origin, ent->origin, 0);
      dyn_light *dl = CL_AllocDlight(s1->number);
      Vec3_Copy(ent->origin, dl->origin);
      dl->radius = 200;
      dl->die = static_cast<float>(cl.time + 0.1);
    } else if (m->flags & 0x02) {
      R_TrailParticles(old_origin, ent->origin, 1);
    } else if (m->flags & 0x04) {
      R_TrailParticles(old_origin, ent->origin, 2);
    } else if (m->flags & 0x20) {
      R_TrailParticles(old_origin, ent->origin, 4);
    } else if (m->flags & 0x10) {
      R_TrailParticles(old_origin, ent->origin, 3);
    } else if (m->flags & 0x40) {
      R_TrailParticles(old_origin, ent->origin, 5);
    } else if (m->flags & 0x80) {
      R_TrailParticles(old_origin, ent->origin, 6);
    }
  }
}

static void CL_LinkProjectiles() {
  for (int i = 0; i < cl_num_projectiles; i++) {
    const projectile *pr = &cl_projectiles[i];
    // Checked before the entry is requested, so CL_NewVisEdict cannot return null below.
    if (cl_numvisedicts >= MAX_VISEDICTS) return;
    if (pr->modelindex < 1) continue;
    model *m = pr->modelindex < MAX_MODELS ? cl.model_precache[pr->modelindex] : nullptr;
    if (!m || !cl.model_name[pr->modelindex][0]) {
      Con_PlainMessage("bad modelindex: %d\n", pr->modelindex);
      return;
    }
    render_entity *ent = CL_NewVisEdict();
    ent->model = m;
    ent->colormap = host_colormap;
    Vec3_Copy(pr->origin, ent->origin);
    Vec3_Copy(pr->angles, ent->angles);
  }
}

void CL_EmitEntities() {
  if (cls.state != ca_active || !cl.validsequence) return;
  // Even sequences fill list 0 and odd ones list 1, leaving the other as the previous list.
  int parity = cls.netchan.incoming_sequence & 1;
  // Saved before the count is cleared, since CL_OldVisEdict searches that many entries.
  cl_oldnumvisedicts = cl_numvisedicts;
  cl_oldvisedicts = cl_visedicts_list[parity ^ 1];
  cl_visedicts = cl_visedicts_list[parity];
  cl_numvisedicts = 0;
  // Players go first and so get their entries before the others when the list runs full.
  CL_LinkPlayers();
  CL_LinkPacketEntities();
  CL_LinkProjectiles();
  CL_UpdateTEnts();
}
