// The interpreter: call frames, the locals stack, the statement loop, the
// run-time error, the statement trace and the profile command.
#include <cstdarg>
#include <cstring>

#include "core/console.h"
#include "core/dstring.h"
#include "core/fconv.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"
#include "sim/edict.h"
#include "sim/progs.h"
#include "sim/server.h"

// Runs bytecode statements over one flat array of 32-bit globals. PR_ExecuteProgram checks a
// function number, then calls a native function directly or hands bytecode to PR_Run, whose loop
// pushes a frame per bytecode call and returns once the depth is back where it began. Runs can
// nest through builtins, so the frame stack, the locals stack and the current function and
// statement are shared by all of them. Run-time errors print a trace, empty both stacks and leave
// through Host_Error.
int32_t pr_argc;
// Nonzero prints each statement before it executes. PR_ExecuteProgram clears it, so a nested run
// also ends tracing for the run around it.
int32_t pr_trace;
progsfunction *pr_xfunction;
int32_t pr_xstatement;

struct prframe {
  int32_t statement;  // to return to
  progsfunction *function;
};

// One slot more than the deepest frame: the stack print puts the running
// function above the last pushed frame.
static prframe pr_stack[PR_MAX_STACK_DEPTH + 1];
// Count of pushed frames, and so the index of the next free one. The frames hold callers; the
// running function is in pr_xfunction.
static int32_t pr_depth;
static int32_t localstack[PR_LOCALSTACK_SIZE];
// Counted in words, not bytes.
static int32_t localstack_used;

void PR_ResetStack() {
  pr_depth = 0;
  localstack_used = 0;
}

int32_t PR_StackDepth() { return pr_depth; }
int32_t PR_LocalsInUse() { return localstack_used; }

// ---------------------------------------------------------------------------
// Strings

const char *PR_StringOrNull(int32_t offset) {
  const uint8_t *start;
  int32_t size;
  // Bounds are those of the whole heap block, not of the string block, so negative offsets can be
  // valid: with the strings 1000 bytes into the heap, offset -200 gives position 800.
  Hunk_Extent(&start, &size);
  if (!pr_strings || !start) return nullptr;
  // The offset is measured from the string block, which lies in the heap
  // block; the text must start and end inside it.
  int64_t at = (reinterpret_cast<const uint8_t *>(pr_strings) - start) + int64_t{offset};
  if (at < 0 || at >= size) return nullptr;
  // A terminator must exist before the block ends, or readers of the text would run past it.
  if (!std::memchr(start + at, 0, static_cast<size_t>(size - at))) return nullptr;
  return reinterpret_cast<const char *>(start + at);
}

const char *PR_GetString(int32_t offset) {
  const char *text = PR_StringOrNull(offset);
  if (!text) PR_RaiseRunError("bad string offset %i", offset);
  return text;
}

// Inverse of PR_GetString: the distance from pr_strings, negative for text lying below it. Null
// becomes 0.
int32_t PR_SetString(const char *text) {
  if (!text) return 0;
  const uint8_t *start;
  int32_t size;
  Hunk_Extent(&start, &size);
  auto *p = reinterpret_cast<const uint8_t *>(text);
  if (!start || p < start || p >= start + size)
    Sys_Fatal("PR_SetString: text outside the heap block");
  return static_cast<int32_t>(text - pr_strings);
}

// ---------------------------------------------------------------------------
// Trace and run-time error

static void PadTo(dstring *line, uint32_t from, uint32_t width) {
  while (line->length - 1 - from < width) dstring_addstr(line, " ");
}

void PR_PrintStatement(const progsstatement *s) {
  static dstring *line;
  if (!line) line = dstring_newstr();
  dstring_emptystr(line);
  // An unknown opcode is printed as a number, since the bad opcode error also comes through here.
  if (s->op < OP_COUNT)
    dstring_format(line, "%s ", progs_opcode_names[s->op]);
  else
    dstring_format(line, "%i ", s->op);
  PadTo(line, 0, 11);
  // Operands index globals and are read as unsigned 16-bit values. The branch cases print the raw
  // field instead, because it is a relative distance.
  auto a = static_cast<uint16_t>(s->a), b = static_cast<uint16_t>(s->b),
       c = static_cast<uint16_t>(s->c);
  if (s->op == OP_IF || s->op == OP_IFNOT) {
    dstring_format_add(line, "%sbranch %i", PR_GlobalText(a), s->b);
  } else if (s->op == OP_GOTO) {
    dstring_format_add(line, "branch %i", s->a);
  } else if (s->op >= OP_STORE_F && s->op <= OP_STORE_FNC) {
    dstring_addstr(line, PR_GlobalText(a));
    dstring_addstr(line, PR_GlobalName(b));
  } else {
    // A zero operand counts as unused and is left out.
    if (a) dstring_addstr(line, PR_GlobalText(a));
    if (b) dstring_addstr(line, PR_GlobalText(b));
    if (c) dstring_addstr(line, PR_GlobalName(c));
  }
  Con_PlainMessage("%s\n", line->text);
}

