// The builtins on a compiled room and small assembled programs: the pure
// functions, precaching, the message writers and the bytes they produce,
// static entities and sounds in both protocol forms, traces and motion,
// errors and level changes, and the visibility check.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/core_env.h"
#include "core/cvar.h"
#include "core/random.h"
#include "sim/pr_builtins.h"
#include "support/traps.h"
#include "tools/modelgen/modelgen.h"
#include "world_env.h"

namespace {

using world_test::HunkString;
using world_test::SpawnBox;
using world_test::StartWorld;

// Cells 32 across and 16 high: the floor's top at z = 16, walls at x = 32
// and 224, y = 32 and 160, the ceiling at z = 336, and a door submodel.
const char *const kRoom = R"(cell 32 16
material # solid wall
material 1 model 1 door
texture wall bricks 5 1
texture door checker 2 9
layer
end
layer 20
########
#......#
#......#
#......#
#.1....#
########
end
layer
end
entity func_door
  model *1
end
)";

// The number after "builtin" is the index into pr_builtins, the same number the tests give to
// Call. Only the functions below go through the interpreter; they exist for cases that need
// running bytecode, such as an error report that names the function. spawn_thing reads self, so a
// test sets it before the run.
const char *const kProgram = R"(
global string text_a = "alpha"
global string text_b = "beta"
global entity found
builtin 10 error()
builtin 11 objerror()
builtin 19 precache_sound(string s)
builtin 20 precache_model(string s)
builtin 3 setmodel(entity e, string m)
builtin 69 makestatic(entity e)
builtin 33 missing()
function spawn_thing()
  STORE_S "progs/s.spr", parm0
  CALL1 precache_model
  STORE_ENT self, parm0
  STORE_S "progs/s.spr", parm1
  CALL2 setmodel
end
function fails_server()
  STORE_S "boom", parm0
  CALL1 error
end
function fails_object()
  STORE_S "bad thing", parm0
  CALL1 objerror
end
function calls_missing()
  CALL0 missing
end
)";

// Parameter words of the next direct call.
void SetF(int i, float f) { PR_SetWordFloat(pr_globals + OFS_PARM(i), f); }
// A parameter slot is three words wide: SetF fills the first, and the other two follow directly.
void SetV(int i, float x, float y, float z) {
  SetF(i, x);
  PR_SetWordFloat(pr_globals + OFS_PARM(i) + 1, y);
  PR_SetWordFloat(pr_globals + OFS_PARM(i) + 2, z);
}
// An entity travels as its program reference, not as a pointer or number. The world's reference is
// 0, which is why tests compare trace_ent and chain with 0.
void SetE(int i, edict *e) { pr_globals[OFS_PARM(i)] = EDICT_TO_PROG(e); }
void SetS(int i, const char *text) { pr_globals[OFS_PARM(i)] = HunkString(text); }

// Calls the builtin straight from the table, so the argument count that a CALL statement would
// supply is set here. The parameter words are not cleared afterwards, and several tests call again
// having changed only one of them.
void Call(int n, int argc) {
  pr_argc = argc;
  pr_builtins[n]();
}

float RetF(int i = 0) { return PR_WordFloat(pr_globals + OFS_RETURN + i); }
// The searches answer with the world, sv.edicts, when they find nothing, so the result is compared
// with that rather than with null.
edict *RetE() { return PROG_TO_EDICT(pr_globals[OFS_RETURN]); }
std::string RetS() { return PR_GetString(pr_globals[OFS_RETURN]); }

const vec_xyz kZero = {0, 0, 0};

std::vector<uint8_t> Bytes(const sizebuf &b) { return std::vector<uint8_t>(b.bytes, b.bytes + b.used); }

// Expects a run-time error with message among the lines it printed.
#define EXPECT_RUN_ERROR(stmt, msg)                                              \
  do {                                                                           \
    ConsoleCapture out_;                                                         \
    EXPECT_HOST_ERROR(stmt);                                                     \
    auto lines_ = out_.Lines();                                                  \
    EXPECT_NE(lines_.end(), std::find(lines_.begin(), lines_.end(), std::string(msg))) \
        << "expected " << (msg) << " in:\n" << out_.Text();                      \
  } while (0)

// A line that is the text, or ends with it (warnings carry a prefix).
bool Printed(const ConsoleCapture &out, const std::string &text) {
  // The length test has to come first: for a shorter line the subtraction would wrap around and
  // compare would throw.
  for (const auto &line : out.Lines())
    if (line.size() >= text.size() && !line.compare(line.size() - text.size(), text.size(), text)) return true;
  return false;
}

// An existing variable is not declared twice but still gets the value, so a change such as the
// sv_aim of 0.5 in SmallEffects does not reach the next test.
void DeclareOnce(const char *name, const char *value) {
  if (!Cvar_Lookup(name)) Cvar_Declare(name, value, 0);
  Cvar_Assign(name, value);
}

// One frame with one 4 x 4 image: the 16 pixels are width times height, and the origin lies half
// the size from the middle on each axis.
void WriteSprite(const char *name) {
  modelgen::sprite_model s;
  modelgen::sprite_frame f;
  modelgen::sprite_image img;
  img.width = img.height = 4;
  img.origin[0] = -2;
  img.origin[1] = 2;
  img.pixels.assign(16, 7);
  f.images.push_back(img);
  s.frames.push_back(f);
  modelgen::finish_sprite(s);
  world_test::WriteGameFile(name, modelgen::write_spr(s));
}

