// Test hooks of the stand-in's IPX driver.
#pragma once

#include <cstdint>

// The next send completes with this code (FEh: lost route, or any
// other); -1 takes the hook back.
void ipx_standin_next_send_completion(int code);
// Get-local-target fails for the 6-byte node while refuse is set.
void ipx_standin_refuse_target(const uint8_t *node, bool refuse);
