// Seam for the wavetable and PCI sound drivers, music streaming and CD
// audio until they are built: no card found, no music.
#include "sound/cdaudio.h"
#include "sound/snd_local.h"
#include "sound/sound.h"

int GUS_Init() { return 0; }
int GUS_ReadPosition() { return 0; }
void GUS_Shutdown() {}
void GUS_ClearDmaBuffer() {}
int PCI_Init() { return 0; }
int PCI_ReadPosition() { return 0; }
void PCI_Shutdown() {}

void S_OggInit() {}
void S_OggShutdown() {}
void S_OggRestart() {}
void S_UpdateOggStream() {}
void S_WavInit() {}
void S_WavShutdown() {}
void S_WavRestart() {}
void S_UpdateWavStream() {}
void S_HaltMusic() {}
void S_PlayWavTrack(const char *, const char *) {}
void S_PlayOggTrack(const char *, const char *) {}

void CDAudio_Play(uint8_t, int) {}
void CDAudio_Halt() {}
void CDAudio_Suspend() {}
void CDAudio_Continue() {}
void CDAudio_Init() {}
void CDAudio_Poll() {}
void CDAudio_Teardown() {}
