// Prediction: the own player replayed from its last confirmed state
// through every command sent since, other players moved ahead of their
// last state, and the view placed for the client time.
#pragma once

#include "bvclient/bv_ents.h"

extern predicted_player predicted_players[MAX_CLIENTS];

// One command step from `from` into `to` (split in two halves above 50 ms).
void CL_SimulateCmd(const playerinfo *from, playerinfo *to, const movecmd *cmd, int spectator);
void CL_PredictMove();
void CL_RegisterPredictionVars();

// The render lists of this and the previous frame (bv_ents.cpp).
extern render_entity *cl_visedicts, *cl_oldvisedicts;
extern int32_t cl_numvisedicts, cl_oldnumvisedicts;
void CL_SetSolidPlayers(int playernum);
void CL_NewDlight(int key, float x, float y, float z, float radius, float time, int type);
void CL_AddFlagModels(const render_entity *ent, int team);
