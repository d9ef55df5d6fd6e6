// The bytecode machine.
#pragma once

void PR_Setup();
// The progs global frame time of the next server frame.
void PR_SetFrameTime(float seconds);
