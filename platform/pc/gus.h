// The stand-in's wavetable card: its own sample memory (DRAM), 32 voices
// that loop over it at their programmed frequency, and a DMA channel that
// copies host memory into the DRAM.  Its settings (STANDIN_GUS,
// STANDIN_GUS_BASE, STANDIN_GUS_DMA, STANDIN_GUS_RAM, and for the codec of
// the later cards STANDIN_GUS_CODEC and STANDIN_GUS_CODEC_DMA) are read at
// boot; the card is absent by default, since the Sound Blaster is present
// then.  What its voices and its codec play goes to the host audio output.
#pragma once

// Takes the settings again: the card as it was is removed, reset, and put
// in (when STANDIN_GUS is 1) as they now say.
void pc_gus_configure();

// Test hook: a codec that never leaves its initialisation (its index port
// keeps the INIT bit) or never ends its calibration.
enum class pc_gus_codec_fault { none, stuck_in_init, never_calibrated };
void pc_gus_set_codec_fault(pc_gus_codec_fault fault);
