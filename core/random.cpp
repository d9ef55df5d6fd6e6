// A linear congruential sequence; the 15 bits above the low 16 are the
// best mixed ones it has.
#include "core/random.h"

static uint32_t random_state = 1;

int Sys_Random() {
  random_state = random_state * 1103515245u + 12345u;
  return static_cast<int>((random_state >> 16) & RANDOM_MAX);
}

void Sys_SeedRandom(uint32_t seed) { random_state = seed; }
