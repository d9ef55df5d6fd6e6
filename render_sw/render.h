// Renderer front end, efrags and particles: what the client calls.
#pragma once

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