static void PR_StackTrace() {
  if (pr_depth == 0) {
    Con_PlainMessage("<NO STACK>\n");
    return;
  }
  // Completes the list with the running function. On a stack overflow pr_depth equals
  // PR_MAX_STACK_DEPTH, and this write lands in the spare last slot.
  pr_stack[pr_depth].function = pr_xfunction;
  for (int i = pr_depth; i >= 0; i--) {
    const progsfunction *f = pr_stack[i].function;
    if (!f)
      Con_PlainMessage("<NO FUNCTION>\n");
    else
      Con_PlainMessage("%12s : %s\n", pr_strings + f->file, pr_strings + f->name);
  }
}

void PR_RaiseRunError(const char *format, ...) {
  // Static because Host_Error leaves by an exception, which would leak a buffer made for each
  // call.
  static dstring *message;
  if (!message) message = dstring_newstr();
  va_list args;
  va_start(args, format);
  dstring_vformat(message, format, args);
  va_end(args);

  // The statement number may be left from an earlier run, so it is checked against the loaded
  // program first.
  if (progs && pr_xstatement >= 0 && pr_xstatement < progs->num_statements)
    PR_PrintStatement(pr_statements + pr_xstatement);
  PR_StackTrace();
  Con_PlainMessage("%s\n", message->text);
  // The trace reads the stack, so the reset has to follow it; it also has to precede Host_Error,
  // which does not come back. Callers such as CheckField rely on this function never returning.
  PR_ResetStack();
  Host_Error("Program error");
}

// ---------------------------------------------------------------------------
// Frames

// Pushes a frame for f, saves its locals and copies the arguments in;
// returns the statement before f's first, where the loop's advance starts.
static int32_t PR_EnterFunction(progsfunction *f) {
  pr_stack[pr_depth].statement = pr_xstatement;
  pr_stack[pr_depth].function = pr_xfunction;
  pr_depth++;
  if (pr_depth >= PR_MAX_STACK_DEPTH) PR_RaiseRunError("stack overflow");

  // Locals live at fixed places in the globals, so a recursive call would overwrite those of the
  // outer call. Their old values are saved here and put back by PR_LeaveFunction.
  int32_t count = f->locals;
  if (localstack_used + count > PR_LOCALSTACK_SIZE)
    PR_RaiseRunError("PR_ExecuteProgram: locals stack overflow\n");
  std::memcpy(localstack + localstack_used, pr_globals + f->parm_start, count * sizeof(int32_t));
  localstack_used += count;

  // Arguments are packed into the first locals, which must already be saved. For sizes 1, 3 and 1
  // they land at parm_start + 0, + 1 to + 3, and + 4.
  int32_t word = f->parm_start;
  for (int i = 0; i < f->num_parms; i++)
    for (int j = 0; j < f->parm_size[i]; j++) pr_globals[word++] = pr_globals[OFS_PARM(i) + j];

  pr_xfunction = f;
  return f->first_statement - 1;
}

// Undoes PR_EnterFunction and returns the calling statement, which the loop then steps past. The
// locals must be restored before pr_xfunction changes, as their count and place belong to the
// function being left.
static int32_t PR_LeaveFunction() {
  if (pr_depth <= 0) Sys_Fatal("prog stack underflow");
  int32_t count = pr_xfunction->locals;
  localstack_used -= count;
  if (localstack_used < 0) {
    localstack_used = 0;
    PR_RaiseRunError("PR_ExecuteProgram: locals stack underflow\n");
  }
  std::memcpy(pr_globals + pr_xfunction->parm_start, localstack + localstack_used,
              count * sizeof(int32_t));
  pr_depth--;
  pr_xfunction = pr_stack[pr_depth].function;
  return pr_stack[pr_depth].statement;
}

