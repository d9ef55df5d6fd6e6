// Server message parsing: applies every record of one server message to the
// client state.
//
// A server message is outside input.  Every record is decoded whole before
// any of it is applied, so a message that ends inside a record changes
// nothing; every index a record carries is checked against the table it
// selects.  A bad message drops the connection through Host_Error.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/client.h"
#include "client/sbar.h"
#include "client/tent.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/random.h"
#include "core/sys.h"
#include "core/zone.h"
#include "net/net.h"
#if ENGINE_BRDOSGL
#include "render_gl/gl_render.h"
#endif
#include "render_sw/render.h"
#include "render_sw/screen.h"
#include "render_sw/vid.h"
#include "sim/model.h"
#include "sim/server.h"
#include "sound/cdaudio.h"
#include "sound/sound.h"

// Walks one server message from its first byte to its end. CL_ParseServerMessage reads a command
// byte, sends those with the high bit set to CL_ParseModel and the others to ParseRecord, which
// applies short records itself and hands longer ones to a reader function. All of them share one
// read cursor, so each record has to consume exactly its own bytes. Server info sizes the score
// slots and fills the model and sound tables that later records index. Results go into cl, cls,
// the entity tables and the light styles.
enum { SYNC_RANDOM = 1 };

// The protocol-15 alpha form warns once per level.
static int32_t cl_velmora_warned;
// Time of the last keepalive actually sent, in Sys_Seconds time. It is not reset per level.
static double cl_last_keepalive;

// Callers go on as if this does not return, which depends on Host_Error leaving the parser.
[[noreturn]] static void BadMessage() { Host_Error("CL_ParseServerMessage: Bad server message"); }

// Every field of the record just read must have been there.
static void CheckRead() {
  // One test after the last field covers the whole record, which requires the flag to stay set
  // once a read has run short.
  if (msg_getbad) BadMessage();
}

// Stops only on a short record. PROTO_BADVALUE passes through: server info handles it before this
// call, temporary entities after it.
static void CheckRecord(proto_status status) {
  if (status == PROTO_SHORT) BadMessage();
}

static const char *ShownetName(int number) {
  const char *name = Proto_SvcName(number);
  return name[0] ? name : "(unknown message)";
}

// ---------------------------------------------------------------------------
// Lookups

client_entity *CL_EntityNum(int number) {
  // Must come before the loop, which would otherwise grow num_entities past the end of
  // cl_entities.
  if (number < 0 || number >= cl_entitymax)
    Host_Error("CL_EntityNum: %i is an invalid number", number);
  // Numbers may arrive with gaps. With num_entities at 5 and number 8, entries 5 to 8 get the
  // default colormap and the count becomes 9.
  while (cl.num_entities <= number) {
    cl_entities[cl.num_entities].colormap = vid.colormap;
    cl.num_entities++;
  }
  return &cl_entities[number];
}

// Only the range is checked. A slot without a model yields null, so the caller has to test the
// result before using it.
model *CL_ModelForIndex(const char *caller, int index) {
  if (index < 0 || index >= CL_MAX_MODELS) Host_Error("%s: bad model index %i", caller, index);
  return cl.model_precache[index];
}

sfx_t *CL_SoundForIndex(const char *caller, int index) {
  if (index < 0 || index >= CL_MAX_SOUNDS) Host_Error("%s: %i > MAX_SOUNDS", caller, index);
  return cl.sound_precache[index];
}

// A player slot of the level, or Host_Error naming the record.
static score_slot *ScoreSlot(int slot, const char *record) {
  // Slots run from 0 to maxclients - 1. While maxclients is 0 every slot is refused, so cl.scores
  // is not touched before it has been allocated.
  if (slot < 0 || slot >= cl.maxclients)
    Host_Error("CL_ParseServerMessage: %s > MAX_SCOREBOARD", record);
  return &cl.scores[slot];
}

// ---------------------------------------------------------------------------
// Level set-up

