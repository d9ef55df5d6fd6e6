// View effects and view set-up, and the chase camera.
#pragma once

void V_Startup();
void Chase_RegisterCvars();
// svc_damage: armor and blood taken and the point they came from.
void V_ReadDamage(int armor, int blood, const float *from);
// Automatic pitch centring.
void V_StartCentering();
void V_StopCentering();
// The view roll for a velocity seen from angles: cl_rollangle at
// cl_rollspeed or more sideways, in proportion below it (the server rolls
// players by it too).
float V_RollFromVelocity(const float angles[3], const float velocity[3]);
// The 3D view and the crosshair (the screen update's step).
void V_ComposeView();
// The palette colour shifts of this frame, loaded when they changed.
void V_RefreshPalette();
