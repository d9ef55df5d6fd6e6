// Seam for the sound front end until it is built: silent.
#include "sound/sound.h"

void S_LocalSound(const char *) {}
