// The server's messages: every accepted sequenced packet is a run of
// messages, a number byte and its payload, until the packet ends.  A
// packet that breaks off, a number without a handler or a value out of
// range ends the game; the few values that would damage the client's own
// tables are fatal.
#include <cmath>
#include <cstring>

#include "bvclient/bv_ents.h"
#include "bvclient/client.h"
#include "bvclient/protocol.h"
#include "bvclient/skin.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/random.h"
#include "core/sys.h"
#include "render_sw/screen.h"
#include "render_sw/vid.h"
#include "sound/cdaudio.h"
#include "sound/sound.h"

// The screen recomputes its view rectangles before the next frame.
void CL_ResetViewSize() { vid.recalc_view = 1; }

dyn_light cl_dlights[MAX_DLIGHTS];
light_style cl_lightstyle[MAX_LIGHTSTYLES];
efrag cl_efrags[MAX_EFRAGS];
// Head of the list of unused efrags, linked through entnext; CL_ResetLevelState rebuilds it from
// the whole array.
efrag *cl_free_efrags;

// Indexed by message number and used for the cl_shownet 2 trace. An entry's place is its number,
// so the fillers between the named messages have to stay.
static const char *const svc_names[SVC_LAST + 1] = {
    "svc_bad", "svc_nop", "svc_disconnect", "svc_updatestat", "svc_version", "svc_setview",
    "svc_sound", "svc_time", "svc_print", "svc_stufftext", "svc_setangle", "svc_serverdata",
    "svc_lightstyle", "svc_updatename", "svc_updatefrags", "svc_clientdata", "svc_stopsound",
    "svc_updatecolors", "svc_particle", "svc_damage", "svc_spawnstatic", "svc_fte_spawnstatic2",
    "svc_spawnbaseline", "svc_temp_entity", "svc_setpause", "svc_signonnum", "svc_centerprint",
    "svc_killedmonster", "svc_foundsecret", "svc_spawnstaticsound", "svc_intermission",
    "svc_finale", "svc_cdtrack", "svc_sellscreen", "svc_smallkick", "svc_bigkick",
    "svc_updateping", "svc_updateentertime", "svc_updatestatlong", "svc_muzzleflash",
    "svc_updateuserinfo", "svc_download", "svc_playerinfo", "svc_nails", "svc_chokecount",
    "svc_modellist", "svc_soundlist", "svc_packetentities", "svc_deltapacketentities",
    "svc_maxspeed", "svc_entgravity", "svc_setinfo", "svc_serverinfo", "svc_updatepl",
    "NEW PROTOCOL", "NEW PROTOCOL", "NEW PROTOCOL", "NEW PROTOCOL", "NEW PROTOCOL",
    "NEW PROTOCOL", "svc_fte_modellistshort", "NEW PROTOCOL", "NEW PROTOCOL", "NEW PROTOCOL",
    "NEW PROTOCOL", "NEW PROTOCOL", "svc_fte_spawnbaseline2",
};

// Looked up when the first packet is parsed and kept from then on.
static cvar *cl_shownet;

static int CvarOn(const char *name) { return Cvar_FloatByName(name) != 0; }

// A reliable text command on the channel.
static void CL_QueueReliable(const char *text) {
  MSG_PutByte(&cls.netchan.message, clc_textcmd);
  MSG_PutString(&cls.netchan.message, text);
}

int CL_IsMaliciousStufftext(const char *text) {
  // The test is on the start of the text. The blank at the end of an entry keeps longer names out:
  // "fov 90" is refused, "fov_adapt 1" is not. The last entry has no blank and so covers whatever
  // begins with it.
  static const char *const refused[] = {"fov ", "_snd_mixahead ", "rate ", "r_restart"};
  for (const char *r : refused)
    if (!std::strncmp(text, r, std::strlen(r))) return 1;
  return 0;
}

// ---------------------------------------------------------------------------
// level reset

