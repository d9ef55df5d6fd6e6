// Mouse, joystick and the external control device.
#pragma once

struct move_cmd;

void IN_Setup();
// Their buttons become key events, once per host frame.
void IN_PollButtons();
void IN_Close();
// Adds mouse, joystick and external moves to the move being built.
void IN_AccumulateMove(move_cmd *cmd);
