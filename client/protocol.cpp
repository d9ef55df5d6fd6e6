// The record codecs of the net game protocol, shared by the server's
// writers and the client's readers.
#include "client/protocol.h"

#include <cmath>
#include <cstring>

#include "core/common.h"
#include "core/fconv.h"

// Converts game records to and from the bytes of a network message; each writer emits its fields
// in exactly the order the matching reader consumes them, so a change to one side needs the same
// change on the other. Writers start with the message byte, except for entity updates, which start
// with their own flag byte; readers begin after it and are told the form or first byte by the
// caller where it matters. A reader decodes into a local inside a read_scope over the shared
// msg_getbad flag and hands the result out once its reads succeeded, except server info, which
// fills the caller's record in place. Entity updates take two steps per side: flags are computed
// and then written, and a record is read and then merged over a baseline.
const char *const svc_names[SVC_NAME_COUNT] = {
    "svc_bad",
    "svc_nop",
    "svc_disconnect",
    "svc_updatestat",
    "svc_version",
    "svc_setview",
    "svc_sound",
    "svc_time",
    "svc_print",
    "svc_stufftext",
    "svc_setangle",
    "svc_serverinfo",
    "svc_lightstyle",
    "svc_updatename",
    "svc_updatefrags",
    "svc_clientdata",
    "svc_stopsound",
    "svc_updatecolors",
    "svc_particle",
    "svc_damage",
    "svc_spawnstatic",
    "OBSOLETE svc_spawnbinary",
    "svc_spawnbaseline",
    "svc_temp_entity",
    "svc_setpause",
    "svc_signonnum",
    "svc_centerprint",
    "svc_killedmonster",
    "svc_foundsecret",
    "svc_spawnstaticsound",
    "svc_intermission",
    "svc_finale",
    "svc_cdtrack",
    "svc_sellscreen",
    "svc_cutscene",
    "svc_showlmp",
    "svc_hidelmp",
    "svc_skybox",
    "",
    "",
    "svc_bf",
    "svc_fog",
    "svc_spawnbaseline2",
    "svc_spawnstatic2",
    "svc_spawnstaticsound2",
    "",
    "",
    "",
    "",
    "",
    "",
};

// The bounds test comes before the lookup, so any integer can be passed, including a raw byte from
// the wire.
const char *Proto_SvcName(int number) {
  return number >= 0 && number < SVC_NAME_COUNT ? svc_names[number] : "";
}

// Having a name in the table is not enough to be valid: svc_bad lies below the range and
// svc_spawnbinary is excluded by hand. 38 and 39 are holes inside the range, and everything above
// svc_spawnstaticsound2 is rejected even though the table goes on.
int Proto_SvcValid(int number) {
  return number >= svc_nop && number <= svc_spawnstaticsound2 && number != svc_spawnbinary &&
         number != 38 && number != 39;
}

// ---------------------------------------------------------------------------
// Helpers

// A reader runs inside one scope: the bad-read flag is cleared at its start
// so that only this record's reads count, and restored (ORed) at its end.
namespace {
// There is no destructor, so every return path has to call finish() once, or a failure from before
// the scope is forgotten. Scopes nest: an inner finish() leaves the flag set if either its own
// reads or the outer scope's earlier ones failed, so the outer finish() still sees both.
struct read_scope {
  int32_t was;
  read_scope() : was(msg_getbad) { msg_getbad = 0; }
  proto_status finish() {
    // The record's own result must be taken before the old value is ORed back in, or an earlier
    // record's failure would be reported as this one's.
    bool bad = msg_getbad != 0;
    msg_getbad |= was;
    return bad ? PROTO_SHORT : PROTO_OK;
  }
};
}  // namespace

// Entity numbers, wide indices and the packed sound field are unsigned on
// the wire; a signed read would turn 32768 and up into negative indices.
static int GetUShort() { return MSG_GetShort() & 0xFFFF; }

// A char field from a float: NaN goes out as 0, everything else is
// truncated and clamped to -128..127 rather than wrapped.
static int ToChar(double v) {
  // NaN has to be caught first: it fails both comparisons below and would reach the cast, where
  // converting it to int is undefined.
  if (std::isnan(v)) return 0;
  if (v < -128) return -128;
  if (v > 127) return 127;
  return static_cast<int>(v);
}

// attenuation * 64 in a byte.
static int AttenuationByte(float attenuation) {
  // One step is 1/64, so 1.0 is sent as 64, and the ceiling of 255 reads back as about 3.98.
  int v = Float_TruncToInt(attenuation * 64.0);
  return v < 0 ? 0 : v > 255 ? 255 : v;
}

static void PutCoords(sizebuf *buf, const float *v) {
  for (int i = 0; i < 3; i++) MSG_PutCoord(buf, v[i]);
}

static void GetCoords(float *v) {
  for (int i = 0; i < 3; i++) v[i] = MSG_GetCoord();
}

// ---------------------------------------------------------------------------
// Alpha

