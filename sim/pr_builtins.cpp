// The builtin table: the native functions the bytecode calls by number.
//
// Arguments are parameter slots 0..7 (globals word 4 + 3 x i); results go
// into the return words.  Every entity, field, string and index argument
// is checked before use: a bad one is the bytecode's run-time error.
#include "sim/pr_builtins.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "client/protocol.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/fconv.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/msg.h"
#include "core/random.h"
#include "core/zone.h"
#include "sim/edict.h"
#include "sim/model.h"
#include "sim/progs.h"
#include "sim/server.h"
#include "sim/world.h"

// ---- arguments and results -------------------------------------------------

static float P_Float(int i) { return PR_WordFloat(pr_globals + OFS_PARM(i)); }

// A vector fills all three words of its slot, so slot i + 1 begins right behind it. Scalar
// arguments use just the first word.
static void P_Vector(int i, vec_xyz out) {
  for (int k = 0; k < 3; k++) out[k] = PR_WordFloat(pr_globals + OFS_PARM(i) + k);
}

static edict *P_Edict(int i) { return PROG_TO_EDICT(pr_globals[OFS_PARM(i)]); }

static const char *P_String(int i) { return PR_GetString(pr_globals[OFS_PARM(i)]); }

// Numbers reach the builtins as floats. The fraction is dropped toward zero, so 2.9 gives 2 and
// -0.5 gives 0.
static int32_t P_Int(int i) { return Float_TruncToInt(P_Float(i)); }

static void R_Float(float f) { PR_SetWordFloat(pr_globals + OFS_RETURN, f); }

static void R_Vector(const vec_xyz v) {
  for (int k = 0; k < 3; k++) PR_SetWordFloat(pr_globals + OFS_RETURN + k, v[k]);
}

// Entity results are stored as integer references, not floats, so they bypass PR_SetWordFloat.
static void R_Edict(edict *e) { pr_globals[OFS_RETURN] = EDICT_TO_PROG(e); }

static edict *Self() { return PROG_TO_EDICT(pr_global_struct->self); }

// The number of e when it is a client edict (1..maxclients), else 0.
static int ClientNumber(edict *e) {
  // Client slots are one behind their edicts: edict 1 belongs to svs.clients[0]. Callers index
  // with n - 1 and must test for 0 first.
  int n = NUM_FOR_EDICT(e);
  return n >= 1 && n <= svs.maxclients ? n : 0;
}

// The flags field is a float like other numeric fields. It has to become an integer before bits
// are tested, and PF_DropToGround converts back when it stores them.
static int32_t Flags(const edict *e) { return Float_TruncToInt(e->v.flags); }

// The world edict is never released: the whole level stands on it.
static void ReleaseEntity(edict *e, const char *who) {
  if (e == sv.edicts) {
    Con_WarnMessage("%s: can not release the world entity\n", who);
    return;
  }
  ED_Release(e);
}

// The 128-byte buffer of the number-to-text builtins.  Texts handed to the
// bytecode must lie in the heap block, so it is a zone block, taken again
// when the heap block changes.
static char *TempString() {
  // One buffer serves all callers. Each new text overwrites the previous one, so a result has to
  // be used or copied before the next number-to-text builtin runs.
  static char *buffer;
  static const uint8_t *heap;
  const uint8_t *start;
  int32_t size;
  Hunk_Extent(&start, &size);
  // A changed start address means the old block went away with the old heap, so the kept pointer
  // must not be used again.
  if (!buffer || heap != start) {
    buffer = static_cast<char *>(Z_Malloc(128));
    heap = start;
  }
  return buffer;
}

static void R_TempString(const char *text) {
  char *buffer = TempString();
  std::snprintf(buffer, 128, "%s", text);
  pr_globals[OFS_RETURN] = PR_SetString(buffer);
}

// Joins the string arguments from slot first to the last argument.
static const char *PF_VarString(int first) {
  // The result points into this static array and lasts only until the next call. Callers print or
  // send it at once.
  static char joined[1024];
  size_t length = 0;
  joined[0] = 0;
  for (int i = first; i < pr_argc; i++) {
    const char *s = P_String(i);
    size_t n = std::strlen(s);
    // The last byte is kept for the terminator. With 1000 characters joined and 30 more to come,
    // 1030 reaches 1024, so 23 are copied and the text ends at 1023. The argument is longer than
    // the room left here, so the copy never reads past its end.
    if (length + n >= sizeof joined) {
      std::memcpy(joined + length, s, sizeof joined - 1 - length);
      length = sizeof joined - 1;
      joined[length] = 0;
      Con_WarnMessage("PF_VarString: overflow (string truncated)\n");
      break;
    }
    // Copying n + 1 bytes brings the terminator along, so the text is complete after each
    // argument. With no arguments the result is the empty string.
    std::memcpy(joined + length, s, n + 1);
    length += n;
  }
  // Long texts are only reported to developers; they are still returned whole.
  if (length >= 256)
    Con_DevMessage(DEVFLAG_PROGS, "PF_VarString: %i characters exceeds standard limit of 255.\n",
                   static_cast<int>(length));
  return joined;
}

