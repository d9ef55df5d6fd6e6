// Seam for the host until it is built: the error paths only abandon the
// frame; there is nothing to tear down yet and no client to print to.
#include "core/host.h"

#include <cstdarg>

int32_t host_initialized;
double host_realclock;
double host_delta;

void Host_Error(const char *, ...) { throw host_abort{false}; }

void Host_EndGame(const char *, ...) { throw host_abort{true}; }

void Host_Teardown() {}

void Host_PrintToAll(const char *, ...) {}

void Host_StuffText(const char *, ...) {}

void Host_FreeLevelMemory() {}

void Host_RemoveClient(int) {}
