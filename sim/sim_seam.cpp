// Seam for the server until it is built: no level runs.
#include "sim/server.h"

serverstate sv;
clientslot *host_client;

void SV_Setup() {}
void SV_ResetDatagram() {}
void Host_CheckForNewClients() {}
void SV_SendAllClients() {}
void SV_ClientDisconnected() {}
void SpawnServer(const char *) {}
void SV_StoreSpawnParms() {}
void SV_EmitClientData(edict *, sizebuf *) {}
