// Loading progs.dat, and the module's start-up.
//
// The file is outside input: every section is checked against the file and
// every index in it against its table before anything runs, so that the
// interpreter and the edict code can trust what they read.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/sys.h"
#include "core/zone.h"
#include "sim/edict.h"
#include "sim/progs.h"

// Turns a progs.dat image into the tables the bytecode machine runs from. PR_LoadProgs fetches the
// file and passes its bytes to PR_LoadProgsFromMemory, which converts and checks the header,
// copies each section to the hunk and then runs the Check functions over the copies. Those
// functions convert byte order in place as they check, and they take their limits from progs and
// pr_strings_size, so both must be set before they run. A fault ends in Sys_Fatal, so no caller
// gets a failure result to test.
progsheader *progs;
progsstatement *pr_statements;
progsdef *pr_globaldefs;
progsdef *pr_fielddefs;
progsfunction *pr_functions;
char *pr_strings;
int32_t pr_strings_size;
int32_t *pr_globals;
progsglobals *pr_global_struct;
int32_t pr_edict_size;
uint16_t pr_crc;
int32_t pr_has_alpha_field;

// Words past the last global that vector operands may touch: a vector
// operand's three words stay inside the block for any operand below the
// globals count.
static constexpr int32_t GLOBALS_PADDING = 2;
// The field area is addressed by 32-bit byte offsets over the whole edict
// array, so its size is bounded well below what that allows.
static constexpr int32_t MAX_ENTITY_FIELDS = 0x10000;

// The bytes of one section, checked to lie in the file; copied to an
// aligned hunk block so the tables can be read in place whatever the
// file's alignment.
static uint8_t *Section(const uint8_t *data, int32_t size, int32_t ofs, int32_t count,
                        int64_t element, int64_t padding, const char *what) {
  // The 64-bit element widens the product and the sum, so a huge count cannot wrap past the test:
  // 0x20000000 records of 8 bytes give 4294967296, not 0. An empty section may start exactly at
  // the end of the file.
  if (ofs < 0 || count < 0 || ofs + count * element > size)
    Sys_Fatal("PR_LoadProgs: %s lie outside the file", what);
  // The padding is room beyond the file's bytes, and the copy below does not fill it.
  auto *copy = static_cast<uint8_t *>(Hunk_Alloc(static_cast<int>(count * element + padding), "progs"));
  if (count) std::memcpy(copy, data + ofs, static_cast<size_t>(count * element));
  return copy;
}

// Testing the offset alone is enough because the loader insists that the block's last byte is
// zero, so a text starting at any valid offset ends inside the block.
static bool ValidString(int32_t ofs) { return ofs >= 0 && ofs < pr_strings_size; }

static int TypeSize(int type) {
  // Without the save bit the type can index the size table: 0x8003 becomes 3, a vector of three
  // words. Unknown types count as one word.
  type &= ~DEF_SAVEGLOBAL;
  return type < PT_COUNT ? progs_type_size[type] : 1;
}

// Which operands an opcode reads or writes as global words.  Branch
// distances are checked as statement targets instead.
static void UsedOperands(int op, bool *a, bool *b, bool *c) {
  *a = *b = *c = false;
  // This test must come first: OP_DONE is 0 and would otherwise match the OP_GT range below and
  // have b and c checked too. OP_GOTO matches no branch, so none of its operands is treated as a
  // global.
  if (op == OP_DONE || op == OP_RETURN || (op >= OP_CALL0 && op <= OP_CALL8) || op == OP_IF ||
      op == OP_IFNOT) {
    *a = true;
  } else if (op <= OP_GT || (op >= OP_INDIRECT_F && op <= OP_ADDRESS) || op >= OP_AND) {
    *a = *b = *c = true;
  } else if ((op >= OP_STORE_F && op <= OP_STOREP_FNC) || op == OP_STATE) {
    *a = *b = true;
  } else if (op >= OP_NOT_F && op <= OP_NOT_FNC) {
    *a = *c = true;
  }
}

