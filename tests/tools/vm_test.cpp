// The bytecode machine: loading progs.dat, every opcode, calls and frames,
// the limits and run-time errors, tracing and profiling.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "sim/bspfile.h"
#include "vm_env.h"

namespace {

// Each row is the body of one function; r and rv are globals the body
// writes its result to.  other is edict 1, whose health is 5 and origin
// 1 2 3 when a row runs.
struct op_case {
  // Assembler text put between the function's header and its end line, so a body may run over
  // several lines and declare locals.
  const char *body;
  float r;
  // Compared just when vector is true; otherwise r is compared and this stays zero.
  float rv[3];
  bool vector;
};

constexpr op_case R(const char *body, float r) { return {body, r, {0, 0, 0}, false}; }
constexpr op_case V(const char *body, float x, float y, float z) {
  return {body, 0, {x, y, z}, true};
}

// A row's index becomes the name of its function. DIV 0, 0 makes a NaN, which is why EQ_F n, n
// expects 0 and NE_F n, n expects 1. MUL_F -1, 0 makes negative zero: NOT_F sees a zero, while IF
// jumps on it because its word is not zero. NE_S gives the difference of the first bytes that
// differ, taken as unsigned: 0xe9 against 'a' is 233 - 97 = 136. BITAND and BITOR drop the
// fractions first, so 5.7 and 3.2 give 5 & 3 = 1.
const op_case op_cases[] = {
    R("MUL_F 3, 4, r", 12),
    R("MUL_V '1 2 3', '4 5 6', r", 32),
    V("MUL_FV 2, '1 2 3', rv", 2, 4, 6),
    V("MUL_VF '1 2 3', 3, rv", 3, 6, 9),
    R("DIV 7, 2, r", 3.5f),
    R("ADD_F 1, 2, r", 3),
    V("ADD_V '1 2 3', '10 20 30', rv", 11, 22, 33),
    R("SUB_F 5, 7, r", -2),
    V("SUB_V '1 2 3', '3 2 1', rv", -2, 0, 2),
    R("EQ_F 2, 2, r", 1),
    R("local float n\nDIV 0, 0, n\nEQ_F n, n, r", 0),
    R("EQ_V '1 2 3', '1 2 3', r", 1),
    R("EQ_V '1 2 3', '1 2 4', r", 0),
    R("EQ_S \"abc\", \"abc\", r", 1),
    R("EQ_S \"abc\", \"abd\", r", 0),
    R("EQ_E self, other, r", 0),
    R("EQ_FNC helper, helper, r", 1),
    R("local float n\nDIV 0, 0, n\nNE_F n, n, r", 1),
    R("NE_F 1, 1, r", 0),
    R("local float n\nDIV 0, 0, n\nSTORE_F n, v_x\nNE_V v, v, r", 1),
    R("NE_V '1 2 3', '1 2 3', r", 0),
    R("NE_S \"abc\", \"abd\", r", -1),
    R("NE_S \"b\", \"a\", r", 1),
    R("NE_S \"a\", \"\", r", 97),
    R("NE_S \"\xe9\", \"a\", r", 0xe9 - 'a'),
    R("NE_S \"same\", \"same\", r", 0),
    R("NE_E self, other, r", 1),
    R("NE_FNC helper, nothing, r", 1),
    R("LE 1, 2, r", 1),
    R("LE 2, 2, r", 1),
    R("local float n\nDIV 0, 0, n\nLE n, 1, r", 0),
    R("GE 1, 2, r", 0),
    R("local float n\nDIV 0, 0, n\nGE n, n, r", 0),
    R("LT 1, 2, r", 1),
    R("GT 1, 2, r", 0),
    R("local float n\nDIV 0, 0, n\nGT n, 1, r", 0),
    R("INDIRECT_F other, health, r", 5),
    V("INDIRECT_V other, origin, rv", 1, 2, 3),
    R("local string s\nINDIRECT_S other, classname, s\nEQ_S s, \"box\", r", 1),
    R("local entity e\nINDIRECT_ENT other, enemy, e\nEQ_E e, other, r", 1),
    R("local pointer p\nADDRESS other, health, p\nSTOREP_F 7, p\nINDIRECT_F other, health, r", 7),
    V("local pointer p\nADDRESS other, origin, p\nSTOREP_V '4 5 6', p\nINDIRECT_V other, origin, rv", 4, 5, 6),
    R("local pointer p\nlocal string s\nADDRESS other, classname, p\nSTOREP_S \"ab\", p\n"
     "INDIRECT_S other, classname, s\nEQ_S s, \"ab\", r", 1),
    R("local pointer p\nlocal function f\nADDRESS other, think_fn, p\nSTOREP_FNC helper, p\n"
     "INDIRECT_FNC other, think_fn, f\nEQ_FNC f, helper, r", 1),
    R("local pointer p\nlocal entity e\nADDRESS other, enemy, p\nSTOREP_ENT self, p\n"
     "INDIRECT_ENT other, enemy, e\nEQ_E e, self, r", 1),
    R("STORE_F 9, r", 9),
    V("STORE_V '7 8 9', rv", 7, 8, 9),
    R("local string s\nSTORE_S \"x\", s\nEQ_S s, \"x\", r", 1),
    R("local entity e\nSTORE_ENT other, e\nEQ_E e, other, r", 1),
    R("local function f\nSTORE_FNC helper, f\nEQ_FNC f, helper, r", 1),
    R("local float z\nMUL_F -1, 0, z\nNOT_F z, r", 1),
    R("NOT_F 2, r", 0),
    R("local float n\nDIV 0, 0, n\nNOT_F n, r", 0),
    R("NOT_V '0 0 0', r", 1),
    R("NOT_V '0 0 1', r", 0),
    R("NOT_S \"\", r", 1),
    R("local string s\nNOT_S s, r", 1),
    R("NOT_S \"a\", r", 0),
    R("NOT_ENT self, r", 1),
    R("NOT_ENT other, r", 0),
    R("NOT_FNC helper, r", 0),
    R("local float z\nMUL_F -1, 0, z\nIF z, yes\nSTORE_F 2, r\nRETURN\nyes: STORE_F 1, r", 1),
    R("IF 0, yes\nSTORE_F 2, r\nRETURN\nyes: STORE_F 1, r", 2),
    R("IFNOT 0, yes\nSTORE_F 2, r\nRETURN\nyes: STORE_F 1, r", 1),
    R("IFNOT 3, yes\nSTORE_F 2, r\nRETURN\nyes: STORE_F 1, r", 2),
    R("GOTO on\nSTORE_F 5, r\nRETURN\non: STORE_F 6, r", 6),
    R("STORE_F 4, parm0\nCALL1 helper\nSTORE_F return_value, r", 8),
    R("local float n\nDIV 0, 0, n\nAND n, 1, r", 1),
    R("AND 0, 1, r", 0),
    R("OR 0, 0, r", 0),
    R("local float n\nDIV 0, 0, n\nOR n, 0, r", 1),
    R("BITAND 5.7, 3.2, r", 1),
    R("BITOR 5.7, 2.2, r", 7),
    R("BITAND -1, 6, r", 6),
};

// Builds one program with a function per row, t0, t1 and so on, after the globals and callees that
// the rows name. helper doubles its argument, so the CALL1 row passes 4 and expects 8.
std::string OpcodeProgram() {
  std::string text =
      "global float r\nglobal vector rv\nglobal vector v\n"
      "function helper(float x)\n  ADD_F x, x, x\n  RETURN x\nend\nfunction nothing()\nend\n";
  for (size_t i = 0; i < std::size(op_cases); i++)
    text += "function t" + std::to_string(i) + "()\n" + op_cases[i].body + "\nend\n";
  return text;
}

TEST(Bytecode, EveryOpcodeGivesItsResult) {
  StartLevel(OpcodeProgram());
  edict *other = EDICT_NUM(1);
  for (size_t i = 0; i < std::size(op_cases); i++) {
    const op_case &c = op_cases[i];
    SCOPED_TRACE(c.body);
    // Rows write through pointers into this edict: one leaves its health at 7, others change its
    // class name, think function or enemy. Without the wipe and the values below, those changes
    // would reach later rows.
    ED_Wipe(other);
    other->v.health = 5;
    other->v.origin[0] = 1, other->v.origin[1] = 2, other->v.origin[2] = 3;
    other->v.class_name = PR_SetString(ED_CopyString("box"));
    // The edict is its own enemy, so the INDIRECT_ENT row can compare what it reads with other.
    other->v.enemy = EDICT_TO_PROG(other);
    // self is the world, whose entity word is zero: NOT_ENT self gives 1 and EQ_E self, other
    // gives 0.
    pr_global_struct->self = 0;
    pr_global_struct->other = EDICT_TO_PROG(other);
    // No row expects -99, so a scalar row whose body does not reach its store to r fails.
    PR_SetWordFloat(Global("r"), -99);
    PR_ExecuteProgram(Fn(("t" + std::to_string(i)).c_str()));
    if (c.vector) {
      for (int k = 0; k < 3; k++) EXPECT_EQ(c.rv[k], PR_WordFloat(Global("rv") + k)) << k;
    } else {
      // Exact: comparisons store exactly 1.0 or 0.0.
      EXPECT_EQ(c.r, GlobalFloat("r"));
    }
    // Rows leave by an early RETURN as well as by running to the end; both ways must give back the
    // frame and the locals.
    EXPECT_EQ(0, PR_StackDepth());
    EXPECT_EQ(0, PR_LocalsInUse());
  }
}

// A field value is the word offset of the field. The program stores the offset of health in an
// entity field, reads it back into stored and copies it to copied, so one number passes through
// STOREP_FLD, INDIRECT_FLD and STORE_FLD.
TEST(Bytecode, FieldValuesMoveAsWords) {
  StartLevel(R"(
global field stored
global field copied
function f()
  local pointer p
  ADDRESS other, goal_entity, p
  STOREP_FLD health, p
  INDIRECT_FLD other, goal_entity, stored
  STORE_FLD stored, copied
end
)");
  pr_global_struct->other = EDICT_TO_PROG(EDICT_NUM(1));
  PR_ExecuteProgram(Fn("f"));
  int32_t health = ED_FieldDefByName("health")->ofs;
  // Compared as integers: a conversion to float on the way would change the bits.
  EXPECT_EQ(health, EDICT_NUM(1)->v.goal_entity);
  EXPECT_EQ(health, *Global("copied"));
}

// STATE sets the frame, the think function and the next think time. The frame is already 3 when
// the statement asks for 3, so a shortcut for an unchanged frame must not skip the other two.
TEST(Bytecode, StateSetsTheThinkEvenWhenTheFrameStays) {
  StartLevel("function thinker()\n  STATE 3, thinker\nend\n");
  edict *e = EDICT_NUM(1);
  e->v.frame = 3;
  pr_global_struct->self = EDICT_TO_PROG(e);
  // STATE adds 0.1 to this time, which gives the 5.1 checked below.
  pr_global_struct->time = 5;
  PR_ExecuteProgram(Fn("thinker"));
  EXPECT_FLOAT_EQ(5.1f, e->v.next_think);
  EXPECT_EQ(3, e->v.frame);
  EXPECT_EQ(Fn("thinker"), e->v.think_fn);
}

// With a single statement, entering the function one statement late would skip the whole body and
// the 5 would not be returned.
TEST(Bytecode, OneStatementFunctionRunsItsFirstStatement) {
  StartLevel("function one()\n  RETURN 5\nend\n");
  PR_ExecuteProgram(Fn("one"));
  EXPECT_EQ(5, ReturnFloat());
}

// sum reads keep after the nested CALL1, which ran the same function on the same locals. The
// result is right only if a call saves the locals and the return puts them back: 4 + 3 + 2 + 1 + 0
// = 10. Without that, keep would hold the 0 of the deepest level all the way up.
TEST(Bytecode, ParametersAndRecursionKeepTheirLocals) {
  StartLevel(R"(
function sum(float n)
  local float keep
  local float t
  STORE_F n, keep
  IF n, more
  RETURN 0
more:
  SUB_F n, 1, t
  STORE_F t, parm0
  CALL1 sum
  ADD_F keep, return_value, t
  RETURN t
end
function scale(float k, vector v, float add)
  local vector out
  MUL_VF v, k, out
  ADD_F out_z, add, out_z
  RETURN out
end
)");
  // Host code passes arguments as the bytecode does, by filling the parameter slots before the
  // run.
  PR_SetWordFloat(pr_globals + OFS_PARM(0), 4);
  PR_ExecuteProgram(Fn("sum"));
  EXPECT_EQ(10, ReturnFloat());

  // A vector between two floats checks that each argument is copied with its own size. '1 2 3'
  // times 2 is '2 4 6', and adding 0.5 to the last component gives 6.5.
  PR_SetWordFloat(pr_globals + OFS_PARM(0), 2);
  for (int i = 0; i < 3; i++) PR_SetWordFloat(pr_globals + OFS_PARM(1) + i, float(i + 1));
  PR_SetWordFloat(pr_globals + OFS_PARM(2), 0.5f);
  PR_ExecuteProgram(Fn("scale"));
  EXPECT_EQ(2, ReturnFloat(0));
  EXPECT_EQ(4, ReturnFloat(1));
  EXPECT_EQ(6.5f, ReturnFloat(2));
}

// depth(n) calls itself until n is 0, so it needs n + 1 frames at once. It returns its own n,
// which must survive the deeper calls.
const char *nesting_program = R"(
function depth(float n)
  local float t
  IFNOT n, out
  SUB_F n, 1, t
  STORE_F t, parm0
  CALL1 depth
out:
  RETURN n
end
)";

