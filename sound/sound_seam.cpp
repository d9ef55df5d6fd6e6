// Seam for the sound front end and CD audio until they are built: silent.
#include "sound/cdaudio.h"
#include "sound/sound.h"

void S_LocalSound(const char *) {}
void S_Setup() {}
void S_RunFrame(const float *, const float *, const float *, const float *) {}
void S_Teardown() {}
void CDAudio_Init() {}
void CDAudio_Poll() {}
void CDAudio_Teardown() {}