int Proto_AlphaToByte(float alpha) {
  // Byte 0 is reserved for "no alpha given", which Proto_AlphaFromByte turns into fully opaque.
  // Real levels therefore use 1..255, where 1 is fully transparent; a negative alpha also ends up
  // as 1, while an alpha of exactly 0, an infinity or NaN means "not given".
  if (!std::isfinite(alpha) || alpha == 0) return 0;
  // Scales to 254 steps, shifts past the reserved 0 and rounds to nearest: 0.5 gives floor(128.5)
  // = 128, and 1.0 gives floor(255.5) = 255. Going back, (128 - 1) / 254 is 0.5 again.
  double v = std::floor(alpha * 254.0 + 1.0 + 0.5);
  return v < 1 ? 1 : v > 255 ? 255 : static_cast<int>(v);
}

float Proto_AlphaFromByte(int alpha) { return alpha == 0 ? 1.0f : (alpha - 1) / 254.0f; }

// ---------------------------------------------------------------------------
// Baselines and static entities

// The flag byte a form-2 record needs under the protocol; 0 for form 1.
static int EntityRecordFlags(int protocol, const entity_state &s) {
  // Without the extended protocol the result is 0, which makes the callers pick the form-1
  // message. Under it a record with small indices and no alpha also yields 0, so form 2 is used
  // only when something needs it.
  if (protocol != PROTOCOL_EXTENDED) return 0;
  int bits = 0;
  if (s.modelindex > 255) bits |= BF_WIDEMODEL;
  if (s.frame > 255) bits |= BF_WIDEFRAME;
  if (s.alpha != 0) bits |= BF_ALPHA;
  return bits;
}

// The record body after the message byte (and entity number).  Form 1 under
// protocol 15 sends a model or frame it cannot carry as 0.
static void PutEntityRecord(sizebuf *buf, int bits, bool form2, const entity_state &s) {
  // The flag byte exists only in form 2, and the reader learns the form from the message number,
  // so the message byte and this argument must agree. Both callers derive them from the same bits.
  if (form2) MSG_PutByte(buf, bits);
  if (bits & BF_WIDEMODEL)
    MSG_PutShort(buf, s.modelindex);
  else
    MSG_PutByte(buf, s.modelindex > 255 ? 0 : s.modelindex);
  if (bits & BF_WIDEFRAME)
    MSG_PutShort(buf, s.frame);
  else
    MSG_PutByte(buf, s.frame > 255 ? 0 : s.frame);
  MSG_PutByte(buf, s.colormap);
  MSG_PutByte(buf, s.skin);
  // Origin and angle components alternate on the wire (x, pitch, y, yaw and so on) instead of
  // forming two separate triples.
  for (int i = 0; i < 3; i++) {
    MSG_PutCoord(buf, s.origin[i]);
    MSG_PutAngle(buf, s.angles[i]);
  }
  if (bits & BF_ALPHA) MSG_PutByte(buf, s.alpha);
}

void Proto_WriteBaseline(sizebuf *buf, int protocol, int entnum, const entity_state &state) {
  int bits = EntityRecordFlags(protocol, state);
  MSG_PutByte(buf, bits ? svc_spawnbaseline2 : svc_spawnbaseline);
  MSG_PutShort(buf, entnum);
  PutEntityRecord(buf, bits, bits != 0, state);
}

int Proto_WriteStatic(sizebuf *buf, int protocol, const entity_state &state) {
  // Alpha byte 1 decodes to 0.0, an invisible entity, so no record is sent. The 0 result tells the
  // caller that nothing was written to the buffer.
  if (state.alpha == 1) return 0;
  // A static is refused when its model or frame does not fit a byte, whereas Proto_WriteBaseline
  // still sends the record with 0 in that field. Dropping it here leaves no gap, since a static
  // carries no entity number.
  if (protocol != PROTOCOL_EXTENDED && (state.modelindex > 255 || state.frame > 255)) return 0;
  int bits = EntityRecordFlags(protocol, state);
  MSG_PutByte(buf, bits ? svc_spawnstatic2 : svc_spawnstatic);
  PutEntityRecord(buf, bits, bits != 0, state);
  return 1;
}

proto_status Proto_ReadEntityRecord(int form, entity_state *out) {
  read_scope scope;
  // Value-initialised so that fields the record does not carry, such as effects, or alpha without
  // BF_ALPHA, come out as 0.
  entity_state s{};
  int bits = form == 2 ? MSG_GetByte() : 0;
  s.modelindex = (bits & BF_WIDEMODEL) ? GetUShort() : MSG_GetByte();
  s.frame = (bits & BF_WIDEFRAME) ? GetUShort() : MSG_GetByte();
  s.colormap = MSG_GetByte();
  s.skin = MSG_GetByte();
  for (int i = 0; i < 3; i++) {
    s.origin[i] = MSG_GetCoord();
    s.angles[i] = MSG_GetAngle();
  }
  if (bits & BF_ALPHA) s.alpha = MSG_GetByte();
  proto_status status = scope.finish();
  if (status == PROTO_OK) *out = s;
  return status;
}

proto_status Proto_ReadBaseline(int form, int *entnum, entity_state *out) {
  // This scope encloses the one inside Proto_ReadEntityRecord. That inner scope clears the flag at
  // its start but restores it at its end, so a failed entity number read is still seen by finish()
  // here.
  read_scope scope;
  int n = GetUShort();
  entity_state s;
  proto_status record = Proto_ReadEntityRecord(form, &s);
  proto_status status = scope.finish();
  if (status != PROTO_OK || record != PROTO_OK) return PROTO_SHORT;
  *entnum = n;
  *out = s;
  return PROTO_OK;
}

// ---------------------------------------------------------------------------
// Entity updates

