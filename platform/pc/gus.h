// The stand-in's wavetable card: its own sample memory (DRAM), 32 voices
// that loop over it at their programmed frequency, and a DMA channel that
// copies host memory into the DRAM.  Its settings (STANDIN_GUS,
// STANDIN_GUS_BASE, STANDIN_GUS_DMA, STANDIN_GUS_RAM) are read at boot; the
// card is absent by default, since the Sound Blaster is present then.
#pragma once

// Takes the settings again: the card as it was is removed, reset, and put
// in (when STANDIN_GUS is 1) as they now say.
void pc_gus_configure();