void CL_KeepaliveMessage() {
  if (sv.active) return;  // the local server does not time out
  if (cls.demoplayback) return;

  // The message being parsed stays where it is: later records of the same
  // server-info message are read after this.
  std::vector<uint8_t> saved(net_message.bytes, net_message.bytes + net_message.used);
  // CL_FetchMessage reuses net_message, so the read position and error flag have to be saved along
  // with the bytes.
  int32_t saved_pos = msg_getpos, saved_bad = msg_getbad;
  for (;;) {
    // Drains what is waiting: 0 means nothing is left, and 2 is accepted only when the datagram
    // holds a nop. Anything else is an error during loading.
    int result = CL_FetchMessage();
    if (result == 0) break;
    if (result == 1) Host_Error("CL_KeepaliveMessage: received a message");
    if (result != 2) Host_Error("CL_KeepaliveMessage: CL_GetMessage failed");
    // The length is tested first so that an empty datagram is not indexed.
    if (net_message.used < 1 || net_message.bytes[0] != svc_nop)
      Host_Error("CL_KeepaliveMessage: datagram wasn't a nop");
  }
  std::memcpy(net_message.bytes, saved.data(), saved.size());
  net_message.used = static_cast<int32_t>(saved.size());
  msg_getpos = saved_pos;
  msg_getbad = saved_bad;

  double now = Sys_Seconds();
  // Called after each model and sound, but sends at most once in five seconds: after a send at
  // 100.0, a call at 104.9 returns and one at 105.0 may send.
  if (now - cl_last_keepalive < 5) return;
  // Tested before the time is stored, so a connection that is not ready is tried again on the next
  // call instead of five seconds later.
  if (!NET_ReadyToSend(cls.netcon)) return;
  cl_last_keepalive = now;
  Con_PlainMessage("--> client to server keepalive\n");
  uint8_t data[8];
  sizebuf buf{};
  buf.bytes = data;
  buf.capacity = sizeof data;
  MSG_PutByte(&buf, clc_noop);
  NET_SendMessage(cls.netcon, &buf);
}

// The order matters: the old level is reset, the record decoded, the scores allocated, models and
// sounds loaded, and the map prepared last, once worldmodel is set.
static void CL_ReadServerInfo() {
  Con_DevMessage(DEVFLAG_NET, "Serverinfo packet received.\n");
  if (cls.demoplayback) SCR_LoadingBegin();
  CL_ResetLevelState();

  // The names are kept outside net_message, which CL_KeepaliveMessage reuses while they are being
  // loaded. Static storage keeps the two tables off the stack.
  static char models[CL_MAX_MODELS][PROTO_NAME_SIZE];
  static char sounds[CL_MAX_SOUNDS][PROTO_NAME_SIZE];
  static serverinfo_record info;
  // The record is static too, so values from the previous level have to be cleared.
  info = serverinfo_record{};
  info.models = models;
  info.sounds = sounds;
  const char *bad = nullptr;
  proto_status status = Proto_ReadServerInfo(&info, &bad);
  // Handled before CheckRecord, which would let this status through.
  if (status == PROTO_BADVALUE) {
    if (info.protocol != PROTOCOL_STANDARD && info.protocol != PROTOCOL_EXTENDED)
      Con_PlainMessage("\n");
    Host_Error("%s", bad ? bad : "CL_ParseServerMessage: Bad server message");
  }
  CheckRecord(status);

  cl.protocol = info.protocol;
  cl.maxclients = info.maxclients;
  cl.scores = static_cast<score_slot *>(
      Hunk_Alloc(static_cast<int>(sizeof(score_slot)) * cl.maxclients, "scores"));
  cl.gametype = info.gametype;
  Str_AssignBounded(cl.levelname, info.title, sizeof cl.levelname);

  Con_PlainMessage("\n%s\n", Con_DividerLine(40));
  Con_PlainMessage("%c%s\n", 2, cl.levelname);
  Con_PlainMessage("Using protocol %i\n", cl.protocol);

  for (int i = 1; i <= info.nummodels; i++) Mod_MarkUsed(models[i]);
  if (info.nummodels + 1 >= 256)
    Con_PlainMessage("%i models exceeds standard limit of 256.\n", info.nummodels + 1);
  for (int i = 1; i <= info.numsounds; i++) S_RetainSound(sounds[i]);
  if (info.numsounds + 1 >= 256)
    Con_PlainMessage("%i sounds exceeds standard limit of 256.\n", info.numsounds + 1);

  // Loading starts at 1 and leaves slot 0 alone; the world is slot 1. A missing model is fatal,
  // while the result for a sound is stored untested.
  for (int i = 1; i <= info.nummodels; i++) {
    cl.model_precache[i] = Mod_LoadByName(models[i], 0);
    if (!cl.model_precache[i]) Host_Error("Model %s not found", models[i]);
    // Loading can take long, and the server would drop a client that stays silent.
    CL_KeepaliveMessage();
  }
  S_PreloadBegin();
  for (int i = 1; i <= info.numsounds; i++) {
    cl.sound_precache[i] = S_PrepareSound(sounds[i]);
    CL_KeepaliveMessage();
  }
  S_PreloadEnd();

  // The renderers walk the world model as a map: anything else would be
  // read as brush data it does not have.
  cl.worldmodel = cl.model_precache[1];
  if (!cl.worldmodel || cl.worldmodel->kind != MODEL_BRUSH)
    Host_Error("CL_ReadServerInfo: the server's first model is not a map");
  cl_entities[0].model = cl.worldmodel;
  R_PrepareMap();
  Hunk_Check();
  // Lets the notice in CL_ParseModel appear once more for the new level.
  cl_velmora_warned = 0;
}

