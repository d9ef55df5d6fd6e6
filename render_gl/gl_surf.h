// World surfaces, lightmaps, water, sky and dynamic lights of the GL
// renderer: the polygons and lightmap blocks built when a map starts, the
// passes that draw them, and the marks dynamic lights leave on them.
#pragma once

#include <cstdint>

#include "core/mathlib.h"

struct bspsurface;
struct bsptreenode;
#include "render_sw/r_entity.h"
struct dyn_light;
struct model;
struct texture;

// A polygon on the hunk: per vertex x, y, z, texture s, t and lightmap s,
// t (warped polygons keep the raw texture-axis dot products as s, t and no
// lightmap coordinates).
enum { GL_VERTEXSIZE = 7 };
struct gl_poly {
  gl_poly *next;   // the surface's next polygon
  gl_poly *chain;  // the lightmap block's chain this frame
  int32_t numverts;
  int32_t flags;  // the surface's
  float verts[4][GL_VERTEXSIZE];  // numverts of them
};
// A polygon of count vertices on the hunk.
gl_poly *GL_AllocPoly(int count);

// --- lightmaps (gl_surf) ---

enum {
  LIGHTMAP_BLOCKS = 256,
  LIGHTMAP_SIZE = 128,  // texels on a side of a block
  LIGHTMAP_MAX_BYTES = 4,
};

// The changed rows and columns of a block since its last upload; empty is
// (128, 128, 0, 0).
struct lightmap_rect {
  uint8_t l, t, w, h;
};

struct lightmap_block {
  int32_t modified;
  lightmap_rect rect;
  gl_poly *polys;  // to blend this frame
};
extern lightmap_block lightmap_blocks[LIGHTMAP_BLOCKS];
extern int32_t lightmap_columns[LIGHTMAP_BLOCKS][LIGHTMAP_SIZE];
extern uint8_t lightmap_texels[LIGHTMAP_BLOCKS * LIGHTMAP_SIZE * LIGHTMAP_SIZE * LIGHTMAP_MAX_BYTES];
extern int32_t lightmap_texture_base;  // 0 until reserved
extern int32_t lightmap_format, lightmap_bytes;
extern int32_t c_world_polys, c_brush_polys, c_colinear_removed;

// Room for a w x h lightmap: the block and the position in it; fatal
// "AllocBlock: full" when no block has room.
int AllocBlock(int w, int h, int *x, int *y);
// The format from the command line (-lm_1, -lm_a, -lm_i, -lm_2, -lm_4).
void GL_ChooseLightmapFormat();
// Writes the surface's lightmap at dest, rows stride bytes apart.
void R_BuildLightmap(bspsurface *surf, uint8_t *dest, int stride);
void GL_CreateSurfaceLightmap(bspsurface *surf);
// The surface's polygon from its edges, collinear vertices removed unless
// gl_keeptjunctions is set.
void R_BuildSurfacePolygon(model *mod, bspsurface *surf);
// A new map: every lightmap and polygon of the precached brush models.
void GL_PrepareLightmaps();

// --- world drawing (gl_surf) ---

extern int32_t mirror_active;
extern plane *mirror_plane;
extern bspsurface *sky_chain, *water_chain;

void R_MarkVisibleLeaves();
void R_DrawWorld();
void R_DrawBrushEntity(client_entity *ent);
void R_RenderBrushPoly(bspsurface *surf);
void R_DrawSequentialPoly(bspsurface *surf);
void R_BlendLightmaps();
texture *R_TextureAnimation(texture *base);
void GL_BeginMultitexture();
void GL_EndMultitexture();
void GL_DrawPoly(const gl_poly *p);

// --- water and sky (gl_warp) ---

extern float turb_sin_table[256];
extern int32_t solid_sky_texture, alpha_sky_texture;

// Cuts a sky or turbulent surface of the model being loaded into polygons
// of at most gl_subdivide_size on each axis.
void GL_DivideWarpSurface(bspsurface *surf);
void GL_SubdividePolygon(int count, float *verts);
// The two sky layers from a 256 x 128 sky texture (a texture record with
// its pixels behind it).
void R_InitSky(texture *tx);
void GL_DrawWaterPolys(const bspsurface *surf);
void GL_DrawSkyPolys(const bspsurface *surf);
void R_DrawBothSkyLayers(const bspsurface *surf);
void R_DrawSkyChain(bspsurface *chain);
void R_DrawWaterSurfaces();

// --- dynamic lights (gl_light) ---

extern int32_t dlight_frame_mark;

void R_MarkLitSurfaces(dyn_light *light, int bit, bsptreenode *node);
void R_FlashBlendAll();
// The light level of the world under a point, 255 without light data.
int R_SampleLight(const vec_xyz point);
void R_AddFlashToBlend(float r, float g, float b, float a);
