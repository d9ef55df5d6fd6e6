// Assembler from the readable program text to progs.dat.
//
// A program is one or more source texts read in order.  The prelude (the
// fixed global and field words the engine addresses by position) is read
// first unless the caller asks otherwise.  Errors are reported as
// "file:line: message"; on any error no output is produced.
//
// Text form, one item per line, "//" starts a comment:
//
//   global <type> <name> [@word] [= value]   a global (saved when string,
//                                            float or entity)
//   const <type> <name> = value              a named constant word
//   field <type> <name> [@word]              an entity field; <name> is also
//                                            a global holding its word offset
//   set <global> = value                     initial value of a global
//   builtin <number> <name>(<type> <p>, ...) a builtin function
//   function <name>(<type> <p>, ...)         a bytecode function, up to "end"
//     local <type> <name>                    a local word (or three)
//     <label>:                               a jump target
//     <OPCODE> <operand>, ...                a statement
//     raw <number>, <a>, <b>, <c>            a statement given by numbers
//   end
//
// Types: void string float vector entity field function pointer.  A vector
// also defines <name>_x, <name>_y and <name>_z.  Operands are names of
// globals, fields, functions, parameters or locals, literals (a number,
// "text" or 'x y z'), labels where a statement jumps, or @n for globals
// word n.  Each opcode lists only the operands it uses: the three of
// arithmetic, comparisons, INDIRECT_* and ADDRESS; a and b of STORE_*,
// STOREP_* and STATE; a and c of NOT_*; a of CALLn; an optional a of DONE
// and RETURN; a and a label of IF and IFNOT; a label of GOTO.
//
// One name space holds globals, fields, constants and functions; parameters
// and locals may not reuse those names (so a savegame key never finds a
// local first).  Functions are numbered in the order they are declared,
// from 1; globals and locals take words from 92, fields from 101.  Equal
// literals share one word; strings take the escapes \n \t \" \\.  A body
// that does not end in RETURN, DONE or GOTO gets a DONE.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct pa_source {
  std::string name;  // shown in errors and stored as the functions' file name
  std::string text;
};

struct pa_options {
  bool with_prelude = true;
};

// Assembles the sources into the bytes of a progs.dat.  Returns false and
// fills errors when the input is wrong.
bool PA_Assemble(const std::vector<pa_source> &sources, const pa_options &options,
                 std::vector<uint8_t> *out, std::vector<std::string> *errors);

// The text of the prelude, built into the library.
extern const char *const PA_PreludeText;
