// Seam for the server's physics, monster movement and client input until
// they are built: nothing moves, no client message is read and the ideal
// pitch stays as it is.
#include "sim/pr_builtins.h"
#include "sim/server.h"

bool SV_HasGroundUnder(edict *) { return false; }
bool SV_MonsterStep(edict *, const float *, bool) { return false; }
void PF_MoveToGoal() {}
void SV_Physics() {}
void SV_ProcessClients() {}
void SV_ComputeIdealPitch(edict *) {}
void SV_ClientDisconnected() {}
