// The net game protocol: message numbers, record flags, message names and
// the codecs of every record that is more than a list of fields.
//
// The server's writers and the client's readers both go through these
// codecs, so each record is encoded in one place.  A reader takes its
// record from net_message at msg_getpos into a record of its own and
// reports PROTO_SHORT when the message ended inside it, so that a caller
// applies nothing of a truncated record.  Protocol 15 is the standard
// form, 666 the extended form with wider indices, alpha and lerp hints.
#pragma once

#include <cstdint>

#include "core/msg.h"

enum {
  PROTOCOL_STANDARD = 15,
  PROTOCOL_EXTENDED = 666,
};

// Limits the readers enforce and the client's tables hold.
enum {
  PROTO_MAX_MODELS = 2048,  // model indices 0..2047
  PROTO_MAX_SOUNDS = 2048,
  PROTO_STANDARD_PRECACHE = 256,  // protocol 15 carries at most this many names
  PROTO_MAX_CLIENTS = 16,
  PROTO_MAX_STATS = 32,
  PROTO_MAX_LIGHTSTYLES = 64,
  PROTO_NAME_SIZE = 64,       // a precache name and its NUL
  PROTO_STYLE_SIZE = 64,      // a light-style pattern is cut to 63 letters
  PROTO_PLAYERNAME_SIZE = 32, // a player name is cut to 31 characters
  PROTO_TITLE_SIZE = 2048,    // the level title as the string reader keeps it
  PROTO_DEFAULT_VIEWHEIGHT = 22,
};

// Server message numbers.
enum {
  svc_bad = 0,
  svc_nop = 1,
  svc_disconnect = 2,
  svc_updatestat = 3,
  svc_version = 4,
  svc_setview = 5,
  svc_sound = 6,
  svc_time = 7,
  svc_print = 8,
  svc_stufftext = 9,
  svc_setangle = 10,
  svc_serverinfo = 11,
  svc_lightstyle = 12,
  svc_updatename = 13,
  svc_updatefrags = 14,
  svc_clientdata = 15,
  svc_stopsound = 16,
  svc_updatecolors = 17,
  svc_particle = 18,
  svc_damage = 19,
  svc_spawnstatic = 20,
  svc_spawnbinary = 21,  // obsolete, never valid
  svc_spawnbaseline = 22,
  svc_temp_entity = 23,
  svc_setpause = 24,
  svc_signonnum = 25,
  svc_centerprint = 26,
  svc_killedmonster = 27,
  svc_foundsecret = 28,
  svc_spawnstaticsound = 29,
  svc_intermission = 30,
  svc_finale = 31,
  svc_cdtrack = 32,
  svc_sellscreen = 33,
  svc_cutscene = 34,
  svc_showlmp = 35,
  svc_hidelmp = 36,
  svc_skybox = 37,
  svc_bf = 40,
  svc_fog = 41,
  svc_spawnbaseline2 = 42,
  svc_spawnstatic2 = 43,
  svc_spawnstaticsound2 = 44,
  SVC_NAME_COUNT = 51,
};

// The names the client prints for its trace and its errors; entries 38,
// 39 and 45..50 are empty.
extern const char *const svc_names[SVC_NAME_COUNT];
// The name of a message number, "" for one outside the table.
const char *Proto_SvcName(int number);
// 1 for a message number that can start a record other than an entity
// update (1..44 without 21, 38 and 39).
int Proto_SvcValid(int number);

// Client message numbers; 0 and anything above 4 are invalid.
enum {
  clc_bad = 0,
  clc_noop = 1,
  clc_disconnect = 2,
  clc_movement = 3,
  clc_textcmd = 4,
};

