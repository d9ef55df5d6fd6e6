// Input buttons and the keyboard's turning of the view, shared by both
// clients.
#pragma once

#include <cstdint>

struct cvar;

enum { BUTTON_HELD = 1, BUTTON_WENT_DOWN = 2, BUTTON_WENT_UP = 4 };

struct button_state {
  int32_t keys[2];  // the keys holding it: 0 none, -1 typed at the console
  int32_t state;    // 1 held, 2 went down, 4 went up since the last read
};
extern button_state in_mlook, in_klook, in_left, in_right, in_forward, in_back, in_lookup,
    in_lookdown, in_moveleft, in_moveright, in_strafe, in_speed, in_use, in_jump, in_attack,
    in_up, in_down;
extern int32_t in_impulse;

void CL_RegisterButtons();
void CL_ButtonDown(button_state *b, const char *arg);
void CL_ButtonUp(button_state *b, const char *arg);
float CL_ButtonFraction(button_state *b);
void CL_TurnView();

// The speeds and turning rates the keys use; each client declares them.
extern cvar *cl_upspeed, *cl_forwardspeed, *cl_backspeed, *cl_sidespeed, *cl_movespeedkey, *cl_yawspeed,
    *cl_pitchspeed, *cl_anglespeedkey, *lookspring, *in_freelook;