static void CheckStatements() {
  for (int32_t i = 0; i < progs->num_statements; i++) {
    progsstatement *s = pr_statements + i;
    s->op = static_cast<uint16_t>(FromLittleShort(static_cast<int16_t>(s->op)));
    s->a = FromLittleShort(s->a);
    s->b = FromLittleShort(s->b);
    s->c = FromLittleShort(s->c);
    // An unknown opcode is the run-time error "Bad opcode" when reached.
    if (s->op >= OP_COUNT) continue;
    bool ua, ub, uc;
    UsedOperands(s->op, &ua, &ub, &uc);
    int32_t target = -1;
    // Distances count from the branching statement itself, so a GOTO at statement 10 with a = -3
    // lands on 7.
    if (s->op == OP_GOTO) target = i + s->a;
    if (s->op == OP_IF || s->op == OP_IFNOT) target = i + s->b;
    if (s->op == OP_GOTO || s->op == OP_IF || s->op == OP_IFNOT) {
      if (target < 0 || target >= progs->num_statements)
        Sys_Fatal("PR_LoadProgs: statement %i branches outside the program", i);
    }
    // The cast keeps high word indexes positive: a stored -32768 means word 32768. Only the
    // operand's first word is tested; with 100 globals a vector at word 99 also touches 100 and
    // 101, which the padding covers.
    auto outside = [](bool used, int16_t word) {
      return used && static_cast<uint16_t>(word) >= progs->num_globals;
    };
    if (outside(ua, s->a) || outside(ub, s->b) || outside(uc, s->c))
      Sys_Fatal("PR_LoadProgs: statement %i has an operand beyond the globals", i);
  }
}

static void CheckFunctions() {
  for (int32_t i = 0; i < progs->num_functions; i++) {
    progsfunction *f = pr_functions + i;
    f->first_statement = FromLittleLong(f->first_statement);
    f->parm_start = FromLittleLong(f->parm_start);
    f->locals = FromLittleLong(f->locals);
    f->name = FromLittleLong(f->name);
    f->file = FromLittleLong(f->file);
    f->num_parms = FromLittleLong(f->num_parms);
    // Only the upper end is tested, since a negative value is legal and selects a builtin.
    if (f->first_statement >= progs->num_statements)
      Sys_Fatal("PR_LoadProgs: function %i starts outside the program", i);
    if (!ValidString(f->name) || !ValidString(f->file))
      Sys_Fatal("PR_LoadProgs: function %i has a bad name", i);
    // A builtin is never entered: its parameter list only documents it.
    if (f->first_statement < 0) continue;
    // The count must be bounded before the loop below uses it to index parm_size, which has eight
    // entries.
    if (f->num_parms < 0 || f->num_parms > PROGS_MAX_PARMS)
      Sys_Fatal("PR_LoadProgs: function %i has %i parameters", i, f->num_parms);
    int32_t words = 0;
    for (int p = 0; p < f->num_parms; p++) {
      if (f->parm_size[p] > 3) Sys_Fatal("PR_LoadProgs: function %i has a bad parameter size", i);
      words += f->parm_size[p];
    }
    // The order of these tests matters. Once locals is known to lie between words and num_globals,
    // the subtraction cannot overflow, as parm_start + locals could. With 1000 globals and 20
    // locals, the last start allowed is 980.
    if (f->parm_start < 0 || f->locals < words || f->locals > progs->num_globals ||
        f->parm_start > progs->num_globals - f->locals)
      Sys_Fatal("PR_LoadProgs: function %i has its locals outside the globals", i);
  }
}

static void CheckDefinitions(progsdef *defs, int32_t count, bool fields) {
  for (int32_t i = 0; i < count; i++) {
    progsdef *d = defs + i;
    d->type = static_cast<uint16_t>(FromLittleShort(static_cast<int16_t>(d->type)));
    d->ofs = static_cast<uint16_t>(FromLittleShort(static_cast<int16_t>(d->ofs)));
    d->name = FromLittleLong(d->name);
    if (!ValidString(d->name)) Sys_Fatal("PR_LoadProgs: definition %i has a bad name", i);
    if (fields) {
      if (d->type & DEF_SAVEGLOBAL) Sys_Fatal("PR_LoadProgs: pr_fielddefs[i].type & DEF_SAVEGLOBAL");
      // The whole value must fit, not just its first word: with 101 entity fields a vector may
      // start at 98 but not at 99.
      if (d->ofs + TypeSize(d->type) > progs->entity_fields)
        Sys_Fatal("PR_LoadProgs: field %i lies outside the entity fields", i);
      // The comparison relies on the name check above, which guarantees a terminated text.
      if (!std::strcmp(pr_strings + d->name, "alpha")) pr_has_alpha_field = 1;
    } else if (d->ofs >= progs->num_globals) {
      Sys_Fatal("PR_LoadProgs: global %i lies outside the globals", i);
    }
  }
}

