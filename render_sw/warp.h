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

struct scan_span;

// The sky's scroll time for this frame; the composite is due again.
void R_SetSkyTime();
// The composite of the two layers at this frame's scroll, at most once a
// frame and only when the scroll moved a whole texel.
void R_ComposeSky();
extern uint8_t r_sky_composite[128 * 256];
extern float r_sky_time;

// Span drawers of the sky and of turbulent surfaces (the latter from the
// texture d_source of d_source_width x d_source_height texels).
void D_DrawSkySpans(scan_span *spans);
void D_DrawTurbulentSpans(scan_span *spans);
extern int32_t d_source_height;
// The view drawn into the warp buffer onto the screen's view rectangle,
// waving.
void D_WarpView();