TEST(Bytecode, ThirtyOneFramesRunAndTheThirtySecondOverflows) {
  StartLevel(nesting_program);
  PR_SetWordFloat(pr_globals + OFS_PARM(0), 30);
  PR_ExecuteProgram(Fn("depth"));
  EXPECT_EQ(30, ReturnFloat());

  PR_SetWordFloat(pr_globals + OFS_PARM(0), 31);
  ConsoleCapture out;
  EXPECT_HOST_ERROR(PR_ExecuteProgram(Fn("depth")));
  // The statement, the 32 frames and the running function, the message,
  // and the host's report.
  std::vector<std::string> lines = out.Lines();
  ASSERT_EQ(36u, lines.size());
  EXPECT_EQ("Host_Error: Program error", lines[35]);
  EXPECT_EQ("CALL1", lines[0].substr(0, 5));
  for (int i = 1; i <= 32; i++) EXPECT_EQ("      t.pasm : depth", lines[i]) << i;
  EXPECT_EQ("<NO FUNCTION>", lines[33]);
  EXPECT_EQ("stack overflow", lines[34]);
  // No function returned on this path, so the error itself has to empty both stacks.
  EXPECT_EQ(0, PR_StackDepth());
  EXPECT_EQ(0, PR_LocalsInUse());

  // Runs to the limit again: had the error left even one frame behind, these 31 would overflow.
  PR_SetWordFloat(pr_globals + OFS_PARM(0), 30);
  PR_ExecuteProgram(Fn("depth"));
  EXPECT_EQ(30, ReturnFloat());
}

