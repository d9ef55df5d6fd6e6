// The server's start-up, level spawning with its signon buffer and
// baselines, new connections into client slots, the server banner, the
// spawn parameters kept across a level change and the reconnect order.
#include <cstdio>
#include <cstring>

#include "client/protocol.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"
#include "net/net.h"
#include "platform/settings.h"
#include "render_sw/screen.h"
#include "sim/edict.h"
#include "sim/model.h"
#include "sim/progs.h"
#include "sim/server.h"
#include "sim/world.h"

// Declares the server's settings once, then builds each level in a fixed order: free the old one,
// load the progs, allocate edicts, load the world, spawn the entities, run physics and record
// baselines. SV_Setup must run before SpawnServer, which points the model precache at the submodel
// names filled there. Client slots live in svs and outlast a level, while sv is rebuilt, so
// SpawnServer links each slot to its new edict and sends each active client a fresh banner. New
// connections reach the same banner through SV_InitClientSlot.
static constexpr double kVersion = 1.09;

serverstate sv;
// The slot that code without a slot parameter works on. SpawnServer leaves it at the last slot it
// looped over.
clientslot *host_client;

// The protocol for the next level. SpawnServer copies it to sv.protocol, so a change here leaves a
// running level as it is.
int32_t sv_protocol_setting = PROTOCOL_EXTENDED;
// The skill cvar as SpawnServer last rounded it and clamped it to 0 to 3.
int32_t current_skill;

// "*1", "*2" ...: the precache names of a map's brush submodels.
static char submodel_names[MAX_MODELS][8];

// Kept from SV_Setup for EntityText, which uses the map's own text while this is null.
static cvar *sv_loadentfiles;

// A map name may name a file below maps/ only: no "..", no backslash or
// drive colon, no leading slash; and "maps/<name>.bsp" must fit the model
// name whole, so that a cut name never names another file.
int SV_MapNameAllowed(const char *name) {
  if (!name || !name[0] || name[0] == '/') return 0;
  // sizeof counts the terminator, so a name needs 10 bytes beyond its own length.
  if (std::strlen(name) + sizeof "maps/.bsp" > sizeof sv.modelname) return 0;
  if (std::strstr(name, "..") || std::strchr(name, '\\') || std::strchr(name, ':')) return 0;
  return 1;
}

static void SV_Protocol_f() {
  int argc = Cmd_ArgCount();
  if (argc == 1) {
    Con_PlainMessage("\"sv_protocol\" is \"%i\"\n", sv_protocol_setting);
    return;
  }
  if (argc != 2) {
    Con_PlainMessage("usage: sv_protocol <protocol>\n");
    return;
  }
  int n = Str_ToInt(Cmd_Arg(1));
  if (n != PROTOCOL_STANDARD && n != PROTOCOL_EXTENDED) {
    Con_PlainMessage("sv_protocol must be %i or %i\n", PROTOCOL_STANDARD, PROTOCOL_EXTENDED);
    return;
  }
  sv_protocol_setting = n;
  if (sv.active) Con_PlainMessage("changes will not take effect until the next level load.\n");
}

static void SV_DumpEntities_f() {
  if (!sv.active || !sv.worldmodel || !sv.worldmodel->entities) return;
  // The name becomes part of a path to write, so it has to pass the same test as a name to load.
  if (!SV_MapNameAllowed(sv.name)) return;
  char path[FS_PATH_SIZE + 80];
  Com_sprintf(path, sizeof path, "%s/maps/%s.ent", game_dir, sv.name);
  COM_MakeDirs(path);
  FILE *file = std::fopen(path, "wb");
  if (!file) {
    Con_WarnMessage("Couldn't open %s for writing.\n", path);
    return;
  }
  const char *text = sv.worldmodel->entities;
  size_t length = std::strlen(text);
  bool ok = std::fwrite(text, 1, length, file) == length;
  // fclose comes first in the expression so that the file is closed even after a failed write. Its
  // result counts because buffered data may fail to reach the disk only then.
  ok = std::fclose(file) == 0 && ok;
  if (!ok) {
    Con_WarnMessage("Couldn't open %s for writing.\n", path);
    return;
  }
  Con_PlainMessage("Dumping Entities to %s.\n", path);
}

// When Cvar_Declare gives null there is nothing to describe, and the null is passed on to the
// caller.
static cvar *DeclareDescribed(const char *name, const char *value, int flags,
                              const char *description) {
  cvar *v = Cvar_Declare(name, value, flags);
  if (v) v->description = description;
  return v;
}

