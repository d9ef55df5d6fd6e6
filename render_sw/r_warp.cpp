// The sine tables shared by the turbulent surfaces and the under-water
// warp.
#include <cmath>

#include "render_sw/warp.h"

int32_t turb_table[WARP_TABLE_SIZE];
int32_t warp_table[WARP_TABLE_SIZE];

// Every entry from the formula in double precision: the step uses 3.14159,
// so the tables only nearly repeat after 128 entries and none is copied.
void R_BuildWarpTables() {
  for (int i = 0; i < WARP_TABLE_SIZE; i++) {
    double x = i * 3.14159 * 2 / 128;
    turb_table[i] = static_cast<int32_t>(std::sin(x) * 8 * 65536 + 524288);
    warp_table[i] = static_cast<int32_t>(std::sin(x) * 3 + 3);
  }
}