void CL_ResetLevelState() {
  // Sounds stop and models are cleared before the hunk is cut back to the level mark, because what
  // was allocated above that mark is gone afterwards.
  S_CancelAllSounds(1);
  Con_DevMessage(DEVFLAG_MEMORY, "Clearing memory\n");
  CL_ClearModels();
  if (host_level_mark) Hunk_FreeToLowMark(host_level_mark);
  CL_ClearTEnts();
  // Statistics, players, name lists, baselines and the count of static entities all return to zero
  // here. What a new level needs must therefore be set after this call.
  std::memset(&cl, 0, sizeof cl);
  V_ResetView();
  CL_ResetFinishedCommands();
  // Reliable text still waiting belongs to the old level and is thrown away, so a request for the
  // new level has to be queued later, as CL_ParseServerData does.
  SZ_Reset(&cls.netchan.message);
  std::memset(cl_efrags, 0, sizeof cl_efrags);
  cl_free_efrags = cl_efrags;
  // Links each entry to the next. The last one keeps the null from the memset and ends the list.
  for (int i = 0; i < MAX_EFRAGS - 1; i++) cl_efrags[i].entnext = &cl_efrags[i + 1];
  std::memset(cl_dlights, 0, sizeof cl_dlights);
  std::memset(cl_lightstyle, 0, sizeof cl_lightstyle);
}

// ---------------------------------------------------------------------------
// stats, translations, players

void CL_SetStat(int stat, int value) {
  if (stat < 0 || stat >= MAX_CL_STATS) Sys_Fatal("CL_SetStat: %i is invalid", stat);
  CL_StatusBarChanged();
  // Bits that are new in value get the current time, so the old value must still be in place.
  // Going from 0x1 to 0x5 stamps bit 2 and leaves the time of bit 0 alone.
  if (stat == CLSTAT_ITEMS) {
    for (int bit = 0; bit < 32; bit++)
      if ((value & (1 << bit)) && !(cl.stats[stat] & (1 << bit)))
        cl.item_gettime[bit] = float(cl.time);
  }
  cl.stats[stat] = value;
}

void CL_NewTranslation(int slot) {
  if (slot < 0 || slot >= MAX_CLIENTS) Sys_Fatal("CL_NewTranslation: slot > MAX_CLIENTS");
  CL_BuildTranslation(slot);
}

// Rebuilds the fields derived from a player's info string. It has to run after each change to that
// string, or name, colours and spectator flag would lag behind it.
static void CL_ProcessUserInfo(int slot) {
  playerslot *p = &cl.players[slot];
  Str_AssignBounded(p->name, InfoStr_Get(p->userinfo, "name"), sizeof p->name);
  p->topcolor = Str_ToInt(InfoStr_Get(p->userinfo, "topcolor"));
  p->bottomcolor = Str_ToInt(InfoStr_Get(p->userinfo, "bottomcolor"));
  // A value of any kind makes a spectator, even "0"; a missing or empty key does not.
  p->spectator = InfoStr_Get(p->userinfo, "*spectator")[0] != 0;
  // Skins are looked up here in the active state alone; during sign-on this step is left out.
  if (cls.state == ca_active) Skin_Lookup(slot);
  CL_StatusBarChanged();
  CL_NewTranslation(slot);
}

// A slot byte that must name one of the 32 players.
static int CL_ReadSlot(const char *message) {
  int slot = MSG_GetByte();
  // The lower bound also catches the -1 that a read past the end gives. Host_EndGame does not come
  // back, so callers can use the slot as an index without a test of their own.
  if (slot < 0 || slot >= MAX_CLIENTS)
    Host_EndGame("CL_ParseServerMessage: %s > MAX_SCOREBOARD", message);
  return slot;
}

static void CL_ParseUpdateUserinfo() {
  int slot = CL_ReadSlot("svc_updateuserinfo");
  playerslot *p = &cl.players[slot];
  p->userid = MSG_GetLong();
  Str_AssignBounded(p->userinfo, MSG_GetString(), sizeof p->userinfo);
  CL_ProcessUserInfo(slot);
}