class Builtins : public ::testing::Test {
 protected:
  void SetUp() override {
    // The world is edict 0 and the two clients are edicts 1 and 2, so what ED_Alloc hands out lies
    // above them. In the model list the world and the door submodel "*1" take indexes 1 and 2.
    StartWorld("broom", kRoom, kProgram, 2);
    DeclareOnce("sv_maxvelocity", "2000");
    DeclareOnce("sv_gravity", "800");
    DeclareOnce("sv_aim", "0.93");
    DeclareOnce("teamplay", "0");
    host_delta = 0.1;
  }
  edict *Client(int n) { return EDICT_NUM(n); }
  // Client edicts count from 1 because the world is 0, while the slots count from 0: Client(2)
  // belongs to svs.clients[1].
  clientslot *Slot(int n) { return &svs.clients[n - 1]; }
};

TEST_F(Builtins, PureFunctions) {
  // Builtin 13 gives a yaw from 0 up to 360, so (0, -1, 0) is 270 and not -90, and a vertical
  // vector gives 0. Builtin 12 is the length, 5 for (3, 4, 0). Builtin 9 scales to length one and
  // leaves the zero vector at zero. Builtin 51 gives pitch and yaw, where straight up is 90 and
  // straight down 270.
  struct {
    int n;
    vec_xyz in;
    vec_xyz out;
  } vectors[] = {
      {13, {0, -1, 0}, {270}}, {13, {1, 1, 0}, {45}},      {13, {0, 0, 5}, {0}},
      {13, {-1, 0, 0}, {180}}, {12, {3, 4, 0}, {5}},       {9, {0, 0, 0}, {0, 0, 0}},
      {9, {3, 0, 4}, {0.6f, 0, 0.8f}},                     {51, {0, 0, -1}, {270, 0, 0}},
      {51, {0, 0, 5}, {90, 0, 0}},                         {51, {1, 0, 1}, {45, 0, 0}},
      {51, {0, 2, 0}, {0, 90, 0}},
  };
  for (const auto &c : vectors) {
    SetV(0, c.in[0], c.in[1], c.in[2]);
    Call(c.n, 1);
    // Builtins 9 and 51 return a vector; the others set one word, and the two behind it are not
    // checked.
    int words = c.n == 9 || c.n == 51 ? 3 : 1;
    for (int i = 0; i < words; i++) EXPECT_FLOAT_EQ(c.out[i], RetF(i)) << "builtin " << c.n << " word " << i;
  }
  // Builtin 36 rounds halves away from zero (2.5 to 3, -2.5 to -3), 37 rounds down (-1.5 to -2),
  // 38 rounds up (-1.5 to -1, 1.2 to 2) and 43 drops the sign.
  struct {
    int n;
    float in, out;
  } floats[] = {{36, 2.5f, 3},   {36, -2.5f, -3}, {36, 2.4f, 2},  {37, -1.5f, -2},
                {38, -1.5f, -1}, {38, 1.2f, 2},   {43, -3.5f, 3.5f}};
  for (const auto &c : floats) {
    SetF(0, c.in);
    Call(c.n, 1);
    EXPECT_EQ(c.out, RetF()) << "builtin " << c.n << " of " << c.in;
  }
  // Negative zero compares equal to zero, so only the sign bit shows whether the absolute value
  // was really taken.
  SetF(0, -0.0f);
  Call(43, 1);
  EXPECT_FALSE(std::signbit(RetF()));

  // Whole numbers print without decimals, others with one decimal in at least five columns. 3e9 is
  // whole but too large for a 32-bit int, so it prints as a float, and so does NaN.
  struct {
    float in;
    const char *text;
  } texts[] = {{3.0f, "3"}, {2.5f, "  2.5"}, {-7, "-7"}, {3e9f, "3000000000.0"}, {NAN, "  nan"}};
  for (const auto &c : texts) {
    SetF(0, c.in);
    Call(26, 1);
    EXPECT_EQ(c.text, RetS());
  }
  SetV(0, 1, -2.25f, 30);
  Call(27, 1);
  EXPECT_EQ("'  1.0  -2.2  30.0'", RetS());
  // Each number takes 42 characters: the sign, 39 digits, the point and one decimal. Three of them
  // with two spaces and two quotes would make 130, so the text is cut at 127.
  SetV(0, -3.4e38f, -3.4e38f, -3.4e38f);
  Call(27, 1);
  EXPECT_EQ(127u, RetS().size());
}

TEST_F(Builtins, RandomUnitReachesBothEnds) {
  for (int wanted : {0, static_cast<int>(RANDOM_MAX)}) {
    uint32_t seed = 0;
    // Looks for a seed whose first draw is the wanted end of the range; the loop has no other way
    // out.
    for (;; seed++) {
      Sys_SeedRandom(seed);
      if (Sys_Random() == wanted) break;
    }
    // The search used up the draw it found, so the generator is seeded again for the builtin to
    // get that same value.
    Sys_SeedRandom(seed);
    Call(7, 0);
    EXPECT_EQ(wanted == 0 ? 0.0f : 1.0f, RetF());
  }
}

