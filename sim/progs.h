// The bytecode machine: the loaded progs.dat, the interpreter with its call
// frames and locals stack, the run-time error, tracing and profiling.
//
// Every value the bytecode sees is one 32-bit word: a float, a string
// offset from the program's string block, an entity as a byte offset from
// the edict array, a field as a word offset into an edict's fields, or a
// function number.  Vectors are three words.
#pragma once

#include <cstdint>

#include "sim/progsfile.h"

enum {
  PR_MAX_STACK_DEPTH = 32,   // frames; at most 31 nested calls
  PR_LOCALSTACK_SIZE = 2048, // saved local words
  PR_RUNAWAY_LIMIT = 100000, // statements of one PR_ExecuteProgram
  PR_NUM_BUILTINS = 79,
};

// The loaded program.  Every section is checked against the file and every
// index in it against its table when it is loaded.
extern progsheader *progs;
extern progsstatement *pr_statements;
extern progsdef *pr_globaldefs;
extern progsdef *pr_fielddefs;
extern progsfunction *pr_functions;
extern char *pr_strings;
extern int32_t pr_strings_size;
extern int32_t *pr_globals;           // num_globals words (plus zeroed padding)
extern progsglobals *pr_global_struct; // the fixed words of the same block
extern int32_t pr_edict_size;         // bytes of one edict: header and fields
extern uint16_t pr_crc;               // CRC-16 of the file as loaded
extern int32_t pr_has_alpha_field;    // the program defines a field "alpha"

// Interpreter state read by the builtins.
extern int32_t pr_argc;              // arguments of the current builtin call
extern int32_t pr_trace;             // print each statement before it runs
extern progsfunction *pr_xfunction;  // the running function
extern int32_t pr_xstatement;        // the running statement

// The builtin table, indexed by builtin number.
using builtin_fn = void (*)();
extern builtin_fn *pr_builtins;
extern int32_t pr_numbuiltins;

// Registers the edict and profile commands and the program's variables.
void PR_Setup();
// Loads "progs.dat" onto the hunk and checks it; every fault is fatal.
void PR_LoadProgs();
// The checks and set-up of PR_LoadProgs over a file already in memory.
// The tables are copied onto the hunk; data may go once this returns.
void PR_LoadProgsFromMemory(const uint8_t *data, int32_t size);

// Runs function fnum to completion.
void PR_ExecuteProgram(int32_t fnum);
// The run-time error of the bytecode: prints the statement, the call stack
// and the message, then ends the server with Host_Error "Program error".
[[noreturn]] void PR_RaiseRunError(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Forgets every frame and saved local.  The run-time error, the host's
// error path and PR_LoadProgs call it, so an aborted run leaves nothing
// behind for the next one.
void PR_ResetStack();
int32_t PR_StackDepth();
int32_t PR_LocalsInUse();

// Strings the bytecode can see: offsets from pr_strings to texts inside
// the engine's heap block.  PR_GetString raises a run-time error for an
// offset outside that block or a text that runs off its end.
const char *PR_GetString(int32_t offset);
// As PR_GetString, but null for a bad offset (for prints of any value).
const char *PR_StringOrNull(int32_t offset);
// The offset of a text that lies inside the heap block; 0 for null.
int32_t PR_SetString(const char *text);

// Float view of a word, without breaking the aliasing rules.
inline float PR_WordFloat(const int32_t *word) {
  float f;
  __builtin_memcpy(&f, word, 4);
  return f;
}
inline void PR_SetWordFloat(int32_t *word, float f) { __builtin_memcpy(word, &f, 4); }

// Prints one statement as the trace does.
void PR_PrintStatement(const progsstatement *s);
// The "profile" command.
void PR_Profile_f();