// Origin components and their flags, and the angle flags by component.
static const int32_t kOriginFlag[3] = {UF_ORIGIN_X, UF_ORIGIN_Y, UF_ORIGIN_Z};
static const int32_t kAngleFlag[3] = {UF_ANGLE_PITCH, UF_ANGLE_YAW, UF_ANGLE_ROLL};

// Picks the fields that differ from the baseline and returns the flag word that
// Proto_WriteEntityUpdate takes. A result of 0 means the entity cannot be sent because its model
// index needs more than a byte under a protocol without high bytes; otherwise UF_UPDATE is always
// included.
int32_t Proto_EntityUpdateFlags(int protocol, int entnum, const entity_state &baseline,
                                const entity_state &state, bool step, bool has_lerp) {
  bool extended = protocol == PROTOCOL_EXTENDED;
  if (!extended && state.modelindex > 255) return 0;
  int32_t bits = 0;
  for (int i = 0; i < 3; i++) {
    // Differences of up to 0.1 are not worth a coordinate. As the comparison is with the baseline
    // and not with the last update sent, the skipped differences do not add up over time.
    if (std::fabs(state.origin[i] - baseline.origin[i]) > 0.1f) bits |= kOriginFlag[i];
    if (state.angles[i] != baseline.angles[i]) bits |= kAngleFlag[i];
  }
  if (step) bits |= UF_STEP;
  if (state.frame != baseline.frame) bits |= UF_FRAME;
  if (state.modelindex != baseline.modelindex) bits |= UF_MODEL;
  if (state.colormap != baseline.colormap) bits |= UF_COLORMAP;
  if (state.skin != baseline.skin) bits |= UF_SKIN;
  if (state.effects != baseline.effects) bits |= UF_EFFECTS;
  if (entnum >= 256) bits |= UF_WIDEENTITY;
  if (extended) {
    if (state.alpha != baseline.alpha) bits |= UF_ALPHA;
    // High bytes are requested only along with their low bytes. Going from frame 300 to 44 sets
    // UF_FRAME alone, and the reader then takes 44 as the whole value.
    if ((bits & UF_FRAME) && state.frame > 255) bits |= UF_FRAMEHI;
    if ((bits & UF_MODEL) && state.modelindex > 255) bits |= UF_MODELHI;
    if (has_lerp) bits |= UF_LERPEND;
    // The order of these tests matters. Each extension flag announces one more flag byte and must
    // itself travel in an earlier one, so adding UF_EXT2 can make UF_EXT1 necessary, and either
    // can make UF_MORE necessary. Testing from the top byte down lets each step see the flags set
    // before it.
    if (static_cast<uint32_t>(bits) >= 0x1000000) bits |= UF_EXT2;
    if (static_cast<uint32_t>(bits) >= 0x10000) bits |= UF_EXT1;
  }
  if (static_cast<uint32_t>(bits) >= 0x100) bits |= UF_MORE;
  return bits | UF_UPDATE;
}

void Proto_WriteEntityUpdate(sizebuf *buf, int protocol, int entnum, int32_t flags,
                             const entity_state &s, int lerpend) {
  // The flags have to come from Proto_EntityUpdateFlags with the same protocol and state. The
  // extension bits are trusted as given, and a high flag without its announcing bit would put
  // payload on the wire that the reader does not expect.
  uint32_t bits = static_cast<uint32_t>(flags) | UF_UPDATE;
  bool extended = protocol == PROTOCOL_EXTENDED;
  MSG_PutByte(buf, bits & 0xFF);
  if (bits & UF_MORE) MSG_PutByte(buf, (bits >> 8) & 0xFF);
  if (extended) {
    if (bits & UF_EXT1) MSG_PutByte(buf, (bits >> 16) & 0xFF);
    if (bits & UF_EXT2) MSG_PutByte(buf, (bits >> 24) & 0xFF);
  }
  if (bits & UF_WIDEENTITY)
    MSG_PutShort(buf, entnum);
  else
    MSG_PutByte(buf, entnum);
  // A wide value is split: model 300 sends 44 here and 1 with the other high bytes further down,
  // after the angles and alpha.
  if (bits & UF_MODEL) MSG_PutByte(buf, s.modelindex & 0xFF);
  if (bits & UF_FRAME) MSG_PutByte(buf, s.frame & 0xFF);
  if (bits & UF_COLORMAP) MSG_PutByte(buf, s.colormap);
  if (bits & UF_SKIN) MSG_PutByte(buf, s.skin);
  if (bits & UF_EFFECTS) MSG_PutByte(buf, s.effects);
  for (int i = 0; i < 3; i++) {
    if (bits & kOriginFlag[i]) MSG_PutCoord(buf, s.origin[i]);
    if (bits & kAngleFlag[i]) MSG_PutAngle(buf, s.angles[i]);
  }
  if (extended) {
    if (bits & UF_ALPHA) MSG_PutByte(buf, s.alpha);
    if (bits & UF_FRAMEHI) MSG_PutByte(buf, (s.frame >> 8) & 0xFF);
    if (bits & UF_MODELHI) MSG_PutByte(buf, (s.modelindex >> 8) & 0xFF);
    if (bits & UF_LERPEND) MSG_PutByte(buf, lerpend);
  }
}