TEST_F(Builtins, PrecacheListsAndModels) {
  WriteSprite("progs/s.spr");
  SetS(0, "misc/a.wav");
  Call(19, 1);
  int32_t first = pr_globals[OFS_RETURN];
  EXPECT_EQ(pr_globals[OFS_PARM(0)], first);
  // Builtin 76 shares the sound list with 19: the repeated name finds entry 1 and entry 2 stays
  // empty.
  SetS(0, "misc/a.wav");
  Call(76, 1);
  EXPECT_STREQ("misc/a.wav", sv.sound_precache[1]);
  EXPECT_EQ(nullptr, sv.sound_precache[2]);

  // Through the bytecode: a spawn function precaches and sets a model.
  edict *thing = ED_Alloc();
  pr_global_struct->self = EDICT_TO_PROG(thing);
  PR_ExecuteProgram(Fn("spawn_thing"));
  // Entries 1 and 2 are the world and its door, so the first precached model lands in 3.
  EXPECT_STREQ("progs/s.spr", sv.model_precache[3]);
  ASSERT_NE(nullptr, sv.models[3]);
  EXPECT_EQ(MODEL_SPRITE, sv.models[3]->kind);
  EXPECT_EQ(3.0f, thing->v.model_index);
  EXPECT_STREQ("progs/s.spr", PR_GetString(thing->v.model_name));
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(sv.models[3]->mins[i], thing->v.mins[i]);
    EXPECT_EQ(sv.models[3]->maxs[i] - sv.models[3]->mins[i], thing->v.size[i]);
  }
  // A brush model's clipping box.
  SetE(0, thing);
  SetS(1, "*1");
  Call(3, 2);
  EXPECT_EQ(2.0f, thing->v.model_index);
  EXPECT_EQ(sv.models[2]->clip_mins[0], thing->v.mins[0]);

  SetE(0, thing);
  SetS(1, "progs/none.mdl");
  EXPECT_RUN_ERROR(Call(3, 2), "no precache: progs/none.mdl");
  SetE(0, thing);
  // Only x is reversed here, with a minimum of 1 and a maximum of 0; one bad axis is enough.
  SetV(1, 1, 0, 0);
  SetV(2, 0, 1, 1);
  EXPECT_RUN_ERROR(Call(4, 3), "backwards mins/maxs");

  SetS(0, " x");
  EXPECT_RUN_ERROR(Call(20, 1), "Bad string");
  SetS(0, "");
  EXPECT_RUN_ERROR(Call(19, 1), "Bad string");
  SetS(0, "progs/missing.mdl");
  EXPECT_FATAL(Call(20, 1), "Mod_LoadModel: progs/missing.mdl not found");

  // Fills the rest of each list so that a new name finds no free entry. Models start at 4 and
  // sounds at 2 because the entries below are in use already.
  for (int i = 4; i < MAX_MODELS; i++) sv.model_precache[i] = "taken";
  SetS(0, "progs/s2.spr");
  EXPECT_RUN_ERROR(Call(20, 1), "PF_precache_model: overflow");
  for (int i = 2; i < MAX_SOUNDS; i++) sv.sound_precache[i] = "taken";
  SetS(0, "misc/b.wav");
  EXPECT_RUN_ERROR(Call(19, 1), "PF_precache_sound: overflow");

  // In the active state the four precache builtins refuse any request, even for "misc/a.wav",
  // which the sound list already holds. Builtin 68 still hands its argument back.
  sv.state = SS_ACTIVE;
  for (int n : {19, 20, 75, 76}) {
    SetS(0, "misc/a.wav");
    EXPECT_RUN_ERROR(Call(n, 1), "PF_Precache_*: Precache can only be done in spawn functions");
  }
  SetS(0, "anything");
  Call(68, 1);
  EXPECT_EQ(pr_globals[OFS_PARM(0)], pr_globals[OFS_RETURN]);
}

TEST_F(Builtins, WritersProduceProtocolBytes) {
  edict *thing = ED_Alloc();
  int thing_number = NUM_FOR_EDICT(thing);
  // Values are cut down to the field: 300.7 becomes 300, whose low byte is 44. Longer fields go
  // low byte first, so 70000, hex 11170, is 70 11 01 00. Builtin 56 writes eighths rounded to the
  // nearest: 1.06 is 8.48 and gives 8, -1.0625 is -8.5 and gives -9. Builtin 57 writes 256ths of a
  // turn, so 90 degrees is 64.
  struct {
    int n;
    float value;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {52, 200, {200}},
      {52, 300.7f, {44}},
      {53, -1, {0xff}},
      {54, -2, {0xfe, 0xff}},
      {55, 70000, {0x70, 0x11, 0x01, 0x00}},
      {56, 1.06f, {8, 0}},
      {56, -1.0625f, {0xf7, 0xff}},
      {57, 90, {64}},
  };
  for (const auto &c : cases) {
    SZ_Reset(&sv.signon);
    // Destination 3 is the signon buffer, as the table of destinations further down shows.
    SetF(0, 3);
    SetF(1, c.value);
    Call(c.n, 2);
    EXPECT_EQ(c.bytes, Bytes(sv.signon)) << "builtin " << c.n << " of " << c.value;
  }
  // No reset between these two calls: the string with its closing zero and the entity number as a
  // short are expected one behind the other.
  SZ_Reset(&sv.signon);
  SetF(0, 3);
  SetS(1, "ab");
  Call(58, 2);
  SetF(0, 3);
  SetE(1, thing);
  Call(59, 2);
  EXPECT_EQ((std::vector<uint8_t>{'a', 'b', 0, static_cast<uint8_t>(thing_number), 0}), Bytes(sv.signon));

  // Each destination's buffer.
  pr_global_struct->msg_entity = EDICT_TO_PROG(Client(2));
  // The position in this array is the destination number. Destination 1 depends on msg_entity, set
  // to client 2 above, so the byte must turn up in that client's own message.
  sizebuf *dests[] = {&sv.datagram, &Slot(2)->message, &sv.reliable_datagram, &sv.signon};
  for (int d = 0; d < 4; d++) {
    SZ_Reset(dests[d]);
    SetF(0, static_cast<float>(d));
    SetF(1, 9);
    Call(52, 2);
    EXPECT_EQ(std::vector<uint8_t>{9}, Bytes(*dests[d])) << "destination " << d;
  }
  pr_global_struct->msg_entity = EDICT_TO_PROG(thing);
  SetF(0, 1);
  EXPECT_RUN_ERROR(Call(52, 2), "WriteDest: not a client");
  // Reference 0 is the world, which is no more a client than the spawned entity before it.
  pr_global_struct->msg_entity = 0;
  EXPECT_RUN_ERROR(Call(52, 2), "WriteDest: not a client");
  // One value on each side of the range 0 to 3, and NaN, for which every ordered comparison is
  // false.
  for (float d : {4.0f, -1.0f, NAN}) {
    SetF(0, d);
    EXPECT_RUN_ERROR(Call(52, 2), "WriteDest: bad destination");
  }
}

