// Seam for the wavetable sound driver until it is built: no card found.
#include "sound/snd_local.h"
#include "sound/sound.h"

int GUS_Init() { return 0; }
int GUS_ReadPosition() { return 0; }
void GUS_Shutdown() {}
void GUS_ClearDmaBuffer() {}