void SV_Setup() {
  Cvar_Declare("sv_friction", "4", CVF_INFO);
  Cvar_Declare("sv_stopspeed", "100", 0);
  Cvar_Declare("sv_gravity", "800", CVF_INFO);
  Cvar_Declare("sv_maxvelocity", "2000", 0);
  Cvar_Declare("sv_nostep", "0", 0);
  Cvar_Declare("edgefriction", "2", 0);
  Cvar_Declare("sv_idealpitchscale", "0.8", 0);
  Cvar_Declare("sv_maxspeed", "320", CVF_INFO);
  Cvar_Declare("sv_accelerate", "10", 0);
  Cvar_Declare("sv_aim", "0.93", 0);
  sv_loadentfiles = DeclareDescribed("sv_loadentfiles", "1", CVF_CONFIG,
                                     "Attempt to load external *.ent files if they exist.");
  Cvar_Declare("sv_altnoclip", "1", CVF_CONFIG);
  Cvar_Declare("tz_fullpitch", "0", 0);
  DeclareDescribed("sv_master_server_ip", Plat_Setting("MASTER_SERVER", "localhost"), CVF_CONFIG,
                   "GameSpy Master Server IP for dedicated servers.");
  DeclareDescribed("sv_master_server_port", "27900", CVF_CONFIG,
                   "GameSpy Master Server Port for dedicated servers.");
  DeclareDescribed("public", "0", 0, "Report server to a master server.");

  Cmd_AddCommand("sv_dumpentities", SV_DumpEntities_f);
  Cmd_AddCommand("sv_protocol", SV_Protocol_f);

  // Entry i holds "*i", the name under which SpawnServer loads submodel i. The table is static
  // because the precache keeps pointers into it.
  for (int i = 0; i < MAX_MODELS; i++) Com_sprintf(submodel_names[i], sizeof submodel_names[i], "*%i", i);
}

// ---------------------------------------------------------------------------
// Client slots

void SV_SendServerBanner(clientslot *slot) {
  // The precache tables in the form the server-info codec reads them.
  static char models[MAX_MODELS][PROTO_NAME_SIZE];
  // Both tables are refilled on each call. Only entries 1 to nummodels and 1 to numsounds are
  // current; later ones may be left from an earlier call.
  static char sounds[MAX_SOUNDS][PROTO_NAME_SIZE];
  static serverinfo_record info;

  char banner[80];
  Com_sprintf(banner, sizeof banner, "%c\nVERSION %4.2f SERVER (%i CRC)", 2, kVersion, int{pr_crc});
  MSG_PutByte(&slot->message, svc_print);
  MSG_PutString(&slot->message, banner);

  info.protocol = sv.protocol;
  info.maxclients = svs.maxclients;
  // 1 only for deathmatch without coop; coop wins when both are set.
  info.gametype = (Cvar_FloatByName("coop") == 0 && Cvar_FloatByName("deathmatch") != 0) ? 1 : 0;
  const char *title = PR_StringOrNull(EDICT_NUM(0)->v.message);
  Str_AssignBounded(info.title, title ? title : "", sizeof info.title);
  info.models = models;
  info.sounds = sounds;
  info.nummodels = 0;
  // The count ends up as the last index used, because indices start at 1: names in slots 1 to 3
  // give 3. The first empty slot ends the list.
  for (int i = 1; i < MAX_MODELS && sv.model_precache[i]; i++)
    Str_AssignBounded(models[info.nummodels = i], sv.model_precache[i], PROTO_NAME_SIZE);
  info.numsounds = 0;
  for (int i = 1; i < MAX_SOUNDS && sv.sound_precache[i]; i++)
    Str_AssignBounded(sounds[info.numsounds = i], sv.sound_precache[i], PROTO_NAME_SIZE);
  Proto_WriteServerInfo(&slot->message, info);

  int track = static_cast<int>(EDICT_NUM(0)->v.sounds);
  MSG_PutByte(&slot->message, svc_cdtrack);
  MSG_PutByte(&slot->message, track);
  MSG_PutByte(&slot->message, track);

  MSG_PutByte(&slot->message, svc_setview);
  MSG_PutShort(&slot->message, NUM_FOR_EDICT(slot->player));

  MSG_PutByte(&slot->message, svc_signonnum);
  MSG_PutByte(&slot->message, 1);

  // sendsignon lets SV_SendAllClients send this message although the client is not spawned, and a
  // cleared spawned holds back the frame datagrams meanwhile.
  slot->sendsignon = 1;
  slot->spawned = 0;
}

