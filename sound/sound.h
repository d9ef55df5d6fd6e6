// Sound front end.
#pragma once

// Plays a sound at full volume for the local player.
void S_LocalSound(const char *name);

void S_Setup();
// Mixes ahead with the listener at origin facing forward.
void S_RunFrame(const float *origin, const float *forward, const float *right, const float *up);
void S_Teardown();