static void CL_ParseSetinfo() {
  int slot = CL_ReadSlot("svc_setinfo");
  playerslot *p = &cl.players[slot];
  char key[1450], value[1450];
  Str_AssignBounded(key, MSG_GetString(), sizeof key);
  Str_AssignBounded(value, MSG_GetString(), sizeof value);
  if (!Str_DiffersNoCase(key, "chat")) {
    int state = Str_ToInt(value);
    // value[1] == 0 demands a single character: "2" is accepted, while "12" and "2x" count as no
    // chat state. Since the number is at least 1, the value cannot be empty here.
    if (state >= 1 && state <= 3 && value[1] == 0) {
      if (CvarOn("net_showchat"))
        Con_PlainMessage(state == 2 ? "%s->chat=AFK...\n" : "%s->chat=Typing...\n", p->name);
      p->chat = state;
    } else {
      p->chat = 0;
    }
  }
  Con_DevMessage(DEVFLAG_NET, "SETINFO %s: %s=%s\n", p->name, key, value);
  InfoStr_SetAny(p->userinfo, key, value, MAX_INFO_STRING);
  CL_ProcessUserInfo(slot);
}

static void CL_ParseServerinfo() {
  char key[1450], value[1450];
  Str_AssignBounded(key, MSG_GetString(), sizeof key);
  Str_AssignBounded(value, MSG_GetString(), sizeof value);
  Con_DevMessage(DEVFLAG_NET, "SERVERINFO: %s=%s\n", key, value);
  // Updates one key in place, while the fullserverinfo command replaces the whole string.
  InfoStr_SetAny(cl.serverinfo, key, value, MAX_SERVERINFO_STRING);
}

// ---------------------------------------------------------------------------
// server data and the lists

static void CL_ParseServerData() {
  Con_DevMessage(DEVFLAG_NET, "Serverdata packet received.\n");
  // This comes before the fields of the message are read, since it zeroes cl, where most of them
  // are stored.
  CL_ResetLevelState();
  Cvar_CommitLatched();
  cls.negotiated_extensions = 0;

  int protocol;
  // The message starts with zero or more pairs of the extension tag and a mask; the first long
  // that is not the tag is the protocol number. If several pairs come, the last mask counts.
  for (;;) {
    protocol = MSG_GetLong();
    if (uint32_t(protocol) != PROTOCOL_EXTENSION_TAG || msg_getbad) break;
    cls.negotiated_extensions = uint32_t(MSG_GetLong());
    Con_DevMessage(DEVFLAG_NET, "Using FTE extensions 0x%x\n", cls.negotiated_extensions);
  }
  if (msg_getbad) Host_EndGame("CL_ParseServerMessage: Bad server message");
  // Live play needs the exact protocol version, while a demo may also hold an older one down to
  // 26.
  bool accepted = protocol == PROTOCOL_VERSION ||
                  (cls.demoplayback && protocol >= 26 && protocol <= PROTOCOL_VERSION);
  if (!accepted)
    Host_Error(
        "Server returned version %i, not %i\nYou probably need to upgrade.\nCheck the BrelkVale "
        "downloads page for a newer client.\n",
        protocol, PROTOCOL_VERSION);

  // The two sizes set how many bytes a coordinate and an angle take in later messages. They must
  // agree with what the server sends, or the reader would lose its place at the first position.
  if (cls.negotiated_extensions & PEXT_FLOATCOORDS) {
    msg_coordsize = 4;
    msg_anglesize = 2;
  } else {
    msg_coordsize = 2;
    msg_anglesize = 1;
  }

  cl.servercount = MSG_GetLong();

  char gamedir[FS_PATH_SIZE];
  Str_AssignBounded(gamedir, MSG_GetString(), sizeof gamedir);
  if (msg_getbad) Host_EndGame("CL_ParseServerMessage: Bad server message");
  if (Str_DiffersNoCase(gamedir, COM_FileNamePart(game_dir))) {
    // The configuration is stored while the old directory is still the current one; after the
    // switch it would end up in the new one.
    Host_StoreConfig("brdos");
    if (COM_SetGameDirectory(gamedir)) {
      FILE *f = nullptr;
      // The file is opened just to learn whether it exists. The exec lines are queued between two
      // cl_warncmd lines, so warnings are off while the files run and on again afterwards.
      if (COM_FindFile("brdos.cfg", nullptr, &f) >= 0 && f) {
        std::fclose(f);
        Cbuf_AddText("cl_warncmd 0\n");
        Cbuf_AddText("exec brdos.cfg\n");
        Cbuf_AddText("exec frontend.cfg\n");
        Cbuf_AddText("cl_warncmd 1\n");
      }
    }
  }

  int player = MSG_GetByte();
  // The top bit says spectator and the rest is the slot: 0x83 is a spectator in slot 3. A read
  // past the end gives -1, which is caught by the msg_getbad test below before the range check.
  if (player & 0x80) {
    cl.spectator = 1;
    player &= ~0x80;
  }
  cl.playernum = player;
  Str_AssignBounded(cl.levelname, MSG_GetString(), sizeof cl.levelname);

  // The ten floats are stored one after another from gravity on, so the fields of movevars must
  // lie together in exactly the order in which the server sends them.
  float *params = &cl.movevars.gravity;
  for (int i = 0; i < 10; i++) params[i] = MSG_GetFloat();
  if (msg_getbad) Host_EndGame("CL_ParseServerMessage: Bad server message");
  if (cl.playernum >= MAX_CLIENTS)
    Host_EndGame("CL_ParseServerMessage: Bad player number %i", cl.playernum);

  char line[40];
  // Draws a ruler from console characters: 29 at the left end, 35 times 30, and 31 at the right
  // end, 37 in all.
  line[0] = 29;
  std::memset(line + 1, 30, 35);
  line[36] = 31;
  line[37] = 0;
  Con_PlainMessage("\n\n%s\n\n", line);
  Con_PlainMessage("%c%s\n", 2, cl.levelname);

  std::memset(cl.sound_name, 0, sizeof cl.sound_name);
  // -1 means that the model has not turned up; CL_ParseModellist fills these in when it meets the
  // names.
  cl.spikeindex = cl.playerindex = cl.flagindex = -1;
  char request[64];
  // This starts the list exchange. The sound list is asked for from 0, each answer asks for its
  // continuation, and the download check takes over after the last part.
  Com_sprintf(request, sizeof request, cl_text_soundlist, cl.servercount, 0);
  CL_QueueReliable(request);
  cls.state = ca_signon;
}

