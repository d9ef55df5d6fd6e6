// Seam for the server until it is built: no level runs, and edicts are
// never linked into the world.
#include "sim/server.h"

serverstate sv;
clientslot *host_client;

void SV_Setup() {}
void SV_ResetDatagram() {}
void Host_CheckForNewClients() {}
void SV_ProcessClients() {}
void SV_Physics() {}
void SV_SendAllClients() {}
void SV_ClientDisconnected() {}
void SV_LinkEdict(edict *, bool) {}
void SV_UnlinkEdict(edict *) {}
