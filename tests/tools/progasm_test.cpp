// The program assembler: the progs.dat it writes, its error reports, and the
// game program it builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/progsfile.h"
#include "tools/progasm/progasm.h"

namespace {

// A progs.dat read back section by section, every section checked against
// the file.
struct progs {
  // The caller fills this, from the assembler's output or from a file, before calling Read().
  // Every table below is a copy taken from it, and it stays empty when assembly fails.
  std::vector<uint8_t> bytes;
  progsheader h{};
  std::vector<progsstatement> statements;
  std::vector<progsdef> globaldefs, fielddefs;
  std::vector<progsfunction> functions;
  // Raw 32-bit words whose meaning depends on the def that names them: float bits, a string
  // offset, a field's word offset or a function number.
  std::vector<uint32_t> globals;
  std::string strings;

  // Returns void because the ASSERT macros leave through a plain return. They leave this function
  // alone, so after a bad section Read() goes on to the next one, with that table empty and the
  // test marked as failed.
  template <class T>
  void Section(int32_t ofs, int32_t count, std::vector<T> *out) {
    ASSERT_GE(ofs, (int32_t)sizeof(progsheader));
    ASSERT_GE(count, 0);
    // The sum is formed in size_t after both values are known not to be negative. Without the two
    // checks above, a negative offset or count would turn into a huge unsigned number and could
    // wrap back into range.
    ASSERT_LE((size_t)ofs + (size_t)count * sizeof(T), bytes.size());
    EXPECT_EQ(0, ofs % 4) << "section at " << ofs << " is not aligned";
    out->resize(count);
    // An empty section skips the copy, since data() of an empty vector may be null and memcpy must
    // not be given a null pointer even for zero bytes.
    if (count) memcpy(out->data(), bytes.data() + ofs, count * sizeof(T));
  }

  // The header is copied first because every offset and count comes from it. Requires `bytes` to
  // hold the whole file.
  void Read() {
    ASSERT_GE(bytes.size(), sizeof(progsheader));
    memcpy(&h, bytes.data(), sizeof h);
    Section(h.ofs_statements, h.num_statements, &statements);
    Section(h.ofs_globaldefs, h.num_globaldefs, &globaldefs);
    Section(h.ofs_fielddefs, h.num_fielddefs, &fielddefs);
    Section(h.ofs_functions, h.num_functions, &functions);
    Section(h.ofs_globals, h.num_globals, &globals);
    // The string block is checked here and not through Section(), as it is plain bytes and has no
    // 4-byte alignment to keep.
    ASSERT_GE(h.ofs_strings, (int32_t)sizeof(progsheader));
    ASSERT_LE((size_t)h.ofs_strings + h.num_strings, bytes.size());
    // The explicit length keeps the embedded NULs. Assigning from the pointer alone would stop at
    // the first byte, which is the NUL of the empty string.
    strings.assign((const char *)bytes.data() + h.ofs_strings, h.num_strings);
  }