// Takes the values a progs function has just left in the globals, so it must be called before
// another one can overwrite them.
static void StoreSpawnParms(clientslot *slot) {
  for (int i = 0; i < NUM_SPAWN_PARMS; i++) slot->spawn_parms[i] = pr_global_struct->spawn_parm[i];
}

// Prepares slot n for a client whose netconnection is already stored there. The slot is wiped
// whole; only the connection and, for a loaded game, the spawn parameters are carried across.
void SV_InitClientSlot(int n) {
  clientslot *slot = &svs.clients[n];
  bsocket *connection = slot->netconnection;
  Con_DevMessage(DEVFLAG_SERVER, "Client %s connected\n", connection ? connection->address_text : "");

  float parms[NUM_SPAWN_PARMS];
  if (sv.loadgame) std::memcpy(parms, slot->spawn_parms, sizeof parms);
  std::memset(slot, 0, sizeof *slot);
  slot->netconnection = connection;
  if (sv.loadgame) std::memcpy(slot->spawn_parms, parms, sizeof parms);

  Str_Assign(slot->name, "unconnected");
  slot->active = 1;
  slot->spawned = 0;
  // Edict 0 is the world, so slot n owns edict n + 1.
  slot->player = EDICT_NUM(n + 1);
  // The wipe also cleared the buffer pointer, so the message must be set up again before the
  // banner is written to it.
  slot->message.bytes = slot->msgbuf;
  slot->message.capacity = CLIENT_MESSAGE_SIZE;
  slot->message.allowoverflow = 1;

  // A loaded game keeps the parameters already in the slot; otherwise the progs supply new ones.
  if (!sv.loadgame) {
    PR_ExecuteProgram(pr_global_struct->set_new_parms_fn);
    StoreSpawnParms(slot);
  }
  SV_SendServerBanner(slot);
}

void Host_CheckForNewClients() {
  while (bsocket *connection = NET_CheckIncoming()) {
    int n = 0;
    while (n < svs.maxclients && svs.clients[n].active) n++;
    if (n == svs.maxclients) {
      // The net layer refuses connections beyond the client limit, so this
      // is a peer racing a slot that is not free yet: refuse it alone.
      Con_PlainMessage("Host_CheckForNewClients: no free clients\n");
      NET_CloseConnection(connection);
      continue;
    }
    // Stored first, because SV_InitClientSlot reads the connection back out of the slot.
    svs.clients[n].netconnection = connection;
    SV_InitClientSlot(n);
    net_connected_clients++;
  }
}

// Runs the progs' change function for each active player and keeps the results in svs, where they
// outlast the level. It needs the old progs and edicts, so it must come before SpawnServer frees
// them.
void SV_StoreSpawnParms() {
  svs.server_flags = pr_global_struct->server_flags;
  for (int i = 0; i < svs.maxclients; i++) {
    clientslot *slot = &svs.clients[i];
    if (!slot->active) continue;
    pr_global_struct->self = EDICT_TO_PROG(slot->player);
    PR_ExecuteProgram(pr_global_struct->set_change_parms_fn);
    StoreSpawnParms(slot);
  }
}

void SV_SendReconnect() {
  uint8_t bytes[128];
  sizebuf msg{};
  msg.bytes = bytes;
  msg.capacity = sizeof bytes;
  MSG_PutByte(&msg, svc_stufftext);
  MSG_PutString(&msg, "reconnect\n");
  NET_SendToAll(&msg, 5.0);
  // A server that is not dedicated also gives the order to its own client, through the local
  // command line.
  if (!sys_dedicated) Cmd_RunLine("reconnect\n", CmdOrigin_Local);
}

// ---------------------------------------------------------------------------
// Level spawning

// The state a client sees of edict e before any update.
void SV_BaselineState(const edict *e, entity_state *out) {
  // Reads back the stored, already narrowed fields, so that SV_BuildBaselines sends exactly the
  // values SV_WriteVisibleEntities later compares with.
  const entity_baseline &b = e->baseline;
  *out = {};
  for (int i = 0; i < 3; i++) {
    out->origin[i] = b.origin[i];
    out->angles[i] = b.angles[i];
  }
  out->modelindex = b.model_index;
  out->frame = b.frame;
  out->colormap = b.colormap;
  out->skin = b.skin;
  out->effects = b.effects;
  out->alpha = b.alpha;
}