// ---------------------------------------------------------------------------
// Run-time checks of values the bytecode computes

// The field words of the edict an entity value names.
static int32_t *EntityFields(int32_t entity) { return ED_FieldWords(PROG_TO_EDICT(entity)); }

// The last word must fit too: with 100 field words, a vector of 3 may start at 97 at most.
static void CheckField(int32_t field, int words) {
  if (field < 0 || field > progs->entity_fields - words)
    PR_RaiseRunError("bad field offset %i", field);
}

// The words at an edict-array byte offset: they must lie in the field area
// of an edict in use.
static int32_t *PointerWords(int32_t pointer, int words) {
  if (pointer < 0 || pointer % 4 != 0) PR_RaiseRunError("bad pointer %i", pointer);
  int32_t number = pointer / pr_edict_size;
  // With an edict size of 400 and a field offset of 100, pointer 908 is edict 2, byte 8 of its
  // fields, word 2. A negative result means the pointer hits the part before the fields.
  int32_t within = pointer % pr_edict_size - EDICT_FIELDS_OFFSET;
  if (number >= sv.num_edicts || within < 0 || within / 4 > progs->entity_fields - words)
    PR_RaiseRunError("bad pointer %i", pointer);
  return reinterpret_cast<int32_t *>(reinterpret_cast<uint8_t *>(sv.edicts) + pointer);
}

static void CallBuiltin(const progsfunction *f) {
  // A builtin stores its number negated: first_statement -67 calls entry 67. Widening first keeps
  // the negation of the lowest 32-bit value from overflowing.
  int64_t number = -int64_t{f->first_statement};
  if (number >= pr_numbuiltins) PR_RaiseRunError("Bad builtin call number");
  pr_builtins[number]();
}

// ---------------------------------------------------------------------------
// The statement loop

