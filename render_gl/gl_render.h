// The GL renderer's start-up, new-map step and utilities: its variables,
// the particle texture, the player skin textures and the timerefresh and
// envmap commands.  The shared renderer interface is render_sw/render.h.
#pragma once

#include <cstdint>

struct cvar;

extern cvar *r_norefresh, *r_lightmap, *r_fullbright, *r_drawentities, *r_drawviewmodel,
    *r_shadows, *r_mirroralpha, *r_wateralpha, *r_dynamic, *r_novis, *r_speeds, *r_gunfov,
    *gl_clear, *gl_texsort, *gl_cull, *gl_smoothmodels, *gl_affinemodels, *gl_polyblend,
    *gl_flashblend, *gl_playermip, *gl_nocolors, *gl_finish, *gl_keeptjunctions,
    *gl_doubleeys, *r_waterwarp, *gl_texturemode;
extern cvar *r_netgraph;  // the internet client's

extern int particle_texture;
// One number per player slot: 16, the internet client 32.
extern int player_texture_base;
extern int sky_texture_index, mirror_texture_index;  // world texture indexes; -1 none
extern int envmap_active;

// The translated skin of player slot p (colours or skin changed).
void R_TranslateSkin(int p);
// The parts of it: the colour translation of a player's colours (top
// colour in the high nibble, bottom in the low one), and the upload of a
// skin through a translation into slot p's texture.
void R_BuildPlayerTranslation(int colors, uint8_t translation[256]);
void R_UploadPlayerSkin(int p, const uint8_t *texels, int width, int height,
                        const uint8_t translation[256]);