// The baseline fields of a decoded record; the record's reader bounds the
// model and frame to 16 bits and the others to a byte.
static void StoreBaseline(entity_baseline *b, const entity_state &s) {
  Vec3_Copy(s.origin, b->origin);
  Vec3_Copy(s.angles, b->angles);
  b->model_index = static_cast<uint16_t>(s.modelindex);
  b->frame = static_cast<uint16_t>(s.frame);
  b->colormap = static_cast<uint8_t>(s.colormap);
  b->skin = static_cast<uint8_t>(s.skin);
  b->alpha = static_cast<uint8_t>(s.alpha);
  b->effects = s.effects;
}

// The form selects the record layout: 1 for svc_spawnstatic, 2 for svc_spawnstatic2. Static
// entities carry no number and are appended to cl_statics.
static void CL_ReadStaticEntity(int form) {
  if (cl.num_statics >= CL_MAX_STATICS) Host_Error("Too many static entities");
  entity_state s;
  CheckRecord(Proto_ReadEntityRecord(form, &s));
  // Resolved before num_statics grows, so a bad index does not leave a half-filled entry counted.
  model *m = CL_ModelForIndex("CL_ReadStaticEntity", s.modelindex);
  client_entity *ent = &cl_statics[cl.num_statics++];
  *ent = client_entity{};
  StoreBaseline(&ent->baseline, s);
  Vec3_Copy(s.origin, ent->origin);
  Vec3_Copy(s.angles, ent->angles);
  ent->model = m;
  ent->frame = s.frame;
  ent->colormap = vid.colormap;
  ent->skin = s.skin;
  ent->effects = s.effects;
  ent->alpha = static_cast<uint8_t>(s.alpha);
  // Comes last because origin and model have to be in place by then. An entity without a model is
  // not linked.
  if (ent->model) R_AttachEfrags(ent);
}

// Stores the values that CL_ParseModel starts from for every update of this entity. CL_EntityNum
// checks the number and extends the entity count if needed.
static void CL_ReadBaseline(int form) {
  int number;
  entity_state s;
  CheckRecord(Proto_ReadBaseline(form, &number, &s));
  StoreBaseline(&CL_EntityNum(number)->baseline, s);
}

static void CL_ReadStaticSound(int form) {
  staticsound_record r;
  CheckRecord(Proto_ReadStaticSound(form, &r));
  sfx_t *sfx = CL_SoundForIndex("CL_ReadStaticSound", r.sound);
  // The sound module takes the raw volume and attenuation bytes.
  S_SpawnStaticSound(sfx, r.origin, static_cast<float>(r.volume), r.attenuation * 64);
}

static void CL_ParseStartSoundPacket() {
  sound_record s;
  CheckRecord(Proto_ReadSound(&s));
  if (s.sound < 0 || s.sound >= CL_MAX_SOUNDS)
    Host_Error("CL_ParseStartSoundPacket: %i > MAX_SOUNDS", s.sound);
  // Checked here rather than through CL_EntityNum, so a sound on an entity not seen yet does not
  // extend num_entities.
  if (s.entity < 0 || s.entity >= cl_entitymax)
    Host_Error("CL_ParseStartSoundPacket: ent = %i", s.entity);
  // The volume byte is scaled to 0..1: 255 gives 1.0 and 51 gives 0.2.
  S_EmitSound(s.entity, s.channel, cl.sound_precache[s.sound], s.origin, s.volume / 255.0f,
              s.attenuation);
}