  // Reads from the offset up to the next NUL, so in a block "\0abc\0" offset 1 gives "abc" and
  // offset 0 gives "". The ASSERT macros cannot be used in a function that returns a value, so a
  // bad offset records a failure and yields "<bad>" instead of reading outside the block.
  std::string Str(int32_t ofs) const {
    EXPECT_GE(ofs, 0);
    EXPECT_LT(ofs, (int32_t)strings.size());
    if (ofs < 0 || ofs >= (int32_t)strings.size()) return "<bad>";
    return std::string(strings.c_str() + ofs);
  }
  // Returns the first def with this name, or null. The pointer leads into `globaldefs`, so it
  // lasts as long as this object and its table do.
  const progsdef *Global(const std::string &name) const {
    for (auto &d : globaldefs)
      if (Str(d.name) == name) return &d;
    return nullptr;
  }
  const progsdef *Field(const std::string &name) const {
    for (auto &d : fielddefs)
      if (Str(d.name) == name) return &d;
    return nullptr;
  }
  // The search starts at 1 to pass over the null function, so 0 is not a possible result and -1
  // means the name is absent. Check for -1 before using the result as an index where the name may
  // be missing.
  int Function(const std::string &name) const {
    for (size_t i = 1; i < functions.size(); i++)
      if (Str(functions[i].name) == name) return (int)i;
    return -1;
  }
  // Copies the bits instead of converting the number: a word holding 0x3F800000 reads as 1.0. An
  // index outside the globals makes at() throw, which gtest reports as a failure.
  float Float(int word) const {
    float f;
    memcpy(&f, &globals.at(word), 4);
    return f;
  }
};

// Passing `errors` means the caller expects trouble and judges the messages itself; without it,
// each message becomes a test failure. The source is named "t.pasm", which the tests look for in
// messages and in the functions' file names. The tables are read only after success, so a failed
// run returns them empty.
progs Assemble(const std::string &text, std::vector<std::string> *errors = nullptr) {
  progs p;
  std::vector<std::string> errs;
  bool ok = PA_Assemble({{"t.pasm", text}}, pa_options{}, &p.bytes, &errs);
  if (errors) {
    *errors = errs;
  } else {
    EXPECT_TRUE(ok);
    for (auto &e : errs) ADD_FAILURE() << e;
  }
  if (ok) p.Read();
  return p;
}

// Every operand of every statement lies inside the globals, and every jump
// lands on a statement of the same function.
void ExpectSoundStatements(const progs &p) {
  // Each function's statements run from its first to the next function's
  // (the assembler writes the bodies in the order of the functions).
  std::vector<int> owner(p.statements.size(), -1);
  // Going from the last function to the first lets each one claim statements until it meets one
  // already owned. With starts 1 and 6 among ten statements, the second function takes 6 to 9 and
  // the first then takes 1 to 5. Going forward, the first would claim everything to the end.
  for (size_t f = p.functions.size() - 1; f >= 1; f--) {
    int s = p.functions[f].first_statement;
    // A negative first statement marks a builtin, which has no statements to own.
    if (s < 0) continue;
    ASSERT_LT(s, (int)p.statements.size());
    EXPECT_EQ(-1, owner[s]) << "two functions start at " << s;
    for (; s < (int)p.statements.size() && owner[s] < 0; s++) owner[s] = (int)f;
  }
  // Statement 0 is left out: it is the null entry and belongs to no function.
  for (size_t i = 1; i < p.statements.size(); i++) {
    const progsstatement &s = p.statements[i];
    ASSERT_LT(s.op, OP_COUNT) << "statement " << i;
    int target = -1;
    // Operands are stored as signed 16-bit values but name global words up to 65535, so they are
    // compared unsigned.
    uint16_t words[3] = {(uint16_t)s.a, (uint16_t)s.b, (uint16_t)s.c};
    // A jump's displacement is signed and is no global word: -2 would read as 65534 and fail the
    // range check. It is replaced by word 0, which exists, and the target is worked out from the
    // jumping statement's own index.
    if (s.op == OP_GOTO) target = (int)i + s.a, words[0] = 0;
    if (s.op == OP_IF || s.op == OP_IFNOT) target = (int)i + s.b, words[1] = 0;
    for (uint16_t w : words) EXPECT_LT(w, p.globals.size()) << "statement " << i;
    // The target is still -1 for statements that do not jump.
    if (target >= 0) {
      ASSERT_LT(target, (int)p.statements.size()) << "statement " << i;
      EXPECT_EQ(owner[i], owner[target]) << "jump out of its function at " << i;
    }
  }
}

TEST(Progasm, HeaderAndSectionsDescribeTheFile) {
  progs p = Assemble("global string s = \"abc\"\nfunction f()\nend\n");
  EXPECT_EQ(PROG_VERSION, p.h.version);
  EXPECT_EQ(PROGHEADER_CRC, p.h.crc);
  // These are lower bounds because a program's own words follow the fixed ones; here `s` adds at
  // least one global.
  EXPECT_GE(p.h.entity_fields, PROGS_FIXED_FIELD_WORDS);
  EXPECT_GE(p.h.num_globals, PROGS_FIXED_GLOBAL_WORDS);
  // The sections tile the file after the header, without gaps or overlaps.
  std::vector<std::pair<size_t, size_t>> spans = {
      {p.h.ofs_statements, p.h.num_statements * sizeof(progsstatement)},
      {p.h.ofs_globaldefs, p.h.num_globaldefs * sizeof(progsdef)},
      {p.h.ofs_fielddefs, p.h.num_fielddefs * sizeof(progsdef)},
      {p.h.ofs_functions, p.h.num_functions * sizeof(progsfunction)},
      {p.h.ofs_globals, p.h.num_globals * 4u},
      {p.h.ofs_strings, (size_t)p.h.num_strings}};
  // Pairs sort by offset and then by size, so an empty section sharing its offset with a full one
  // comes first and the walk below still fits.
  std::sort(spans.begin(), spans.end());
  size_t at = sizeof(progsheader);
  for (auto &s : spans) {
    // A gap makes the next offset larger than `at`, an overlap makes it smaller; either one fails
    // here.
    EXPECT_EQ(at, s.first);
    at = s.first + s.second;
  }
  EXPECT_EQ(p.bytes.size(), at);
  // Entry 0 of each table is the null one; the string block starts with the
  // empty string and ends in a NUL.
  EXPECT_EQ(0, p.globaldefs[0].name);
  EXPECT_EQ(PT_VOID, p.fielddefs[0].type);
  EXPECT_EQ(0, p.functions[0].first_statement);
  EXPECT_EQ(0, p.functions[0].name);
  EXPECT_EQ('\0', p.strings.front());
  EXPECT_EQ('\0', p.strings.back());
  // Statement 0 is taken by this OP_DONE, so a function with a body starts at 1 or later.
  EXPECT_EQ(OP_DONE, p.statements[0].op);
  EXPECT_GE(p.functions[p.Function("f")].first_statement, 1);
}

// Builds a `row` from a C++ struct member: the byte offset divided by 4 is the word index the
// progs file uses. The script name is given separately because it can differ from the member, as
// "spawn_parm1" does from spawn_parm[0].
#define G(member, name, type) {name, (int)(offsetof(progsglobals, member) / 4), type}
// Same for entity fields, counted from the start of `edictfields`. Here too names can differ, such
// as `class_name` and "classname".
#define F(member, name, type) {name, (int)(offsetof(edictfields, member) / 4), type}

TEST(Progasm, PreludePlacesTheFixedWords) {
  // The source is empty, so every def found comes from the prelude.
  progs p = Assemble("");
  struct row {
    const char *name;
    int word;
    int type;
  };
  // For the arrays, the first and last elements are listed; if both sit at the right word, the
  // size and number of the elements between them add up.
  const row globals[] = {
      G(return_value, "return_value", PT_VECTOR), G(parms[0], "parm0", PT_VECTOR),
      G(parms[7], "parm7", PT_VECTOR), G(self, "self", PT_ENTITY), G(other, "other", PT_ENTITY),
      G(time, "time", PT_FLOAT), G(frame_time, "frame_time", PT_FLOAT),
      G(force_retouch, "force_retouch", PT_FLOAT), G(map_name, "map_name", PT_STRING),
      G(deathmatch, "deathmatch", PT_FLOAT), G(coop, "coop", PT_FLOAT),
      G(server_flags, "server_flags", PT_FLOAT), G(total_secrets, "total_secrets", PT_FLOAT),
      G(killed_monsters, "killed_monsters", PT_FLOAT),
      G(spawn_parm[0], "spawn_parm1", PT_FLOAT), G(spawn_parm[15], "spawn_parm16", PT_FLOAT),
      G(vec_forward, "vec_forward", PT_VECTOR), G(vec_up, "vec_up", PT_VECTOR),
      G(vec_right, "vec_right", PT_VECTOR), G(trace_all_solid, "trace_all_solid", PT_FLOAT),
      G(trace_fraction, "trace_fraction", PT_FLOAT), G(trace_end_pos, "trace_end_pos", PT_VECTOR),
      G(trace_plane_normal, "trace_plane_normal", PT_VECTOR),
      G(trace_plane_dist, "trace_plane_dist", PT_FLOAT), G(trace_ent, "trace_ent", PT_ENTITY),
      G(trace_in_open, "trace_in_open", PT_FLOAT), G(trace_in_water, "trace_in_water", PT_FLOAT),
      G(msg_entity, "msg_entity", PT_ENTITY), G(start_frame_fn, "start_frame_fn", PT_FUNCTION),
      G(player_pre_think_fn, "player_pre_think_fn", PT_FUNCTION),
      G(client_kill_fn, "client_kill_fn", PT_FUNCTION),
      G(client_disconnect_fn, "client_disconnect_fn", PT_FUNCTION),
      G(set_change_parms_fn, "set_change_parms_fn", PT_FUNCTION)};
  for (const row &r : globals) {
    const progsdef *d = p.Global(r.name);
    ASSERT_NE(nullptr, d) << r.name;
    EXPECT_EQ(r.word, d->ofs) << r.name;
    // The save flag shares the type word and is masked off, since this table states types only.
    // The field defs further down are compared unmasked, so they must carry no flag.
    EXPECT_EQ(r.type, d->type & ~DEF_SAVEGLOBAL) << r.name;
  }
  const row fields[] = {
      F(model_index, "model_index", PT_FLOAT), F(abs_max, "abs_max", PT_VECTOR),
      F(solid_type, "solid_type", PT_FLOAT), F(origin, "origin", PT_VECTOR),
      F(punch_angle, "punch_angle", PT_VECTOR), F(class_name, "classname", PT_STRING),
      F(model_name, "model", PT_STRING), F(frame, "frame", PT_FLOAT),
      F(size, "size", PT_VECTOR), F(touch_fn, "touch_fn", PT_FUNCTION),
      F(think_fn, "think_fn", PT_FUNCTION), F(next_think, "next_think", PT_FLOAT),
      F(ground_entity, "ground_entity", PT_ENTITY), F(ammo_1, "ammo1", PT_FLOAT),
      F(ammo_4, "ammo4", PT_FLOAT), F(chain, "chain", PT_ENTITY),
      F(view_offset, "view_offset", PT_VECTOR), F(button_jump, "button_jump", PT_FLOAT),
      F(view_angle, "view_angle", PT_VECTOR), F(net_name, "net_name", PT_STRING),
      F(team, "team", PT_FLOAT), F(armor_type, "armor_type", PT_FLOAT),
      F(armor_value, "armor_value", PT_FLOAT), F(yaw_speed, "yaw_speed", PT_FLOAT),
      F(goal_entity, "goal_entity", PT_ENTITY), F(spawn_flags, "spawnflags", PT_FLOAT),
      F(damage_taken, "damage_taken", PT_FLOAT), F(owner, "owner", PT_ENTITY),
      F(move_dir, "move_dir", PT_VECTOR), F(message, "message", PT_STRING),
      F(sounds, "sounds", PT_FLOAT)};
  for (const row &r : fields) {
    const progsdef *d = p.Field(r.name);
    ASSERT_NE(nullptr, d) << r.name;
    EXPECT_EQ(r.word, d->ofs) << r.name;
    EXPECT_EQ(r.type, d->type) << r.name;
    // The field's global holds its word offset, for INDIRECT and ADDRESS.
    const progsdef *g = p.Global(r.name);
    // A field has two defs under one name: one in `fielddefs` with its real type, and a PT_FIELD
    // one among the globals.
    ASSERT_NE(nullptr, g) << r.name;
    EXPECT_EQ(PT_FIELD, g->type);
    EXPECT_EQ((uint32_t)r.word, p.globals.at(g->ofs)) << r.name;
  }
  // Every named word of the layout is in the prelude, and nothing else is.
  for (auto &d : p.fielddefs) {
    EXPECT_LT(d.ofs, PROGS_FIXED_FIELD_WORDS);
    std::string n = p.Str(d.name);
    // Vector components such as "origin_x" have defs of their own and end in an underscore and one
    // of x, y, z.
    bool component = n.size() > 2 && n[n.size() - 2] == '_' && strchr("xyz", n.back());
    if (d.ofs != 0 && !component) {
      // An underscore as the second to last character makes a name look like a component. That is
      // why the member `ammo_1` must appear as "ammo1" in the prelude.
      EXPECT_NE('_', n[n.size() - 2]) << n << " would not be saved";
    }
  }
  EXPECT_EQ(PROGS_FIXED_FIELD_WORDS, p.h.entity_fields);
}

TEST(Progasm, FunctionsLocalsLiteralsAndJumps) {
  // `count` has a backward and a forward jump and ends in its own RETURN; `names` uses one string
  // literal twice and has no closing RETURN. The checks below index statements from each
  // function's first, so adding a line to either body shifts them.
  progs p = Assemble(R"(
builtin 20 precache(string name)
global float counter = 3
global vector spot = '1 -2 0.5'
const float LIMIT = 10
field float speed
field vector goal

function count(float a, vector b)   // a comment
  local float x
top:
  ADD_F a, 1, x
  LT x, LIMIT, a
  IF a, top
  GOTO out
  STORE_F 1.0, counter
out: RETURN x
end

function names()
  STORE_S "abc", parm0
  CALL1 precache
  STORE_S "abc", parm1
  INDIRECT_V self, goal, spot
end
)");
  ExpectSoundStatements(p);
  // Builtins are functions whose first statement is -n.
  const progsfunction &pre = p.functions[p.Function("precache")];
  EXPECT_EQ(-20, pre.first_statement);

  const progsfunction &f = p.functions[p.Function("count")];
  EXPECT_EQ(2, f.num_parms);
  EXPECT_EQ(1, f.parm_size[0]);
  EXPECT_EQ(3, f.parm_size[1]);
  // One word for `a`, three for `b` and one for `x` make five. `locals` therefore includes the
  // parameters.
  EXPECT_EQ(5, f.locals);
  EXPECT_GE(f.parm_start, PROGS_FIXED_GLOBAL_WORDS);
  EXPECT_EQ("t.pasm", p.Str(f.file));
  const progsstatement *s = &p.statements[f.first_statement];
  // Parameters and locals in declaration order from parm_start.
  EXPECT_EQ(OP_ADD_F, s[0].op);
  EXPECT_EQ(f.parm_start, s[0].a);
  // `a` is word 0, `b` words 1 to 3, so `x` lands on word 4.
  EXPECT_EQ(f.parm_start + 4, s[0].c);
  EXPECT_EQ(1.0f, p.Float(s[0].b));
  EXPECT_EQ(10.0f, p.Float(s[1].b));
  // Jumps are relative to the jumping statement.
  EXPECT_EQ(OP_IF, s[2].op);
  // The IF is statement 2 and `top` is statement 0, giving -2; the GOTO is statement 3 and `out`
  // is statement 5, giving 2.
  EXPECT_EQ(-2, s[2].b);
  EXPECT_EQ(OP_GOTO, s[3].op);
  EXPECT_EQ(2, s[3].a);
  // 1 and 1.0 share one word; the body already ends in RETURN.
  EXPECT_EQ(s[0].b, s[4].a);
  EXPECT_EQ(OP_RETURN, s[5].op);
  EXPECT_EQ(f.parm_start + 4, s[5].a);
  const progsstatement *n = &p.statements[p.functions[p.Function("names")].first_statement];
  EXPECT_EQ(n[0].a, n[2].a);  // one word for the literal "abc"
  EXPECT_EQ("abc", p.Str((int32_t)p.globals.at(n[0].a)));
  EXPECT_EQ(OP_DONE, n[4].op);  // appended
  // The operand is the global that holds the field's offset, not the offset itself.
  EXPECT_EQ(p.Global("goal")->ofs, n[3].b);

  // Initial values, components of vectors and the save flag.
  const progsdef *counter = p.Global("counter");
  EXPECT_EQ(3.0f, p.Float(counter->ofs));
  // Of the three globals checked, the plain float carries the save flag, while the constant and
  // the vector do not.
  EXPECT_TRUE(counter->type & DEF_SAVEGLOBAL);
  EXPECT_FALSE(p.Global("LIMIT")->type & DEF_SAVEGLOBAL);
  EXPECT_FALSE(p.Global("spot")->type & DEF_SAVEGLOBAL);
  int spot = p.Global("spot")->ofs;
  // A component def names a word inside the vector and takes no storage of its own.
  EXPECT_EQ(spot + 1, p.Global("spot_y")->ofs);
  EXPECT_EQ(-2.0f, p.Float(spot + 1));
  EXPECT_EQ(0.5f, p.Float(spot + 2));
  // The program's own fields follow the fixed ones.
  EXPECT_EQ(PROGS_FIXED_FIELD_WORDS, p.Field("speed")->ofs);
  // `speed` takes word 0 after the fixed fields and `goal` words 1 to 3, so `goal_z` is at 3 and
  // the total grows by 4.
  EXPECT_EQ(PROGS_FIXED_FIELD_WORDS + 3, p.Field("goal_z")->ofs);
  EXPECT_EQ(PROGS_FIXED_FIELD_WORDS + 4, p.h.entity_fields);

  // Each text is stored once, NUL-terminated.
  size_t first = p.strings.find("abc");
  ASSERT_NE(std::string::npos, first);
  EXPECT_EQ('\0', p.strings[first + 3]);
  // Searching again from one past the first hit proves there is no second copy.
  EXPECT_EQ(std::string::npos, p.strings.find("abc", first + 1));
  EXPECT_EQ(p.functions[p.Function("count")].file, p.functions[p.Function("names")].file);
}

TEST(Progasm, RawStatementsAndWordOperands) {
  // `raw` gives the opcode as a number, and an operand left out becomes 0. The form @n addresses a
  // global word directly, without a def, so STORE_F accepts @3 and @4 although neither has a
  // stated type.
  progs p = Assemble("function f()\n  raw 66, @5, @65535\n  STORE_F @3, @4\nend\n");
  const progsstatement *s = &p.statements[p.functions[p.Function("f")].first_statement];
  EXPECT_EQ(66, s[0].op);
  EXPECT_EQ(5, s[0].a);
  // 65535 fills all 16 bits and would read as -1 through the signed member, hence the cast.
  EXPECT_EQ(65535, (uint16_t)s[0].b);
  EXPECT_EQ(0, s[0].c);
  EXPECT_EQ(3, s[1].a);
  EXPECT_EQ(4, s[1].b);
}

TEST(Progasm, WithoutThePreludeOnlyTheProgramsOwnWordsExist) {
  std::vector<uint8_t> bytes;
  std::vector<std::string> errors;
  pa_options bare;
  bare.with_prelude = false;
  EXPECT_FALSE(PA_Assemble({{"t.pasm", "function f()\n  STORE_F 1, self\nend"}}, bare,
                           &bytes, &errors));
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ("t.pasm:2: undefined name 'self'", errors[0]);

  progs p;
  ASSERT_TRUE(PA_Assemble({{"t.pasm", "global float x\nfield float y"}}, bare, &p.bytes, &errors));
  p.Read();
  // The fixed words stay reserved even when nothing names them, so the program's own words begin
  // at the same place with or without the prelude.
  EXPECT_EQ(PROGS_FIXED_GLOBAL_WORDS, p.Global("x")->ofs);
  EXPECT_EQ(PROGS_FIXED_FIELD_WORDS, p.Field("y")->ofs);
  EXPECT_EQ(PROGS_FIXED_GLOBAL_WORDS + 2, p.h.num_globals);  // x and y's offset
}

TEST(Progasm, ErrorsNameTheLine) {
  // Lines count from 1. A function without an "end" is reported at the line that opens it, and a
  // local's name stays taken after its function ends, so a later global of that name is a
  // duplicate.
  struct {
    const char *text;
    int line;
    const char *message;
  } cases[] = {
      {"function f()\n  MOVE_F a, b\nend", 2, "unknown opcode 'MOVE_F'"},
      {"function f()\n  GOTO nowhere\nend", 2, "undefined label 'nowhere'"},
      {"function f()\n\n  STORE_F missing, self\nend", 3, "undefined name 'missing'"},
      {"global float a\nglobal entity a", 2, "duplicate name 'a'"},
      {"function time()\nend", 1, "duplicate name 'time'"},
      {"function f(float self)\nend", 1, "duplicate name 'self'"},
      {"function f()\n  local float x\n  local vector x\nend", 3, "duplicate name 'x'"},
      {"function f()\nl:\nl:\nend", 3, "duplicate label 'l'"},
      {"function f()\n  local float x\nend\nglobal float x", 4, "duplicate name 'x'"},
      {"global float w @31", 1, "global word @31 is already in use"},
      {"field float f @10", 1, "field word @10 is already in use"},
      {"function f()\n  ADD_F time, time\nend", 2, "ADD_F takes 3 operands"},
      {"function f()\n  STORE_F self, time\nend", 2, "'self' has type entity; STORE_F takes float"},
      {"function f()\n  local vector v\n  NOT_F time, v\nend", 3,
       "'v' has type vector; NOT_F takes float"},
      {"function f()\n  INDIRECT_F self, time, time\nend", 2,
       "'time' has type float; INDIRECT_F takes field"},
      {"function f()\n  CALL1 \"text\"\nend", 2, "'text' has type string; CALL1 takes function"},
      {"function f()\n  STORE_F \"x\nend", 2, "unterminated string"},
      {"function f()\n  STORE_V '1 2', time\nend", 2, "a vector needs three numbers"},
      {"builtin 0 nothing()", 1, "a builtin needs a number"},
      {"function f()\n", 1, "function 'f' has no \"end\""},
      {"end", 1, "\"end\" outside a function"},
      {"set time = \"text\"", 1, "bad float value"},
      {"global function g = time", 1, "'time' is not a function value"},
      {"function f(float a, float b, float c, float d, float e, float f2, float g, float h,"
       " float i)\nend",
       1, "more than 8 parameters"},
  };
  for (auto &c : cases) {
    std::vector<std::string> errors;
    progs p = Assemble(c.text, &errors);
    ASSERT_FALSE(errors.empty()) << c.text;
    // Failure leaves no partial output behind.
    EXPECT_TRUE(p.bytes.empty()) << c.text;
    std::string want = "t.pasm:" + std::to_string(c.line) + ": ";
    EXPECT_EQ(want, errors[0].substr(0, want.size())) << errors[0];
    EXPECT_NE(std::string::npos, errors[0].find(c.message)) << errors[0];
  }
}

TEST(Progasm, ToolExitsWithAnErrorForBadInput) {
  std::string dir = testing::TempDir();
  std::string src = dir + "/bad.pasm", out = dir + "/bad.dat", log = dir + "/bad.log";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the tool reads it.
  std::ofstream(src) << "function f()\n  JUMP x\nend\n";
  // A file left by an earlier run would make the check for missing output fail.
  std::remove(out.c_str());
  std::string cmd = std::string(PROGASM_EXE) + " -o " + out + " " + src + " 2>" + log;
  EXPECT_NE(0, std::system(cmd.c_str()));
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The whole of stderr is compared: one message, with the source named by its base name although
  // the command gave a full path.
  EXPECT_EQ("bad.pasm:2: unknown opcode 'JUMP'\n", text);
  EXPECT_FALSE(std::ifstream(out).good());

  // The same paths now hold a valid program, so success here shows that the earlier refusal was
  // due to the text and not to the command.
  std::ofstream(src) << "function f()\nend\n";
  EXPECT_EQ(0, std::system((std::string(PROGASM_EXE) + " -o " + out + " " + src).c_str()));
  EXPECT_TRUE(std::ifstream(out).good());
}

TEST(Progasm, GameProgramDefinesWhatTheServerCalls) {
  progs p;
  // Binary mode keeps line-end translation from altering the bytes on platforms that do it.
  std::ifstream in(PROGASM_GAME_PROGS, std::ios::binary);
  ASSERT_TRUE(in.good()) << PROGASM_GAME_PROGS;
  p.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  p.Read();
  EXPECT_EQ(PROG_VERSION, p.h.version);
  EXPECT_EQ(PROGHEADER_CRC, p.h.crc);
  ExpectSoundStatements(p);

  // The nine function globals name bytecode functions.
  struct {
    int word;
    const char *function;
  } calls[] = {{83, "start_frame"},       {84, "player_pre_think"},
               {85, "player_post_think"}, {86, "client_kill"},
               {87, "client_connect"},    {88, "put_client_in_server"},
               {89, "client_disconnect"}, {90, "set_new_parms"},
               {91, "set_change_parms"}};
  for (auto &c : calls) {
    // Each of these words holds an index into the function table. 0 is the null function, meaning
    // the global was not set, and a negative first statement would mean a builtin.
    uint32_t fn = p.globals.at(c.word);
    ASSERT_GT(fn, 0u) << c.function;
    ASSERT_LT(fn, p.functions.size()) << c.function;
    EXPECT_EQ(c.function, p.Str(p.functions[fn].name));
    EXPECT_GE(p.functions[fn].first_statement, 1) << c.function;
  }
  // Spawn functions of the start map's entity classes.
  for (const char *name : {"worldspawn", "info_player_start", "func_door", "light"}) {
    int fn = p.Function(name);
    // Function() gives -1 for a missing name, so this has to stop the test before the index is
    // used.
    ASSERT_GT(fn, 0) << name;
    EXPECT_GE(p.functions[fn].first_statement, 1) << name;
  }
  // The added NUL makes the match run to the end of the stored string, so a longer name that
  // merely begins this way does not count.
  EXPECT_NE(std::string::npos, p.strings.find(std::string("progs/player.mdl") + '\0'));
  EXPECT_EQ(-20, p.functions[p.Function("precache_model")].first_statement);
}

}  // namespace
