// What both renderers share of the software renderer's light and entity
// bookkeeping (the GL program builds these files too).
#pragma once

#include <cstdint>

#include "core/mathlib.h"

struct bsptreenode;
struct efrag;

// Light-style values of this frame (256 is normal light), from the
// client's style patterns at the client time.
extern int32_t d_lightstylevalue[256];
void R_CycleLightStyles();

// The light of the first lit face the segment start..end crosses below
// node, -1 when it crosses none.  Every face plane crossed is kept as
// r_lightplane, with the crossing in r_lightspot.
int R_SampleLightNode(bsptreenode *node, const vec_xyz start, const vec_xyz end);
extern vec_xyz r_lightspot;
extern const plane *r_lightplane;

// The renderer's frame count: an entity joins the visible list once a frame.
extern int32_t render_frame;
// Adds the entities linked into a visible leaf to the visible list.
void R_StoreEfrags(efrag **list);