// ---- the builtins ------------------------------------------------------------

static void PF_Missing() { PR_RaiseRunError("unimplemented bulitin"); }

// The three axes go into globals rather than the return words. PF_AutoAim reads vec_forward from
// there, so the bytecode has to call this first for the direction it wants.
static void PF_ViewVectors() {
  vec_xyz angles;
  P_Vector(0, angles);
  AnglesToBasis(angles, pr_global_struct->vec_forward, pr_global_struct->vec_right,
                pr_global_struct->vec_up);
}

// The origin is written straight into the edict. Attaching comes second so that it works from the
// new position.
static void PF_PlaceEntity() {
  edict *e = P_Edict(0);
  P_Vector(1, e->v.origin);
  SV_AttachEdict(e, false);
}

// Shared by the model and size builtins. All three axes are checked before anything is stored, so
// a backwards box leaves the edict as it was. Equal bounds pass, which lets the zero box through.
// Bounds of -16 and 16 give a size of 32.
static void SetMinMaxSize(edict *e, const vec_xyz mins, const vec_xyz maxs) {
  for (int i = 0; i < 3; i++)
    if (mins[i] > maxs[i]) PR_RaiseRunError("backwards mins/maxs");
  Vec3_Copy(mins, e->v.mins);
  Vec3_Copy(maxs, e->v.maxs);
  Vec3_Sub(maxs, mins, e->v.size);
  SV_AttachEdict(e, false);
}

static void PF_AssignModel() {
  edict *e = P_Edict(0);
  const char *name = P_String(1);
  // The model must already be in the precache list. The index found serves both as the entity's
  // model index and as the position in sv.models.
  int i = SV_FindPrecache(sv.model_precache, MAX_MODELS, 0, name);
  if (i < 0) PR_RaiseRunError("no precache: %s\n", name);
  // The string word of the argument is stored as it came, so the field refers to the same string
  // the bytecode passed.
  e->v.model_name = pr_globals[OFS_PARM(1)];
  e->v.model_index = static_cast<float>(i);
  model *m = sv.models[i];
  static const vec_xyz zero = {0, 0, 0};
  // A listed name with no loaded model gets a point-sized box. Brush models use their clip bounds,
  // other kinds their plain bounds.
  if (!m)
    SetMinMaxSize(e, zero, zero);
  else if (m->kind == MODEL_BRUSH)
    SetMinMaxSize(e, m->clip_mins, m->clip_maxs);
  else
    SetMinMaxSize(e, m->mins, m->maxs);
}

static void PF_AssignSize() {
  edict *e = P_Edict(0);
  vec_xyz mins, maxs;
  P_Vector(1, mins);
  P_Vector(2, maxs);
  SetMinMaxSize(e, mins, maxs);
}

static void PF_DebugBreak() { Con_PlainMessage("break statement\n"); }

static void PF_RandomUnit() { R_Float(static_cast<float>(Sys_Random()) / static_cast<float>(RANDOM_MAX)); }

static void PF_EmitSound() {
  edict *e = P_Edict(0);
  int channel = P_Int(1);
  const char *sample = P_String(2);
  // The bytecode gives volume as a fraction, and the server takes it scaled by 255: 0.5 becomes
  // 127.5 and is cut to 127.
  int volume = Float_TruncToInt(P_Float(3) * 255);
  float attenuation = P_Float(4);
  SV_StartSound(e, channel, sample, volume, attenuation);
}

// A zero vector comes back as zero instead of being divided by its length. For (3, 4, 0) the
// length is 5 and the result (0.6, 0.8, 0).
static void PF_UnitVector() {
  vec_xyz v, out = {0, 0, 0};
  P_Vector(0, v);
  float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (length != 0) {
    float scale = 1 / length;
    for (int i = 0; i < 3; i++) out[i] = v[i] * scale;
  }
  R_Vector(out);
}

// Gives an empty string when no function is running or it has no name, so the result can always be
// printed with %s.
static const char *FunctionName() {
  const char *name = pr_xfunction ? PR_StringOrNull(pr_xfunction->name) : nullptr;
  return name ? name : "";
}

// Ends the program through Host_Error after printing self. PF_ObjectError prints the same way but
// gives up only the self entity.
static void PF_ServerError() {
  const char *text = PF_VarString(0);
  Con_PlainMessage("======SERVER ERROR in %s:\n%s\n", FunctionName(), text);
  ED_PrintEdict(Self());
  Host_Error("Program error");
}

static void PF_ObjectError() {
  const char *text = PF_VarString(0);
  Con_PlainMessage("======OBJECT ERROR in %s:\n%s\n", FunctionName(), text);
  edict *e = Self();
  ED_PrintEdict(e);
  ReleaseEntity(e, "PF_ObjectError");
}