// Builds a player's own copy of the colormap in which the shirt range 16..31 and the trouser range
// 96..111 are redirected to the chosen colours. It reads scores[slot].colors, so the colours have
// to be stored first.
void CL_NewTranslation(int slot) {
  if (slot < 0 || slot >= cl.maxclients) Host_Error("CL_NewTranslation: slot > cl.maxclients");
  uint8_t *dest = cl.scores[slot].translations;
  const uint8_t *source = vid.colormap;
  if (!source) return;  // no video: nothing to translate
  std::memcpy(dest, source, sizeof cl.scores[slot].translations);
#if ENGINE_BRDOSGL
  R_TranslateSkin(slot);
#endif
  // The high four bits already are a palette offset, and the low four are shifted to become one.
  // Colours 0x4C give top 64 and bottom 192.
  int top = cl.scores[slot].colors & 0xF0;
  int bottom = (cl.scores[slot].colors & 15) << 4;
  for (int row = 0; row < 64; row++, dest += 256, source += 256) {
    // Colours 8..15 run from bright to dark in the palette.
    for (int j = 0; j < 16; j++) {
      // With top 64, entries 16..31 take 64..79 in order. With bottom 192, entries 96..111 take
      // 207 down to 192, so both ranges shade in the same direction.
      dest[16 + j] = top < 128 ? source[top + j] : source[top + 15 - j];
      dest[96 + j] = bottom < 128 ? source[bottom + j] : source[bottom + 15 - j];
    }
  }
}

// ---------------------------------------------------------------------------
// Entity updates and the player's state

static int32_t cl_update_bitcounts[16];

// An update carries only some fields; the rest come from the entity's baseline, not from its
// previous update. The result becomes the newest of two samples kept for interpolation.
static void CL_ParseModel(int firstbyte) {
  if (cls.signon == 3) {  // the first update ends the signon
    cls.signon = 4;
    CL_SignonReply();
  }
  entity_update u;
  CheckRecord(Proto_ReadEntityUpdate(firstbyte, cl.protocol, &u));
  client_entity *ent = CL_EntityNum(u.entnum);
  // Counts how often each of the 16 low flag bits is used, only while cl_shownet is on.
  if (cl_shownet->number != 0)
    for (int i = 0; i < 16; i++)
      if (u.flags & (1 << i)) cl_update_bitcounts[i]++;

  const entity_baseline &b = ent->baseline;
  entity_state base{};
  Vec3_Copy(b.origin, base.origin);
  Vec3_Copy(b.angles, base.angles);
  base.modelindex = b.model_index;
  base.frame = b.frame;
  base.colormap = b.colormap;
  base.skin = b.skin;
  base.effects = b.effects;
  base.alpha = b.alpha;
  entity_state s;
  Proto_ApplyEntityUpdate(u, base, &s);

  if (s.modelindex < 0 || s.modelindex >= CL_MAX_MODELS) Host_Error("CL_ParseModel: bad modnum");
  // The colormap is an entity number: player slot n - 1.
  if (s.colormap > cl.maxclients) Host_Error("i >= cl.maxclients");

  // Has to be read before msgtime is overwritten. An entity absent from the last message has an
  // outdated older sample, and blending from it would make it slide across the map.
  bool relink = ent->msgtime != cl.mtime[1];  // not in the previous message
  ent->msgtime = cl.mtime[0];

  model *m = cl.model_precache[s.modelindex];
  if (m != ent->model) {
    ent->model = m;
    if (m) {
      // A random phase from 0 to 1 keeps entities sharing an animated model from moving in step.
      ent->syncbase = m->synctype == SYNC_RANDOM ? (Sys_Random() & 0x7FFF) / 32767.0f : 0.0f;
    } else {
      relink = true;
    }
#if ENGINE_BRDOSGL  // a player's new model gets the player's colours
    if (u.entnum >= 1 && u.entnum <= cl.maxclients) R_TranslateSkin(u.entnum - 1);
#endif
  }
  ent->frame = s.frame;
  // Value 0 selects the shared colormap. Value 3 selects the translations of score slot 2.
  ent->colormap = s.colormap ? cl.scores[s.colormap - 1].translations : vid.colormap;
  ent->skin = s.skin;
  ent->effects = s.effects;

  for (int i = 0; i < 3; i++) {
    // The previous newest sample moves to index 1 before index 0 is replaced.
    ent->msg_origins[1][i] = ent->msg_origins[0][i];
    ent->msg_angles[1][i] = ent->msg_angles[0][i];
    ent->msg_origins[0][i] = s.origin[i];
    ent->msg_angles[0][i] = s.angles[i];
  }
  if (u.flags & UF_STEP) relink = true;

  ent->alpha = static_cast<uint8_t>(s.alpha);
  if (u.velmora && !cl_velmora_warned) {
    cl_velmora_warned = 1;
    Con_PlainMessage("nonstandard update bit, assuming Velmora protocol\n");
  }

  // Both samples and the current position are set to the same values, so there is no distance left
  // to interpolate and the entity appears at its new place at once.
  if (relink) {
    for (int i = 0; i < 3; i++) {
      ent->msg_origins[1][i] = ent->origin[i] = s.origin[i];
      ent->msg_angles[1][i] = ent->angles[i] = s.angles[i];
    }
    ent->relink = 1;
  }
}