// A builtin that ends the server the way engine builtins can.
void FailingBuiltin() { Host_Error("builtin failed"); }

// Each case fails in its own way, then the stacks must be empty and an ordinary function must
// still run. runaway calls ok on each pass, so a loop count that started again at each call would
// not end it. fails_nested fails inside a builtin two functions deep, with locals in use at both
// levels.
TEST(Bytecode, ErrorsLeaveTheMachineReadyForTheNextRun) {
  // The message the error printed last (a prefix where it holds a value).
  struct {
    const char *name;
    // Null where the builtin raises the error itself, so there is no message of the machine to
    // compare.
    const char *message;
  } cases[] = {{"runaway", "runaway loop error"},
               {"calls_null", "NULL function"},
               {"calls_79", "Bad builtin call number"},
               {"bad_op", "Bad opcode 66"},
               {"missing", "unimplemented bulitin"},
               {"b5", "unimplemented bulitin"},
               {"fails_nested", nullptr},
               {"bad_entity", "bad entity "},
               {"bad_field", "bad field offset 2147418112"},
               {"bad_pointer", "bad pointer 2147483632"},
               {"header_pointer", "bad pointer "},
               {"bad_string", "bad string offset 2147483392"},
               {"bad_function", "bad function number 1048576"},
               {"world_write", "assignment to world entity"}};
  StartLevel(R"(
builtin 79 b79()
builtin 5 b5()
builtin 1 fail()
global pointer badptr
global pointer hdr
global function badfn
global function nullfn
global entity bogus
global field fake
global string badstr
function ok()
  RETURN 1
end
function runaway()
top:
  CALL0 ok
  GOTO top
end
function calls_null()
  CALL0 nullfn
end
function calls_79()
  CALL0 b79
end
function bad_op()
  raw 66
end
function missing()
  CALL0 b5
end
function inner(float x)
  local float y
  CALL0 fail
end
function fails_nested()
  local float a
  CALL1 inner
end
function bad_entity()
  local float r
  INDIRECT_F bogus, health, r
end
function bad_field()
  local float r
  INDIRECT_F other, fake, r
end
function bad_pointer()
  STOREP_F 1, badptr
end
function header_pointer()
  STOREP_V '1 2 3', hdr
end
function bad_string()
  local float r
  EQ_S badstr, "a", r
end
function bad_function()
  CALL0 badfn
end
function world_write()
  local pointer p
  ADDRESS self, health, p
end
)");
  // A copy of the current table with slot 1 replaced, so b5 still reaches what slot 5 held before.
  builtin_fn table[PR_NUM_BUILTINS];
  for (int i = 0; i < PR_NUM_BUILTINS; i++) table[i] = pr_builtins[i];
  table[1] = FailingBuiltin;
  builtin_fn *saved = pr_builtins;
  pr_builtins = table;
  // An entity word is a byte offset in whole edict sizes, so one edict size plus 4 lands inside
  // edict 1 and names no edict. The fake field offset does not fit 32 bits once multiplied by
  // four, so it has to be checked before that. hdr starts 8 bytes before edict 1, and the vector
  // stored there takes 12 bytes, so its last 4 would overwrite the next edict.
  pr_global_struct->other = EDICT_TO_PROG(EDICT_NUM(1));
  *Global("bogus") = pr_edict_size + 4;
  *Global("fake") = 0x7fff0000;
  *Global("badstr") = 0x7fffff00;
  *Global("badptr") = 0x7ffffff0;
  // The last word of edict 0's fields runs into edict 1's header.
  *Global("hdr") = pr_edict_size - 8;
  *Global("badfn") = 1 << 20;
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Taking the address of a world field is an error while the level is active; the other cases
    // run in the loading state.
    sv.state = std::string(c.name) == "world_write" ? SS_ACTIVE : SS_LOADING;
    ConsoleCapture out;
    serverstate level = sv;  // the error shuts the server down
    EXPECT_HOST_ERROR(PR_ExecuteProgram(Fn(c.name)));
    // Has to come before ok runs and before the next case needs the edicts.
    sv = level;
    std::vector<std::string> lines = out.Lines();
    if (c.message) {
      // The message comes just before the host's "Host_Error: " line.
      ASSERT_GE(lines.size(), 2u);
      // rfind with position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(0u, lines.back().rfind("Host_Error: ", 0));
      const std::string &text = lines[lines.size() - 2];
      // Cutting the line to the expected length leaves out values that vary, such as the one after
      // "bad entity ".
      EXPECT_EQ(c.message, text.substr(0, std::strlen(c.message)));
    }
    EXPECT_EQ(0, PR_StackDepth());
    EXPECT_EQ(0, PR_LocalsInUse());
    PR_ExecuteProgram(Fn("ok"));
    EXPECT_EQ(1, ReturnFloat());
  }
  // table is local to this test, so the global pointer must not keep its address after the return.
  pr_builtins = saved;
  // Host code that asks for function 0, the null function, or for a number far past the table gets
  // an error too, as a CALL does.
  EXPECT_HOST_ERROR(PR_ExecuteProgram(0));
  EXPECT_HOST_ERROR(PR_ExecuteProgram(1 << 20));
}