TEST_F(Builtins, StaticEntitiesAndSoundsGoToTheSignon) {
  // An entity with a frame above 255: left out under protocol 15.
  for (int protocol : {PROTOCOL_STANDARD, PROTOCOL_EXTENDED}) {
    edict *e = ED_Alloc();
    e->v.model_name = HunkString("*1");
    e->v.frame = 300;
    e->v.origin[0] = 8;
    sv.protocol = protocol;
    SetE(0, e);
    Call(69, 1);
    EXPECT_TRUE(e->free);
    // The standard protocol goes first, so the buffer is still empty when the extended one writes,
    // and the record checked below starts at byte 0.
    if (protocol == PROTOCOL_STANDARD) {
      EXPECT_EQ(0, sv.signon.used);
    }
  }
  ASSERT_GE(sv.signon.used, 5);
  EXPECT_EQ(svc_spawnstatic2, sv.signon.bytes[0]);
  EXPECT_EQ(BF_WIDEFRAME, sv.signon.bytes[1]);
  EXPECT_EQ(2, sv.signon.bytes[2]);                              // model index byte
  // 300 is 1 * 256 + 44, sent as the bytes 44 and 1.
  EXPECT_EQ(300, sv.signon.bytes[3] | sv.signon.bytes[4] << 8);  // frame short

  // Invisible: only released.
  SZ_Reset(&sv.signon);
  edict *e = ED_Alloc();
  e->alpha = 1;
  SetE(0, e);
  Call(69, 1);
  EXPECT_EQ(0, sv.signon.used);
  EXPECT_TRUE(e->free);

  // Sounds: index 1 in the byte form; index 300 only in the second form.
  sv.sound_precache[1] = "amb/a.wav";
  // Occupies entries 2 to 299 so that "amb/b.wav" sits at 300, too high for a one-byte index.
  for (int i = 2; i < 300; i++) sv.sound_precache[i] = "x";
  sv.sound_precache[300] = "amb/b.wav";
  // The position (1, 2, -1) is sent in eighths as 8, 16 and -8, the volume 0.5 as 127 of 255 and
  // the attenuation 1 as 64. Index 300 becomes the bytes 44 and 1 in the second form and is left
  // out under the standard protocol. A sample that was never precached writes nothing.
  struct {
    int protocol;
    const char *sample;
    std::vector<uint8_t> bytes;
  } sounds[] = {
      {PROTOCOL_STANDARD, "amb/a.wav", {svc_spawnstaticsound, 8, 0, 16, 0, 0xf8, 0xff, 1, 127, 64}},
      {PROTOCOL_EXTENDED, "amb/a.wav", {svc_spawnstaticsound, 8, 0, 16, 0, 0xf8, 0xff, 1, 127, 64}},
      {PROTOCOL_STANDARD, "amb/b.wav", {}},
      {PROTOCOL_EXTENDED, "amb/b.wav", {svc_spawnstaticsound2, 8, 0, 16, 0, 0xf8, 0xff, 44, 1, 127, 64}},
      {PROTOCOL_EXTENDED, "amb/none.wav", {}},
  };
  for (const auto &c : sounds) {
    SZ_Reset(&sv.signon);
    sv.protocol = c.protocol;
    SetV(0, 1, 2, -1);
    SetS(1, c.sample);
    SetF(2, 0.5f);
    SetF(3, 1);
    Call(74, 4);
    EXPECT_EQ(c.bytes, Bytes(sv.signon)) << c.protocol << " " << c.sample;
  }
}

