// View effects and view set-up, and the chase camera.
#pragma once

#include <cstdint>

#include "render_sw/vid.h"

// The view the renderer draws: the screen sets the rectangles and the field
// of view, the view module the eye and its angles, the renderer derives the
// rest when it sets up a frame.
struct view_def {
  pixelrect vrect;        // the view in the frame buffer
  pixelrect alias_vrect;  // the alias-model view (scaled by the model scale)
  int32_t vrect_right, vrect_bottom;
  int32_t alias_vrect_right, alias_vrect_bottom;
  float vrect_right_edge;  // right - 0.99
  float fvrect_x, fvrect_y;
  float fvrect_x_adj, fvrect_y_adj;  // minus 0.5
  int32_t vrect_x_adj_shift20, vrect_right_adj_shift20;  // (v << 20) + (1 << 19) - 1
  float fvrect_right_adj, fvrect_bottom_adj;
  float fvrect_right, fvrect_bottom;
  float hfov_scale;  // 2 * tan(fov_x / 2)
  float x_center, y_center;
  float origin[3];
  float angles[3];  // pitch, yaw, roll
  float fov_x, fov_y;
  int32_t ambient_light;
};
extern view_def r_viewdef;

// A colour flash of the view (contents, damage, bonus, powerup).
struct color_shift {
  int32_t destcolor[3];
  int32_t percent;  // 0..255
};

void V_Startup();
// A new level: no damage kick, no stair step in progress.
void V_ResetView();
void Chase_RegisterCvars();
// chase_active is on: the view set-up ends with Chase_PlaceCamera.
bool Chase_Active();
// Moves r_viewdef's eye behind and above the player and aims its pitch at
// the point the player looks at.
void Chase_PlaceCamera();
// The end of the segment start..end traced through the client's world
// (hull 0, no entities).
void Chase_ClipLine(const float start[3], const float end[3], float impact[3]);
// svc_damage: armor and blood taken and the point they came from.
void V_ReadDamage(int armor, int blood, const float *from);
// Automatic pitch centring.
void V_StartCentering();
void V_StopCentering();
// The view roll for a velocity seen from angles: cl_rollangle at
// cl_rollspeed or more sideways, in proportion below it (the server rolls
// players by it too).
float V_RollFromVelocity(const float angles[3], const float velocity[3]);
// The walking bob of the eye this frame.
float V_BobOffset();
// 1 once after gamma changed: the table is rebuilt and the screen redraws
// everything.
int V_GammaChanged();
const uint8_t *V_GammaTable();
// The local player of a listen game has noclip on.
bool V_NoclipInUse();
// The contents shift for the contents of the eye's leaf (the renderer calls
// it each view).
void V_ApplyContentsTint(int contents);
// Every frame from the screen update: fills r_viewdef and draws the 3D view
// and the crosshair.
void V_ComposeView();
// Every frame from the screen update: fades the flashes and hands a new
// palette to the video driver when a shift or the gamma changed.
void V_RefreshPalette();
// GL: the colour shifts as one colour over the view (view_blend).
void V_ComputeBlend();
// The powerup shift from the item bits (none with v_contentblend 0).
void V_PowerupTint();
