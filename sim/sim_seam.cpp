// Seam for the server until it is built: no level runs.
#include "sim/model.h"
#include "sim/server.h"

serverstate sv;

void Mod_MarkUsed(const char *) {}
model *Mod_LoadByName(const char *, int) { return nullptr; }