// Marks the status bar for a redraw when a value changes.
static void SetStat(int index, int value) {
  if (cl.stats[index] != value) Sbar_MarkDirty();
  cl.stats[index] = value;
}

static void CL_ReadClientData() {
  clientdata_record d;
  CheckRecord(Proto_ReadClientData(&d));
  cl.viewheight = d.viewheight;
  cl.idealpitch = d.idealpitch;
  // The last velocity is kept as the older sample, so this has to run before the loop stores the
  // new one.
  Vec3_Copy(cl.mvelocity[0], cl.mvelocity[1]);
  for (int i = 0; i < 3; i++) {
    cl.punchangle[i] = d.punchangle[i];
    cl.mvelocity[0][i] = d.velocity[i];
  }
  // Only bits that were clear and are now set get a pickup time: going from items 1 to 5 stamps
  // entry 2 alone. cl.items is replaced after the loop because the loop compares against it.
  if (cl.items != d.items) {
    Sbar_MarkDirty();
    for (int j = 0; j < CL_MAX_ITEMS; j++) {
      uint32_t bit = 1u << j;
      if ((static_cast<uint32_t>(d.items) & bit) && !(static_cast<uint32_t>(cl.items) & bit))
        cl.item_gettime[j] = static_cast<float>(cl.time);
    }
    cl.items = d.items;
  }
  cl.onground = d.onground;
  cl.inwater = d.inwater;

  // Stored without SetStat, so weapon animation does not redraw the status bar on every frame
  // change.
  cl.stats[STAT_WEAPONFRAME] = d.weaponframe;
  SetStat(STAT_ARMOR, d.armor);
  SetStat(STAT_WEAPON, d.weapon);
  SetStat(STAT_HEALTH, d.health);
  SetStat(STAT_AMMO, d.ammo);
  SetStat(STAT_SHELLS, d.shells);
  SetStat(STAT_NAILS, d.nails);
  SetStat(STAT_ROCKETS, d.rockets);
  SetStat(STAT_CELLS, d.cells);
  // Outside the standard game the byte is the number of the weapon's bit.
  int active = d.activeweapon;
  // Number 5 becomes 32. Numbers from 32 up give 0, since shifting a 32-bit value that far is
  // undefined.
  if (!game_standard) active = active < 32 ? static_cast<int>(1u << active) : 0;
  SetStat(STAT_ACTIVEWEAPON, active);
  cl.viewent.alpha = static_cast<uint8_t>(d.weaponalpha);
}

// ---------------------------------------------------------------------------
// Texts

