// progasm: assembles program text files into a progs.dat.
//
//   progasm [-n] -o <output> <source>...
//
// The sources are read in order after the built-in prelude (left out with
// -n).  Errors go to stderr as "file:line: message" and the exit status is 1.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tools/progasm/progasm.h"

static int Usage() {
  fprintf(stderr, "usage: progasm [-n] -o <output> <source>...\n");
  return 2;
}

int main(int argc, char **argv) {
  std::string output;
  pa_options options;
  std::vector<pa_source> sources;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (a == "-n") {
      options.with_prelude = false;
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else {
      std::ifstream in(a, std::ios::binary);
      if (!in) {
        fprintf(stderr, "progasm: can't read %s\n", a.c_str());
        return 1;
      }
      std::ostringstream text;
      text << in.rdbuf();
      size_t slash = a.find_last_of('/');
      sources.push_back({slash == std::string::npos ? a : a.substr(slash + 1), text.str()});
    }
  }
  if (output.empty() || sources.empty()) return Usage();
  std::vector<uint8_t> bytes;
  std::vector<std::string> errors;
  if (!PA_Assemble(sources, options, &bytes, &errors)) {
    for (auto &e : errors) fprintf(stderr, "%s\n", e.c_str());
    return 1;
  }
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), (std::streamsize)bytes.size());
  out.close();
  if (!out) {
    fprintf(stderr, "progasm: can't write %s\n", output.c_str());
    std::remove(output.c_str());
    return 1;
  }
  return 0;
}