// Stat indices of svc_updatestat and the client data.
enum {
  STAT_HEALTH = 0,
  STAT_WEAPON = 2,
  STAT_AMMO = 3,
  STAT_ARMOR = 4,
  STAT_WEAPONFRAME = 5,
  STAT_SHELLS = 6,
  STAT_NAILS = 7,
  STAT_ROCKETS = 8,
  STAT_CELLS = 9,
  STAT_ACTIVEWEAPON = 10,
  STAT_TOTALSECRETS = 11,
  STAT_TOTALMONSTERS = 12,
  STAT_SECRETS = 13,
  STAT_MONSTERS = 14,
};

// Entity update flags.
enum : int32_t {
  UF_MORE = 0x0001,
  UF_ORIGIN_X = 0x0002,
  UF_ORIGIN_Y = 0x0004,
  UF_ORIGIN_Z = 0x0008,
  UF_ANGLE_YAW = 0x0010,
  UF_STEP = 0x0020,
  UF_FRAME = 0x0040,
  UF_UPDATE = 0x0080,
  UF_ANGLE_PITCH = 0x0100,
  UF_ANGLE_ROLL = 0x0200,
  UF_MODEL = 0x0400,
  UF_COLORMAP = 0x0800,
  UF_SKIN = 0x1000,
  UF_EFFECTS = 0x2000,
  UF_WIDEENTITY = 0x4000,
  UF_EXT1 = 0x8000,
  UF_VELMORA_ALPHA = 0x8000,  // the same bit under protocol 15
  UF_ALPHA = 0x10000,
  UF_FRAMEHI = 0x20000,
  UF_MODELHI = 0x40000,
  UF_LERPEND = 0x80000,
  UF_EXT2 = 0x800000,
};

// Baseline and static record flags (form 2).
enum : int32_t {
  BF_WIDEMODEL = 1,
  BF_WIDEFRAME = 2,
  BF_ALPHA = 4,
};

// Client data flags.
enum : int32_t {
  CD_VIEWHEIGHT = 0x1,
  CD_IDEALPITCH = 0x2,
  CD_PUNCH_X = 0x4,
  CD_PUNCH_Y = 0x8,
  CD_PUNCH_Z = 0x10,
  CD_VELOCITY_X = 0x20,
  CD_VELOCITY_Y = 0x40,
  CD_VELOCITY_Z = 0x80,
  CD_ITEMS = 0x200,
  CD_ONGROUND = 0x400,
  CD_INWATER = 0x800,
  CD_WEAPONFRAME = 0x1000,
  CD_ARMOR = 0x2000,
  CD_WEAPON = 0x4000,
  CD_EXT1 = 0x8000,
  CD_WEAPONHI = 0x10000,
  CD_ARMORHI = 0x20000,
  CD_AMMOHI = 0x40000,
  CD_SHELLSHI = 0x80000,
  CD_NAILSHI = 0x100000,
  CD_ROCKETSHI = 0x200000,
  CD_CELLSHI = 0x400000,
  CD_EXT2 = 0x800000,
  CD_WEAPONFRAMEHI = 0x1000000,
  CD_WEAPONALPHA = 0x2000000,
};

// Sound flags.
enum : int32_t {
  SF_VOLUME = 1,
  SF_ATTENUATION = 2,
  SF_WIDEENTITY = 8,
  SF_WIDESOUND = 16,
};

enum {
  PROTO_DEFAULT_VOLUME = 255,
};

// Temporary entity kinds.
enum {
  TE_SPIKEHIT = 0,
  TE_SUPERSPIKEHIT = 1,
  TE_GUNSHOTHIT = 2,
  TE_EXPLOSION = 3,
  TE_BLOBEXPLOSION = 4,
  TE_BOLT1 = 5,
  TE_BOLT2 = 6,
  TE_WIZARDHIT = 7,
  TE_KNIGHTHIT = 8,
  TE_BOLT3 = 9,
  TE_LAVASPLASHFX = 10,
  TE_TELEPORTFX = 11,
  TE_EXPLOSION2 = 12,
  TE_BEAMFX = 13,
  TE_EXPLOSION3 = 16,
  TE_KIND17 = 17,
};

