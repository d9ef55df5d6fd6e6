// The two 8237 DMA controllers as the devices on their channels see them.
// Channels 0-3 move bytes (ports 00h-0Fh), channels 4-7 move words (ports
// C0h-DEh); the page registers sit at 80h-8Fh.  A device moves data when
// it likes (from simulated time); the program sees the current address and
// count as the device leaves them.
#pragma once

#include <cstddef>
#include <cstdint>

// The device on a channel (0-7), or none with null.  Its sync runs before
// the program reads or changes any register of that channel's controller,
// so that the device first catches up with the time that has passed.
void pc_dma_attach(int channel, void (*sync)());

// Moves up to units transfer units (bytes on channels 0-3, words on 4-7)
// from memory into out, as a memory-to-device transfer.  Returns how many
// moved: none while the channel is masked or programmed for another
// direction, and the transfer stops at its terminal count unless it
// auto-initialises.  *terminal, when given, tells whether the count ran
// out during the call.
size_t pc_dma_read(int channel, uint8_t *out, size_t units, bool *terminal = nullptr);