int CL_IsMaliciousStufftext(const char *text) {
  // Returns 1 when the text starts with a refused command, ignoring case; null gives 0.
  if (!text) return 0;
  const char *p = text;
  while (*p == ' ' || *p == '\t') p++;  // the command reader skips these too
  static const char *const kRefused[] = {"fov ", "_snd_mixahead ", "rate ", "r_restart"};
  for (const char *refused : kRefused) {
    size_t n = std::strlen(refused);
    // An entry ending in a space matches a whole word followed by a space or tab: "fov 90" is
    // refused, "fovx 90" is not. Entries without one match as a plain prefix.
    bool blank = refused[n - 1] == ' ';
    if (Str_DiffersNoCaseN(p, refused, blank ? n - 1 : n)) continue;
    // The preceding comparison matched n - 1 characters, so p[n - 1] is at worst the terminator
    // and can be read.
    if (blank && p[n - 1] != ' ' && p[n - 1] != '\t') continue;
    Con_DevMessage(DEVFLAG_NET, "Ignoring malicious stufftext: %s\n", text);
    return 1;
  }
  return 0;
}

// Only schedules a reply 1.5 seconds ahead, and not within 300 seconds of the last one. A
// version_reply_last of 0 means none has been sent.
static void CheckVersionTrigger(const char *text) {
  if (!std::strstr(text, "k_version") && !std::strstr(text, "b_version")) return;
  if (cls.version_reply_last != 0 && host_realclock - cls.version_reply_last < 300) return;
  cls.version_reply_due = host_realclock + 1.5;
}

// Checks for a short message before the caller sees the text. Callers finish with the string
// before they read anything further.
static const char *ReadString() {
  const char *s = MSG_GetString();
  CheckRead();
  return s;
}

static void CenterPrint(const char *text) {
  SCR_SetCenterPrint(text);
  Con_LogCentered(text);
}

// Kind 1 is the plain intermission, 2 the finale and 3 a cutscene; the last two also show a text.
// The completion time is cut to whole seconds.
static void EnterIntermission(int kind) {
  cl.intermission = kind;
  cl.completed_time = static_cast<int32_t>(cl.time);
  vid.recalc_view = 1;
}

// ---------------------------------------------------------------------------
// The message loop

