// Renderer front end, efrags and particles: what the rest of the engine
// reads from it and calls.
#pragma once

#include <cstdint>

#include "render_sw/vid.h"

struct texture;

void R_Setup();
// Draws the view described by r_viewdef into the frame buffer.
void R_RenderView();
// Marks the faces the live dynamic lights reach (before each R_RenderView).
void R_ApplyDynamicLights();
// The checkerboard texture that stands in for missing map textures.
void R_BuildNoTexture();
extern texture *r_notexture_mip;
// Builds the two sky layers from a 256 x 128 sky texture (front layer
// left, back layer right); another size is skipped with a warning and the
// sky drawn as colour 0.
void R_SplitSkyLayers(texture *tx);
// Bytes per pixel of the drawing code (1, or 2 for 16-bit colour), and the
// palette in that 16-bit form.
extern int r_pixbytes;
extern uint16_t r_palette_16bit[256];

#include "render_sw/r_entity.h"

// A new map: the world model of cl is known.
void R_PrepareMap();
// Links a static entity into the world's leaves.
void R_AttachEfrags(client_entity *ent);
// Removes an entity that lost its model from the leaves.
void R_UnlinkEfrags(client_entity *ent);
// The server's particle effect.
void R_EmitParticleEffect(const float *origin, const float *direction, int color, int count);
// A trail of the given type (0..6) from start to end.
void R_TrailParticles(const float *start, const float *end, int type);
// The particle field around an entity.
void R_NormalShellParticles(client_entity *ent);
// The command r_restart.
void R_Rebuild_f();
void R_FreeDynamicEdges();
void D_ResetSurfaceCache();
// The last rendered view: origin and forward, right and up vectors.
extern float r_origin[3], vpn[3], vright[3], vup[3];

// Fits the view rectangle into the full screen above the status bar's
// lines for viewsize, the intermission and lcd_x.
void R_FitViewRect(const pixelrect &full, pixelrect *out, int statusbar_lines);
// The screen size changed: the view rectangle and the projection again.
void R_SetViewGeometry(const pixelrect &full, int statusbar_lines, float pixel_aspect);

// The 16-bit depth buffer, at the start of the video block.
extern uint16_t *d_pzbuffer;
// Surface cache: its size for a resolution (asked before a mode set), and
// its area in the video block after each mode set.
int D_SurfaceCacheSize(int width, int height);
void D_StartSurfaceCache(uint8_t *buffer, int size);
// Set when the surface cache thrashed this frame.
extern int32_t r_cache_thrash;

// The finished frame from the linear back buffer (rows vid.row_stride
// apart) into the four planes of the screen page: width a multiple of 16,
// height even.
void D_CopyToModeX(const uint8_t *source);
// height rows of width bytes (a multiple of 4) as 32-bit words.
void D_CopyRect(const uint8_t *source, uint8_t *destination, int width, int height,
                int source_stride, int destination_stride);