// What a reader found.
enum proto_status {
  PROTO_OK = 0,
  PROTO_SHORT,     // the message ended inside the record
  PROTO_BADVALUE,  // a field the record cannot hold (see each reader)
};

// --- alpha ---

// Byte form: 0 default (opaque), 1 invisible, 2..255 alpha (byte-1)/254.
// A float alpha of 0 (or one that is not finite) stays 0; any other becomes
// a*254+1 rounded to nearest and clamped to 1..255.
int Proto_AlphaToByte(float alpha);
// 1.0 for the default byte 0, else (byte-1)/254.
float Proto_AlphaFromByte(int alpha);

// --- entity state: baselines, static entities and entity updates ---

struct entity_state {
  float origin[3];
  float angles[3];  // pitch, yaw, roll in degrees
  int32_t modelindex;
  int32_t frame;
  int32_t colormap;  // 0 none, n player slot n
  int32_t skin;
  int32_t effects;
  int32_t alpha;  // byte form
};

// svc_spawnbaseline or svc_spawnbaseline2 with entity number entnum.  Form
// 2 only under protocol 666 and only when a flag is needed; under protocol
// 15 a model or frame of 256 or more goes out as 0 and alpha is not sent.
void Proto_WriteBaseline(sizebuf *buf, int protocol, int entnum, const entity_state &state);
// svc_spawnstatic or svc_spawnstatic2.  Returns 0 and writes nothing for
// an entity the stream leaves out: alpha byte 1 (invisible), or under
// protocol 15 a model or frame that needs more than a byte.
int Proto_WriteStatic(sizebuf *buf, int protocol, const entity_state &state);
// The record after the message byte (and after the entity number of a
// baseline): form 1 or 2.  Absent fields are 0; effects are always 0.
proto_status Proto_ReadEntityRecord(int form, entity_state *out);
// The entity number and record of svc_spawnbaseline (form 1) or
// svc_spawnbaseline2 (form 2).  The entity number is read unsigned.
proto_status Proto_ReadBaseline(int form, int *entnum, entity_state *out);

// One decoded entity update: the flags and the fields they mark present.
struct entity_update {
  int32_t flags;
  int32_t entnum;
  entity_state fields;  // only the fields whose flags are set are meaningful
  int32_t lerpend;      // UF_LERPEND: 1/255 s until the next think
  int32_t velmora;      // the protocol-15 float alpha form was used
};

// The flags of an update of entity entnum from baseline to state.  step
// marks a stepping monster, has_lerp an explicit think interval.  Returns
// 0 when the update cannot be carried (protocol 15 and a model index above
// 255): the entity is then left out of the stream.
int32_t Proto_EntityUpdateFlags(int protocol, int entnum, const entity_state &baseline,
                                const entity_state &state, bool step, bool has_lerp);
// Writes the update with the given flags (from Proto_EntityUpdateFlags).
void Proto_WriteEntityUpdate(sizebuf *buf, int protocol, int entnum, int32_t flags,
                             const entity_state &state, int lerpend);
// Reads the update whose first byte (bit 0x80 set) was already taken.
proto_status Proto_ReadEntityUpdate(int firstbyte, int protocol, entity_update *out);
// The entity's state after an update: every absent field takes the
// baseline's value, never the previous update's.
void Proto_ApplyEntityUpdate(const entity_update &update, const entity_state &baseline,
                             entity_state *out);

// --- client data ---

struct clientdata_record {
  int32_t flags;  // reader: as read; writer: computed, this is ignored
  float viewheight;
  float idealpitch;
  float punchangle[3];
  float velocity[3];
  int32_t items;
  int32_t onground;
  int32_t inwater;
  int32_t weaponframe;
  int32_t armor;
  int32_t weapon;  // weapon model index
  int32_t health;
  int32_t ammo;
  int32_t shells, nails, rockets, cells;
  int32_t activeweapon;  // the byte as sent
  int32_t weaponalpha;   // byte form
};