static void PR_Run(progsfunction *f) {
  // Taken before the first frame is pushed, so a nested run stops at its own base and leaves the
  // outer frames alone.
  int32_t exitdepth = pr_depth;
  // Counted per run: a nested run starts with a full allowance and does not use up the outer one.
  int32_t runaway = PR_RUNAWAY_LIMIT;
  int32_t *g = pr_globals;
  // Globals are untyped words; these helpers read and write them as floats, while g[] gives the
  // raw integer.
  auto F = [g](int w) { return PR_WordFloat(g + w); };
  auto SetF = [g](int w, float v) { PR_SetWordFloat(g + w, v); };
  auto Bool = [SetF](int w, bool v) { SetF(w, v ? 1.0f : 0.0f); };

  int32_t st = PR_EnterFunction(f);
  for (;;) {
    st++;
    // Catches wild branches, bad function starts and code that runs off the end of the program.
    if (st < 0 || st >= progs->num_statements)
      PR_RaiseRunError("statement %i outside the program", st);
    const progsstatement *s = pr_statements + st;
    const int a = static_cast<uint16_t>(s->a), b = static_cast<uint16_t>(s->b),
              c = static_cast<uint16_t>(s->c);

    if (!--runaway) PR_RaiseRunError("runaway loop error");
    // The profile counts statements executed, not time.
    pr_xfunction->profile++;
    pr_xstatement = st;
    if (pr_trace) PR_PrintStatement(s);

    switch (s->op) {
      case OP_ADD_F: SetF(c, F(a) + F(b)); break;
      case OP_ADD_V:
        for (int i = 0; i < 3; i++) SetF(c + i, F(a + i) + F(b + i));
        break;
      case OP_SUB_F: SetF(c, F(a) - F(b)); break;
      case OP_SUB_V:
        for (int i = 0; i < 3; i++) SetF(c + i, F(a + i) - F(b + i));
        break;
      case OP_MUL_F: SetF(c, F(a) * F(b)); break;
      case OP_MUL_V: SetF(c, F(a) * F(b) + F(a + 1) * F(b + 1) + F(a + 2) * F(b + 2)); break;
      case OP_MUL_FV: {
        // Read once up front, because the result may overlap the operand that holds the factor.
        float k = F(a);
        for (int i = 0; i < 3; i++) SetF(c + i, k * F(b + i));
        break;
      }
      case OP_MUL_VF: {
        float k = F(b);
        for (int i = 0; i < 3; i++) SetF(c + i, k * F(a + i));
        break;
      }
      case OP_DIV: SetF(c, F(a) / F(b)); break;
      case OP_BITAND:
        // Floats are truncated to integers for the operation and converted back: 6.0 and 3.0 give
        // 2.0.
        SetF(c, static_cast<float>(Float_TruncToInt(F(a)) & Float_TruncToInt(F(b))));
        break;
      case OP_BITOR:
        SetF(c, static_cast<float>(Float_TruncToInt(F(a)) | Float_TruncToInt(F(b))));
        break;

      case OP_GE: Bool(c, F(a) >= F(b)); break;
      case OP_LE: Bool(c, F(a) <= F(b)); break;
      case OP_GT: Bool(c, F(a) > F(b)); break;
      case OP_LT: Bool(c, F(a) < F(b)); break;
      case OP_AND: Bool(c, F(a) != 0.0f && F(b) != 0.0f); break;
      case OP_OR: Bool(c, F(a) != 0.0f || F(b) != 0.0f); break;

      case OP_NOT_F: Bool(c, F(a) == 0.0f); break;
      case OP_NOT_V: Bool(c, F(a) == 0.0f && F(a + 1) == 0.0f && F(a + 2) == 0.0f); break;
      // True for offset 0 as well as for an empty text.
      case OP_NOT_S: Bool(c, g[a] == 0 || !*PR_GetString(g[a])); break;
      case OP_NOT_FNC:
      case OP_NOT_ENT: Bool(c, g[a] == 0); break;

      case OP_EQ_F: Bool(c, F(a) == F(b)); break;
      case OP_EQ_V: Bool(c, F(a) == F(b) && F(a + 1) == F(b + 1) && F(a + 2) == F(b + 2)); break;
      case OP_EQ_S: Bool(c, !std::strcmp(PR_GetString(g[a]), PR_GetString(g[b]))); break;
      case OP_EQ_E:
      case OP_EQ_FNC: Bool(c, g[a] == g[b]); break;

      case OP_NE_F: Bool(c, F(a) != F(b)); break;
      case OP_NE_V: Bool(c, F(a) != F(b) || F(a + 1) != F(b + 1) || F(a + 2) != F(b + 2)); break;
      // Yields the difference of the first unequal bytes rather than 0 or 1: "abc" against "abd"
      // gives -1. Equal strings give 0.
      case OP_NE_S: {
        auto *x = reinterpret_cast<const unsigned char *>(PR_GetString(g[a]));
        auto *y = reinterpret_cast<const unsigned char *>(PR_GetString(g[b]));
        while (*x && *x == *y) x++, y++;
        SetF(c, static_cast<float>(static_cast<int>(*x) - static_cast<int>(*y)));
        break;
      }
      case OP_NE_E:
      case OP_NE_FNC: Bool(c, g[a] != g[b]); break;

      case OP_STORE_F:
      case OP_STORE_ENT:
      case OP_STORE_FLD:
      case OP_STORE_S:
      case OP_STORE_FNC: g[b] = g[a]; break;
      case OP_STORE_V:
        g[b] = g[a];
        g[b + 1] = g[a + 1];
        g[b + 2] = g[a + 2];
        break;

      case OP_STOREP_F:
      case OP_STOREP_ENT:
      case OP_STOREP_FLD:
      case OP_STOREP_S:
      // g[b] holds a byte offset into the edict array, as OP_ADDRESS produces; it is checked again
      // on each store.
      case OP_STOREP_FNC: *PointerWords(g[b], 1) = g[a]; break;
      case OP_STOREP_V: {
        int32_t *p = PointerWords(g[b], 3);
        p[0] = g[a];
        p[1] = g[a + 1];
        p[2] = g[a + 2];
        break;
      }

      case OP_ADDRESS: {
        edict *e = PROG_TO_EDICT(g[a]);
        // The world's fields can be assigned only while the server is not yet active.
        if (e == sv.edicts && sv.state == SS_ACTIVE) PR_RaiseRunError("assignment to world entity");
        CheckField(g[b], 1);
        auto *word = reinterpret_cast<uint8_t *>(ED_FieldWords(e) + g[b]);
        // Field offsets count words, but the result is in bytes from the start of the edict array.
        g[c] = static_cast<int32_t>(word - reinterpret_cast<uint8_t *>(sv.edicts));
        break;
      }

      case OP_INDIRECT_F:
      case OP_INDIRECT_ENT:
      case OP_INDIRECT_FLD:
      case OP_INDIRECT_S:
      case OP_INDIRECT_FNC: {
        int32_t *fields = EntityFields(g[a]);
        CheckField(g[b], 1);
        g[c] = fields[g[b]];
        break;
      }
      case OP_INDIRECT_V: {
        int32_t *fields = EntityFields(g[a]);
        CheckField(g[b], 3);
        g[c] = fields[g[b]];
        g[c + 1] = fields[g[b] + 1];
        g[c + 2] = fields[g[b] + 2];
        break;
      }

      case OP_IFNOT:
        // The distance is relative to this statement, and the loop adds 1 afterwards: at statement
        // 40 with b = 5, st becomes 44 and 45 runs next. The test looks at raw bits, so a float
        // -0.0 counts as true.
        if (!g[a]) st += s->b - 1;
        break;
      case OP_IF:
        if (g[a]) st += s->b - 1;
        break;
      case OP_GOTO: st += s->a - 1; break;

      case OP_CALL0:
      case OP_CALL1:
      case OP_CALL2:
      case OP_CALL3:
      case OP_CALL4:
      case OP_CALL5:
      case OP_CALL6:
      case OP_CALL7:
      case OP_CALL8: {
        pr_argc = s->op - OP_CALL0;
        int32_t fnum = g[a];
        if (!fnum) PR_RaiseRunError("NULL function");
        if (fnum < 0 || fnum >= progs->num_functions) PR_RaiseRunError("bad function number %i", fnum);
        progsfunction *callee = pr_functions + fnum;
        // A builtin runs without a frame of its own, and st stays put so the loop carries on after
        // the call.
        if (callee->first_statement < 0)
          CallBuiltin(callee);
        else
          st = PR_EnterFunction(callee);
        break;
      }

      case OP_DONE:
      case OP_RETURN:
        // Three words are copied whatever the type, so a vector fits. This must precede
        // PR_LeaveFunction, which overwrites the locals the value may come from.
        g[OFS_RETURN] = g[a];
        g[OFS_RETURN + 1] = g[a + 1];
        g[OFS_RETURN + 2] = g[a + 2];
        st = PR_LeaveFunction();
        if (pr_depth == exitdepth) return;
        break;

      case OP_STATE: {
        // Sets self's animation frame and the function to think with next, due 0.1 after the
        // current time.
        edict *e = PROG_TO_EDICT(pr_global_struct->self);
        e->v.next_think = pr_global_struct->time + 0.1f;
        if (e->v.frame != F(a)) e->v.frame = F(a);
        e->v.think_fn = g[b];
        break;
      }

      default: PR_RaiseRunError("Bad opcode %i", s->op);
    }
  }
}

