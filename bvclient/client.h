// The internet client's state: the connection record cls, the level record
// cl with its player table, frames, baselines and static entities, and the
// records the frame ring and the render list are made of.  The host clocks
// are the core's: realtime is host_realclock, the frame time host_delta.
#pragma once

#include <cstdint>
#include <cstdio>

#include "bvclient/info.h"
#include "bvclient/netchan.h"
#include "client/view.h"  // color_shift
#include "core/msg.h"

struct dstring;
struct model;
struct sfx_t;
struct efrag;

// Connection states (cls.state).
enum : int32_t {
  ca_idle = 0,
  ca_demoload = 1,
  ca_online = 2,  // the server accepted the connection
  ca_signon = 3,  // server data received
  ca_active = 4,  // first frame predicted
};

enum {
  MAX_CLIENTS = 32,
  MAX_MODELS = 512,
  MAX_SOUNDS = 256,
  MAX_PRECACHE_NAME = 64,
  MAX_EDICTS = 2048,
  MAX_STATIC_ENTITIES = 128,
  MAX_PACKET_ENTITIES = 300,
  MAX_LIGHTSTYLES = 64,
  MAX_STYLESTRING = 64,
  MAX_CL_STATS = 32,
  MAX_DLIGHTS = 64,
  MAX_EFRAGS = 2048,
  UPDATE_BACKUP = 64,  // frames in the ring
  UPDATE_MASK = UPDATE_BACKUP - 1,
  MAX_LEVELNAME = 40,
  MAX_PLAYERNAME = 16,
  CMDMSG_SIZE = 1024,
  MAX_DEMOS = 8,  // slots of the demo loop
  MAX_DEMONAME = 16,
};

// Stats the client itself changes.
enum { CLSTAT_HEALTH = 0, CLSTAT_WEAPON = 2, CLSTAT_ITEMS = 15, CLSTAT_SECRETSFOUND = 13, CLSTAT_MONSTERSKILLED = 14 };

// One movement command.
struct movecmd {
  uint8_t msec;
  float angles[3];  // pitch, yaw, roll in degrees
  int16_t forward, side, up;
  uint8_t buttons;  // bit 0 attack, bit 1 jump
  uint8_t impulse;
};

// An entity's transmitted state.
struct netentity {
  int32_t number;
  int32_t flags;
  float origin[3];
  float angles[3];
  int32_t modelindex;
  int16_t frame;
  uint8_t colormap;
  int32_t skin_index;
  int32_t effects;
};

struct packetentities {
  int32_t count;
  netentity entities[MAX_PACKET_ENTITIES];
};

// One player's state in one frame.
struct playerinfo {
  int32_t messagenum;
  double state_time;
  movecmd command;
  float origin[3];
  float viewangles[3];
  float velocity[3];
  int32_t weaponframe;
  int32_t modelindex;
  int32_t frame;
  int32_t skin_index;
  int32_t effects;
  int32_t flags;
  float waterjumptime;
  int32_t onground;
  int32_t oldbuttons;
};

// One of the 64 frames of the ring, index sequence AND 63.
struct clientframe {
  movecmd cmd;
  double senttime;
  int32_t delta_sequence;  // -1 none
  double receivedtime;     // -1 not yet, -2 choked
  playerinfo players[MAX_CLIENTS];
  packetentities entities;
  int32_t invalid;
};

struct playerslot;

// A visible entity.
struct render_entity {
  int32_t key;  // entity number; 0 for players and projectiles
  float origin[3];
  float angles[3];
  struct model *model;
  int32_t frame;
  uint8_t *colormap;
  int32_t skinnum;
  playerslot *scoreboard;
  // the renderer's own words
  struct efrag *efrags;
  int32_t visframe;
  int32_t dlightframe, dlightbits;
  int32_t trivial_accept;
  void *topnode;
};

// A dynamic light of the internet client: key first, colour of four floats.
// An entity's link into one leaf of the world (static entities).
struct efrag {
  struct bspleaf *leaf;
  efrag *leafnext;
  render_entity *entity;
  efrag *entnext;
};

struct dyn_light {
  int32_t key;
  float origin[3];
  float radius;
  float die;  // client time
  float decay;
  float minlight;
  float color[4];
};

struct light_style {
  int32_t length;
  char map[MAX_STYLESTRING];
};

// One entry of the player table.
struct playerslot {
  int32_t userid;
  char userinfo[MAX_INFO_STRING];
  char name[MAX_PLAYERNAME];
  float entertime;
  int32_t frags;
  int32_t ping;
  uint8_t pl;
  int32_t chat;
  int32_t topcolor, bottomcolor;
  int32_t skin_topcolor, skin_bottomcolor;
  int32_t spectator;
  uint8_t translations[64 * 256];
  struct skinrecord *skin;  // none until looked up (skin.cpp)
};

// The movement parameters the server data carries, in its order.
struct moveparams {
  float gravity, stopspeed, maxspeed, spectatormaxspeed, accelerate, airaccelerate,
      wateraccelerate, friction, waterfriction, entgravity;
};