void SV_BuildBaselines() {
  for (int n = 0; n < sv.num_edicts; n++) {
    edict *e = EDICT_NUM(n);
    if (e->free) continue;
    bool player = n >= 1 && n <= svs.maxclients;
    // The world and the player edicts, unless free, get a baseline even without a model; other
    // entities need one.
    if (n > svs.maxclients && e->v.model_index == 0) continue;

    entity_baseline &b = e->baseline;
    for (int i = 0; i < 3; i++) {
      b.origin[i] = e->v.origin[i];
      b.angles[i] = e->v.angles[i];
    }
    int frame = static_cast<int>(e->v.frame);
    int model, alpha;
    b.skin = static_cast<uint8_t>(static_cast<int>(e->v.skin));
    // Players start with the player model and their own edict number as colormap, whatever model
    // the edict holds now: edict 3 gets colormap 3.
    if (player) {
      b.colormap = static_cast<uint8_t>(n);
      model = SV_ModelIndex("progs/player.mdl");
      alpha = 0;
    } else {
      b.colormap = 0;
      const char *name = PR_StringOrNull(e->v.model_name);
      model = SV_ModelIndex(name);
      alpha = e->alpha;
    }
    // Values too large for the standard protocol become 0 before they are stored, so that the
    // server's copy matches what the client is sent.
    if (sv.protocol == PROTOCOL_STANDARD) {
      if (model > 255) model = 0;
      if (frame > 255) frame = 0;
      alpha = 0;
    }
    b.model_index = static_cast<uint16_t>(model);
    b.frame = static_cast<uint16_t>(frame);
    b.alpha = static_cast<uint8_t>(alpha);
    b.effects = 0;

    entity_state state;
    SV_BaselineState(e, &state);
    Proto_WriteBaseline(&sv.signon, sv.protocol, n, state);
  }
}

// The level's entity text: the external file when allowed and present and
// not empty, else the map's own.
static const char *EntityText() {
  // A map without entity text gives an empty string, so the result is never null.
  const char *lump = sv.worldmodel->entities ? sv.worldmodel->entities : "";
  if (!sv_loadentfiles || sv_loadentfiles->number == 0 || !SV_MapNameAllowed(sv.name)) return lump;
  // "maps/", ".ent" and the terminator take 10 of the 16 extra bytes.
  char name[sizeof sv.name + 16];
  Com_sprintf(name, sizeof name, "maps/%s.ent", sv.name);
  Con_DevMessage(DEVFLAG_FILEIO, "Attempting to load external ent file %s...\n", name);
  const char *text = reinterpret_cast<const char *>(COM_LoadOnHunk(name));
  if (!text) {
    Con_DevMessage(DEVFLAG_FILEIO, "No external ent file found.\n");
    return lump;
  }
  Con_WarnMessage("External ent file found!\n");
  if (!text[0]) {
    Con_WarnMessage("%s.ent is blank!  Defaulting to %s.bsp.\n", sv.name, sv.name);
    return lump;
  }
  return text;
}

int SV_EdictLimit() {
  float limit = Cvar_FloatByName("max_edicts");
  // Negating the test makes a NaN give 256 as well. A setting of 100 gives 256, 8192 stays as it
  // is and 50000 gives 32000.
  if (!(limit >= 256)) return 256;
  if (limit > 32000) return 32000;
  return static_cast<int>(limit);
}