TEST_F(Builtins, TracesAndMotion) {
  // Nothing hit: the world.
  SetV(0, 100, 100, 60);
  SetV(1, 120, 100, 60);
  SetF(2, 0);
  SetE(3, sv.edicts);
  Call(16, 4);
  progsglobals *g = pr_global_struct;
  EXPECT_EQ(1.0f, g->trace_fraction);
  EXPECT_EQ(0, g->trace_ent);
  EXPECT_EQ(1.0f, g->trace_in_open);
  EXPECT_EQ(120.0f, g->trace_end_pos[0]);

  const vec_xyz at = {100, 100, 40}, mins = {-4, -4, -4}, maxs = {4, 4, 4};
  edict *box = SpawnBox(at, mins, maxs);
  SetV(0, 100, 100, 60);
  SetV(1, 100, 100, 0);
  SetF(2, 0);
  SetE(3, Client(1));
  Call(16, 4);
  EXPECT_EQ(EDICT_TO_PROG(box), g->trace_ent);
  // The box is centred at z = 40 and reaches 4 up, so its top is at 44; the trace stops 1/32 short
  // of the surface.
  EXPECT_NEAR(44 + 1.0f / 32, g->trace_end_pos[2], 1e-4);
  EXPECT_EQ(1.0f, g->trace_plane_normal[2]);
  EXPECT_EQ(4.0f, g->trace_plane_dist);  // in the box hull's own frame
  EXPECT_EQ(0.0f, g->trace_start_solid);
  EXPECT_EQ(0.0f, g->trace_all_solid);

  // Toss: 200 steps of 0.05 s in open space, then everything restored.
  Cvar_Assign("sv_gravity", "0");
  edict *thrown = SpawnBox(at, mins, maxs);
  // At x = 150 and z = 200 the path stays clear of the first box. One unit a second over 200 *
  // 0.05 = 10 seconds moves the end point to 160, while the entity's own origin and angles are put
  // back.
  thrown->v.origin[0] = 150;
  thrown->v.origin[2] = 200;
  thrown->v.velocity[0] = 1;
  thrown->v.angular_velocity[1] = 10;
  SetE(0, thrown);
  Call(64, 2);
  EXPECT_EQ(1.0f, g->trace_fraction);
  EXPECT_NEAR(160, g->trace_end_pos[0], 1e-3);
  EXPECT_EQ(150.0f, thrown->v.origin[0]);
  EXPECT_EQ(0.0f, thrown->v.angles[1]);
  // With gravity it falls onto the floor.
  Cvar_Assign("sv_gravity", "800");
  SetE(0, thrown);
  Call(64, 2);
  EXPECT_LT(g->trace_fraction, 1.0f);
  // The floor's top is at 16 and the box reaches 4 below its origin, so the fall ends with the
  // origin at 20 plus the 1/32 gap.
  EXPECT_NEAR(20 + 1.0f / 32, g->trace_end_pos[2], 1e-3);
  EXPECT_EQ(200.0f, thrown->v.origin[2]);

  ConsoleCapture out;
  SetE(0, sv.edicts);
  Call(64, 2);
  EXPECT_TRUE(Printed(out, "tracetoss: can not use world entity"));

  // Dropping to the floor.
  edict *item = SpawnBox(at, kZero, kZero);
  item->v.origin[0] = 180;
  // 100 above the floor is within reach of the drop. The second try, from 300 above it, is too
  // far: it returns 0 and leaves the flags alone.
  item->v.origin[2] = 116;
  pr_global_struct->self = EDICT_TO_PROG(item);
  Call(34, 0);
  EXPECT_EQ(1.0f, RetF());
  EXPECT_NEAR(16 + 1.0f / 32, item->v.origin[2], 1e-4);
  EXPECT_EQ(FLAG_ONGROUND, static_cast<int>(item->v.flags));
  EXPECT_EQ(0, item->v.ground_entity);
  item->v.origin[2] = 16 + 300;
  // The first drop set the on-ground flag, which would hide whether the second one did.
  item->v.flags = 0;
  Call(34, 0);
  EXPECT_EQ(0.0f, RetF());
  EXPECT_EQ(0.0f, item->v.flags);
}

TEST_F(Builtins, EntitySearches) {
  edict *a = ED_Alloc();
  edict *b = ED_Alloc();
  edict *c = ED_Alloc();
  a->v.class_name = HunkString("light");
  c->v.class_name = HunkString("light");
  b->v.class_name = HunkString("door");
  const progsdef *field = ED_FieldDefByName("classname");
  ASSERT_NE(nullptr, field);
  // The search starts behind the given entity. From the world it finds a, from a it passes over
  // the door b and finds c, and from c it comes back to the world.
  SetE(0, sv.edicts);
  // The field is passed as a raw integer offset, so it is stored directly and not through SetF.
  pr_globals[OFS_PARM(1)] = field->ofs;
  SetS(2, "light");
  Call(18, 3);
  EXPECT_EQ(a, RetE());
  SetE(0, a);
  Call(18, 3);
  EXPECT_EQ(c, RetE());
  SetE(0, c);
  Call(18, 3);
  EXPECT_EQ(sv.edicts, RetE());
  pr_globals[OFS_PARM(1)] = 1 << 20;
  EXPECT_RUN_ERROR(Call(18, 3), "bad field 1048576");

  // With b released, the step from a must skip its free edict and give c.
  ED_Release(b);
  SetE(0, a);
  Call(47, 1);
  EXPECT_EQ(c, RetE());
  SetE(0, c);
  Call(47, 1);
  EXPECT_EQ(sv.edicts, RetE());

  // Chains of edicts whose box centre lies within the radius.
  for (edict *e : {a, c}) {
    e->v.solid_type = SOLID_BOX;
    e->v.maxs[0] = 2;
  }
  // The boxes are 2 wide in x, so the centres lie 1 and 51 from the search point: radius 10 takes
  // a alone, radius 100 both. Each find goes to the head of the chain, so c comes back first and
  // links to a.
  c->v.origin[0] = 50;
  SetV(0, 0, 0, 0);
  SetF(1, 10);
  Call(22, 2);
  EXPECT_EQ(a, RetE());
  EXPECT_EQ(0, a->v.chain);
  SetF(1, 100);
  Call(22, 2);
  EXPECT_EQ(c, RetE());
  EXPECT_EQ(EDICT_TO_PROG(a), c->v.chain);
}