// The counterpart of world_write above: the same ADDRESS on edict 0 is accepted as long as the
// level is not active.
TEST(Bytecode, WorldFieldsAreWritableWhileTheLevelLoads) {
  StartLevel("function w()\n  local pointer p\n  ADDRESS self, health, p\n  STOREP_F 3, p\nend\n");
  pr_global_struct->self = 0;
  PR_ExecuteProgram(Fn("w"));
  EXPECT_EQ(3, EDICT_NUM(0)->v.health);
}

// Fixed offsets 900 and 901 make the printed operands predictable. Each line shows the operands
// before the statement runs: ADD_F prints g as 2.0, and IF then prints 3.0. A destination shows
// its offset and name without a value.
TEST(Bytecode, TracePrintsEachStatement) {
  StartLevel(R"(
builtin 1 traceon()
global float g @900 = 2
global float one @901 = 1
function t()
  CALL0 traceon
  ADD_F g, one, g
  IF g, next
next:
  GOTO done
done:
  STORE_F g, parm0
  NOT_F one, g
  RETURN
end
function quiet()
  ADD_F g, one, g
end
)");
  builtin_fn table[PR_NUM_BUILTINS];
  for (int i = 0; i < PR_NUM_BUILTINS; i++) table[i] = pr_builtins[i];
  // Turns tracing on in the middle of the run, so the first line printed is the statement after
  // CALL0.
  table[1] = [] { pr_trace = 1; };
  builtin_fn *saved = pr_builtins;
  pr_builtins = table;
  ConsoleCapture out;
  PR_ExecuteProgram(Fn("t"));
  // The console keeps lines without their trailing blanks.
  std::vector<std::string> want = {
      "ADD_F      900(g)  2.0          901(one)  1.0        900(g)",
      "IF         900(g)  3.0          branch 1",
      "GOTO       branch 1",
      "STORE_F    900(g)  3.0          4(parm0)",
      "NOT_F      901(one)  1.0        900(g)",
      "RETURN",
  };
  EXPECT_EQ(want, out.Lines());
  // The next run starts without the trace.
  ConsoleCapture again;
  // Nothing here clears pr_trace; the machine has to do it between runs, or ADD_F would print.
  PR_ExecuteProgram(Fn("quiet"));
  EXPECT_TRUE(again.Lines().empty());
  pr_builtins = saved;
}