// The decoded record keeps a high byte whose low byte is absent in the
// upper bits of the field, flagged; Proto_ApplyEntityUpdate then merges it
// into the baseline's low byte.
proto_status Proto_ReadEntityUpdate(int firstbyte, int protocol, entity_update *out) {
  read_scope scope;
  entity_update u{};
  bool extended = protocol == PROTOCOL_EXTENDED;
  // The caller has already consumed the first byte to recognise the update, so it is passed in.
  // The remaining flag bytes are read one at a time, because each one's presence is known only
  // from the bytes before it.
  uint32_t bits = static_cast<uint32_t>(firstbyte) & 0xFF;
  if (bits & UF_MORE) bits |= static_cast<uint32_t>(MSG_GetByte() & 0xFF) << 8;
  if (extended) {
    if (bits & UF_EXT1) bits |= static_cast<uint32_t>(MSG_GetByte() & 0xFF) << 16;
    if (bits & UF_EXT2) bits |= static_cast<uint32_t>(MSG_GetByte() & 0xFF) << 24;
  }
  u.entnum = (bits & UF_WIDEENTITY) ? GetUShort() : MSG_GetByte();
  entity_state &f = u.fields;
  if (bits & UF_MODEL) f.modelindex = MSG_GetByte();
  if (bits & UF_FRAME) f.frame = MSG_GetByte();
  if (bits & UF_COLORMAP) f.colormap = MSG_GetByte();
  if (bits & UF_SKIN) f.skin = MSG_GetByte();
  if (bits & UF_EFFECTS) f.effects = MSG_GetByte();
  for (int i = 0; i < 3; i++) {
    if (bits & kOriginFlag[i]) f.origin[i] = MSG_GetCoord();
    if (bits & kAngleFlag[i]) f.angles[i] = MSG_GetAngle();
  }
  if (extended) {
    if (bits & UF_ALPHA) f.alpha = MSG_GetByte();
    // The mask confines the value to eight bits whatever a failing read returns, so it cannot
    // disturb the low byte or bits above 15.
    if (bits & UF_FRAMEHI) f.frame |= (MSG_GetByte() & 0xFF) << 8;
    if (bits & UF_MODELHI) f.modelindex |= (MSG_GetByte() & 0xFF) << 8;
    if (bits & UF_LERPEND) u.lerpend = MSG_GetByte();
  } else if (bits & UF_VELMORA_ALPHA) {
    // The three-float alpha form: marker, alpha, and with marker 2 a
    // full-bright level that is not used.
    float marker = MSG_GetFloat();
    float alpha = MSG_GetFloat();
    // The third float must be consumed although its value is dropped, or the next message would be
    // parsed from the middle of this record.
    if (marker == 2.0f) MSG_GetFloat();
    f.alpha = Proto_AlphaToByte(alpha);
    // Converted to the same byte and flag as the extended form, so Proto_ApplyEntityUpdate handles
    // both alike; u.velmora records which form arrived.
    bits |= UF_ALPHA;
    u.velmora = 1;
  }
  u.flags = static_cast<int32_t>(bits);
  proto_status status = scope.finish();
  if (status == PROTO_OK) *out = u;
  return status;
}

// A high byte without its low byte replaces bits 8..15 of the baseline's
// value; the reader stored it in bits 8..15 of a field that is otherwise 0.
static int32_t MergeWide(uint32_t bits, int32_t low_flag, int32_t high_flag, int32_t field,
                         int32_t base) {
  // With the low byte present the field is complete, and an absent high byte counts as 0. With
  // only the high byte present, base 300 (0x012C) and field 0x0200 give 0x022C, or 556.
  if (bits & low_flag) return field;
  if (bits & high_flag) return (base & 0xFF) | (field & 0xFF00);
  return base;
}

// Fields without a flag take the baseline's value, not that of the previous update, so a lost
// update does not affect later ones. The result is built in a local, so out may be the baseline
// itself.
void Proto_ApplyEntityUpdate(const entity_update &update, const entity_state &baseline,
                             entity_state *out) {
  uint32_t bits = static_cast<uint32_t>(update.flags);
  const entity_state &f = update.fields;
  entity_state s = baseline;
  s.modelindex = MergeWide(bits, UF_MODEL, UF_MODELHI, f.modelindex, baseline.modelindex);
  s.frame = MergeWide(bits, UF_FRAME, UF_FRAMEHI, f.frame, baseline.frame);
  if (bits & UF_COLORMAP) s.colormap = f.colormap;
  if (bits & UF_SKIN) s.skin = f.skin;
  if (bits & UF_EFFECTS) s.effects = f.effects;
  for (int i = 0; i < 3; i++) {
    if (bits & kOriginFlag[i]) s.origin[i] = f.origin[i];
    if (bits & kAngleFlag[i]) s.angles[i] = f.angles[i];
  }
  if (bits & UF_ALPHA) s.alpha = f.alpha;
  *out = s;
}

// ---------------------------------------------------------------------------
// Client data

static const int32_t kPunchFlag[3] = {CD_PUNCH_X, CD_PUNCH_Y, CD_PUNCH_Z};
// Indexed by component like the punch flags; the two sets are interleaved on the wire, punch
// before velocity for each axis.
static const int32_t kVelocityFlag[3] = {CD_VELOCITY_X, CD_VELOCITY_Y, CD_VELOCITY_Z};