// The client's static state; never cleared as a whole.
struct client_session {
  int32_t state;
  dstring *servername;
  double connect_time;  // -1 none wanted, 0 at once, else the last request
  int32_t challenge;
  uint32_t negotiated_extensions;
  int32_t http_redirects_allowed;
  msgchannel netchan;
  sizebuf cmdmsg;  // unreliable command bytes for the next move packet
  uint8_t cmdmsg_buf[CMDMSG_SIZE];
  char userinfo[MAX_INFO_STRING];
  int32_t local_command_allowed;  // the first local command packet runs unchecked
  int32_t demoplayback, demorecording, timedemo;
  FILE *demofile;         // the demo being recorded
  float td_lastframe;     // timedemo: the last frame time read, -1 at start
  double td_starttime;    // timedemo: 0 until the first active frame
  int32_t td_startframe;  // timedemo: the host frame count at the start
  int32_t demonum;        // the demo loop's next slot, -1 when off
  char demos[MAX_DEMOS][MAX_DEMONAME];
  double version_reply_due;
  double version_reply_last;
  // download state (cl_download.cpp)
  FILE *download;
  dstring *downloadname, *downloadtempname, *downloadurl;  // final, temporary, redirect
  int32_t downloadtype;    // DLTYPE_*
  int32_t downloadmethod;  // DL_*
  int32_t downloadpercent;
  float downloadrate;  // KB/s shown to the user
  int32_t downloadlistpos, downloadmissing, downloadstarted;  // the running check
  // chunked downloads
  int32_t downloadnumber;  // counts chunked downloads; sent with each request
  int32_t downloadsize, downloadreceived;
  int32_t downloadwindow;   // the first chunk not yet received
  int32_t downloadlastreq;  // the last request position
  uint8_t downloadchunks[1024];  // received flags by chunk AND 1023
  double downloadstarttime;
  int32_t downloadsavedrate, downloadraisedrate;  // cl_downloadrate_hack
};

// Download types and methods.
enum : int32_t { DLTYPE_NONE = 0, DLTYPE_MODEL = 1, DLTYPE_SOUND = 2, DLTYPE_SKIN = 3, DLTYPE_SINGLE = 4 };
enum : int32_t { DL_IDLE = 0, DL_BLOCKS = 1, DL_BVCHUNKS = 2 };

// The per-level state, zeroed by CL_ResetLevelState.
struct client_level {
  int32_t servercount;
  int32_t playernum;
  int32_t spectator;
  char levelname[MAX_LEVELNAME];
  moveparams movevars;
  char model_name[MAX_MODELS][MAX_PRECACHE_NAME];
  model *model_precache[MAX_MODELS];
  char sound_name[MAX_SOUNDS][MAX_PRECACHE_NAME];
  sfx_t *sound_precache[MAX_SOUNDS];
  int32_t spikeindex, playerindex, flagindex;  // -1 when absent
  int32_t stats[MAX_CL_STATS];
  float item_gettime[32];
  float viewangles[3];
  int32_t paused;
  int32_t intermission;  // 0 none, 1 intermission, 2 finale
  int32_t completed_time;
  float punchangle;
  int32_t cdtrack;
  netentity baselines[MAX_EDICTS];
  render_entity static_entities[MAX_STATIC_ENTITIES];
  int32_t num_statics;
  float latency;
  int32_t parsecount;
  double parsecounttime;
  double time;  // client time
  double oldtime;  // the client time of the previous frame
  int32_t validsequence;
  float simorg[3], simvel[3], simangles[3];  // the predicted view
  // the view's state: the status-bar face's pain time, the colour flashes
  // and the pitch drift, as the net client keeps them, and the weapon model
  float faceanimtime;
  color_shift cshifts[4];
  color_shift prev_cshifts[4];
  float pitchvel;
  int32_t nodrift;
  float driftmove;
  double laststop;
  render_entity viewent;
  clientframe frames[UPDATE_BACKUP];
  playerslot players[MAX_CLIENTS];
  char serverinfo[MAX_SERVERINFO_STRING];
  float serverversion;
};

extern client_session cls;
extern client_level cl;
extern dyn_light cl_dlights[MAX_DLIGHTS];
extern light_style cl_lightstyle[MAX_LIGHTSTYLES];
extern efrag cl_efrags[MAX_EFRAGS];
extern efrag *cl_free_efrags;

// --- connection (connectionless packets, reading packets, leaving) ---

// The extension mask the client offers from the cl_pext_* variables.
uint32_t CL_ExtensionsOffered();
void CL_CheckForResend();
void CL_SendConnectRequest(uint32_t server_extensions);
void CL_ConnectionlessPacket();
void CL_ReadPackets();
void CL_CloseConnection();
void CL_RegisterConnectionCommands();

// --- server messages ---

void CL_ParseServerMessage();
void CL_SetStat(int stat, int value);
void CL_NewTranslation(int slot);
void CL_ResetLevelState();

