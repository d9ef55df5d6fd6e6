// Shared set-up of the file-format fuzzers: a heap, a scratch game
// directory on the search path, and a fatal error that returns to the
// fuzzer instead of ending the process.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/sys.h"
#include "core/zone.h"

struct fuzz_fatal {};

inline void FuzzThrowFatal(const char *) { throw fuzz_fatal{}; }

// The scratch directory (once per process), already the game directory.
inline const std::string &FuzzGameDir() {
  static std::string dir = [] {
    static std::vector<uint8_t> heap(32 << 20);
    Memory_Init(heap.data(), static_cast<int>(heap.size()));
    Sys_SetFatalTrap(FuzzThrowFatal);
    char tmpl[] = "/tmp/fuzzfsXXXXXX";
    std::string d = mkdtemp(tmpl);
    COM_AddSearchDir(d.c_str());
    return d;
  }();
  return dir;
}

// Writes the input as name inside the scratch directory; returns its path.
inline std::string FuzzWrite(const char *name, const uint8_t *data, size_t size) {
  std::string path = FuzzGameDir() + "/" + name;
  FILE *f = std::fopen(path.c_str(), "wb");
  if (f) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  return path;
}
