// Renderer front end, efrags and particles: what the rest of the engine
// reads from it and calls.
#pragma once

#include <cstdint>

struct texture;

void R_Setup();
// Draws the view described by r_viewdef into the frame buffer.
void R_RenderView();
// Marks the faces the live dynamic lights reach (before each R_RenderView).
void R_ApplyDynamicLights();
// The checkerboard texture that stands in for missing map textures.
void R_BuildNoTexture();
extern texture *r_notexture_mip;
// Builds the two sky layers from a 256 x 128 sky texture.
void R_SplitSkyLayers(texture *tx);
// Bytes per pixel of the drawing code (1, or 2 for 16-bit colour), and the
// palette in that 16-bit form.
extern int r_pixbytes;
extern uint16_t r_palette_16bit[256];

struct client_entity;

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