static void CL_ParseSoundlist() {
  // The number is that of the entry before the first name, as n is raised before it is used. A
  // list from 0 fills entry 1 first and leaves entry 0 empty.
  int n = MSG_GetByte();
  for (;;) {
    const char *name = MSG_GetString();
    if (msg_getbad) Host_EndGame("CL_ParseServerMessage: Bad server message");
    if (!name[0]) break;
    n++;
    if (n >= MAX_SOUNDS) Host_EndGame("Server sent too many sound_precache");
    Str_AssignBounded(cl.sound_name[n], name, MAX_PRECACHE_NAME);
  }
  // Above zero it is where the next part starts. The request repeats servercount, so that the
  // server can tell which level it is for.
  int next = MSG_GetByte();
  if (next > 0) {
    char request[64];
    Com_sprintf(request, sizeof request, cl_text_soundlist, cl.servercount, next);
    CL_QueueReliable(request);
    return;
  }
  CL_SoundDownloadCheck();
}

static void CL_ParseModellist(int wide) {
  int n = wide ? MSG_GetShort() : MSG_GetByte();
  bool doubled = (cls.negotiated_extensions & PEXT_MODELDBL) != 0;
  if (n < 0) Host_EndGame("CL_ParseServerMessage: Bad server message");
  for (;;) {
    const char *name = MSG_GetString();
    if (msg_getbad) Host_EndGame("CL_ParseServerMessage: Bad server message");
    if (!name[0]) break;
    n++;
    if (n >= MAX_MODELS) Host_Error("Server sent too many model_precache");
    // Entries from 256 on are allowed when PEXT_MODELDBL was negotiated; the test above is the
    // limit of the table itself.
    if (n >= 256 && !doubled) Host_EndGame("Server sent too many model_precache");
    Str_AssignBounded(cl.model_name[n], name, MAX_PRECACHE_NAME);
    if (!std::strcmp(name, "progs/spike.mdl")) cl.spikeindex = n;
    if (!std::strcmp(name, "progs/player.mdl")) cl.playerindex = n;
    if (!std::strcmp(name, "progs/flag.mdl")) cl.flagindex = n;
  }
  int next = MSG_GetByte();
  if (next > 0) {
    char request[64];
    // The continuation comes as one byte, so the upper part is taken from n. With 300 models so
    // far, next is 44 and the request says 44 + 256 * 1 = 300.
    Com_sprintf(request, sizeof request, "modellist %i %i", cl.servercount, next + 256 * (n >> 8));
    CL_QueueReliable(request);
    return;
  }
  CL_ModelDownloadCheck();
}