void PR_ExecuteProgram(int32_t fnum) {
  if (!progs || fnum <= 0 || fnum >= progs->num_functions) {
    // Shows the entity involved before the error, if self is set.
    if (progs && pr_global_struct->self) ED_PrintEdict(PROG_TO_EDICT(pr_global_struct->self));
    Host_Error("PR_ExecuteProgram: NULL function");
  }
  pr_trace = 0;
  progsfunction *f = pr_functions + fnum;
  // An error anywhere below (a run-time error, or Host_Error raised by a
  // builtin) abandons every frame of every nested run: forget them all.
  try {
    if (f->first_statement < 0) {
      pr_argc = 0;
      CallBuiltin(f);
    } else {
      PR_Run(f);
    }
  } catch (const host_abort &) {
    // Needed for errors that a builtin raises through Host_Error directly, which skip the reset in
    // PR_RaiseRunError.
    PR_ResetStack();
    throw;
  }
}

// ---------------------------------------------------------------------------
// Profile

void PR_Profile_f() {
  if (!sv.active || !progs) return;
  int shown = 0;
  for (;;) {
    progsfunction *best = nullptr;
    int32_t max = 0;
    // Each pass picks the largest remaining count and zeroes it, which yields descending order
    // without a sort; on a tie the lower function number comes first.
    for (int32_t i = 0; i < progs->num_functions; i++) {
      if (pr_functions[i].profile > max) {
        max = pr_functions[i].profile;
        best = pr_functions + i;
      }
    }
    if (!best) break;
    // Only ten are printed, but the loop goes on until every count is zero, so the next profile
    // starts afresh.
    if (shown < 10) Con_PlainMessage("%7i %s\n", best->profile, pr_strings + best->name);
    shown++;
    best->profile = 0;
  }
}
