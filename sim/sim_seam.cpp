// Seam for the server until it is built: no level runs and monsters do
// not move.
#include "sim/pr_builtins.h"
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

bool SV_HasGroundUnder(edict *) { return false; }
bool SV_MonsterStep(edict *, const float *, bool) { return false; }
void PF_MoveToGoal() {}
