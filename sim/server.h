// The local server's state, its client slots and the server services the
// builtins and the world code call.
//
// serverstate is one static record, cleared when a level's memory is
// freed; svs holds what lasts across levels.  The signon,
// datagram and reliable datagram buffers get their storage when a level
// spawns.
#pragma once

#include <cstdint>

#include "core/mathlib.h"
#include "core/msg.h"

struct model;
struct edict;
struct bsocket;

enum {
  MAX_MODELS = 2048,       // model precache slots
  MAX_SOUNDS = 2048,       // sound precache slots
  MAX_LIGHTSTYLES = 64,
  MAX_CLIENTS = 16,
  NUM_SPAWN_PARMS = 16,
  SV_DATAGRAM_SIZE = 32000,
  SV_SIGNON_SIZE = 63998,
  CLIENT_MESSAGE_SIZE = 64000,
  SV_CHECK_ROW_SIZE = 8192,  // the longest visibility row (65535 leaves)
};

enum { SS_LOADING = 0, SS_ACTIVE = 1 };

// Values of the move_type field (a float, so plain ints).
constexpr int MOVETYPE_STILL = 0;
constexpr int MOVETYPE_WALKER = 3;
constexpr int MOVETYPE_STEPPER = 4;
constexpr int MOVETYPE_FLYER = 5;
constexpr int MOVETYPE_THROWN = 6;
constexpr int MOVETYPE_PUSH = 7;
constexpr int MOVETYPE_GHOST = 8;
constexpr int MOVETYPE_PROJECTILE = 9;
constexpr int MOVETYPE_BOUNCER = 10;

// Bits of the flags field.
enum {
  FLAG_FLY = 1,
  FLAG_SWIM = 2,
  FLAG_MONSTER = 32,
  FLAG_NOTARGET = 128,
  FLAG_ITEM = 256,
  FLAG_ONGROUND = 512,
  FLAG_PARTIALGROUND = 1024,
  FLAG_WATERJUMP = 2048,
};

struct serverstate {
  int32_t active;    // a level is running
  int32_t paused;
  int32_t loadgame;  // a savegame is being loaded: slots keep their spawn parameters
  double time;       // server time in seconds, 1.0 at spawn
  int32_t lastcheck;       // client picked for the visibility checks
  double lastchecktime;    // server time of that pick
  char name[64];           // map name
  char modelname[64];      // "maps/%s.bsp"
  model *worldmodel;
  const char *model_precache[MAX_MODELS];  // entry 0 "", entry 1 the map
  model *models[MAX_MODELS];               // parallel to model_precache
  const char *sound_precache[MAX_SOUNDS];  // entry 0 ""
  const char *lightstyles[MAX_LIGHTSTYLES];
  int32_t num_edicts;  // edicts in use
  int32_t max_edicts;
  edict *edicts;  // max_edicts records of pr_edict_size bytes
  int32_t state;  // SS_LOADING while the level spawns (precaching allowed), then SS_ACTIVE
  sizebuf datagram;           // unreliable data for all clients this frame
  sizebuf reliable_datagram;  // reliable data for all clients this frame
  sizebuf signon;             // static data sent to every client that connects
  int32_t protocol;           // 15 or 666, fixed for the level
  uint8_t checkrow[SV_CHECK_ROW_SIZE];  // visibility row of the picked client
};
extern serverstate sv;

// The last move a client sent.
struct move_cmd {
  float angles[3];
  float forward, side, up;
};

struct clientslot {
  int32_t active;      // slot in use
  int32_t spawned;     // finished signon, receives frame datagrams
  int32_t dropasap;    // drop once the pending reliable message is sent
  int32_t sendsignon;  // the reliable message holds signon data
  double last_message;  // host real time of the last message sent
  bsocket *netconnection;
  move_cmd cmd;
  float wishdir[3];
  sizebuf message;  // over msgbuf, overflow allowed
  uint8_t msgbuf[CLIENT_MESSAGE_SIZE];
  edict *player;  // the client's edict (number = slot + 1)
  char name[32];
  int32_t colors;
  float ping_times[16];
  int32_t num_pings;  // ring by count mod 16
  float spawn_parms[NUM_SPAWN_PARMS];
  int32_t old_frags;  // frags last broadcast
};

// Server-wide state kept across levels; the host sets up the slots at
// start-up.
struct serverclients {
  int32_t maxclients;  // 1..16
  int32_t slot_limit;  // max(maxclients, 4)
  clientslot *clients;
  float server_flags;          // copied from and to the program's server_flags
  int32_t changelevel_issued;  // a level change was queued this level
};
extern serverclients svs;

// The slot the server is working on.
extern clientslot *host_client;

// The sound event for every client this frame: fatal for a volume outside
// 0..255, an attenuation outside 0..4 or a channel outside 0..7.
void SV_StartSound(edict *entity, int channel, const char *sample, int volume, float attenuation);
// A particle burst for every client this frame.
void SV_SendParticle(const float origin[3], const float direction[3], int color, int count);
// The index of name in a precache list from first on, or -1; the list
// ends at its first empty slot.
int SV_FindPrecache(const char *const *list, int size, int first, const char *name);
// The model precache index of name; 0 for null or ""; fatal when absent.
int SV_ModelIndex(const char *name);

