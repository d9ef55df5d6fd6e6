// Test hooks of the DOS TCP/IP driver's devices (ETHDEV27, UDP-IP10).
#pragma once

#include <cstddef>
#include <cstdint>

// Closes every handle and forgets the hooks below.
void bwtcp_standin_reset();
// The next call of the function (AX for IOCTL, e.g. 4403h; AH << 8 for the
// others, e.g. 3E00h; 0 any) on the handle (-1 any, an open too) fails with
// carry set and the error character in AL.  Calls queue in order.
void bwtcp_standin_fail_next(uint16_t function, int handle, uint8_t error);
// A receive record, as the device writes them, that the handle's next
// read returns (cut to the count asked) before any datagram; false for a
// handle that is not an open socket.
bool bwtcp_standin_inject(int handle, const uint8_t *record, size_t size);
int bwtcp_standin_open_handles();