static void ParseRecord(int number) {
  switch (number) {
    case svc_nop:
    case svc_fog:
      break;
    case svc_disconnect:
      // There is no break: this relies on Host_EndGame not returning, or control would run into
      // the next case.
      Host_EndGame("Server disconnected\n");
    case svc_updatestat: {
      int index = MSG_GetByte();
      int value = MSG_GetLong();
      CheckRead();
      if (index < 0 || index >= CL_MAX_STATS) Host_Error("svc_updatestat: %i is invalid", index);
      cl.stats[index] = value;
      break;
    }
    case svc_version: {
      int version = MSG_GetLong();
      CheckRead();
      if (version != PROTOCOL_STANDARD && version != PROTOCOL_EXTENDED)
        Host_Error("Server returned version %i, not %i or %i", version, PROTOCOL_STANDARD,
                   PROTOCOL_EXTENDED);
      cl.protocol = version;
      break;
    }
    case svc_setview: {
      int entity = MSG_GetShort();
      CheckRead();
      if (entity < 0 || entity >= cl_entitymax)
        Host_Error("CL_ParseServerMessage: svc_setview %i is an invalid entity", entity);
      cl.viewentity = entity;
      break;
    }
    case svc_sound:
      CL_ParseStartSoundPacket();
      break;
    case svc_time: {
      float time = MSG_GetFloat();
      CheckRead();
      // A NaN or infinity would spread into whatever is computed from the message times, and NaN
      // also compares unequal to itself in CL_ParseModel's relink test.
      if (!std::isfinite(time)) Host_Error("CL_ParseServerMessage: svc_time is not a number");
      // The old time moves back first. CL_ParseModel compares against both entries, so this record
      // has to precede the entity updates of its message.
      cl.mtime[1] = cl.mtime[0];
      cl.mtime[0] = time;
      break;
    }
    case svc_print: {
      const char *text = ReadString();
      CheckVersionTrigger(text);
      Con_PlainMessage("%s", text);
      break;
    }
    case svc_stufftext: {
      const char *text = ReadString();
      Con_DevMessage(DEVFLAG_NET, "stufftext: %s\n", text);
      // Each line is tested again as it runs, so a refused command cannot
      // hide behind a ';', a line end or a second stufftext.
      if (!CL_IsMaliciousStufftext(text)) Cbuf_AddServerText(text);
      break;
    }
    case svc_setangle: {
      float angles[3];
      for (float &a : angles) a = MSG_GetAngle();
      CheckRead();
      for (int i = 0; i < 3; i++) cl.viewangles[i] = angles[i];
      break;
    }
    case svc_serverinfo:
      CL_ReadServerInfo();
      vid.recalc_view = 1;
      break;
    case svc_lightstyle: {
      int index = MSG_GetByte();
      const char *pattern = ReadString();
      if (index < 0 || index >= CL_MAX_LIGHTSTYLES) Host_Error("svc_lightstyle > MAX_LIGHTSTYLES");
      light_style &style = cl_styles[index];
      Str_AssignBounded(style.map, pattern, sizeof style.map);
      style.length = static_cast<int32_t>(std::strlen(style.map));
      // An empty pattern gets a fixed level, which also avoids dividing by a zero length below.
      if (!style.length) {
        style.peak = style.average = 'm';
        break;
      }
      int sum = 0;
      char peak = 0;
      for (int i = 0; i < style.length; i++) {
        sum += style.map[i] - 'a';
        if (style.map[i] > peak) peak = style.map[i];
      }
      style.peak = peak;
      // The average is a letter again, rounded down: "az" sums to 25, 25 / 2 is 12, and 'a' + 12
      // is 'm', with a peak of 'z'.
      style.average = static_cast<char>('a' + sum / style.length);
      break;
    }
    case svc_updatename: {
      Sbar_MarkDirty();
      int slot = MSG_GetByte();
      const char *name = ReadString();
      score_slot *s = ScoreSlot(slot, "svc_updatename");
      Str_AssignBounded(s->name, name, sizeof s->name);
      break;
    }
    case svc_updatefrags: {
      Sbar_MarkDirty();
      int slot = MSG_GetByte();
      int frags = MSG_GetShort();
      CheckRead();
      ScoreSlot(slot, "svc_updatefrags")->frags = frags;
      break;
    }
    case svc_clientdata:
      CL_ReadClientData();
      break;
    case svc_stopsound: {
      int entity, channel;
      CheckRecord(Proto_ReadStopSound(&entity, &channel));
      S_CancelSound(entity, channel);
      break;
    }
    case svc_updatecolors: {
      Sbar_MarkDirty();
      int slot = MSG_GetByte();
      int colors = MSG_GetByte();
      CheckRead();
      ScoreSlot(slot, "svc_updatecolors")->colors = colors;
      // Runs after the colours are stored, because it reads them from the slot.
      CL_NewTranslation(slot);
      break;
    }
    case svc_particle: {
      particle_record p;
      CheckRecord(Proto_ReadParticle(&p));
      R_EmitParticleEffect(p.origin, p.direction, p.color, p.count);
      break;
    }
    case svc_damage: {
      int armor = MSG_GetByte();
      int blood = MSG_GetByte();
      float from[3];
      for (float &c : from) c = MSG_GetCoord();
      CheckRead();
      V_ReadDamage(armor, blood, from);
      break;
    }
    case svc_spawnstatic:
      CL_ReadStaticEntity(1);
      break;
    case svc_spawnstatic2:
      CL_ReadStaticEntity(2);
      break;
    case svc_spawnbaseline:
      CL_ReadBaseline(1);
      break;
    case svc_spawnbaseline2:
      CL_ReadBaseline(2);
      break;
    case svc_temp_entity: {
      tempentity_record te;
      proto_status status = Proto_ReadTempEntity(&te);
      CheckRecord(status);
      // CheckRecord stops only on a short record, so an unknown kind has to be caught here before
      // te is used.
      if (status == PROTO_BADVALUE) Host_Error("CL_ParseTEnt: bad type %i\n", te.kind);
      CL_ParseTEnt(te);
      break;
    }
    case svc_setpause: {
      int paused = MSG_GetByte();
      CheckRead();
      cl.paused = paused;
      if (paused) {
        CDAudio_Suspend();
      } else {
        CDAudio_Continue();
      }
      break;
    }
    case svc_signonnum: {
      int stage = MSG_GetByte();
      CheckRead();
      // Stages only go forward, and 4 is the last.
      if (stage <= cls.signon || stage > 4)
        Host_Error("Received signon %i when at %i", stage, cls.signon);
      cls.signon = stage;
      // Reported once, on reaching stage 2.
      if (stage == 2 && cl.num_statics > 128)
        Con_PlainMessage("%i static entities exceeds standard limit of 128.\n", cl.num_statics);
      CL_SignonReply();
      break;
    }
    case svc_centerprint:
      CenterPrint(ReadString());
      break;
    case svc_killedmonster:
      cl.stats[STAT_MONSTERS]++;
      break;
    case svc_foundsecret:
      cl.stats[STAT_SECRETS]++;
      break;
    case svc_spawnstaticsound:
      CL_ReadStaticSound(1);
      break;
    case svc_spawnstaticsound2:
      CL_ReadStaticSound(2);
      break;
    case svc_intermission:
      EnterIntermission(1);
      break;
    case svc_finale: {
      const char *text = ReadString();
      EnterIntermission(2);
      CenterPrint(text);
      break;
    }
    case svc_cutscene: {
      const char *text = ReadString();
      EnterIntermission(3);
      CenterPrint(text);
      break;
    }
    case svc_cdtrack: {
      int track = MSG_GetByte();
      int loop = MSG_GetByte();
      CheckRead();
      cl.cdtrack = track;
      cl.looptrack = loop;
      // A forced track replaces the server's only while playing or recording a demo; -1 means none
      // is forced. The server's own numbers are stored in cl either way.
      if ((cls.demoplayback || cls.demorecording) && cls.forcetrack != -1) {
        CL_PlayBackgroundTrack(cls.forcetrack);
      } else {
        CL_PlayBackgroundTrack(track);
      }
      break;
    }
    case svc_sellscreen:
      Cmd_RunLine("help", CmdOrigin_Local);
      break;
    // The picture is not shown, but its fields still have to be read so that the cursor ends at
    // the next record. The two positions take two bytes in one game and four in the others.
    case svc_showlmp:
      MSG_GetString();
      MSG_GetString();
      if (game_velmora) {
        MSG_GetByte();
        MSG_GetByte();
      } else {
        MSG_GetShort();
        MSG_GetShort();
      }
      CheckRead();
      break;
    case svc_hidelmp:
    case svc_skybox:
      // Read and discarded, to move past the text.
      ReadString();
      break;
    case svc_bf:
      Cmd_RunLine("bf", CmdOrigin_Local);
      break;
  }
}

