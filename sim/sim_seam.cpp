// Seam for the server until it is built: no level runs and monsters do
// not move.
#include "sim/pr_builtins.h"
#include "sim/server.h"

serverstate sv;
serverclient_table serverclients;
clientslot *host_client;

bool SV_HasGroundUnder(edict *) { return false; }
bool SV_MonsterStep(edict *, const float *, bool) { return false; }
void PF_MoveToGoal() {}
