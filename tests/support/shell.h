// What a test runs in the shell to look at the engine's output from
// outside (ImageMagick, sha256sum).
#pragma once

#include <cstdio>
#include <string>

// The standard output of a shell command, empty when it cannot run.
inline std::string Shell(const std::string &command) {
  std::string out;
  if (FILE *p = popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  return out;
}