// The high bytes in their order on the wire.
namespace {
// Pairs a flag with a pointer to the member it extends, so that the writer and the reader walk one
// list and cannot disagree on the order.
struct highbyte {
  int32_t flag;
  int32_t clientdata_record::*field;
};
}  // namespace
// Reordering these entries changes the wire format. The low bytes go out earlier in a different
// order, so an entry's position here says nothing about where its low byte is.
static const highbyte kHighBytes[] = {
    {CD_WEAPONHI, &clientdata_record::weapon},
    {CD_ARMORHI, &clientdata_record::armor},
    {CD_AMMOHI, &clientdata_record::ammo},
    {CD_SHELLSHI, &clientdata_record::shells},
    {CD_NAILSHI, &clientdata_record::nails},
    {CD_ROCKETSHI, &clientdata_record::rockets},
    {CD_CELLSHI, &clientdata_record::cells},
    {CD_WEAPONFRAMEHI, &clientdata_record::weaponframe},
};

void Proto_WriteClientData(sizebuf *buf, int protocol, const clientdata_record &d) {
  // The items long and the weapon byte are written unconditionally, so their flags are always set;
  // the reader does test CD_WEAPON before reading the weapon.
  uint32_t bits = CD_ITEMS | CD_WEAPON;
  // The default view height is left out, and the reader fills in the same constant when the flag
  // is missing, so both sides must share it.
  if (d.viewheight != float{PROTO_DEFAULT_VIEWHEIGHT}) bits |= CD_VIEWHEIGHT;
  if (d.idealpitch != 0) bits |= CD_IDEALPITCH;
  for (int i = 0; i < 3; i++) {
    if (d.punchangle[i] != 0) bits |= kPunchFlag[i];
    if (d.velocity[i] != 0) bits |= kVelocityFlag[i];
  }
  if (d.onground) bits |= CD_ONGROUND;
  if (d.inwater) bits |= CD_INWATER;
  if (d.weaponframe != 0) bits |= CD_WEAPONFRAME;
  if (d.armor != 0) bits |= CD_ARMOR;
  if (protocol == PROTOCOL_EXTENDED) {
    for (const highbyte &h : kHighBytes)
      if (d.*h.field > 255) bits |= h.flag;
    if (!(bits & CD_WEAPONFRAME)) bits &= ~static_cast<uint32_t>(CD_WEAPONFRAMEHI);
    if (d.weaponalpha != 0) bits |= CD_WEAPONALPHA;
    // As with entity updates, the top byte is tested first, because CD_EXT2 is itself carried in a
    // byte that CD_EXT1 has to announce.
    if (bits >= 0x1000000) bits |= CD_EXT2;
    if (bits >= 0x10000) bits |= CD_EXT1;
  }

  MSG_PutByte(buf, svc_clientdata);
  MSG_PutShort(buf, bits & 0xFFFF);
  if (bits & CD_EXT1) MSG_PutByte(buf, (bits >> 16) & 0xFF);
  if (bits & CD_EXT2) MSG_PutByte(buf, (bits >> 24) & 0xFF);
  if (bits & CD_VIEWHEIGHT) MSG_PutChar(buf, ToChar(d.viewheight));
  if (bits & CD_IDEALPITCH) MSG_PutChar(buf, ToChar(d.idealpitch));
  for (int i = 0; i < 3; i++) {
    if (bits & kPunchFlag[i]) MSG_PutChar(buf, ToChar(d.punchangle[i]));
    // Velocity travels in steps of 16 and loses the remainder: 100 is sent as 6 and read as 96.
    // The clamp limits it to -2048..2032.
    if (bits & kVelocityFlag[i]) MSG_PutChar(buf, ToChar(d.velocity[i] / 16.0));
  }
  MSG_PutLong(buf, d.items);
  if (bits & CD_WEAPONFRAME) MSG_PutByte(buf, d.weaponframe & 0xFF);
  if (bits & CD_ARMOR) MSG_PutByte(buf, d.armor & 0xFF);
  MSG_PutByte(buf, d.weapon & 0xFF);
  MSG_PutShort(buf, d.health);
  MSG_PutByte(buf, d.ammo & 0xFF);
  MSG_PutByte(buf, d.shells & 0xFF);
  MSG_PutByte(buf, d.nails & 0xFF);
  MSG_PutByte(buf, d.rockets & 0xFF);
  MSG_PutByte(buf, d.cells & 0xFF);
  MSG_PutByte(buf, d.activeweapon);
  for (const highbyte &h : kHighBytes)
    if (bits & h.flag) MSG_PutByte(buf, (d.*h.field >> 8) & 0xFF);
  if (bits & CD_WEAPONALPHA) MSG_PutByte(buf, d.weaponalpha);
}

