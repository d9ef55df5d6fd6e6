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


void CDAudio_Play(uint8_t, int) {}
void CDAudio_Halt() {}
void CDAudio_Suspend() {}
void CDAudio_Continue() {}
void CDAudio_Init() {}
void CDAudio_Poll() {}
void CDAudio_Teardown() {}
