// Seam for the sound front end, music streaming and CD audio until they
// are built: silent.
#include "sound/cdaudio.h"
#include "sound/sound.h"

void S_LocalSound(const char *) {}
void S_BrowserSound(const char *) {}
void S_RetainSound(const char *) {}
sfx_t *S_PrepareSound(const char *) { return nullptr; }
void S_PreloadBegin() {}
void S_PreloadEnd() {}
void S_EmitSound(int, int, sfx_t *, const float *, float, float) {}
void S_CancelSound(int, int) {}
void S_SpawnStaticSound(sfx_t *, const float *, float, float) {}
void S_CancelAllSounds(int) {}
void S_HaltMusic() {}
void S_PlayWavTrack(const char *, const char *) {}
void S_PlayOggTrack(const char *, const char *) {}
void CDAudio_Play(uint8_t, int) {}
void CDAudio_Halt() {}
void CDAudio_Suspend() {}
void CDAudio_Continue() {}
void S_Setup() {}
void S_RunFrame(const float *, const float *, const float *, const float *) {}
void S_Teardown() {}
void CDAudio_Init() {}
void CDAudio_Poll() {}
void CDAudio_Teardown() {}
void S_FeedMixer() {}
void S_ClearBuffer() {}
