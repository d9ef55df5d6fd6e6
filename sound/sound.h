// Sound front end.
#pragma once

// Plays a sound at full volume for the local player.
void S_LocalSound(const char *name);
