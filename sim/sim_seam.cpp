// Seam for the server, the bytecode machine and the models until they are
// built: no level runs.
#include "sim/model.h"
#include "sim/progs.h"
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
void PR_Setup() {}
void PR_SetFrameTime(float) {}
void Mod_Setup() {}
void Mod_ResetAll() {}