// Applies records until MSG_GetByte finds no more bytes.
void CL_ParseServerMessage() {
  int shownet = cl_shownet->integer;
  if (shownet == 1) {
    Con_PlainMessage("%i ", net_message.used);
  } else if (shownet == 2) {
    Con_PlainMessage("------------------\n");
  }
  cl.onground = 0;  // the client data sets it again
  MSG_BeginGet();

  // Names the preceding record in the error below. Entity updates skip the assignment at the end
  // of the loop, so it holds the last record that was not an update.
  int previous = svc_bad;
  for (;;) {
    // Catches a record that ran past the end before its leftovers are taken for another command.
    CheckRead();
    int number = MSG_GetByte();
    // Running out of bytes between two records is the normal end, so it returns without testing
    // msg_getbad.
    if (number == -1) {
      if (shownet == 2) Con_PlainMessage("%3i:%s\n", msg_getpos, "END OF MESSAGE");
      return;
    }
    // Tested before Proto_SvcValid because this byte is no command number: it already holds the
    // first flag bits of the update, and CL_ParseModel gets it whole.
    if (number & 0x80) {
      if (shownet == 2) Con_PlainMessage("%3i:%s\n", msg_getpos - 1, "fast update");
      CL_ParseModel(number);
      continue;
    }
    if (shownet == 2) Con_PlainMessage("%3i:%s\n", msg_getpos - 1, ShownetName(number));
    // ParseRecord has no default case, so an unknown number has to be stopped here; its payload
    // length is unknown and the rest could not be read in step.
    if (!Proto_SvcValid(number))
      Host_Error("Illegible server message, previous was %s", Proto_SvcName(previous));
    ParseRecord(number);
    previous = number;
  }
}