// An empty function still executes its closing statement, so i runs of one give it a count of i.
// With twelve functions the top ten are p12 down to p3.
TEST(Bytecode, ProfileShowsTheTenBusiestAndResets) {
  std::string text;
  for (int i = 1; i <= 12; i++) text += "function p" + std::to_string(i) + "()\nend\n";
  StartLevel(text);
  for (int i = 1; i <= 12; i++)
    for (int k = 0; k < i; k++) PR_ExecuteProgram(Fn(("p" + std::to_string(i)).c_str()));
  ConsoleCapture out;
  Cmd_RunLine("profile", CmdOrigin_Local);
  std::vector<std::string> want;
  for (int i = 12; i >= 3; i--) want.push_back(Str_Format("%7i p%i", i, i));
  EXPECT_EQ(want, out.Lines());
  ConsoleCapture after;
  // Nothing at all may be printed, so the first call must also clear the counts of p2 and p1,
  // which it did not list.
  Cmd_RunLine("profile", CmdOrigin_Local);
  EXPECT_TRUE(after.Lines().empty());
}

// --- loading ---------------------------------------------------------------

std::vector<uint8_t> SmallProgram() {
  // Small, but with something for the damage cases to hit: a field, a global, a function with a
  // parameter, and an IF with a jump offset.
  return AssembleProgram(
      "field float extra\nglobal float g = 1\n"
      "function f(float a)\n  IF a, l\nl:\n  ADD_F a, g, g\nend\n");
}