// ---------------------------------------------------------------------------
// baselines and static entities

static void CL_ReadBaseline(netentity *e) {
  e->modelindex = MSG_GetByte();
  e->frame = int16_t(MSG_GetByte());
  e->colormap = uint8_t(MSG_GetByte());
  e->skin_index = MSG_GetByte();
  // Origin and angle alternate axis by axis in the message, so the two reads cannot be split into
  // separate loops.
  for (int i = 0; i < 3; i++) {
    e->origin[i] = MSG_GetCoord();
    e->angles[i] = MSG_GetAngle();
  }
}

static void CL_ParseSpawnBaseline() {
  int number = MSG_GetShort();
  netentity scratch;
  // A number outside the table is read and dropped.
  netentity *e = number >= 0 && number < MAX_EDICTS ? &cl.baselines[number] : &scratch;
  // The payload is read even when the result is dropped, because the next message starts right
  // behind it.
  CL_ReadBaseline(e);
}

static void CL_SpawnStatic(const netentity &state) {
  if (cl.num_statics >= MAX_STATIC_ENTITIES) Host_EndGame("Too many static entities");
  render_entity *ent = &cl.static_entities[cl.num_statics++];
  int index = state.modelindex;
  // The model pointer is taken now and not looked up again here, so the precache table has to be
  // filled by this time. An index outside the table leaves the entity without a model.
  ent->model = index >= 0 && index < MAX_MODELS ? cl.model_precache[index] : nullptr;
  ent->frame = state.frame;
  ent->colormap = host_colormap;
  ent->skinnum = state.skin_index;
  for (int i = 0; i < 3; i++) {
    ent->origin[i] = state.origin[i];
    ent->angles[i] = state.angles[i];
  }
  CL_LinkStaticEntity(ent);
}

static void CL_ParseSpawnStatic(int extended) {
  netentity state = {};
  if (extended) {
    if (!(cls.negotiated_extensions & PEXT_SPAWNSTATIC2))
      Host_Error("CL_ParseServerMessage: svc_fte_spawnstatic2 without FTE_PEXT_SPAWNSTATIC2");
    static const netentity zero = {};
    // MSG_GetShort is signed; the mask keeps a set top bit from spreading into the upper half of
    // the flags.
    int bits = MSG_GetShort() & 0xFFFF;
    CL_ReadEntityDelta(&zero, &state, bits);
  } else {
    CL_ReadBaseline(&state);
  }
  CL_SpawnStatic(state);
}

static void CL_ParseSpawnBaseline2() {
  if (!(cls.negotiated_extensions & PEXT_SPAWNSTATIC2))
    Host_EndGame("illegible server message\nsvc_fte_spawnbaseline2 (%i) without FTE_PEXT_SPAWNSTATIC2\n",
                 svc_fte_spawnbaseline2);
  static const netentity zero = {};
  netentity state = {};
  int bits = MSG_GetShort() & 0xFFFF;
  // The entity number is part of the delta, so the whole delta is read into a local first and
  // copied to the table once the number is known to fit.
  CL_ReadEntityDelta(&zero, &state, bits);
  if (state.number >= 0 && state.number < MAX_EDICTS) cl.baselines[state.number] = state;
}

// ---------------------------------------------------------------------------
// sounds, prints, effects

static void CL_ParseStartSound() {
  // Bits 0 to 2 are the channel and bits 3 to 12 the entity; bit 15 says that a volume byte
  // follows and bit 14 an attenuation byte. 0x8029 is channel 1 of entity 5 with a volume byte.
  // The optional bytes come in this order, before the sound number.
  int field = MSG_GetShort() & 0xFFFF;
  float volume = (field & 0x8000) ? MSG_GetByte() / 255.0f : 1.0f;
  // Attenuation is sent in 64ths, so 64 means 1.0; volume is sent in 255ths. A missing byte means
  // 1.0 for both.
  float attenuation = (field & 0x4000) ? MSG_GetByte() / 64.0f : 1.0f;
  int sound = MSG_GetByte();
  float origin[3];
  for (float &o : origin) o = MSG_GetCoord();
  int channel = field & 7;
  int entity = (field >> 3) & 1023;
  if (msg_getbad) return;
  sfx_t *sfx = sound >= 0 && sound < MAX_SOUNDS ? cl.sound_precache[sound] : nullptr;
  S_EmitSound(entity, channel, sfx, origin, volume, attenuation);
}