// No protocol argument is needed: the extension bits in the first 16 flag bits tell whether more
// follow, and the writer sets them only under the extended protocol.
proto_status Proto_ReadClientData(clientdata_record *out) {
  read_scope scope;
  clientdata_record d{};
  uint32_t bits = static_cast<uint32_t>(GetUShort());
  if (bits & CD_EXT1) bits |= static_cast<uint32_t>(MSG_GetByte() & 0xFF) << 16;
  if (bits & CD_EXT2) bits |= static_cast<uint32_t>(MSG_GetByte() & 0xFF) << 24;
  d.viewheight = (bits & CD_VIEWHEIGHT) ? MSG_GetChar() : int{PROTO_DEFAULT_VIEWHEIGHT};
  if (bits & CD_IDEALPITCH) d.idealpitch = MSG_GetChar();
  for (int i = 0; i < 3; i++) {
    if (bits & kPunchFlag[i]) d.punchangle[i] = MSG_GetChar();
    if (bits & kVelocityFlag[i]) d.velocity[i] = MSG_GetChar() * 16.0f;
  }
  d.items = MSG_GetLong();
  d.onground = (bits & CD_ONGROUND) != 0;
  d.inwater = (bits & CD_INWATER) != 0;
  if (bits & CD_WEAPONFRAME) d.weaponframe = MSG_GetByte();
  if (bits & CD_ARMOR) d.armor = MSG_GetByte();
  if (bits & CD_WEAPON) d.weapon = MSG_GetByte();
  d.health = MSG_GetShort();
  d.ammo = MSG_GetByte();
  d.shells = MSG_GetByte();
  d.nails = MSG_GetByte();
  d.rockets = MSG_GetByte();
  d.cells = MSG_GetByte();
  d.activeweapon = MSG_GetByte();
  for (const highbyte &h : kHighBytes)
    if (bits & h.flag) d.*h.field |= (MSG_GetByte() & 0xFF) << 8;
  if (bits & CD_WEAPONALPHA) d.weaponalpha = MSG_GetByte();
  d.flags = static_cast<int32_t>(bits);
  proto_status status = scope.finish();
  if (status == PROTO_OK) *out = d;
  return status;
}

// ---------------------------------------------------------------------------
// Sounds

int Proto_WriteSound(sizebuf *buf, int protocol, const sound_record &s) {
  bool extended = protocol == PROTOCOL_EXTENDED;
  int bits = 0;
  // The packed form keeps 13 bits for the entity and 3 for the channel. Entity 8191 with channel 7
  // gives 65535, the largest value 16 bits can hold, so 8192 needs the wide form.
  if (s.entity >= 8192) bits |= SF_WIDEENTITY;
  if (s.sound > 255) bits |= SF_WIDESOUND;
  // Tested while bits holds only the wide flags, because the volume and attenuation flags added
  // next are valid under either protocol. Nothing has been written yet, so a refused sound leaves
  // the buffer as it was.
  if (bits && !extended) return 0;
  if (s.volume != PROTO_DEFAULT_VOLUME) bits |= SF_VOLUME;
  if (s.attenuation != 1.0f) bits |= SF_ATTENUATION;
  MSG_PutByte(buf, svc_sound);
  MSG_PutByte(buf, bits);
  if (bits & SF_VOLUME) MSG_PutByte(buf, s.volume);
  if (bits & SF_ATTENUATION) MSG_PutByte(buf, AttenuationByte(s.attenuation));
  if (bits & SF_WIDEENTITY) {
    MSG_PutShort(buf, s.entity);
    MSG_PutByte(buf, s.channel);
  } else {
    // Entity 5 on channel 2 becomes 42, which the reader splits into 42 >> 3 = 5 and 42 & 7 = 2.
    MSG_PutShort(buf, s.entity * 8 + (s.channel & 7));
  }
  if (bits & SF_WIDESOUND)
    MSG_PutShort(buf, s.sound);
  else
    MSG_PutByte(buf, s.sound);
  PutCoords(buf, s.origin);
  return 1;
}

proto_status Proto_ReadSound(sound_record *out) {
  read_scope scope;
  sound_record s{};
  s.flags = MSG_GetByte();
  s.volume = (s.flags & SF_VOLUME) ? MSG_GetByte() : PROTO_DEFAULT_VOLUME;
  s.attenuation = (s.flags & SF_ATTENUATION) ? MSG_GetByte() / 64.0f : 1.0f;
  if (s.flags & SF_WIDEENTITY) {
    s.entity = GetUShort();
    s.channel = MSG_GetByte();
  } else {
    int packed = GetUShort();
    s.entity = packed >> 3;
    s.channel = packed & 7;
  }
  s.sound = (s.flags & SF_WIDESOUND) ? GetUShort() : MSG_GetByte();
  GetCoords(s.origin);
  proto_status status = scope.finish();
  if (status == PROTO_OK) *out = s;
  return status;
}

// Uses the packed form only, with no wide variant, so the entity has to be in 0..8191 to survive
// the trip.
void Proto_WriteStopSound(sizebuf *buf, int entity, int channel) {
  MSG_PutByte(buf, svc_stopsound);
  MSG_PutShort(buf, entity * 8 + (channel & 7));
}

proto_status Proto_ReadStopSound(int *entity, int *channel) {
  read_scope scope;
  int packed = GetUShort();
  proto_status status = scope.finish();
  if (status == PROTO_OK) {
    *entity = packed >> 3;
    *channel = packed & 7;
  }
  return status;
}

int Proto_WriteStaticSound(sizebuf *buf, int protocol, const staticsound_record &s) {
  bool wide = s.sound > 255;
  // Only the sound index decides the form. A wide one is refused before the message byte goes out,
  // and the 0 result reports that.
  if (wide && protocol != PROTOCOL_EXTENDED) return 0;
  MSG_PutByte(buf, wide ? svc_spawnstaticsound2 : svc_spawnstaticsound);
  PutCoords(buf, s.origin);
  if (wide)
    MSG_PutShort(buf, s.sound);
  else
    MSG_PutByte(buf, s.sound);
  MSG_PutByte(buf, s.volume);
  MSG_PutByte(buf, AttenuationByte(s.attenuation));
  return 1;
}

