// Client state: the connection record cls, the level record cl, the render
// entities, dynamic lights and light styles the client feeds to the
// renderers, the input buttons and the two per-frame steps the host frame
// calls (CL_WriteToServer and CL_ReadFromServer).
#pragma once

#include <cstdint>

#include "core/mathlib.h"
#include "client/buttons.h"
#include "client/protocol.h"
#include "client/view.h"  // color_shift
#include "core/msg.h"
#include "sim/edict.h"   // entity_baseline
#include "sim/server.h"  // move_cmd

struct model;
struct sfx_t;
struct bsocket;
struct bspnode;
struct client_entity;

// Connection states (cls.state).
enum : int32_t {
  ca_serveronly = 0,  // dedicated server: no client at all
  ca_offline = 1,
  ca_online = 2,  // connected to a server or playing a demo
};

enum {
  CL_MAX_MODELS = PROTO_MAX_MODELS,  // precache indices 0..2047; 0 stays empty
  CL_MAX_SOUNDS = PROTO_MAX_SOUNDS,
  CL_MAX_STATS = PROTO_MAX_STATS,
  CL_MAX_ITEMS = 32,
  CL_MAX_LIGHTSTYLES = PROTO_MAX_LIGHTSTYLES,
  CL_STYLE_SIZE = PROTO_STYLE_SIZE,  // a pattern keeps at most 63 letters
  CL_MAX_DLIGHTS = 64,
  CL_MAX_EFRAGS = 2048,
  CL_MAX_TRANSIENTS = 256,
  CL_MAX_BEAMS = 32,
  CL_MAX_STATICS = 512,
  CL_MAX_VISIBLE = 1024,
  CL_MAX_CLIENTS = PROTO_MAX_CLIENTS,
  CL_NAME_SIZE = PROTO_PLAYERNAME_SIZE,  // a player name keeps at most 31 characters
  CL_SIGNON_NAME_MAX = 15, // the name command's cut
  CL_RELIABLE_SIZE = 1024,
  CL_TITLE_SIZE = 40,
  CL_MIN_ENTITIES = 256,
  CL_MAX_ENTITIES = 32000,
  CL_DEMO_NAMES = 8,
  CL_DEMO_NAME_SIZE = 16,
  CL_SPAWNPARMS_SIZE = 2048,
};

// Effect bits of an entity.
enum : int32_t {
  EF_PARTICLEFIELD = 1,
  EF_MUZZLEFLASH = 2,
  EF_BRIGHTLIGHT = 4,
  EF_DIMLIGHT = 8,
};

// Model flags read from the loaded models: trails and the pickup rotation.
enum : int32_t {
  MF_ROCKET = 1,
  MF_GRENADE = 2,
  MF_GIB = 4,
  MF_ROTATE = 8,
  MF_TRACER = 0x10,
  MF_ZOMGIB = 0x20,
  MF_TRACER2 = 0x40,
  MF_TRACER3 = 0x80,
};

// An entity's link into one leaf of the world (static entities).
struct efrag {
  struct bspleaf *leaf;
  efrag *leafnext;
  client_entity *entity;
  efrag *entnext;
};

// A render entity: level entities, static entities, temporary entities and
// the weapon model all use this record.
struct client_entity {
  int32_t relink;  // place at the newest position this frame, no interpolation
  int32_t reserved;
  entity_baseline baseline;
  double msgtime;  // server time of the message that last updated it
  float msg_origins[2][3];  // newest first
  float origin[3];
  float msg_angles[2][3];
  float angles[3];
  ::model *model;  // null: not drawn
  efrag *efrags;
  int32_t frame;
  float syncbase;
  uint8_t *colormap;  // 64 x 256 translation
  int32_t effects;
  int32_t skin;
  // Renderer words.
  int32_t visframe;
  int32_t dlightframe;
  int32_t dlightbits;
  int32_t trivial_accept;
  bspnode *topnode;
  uint8_t alpha;  // protocol form: 0 default, 1 invisible, 2..255 alpha
};

struct dyn_light {
  float origin[3];
  float radius;
  float die;    // client time
  float decay;  // radius units per second
  float minlight;
  int32_t key;  // owning entity number, 0 anonymous
  float color[3];
};

struct light_style {
  int32_t length;
  char map[CL_STYLE_SIZE];
  char peak;     // largest letter
  char average;  // 'a' + mean letter offset
};

// One player of the level.
struct score_slot {
  char name[CL_NAME_SIZE];
  float entertime;
  int32_t frags;
  int32_t colors;  // top * 16 + bottom
  uint8_t translations[64 * 256];
};

struct client_session {
  int32_t state;
  char mapstring[64];  // set by the host's map commands
  char spawnparms[CL_SPAWNPARMS_SIZE];  // sent with the "spawn" answer
  int32_t demonum;  // the demo loop's next entry, -1 without a loop
  char demos[CL_DEMO_NAMES][CL_DEMO_NAME_SIZE];
  int32_t demorecording;
  int32_t demoplayback;
  int32_t timedemo;  // a timedemo runs: every frame is due
  int32_t forcetrack;  // -1 none
  void *demofile;
  int32_t td_lastframe;
  int32_t td_startframe;
  float td_starttime;
  int32_t signon;  // 0..4
  bsocket *netcon;
  sizebuf message;  // outgoing reliable clc_* records, 1024 bytes
  // A server asked for the version: the reply is due at this real time
  // (0: none pending); the time of the last reply.
  double version_reply_due;
  double version_reply_last;
};
extern client_session cls;