progsheader &Header(std::vector<uint8_t> &bytes) {
  // The header is the start of the image, so a change through this reference changes the bytes
  // themselves. Resizing the vector can leave the reference dangling.
  return *reinterpret_cast<progsheader *>(bytes.data());
}

TEST(ProgsLoad, GeneratedProgramLoads) {
  std::vector<uint8_t> bytes = SmallProgram();
  StartLevel(bytes);
  EXPECT_EQ(CRC16_OfBlock(bytes.data(), static_cast<int>(bytes.size())), pr_crc);
  EXPECT_EQ(Header(bytes).entity_fields, progs->entity_fields);
  EXPECT_EQ(0, pr_edict_size % 8);
  // The fixed part plus 4 bytes per field word is the minimum. Rounding to a multiple of 8 can add
  // to it: fields that end at byte 1004 need an edict of 1008.
  EXPECT_GE(pr_edict_size, EDICT_FIELDS_OFFSET + progs->entity_fields * 4);
  EXPECT_EQ(0, pr_has_alpha_field);
  // A second load has to work out the flag again from the new program's fields.
  StartLevel("field float alpha\n");
  EXPECT_EQ(1, pr_has_alpha_field);
}

TEST(ProgsLoad, ReportsItsSizeAndAMissingFile) {
  StartHeap();
  Cvar_Assign("developer", "512");
  ConsoleCapture out;
  std::vector<uint8_t> bytes = SmallProgram();
  bytes.resize(bytes.size() + 3000);  // bytes after the sections are allowed
  // The size printed comes from the length passed here, with the added bytes, and the division
  // drops the remainder: 4095 bytes would print as 3K.
  PR_LoadProgsFromMemory(bytes.data(), static_cast<int32_t>(bytes.size()));
  Cvar_Assign("developer", "0");
  EXPECT_EQ(std::vector<std::string>{Str_Format("Programs occupy %iK.", int(bytes.size() / 1024))},
            out.Lines());
  EXPECT_FATAL(PR_LoadProgs(), "PR_LoadProgs: couldn't load progs.dat");
}