proto_status Proto_ReadStaticSound(int form, staticsound_record *out) {
  read_scope scope;
  staticsound_record s{};
  GetCoords(s.origin);
  // The form comes from the message number the caller has consumed; nothing in the record itself
  // tells the index width.
  s.sound = form == 2 ? GetUShort() : MSG_GetByte();
  s.volume = MSG_GetByte();
  s.attenuation = MSG_GetByte() / 64.0f;
  proto_status status = scope.finish();
  if (status == PROTO_OK) *out = s;
  return status;
}

// ---------------------------------------------------------------------------
// Particles and temporary entities

void Proto_WriteParticle(sizebuf *buf, const particle_record &p) {
  MSG_PutByte(buf, svc_particle);
  PutCoords(buf, p.origin);
  // Direction is sent in steps of 1/16: 1.5 becomes 24 and reads back as 1.5. The clamp limits it
  // to -8..7.9375.
  for (int i = 0; i < 3; i++) MSG_PutChar(buf, ToChar(p.direction[i] * 16.0));
  // Byte 255 stands for a count of exactly 1024, so ordinary counts stop at 254: 300 is sent as
  // 254, not as 255, which the reader would expand to 1024.
  int count = p.count == 1024 ? 255 : p.count < 0 ? 0 : p.count > 254 ? 254 : p.count;
  MSG_PutByte(buf, count);
  MSG_PutByte(buf, p.color);
}

proto_status Proto_ReadParticle(particle_record *out) {
  read_scope scope;
  particle_record p{};
  GetCoords(p.origin);
  for (int i = 0; i < 3; i++) p.direction[i] = MSG_GetChar() * (1.0f / 16);
  p.count = MSG_GetByte();
  if (p.count == 255) p.count = 1024;
  p.color = MSG_GetByte();
  proto_status status = scope.finish();
  if (status == PROTO_OK) *out = p;
  return status;
}

// What follows the kind byte.
enum te_shape { TE_NONE, TE_POINT, TE_BEAM, TE_POINT_COLORS, TE_POINT_POINT };

// The writer and the reader both take their layout from here, so a new kind needs its shape in
// this one place. The kind has to be known to find the record's end, which is why 14, 15 and
// anything out of range give TE_NONE.
static te_shape TempEntityShape(int kind) {
  switch (kind) {
    case TE_BOLT1:
    case TE_BOLT2:
    case TE_BOLT3:
    case TE_BEAMFX:
      return TE_BEAM;
    case TE_EXPLOSION2:
      return TE_POINT_COLORS;
    case TE_EXPLOSION3:
      return TE_POINT_POINT;
    case 14:
    case 15:
      return TE_NONE;
    default:
      return kind >= 0 && kind <= TE_KIND17 ? TE_POINT : TE_NONE;
  }
}

void Proto_WriteTempEntity(sizebuf *buf, const tempentity_record &te) {
  te_shape shape = TempEntityShape(te.kind);
  // An unsupported kind is dropped before the message byte, since the reader could not tell how
  // many bytes follow it.
  if (shape == TE_NONE) return;
  MSG_PutByte(buf, svc_temp_entity);
  MSG_PutByte(buf, te.kind);
  if (shape == TE_BEAM) MSG_PutShort(buf, te.entity);
  PutCoords(buf, te.origin);
  if (shape == TE_BEAM || shape == TE_POINT_POINT) PutCoords(buf, te.end);
  if (shape == TE_POINT_COLORS) {
    MSG_PutByte(buf, te.colorstart);
    MSG_PutByte(buf, te.colorlength);
  }
}

proto_status Proto_ReadTempEntity(tempentity_record *out) {
  read_scope scope;
  tempentity_record te{};
  te.kind = MSG_GetByte();
  te_shape shape = TempEntityShape(te.kind);
  if (shape == TE_BEAM) te.entity = GetUShort();
  if (shape != TE_NONE) GetCoords(te.origin);
  if (shape == TE_BEAM || shape == TE_POINT_POINT) GetCoords(te.end);
  if (shape == TE_POINT_COLORS) {
    te.colorstart = MSG_GetByte();
    te.colorlength = MSG_GetByte();
  }
  proto_status status = scope.finish();
  // A short read takes precedence: the kind is judged only if it was really received.
  if (status == PROTO_OK && shape == TE_NONE) status = PROTO_BADVALUE;
  // The kind stays readable for the caller's error even when it is bad.
  if (status != PROTO_SHORT) *out = te;
  return status;
}

// ---------------------------------------------------------------------------
// Server info

// The highest precache index a protocol can name in a list of limit entries.
static int PrecacheLimit(int protocol, int limit) {
  return protocol == PROTOCOL_EXTENDED ? limit : PROTO_STANDARD_PRECACHE;
}

// Slot 0 is not sent, since precache indices start at 1. Names past limit - 1 are silently left
// out, and a name that is itself empty would end the list early in GetNames.
static void PutNames(sizebuf *buf, const char (*names)[PROTO_NAME_SIZE], int count, int limit) {
  for (int i = 1; i <= count && i < limit; i++) MSG_PutString(buf, names[i]);
  MSG_PutString(buf, "");
}

