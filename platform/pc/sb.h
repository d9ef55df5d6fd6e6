// The stand-in's Sound Blaster compatible card: the DSP and mixer at its
// base port, its interrupt line, an 8-bit and (with DSP version 4) a 16-bit
// DMA channel.  Its settings (STANDIN_SB, STANDIN_SB_BASE, STANDIN_SB_IRQ,
// STANDIN_SB_DMA, STANDIN_SB_HDMA, STANDIN_SB_VERSION) are read at boot.
#pragma once

// Takes the settings again: the card as it was is removed, reset, and put
// in (unless STANDIN_SB is 0) as they now say.
void pc_sb_configure();
// Test hook: the DSP stops answering (+0Ch reads busy, +0Eh never has
// data) until turned off again; pc_sb_configure does not change it.
void pc_sb_set_unresponsive(bool on);