static void CL_ParsePrint() {
  int level = MSG_GetByte();
  const char *text = MSG_GetString();
  // Level 3 is chat: it plays a sound and gets a leading character 1, which the other levels do
  // not.
  if (level == 3) {
    S_LocalSound("misc/talk.wav");
    Con_PlainMessage("%c%s", 1, text);
    return;
  }
  if (!std::strncmp(text, "Downloading: ", 13)) {
    Con_DevMessage(DEVFLAG_NET, "%s", text);
    return;
  }
  if (std::strstr(text, "k_version") || std::strstr(text, "b_version")) {
    // A version question is answered 1.5 seconds later, and not if the last answer is 300 seconds
    // old or less. Zero in version_reply_last means that none was given yet. The text is still
    // printed.
    if (!cls.version_reply_last || host_realclock - cls.version_reply_last > 300)
      cls.version_reply_due = host_realclock + 1.5;
  }
  Con_PlainMessage("%s", text);
}

static void CL_ParseStufftext() {
  const char *text = MSG_GetString();
  Con_DevMessage(DEVFLAG_NET, "stufftext: %s\n", text);
  if (CL_IsMaliciousStufftext(text)) {
    Con_DevMessage(DEVFLAG_NET, "Ignoring malicious stufftext: %s\n", text);
    return;
  }
  Cbuf_AddText(text);
}

static void CL_ParseMuzzleFlash() {
  int e = MSG_GetShort();
  // Entity numbers count players from 1 while slots count from 0, hence e - 1. Entities that are
  // not players get no flash.
  if (e - 1 < 0 || e - 1 >= MAX_CLIENTS) return;
  if (e - 1 == cl.playernum && CvarOn("gl_flashblend")) return;
  // Position and view come from the frame being parsed, so the light starts where this packet puts
  // the player. The mask turns the running count into an index of the ring of frames.
  const playerinfo *pl = &cl.frames[cl.parsecount & UPDATE_MASK].players[e - 1];
  dyn_light *dl = CL_AllocDlight(e);
  if (!dl) return;
  float forward[3], right[3], up[3];
  AnglesToBasis(pl->viewangles, forward, right, up);
  // The light sits 18 units ahead of the player along the view direction. Its radius varies from
  // 200 to 231 so that repeated shots flicker, and it lasts a tenth of a second.
  for (int i = 0; i < 3; i++) dl->origin[i] = pl->origin[i] + 18 * forward[i];
  dl->radius = 200 + (Sys_Random() & 31);
  dl->minlight = 32;
  dl->die = float(cl.time + 0.1);
  dl->color[0] = 0.2f;
  dl->color[1] = 0.1f;
  dl->color[2] = 0.05f;
  dl->color[3] = 0.7f;
}

// ---------------------------------------------------------------------------
// the packet

static void CL_FrameTiming() {
  // The acknowledged number names the client's own packet that the server had seen. Its frame
  // holds the sending time, so the difference to now is the round trip.
  cl.parsecount = cls.netchan.incoming_acknowledged;
  clientframe *f = &cl.frames[cl.parsecount & UPDATE_MASK];
  f->receivedtime = host_realclock;
  cl.parsecounttime = f->senttime;
  double latency = host_realclock - f->senttime;
  if (latency >= 0 && latency <= 1) {
    // The estimate drops to a shorter time at once but climbs by a millisecond per packet: at
    // 0.050, a measured 0.080 gives 0.051. One slow packet therefore hardly moves it. Times
    // outside 0 to 1 second are ignored.
    if (cl.latency > latency)
      cl.latency = float(latency);
    else
      cl.latency += 0.001f;
  }
}

