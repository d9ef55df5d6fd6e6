// Seam for the wavetable and PCI sound drivers until they are built: no
// card found.
#include "sound/snd_local.h"
#include "sound/sound.h"

int GUS_Init() { return 0; }
int GUS_ReadPosition() { return 0; }
void GUS_Shutdown() {}
void GUS_ClearDmaBuffer() {}
int PCI_Init() { return 0; }
int PCI_ReadPosition() { return 0; }
void PCI_Shutdown() {}