void PR_LoadProgsFromMemory(const uint8_t *data, int32_t size) {
  ED_ClearFieldCache();
  PR_ResetStack();
  // progs stays null until the new header has passed its checks and all sections are copied.
  progs = nullptr;
  pr_has_alpha_field = 0;
  pr_xfunction = nullptr;
  pr_xstatement = -1;

  Con_DevMessage(DEVFLAG_PROGS, "Programs occupy %iK.\n", size / 1024);
  pr_crc = CRC16_OfBlock(data, size);

  if (size < static_cast<int32_t>(sizeof(progsheader)))
    Sys_Fatal("PR_LoadProgs: progs.dat is shorter than its header");
  auto *header = static_cast<progsheader *>(Hunk_Alloc(sizeof(progsheader), "progs"));
  std::memcpy(header, data, sizeof *header);
  auto *words = reinterpret_cast<int32_t *>(header);
  // Every header member is a 32-bit integer, so the 60 bytes can be converted as 15 plain words. A
  // wider or narrower member would break this.
  for (size_t i = 0; i < sizeof *header / 4; i++) words[i] = FromLittleLong(words[i]);
  if (header->version != PROG_VERSION)
    Sys_Fatal("progs.dat has wrong version number (%i should be %i)", header->version, PROG_VERSION);
  if (header->crc != PROGHEADER_CRC)
    Sys_Fatal("progs.dat system vars have been modified, progdefs is out of date");
  if (header->entity_fields < PROGS_FIXED_FIELD_WORDS || header->entity_fields > MAX_ENTITY_FIELDS)
    Sys_Fatal("PR_LoadProgs: bad entity field count %i", header->entity_fields);
  // pr_global_struct is laid over the start of the globals block, so a shorter block would leave
  // some of its members outside.
  if (header->num_globals < PROGS_FIXED_GLOBAL_WORDS)
    Sys_Fatal("PR_LoadProgs: %i globals are too few", header->num_globals);

  // The record size comes from the type of the pointer being filled, so the bounds check and the
  // table's element type cannot disagree.
  auto table = [&](auto **out, int32_t ofs, int32_t count, const char *what) {
    using T = std::remove_reference_t<decltype(**out)>;
    *out = reinterpret_cast<T *>(Section(data, size, ofs, count, sizeof(T), 0, what));
  };
  pr_strings = reinterpret_cast<char *>(
      Section(data, size, header->ofs_strings, header->num_strings, 1, 1, "the strings"));
  pr_strings_size = header->num_strings;
  // The size test guards the index, since an empty block has no last byte to read.
  if (pr_strings_size < 1 || pr_strings[pr_strings_size - 1])
    Sys_Fatal("PR_LoadProgs: the strings are not terminated");
  table(&pr_statements, header->ofs_statements, header->num_statements, "the statements");
  table(&pr_globaldefs, header->ofs_globaldefs, header->num_globaldefs, "the global definitions");
  table(&pr_fielddefs, header->ofs_fielddefs, header->num_fielddefs, "the field definitions");
  table(&pr_functions, header->ofs_functions, header->num_functions, "the functions");
  pr_globals = reinterpret_cast<int32_t *>(Section(data, size, header->ofs_globals,
                                                   header->num_globals, 4, 4 * GLOBALS_PADDING,
                                                   "the globals"));
  pr_global_struct = reinterpret_cast<progsglobals *>(pr_globals);

  progs = header;
  // Rounds the record up to the alignment of edict, so that records laid end to end all start
  // aligned. If that alignment were 8, 500 bytes would become 504.
  pr_edict_size = (EDICT_FIELDS_OFFSET + progs->entity_fields * 4 + alignof(edict) - 1) &
                  ~static_cast<int32_t>(alignof(edict) - 1);

  // Each table must go through its check exactly once, because on a big-endian host a second pass
  // would swap the values back.
  CheckStatements();
  CheckFunctions();
  CheckDefinitions(pr_globaldefs, progs->num_globaldefs, false);
  CheckDefinitions(pr_fielddefs, progs->num_fielddefs, true);
  // The globals are converted as raw words, which suits floats and integers alike. This can wait
  // until last because the checks use only their count, never their values.
  for (int32_t i = 0; i < progs->num_globals; i++) pr_globals[i] = FromLittleLong(pr_globals[i]);
}

void PR_LoadProgs() {
  ED_ClearFieldCache();
  const uint8_t *data = COM_LoadOnHunk("progs.dat");
  if (!data) Sys_Fatal("PR_LoadProgs: couldn't load progs.dat");
  // last_file_size is taken as the length of the file just loaded, so no other load may come
  // between the two calls.
  PR_LoadProgsFromMemory(data, last_file_size);
}

void PR_Setup() {
  Cmd_AddCommand("edict", ED_PrintEdict_f);
  Cmd_AddCommand("edicts", ED_PrintEdicts_f);
  Cmd_AddCommand("edictcount", ED_Count_f);
  Cmd_AddCommand("profile", PR_Profile_f);
  // Variables only the bytecode reads and writes, through the builtins.
  for (const char *name : {"nomonsters", "gamecfg", "scratch1", "scratch2", "scratch3", "scratch4"})
    Cvar_Declare(name, "0", 0);
  // These differ from the group above only in carrying CVF_CONFIG.
  for (const char *name : {"savedgamecfg", "saved1", "saved2", "saved3", "saved4"})
    Cvar_Declare(name, "0", CVF_CONFIG);
}
