// Assembler from the readable program text to progs.dat.
//
// A program is one or more source texts read in order.  The prelude (the
// fixed global and field words the engine addresses by position) is read
// first unless the caller asks otherwise.  Errors are reported as
// "file:line: message"; on any error no output is produced.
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
