// The spectator camera: a spectator follows players on request (attack),
// the server is told whom to track, and the client places its own view
// inside the tracked player (chase camera) or at a free position nearby
// from which the player is visible (fly-by).
#pragma once

#include <cstdint>

#include "bvclient/client.h"

struct cvar;

enum { CAM_NONE = 0, CAM_TRACK = 1 };  // auto-camera states

enum { clc_tmove = 6 };  // the spectator's new position, three coordinates

extern int32_t cam_autocam;     // CAM_NONE free flight, CAM_TRACK tracking
extern int32_t cam_locked;      // a position (or the chase view) is established
extern int32_t cam_track;       // the tracked slot
extern float cam_desired_position[3];
extern double cam_lastgood;     // realtime the position was last found good
extern int32_t cam_oldbuttons;  // bit 0 attack held, bit 1 jump held
extern cvar *cl_hightrack, *cl_chasecam;

void Cam_RegisterVars();
// While the command is built: places the spectator's camera and view.
void Cam_Track(movecmd *cmd);
// After the command is finished: attack and jump choose whom to track.
void Cam_FinishMove(movecmd *cmd);
// Whether the weapon model is drawn, and whether a player's model is.
int Cam_DrawViewModel();
int Cam_DrawPlayer(int slot);
void Cam_Reset();
void Cam_Lock(int slot);
void Cam_Unlock();

// The parts of the search.
void VectorToAngles(const float vec[3], float angles[3]);
// The position along dir (replaced by it) and its distance, 9999 unusable.
float Cam_TryFlyby(const playerinfo *self, const playerinfo *player, float dir[3], int checkvis);
// 1 when a fly-by position was found (and the camera locked).
int Cam_InitFlyby(const playerinfo *self, const playerinfo *player, int checkvis);
void Cam_CheckHighTarget();