// StartHeap alone must have declared these, as no program is loaded. The two loops separate
// variables without flags from those marked CVF_CONFIG.
TEST(ProgsLoad, SetupDeclaresTheProgramsVariables) {
  StartHeap();
  for (const char *name : {"nomonsters", "gamecfg", "scratch1", "scratch4"}) {
    ASSERT_NE(nullptr, Cvar_Lookup(name)) << name;
    EXPECT_EQ(0, Cvar_Lookup(name)->flags) << name;
  }
  for (const char *name : {"savedgamecfg", "saved1", "saved4"}) {
    ASSERT_NE(nullptr, Cvar_Lookup(name)) << name;
    EXPECT_EQ(CVF_CONFIG, Cvar_Lookup(name)->flags) << name;
  }
  EXPECT_STREQ("0", Cvar_TextByName("saved2"));
}

// Each case alters a good image and expects a fatal error. Several use a table's count as the
// index, the first value out of range: n entries take 0 to n - 1, so a check written with > in
// place of >= would let n through.
TEST(ProgsLoad, DamagedFilesAreFatal) {
  using patch = void (*)(std::vector<uint8_t> &);
  // A num_globals of 0x40000000 at 4 bytes each makes 2^32, which wraps to 0 in 32 bits, so the
  // size check needs wider arithmetic.
  struct {
    patch change;
    // Null where the prefix is checked and not the full text.
    const char *message;
  } cases[] = {
      {[](std::vector<uint8_t> &b) { Header(b).version = 7; },
       "progs.dat has wrong version number (7 should be 6)"},
      {[](std::vector<uint8_t> &b) { Header(b).crc = 5926; },
       "progs.dat system vars have been modified, progdefs is out of date"},
      {[](std::vector<uint8_t> &b) {
         auto *d = reinterpret_cast<progsdef *>(b.data() + Header(b).ofs_fielddefs);
         d[1].type |= DEF_SAVEGLOBAL;
       },
       "PR_LoadProgs: pr_fielddefs[i].type & DEF_SAVEGLOBAL"},
      {[](std::vector<uint8_t> &b) { b.resize(20); }, "PR_LoadProgs: progs.dat is shorter than its header"},
      {[](std::vector<uint8_t> &b) { Header(b).num_statements += 1000; },
       "PR_LoadProgs: the statements lie outside the file"},
      {[](std::vector<uint8_t> &b) { Header(b).ofs_functions = -8; },
       "PR_LoadProgs: the functions lie outside the file"},
      {[](std::vector<uint8_t> &b) { Header(b).num_globals = 0x40000000; },
       "PR_LoadProgs: the globals lie outside the file"},
      {[](std::vector<uint8_t> &b) { Header(b).num_strings = 1 << 30; },
       "PR_LoadProgs: the strings lie outside the file"},
      {[](std::vector<uint8_t> &b) { b[Header(b).ofs_strings + Header(b).num_strings - 1] = 'x'; },
       "PR_LoadProgs: the strings are not terminated"},
      {[](std::vector<uint8_t> &b) { Header(b).entity_fields = 100; },
       "PR_LoadProgs: bad entity field count 100"},
      {[](std::vector<uint8_t> &b) {
         auto *s = reinterpret_cast<progsstatement *>(b.data() + Header(b).ofs_statements);
         s[Header(b).num_statements - 2].a = static_cast<int16_t>(Header(b).num_globals);
       },
       nullptr},
      {[](std::vector<uint8_t> &b) {
         auto *s = reinterpret_cast<progsstatement *>(b.data() + Header(b).ofs_statements);
         for (int i = 0; i < Header(b).num_statements; i++)
           if (s[i].op == OP_IF) s[i].b = 1000;
       },
       nullptr},
      {[](std::vector<uint8_t> &b) {
         auto *f = reinterpret_cast<progsfunction *>(b.data() + Header(b).ofs_functions);
         f[Header(b).num_functions - 1].num_parms = 9;
       },
       nullptr},
      {[](std::vector<uint8_t> &b) {
         auto *f = reinterpret_cast<progsfunction *>(b.data() + Header(b).ofs_functions);
         // A parameter is one word or a vector of three, so 4 is no valid size.
         f[Header(b).num_functions - 1].parm_size[0] = 4;
       },
       nullptr},
      {[](std::vector<uint8_t> &b) {
         auto *f = reinterpret_cast<progsfunction *>(b.data() + Header(b).ofs_functions);
         // Parameters and locals live among the globals, so this start leaves no room for them.
         f[Header(b).num_functions - 1].parm_start = Header(b).num_globals;
       },
       nullptr},
      {[](std::vector<uint8_t> &b) {
         auto *f = reinterpret_cast<progsfunction *>(b.data() + Header(b).ofs_functions);
         f[Header(b).num_functions - 1].first_statement = Header(b).num_statements;
       },
       nullptr},
      {[](std::vector<uint8_t> &b) {
         auto *f = reinterpret_cast<progsfunction *>(b.data() + Header(b).ofs_functions);
         f[1].name = Header(b).num_strings;
       },
       nullptr},
      {[](std::vector<uint8_t> &b) {
         auto *d = reinterpret_cast<progsdef *>(b.data() + Header(b).ofs_globaldefs);
         d[1].ofs = static_cast<uint16_t>(Header(b).num_globals);
       },
       nullptr},
      {[](std::vector<uint8_t> &b) {
         auto *d = reinterpret_cast<progsdef *>(b.data() + Header(b).ofs_fielddefs);
         d[Header(b).num_fielddefs - 1].ofs = static_cast<uint16_t>(Header(b).entity_fields);
       },
       nullptr},
  };
  StartHeap();
  for (auto &c : cases) {
    // Damage must not add up, so each case starts from a new image.
    std::vector<uint8_t> bytes = SmallProgram();
    c.change(bytes);
    // Turns the fatal exit into an exception for this pass; without it the first case would end
    // the run.
    ScopedFatalTrap trap;
    try {
      PR_LoadProgsFromMemory(bytes.data(), static_cast<int32_t>(bytes.size()));
      // Reached when the loader returned normally, which means it accepted the damage.
      ADD_FAILURE() << "loaded: " << (c.message ? c.message : "(new check)");
    } catch (const fatal_error &e) {
      if (c.message)
        EXPECT_EQ(c.message, e.message);
      else
        EXPECT_EQ("PR_LoadProgs: ", e.message.substr(0, 14)) << e.message;
    }
  }
}