// Replaces the running level with the named one. When the map can't be loaded it returns with
// sv.active at 0, so that is what a caller has to check.
void SpawnServer(const char *name) {
  if (!Cvar_TextByName("hostname")[0]) Cvar_Assign("hostname", "BRDOS UNNAMED");
  scr_centertime_off = 0;
  Con_DevMessage(DEVFLAG_SERVER, "SpawnServer: %s\n", name);

  svs.changelevel_issued = 0;
  // Clients are told to reconnect while the old level's state still exists.
  if (sv.active) SV_SendReconnect();

  Cvar_CommitLatched();

  if (Cvar_FloatByName("coop") != 0) Cvar_AssignNumber("deathmatch", 0);
  // Adding 0.5 before the cut rounds to the nearest whole skill: 1.6 becomes 2. The clamped result
  // is written back so that the cvar shows the skill in force.
  current_skill = static_cast<int>(Cvar_FloatByName("skill") + 0.5f);
  if (current_skill < 0) current_skill = 0;
  if (current_skill > 3) current_skill = 3;
  Cvar_AssignNumber("skill", static_cast<float>(current_skill));

  // The name may live in the state about to be cleared; copy it first.
  bool allowed = SV_MapNameAllowed(name);
  char mapname[sizeof sv.name];
  Str_AssignBounded(mapname, name, sizeof mapname);
  Host_FreeLevelMemory();
  Str_Assign(sv.name, mapname);
  // Fixed here for the whole level, because baselines and updates must use the same protocol.
  sv.protocol = sv_protocol_setting;

  PR_LoadProgs();

  sv.max_edicts = SV_EdictLimit();
  // The size of an edict depends on the fields the progs define, so the progs have to be loaded
  // first.
  sv.edicts = static_cast<edict *>(Hunk_Alloc(sv.max_edicts * pr_edict_size, "edicts"));

  SZ_Create(&sv.datagram, SV_DATAGRAM_SIZE);
  SZ_Create(&sv.reliable_datagram, SV_DATAGRAM_SIZE);
  SZ_Create(&sv.signon, SV_SIGNON_SIZE);

  // Edict 0 and one edict for each client slot are reserved before the map's entities spawn.
  sv.num_edicts = svs.maxclients + 1;
  // The slots still point at the old level's edicts, so the pointers must be renewed before use.
  for (int i = 0; i < svs.maxclients; i++) svs.clients[i].player = EDICT_NUM(i + 1);

  sv.state = SS_LOADING;
  sv.paused = 0;
  sv.time = 1.0;

  if (allowed) {
    Com_sprintf(sv.modelname, sizeof sv.modelname, "maps/%s.bsp", sv.name);
    sv.worldmodel = Mod_LoadByName(sv.modelname, 0);
  }
  // A refused name skips the load and ends here as well.
  if (!sv.worldmodel) {
    Con_PlainMessage("Couldn't spawn server maps/%s.bsp\n", mapname);
    sv.active = 0;
    return;
  }
  sv.models[1] = sv.worldmodel;
  SV_ResetAreaTree();

  sv.sound_precache[0] = pr_strings;
  sv.model_precache[0] = pr_strings;
  sv.model_precache[1] = sv.modelname;
  // Submodel 0 is the world itself at index 1, so submodel i goes to i + 1: "*1" is model 2. The
  // second bound leaves out submodels that would pass the end of the table.
  for (int i = 1; i < sv.worldmodel->numsubmodels && i + 1 < MAX_MODELS; i++) {
    sv.model_precache[i + 1] = submodel_names[i];
    sv.models[i + 1] = Mod_LoadByName(submodel_names[i], 0);
  }

  edict *world = EDICT_NUM(0);
  ED_Wipe(world);
  world->free = 0;
  world->v.model_name = PR_SetString(ED_CopyString(sv.modelname));
  world->v.model_index = 1;
  world->v.solid_type = SOLID_BSP;
  world->v.move_type = MOVETYPE_PUSH;

  if (Cvar_FloatByName("coop") != 0)
    pr_global_struct->coop = Cvar_FloatByName("coop");
  else
    pr_global_struct->deathmatch = Cvar_FloatByName("deathmatch");
  pr_global_struct->map_name = PR_SetString(ED_CopyString(sv.name));
  // Brings back what SV_StoreSpawnParms saved, before the entities spawn, so that their spawn
  // functions can read it.
  pr_global_struct->server_flags = svs.server_flags;

  ED_LoadFromFile(EntityText());

  sv.active = 1;
  sv.state = SS_ACTIVE;
  // Two physics frames of 0.1 seconds let the entities settle, so that the baselines record their
  // positions afterwards.
  host_delta = 0.1;
  SV_Physics();
  SV_Physics();

  SV_BuildBaselines();
  if (sv.signon.used > 7998)
    Con_WarnMessage("%i byte signon buffer exceeds standard limit of 7998.\n", sv.signon.used);

  // Clients that stayed connected across the change need the new level's model and sound lists.
  for (int i = 0; i < svs.maxclients; i++) {
    host_client = &svs.clients[i];
    if (host_client->active) SV_SendServerBanner(host_client);
  }
  Con_DevMessage(DEVFLAG_SERVER, "Server spawned.\n");
}