void Proto_WriteServerInfo(sizebuf *buf, const serverinfo_record &info) {
  MSG_PutByte(buf, svc_serverinfo);
  MSG_PutLong(buf, info.protocol);
  MSG_PutByte(buf, info.maxclients);
  MSG_PutByte(buf, info.gametype);
  MSG_PutString(buf, info.title);
  PutNames(buf, info.models, info.nummodels, PrecacheLimit(info.protocol, PROTO_MAX_MODELS));
  PutNames(buf, info.sounds, info.numsounds, PrecacheLimit(info.protocol, PROTO_MAX_SOUNDS));
}

// Reads one list into names[1..]; the count, or -1 with *bad set.
static int GetNames(char (*names)[PROTO_NAME_SIZE], int limit, const char *kind,
                    const char **bad) {
  static char reason[96];
  for (int count = 0;; count++) {
    const char *name = MSG_GetString();
    // A failed read also ends the loop, with the count so far; the caller's finish() then reports
    // the record as short.
    if (msg_getbad || !name[0]) return count;
    // Checked after the end test, so a list that exactly fills slots 1..limit - 1 is still
    // accepted when its terminator follows.
    if (count + 1 >= limit) {
      Com_sprintf(reason, sizeof reason, "Server sent too many %s precaches", kind);
      *bad = reason;
      return -1;
    }
    if (std::strlen(name) >= PROTO_NAME_SIZE) {
      Com_sprintf(reason, sizeof reason, "Server sent a %s name longer than %i characters", kind,
                  PROTO_NAME_SIZE - 1);
      *bad = reason;
      return -1;
    }
    Str_Assign(names[count + 1], name);
  }
}

// Decodes straight into *out, so a failure leaves it partly overwritten; the two counts are stored
// only on success. *bad is set exactly when the result is PROTO_BADVALUE and points to a static
// buffer that a later failure overwrites.
proto_status Proto_ReadServerInfo(serverinfo_record *out, const char **bad) {
  static char reason[96];
  read_scope scope;
  *bad = nullptr;
  out->protocol = MSG_GetLong();
  // The flag is checked first so that a truncated message is reported as short and not as a wrong
  // version.
  if (!msg_getbad && out->protocol != PROTOCOL_STANDARD && out->protocol != PROTOCOL_EXTENDED) {
    Com_sprintf(reason, sizeof reason, "Server returned version %i, not %i or %i", out->protocol,
                PROTOCOL_STANDARD, PROTOCOL_EXTENDED);
    *bad = reason;
    // Called only to restore the earlier state of msg_getbad; its result is not needed, as the
    // reads so far succeeded.
    scope.finish();
    return PROTO_BADVALUE;
  }
  out->maxclients = MSG_GetByte();
  out->gametype = MSG_GetByte();
  if (!msg_getbad && (out->maxclients < 1 || out->maxclients > PROTO_MAX_CLIENTS)) {
    Com_sprintf(reason, sizeof reason, "Bad maxclients (%i) from server", out->maxclients);
    *bad = reason;
    scope.finish();
    return PROTO_BADVALUE;
  }
  Str_AssignBounded(out->title, MSG_GetString(), sizeof out->title);
  int models = GetNames(out->models, PrecacheLimit(out->protocol, PROTO_MAX_MODELS), "model", bad);
  // After a rejected model list the read position is still inside that list, so reading sounds
  // from there would yield model names.
  int sounds = models < 0 ? -1
                          : GetNames(out->sounds, PrecacheLimit(out->protocol, PROTO_MAX_SOUNDS),
                                     "sound", bad);
  proto_status status = scope.finish();
  if (status != PROTO_OK) return status;
  if (models < 0 || sounds < 0) return PROTO_BADVALUE;
  out->nummodels = models;
  out->numsounds = sounds;
  return PROTO_OK;
}

// ---------------------------------------------------------------------------
// Movement

void Proto_WriteMove(sizebuf *buf, int protocol, const move_record &m) {
  // The record does not say how wide its angles are, so Proto_ReadMove must be given the same
  // protocol or every field after the first angle is misread.
  MSG_PutByte(buf, clc_movement);
  MSG_PutFloat(buf, m.time);
  for (int i = 0; i < 3; i++) {
    if (protocol == PROTOCOL_EXTENDED)
      MSG_PutAngle16(buf, m.angles[i]);
    else
      MSG_PutAngle(buf, m.angles[i]);
  }
  MSG_PutShort(buf, m.forwardmove);
  MSG_PutShort(buf, m.sidemove);
  MSG_PutShort(buf, m.upmove);
  MSG_PutByte(buf, m.buttons);
  MSG_PutByte(buf, m.impulse);
}

proto_status Proto_ReadMove(int protocol, move_record *out) {
  read_scope scope;
  move_record m{};
  m.time = MSG_GetFloat();
  for (int i = 0; i < 3; i++)
    m.angles[i] = protocol == PROTOCOL_EXTENDED ? MSG_GetAngle16() : MSG_GetAngle();
  m.forwardmove = MSG_GetShort();
  m.sidemove = MSG_GetShort();
  m.upmove = MSG_GetShort();
  m.buttons = MSG_GetByte();
  m.impulse = MSG_GetByte();
  proto_status status = scope.finish();
  if (status == PROTO_OK) *out = m;
  return status;
}