// svc_clientdata.  The flags follow the values; the high-byte flags and
// the weapon alpha only under protocol 666.
void Proto_WriteClientData(sizebuf *buf, int protocol, const clientdata_record &data);
// The record after the message byte; absent fields: view height 22, the
// rest 0.  High-byte flags are honoured under either protocol.
proto_status Proto_ReadClientData(clientdata_record *out);

// --- sounds ---

struct sound_record {
  int32_t flags;
  int32_t volume;     // 0..255
  float attenuation;  // 0..4 in steps of 1/64
  int32_t entity;
  int32_t channel;  // 0..7
  int32_t sound;
  float origin[3];
};

// svc_sound.  Returns 0 and writes nothing when the sound cannot be carried
// (protocol 15 with an entity of 8192 or more or a sound index above 255).
int Proto_WriteSound(sizebuf *buf, int protocol, const sound_record &sound);
proto_status Proto_ReadSound(sound_record *out);
// svc_stopsound: entity * 8 + channel in a short, read unsigned.
void Proto_WriteStopSound(sizebuf *buf, int entity, int channel);
proto_status Proto_ReadStopSound(int *entity, int *channel);

struct staticsound_record {
  float origin[3];
  int32_t sound;
  int32_t volume;
  float attenuation;
};

// svc_spawnstaticsound, or svc_spawnstaticsound2 under protocol 666 for a
// sound index above 255.  Returns 0 and writes nothing when protocol 15
// cannot carry the index.
int Proto_WriteStaticSound(sizebuf *buf, int protocol, const staticsound_record &sound);
// form 1 (byte sound index) or 2 (short).
proto_status Proto_ReadStaticSound(int form, staticsound_record *out);

// --- particles and temporary entities ---

struct particle_record {
  float origin[3];
  float direction[3];  // sent as char direction*16, clamped
  int32_t count;       // 1..1024; 1024 travels as 255
  int32_t color;
};

void Proto_WriteParticle(sizebuf *buf, const particle_record &particle);
proto_status Proto_ReadParticle(particle_record *out);

struct tempentity_record {
  int32_t kind;
  int32_t entity;  // beams: the owner
  float origin[3];  // the point, or a beam's start
  float end[3];     // a beam's end
  int32_t colorstart, colorlength;  // TE_EXPLOSION2
};

// svc_temp_entity and its payload.
void Proto_WriteTempEntity(sizebuf *buf, const tempentity_record &te);
// PROTO_BADVALUE for a kind the protocol does not have (14, 15, above 17).
proto_status Proto_ReadTempEntity(tempentity_record *out);

// --- server info ---

// Precache names are kept in the caller's tables, index 1 upward.
struct serverinfo_record {
  int32_t protocol;
  int32_t maxclients;
  int32_t gametype;
  char title[PROTO_TITLE_SIZE];
  char (*models)[PROTO_NAME_SIZE];  // PROTO_MAX_MODELS entries
  int32_t nummodels;                // names in models[1..nummodels]
  char (*sounds)[PROTO_NAME_SIZE];  // PROTO_MAX_SOUNDS entries
  int32_t numsounds;
};

// svc_serverinfo and its lists, each ended by an empty name; under protocol
// 15 only the first 256 names of each list.
void Proto_WriteServerInfo(sizebuf *buf, const serverinfo_record &info);
// The record after the message byte.  PROTO_BADVALUE (with *bad naming the
// reason) for a protocol other than 15 or 666, a name that does not fit in
// 64 bytes (a cut name would name another file) or more names than the
// tables hold.
proto_status Proto_ReadServerInfo(serverinfo_record *out, const char **bad);

// --- movement ---

struct move_record {
  float time;
  float angles[3];  // angle under protocol 15, angle16 under 666
  int32_t forwardmove, sidemove, upmove;
  int32_t buttons;
  int32_t impulse;
};

void Proto_WriteMove(sizebuf *buf, int protocol, const move_record &move);
// The record after clc_movement.
proto_status Proto_ReadMove(int protocol, move_record *out);
