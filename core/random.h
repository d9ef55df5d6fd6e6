// The runtime's pseudo-random generator: 15-bit values from one seeded
// sequence, so that a run (and a test) that seeds it is repeatable.
#pragma once

#include <cstdint>

enum { RANDOM_MAX = 0x7fff };

// 0..RANDOM_MAX.
int Sys_Random();
void Sys_SeedRandom(uint32_t seed);