struct client_level {
  int32_t movemessages;  // moves built this level; the first two are not sent
  move_cmd cmd;          // the last move sent
  int32_t stats[CL_MAX_STATS];
  int32_t items;
  float item_gettime[CL_MAX_ITEMS];
  float faceanimtime;
  color_shift cshifts[4];
  color_shift prev_cshifts[4];
  float mviewangles[2][3];  // newest first
  float viewangles[3];
  float mvelocity[2][3];
  float velocity[3];
  float punchangle[3];
  float idealpitch;
  float pitchvel;
  int32_t nodrift;
  float driftmove;
  double laststop;
  float viewheight;
  float crouch;
  int32_t paused;
  int32_t onground;
  int32_t inwater;
  int32_t intermission;  // 0 none, 1 intermission, 2 finale, 3 cut-scene
  int32_t completed_time;
  double mtime[2];  // server times of the last two messages, newest first
  double time;      // client time
  double oldtime;
  float last_received_message;
  ::model *model_precache[CL_MAX_MODELS];
  sfx_t *sound_precache[CL_MAX_SOUNDS];
  char levelname[CL_TITLE_SIZE];
  int32_t viewentity;
  int32_t maxclients;
  int32_t gametype;  // 1 deathmatch
  ::model *worldmodel;
  efrag *free_efrags;
  int32_t num_entities;  // highest entity number seen + 1
  int32_t num_statics;
  client_entity viewent;  // the weapon model
  int32_t cdtrack;
  int32_t looptrack;
  score_slot *scores;
  int32_t protocol;
};
extern client_level cl;

// The render lists.
extern client_entity *cl_entities;  // cl_entitymax entries on the hunk
extern int32_t cl_entitymax;
extern client_entity cl_statics[CL_MAX_STATICS];
extern efrag cl_efragpool[CL_MAX_EFRAGS];
extern dyn_light cl_dynlights[CL_MAX_DLIGHTS];
extern light_style cl_styles[CL_MAX_LIGHTSTYLES];
extern client_entity *cl_visible[CL_MAX_VISIBLE];
extern int32_t cl_visiblecount;

struct cvar;
extern cvar *cl_name, *cl_color, *cl_upspeed, *cl_forwardspeed, *cl_backspeed, *cl_sidespeed,
    *cl_movespeedkey, *cl_yawspeed, *cl_pitchspeed, *cl_anglespeedkey, *cl_fullpitch,
    *cl_shownet, *cl_nolerp, *lookspring, *lookstrafe, *sensitivity, *m_pitch, *m_yaw,
    *m_forward, *m_side, *cl_ogg_music, *cl_wav_music, *in_freelook;

// --- connection and frame ---

// Start-up: the reliable buffer, the buttons, the variables and commands.
void CL_Startup();
// Zeroes the level state and the render lists (new level, memclear).
void CL_ResetLevelState();
// Called when the console or chat line opens or closes (empty here).
void CL_ChatStateChanged();
void CL_EstablishConnection(const char *host);
// The disconnect command: closes the connection and a local server.
void CL_DisconnectCommand();
// The next entry of the startdemos loop.
void CL_PlayNextDemo();
void CL_CloseConnection();
// Queues the answers of a new signon stage.
void CL_SignonReply();
void CL_WriteToServer();
void CL_ReadFromServer();
// The next server message into net_message: -1 error, 0 none, 1 or 2.
int CL_FetchMessage();
// 0..1 between the last two server messages; may pull the client time.
float CL_LerpFraction();
void CL_PlaceEntities();
dyn_light *CL_ClaimDynLight(int key);
void CL_FadeDynLights();
// 1 when text fits in the reliable buffer with a clc_textcmd byte; else
// prints a warning naming what was dropped and returns 0.
int CL_RoomForText(const char *what, int length);

// --- server messages ---

void CL_ParseServerMessage();
client_entity *CL_EntityNum(int number);
// The model or sound of a precache index; Host_Error naming the caller
// for an index outside 0..2047.  An empty entry gives null.
model *CL_ModelForIndex(const char *caller, int index);
sfx_t *CL_SoundForIndex(const char *caller, int index);
void CL_NewTranslation(int slot);
int CL_IsMaliciousStufftext(const char *text);
void CL_PlayBackgroundTrack(int track);
void CL_KeepaliveMessage();

// --- input buttons and moves ---

void CL_BuildMove(move_cmd *cmd);
// The record CL_SendMove sends: view angles, speeds, buttons and impulse;
// the went-down bits of attack and jump and the impulse are used up.
void CL_FillMoveRecord(const move_cmd *cmd, move_record *move);
void CL_SendMove(const move_cmd *cmd);
