// Mouse, joystick and the external control device.
#pragma once

void IN_Setup();
// Their buttons become key events, once per host frame.
void IN_PollButtons();
void IN_Close();