static void PF_VectorLength() {
  vec_xyz v;
  P_Vector(0, v);
  R_Float(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
}

// Whole degrees toward zero of atan2(y, x), in 0..359.
static float WholeDegrees(double y, double x) {
  // atan2 yields -180 to 180 degrees, and negative whole degrees are moved up by a full turn: (y
  // -1, x 0) gives -90, then 270. An angle of -0.5 is cut to 0 first and stays 0, so 360 never
  // comes out.
  int degrees = Float_TruncToInt(std::atan2(y, x) * 180 / M_PI);
  if (degrees < 0) degrees += 360;
  return static_cast<float>(degrees);
}

static void PF_YawOfVector() {
  vec_xyz v;
  P_Vector(0, v);
  R_Float(v[0] == 0 && v[1] == 0 ? 0.0f : WholeDegrees(v[1], v[0]));
}

static void PF_NewEntity() { R_Edict(ED_Alloc()); }

static void PF_DeleteEntity() { ReleaseEntity(P_Edict(0), "PF_DeleteEntity"); }

// Used by both trace builtins, so each trace replaces the results of the one before. The bytecode
// must read them before tracing again.
static void SetTraceGlobals(const traceoutcome &trace) {
  progsglobals *g = pr_global_struct;
  g->trace_all_solid = static_cast<float>(trace.allsolid);
  g->trace_start_solid = static_cast<float>(trace.startsolid);
  g->trace_fraction = trace.fraction;
  g->trace_in_water = static_cast<float>(trace.inwater);
  g->trace_in_open = static_cast<float>(trace.inopen);
  Vec3_Copy(trace.endpos, g->trace_end_pos);
  Vec3_Copy(trace.normal, g->trace_plane_normal);
  g->trace_plane_dist = trace.dist;
  // A trace that touched no entity reports the world, so the bytecode always gets a valid
  // reference.
  g->trace_ent = EDICT_TO_PROG(trace.ent ? trace.ent : sv.edicts);
}

// Passed as both mins and maxs, it turns a box trace into a line trace.
static const vec_xyz zero_box = {0, 0, 0};

static void PF_TraceLine() {
  vec_xyz start, end;
  P_Vector(0, start);
  P_Vector(1, end);
  int kind = P_Int(2);
  edict *ignore = P_Edict(3);
  SetTraceGlobals(SV_TraceMove(start, zero_box, zero_box, end, kind, ignore));
}

static void EyeOf(edict *e, vec_xyz eye) { Vec3_Add(e->v.origin, e->v.view_offset, eye); }

// Picks the client after check that can be seen, and keeps its row.
static int PF_NewCheckClient(int check) {
  int maxclients = svs.maxclients;
  if (maxclients < 1) return 0;
  // The clamp makes a first call with 0, or a number above the client count, start from a valid
  // edict.
  if (check < 1) check = 1;
  if (check > maxclients) check = maxclients;
  int i = check == maxclients ? 1 : check + 1;
  edict *e;
  for (;; i++) {
    if (i == maxclients + 1) i = 1;
    e = EDICT_NUM(i);
    // Coming back to check ends the search before the health and flag tests, so the loop cannot
    // run forever. The client returned may therefore be dead or free, and PF_VisibleClient tests
    // it again.
    if (i == check) break;
    if (e->free || e->v.health <= 0 || (Flags(e) & FLAG_NOTARGET)) continue;
    break;
  }
  vec_xyz eye;
  EyeOf(e, eye);
  model *world = sv.worldmodel;
  const uint8_t *row = Mod_LeafVisibility(Mod_PointInLeaf(eye, world), world);
  // The row has one bit per leaf, rounded up to whole bytes: 17 leaves take 3. Bytes beyond the
  // size of sv.checkrow are dropped, and the reader applies the same limit.
  int bytes = (world->numleafs + 7) / 8;
  if (bytes > SV_CHECK_ROW_SIZE) bytes = SV_CHECK_ROW_SIZE;
  std::memcpy(sv.checkrow, row, static_cast<size_t>(bytes));
  return i;
}

static void PF_VisibleClient() {
  // One client and its row are shared by all callers for a tenth of a second of server time. The
  // expensive leaf lookup and row copy are thus not repeated for each asking entity. lastcheck and
  // checkrow belong together and must be renewed together.
  if (sv.time - sv.lastchecktime >= 0.1) {
    sv.lastcheck = PF_NewCheckClient(sv.lastcheck);
    sv.lastchecktime = sv.time;
  }
  // A client can die or leave between two picks, so it is tested on every call. With no client
  // chosen, the answer is the world.
  edict *client = EDICT_NUM(sv.lastcheck);
  if (sv.lastcheck < 1 || client->free || client->v.health <= 0) {
    R_Edict(sv.edicts);
    return;
  }
  vec_xyz eye;
  EyeOf(Self(), eye);
  model *world = sv.worldmodel;
  // Bits are numbered from leaf 1, hence the subtraction. Leaf 10 becomes 9 and is found in byte
  // 1, bit 1. Leaf 0 becomes -1 and counts as not seen. This compares leaves only; no line is
  // traced between the two eyes.
  int leaf = static_cast<int>(Mod_PointInLeaf(eye, world) - world->leafs) - 1;
  bool seen = leaf >= 0 && leaf < world->numleafs && leaf / 8 < SV_CHECK_ROW_SIZE &&
              (sv.checkrow[leaf >> 3] & (1 << (leaf & 7)));
  R_Edict(seen ? client : sv.edicts);
}

// The word offset of a field argument, checked against the edict's fields.
static int32_t P_Field(int i, int words) {
  // A field argument is an integer word offset, so it is read raw and not through P_Float. The
  // value must leave room for all its words: with 100 field words and one wanted, 99 is the last
  // accepted.
  int32_t field = pr_globals[OFS_PARM(i)];
  if (field < 0 || field > progs->entity_fields - words) PR_RaiseRunError("bad field %i", field);
  return field;
}

// The search starts behind the given entity and returns the world when nothing is left. The
// bytecode walks all matches by starting with the world and passing each result back in.
static void PF_Find() {
  int n = NUM_FOR_EDICT(P_Edict(0));
  int32_t field = P_Field(1, 1);
  const char *wanted = P_String(2);
  for (n++; n < sv.num_edicts; n++) {
    edict *e = EDICT_NUM(n);
    if (e->free) continue;
    const char *text = PR_StringOrNull(ED_FieldWords(e)[field]);
    // The comparison is exact and case-sensitive. A field with a null string matches nothing.
    if (text && !std::strcmp(text, wanted)) {
      R_Edict(e);
      return;
    }
  }
  R_Edict(sv.edicts);
}

static const char *PrecacheName() {
  // The lists may only grow while the level loads; at any other time the call is a run-time error.
  if (sv.state != SS_LOADING) PR_RaiseRunError("PF_Precache_*: Precache can only be done in spawn functions");
  const char *name = P_String(0);
  // An empty name is caught here too, since its terminator is below a space. The cast keeps bytes
  // above 127 from counting as negative.
  if (static_cast<unsigned char>(name[0]) <= ' ') PR_RaiseRunError("Bad string");
  return name;
}

// Stores the name argument in the first empty slot of list unless it is
// there already; the new slot's index, or -1.
static int PrecacheInto(const char **list, int size, const char *overflow) {
  // The builtin returns its own argument, whether the name is new or already listed.
  pr_globals[OFS_RETURN] = pr_globals[OFS_PARM(0)];
  const char *name = PrecacheName();
  for (int i = 0; i < size; i++) {
    // Slots are filled from the front without gaps, so the first empty one ends the list. Only the
    // pointer is kept, so the string must outlive the list.
    if (!list[i]) {
      list[i] = name;
      return i;
    }
    if (!std::strcmp(list[i], name)) return -1;
  }
  PR_RaiseRunError("%s", overflow);
}

static void PF_precache_sound() { PrecacheInto(sv.sound_precache, MAX_SOUNDS, "PF_precache_sound: overflow"); }

static void PF_precache_model() {
  int i = PrecacheInto(sv.model_precache, MAX_MODELS, "PF_precache_model: overflow");
  // Only a new name is loaded; a repeated one gives -1. The model goes to the same index as its
  // name, which PF_AssignModel depends on.
  if (i >= 0) sv.models[i] = Mod_LoadByName(sv.model_precache[i], 1);
}

static void PF_ClientCommand() {
  int n = ClientNumber(P_Edict(0));
  if (!n) PR_RaiseRunError("Parm 0 not a client");
  const char *text = P_String(1);
  // Host_StuffText takes no client argument and works on host_client, so that global is switched
  // for the call and put back. The text goes through "%s" so that percent signs in it are not read
  // as formats.
  clientslot *old = host_client;
  host_client = &svs.clients[n - 1];
  Host_StuffText("%s", text);
  host_client = old;
}

static void PF_EntitiesInRadius() {
  vec_xyz centre;
  P_Vector(0, centre);
  float radius = P_Float(1);
  // The result is a list linked through the chain field, ended by the world. Hits on edicts 3, 7
  // and 9 come back as 9, 7, 3, world. A later call rewrites these links, so the list must be
  // walked before then.
  edict *chain = sv.edicts;
  for (int n = 1; n < sv.num_edicts; n++) {
    edict *e = EDICT_NUM(n);
    if (e->free || e->v.solid_type == SOLID_NONE) continue;
    vec_xyz d;
    // Distance is measured to the middle of the box, not to the origin, which for brush entities
    // may lie far from the visible shape. On one axis, origin 100 with bounds -16 and 32 gives
    // 108.
    for (int k = 0; k < 3; k++) d[k] = centre[k] - (e->v.origin[k] + (e->v.mins[k] + e->v.maxs[k]) * 0.5f);
    if (Vec3_Length(d) > radius) continue;
    e->v.chain = EDICT_TO_PROG(chain);
    chain = e;
  }
  R_Edict(chain);
}

static void PF_BroadcastPrint() { Host_PrintToAll("%s", PF_VarString(0)); }

static void ClientText(int kind) {
  int n = ClientNumber(P_Edict(0));
  // A non-client is only reported here, while PF_ClientCommand treats it as a run-time error.
  if (!n) {
    Con_PlainMessage("tried to sprint to a non-client\n");
    return;
  }
  sizebuf *msg = &svs.clients[n - 1].message;
  MSG_PutChar(msg, kind);
  // Slot 0 holds the client, so the text is joined from slot 1.
  MSG_PutString(msg, PF_VarString(1));
}

static void PF_ClientPrint() { ClientText(svc_print); }

static void PF_ClientCenterPrint() { ClientText(svc_centerprint); }

static void PF_DeveloperPrint() { Con_DevMessage(DEVFLAG_PROGS, "%s", PF_VarString(0)); }

static void PF_FloatText() {
  float v = P_Float(0);
  int whole = Float_TruncToInt(v);
  char text[128];
  // Whole values print without decimals: 3 gives "3". Others are padded to five characters with
  // one decimal, so 2.5 gives "  2.5". A conversion result of INT32_MIN takes the decimal form.
  if (whole != INT32_MIN && static_cast<float>(whole) == v)
    std::snprintf(text, sizeof text, "%d", whole);
  else
    std::snprintf(text, sizeof text, "%5.1f", v);
  R_TempString(text);
}

static void PF_VectorText() {
  vec_xyz v;
  P_Vector(0, v);
  char text[128];
  std::snprintf(text, sizeof text, "'%5.1f %5.1f %5.1f'", v[0], v[1], v[2]);
  R_TempString(text);
}

static void PF_DumpEdicts() { ED_PrintEdicts_f(); }

static void PF_StartTrace() { pr_trace = 1; }

static void PF_StopTrace() { pr_trace = 0; }

static void PF_PrintEntity() { ED_PrintEdict(P_Edict(0)); }

static void PF_WalkStep() {
  edict *e = Self();
  float yaw = P_Float(0);
  float distance = P_Float(1);
  // An entity that neither flies, swims nor stands on ground is not moved, and the bytecode gets
  // 0.
  if (!(Flags(e) & (FLAG_FLY | FLAG_SWIM | FLAG_ONGROUND))) {
    R_Float(0);
    return;
  }
  // Yaw is in degrees around the vertical axis: yaw 90 with distance 8 gives a move of about (0,
  // 8, 0).
  double radians = yaw * M_PI * 2 / 360;
  vec_xyz move = {static_cast<float>(std::cos(radians) * distance),
                  static_cast<float>(std::sin(radians) * distance), 0};
  // The step can run other bytecode, such as touch functions, which changes the current function
  // and self. Both are restored so the calling function goes on with its own.
  progsfunction *old_function = pr_xfunction;
  int32_t old_self = pr_global_struct->self;
  bool moved = SV_MonsterStep(e, move, true);
  pr_xfunction = old_function;
  pr_global_struct->self = old_self;
  R_Float(moved ? 1.0f : 0.0f);
}

static void PF_DropToGround() {
  edict *e = Self();
  vec_xyz end;
  Vec3_Copy(e->v.origin, end);
  end[2] -= 256;
  traceoutcome trace = SV_TraceMove(e->v.origin, e->v.mins, e->v.maxs, end, TRACE_NORMAL, e);
  // A fraction of 1 means no floor within 256 units, and allsolid means the box is stuck. Either
  // way the entity stays where it was and the result is 0.
  if (trace.fraction == 1 || trace.allsolid) {
    R_Float(0);
    return;
  }
  Vec3_Copy(trace.endpos, e->v.origin);
  SV_AttachEdict(e, false);
  e->v.flags = static_cast<float>(Flags(e) | FLAG_ONGROUND);
  e->v.ground_entity = EDICT_TO_PROG(trace.ent);
  R_Float(1);
}

static void PF_SetLightStyle() {
  int style = P_Int(0);
  const char *text = P_String(1);
  if (style < 0 || style >= MAX_LIGHTSTYLES) {
    Con_WarnMessage("PF_SetLightStyle: style %i is outside 0..%i\n", style, MAX_LIGHTSTYLES - 1);
    return;
  }
  // The style is stored even while loading, when nothing is sent. Once the level is active, the
  // change also goes to each client that is active or spawned. Only the pointer is kept, so the
  // text must stay alive.
  sv.lightstyles[style] = text;
  if (sv.state != SS_ACTIVE) return;
  for (int i = 0; i < svs.maxclients; i++) {
    clientslot *c = &svs.clients[i];
    if (!c->active && !c->spawned) continue;
    MSG_PutChar(&c->message, svc_lightstyle);
    MSG_PutChar(&c->message, style);
    MSG_PutString(&c->message, text);
  }
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
static void PF_RoundNearest() { R_Float(std::round(P_Float(0))); }

static void PF_RoundDown() { R_Float(std::floor(P_Float(0))); }

static void PF_RoundUp() { R_Float(std::ceil(P_Float(0))); }

static void PF_HasGroundUnder() { R_Float(SV_HasGroundUnder(P_Edict(0)) ? 1.0f : 0.0f); }

static void PF_ContentsAt() {
  vec_xyz p;
  P_Vector(0, p);
  R_Float(static_cast<float>(SV_ContentsAt(p)));
}

static void PF_Absolute() { R_Float(std::fabs(P_Float(0))); }

// The players' teams differ, or team play is off, or e has no team.
static bool MayAim(edict *e, edict *target) {
  return Cvar_FloatByName("teamplay") == 0 || e->v.team <= 0 || e->v.team != target->v.team;
}

static void PF_AutoAim() {
  edict *e = P_Edict(0);
  const float *forward = pr_global_struct->vec_forward;
  vec_xyz start, end;
  Vec3_Copy(e->v.origin, start);
  // Aiming starts 20 units above the origin, for the straight shot and for the candidate lines
  // alike.
  start[2] += 20;
  Vec3_MulAdd(start, 2048, forward, end);
  traceoutcome trace = SV_TraceMove(start, zero_box, zero_box, end, TRACE_NORMAL, e);
  // If the straight line already hits something that may be aimed at, the direction is left alone.
  if (trace.ent && trace.ent->v.take_damage == 2 && MayAim(e, trace.ent)) {
    R_Vector(forward);
    return;
  }
  // best is a cosine against the forward direction, and sv_aim sets the lowest one accepted. At
  // 0.93, targets up to about 21 degrees off are considered.
  float best = Cvar_FloatByName("sv_aim");
  edict *best_edict = nullptr;
  for (int n = 1; n < sv.num_edicts; n++) {
    edict *t = EDICT_NUM(n);
    if (t->v.take_damage != 2 || t == e || !MayAim(e, t)) continue;
    vec_xyz aim, dir;
    for (int k = 0; k < 3; k++) aim[k] = t->v.origin[k] + 0.5f * (t->v.mins[k] + t->v.maxs[k]);
    Vec3_Sub(aim, start, dir);
    Vec3_Normalize(dir);
    float value = Vec3_Dot(dir, forward);
    // The cheap angle test comes before the trace. best rises only for a target the line really
    // reaches, so a hidden one close to the centre does not shut out a visible one further off.
    if (value < best) continue;
    trace = SV_TraceMove(start, zero_box, zero_box, aim, TRACE_NORMAL, e);
    if (trace.ent == t) {
      best = value;
      best_edict = t;
    }
  }
  if (!best_edict) {
    R_Vector(forward);
    return;
  }
  vec_xyz d, result;
  Vec3_Sub(best_edict->v.origin, e->v.origin, d);
  // Only the height is corrected; the heading stays the player's. With forward (1, 0, 0) and a
  // target at (100, 10, 20), the projection is (100, 0, 0), the height makes it (100, 0, 20), and
  // that is normalised.
  Vec3_Scale(forward, Vec3_Dot(d, forward), result);
  result[2] = d[2];
  Vec3_Normalize(result);
  R_Vector(result);
}

static void PF_ReadCvar() { R_Float(Cvar_FloatByName(P_String(0))); }

// The text is queued as it stands, with no line end added; PF_ChangeLevel, by contrast, writes its
// own.
static void PF_LocalCommand() { Cbuf_AddText(P_String(0)); }

static void PF_NextEntity() {
  int n = NUM_FOR_EDICT(P_Edict(0));
  for (n++; n < sv.num_edicts; n++) {
    edict *e = EDICT_NUM(n);
    if (!e->free) {
      R_Edict(e);
      return;
    }
  }
  R_Edict(sv.edicts);
}

static void PF_EmitParticles() {
  vec_xyz origin, direction;
  P_Vector(0, origin);
  P_Vector(1, direction);
  SV_SendParticle(origin, direction, P_Int(2), P_Int(3));
}

static void PF_TurnTowardIdealYaw() { SV_TurnTowardIdealYaw(Self()); }

static void PF_AnglesOfVector() {
  vec_xyz v, out = {0, 0, 0};
  P_Vector(0, v);
  // With no horizontal part there is no yaw to compute, so it stays 0. Pitch is 90 for straight up
  // and 270 otherwise.
  if (v[0] == 0 && v[1] == 0) {
    out[0] = v[2] > 0 ? 90.0f : 270.0f;
  } else {
    out[1] = WholeDegrees(v[1], v[0]);
    // Pitch is measured against the horizontal length: (1, 0, 1) gives 45 and (1, 0, -1) gives
    // 315.
    out[0] = WholeDegrees(v[2], std::sqrt(v[0] * v[0] + v[1] * v[1]));
  }
  R_Vector(out);
}

// The buffer of a write destination (argument 0).
static sizebuf *WriteDest() {
  switch (P_Int(0)) {
    case 0: return &sv.datagram;
    case 1: {
      // Destination 1 names no client itself: the receiver is the msg_entity global, which the
      // bytecode must set before writing.
      int n = ClientNumber(PROG_TO_EDICT(pr_global_struct->msg_entity));
      if (!n) PR_RaiseRunError("WriteDest: not a client");
      return &svs.clients[n - 1].message;
    }
    case 2: return &sv.reliable_datagram;
    case 3: return &sv.signon;
    default: PR_RaiseRunError("WriteDest: bad destination");
  }
}

static void PF_PutByte() { MSG_PutByte(WriteDest(), P_Int(1)); }
static void PF_PutChar() { MSG_PutChar(WriteDest(), P_Int(1)); }
static void PF_PutShort() { MSG_PutShort(WriteDest(), P_Int(1)); }
static void PF_PutLong() { MSG_PutLong(WriteDest(), P_Int(1)); }
static void PF_PutCoord() { MSG_PutCoord(WriteDest(), P_Float(1)); }
static void PF_PutAngle() { MSG_PutAngle(WriteDest(), P_Float(1)); }
static void PF_PutString() {
  // The destination is resolved in its own statement, so a bad one is reported before the second
  // argument is read.
  sizebuf *buf = WriteDest();
  MSG_PutString(buf, P_String(1));
}
static void PF_PutEntity() {
  sizebuf *buf = WriteDest();
  MSG_PutShort(buf, NUM_FOR_EDICT(P_Edict(1)));
}

// At 0.05 seconds a step, this bounds the simulated flight to 10 seconds.
enum { TOSS_STEPS = 200 };

static void PF_TossTrace() {
  edict *e = P_Edict(0);
  if (e == sv.edicts) {
    Con_WarnMessage("tracetoss: can not use world entity\n");
    return;
  }
  // The flight is simulated on the entity itself, because the movement helpers work on an edict.
  // These four fields are saved and put back, and the entity is not attached again along the way.
  vec_xyz origin, velocity, angles, angular_velocity;
  Vec3_Copy(e->v.origin, origin);
  Vec3_Copy(e->v.velocity, velocity);
  Vec3_Copy(e->v.angles, angles);
  Vec3_Copy(e->v.angular_velocity, angular_velocity);
  traceoutcome trace{};
  for (int i = 0; i < TOSS_STEPS; i++) {
    SV_LimitVelocity(e);
    SV_ApplyGravity(e);
    Vec3_MulAdd(e->v.angles, 0.05f, e->v.angular_velocity, e->v.angles);
    vec_xyz end;
    Vec3_MulAdd(e->v.origin, 0.05f, e->v.velocity, end);
    trace = SV_TraceMove(e->v.origin, e->v.mins, e->v.maxs, end, TRACE_NORMAL, e);
    Vec3_Copy(trace.endpos, e->v.origin);
    SV_ApplyGravity(e);
    // The first contact ends the flight. If all steps pass without one, the last step's trace is
    // reported, with fraction 1.
    if (trace.fraction < 1) break;
  }
  Vec3_Copy(origin, e->v.origin);
  Vec3_Copy(velocity, e->v.velocity);
  Vec3_Copy(angles, e->v.angles);
  Vec3_Copy(angular_velocity, e->v.angular_velocity);
  SetTraceGlobals(trace);
}

// Nothing is listed or loaded; the name is simply handed back.
static void PF_PrecacheFile() { pr_globals[OFS_RETURN] = pr_globals[OFS_PARM(0)]; }

static void PF_MakeStatic() {
  edict *e = P_Edict(0);
  if (e == sv.edicts) {
    ReleaseEntity(e, "PF_MakeStatic");
    return;
  }
  // An entity whose alpha is 1 leaves no static behind but is still released below. For others the
  // state is copied out first, because the edict is given up afterwards.
  if (e->alpha != 1) {
    entity_state state{};
    Vec3_Copy(e->v.origin, state.origin);
    Vec3_Copy(e->v.angles, state.angles);
    // The index is looked up from the model name, not taken from the model_index field.
    state.modelindex = SV_ModelIndex(PR_GetString(e->v.model_name));
    state.frame = Float_TruncToInt(e->v.frame);
    state.colormap = Float_TruncToInt(e->v.colormap);
    state.skin = Float_TruncToInt(e->v.skin);
    state.alpha = e->alpha;
    Proto_WriteStatic(&sv.signon, sv.protocol, state);
  }
  ED_Release(e);
}

// Accepts 1 to 63 characters. Spaces, control characters, quotes and semicolons would break up the
// command line the name is pasted into. A leading slash, a colon or ".." could point outside the
// maps directory. Bytes above 127 are allowed.
bool SV_IsSafeMapName(const char *name) {
  size_t length = std::strlen(name);
  if (length == 0 || length > 63 || name[0] == '/' || name[0] == '\\') return false;
  if (std::strstr(name, "..")) return false;
  for (const char *c = name; *c; c++) {
    unsigned char ch = static_cast<unsigned char>(*c);
    if (ch <= ' ' || ch == 127 || ch == '"' || ch == ';' || ch == ':') return false;
  }
  return true;
}

static void PF_ChangeLevel() {
  // Only the first accepted request counts while the flag is set, so several triggers in one frame
  // queue one change. A refused name returns before the flag is set, so a later call can still
  // succeed.
  if (svs.changelevel_issued) return;
  const char *name = P_String(0);
  // The name is pasted into a command line and names a file under maps/.
  if (!SV_IsSafeMapName(name)) {
    Con_WarnMessage("PF_ChangeLevel: refused map name \"%s\"\n", name);
    return;
  }
  svs.changelevel_issued = 1;
  char line[96];
  // The longest accepted name needs 12 + 63 + 1 characters and a terminator, 77 bytes, so the line
  // is not cut.
  std::snprintf(line, sizeof line, "changelevel %s\n", name);
  Cbuf_AddText(line);
}

static void PF_WriteCvar() {
  const char *name = P_String(0);
  Cvar_Assign(name, P_String(1));
}

static void PF_StaticSound() {
  staticsound_record sound{};
  P_Vector(0, sound.origin);
  const char *sample = P_String(1);
  int i = SV_FindPrecache(sv.sound_precache, MAX_SOUNDS, 0, sample);
  // A sound that was not precached is skipped with a message, unlike a missing model in
  // PF_AssignModel, which is a run-time error.
  if (i < 0) {
    Con_PlainMessage("no precache: %s\n", sample);
    return;
  }
  sound.sound = i;
  sound.volume = Float_TruncToInt(P_Float(2) * 255);
  sound.attenuation = P_Float(3);
  Proto_WriteStaticSound(&sv.signon, sv.protocol, sound);
}

static void PF_LoadSpawnParms() {
  int n = ClientNumber(P_Edict(0));
  if (!n) PR_RaiseRunError("Entity is not a client");
  // Copies the client slot's saved values into the globals, where the bytecode reads them. The
  // slot itself is not changed.
  std::memcpy(pr_global_struct->spawn_parm, svs.clients[n - 1].spawn_parms,
              sizeof pr_global_struct->spawn_parm);
}

// The position is the number the bytecode calls, so entries must not be moved or removed. Unused
// numbers hold PF_Missing, which raises a run-time error instead of calling a null pointer. Some
// functions appear twice, such as PF_precache_sound at 19 and 76.
static builtin_fn builtin_table[PR_NUM_BUILTINS] = {
    PF_Missing,            // 0
    PF_ViewVectors,        // 1
    PF_PlaceEntity,        // 2
    PF_AssignModel,        // 3
    PF_AssignSize,         // 4
    PF_Missing,            // 5
    PF_DebugBreak,         // 6
    PF_RandomUnit,         // 7
    PF_EmitSound,          // 8
    PF_UnitVector,         // 9
    PF_ServerError,        // 10
    PF_ObjectError,        // 11
    PF_VectorLength,       // 12
    PF_YawOfVector,        // 13
    PF_NewEntity,          // 14
    PF_DeleteEntity,       // 15
    PF_TraceLine,          // 16
    PF_VisibleClient,      // 17
    PF_Find,               // 18
    PF_precache_sound,     // 19
    PF_precache_model,     // 20
    PF_ClientCommand,      // 21
    PF_EntitiesInRadius,   // 22
    PF_BroadcastPrint,     // 23
    PF_ClientPrint,        // 24
    PF_DeveloperPrint,     // 25
    PF_FloatText,          // 26
    PF_VectorText,         // 27
    PF_DumpEdicts,         // 28
    PF_StartTrace,         // 29
    PF_StopTrace,          // 30
    PF_PrintEntity,        // 31
    PF_WalkStep,           // 32
    PF_Missing,            // 33
    PF_DropToGround,       // 34
    PF_SetLightStyle,      // 35
    PF_RoundNearest,       // 36
    PF_RoundDown,          // 37
    PF_RoundUp,            // 38
    PF_Missing,            // 39
    PF_HasGroundUnder,     // 40
    PF_ContentsAt,         // 41
    PF_Missing,            // 42
    PF_Absolute,           // 43
    PF_AutoAim,            // 44
    PF_ReadCvar,           // 45
    PF_LocalCommand,       // 46
    PF_NextEntity,         // 47
    PF_EmitParticles,      // 48
    PF_TurnTowardIdealYaw, // 49
    PF_Missing,            // 50
    PF_AnglesOfVector,     // 51
    PF_PutByte,            // 52
    PF_PutChar,            // 53
    PF_PutShort,           // 54
    PF_PutLong,            // 55
    PF_PutCoord,           // 56
    PF_PutAngle,           // 57
    PF_PutString,          // 58
    PF_PutEntity,          // 59
    PF_Missing,            // 60
    PF_Missing,            // 61
    PF_Missing,            // 62
    PF_Missing,            // 63
    PF_TossTrace,          // 64
    PF_Missing,            // 65
    PF_Missing,            // 66
    PF_MoveToGoal,         // 67
    PF_PrecacheFile,       // 68
    PF_MakeStatic,         // 69
    PF_ChangeLevel,        // 70
    PF_Missing,            // 71
    PF_WriteCvar,          // 72
    PF_ClientCenterPrint,  // 73
    PF_StaticSound,        // 74
    PF_precache_model,     // 75
    PF_precache_sound,     // 76
    PF_PrecacheFile,       // 77
    PF_LoadSpawnParms,     // 78
};

// Callers reach the table through this pointer and the count below, so the two must be changed
// together.
builtin_fn *pr_builtins = builtin_table;
int32_t pr_numbuiltins = PR_NUM_BUILTINS;