// --- start-up, user information, chat state ---

void CL_Startup();
// The user-information variable changed: stored in cls.userinfo and, once
// connected, sent to the server.
void CL_UserInfoVarChanged(const char *name, const char *text);
// The chat notification of a new input state (0 none, 1..3).
void CL_ChatStateChanged(int state);
// The console's form: the state follows from the key destination.
void CL_ChatStateChanged();
void CL_RegisterInfoCommands();

// --- host (host.cpp) ---

// The texts kept inverted in the program, turned back at start-up: the two
// model-check user-information keys, the spawn request and the sound- and
// model-list request formats (server count, start index).
extern const char *cl_text_pmodel_key, *cl_text_emodel_key;
extern const char *cl_text_prespawn, *cl_text_soundlist, *cl_text_modellist;
// Turns the texts back; once, however often called.
void Host_RestoreTexts();
int CL_BuildNumber();
int CL_BuildNumberFor(const char *date);  // "Mmm dd yyyy"
int Host_FrameRateLimit();
int CL_FlashlightOn();
void Host_RegisterVersionCommands();
void Host_RegisterQuitCommands();
void Host_RegisterWriteConfig();
// Creates the server name and the download state's texts.
void CL_CreateSessionTexts();

// --- movement, entities, prediction, downloads, demos, HTTP, menus and
// the server list (their modules provide them) ---

void CL_SendCmd();
// A command without a handler of its own, sent to the server.
void CL_ForwardToServer();
void CL_SetUpPlayerPrediction(int predict);
void CL_PredictMove();
void CL_EmitEntities();
void CL_DecayLights();
void CL_SetSolidEntities();
void CL_ParsePacketEntities(int delta);
void CL_ParsePlayerinfo();
void CL_ParseProjectiles();
void CL_ResetProjectiles();
void CL_ReadEntityDelta(const netentity *from, netentity *to, int bits);
dyn_light *CL_AllocDlight(int key);
// --- downloads and uploads (cl_download.cpp) ---

// 1 when nothing needs fetching; 0 when the file is missing (its download
// was asked for unless count_only).
int CL_CheckOrDownloadFile(const char *name, int count_only);
void Model_NextDownload(int count_first);
void Sound_NextDownload(int count_first);
void CL_RequestNextDownload();
void CL_FinishDownload(int rename);
int CL_OpenDownloadFile(int skip, int noskip);
void CL_ParseDownload();
// A chunk that came out of band ("n\chunk" packets).
void CL_ParseChunk();
// The chunk requests of this frame, at the start of every move packet.
void CL_RequestNextChunks();
// The checks at the end of the sound and model lists.
void CL_SoundDownloadCheck();
void CL_ModelDownloadCheck();
// Leaving the server: the download is abandoned and the upload stopped.
void CL_AbandonTransfers();
void CL_ResetDownloadRate();
// Adds received bytes to the shown rate (total: the file's size, 0 unknown).
void CL_DownloadRate(int bytes, int total);
// Uploads to the server in 768-byte pieces (the remote screenshot's PCX).
void CL_StartUpload(const uint8_t *data, int size);
void CL_NextUpload();
void CL_StopUpload();
int CL_IsUploading();
// The file's path on disk: skins under bv of the base, the rest under the
// game directory.
int CL_DownloadPath(const char *name, char *path, int size);
void CL_ParseTEnt();
void CL_ClearTEnts();
void CL_BuildTranslation(int slot);
void CL_LinkStaticEntity(render_entity *ent);
void CL_ParseDamage();
void CL_CenterPrint(const char *text);
void CL_ResetViewSize();
void CL_StopDemoLoop();
void CL_StopRecording();
void CL_EndDemoPlayback();
// The next packet: from the demo during playback, else from the socket
// (and then written to the demo being recorded).
int CL_GetMessage();
void Cam_Reset();
// The spectator camera's auto-camera state (0 free flight, 1 tracking) and
// the slot it tracks.
int Cam_AutoCamState();
int Cam_TrackedSlot();
// The start-demo loop: its index (-1 off), and its next demo.
int CL_DemoLoopIndex();
void CL_SetDemoLoopIndex(int index);
void CL_PlayNextDemo();
void CL_OpenQuitMenu();
void CL_RegisterOtherCommands();
// HTTP downloads of redirected files (cl_http.cpp).
void CL_HTTP_Init();
void CL_HTTP_StartDownload();
void CL_HTTP_Frame();
void CL_HTTP_StopDownload();
void CL_HTTP_Shutdown();
void CL_HTTP_RemoveTempFile();

// 1 for a command text from the server that the client refuses to run.
int CL_IsMaliciousStufftext(const char *text);
void CL_RegisterOtherVariables();
void CL_ClearModels();
void CL_StatusBarChanged();
void CL_PlayBackgroundTrack(int track);
void CL_RegisterDemoCommands();
void CL_RegisterSkinCommands();
void CL_RegisterDownloadCommands();
void CL_RegisterRendererCommands();
void CL_RegisterServerListCommands();