// Keeps every velocity component within sv_maxvelocity and clears NaN and
// infinite velocity and origin components.
void SV_LimitVelocity(edict *ent);
// Subtracts this frame's gravity from the vertical velocity.
void SV_ApplyGravity(edict *ent);

// ---- physics ----
// One physics frame advances every entity by host_delta and the server
// clock with it.  Declared above: SV_Physics.
//
// Runs a due think function: 0 when it released the edict, else 1.
int SV_DueThink(edict *ent);
// Runs e1's touch function with other = e2, then e2's with other = e1.
void SV_TouchPair(edict *e1, edict *e2);
// out = in less normal x (in . normal) x overbounce; bit 1 of the result
// for a floor, bit 2 for a wall or step.
int SV_DeflectVelocity(const float in[3], const float normal[3], float out[3], float overbounce);
// The slide move over time seconds: bit 1 floor, bit 2 wall (then
// steptrace, when given, holds that hit), 3 or 7 when stuck.
struct traceoutcome;
int SV_FlyMove(edict *ent, float time, traceoutcome *steptrace);
// Moves by push as far as it goes, relinks with touches and touches what
// it hit.
traceoutcome SV_ShoveEntity(edict *ent, const float push[3]);
// Sets water_level (0..3) and water_type from the contents at the feet,
// the middle and the eye; true when the level is above 1.
bool SV_UpdateWaterLevel(edict *ent);
// Thrown objects and stepping monsters: the splash on entering or leaving
// a liquid.
void SV_WaterTransition(edict *ent);

// ---- monster movement ----
bool SV_HasGroundUnder(edict *ent);
bool SV_MonsterStep(edict *ent, const float move[3], bool relink);
// Turns the yaw toward ideal_yaw by at most yaw_speed.
void SV_TurnTowardIdealYaw(edict *ent);
bool SV_StepToward(edict *ent, float yaw, float distance);
void SV_PickChaseDirection(edict *ent, edict *goal, float distance);
bool SV_GoalInReach(edict *ent, edict *goal, float distance);

// ---- client input ----
// The edict of the slot being worked on (host_client's player).
extern edict *sv_player;
// Reads every message of host_client: 1 go on, 0 drop the client.
int SV_ReadClientMessage();
// A clc_movement record into cmd and the player; false for a short record.
bool SV_ReadMoveRecord(move_cmd *cmd);
// The latest move of host_client becomes sv_player's view and velocity.
void SV_ApplyPlayerMove();

// --- levels, client slots and the messages to clients ---

struct entity_state;

// The protocol the next level runs (15 or 666; "sv_protocol" sets it).
extern int32_t sv_protocol_setting;
// skill rounded and clamped to 0..3 when the level spawned.
extern int32_t current_skill;

// Registers the server's variables and the commands "sv_dumpentities" and
// "sv_protocol".
void SV_Setup();
// Starts the level maps/<name>.bsp; on a missing map prints "Couldn't spawn
// server ..." and leaves the server inactive.
void SpawnServer(const char *name);
// The edicts a level gets: max_edicts clamped to 256..32000.
int SV_EdictLimit();
// 1 when name keeps "maps/<name>.bsp" and "maps/<name>.ent" below maps/.
int SV_MapNameAllowed(const char *name);
// The baselines of every edict that has one, into the signon buffer.
void SV_BuildBaselines();
// The state a client holds of e before any update.
void SV_BaselineState(const edict *e, entity_state *out);
// Takes every new connection into a free slot; with none free the
// connection is closed.
void Host_CheckForNewClients();
// Sets slot n up for its new connection and sends the server banner.
void SV_InitClientSlot(int n);
// Banner, server information, CD track, view entity and signon step 1 into
// the slot's reliable message.
void SV_SendServerBanner(clientslot *slot);
// Before a level change: the server flags and every active slot's spawn
// parameters from the program.
void SV_StoreSpawnParms();
// Tells every client to reconnect (and the local client too).
void SV_SendReconnect();

// The frame's messages.
void SV_ResetDatagram();
// The leaves visible from within 8 units of point, one bit per leaf from
// leaf 1; valid until the next call.
const uint8_t *SV_FatVisibility(const vec_xyz point);
void SV_WriteVisibleEntities(edict *client, sizebuf *msg);
void SV_EmitClientData(edict *ent, sizebuf *msg);
// 1 sent, 0 when the client was dropped.
int SV_SendFrameDatagram(clientslot *slot);
void SV_BroadcastReliable();
void SV_SendKeepAlive(clientslot *slot);
void SV_SendAllClients();

// Physics and client input (run by the host frame and the spawn).
void SV_Physics();
void SV_ProcessClients();
// The ideal pitch of the player on the slope ahead.
void SV_ComputeIdealPitch(edict *ent);
