// Seam for the system layer until it is built: the fatal error path; the
// console hook does nothing yet.
#include "core/sys.h"

#include <cstdio>
#include <cstdlib>

#include "core/host.h"
#include "platform/dos/runtime.h"

static sys_fatal_trap fatal_trap;

void Sys_SetFatalTrap(sys_fatal_trap trap) { fatal_trap = trap; }

void Sys_Fatal(const char *format, ...) {
  char text[4096];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  if (fatal_trap) fatal_trap(text);
  Host_Teardown();
  std::fprintf(stderr, "Error: %s\n", text);
  std::exit(1);
}

void Sys_Echo(const char *, ...) {}

double Sys_Seconds() { return double(rt_uclock()) / 1193180.0; }