TEST_F(Builtins, ClientTextsAndParameters) {
  Slot(1)->active = 1;
  SetE(0, Client(1));
  SetS(1, "hello ");
  SetS(2, "there");
  Call(24, 3);
  std::vector<uint8_t> expected = {svc_print};
  for (char ch : std::string("hello there")) expected.push_back(static_cast<uint8_t>(ch));
  expected.push_back(0);
  EXPECT_EQ(expected, Bytes(Slot(1)->message));
  SZ_Reset(&Slot(1)->message);
  // The parameters still hold the client and the two texts from the call before.
  Call(73, 3);
  EXPECT_EQ(svc_centerprint, Slot(1)->message.bytes[0]);

  edict *thing = ED_Alloc();
  ConsoleCapture out;
  SetE(0, thing);
  // Builtin 24 only prints a warning for a non-client, whereas 21 and 78 below stop the program
  // with an error.
  Call(24, 3);
  EXPECT_TRUE(Printed(out, "tried to sprint to a non-client"));
  EXPECT_RUN_ERROR(Call(21, 2), "Parm 0 not a client");
  EXPECT_RUN_ERROR(Call(78, 1), "Entity is not a client");

  // Joined texts stop at 1023 characters.
  SZ_Reset(&Slot(1)->message);
  // Two of these make 1200 characters, so the cut falls inside the second. The message then holds
  // the command byte, 1023 characters and the closing zero.
  std::string long_text(600, 'x');
  SetE(0, Client(1));
  SetS(1, long_text.c_str());
  SetS(2, long_text.c_str());
  ConsoleCapture joined;
  Call(24, 3);
  EXPECT_TRUE(Printed(joined, "PF_VarString: overflow (string truncated)"));
  EXPECT_EQ(1 + 1023 + 1, Slot(1)->message.used);

  // A different value in each place, so a parameter copied to the wrong one would show.
  for (int i = 0; i < NUM_SPAWN_PARMS; i++) Slot(2)->spawn_parms[i] = static_cast<float>(i * 3);
  SetE(0, Client(2));
  Call(78, 1);
  for (int i = 0; i < NUM_SPAWN_PARMS; i++) EXPECT_EQ(i * 3.0f, pr_global_struct->spawn_parm[i]);
}

TEST_F(Builtins, ErrorsAndLevelChanges) {
  edict *e = ED_Alloc();
  pr_global_struct->self = EDICT_TO_PROG(e);
  {
    ConsoleCapture out;
    EXPECT_HOST_ERROR(PR_ExecuteProgram(Fn("fails_server")));
    PR_ResetStack();  // the host's error path does this
    EXPECT_TRUE(Printed(out, "======SERVER ERROR in fails_server:")) << out.Text();
    EXPECT_TRUE(Printed(out, "boom"));
  }
  {
    ConsoleCapture out;
    // An object error releases self and lets the program run on to its end, so no host error is
    // expected here.
    PR_ExecuteProgram(Fn("fails_object"));
    EXPECT_TRUE(Printed(out, "======OBJECT ERROR in fails_object:")) << out.Text();
    EXPECT_TRUE(e->free);
  }
  // The world is never released.
  SetE(0, sv.edicts);
  Call(15, 1);
  EXPECT_FALSE(sv.edicts->free);

  // The macro looks for a whole printed line, so the text has to match letter for letter, spelling
  // included.
  EXPECT_RUN_ERROR(PR_ExecuteProgram(Fn("calls_missing")), "unimplemented bulitin");
  EXPECT_RUN_ERROR(Call(0, 0), "unimplemented bulitin");

  SetE(0, Client(1));
  SetF(1, 0);
  SetS(2, "misc/a.wav");
  // The bad values are tried one at a time, each put right before the next. The volume is reported
  // scaled by 255 and cut to a whole number: 1.5 gives 382.
  SetF(3, 1.5f);
  SetF(4, 1);
  EXPECT_FATAL(Call(8, 5), "SV_StartSound: volume = 382");
  SetF(3, 1);
  SetF(4, 5);
  EXPECT_FATAL(Call(8, 5), "SV_StartSound: attenuation = 5.000000");
  SetF(4, 1);
  SetF(1, 8);
  EXPECT_FATAL(Call(8, 5), "SV_StartSound: channel = 8");

  // Level changes: once per level, and only for names that are safe to
  // paste into a command line.
  AddRecorders({"changelevel", "quit"});
  Ran().clear();
  for (const char *bad : {"e1m2;quit", "a\nquit", "x\"y", "../x", "/abs", "", "c:x"}) {
    SetS(0, bad);
    Call(70, 1);
  }
  // Builtin 70 only queues a command; draining the buffer would run any that got through, and the
  // recorders would note it.
  Cbuf_Drain();
  EXPECT_TRUE(Ran().empty());
  // The refused names did not use up the level's one change: e1m2 still goes through, and e1m3
  // after it is dropped.
  SetS(0, "e1m2");
  Call(70, 1);
  SetS(0, "e1m3");
  Call(70, 1);
  Cbuf_Drain();
  EXPECT_EQ(std::vector<std::string>{"changelevel e1m2"}, Ran());
}