std::vector<uint8_t> ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  // Records a failure but does not stop; the caller gets an empty vector and has to check its
  // size.
  EXPECT_TRUE(in.good()) << path;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the game's own spawn functions over the entity text of the start map, then checks that each
// class named in the map has a function and that it ran.
TEST(GameProgram, LoadsAndSpawnsTheStartMap) {
  std::string progs_path = PROGASM_GAME_PROGS;
  std::vector<uint8_t> bytes = ReadFile(progs_path);
  ASSERT_FALSE(bytes.empty());
  StartLevel(bytes, 64);
  // Just the world is in use and no client slots are reserved, so spawned entities can start at
  // edict 1.
  sv.num_edicts = 1;
  svs.maxclients = 0;
  // The builtins the spawn functions call do nothing here.
  builtin_fn table[PR_NUM_BUILTINS];
  for (auto &b : table) b = [] {};
  builtin_fn *saved = pr_builtins;
  pr_builtins = table;

  std::string dir = progs_path.substr(0, progs_path.rfind('/'));
  std::vector<uint8_t> map = ReadFile(dir + "/maps/start.bsp");
  ASSERT_GE(map.size(), sizeof(bspfile_header));
  bspfile_header h;
  std::memcpy(&h, map.data(), sizeof h);
  const bspfile_lump &lump = h.lumps[LUMP_ENTITIES];
  ASSERT_LE(static_cast<size_t>(lump.offset) + lump.length, map.size());
  std::string entities(reinterpret_cast<const char *>(map.data()) + lump.offset, lump.length);
  // Cuts the text at its first zero byte, which the lump length may include.
  entities = entities.c_str();

  std::set<std::string> classes;
  // The assignment inside the condition moves p on to the value, so the value is stored as a class
  // and not itself taken for a key.
  for (const char *p = COM_ScanToken(entities.c_str()); p; p = COM_ScanToken(p))
    if (!std::strcmp(scantoken, "classname") && (p = COM_ScanToken(p))) classes.insert(scantoken);
  // Also shows that the scan found something; with an empty set the loop over the classes would
  // pass without checking anything.
  EXPECT_TRUE(classes.count("worldspawn"));
  EXPECT_TRUE(classes.count("info_player_start"));

  ConsoleCapture out;
  ED_LoadFromFile(entities.c_str());
  pr_builtins = saved;
  for (const std::string &line : out.Lines()) EXPECT_EQ(std::string::npos, line.find("No ")) << line;
  for (const std::string &c : classes) {
    progsfunction *f = ED_FunctionByName(c.c_str());
    ASSERT_NE(nullptr, f) << c;
    // The profile count rises as statements run, so a value above zero shows that the spawn
    // function was executed.
    EXPECT_GT(f->profile, 0) << c << " did not run";
  }
  EXPECT_FALSE(EDICT_NUM(0)->free);
  EXPECT_GT(sv.num_edicts, 2);
}

}  // namespace
