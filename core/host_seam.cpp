// Seam for the host until it is built: the error paths only abandon the
// frame; there is nothing to tear down yet.
#include "core/host.h"

#include <cstdarg>

void Host_Error(const char *, ...) { throw host_abort{false}; }

void Host_EndGame(const char *, ...) { throw host_abort{true}; }

void Host_Teardown() {}