TEST_F(Builtins, LightStylesAndEvents) {
  ConsoleCapture out;
  // Just above the range, just below it and far beyond it: each prints one line and stores
  // nothing. The largest style accepted is 63, used further down.
  for (float style : {64.0f, -1.0f, 1e9f}) {
    SetF(0, style);
    SetS(1, "az");
    Call(35, 2);
  }
  EXPECT_EQ(3u, out.Lines().size());
  for (auto *s : sv.lightstyles) EXPECT_EQ(nullptr, s);

  SetF(0, 5);
  SetS(1, "mmm");
  Call(35, 2);
  EXPECT_STREQ("mmm", sv.lightstyles[5]);
  EXPECT_EQ(0, Slot(1)->message.used);  // still loading
  sv.state = SS_ACTIVE;
  Slot(1)->active = 1;
  // The text is still "mmm" from the call before. With the level active the change is also sent,
  // but only to client 1, as slot 2 is not active.
  SetF(0, 63);
  Call(35, 2);
  EXPECT_EQ((std::vector<uint8_t>{svc_lightstyle, 63, 'm', 'm', 'm', 0}), Bytes(Slot(1)->message));
  EXPECT_EQ(0, Slot(2)->message.used);

  // A sound at the centre of the box; an unknown one writes nothing.
  sv.sound_precache[1] = "misc/a.wav";
  edict *e = ED_Alloc();
  e->v.origin[0] = 64;
  e->v.maxs[2] = 16;
  SetE(0, e);
  SetF(1, 2);
  SetS(2, "misc/a.wav");
  // 0.5 is sent as 127 and sets the volume flag. The attenuation of 1 adds no flag and no byte of
  // its own.
  SetF(3, 0.5f);
  SetF(4, 1);
  Call(8, 5);
  ASSERT_GT(sv.datagram.used, 0);
  EXPECT_EQ(svc_sound, sv.datagram.bytes[0]);
  EXPECT_EQ(SF_VOLUME, sv.datagram.bytes[1]);
  EXPECT_EQ(127, sv.datagram.bytes[2]);
  SZ_Reset(&sv.datagram);
  SetS(2, "misc/none.wav");
  Call(8, 5);
  EXPECT_EQ(0, sv.datagram.used);

  // The position goes out in eighths (8, 16, 24) and the direction in sixteenths, so 1 becomes 16.
  // Parameter 3, the 20, is written before parameter 2, whose 73.9 is cut to 73.
  SetV(0, 1, 2, 3);
  SetV(1, 0, 0, 1);
  SetF(2, 73.9f);
  SetF(3, 20);
  Call(48, 4);
  EXPECT_EQ((std::vector<uint8_t>{svc_particle, 8, 0, 16, 0, 24, 0, 0, 0, 16, 20, 73}), Bytes(sv.datagram));
}

TEST_F(Builtins, TurningTowardTheIdealYaw) {
  // The turn takes the shorter way round and at most the speed per call. From 350 toward 10 it
  // crosses zero and arrives, the 20 degrees being less than 30. From 10 toward 350 it goes down
  // by 5. -90 is the same as 270, so 45 toward 180 gives 225.
  struct {
    float yaw, ideal, speed, result;
  } cases[] = {{350, 10, 30, 10}, {10, 350, 5, 5}, {0, 90, 20, 20}, {90, 90, 20, 90}, {-90, 180, 45, 225}};
  edict *e = ED_Alloc();
  pr_global_struct->self = EDICT_TO_PROG(e);
  for (const auto &c : cases) {
    e->v.angles[1] = c.yaw;
    e->v.ideal_yaw = c.ideal;
    e->v.yaw_speed = c.speed;
    Call(49, 0);
    EXPECT_NEAR(c.result, e->v.angles[1], 0.01) << c.yaw << " toward " << c.ideal;
  }
}

TEST_F(Builtins, AutoAimTakesTheTargetInLine) {
  edict *shooter = Client(1);
  shooter->v.origin[0] = 64;
  shooter->v.origin[1] = 96;
  shooter->v.origin[2] = 40;
  SV_AttachEdict(shooter, false);
  const vec_xyz forward = {1, 0, 0};
  Vec3_Copy(forward, pr_global_struct->vec_forward);
  const vec_xyz target_at = {180, 120, 60}, mins = {-8, -8, -8}, maxs = {8, 8, 8};
  edict *target = SpawnBox(target_at, mins, maxs);
  target->v.take_damage = 2;
  SetE(0, shooter);
  SetF(1, 0);
  Call(44, 2);
  // Off the line of fire but within sv_aim: d = (116, 24, 20) gives the
  // forward vector scaled by 116 with z replaced by 20.
  float length = std::sqrt(116.0f * 116 + 20 * 20);
  EXPECT_NEAR(116 / length, RetF(0), 1e-5);
  // The target stands 24 to the side, yet y stays 0: the aim is corrected in height only.
  EXPECT_NEAR(0, RetF(1), 1e-5);
  EXPECT_NEAR(20 / length, RetF(2), 1e-5);

  // In the line of fire: straight ahead.
  target->v.origin[1] = 96;
  // The target has moved, so it is attached again; otherwise traces would still look for it at its
  // old place.
  SV_AttachEdict(target, false);
  Call(44, 2);
  EXPECT_EQ(1.0f, RetF(0));
  EXPECT_EQ(0.0f, RetF(2));
  // Back at the place where it was picked before, but with take_damage 0, the target is ignored
  // and the forward vector comes back unchanged.
  target->v.take_damage = 0;
  target->v.origin[1] = 120;
  SV_AttachEdict(target, false);
  Call(44, 2);
  EXPECT_EQ(1.0f, RetF(0));
  EXPECT_EQ(0.0f, RetF(2));
}