void CL_ParseServerMessage() {
  if (!cl_shownet) cl_shownet = Cvar_Lookup("cl_shownet");
  int shownet = cl_shownet ? cl_shownet->integer : 0;
  CL_ResetProjectiles();
  if (shownet == 1)
    Con_PlainMessage("%i ", net_message.used);
  else if (shownet == 2)
    Con_PlainMessage("------------------\n");
  CL_FrameTiming();

  for (;;) {
    // The read error is tested once per message, so a handler that meets one can simply break or
    // return and leave the ending to this line.
    if (msg_getbad) Host_EndGame("CL_ParseServerMessage: Bad server message");
    int cmd = MSG_GetByte();
    // Running out of bytes exactly between two messages is the normal end. That read also sets
    // msg_getbad, so it is cleared; solid entities are set up now that the whole packet is known.
    if (cmd == -1) {
      msg_getbad = 0;
      if (shownet == 2) Con_PlainMessage("%3i:%s\n", msg_getpos - 1, "END OF MESSAGE");
      CL_SetSolidEntities();
      return;
    }
    if (shownet == 2)
      Con_PlainMessage("%3i:%s\n", msg_getpos - 1, cmd <= SVC_LAST ? svc_names[cmd] : "UNKNOWN");

    switch (cmd) {
      case svc_nop:
        break;
      case svc_disconnect:
        // In ca_online the server has not sent its data yet, hence the hint about the version.
        // Host_EndGame does not return, so no break is needed before the next case.
        if (cls.state == ca_online)
          Host_EndGame("Server disconnected\nServer version may not be compatible");
        Host_EndGame("Server disconnected");
      case svc_updatestat: {
        int stat = MSG_GetByte();
        int value = MSG_GetByte();
        // Without this a packet cut off here would pass -1 as the stat and end in the fatal error
        // of CL_SetStat, not in the ordinary end of the game.
        if (msg_getbad) break;
        CL_SetStat(stat, value);
        break;
      }
      case svc_updatestatlong: {
        int stat = MSG_GetByte();
        int value = MSG_GetLong();
        if (msg_getbad) break;
        CL_SetStat(stat, value);
        break;
      }
      case svc_sound:
        CL_ParseStartSound();
        break;
      case svc_print:
        CL_ParsePrint();
        break;
      case svc_stufftext:
        CL_ParseStufftext();
        break;
      case svc_setangle:
        for (float &a : cl.viewangles) a = MSG_GetAngle();
        break;
      case svc_serverdata:
        // Text queued by earlier messages is dealt with before the level state it belongs to is
        // wiped.
        Cbuf_Drain();
        CL_ParseServerData();
        CL_ResetViewSize();
        break;
      case svc_lightstyle: {
        int style = MSG_GetByte();
        const char *map = MSG_GetString();
        if (msg_getbad) break;
        if (style >= MAX_LIGHTSTYLES) Sys_Fatal("svc_lightstyle > MAX_LIGHTSTYLES");
        Str_AssignBounded(cl_lightstyle[style].map, map, MAX_STYLESTRING);
        // The length is taken from the stored copy, since the text may have been cut to fit.
        cl_lightstyle[style].length = int32_t(std::strlen(cl_lightstyle[style].map));
        break;
      }
      case svc_updatefrags: {
        CL_StatusBarChanged();
        int slot = CL_ReadSlot("svc_updatefrags");
        cl.players[slot].frags = MSG_GetShort();
        break;
      }
      case svc_updateping: {
        int slot = CL_ReadSlot("svc_updateping");
        cl.players[slot].ping = MSG_GetShort();
        break;
      }
      case svc_updatepl: {
        int slot = CL_ReadSlot("svc_updatepl");
        cl.players[slot].pl = uint8_t(MSG_GetByte());
        break;
      }
      case svc_updateentertime: {
        int slot = CL_ReadSlot("svc_updateentertime");
        // The server sends how long the player has been in the game; stored is the moment of entry
        // on the local clock. At 500 with 120 sent, that is 380.
        cl.players[slot].entertime = float(host_realclock - MSG_GetFloat());
        break;
      }
      case svc_stopsound: {
        // Same packing as the low bits of a starting sound: channel in the lowest three, entity
        // above them.
        int field = MSG_GetShort();
        if (msg_getbad) break;
        S_CancelSound(field >> 3, field & 7);
        break;
      }
      case svc_damage:
        CL_ParseDamage();
        break;
      case svc_spawnstatic:
        CL_ParseSpawnStatic(0);
        break;
      case svc_fte_spawnstatic2:
        CL_ParseSpawnStatic(1);
        break;
      case svc_spawnbaseline:
        CL_ParseSpawnBaseline();
        break;
      case svc_fte_spawnbaseline2:
        CL_ParseSpawnBaseline2();
        break;
      case svc_temp_entity:
        CL_ParseTEnt();
        break;
      case svc_setpause:
        cl.paused = MSG_GetByte();
        if (cl.paused)
          CDAudio_Suspend();
        else
          CDAudio_Continue();
        break;
      case svc_centerprint: {
        const char *text = MSG_GetString();
        SCR_SetCenterPrint(text);
        Con_LogCentered(text);
        break;
      }
      case svc_killedmonster:
        cl.stats[CLSTAT_MONSTERSKILLED]++;
        break;
      case svc_foundsecret:
        cl.stats[CLSTAT_SECRETSFOUND]++;
        break;
      case svc_spawnstaticsound: {
        float origin[3];
        for (float &o : origin) o = MSG_GetCoord();
        int sound = MSG_GetByte();
        int volume = MSG_GetByte();
        int attenuation = MSG_GetByte();
        if (msg_getbad) break;
        sfx_t *sfx = sound >= 0 && sound < MAX_SOUNDS ? cl.sound_precache[sound] : nullptr;
        S_SpawnStaticSound(sfx, origin, float(volume), float(attenuation));
        break;
      }
      case svc_intermission:
        cl.intermission = 1;
        // The finishing time is kept in whole seconds of the local clock.
        cl.completed_time = int(host_realclock);
        CL_ResetViewSize();
        // The view is fixed at the place and angles from the message, and the velocity is cleared
        // so that it does not drift on.
        for (float &o : cl.simorg) o = MSG_GetCoord();
        for (float &a : cl.simangles) a = MSG_GetAngle();
        for (float &v : cl.simvel) v = 0;
        break;
      case svc_finale:
        cl.intermission = 2;
        cl.completed_time = int(host_realclock);
        CL_ResetViewSize();
        SCR_SetCenterPrint(MSG_GetString());
        break;
      case svc_cdtrack:
        cl.cdtrack = MSG_GetByte();
        CL_PlayBackgroundTrack(cl.cdtrack);
        break;
      case svc_sellscreen:
        Cmd_RunLine("help", CmdOrigin_Local);
        break;
      case svc_smallkick:
        cl.punchangle = -2;
        break;
      case svc_bigkick:
        cl.punchangle = -4;
        break;
      case svc_muzzleflash:
        CL_ParseMuzzleFlash();
        break;
      case svc_updateuserinfo:
        CL_ParseUpdateUserinfo();
        break;
      case svc_setinfo:
        CL_ParseSetinfo();
        break;
      case svc_serverinfo:
        CL_ParseServerinfo();
        break;
      case svc_download:
        CL_ParseDownload();
        break;
      case svc_playerinfo:
        CL_ParsePlayerinfo();
        break;
      case svc_nails:
        CL_ParseProjectiles();
        break;
      case svc_chokecount: {
        int count = MSG_GetByte();
        // Marks the frames just before the acknowledged one with -2, as the server held back their
        // answers: with 100 acknowledged and a count of 2, these are 99 and 98. A failed read
        // gives -1 and the loop does not run.
        for (int i = 0; i < count; i++)
          cl.frames[(cls.netchan.incoming_acknowledged - 1 - i) & UPDATE_MASK].receivedtime = -2;
        break;
      }
      case svc_modellist:
        CL_ParseModellist(0);
        break;
      case svc_fte_modellistshort:
        if (!(cls.negotiated_extensions & PEXT_MODELDBL))
          Host_Error("CL_ParseServerMessage: svc_fte_modellistshort without FTE_PEXT_MODELDBL");
        CL_ParseModellist(1);
        break;
      case svc_soundlist:
        CL_ParseSoundlist();
        break;
      case svc_packetentities:
        CL_ParsePacketEntities(0);
        break;
      case svc_deltapacketentities:
        CL_ParsePacketEntities(1);
        break;
      case svc_maxspeed:
        cl.movevars.maxspeed = MSG_GetFloat();
        break;
      case svc_entgravity:
        cl.movevars.entgravity = MSG_GetFloat();
        break;
      default:
        // Messages carry no length, so after an unknown number there is no telling where the next
        // one starts and the packet cannot be continued.
        Host_EndGame("CL_ParseServerMessage: Illegible server message %d", cmd);
    }
  }
}
