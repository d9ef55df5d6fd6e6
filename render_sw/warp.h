// The sine tables of the turbulent surfaces and the under-water warp, the
// two sky layers, and their drawers.
#pragma once

#include <cstdint>

enum { WARP_TABLE_SIZE = 2168, WARP_CYCLE = 128 };

// turb_table: 16.16 texel offsets 0..16 about 8; warp_table: 0..6 pixels.
// Both are near-periodic over 128 entries, with room for an index that
// starts anywhere in the first 128 and runs over 2040 columns.
extern int32_t turb_table[WARP_TABLE_SIZE];
extern int32_t warp_table[WARP_TABLE_SIZE];
void R_BuildWarpTables();