TEST_F(Builtins, VisibleClientPicksAndHolds) {
  model *world = sv.worldmodel;
  // z = 8 is below the floor's top at 16 and so in solid, which is leaf 0. The two assertions make
  // sure of this before the checks rely on it.
  const vec_xyz inside = {100, 100, 60}, in_wall = {100, 100, 8};
  ASSERT_NE(world->leafs, Mod_PointInLeaf(inside, world));
  ASSERT_EQ(world->leafs, Mod_PointInLeaf(in_wall, world));
  for (int n = 1; n <= 2; n++) {
    Client(n)->v.health = 100;
    Vec3_Copy(inside, Client(n)->v.origin);
  }
  edict *looker = ED_Alloc();
  Vec3_Copy(inside, looker->v.origin);
  pr_global_struct->self = EDICT_TO_PROG(looker);
  // The pick is held for a short time: 0.05 seconds later the same client comes back, while at 5.2
  // the search moves on to the other one.
  sv.time = 5;
  Call(17, 0);
  edict *first = RetE();
  EXPECT_TRUE(first == Client(1) || first == Client(2));
  sv.time = 5.05;
  Call(17, 0);
  EXPECT_EQ(first, RetE());
  sv.time = 5.2;
  Call(17, 0);
  edict *second = RetE();
  EXPECT_NE(first, second);
  EXPECT_NE(sv.edicts, second);

  // Within the window the pick is kept even after its health drops.
  second->v.health = 0;
  sv.time = 5.25;
  Call(17, 0);
  EXPECT_EQ(sv.edicts, RetE());
  second->v.health = 100;
  // Health is restored first, so only the looker's place inside solid can make the answer the
  // world.
  Vec3_Copy(in_wall, looker->v.origin);
  Call(17, 0);
  EXPECT_EQ(sv.edicts, RetE());
}

TEST(MapNames, SafeNamesOnly) {
  for (const char *good : {"e1m1", "start", "dm/arena2", "a-b_c.1"}) EXPECT_TRUE(SV_IsSafeMapName(good)) << good;
  // These hold command separators, quotes, white space, steps out of the folder, absolute paths or
  // a drive letter. The last has harmless characters alone and is refused for its length.
  for (const char *bad : {"", "a;b", "a b", "a\nb", "a\"b", "..", "x/../y", "/x", "\\x", "c:x", "a\tb",
                          "0123456789012345678901234567890123456789012345678901234567890123"})
    EXPECT_FALSE(SV_IsSafeMapName(bad)) << bad;
}

}  // namespace

namespace {

// Builds the expected bytes of a message with a single text: the message number, the characters,
// then the closing zero.
std::vector<uint8_t> TextRecord(int kind, const char *text) {
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(kind)};
  for (const char *c = text; *c; c++) bytes.push_back(static_cast<uint8_t>(*c));
  bytes.push_back(0);
  return bytes;
}

TEST_F(Builtins, SmallEffects) {
  // A yaw of 90 turns the forward vector from x to y. The margins allow for the cosine of 90
  // degrees not coming out as exactly 0.
  SetV(0, 0, 90, 0);
  Call(1, 1);
  EXPECT_NEAR(0, pr_global_struct->vec_forward[0], 1e-6);
  EXPECT_NEAR(1, pr_global_struct->vec_forward[1], 1e-6);
  EXPECT_NEAR(1, pr_global_struct->vec_up[2], 1e-6);

  Call(14, 0);
  edict *e = RetE();
  EXPECT_FALSE(e->free);
  EXPECT_GT(NUM_FOR_EDICT(e), svs.maxclients);
  e->v.solid_type = SOLID_BOX;
  SetE(0, e);
  SetV(1, 100, 90, 50);
  Call(2, 2);
  EXPECT_EQ(90.0f, e->v.origin[1]);
  // The entity has no size, yet its absolute box starts at 49 for an origin of 50: attaching
  // widens the box by one unit.
  EXPECT_EQ(49.0f, e->v.abs_min[2]);
  // A set area link means that the entity is attached to the world; releasing it must also take it
  // out again, or the lists would keep a free edict.
  EXPECT_NE(nullptr, e->area.prev);
  SetE(0, e);
  Call(15, 1);
  EXPECT_TRUE(e->free);
  EXPECT_EQ(nullptr, e->area.prev);

  SetV(0, 100, 90, 8);
  Call(41, 1);
  EXPECT_EQ(static_cast<float>(CONT_SOLID), RetF());

  {
    ConsoleCapture out;
    Call(6, 0);
    Call(28, 0);
    EXPECT_TRUE(Printed(out, "break statement"));
    EXPECT_TRUE(Printed(out, std::to_string(sv.num_edicts) + " entities"));
  }
  Call(29, 0);
  EXPECT_EQ(1, pr_trace);
  Call(30, 0);
  EXPECT_EQ(0, pr_trace);

  // Texts to clients: one client, and every spawned one.
  Slot(1)->active = Slot(1)->spawned = 1;
  // Slot 2 is active but not spawned, so the text to everyone below reaches slot 1 alone and slot
  // 2 keeps just its earlier record.
  Slot(2)->active = 1;
  SetE(0, Client(2));
  SetS(1, "bf\n");
  Call(21, 2);
  EXPECT_EQ(TextRecord(svc_stufftext, "bf\n"), Bytes(Slot(2)->message));
  SetS(0, "all ");
  SetS(1, "hear");
  Call(23, 2);
  EXPECT_EQ(TextRecord(svc_print, "all hear"), Bytes(Slot(1)->message));
  EXPECT_EQ(TextRecord(svc_stufftext, "bf\n"), Bytes(Slot(2)->message));

  // Console variables and the command buffer.
  SetS(0, "sv_aim");
  SetS(1, "0.5");
  Call(72, 2);
  EXPECT_EQ(0.5f, Cvar_FloatByName("sv_aim"));
  // Parameter 0 still names sv_aim, so this reads back the value just set.
  Call(45, 1);
  EXPECT_EQ(0.5f, RetF());
  // Reading an unknown variable is no error and gives 0.
  SetS(0, "no_such_variable");
  Call(45, 1);
  EXPECT_EQ(0.0f, RetF());
  AddRecorders({"rec"});
  Ran().clear();
  // The line break ends the command in the buffer and is not part of what the recorder notes.
  SetS(0, "rec a b\n");
  Call(46, 1);
  Cbuf_Drain();
  EXPECT_EQ(std::vector<std::string>{"rec a b"}, Ran());
}

}  // namespace
