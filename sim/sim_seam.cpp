// Seam for the server until it is built: no level runs, and edicts are
// never linked into the world.
#include "sim/server.h"

serverstate sv;
serverclients svs;

void SV_LinkEdict(edict *, bool) {}
void SV_UnlinkEdict(edict *) {}
