// What the internet client's GL renderer adds to the shared one: the
// player skin textures of its 32 slots, the glow circle of coloured
// dynamic lights, the wobbling surfaces across the water line and the
// network graph.
#pragma once

#include <cstdint>

struct gl_poly;

enum { BV_PLAYER_TEXTURES = 32, FLASH_CIRCLE_POINTS = 17 };

// Texture number of the network graph image.
extern int netgraph_texture;
// Entry k: the sine and cosine of (16 - k) / 16 * 2 pi.
extern float flash_circle_sin[FLASH_CIRCLE_POINTS], flash_circle_cos[FLASH_CIRCLE_POINTS];
void R_InitFlashCircle();

// Whether a surface's polygon (by its copy of the surface flags) lies
// across the water line from the eye: drawn wobbling, without culling.
bool R_AcrossWaterLine(int flags);
// A vertex's place in the wobble at the real time: x and y swing by up to
// 8 units with the other coordinates.
void R_WobbledPosition(const float *v, float out[3]);
void GL_DrawWobblePoly(const gl_poly *p);
void GL_DrawWobbleLightmapPoly(const gl_poly *p);

// The 256 x 32 graph of the latency ring and the packet loss, above the
// status bar.
void R_DrawNetGraph();
// The graph image for the latency ring: 256 columns by 32 rows of palette
// indices, row 31 at the bottom.
void R_FillNetGraph(const int32_t ring[256], int outgoing_sequence, uint8_t image[32][256]);

// The spectator camera's say on the weapon model.
int Cam_DrawViewModel();
