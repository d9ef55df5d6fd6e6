// World surfaces and lightmaps.  A map's faces become polygons and their
// static light 128 x 128 lightmap blocks once, when the map starts; each
// frame the visible part of the tree is walked front to back, surfaces are
// chained by texture (or drawn one by one, multitextured when the ARB
// extension is there), and lightmaps rebuilt where styles or dynamic
// lights changed are uploaded a whole row range at a time before the
// blocks are blended over the textures.
#include <cmath>
#include <cstring>

#include "core/common.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "core/zone.h"
#include "render_gl/gl_render.h"
#include "render_gl/gl_scene.h"
#include "render_gl/gl_surf.h"
#include "render_gl/gl_texture.h"
#include "render_gl/gl_vid.h"
#include "render_sw/r_client.h"
#include "render_sw/r_shared.h"
#include "render_sw/render.h"
#include "sim/model.h"
#include "sim/world.h"
#if ENGINE_BVDOS
#include "render_gl/gl_bv.h"
#endif

// Light is rebuilt in a CPU copy of the blocks and reaches GL later: R_UpdateSurfaceLightmap
// writes texels and widens the block's changed rectangle, and UploadBlock sends those rows just
// before the block is drawn. At map start GL_PrepareLightmaps picks the format, places each
// lightmap and then builds the polygons, whose coordinates depend on that placement. Per frame,
// R_MarkVisibleLeaves stamps the tree that R_DrawWorld walks. R_DrawBrushEntity reuses the same
// drawing functions under its own matrix. The passes share modelorg, currententity and the
// per-block polygon chains, so each pass sets these before it draws a surface.
lightmap_block lightmap_blocks[LIGHTMAP_BLOCKS];
// The first free row in each column of each block, from 0 (empty) to 128 (full). AllocBlock raises
// these and nothing lowers them until the next map.
int32_t lightmap_columns[LIGHTMAP_BLOCKS][LIGHTMAP_SIZE];
// Sized for 4 bytes a texel, but blocks are packed at lightmap_bytes a texel, so offsets have to
// come from BlockTexels.
uint8_t lightmap_texels[LIGHTMAP_BLOCKS * LIGHTMAP_SIZE * LIGHTMAP_SIZE * LIGHTMAP_MAX_BYTES];
int32_t lightmap_texture_base;
int32_t lightmap_format = GL_LUMINANCE, lightmap_bytes = 1;
int32_t c_world_polys, c_brush_polys, c_colinear_removed;

int32_t mirror_active;
plane *mirror_plane;
// Filled by the world walk only when gl_texsort is off; otherwise sky and water hang on their
// texture's own chain.
bspsurface *sky_chain, *water_chain;

namespace {

// One surface's light: 3 words a texel is the room the accumulation of
// coloured light would take; one is used.
int32_t block_lights[LIGHTMAP_SIZE * LIGHTMAP_SIZE * 3];

// The origin starts past the last texel so that the first surface always lowers it, and zero width
// and height tell GrowRect that there is no far edge to keep yet.
constexpr lightmap_rect EMPTY_RECT = {LIGHTMAP_SIZE, LIGHTMAP_SIZE, 0, 0};

// Light is sampled every 16 texture units with a sample at both ends, so an extent of 32 gives 3
// samples.
int SurfaceSamplesWide(const bspsurface *s) { return (s->extents[0] >> 4) + 1; }
int SurfaceSamplesHigh(const bspsurface *s) { return (s->extents[1] >> 4) + 1; }

uint8_t *BlockTexels(int block) {
  return lightmap_texels + static_cast<size_t>(block) * LIGHTMAP_SIZE * LIGHTMAP_SIZE * lightmap_bytes;
}

// Adds the dynamic lights that marked the surface this frame.
void R_AddLightsToBlock(bspsurface *surf) {
  // Light falls off in texture space: each light is projected onto the surface's plane and its
  // distance to every sample is measured along the two texture axes.
  int smax = SurfaceSamplesWide(surf), tmax = SurfaceSamplesHigh(surf);
  const texmapping *tex = surf->texinfo;
  for (int i = 0; i < CL_MAX_DLIGHTS; i++) {
    // The bits are the ones passed to R_MarkLitSurfaces, one per light slot.
    if (!(static_cast<uint32_t>(surf->dlightbits) & (1u << (i & 31)))) continue;
    const dyn_light *l = &cl_dynlights[i];
    float dist = Vec3_Dot(l->origin, surf->plane->normal) - surf->plane->dist;
    // What is left of the radius once the light has reached the plane; a light on either side
    // counts, as the distance is taken without sign.
    float rad = l->radius - std::fabs(dist);
    float minlight = l->minlight;
    if (rad < minlight) continue;
    // From here minlight is a cut-off distance: samples farther out than this would receive less
    // than the light's minimum.
    minlight = rad - minlight;
    vec_xyz impact;
    for (int j = 0; j < 3; j++) impact[j] = l->origin[j] - surf->plane->normal[j] * dist;
    float local0 = Vec3_Dot(impact, tex->vecs[0]) + tex->vecs[0][3] - surf->texturemins[0];
    float local1 = Vec3_Dot(impact, tex->vecs[1]) + tex->vecs[1][3] - surf->texturemins[1];
    int32_t *bl = block_lights;
    for (int t = 0; t < tmax; t++) {
      int td = static_cast<int>(local1 - t * 16);
      if (td < 0) td = -td;
      for (int s = 0; s < smax; s++, bl++) {
        int sd = static_cast<int>(local0 - s * 16);
        if (sd < 0) sd = -sd;
        // A cheap length without a square root: the longer side plus half the shorter. For 32 and
        // 16 it gives 40, where the true length is about 35.8.
        int distance = sd > td ? sd + (td >> 1) : td + (sd >> 1);
        // Scaled by 256 to match style-scaled samples. With rad 100 and distance 40 this adds 60 *
        // 256 = 15360, which the final shift by 7 turns into 120.
        if (distance < minlight) *bl += static_cast<int32_t>((rad - distance) * 256);
      }
    }
  }
}

// Grows the block's changed rectangle to hold the surface's lightmap.
void GrowRect(lightmap_rect *r, const bspsurface *surf) {
  int smax = SurfaceSamplesWide(surf), tmax = SurfaceSamplesHigh(surf);
  // The far edge must stay put when the near edge moves, so the size grows by the same amount.
  // Rows 20 to 22 (t 20, h 3) joined by a surface at row 4 become t 4, h 19, still ending before
  // row 23. An empty rectangle skips this and gets its size from the last two tests.
  if (surf->light_t < r->t) {
    if (r->h) r->h = static_cast<uint8_t>(r->h + r->t - surf->light_t);
    r->t = static_cast<uint8_t>(surf->light_t);
  }
  if (surf->light_s < r->l) {
    if (r->w) r->w = static_cast<uint8_t>(r->w + r->l - surf->light_s);
    r->l = static_cast<uint8_t>(surf->light_s);
  }
  if (r->w + r->l < surf->light_s + smax) r->w = static_cast<uint8_t>(surf->light_s - r->l + smax);
  if (r->h + r->t < surf->light_t + tmax) r->h = static_cast<uint8_t>(surf->light_t - r->t + tmax);
}

// Uploads the rows of the block that changed, when any did.
void UploadBlock(int block) {
  lightmap_block *b = &lightmap_blocks[block];
  // The caller must have bound this block's texture, since the upload goes to whatever is bound.
  if (!b->modified) return;
  b->modified = 0;
  const lightmap_rect &r = b->rect;
  // Full-width rows are sent because the source rows are a whole block wide; a narrower rectangle
  // would need a separate row length set in GL. The rectangle's l and w are therefore not used
  // here.
  gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, r.t, LIGHTMAP_SIZE, r.h, lightmap_format, GL_UNSIGNED_BYTE,
                     BlockTexels(block) + r.t * LIGHTMAP_SIZE * lightmap_bytes);
  // r refers to this same rectangle, so it can be emptied only after the upload has read it.
  b->rect = EMPTY_RECT;
}

// Queues the surface's polygon for its block's pass and rebuilds its
// lightmap when a style value changed or a dynamic light lit it this
// frame or the last.
void R_UpdateSurfaceLightmap(bspsurface *surf) {
  c_brush_polys++;
  // Sky and turbulent surfaces were given no place in a block, so their lightmap fields must not
  // be used.
  if (surf->flags & (SURF_DRAWSKY | SURF_DRAWTURB)) return;
  lightmap_block *b = &lightmap_blocks[surf->lightmaptexturenum];
  surf->polys->chain = b->polys;
  b->polys = surf->polys;

  // cached_dlight is set when the last build included a dynamic light. It forces one more build
  // after the light has gone, which removes its glow from the texels.
  bool rebuild = surf->dlightframe == render_frame || surf->cached_dlight;
  // Style 255 ends the list. cached_light holds the style values used by the last build, so
  // unchanged styles cost only this comparison.
  for (int maps = 0; maps < MAX_LIGHTSTYLES_PER_FACE && surf->styles[maps] != 255 && !rebuild; maps++)
    if (d_lightstylevalue[surf->styles[maps]] != surf->cached_light[maps]) rebuild = true;
  if (!rebuild || !r_dynamic->number) return;
  b->modified = 1;
  GrowRect(&b->rect, surf);
  int stride = LIGHTMAP_SIZE * lightmap_bytes;
  R_BuildLightmap(surf, BlockTexels(surf->lightmaptexturenum) + surf->light_t * stride + surf->light_s * lightmap_bytes,
                  stride);
}

// coord is the offset of the s, t pair in each vertex: 3 for the texture, 5 for the lightmap. The
// position is the first three floats.
void PolyVertices(const gl_poly *p, int coord) {
  gl.glBegin(GL_POLYGON);
  const float *v = p->verts[0];
  for (int i = 0; i < p->numverts; i++, v += GL_VERTEXSIZE) {
    gl.glTexCoord2f(v[coord], v[coord + 1]);
    gl.glVertex3fv(v);
  }
  gl.glEnd();
}

// Needed before each pass queues surfaces; polygons left from an earlier pass would be blended
// again, under the wrong matrix.
void ClearLightmapChains() {
  for (auto &b : lightmap_blocks) b.polys = nullptr;
}

// Pushes the surface on its texture's chain.
void ChainSurface(bspsurface *surf) {
  texture *tx = surf->texinfo->texture;
  surf->texturechain = tx->texturechain;
  tx->texturechain = surf;
}

// The eye's side of each node is recursed into first, then the node's own surfaces are handled,
// and the loop carries on with the far side. The order matters beyond sorting: the leaves on the
// near side stamp the surfaces they touch, and the node then takes only surfaces stamped this
// frame.
void R_WalkWorldNode(bsptreenode *tree) {
  while (tree->contents != CONT_SOLID && tree->visframe == r_visframecount &&
         !R_CullBox(tree->minmaxs, tree->minmaxs + 3)) {
    if (tree->contents < 0) {
      auto *leaf = static_cast<bspleaf *>(tree);
      for (int i = 0; i < leaf->nummarksurfaces; i++) leaf->firstmarksurface[i]->visframe = render_frame;
      if (leaf->efrags) R_StoreEfrags(&leaf->efrags);
      return;
    }
    auto *node = static_cast<bspnode *>(tree);
    const plane *p = node->plane;
    // Types 0 to 2 are planes across a single axis, so one subtraction replaces the dot product.
    float d = p->type < 3 ? modelorg[p->type] - p->dist : Vec3_Dot(modelorg, p->normal) - p->dist;
    int side = d >= 0 ? 0 : 1;
    R_WalkWorldNode(node->children[side]);

    bspsurface *surf = CL_WorldModel()->surfaces + node->firstsurface;
    for (uint32_t i = 0; i < node->numsurfaces; i++, surf++) {
      if (surf->visframe != render_frame) continue;
#if ENGINE_BVDOS
      // Across the water line both sides show, wobbling.
      bool facing_test = !R_AcrossWaterLine(surf->flags);
#else
      bool facing_test = true;
#endif
      // Drops surfaces facing away. An eye in front of the node's plane (d = 5) skips those
      // flagged SURF_PLANEBACK, and an eye behind it skips the rest.
      if (facing_test && (d < 0) != ((surf->flags & SURF_PLANEBACK) != 0)) continue;
      if (gl_texsort->number) {
        // While a mirror is active, surfaces with the mirror texture are kept off the chains.
        if (!mirror_active || mirror_texture_index < 0 ||
            surf->texinfo->texture != CL_WorldModel()->textures[mirror_texture_index])
          ChainSurface(surf);
      } else if (surf->flags & SURF_DRAWSKY) {
        surf->texturechain = sky_chain;
        sky_chain = surf;
      } else if (surf->flags & SURF_DRAWTURB) {
        surf->texturechain = water_chain;
        water_chain = surf;
      } else {
        R_DrawSequentialPoly(surf);
      }
    }
    tree = node->children[!side];
  }
}

void R_NoteMirror(bspsurface *surf) {
  // The first mirror surface noted supplies the plane; later ones are ignored while it is active.
  if (mirror_active) return;
  mirror_active = 1;
  mirror_plane = surf->plane;
}

void R_DrawTextureChains() {
  // Without texture sorting the walk has already drawn the ordinary surfaces, so only the gathered
  // sky remains. Multitexturing may still be on from the last one and has to end first.
  if (!gl_texsort->number) {
    GL_EndMultitexture();
    if (sky_chain) {
      R_DrawSkyChain(sky_chain);
      sky_chain = nullptr;
    }
    return;
  }
  model *world = CL_WorldModel();
  for (int i = 0; i < world->numtextures; i++) {
    texture *tx = world->textures[i];
    if (!tx || !tx->texturechain) continue;
    bspsurface *s = tx->texturechain;
    if (i == sky_texture_index) {
      R_DrawSkyChain(s);
      tx->texturechain = nullptr;
      continue;
    }
    if (i == mirror_texture_index && r_mirroralpha->number != 1) {
      R_NoteMirror(s);
      continue;
    }
    // Testing the first surface is enough for the whole chain, because its surfaces share one
    // texture. The chain is not cleared here.
    if ((s->flags & SURF_DRAWTURB) && r_wateralpha->number != 1) continue;  // the water pass
    for (; s; s = s->texturechain) R_RenderBrushPoly(s);
    tx->texturechain = nullptr;
  }
  // Faces whose texture is missing from the map share the placeholder,
  // which is not in the map's list.
  if (texture *none = r_notexture_mip) {
    for (bspsurface *s = none->texturechain; s; s = s->texturechain) R_RenderBrushPoly(s);
    none->texturechain = nullptr;
  }
}

}  // namespace

gl_poly *GL_AllocPoly(int count) {
  // The struct already holds 4 vertices, so only those beyond are added: 6 vertices take 2 * 7
  // extra floats. Fewer than 4 still get the full struct.
  int extra = count > 4 ? count - 4 : 0;
  return static_cast<gl_poly *>(
      Hunk_Alloc(static_cast<int>(sizeof(gl_poly) + sizeof(float) * GL_VERTEXSIZE * extra), "glpoly"));
}

// Skyline packing: for each left edge i it finds the highest used column under the width and keeps
// the position where that is lowest. In an empty block a 3 x 5 map goes to (0, 0) and raises
// columns 0 to 2 to 5; a 2 x 2 map then goes to (3, 0) rather than on top at (0, 5).
int AllocBlock(int w, int h, int *x, int *y) {
  for (int block = 0; block < LIGHTMAP_BLOCKS; block++) {
    int32_t *columns = lightmap_columns[block];
    int best = LIGHTMAP_SIZE;
    for (int i = 0; i + w <= LIGHTMAP_SIZE; i++) {
      int best2 = 0, j;
      for (j = 0; j < w; j++) {
        // A column at or above the best row cannot improve on it. Equal counts as no better, so
        // the leftmost of equal places wins.
        if (columns[i + j] >= best) break;
        if (columns[i + j] > best2) best2 = columns[i + j];
      }
      if (j == w) {
        *x = i;
        *y = best = best2;
      }
    }
    // best is still 128 when no position was found, so that case is refused here too and x and y
    // are left for a later block to set.
    if (best + h > LIGHTMAP_SIZE) continue;
    for (int i = 0; i < w; i++) columns[*x + i] = best + h;
    return block;
  }
  Sys_Fatal("AllocBlock: full");
}

void GL_ChooseLightmapFormat() {
  lightmap_format = GL_LUMINANCE;
  lightmap_bytes = 1;
  struct option {
    const char *name;
    int32_t format, bytes;
  };
  static const option options[] = {{"-lm_1", GL_LUMINANCE, 1},
                                   {"-lm_a", GL_ALPHA, 1},
                                   {"-lm_i", GL_INTENSITY, 1},
                                   {"-lm_2", GL_RGBA4, 2},
                                   {"-lm_4", GL_RGBA, 4}};
  // There is no early exit, so when several options are given the last in the table wins.
  for (const option &o : options)
    if (COM_ArgIndex(o.name)) {
      lightmap_format = o.format;
      lightmap_bytes = o.bytes;
    }
}

void R_BuildLightmap(bspsurface *surf, uint8_t *dest, int stride) {
  // Read by R_UpdateSurfaceLightmap on later frames to decide whether this light has to be taken
  // out again.
  surf->cached_dlight = surf->dlightframe == render_frame;
  int smax = SurfaceSamplesWide(surf), tmax = SurfaceSamplesHigh(surf);
  int size = smax * tmax;

#if ENGINE_BVDOS
  bool full_light = !CL_WorldModel()->lightdata;  // no full-bright view
#else
  bool full_light = r_fullbright->number || !CL_WorldModel()->lightdata;
#endif
  if (full_light) {
    // 255 * 256 shifted right by 7 is 510, which clamps to 255 and is stored as 0, full
    // brightness.
    for (int i = 0; i < size; i++) block_lights[i] = 255 * 256;
  } else {
    // block_lights is shared scratch space, so the part this surface uses is cleared before light
    // is summed into it.
    std::memset(block_lights, 0, sizeof(int32_t) * static_cast<size_t>(size));
    if (const uint8_t *lightmap = surf->samples) {
      for (int maps = 0; maps < MAX_LIGHTSTYLES_PER_FACE && surf->styles[maps] != 255; maps++) {
        int32_t scale = d_lightstylevalue[surf->styles[maps]];
        surf->cached_light[maps] = scale;
        // The surface's samples hold one full map per style, one after another, and each is added
        // at its style's current strength.
        for (int i = 0; i < size; i++) block_lights[i] += lightmap[i] * scale;
        lightmap += size;
      }
    }
    // Added on top of the styles while values are still wide integers; clamping happens only once,
    // below.
    if (surf->dlightframe == render_frame) R_AddLightsToBlock(surf);
  }

  // The stored light is inverted: 0 is the brightest.
  const int32_t *bl = block_lights;
  switch (lightmap_format) {
    case GL_RGBA:
      for (int i = 0; i < tmax; i++, dest += stride)
        for (int j = 0; j < smax; j++) {
          // The colour bytes are left untouched, as the light is carried in alpha alone.
          int t = *bl++ >> 7;
          dest[4 * j + 3] = static_cast<uint8_t>(255 - (t > 255 ? 255 : t));
        }
      break;
    case GL_ALPHA:
    case GL_LUMINANCE:
    case GL_INTENSITY:
      for (int i = 0; i < tmax; i++, dest += stride)
        for (int j = 0; j < smax; j++) {
          // A sample of 100 at style value 256 sums to 25600; shifted by 7 it is 200, and 55 is
          // stored. Sums above 255 after the shift are clamped so that they do not wrap to dark.
          int t = *bl++ >> 7;
          dest[j] = static_cast<uint8_t>(255 - (t > 255 ? 255 : t));
        }
      break;
    default:
      Sys_Fatal("Bad lightmap format");
  }
}

void GL_CreateSurfaceLightmap(bspsurface *surf) {
  if (surf->flags & (SURF_DRAWSKY | SURF_DRAWTURB)) return;
  int smax = SurfaceSamplesWide(surf), tmax = SurfaceSamplesHigh(surf);
  // Sets light_s and light_t, which R_BuildSurfacePolygon reads, so this has to run first for a
  // surface.
  surf->lightmaptexturenum = AllocBlock(smax, tmax, &surf->light_s, &surf->light_t);
  int stride = LIGHTMAP_SIZE * lightmap_bytes;
  R_BuildLightmap(surf, BlockTexels(surf->lightmaptexturenum) + surf->light_t * stride + surf->light_s * lightmap_bytes,
                  stride);
}

void R_BuildSurfacePolygon(model *mod, bspsurface *surf) {
  int count = surf->numedges;
  gl_poly *poly = GL_AllocPoly(count);
  poly->next = surf->polys;
  poly->flags = surf->flags;
  surf->polys = poly;
  const texmapping *tex = surf->texinfo;
  const texture *tx = tex->texture;
  // The fallback of 16 avoids dividing by zero when the texture is missing or has no size.
  float width = tx && tx->width ? static_cast<float>(tx->width) : 16;
  float height = tx && tx->height ? static_cast<float>(tx->height) : 16;

  for (int i = 0; i < count; i++) {
    int e = mod->surfedges[surf->firstedge + i];
    // The sign gives the direction of travel along a shared edge: 7 starts at v[0] of edge 7, and
    // -7 starts at v[1] of the same edge.
    const float *v = e >= 0 ? mod->vertexes[mod->edges[e].v[0]].position : mod->vertexes[mod->edges[-e].v[1]].position;
    float *out = poly->verts[i];
    float s = Vec3_Dot(v, tex->vecs[0]) + tex->vecs[0][3];
    float t = Vec3_Dot(v, tex->vecs[1]) + tex->vecs[1][3];
    Vec3_Copy(v, out);
    out[3] = s / width;
    out[4] = t / height;
    // The 8 is half a sample step and aims at texel centres. A vertex 32 units into a surface
    // placed at light_s 10 gives (32 + 160 + 8) / 2048, which is texel 12.5 of 128.
    out[5] = (s - surf->texturemins[0] + surf->light_s * 16 + 8) / (LIGHTMAP_SIZE * 16);
    out[6] = (t - surf->texturemins[1] + surf->light_t * 16 + 8) / (LIGHTMAP_SIZE * 16);
  }

  if (!gl_keeptjunctions->number) {
    // A vertex on the line from its neighbour before to its neighbour after
    // adds nothing to the polygon.
    constexpr float COLLINEAR_EPSILON = 0.001f;
    // Compares the unit direction to this vertex with the one to the vertex after it. For (0,0),
    // (5,0), (10,0) both are (1,0), so the middle vertex goes.
    for (int i = 0; i < count; i++) {
      const float *prev = poly->verts[(i + count - 1) % count];
      const float *self = poly->verts[i];
      const float *next = poly->verts[(i + 1) % count];
      vec_xyz v1, v2;
      Vec3_Sub(self, prev, v1);
      Vec3_Normalize(v1);
      Vec3_Sub(next, prev, v2);
      Vec3_Normalize(v2);
      if (std::fabs(v1[0] - v2[0]) <= COLLINEAR_EPSILON && std::fabs(v1[1] - v2[1]) <= COLLINEAR_EPSILON &&
          std::fabs(v1[2] - v2[2]) <= COLLINEAR_EPSILON) {
        for (int j = i + 1; j < count; j++) std::memcpy(poly->verts[j - 1], poly->verts[j], sizeof poly->verts[0]);
        count--;
        c_colinear_removed++;
        i--;  // the vertex that moved into place i is tested next
      }
    }
  }
  // Written last because the loop above may have lowered count; the hunk space of removed vertices
  // stays allocated.
  poly->numverts = count;
}

void GL_PrepareLightmaps() {
  // Marks all blocks empty, so the new map is packed from the start.
  std::memset(lightmap_columns, 0, sizeof lightmap_columns);
  // R_BuildLightmap compares dlightframe with this number, so surfaces whose dlightframe is 0 are
  // built from static light alone.
  render_frame = 1;
  // The texture numbers are reserved once and used again for every later map.
  if (!lightmap_texture_base) {
    lightmap_texture_base = next_texture_number;
    next_texture_number += LIGHTMAP_BLOCKS;
  }
  // Has to come before any lightmap is built, since the texel size decides where each block lies
  // in memory.
  GL_ChooseLightmapFormat();

  for (int j = 1; j < CL_MAX_MODELS; j++) {
    model *m = cl.model_precache[j];
    if (!m) break;
    if (m->name[0] == '*') continue;  // submodels share the world's surfaces
    for (int i = 0; i < m->numsurfaces; i++) {
      bspsurface *surf = &m->surfaces[i];
      GL_CreateSurfaceLightmap(surf);
      if (surf->flags & (SURF_DRAWSKY | SURF_DRAWTURB)) continue;
      R_BuildSurfacePolygon(m, surf);
    }
  }

  if (!gl_texsort->number) GL_SetTextureUnit(texture_unit_1);
  // Blocks are tried in order and the first map in a block always takes column 0, so a zero there
  // means that this block and all after it are unused.
  for (int i = 0; i < LIGHTMAP_BLOCKS && lightmap_columns[i][0]; i++) {
    lightmap_blocks[i].rect = EMPTY_RECT;
    lightmap_blocks[i].modified = 0;
    GL_UseTexture(lightmap_texture_base + i);
    gl.glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, lightmap_bytes, LIGHTMAP_SIZE, LIGHTMAP_SIZE, 0, lightmap_format,
                    GL_UNSIGNED_BYTE, BlockTexels(i));
  }
  if (!gl_texsort->number) GL_SetTextureUnit(texture_unit_0);
}

void GL_DrawPoly(const gl_poly *p) { PolyVertices(p, 3); }

void R_MarkVisibleLeaves() {
  // The marks stay valid while the eye is in the same leaf. With r_novis set they are redone on
  // each call.
  if (r_oldviewleaf == r_viewleaf && !r_novis->number) return;
  // Returns before anything is changed, so the mirrored view keeps the marks already made.
  if (mirror_active) return;
  r_visframecount++;
  r_oldviewleaf = r_viewleaf;
  model *world = CL_WorldModel();
  const uint8_t *vis = nullptr;
  if (!r_novis->number) vis = Mod_LeafVisibility(r_viewleaf, world);
  for (int i = 0; i < world->numleafs; i++) {
    // Bit i stands for leaf i + 1, as leaf 0 is not part of the visibility data. For i = 10 that
    // is bit 2 of byte 1 and leafs[11]. Without vis every leaf is marked.
    if (vis && !(vis[i >> 3] & (1 << (i & 7)))) continue;
    bsptreenode *node = &world->leafs[i + 1];
    do {
      // A node already marked has had all its parents marked too, so the climb can stop. The walk
      // depends on this unbroken path from the root to each visible leaf.
      if (node->visframe == r_visframecount) break;
      node->visframe = r_visframecount;
      node = node->parent;
    } while (node);
  }
}

void R_DrawWorld() {
  // A cleared entity has frame 0, so R_TextureAnimation keeps the world's textures on their main
  // sequence.
  r_worldentity = client_entity{};
  r_worldentity.model = CL_WorldModel();
  currententity = &r_worldentity;
  Vec3_Copy(r_origin, modelorg);
  bound_texture = -1;
  gl.glColor3f(1, 1, 1);
  // Must precede the walk, which already queues lightmap polygons when surfaces are drawn one by
  // one.
  ClearLightmapChains();
  R_WalkWorldNode(CL_WorldModel()->nodes);
  R_DrawTextureChains();
  R_BlendLightmaps();
}

void R_RenderBrushPoly(bspsurface *surf) {
  c_world_polys++;
#if ENGINE_BVDOS
  bool alpha = false;  // nothing is alpha-tested
#else
  bool alpha = surf->flags & SURF_DRAWALPHA;
#endif
  if (alpha) gl.glEnable(GL_ALPHA_TEST);
  if (surf->flags & SURF_DRAWSKY) {
    R_DrawBothSkyLayers(surf);
    return;
  }
  texture *t = R_TextureAnimation(surf->texinfo->texture);
  GL_UseTexture(t->gl_texturenum);
  if (surf->flags & SURF_DRAWTURB) {
    GL_DrawWaterPolys(surf);
    return;
  }
#if ENGINE_BVDOS
  if (R_AcrossWaterLine(surf->flags)) {
    GL_DrawWobblePoly(surf->polys);
  } else
#endif
    GL_DrawPoly(surf->polys);
  // Only queues the polygon and updates the CPU texels; the light appears on screen when
  // R_BlendLightmaps runs.
  R_UpdateSurfaceLightmap(surf);
  if (alpha) gl.glDisable(GL_ALPHA_TEST);
}

void R_BlendLightmaps() {
#if ENGINE_BVDOS
  if (!gl_texsort->number) return;
#else
  if (r_fullbright->number || !gl_texsort->number) return;
#endif
  // The polygons are drawn again at the depth they already have, so depth writes would add
  // nothing.
  gl.glDepthMask(GL_FALSE);
  if (lightmap_format == GL_LUMINANCE) {
    // Multiplies what is on screen by one minus the inverted light: a stored 55 leaves 200/255 of
    // the texture's colour.
    gl.glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
  } else if (lightmap_format == GL_INTENSITY) {
    // Gives the same darkening by way of alpha: modulating with opaque black yields black with the
    // texel as alpha, which then covers the texture to that degree.
    gl.glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    gl.glColor4f(0, 0, 0, 1);
    gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  // With r_lightmap set, blending stays off and the lightmaps replace the textures on screen.
  if (!r_lightmap->number) gl.glEnable(GL_BLEND);

  for (int i = 0; i < LIGHTMAP_BLOCKS; i++) {
    gl_poly *p = lightmap_blocks[i].polys;
    if (!p) continue;
    GL_UseTexture(lightmap_texture_base + i);
    // All surfaces of the pass have written their texels by now, so one upload serves the whole
    // block.
    UploadBlock(i);
    for (; p; p = p->chain) {
#if ENGINE_BVDOS
      if (R_AcrossWaterLine(p->flags)) {
        GL_DrawWobbleLightmapPoly(p);
        continue;
      }
#endif
      PolyVertices(p, 5);
    }
  }

  gl.glDisable(GL_BLEND);
  if (lightmap_format == GL_LUMINANCE) {
    gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  } else if (lightmap_format == GL_INTENSITY) {
    gl.glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    gl.glColor4f(1, 1, 1, 1);
  }
  gl.glDepthMask(GL_TRUE);
}

void R_DrawSequentialPoly(bspsurface *surf) {
  if (surf->flags & SURF_DRAWSKY) {
    R_DrawBothSkyLayers(surf);
    return;
  }
  if (surf->flags & SURF_DRAWTURB) {
    // Water is drawn with a single texture, so the second unit must be switched off first.
    GL_EndMultitexture();
    GL_UseTexture(surf->texinfo->texture->gl_texturenum);
    GL_DrawWaterPolys(surf);
    return;
  }
  // Comes before the upload below so that this surface's new light is in the texels that are sent.
  R_UpdateSurfaceLightmap(surf);
  texture *t = R_TextureAnimation(surf->texinfo->texture);
  const gl_poly *p = surf->polys;
#if ENGINE_BVDOS
  // On this path every surface under the water line wobbles.
  bool wobble = surf->flags & SURF_UNDERWATER;
#else
  constexpr bool wobble = false;
#endif
  if (gl_multitexture_available) {
    GL_SetTextureUnit(texture_unit_0);
    GL_UseTexture(t->gl_texturenum);
    gl.glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // Leaves unit 1 selected, so the lightmap bind, the upload and the environment mode that
    // follow apply to that unit.
    GL_BeginMultitexture();
    GL_UseTexture(lightmap_texture_base + surf->lightmaptexturenum);
    UploadBlock(surf->lightmaptexturenum);
    // This mode scales the first unit's colour by one minus the texel while the environment colour
    // is black, its GL default, which undoes the inverted storage.
    gl.glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_BLEND);
    gl.glBegin(wobble ? GL_TRIANGLE_FAN : GL_POLYGON);
    const float *v = p->verts[0];
    for (int i = 0; i < p->numverts; i++, v += GL_VERTEXSIZE) {
      gl_MultiTexCoord2fARB(texture_unit_0, v[3], v[4]);
      gl_MultiTexCoord2fARB(texture_unit_1, v[5], v[6]);
#if ENGINE_BVDOS
      if (wobble) {
        vec_xyz moved;
        R_WobbledPosition(v, moved);
        gl.glVertex3fv(moved);
        continue;
      }
#endif
      gl.glVertex3fv(v);
    }
    gl.glEnd();
    return;
  }
  GL_UseTexture(t->gl_texturenum);
#if ENGINE_BVDOS
  if (wobble) {
    GL_DrawWobblePoly(p);
    GL_UseTexture(lightmap_texture_base + surf->lightmaptexturenum);
    gl.glEnable(GL_BLEND);
    GL_DrawWobbleLightmapPoly(p);
    gl.glDisable(GL_BLEND);
    return;
  }
#endif
  PolyVertices(p, 3);
  GL_UseTexture(lightmap_texture_base + surf->lightmaptexturenum);
  gl.glEnable(GL_BLEND);
  PolyVertices(p, 5);
  gl.glDisable(GL_BLEND);
}

void R_DrawBrushEntity(client_entity *ent) {
  model *clmodel = ent->model;
  bound_texture = -1;
  currententity = ent;
  bool rotated = ent->angles[0] || ent->angles[1] || ent->angles[2];
  vec_xyz mins, maxs;
  for (int i = 0; i < 3; i++) {
    if (rotated) {
      // A turned box no longer fits its own bounds, so a cube that holds it at any angle is tested
      // instead.
      float radius = clmodel->rotated_maxs[0];
      mins[i] = ent->origin[i] - radius;
      maxs[i] = ent->origin[i] + radius;
    } else {
      mins[i] = ent->origin[i] + clmodel->mins[i];
      maxs[i] = ent->origin[i] + clmodel->maxs[i];
    }
  }
  if (R_CullBox(mins, maxs)) return;

  gl.glColor3f(1, 1, 1);
  ClearLightmapChains();
  Vec3_Sub(r_origin, ent->origin, modelorg);
  // Turns the eye into the model's axes so that its planes can be tested untransformed. The
  // model's y axis points left, hence the minus on right. If forward is (0, 1, 0), an eye 10 units
  // along world y lies 10 along the model's x.
  if (rotated) {
    vec_xyz temp, forward, right, up;
    Vec3_Copy(modelorg, temp);
    AnglesToBasis(ent->angles, forward, right, up);
    modelorg[0] = Vec3_Dot(temp, forward);
    modelorg[1] = -Vec3_Dot(temp, right);
    modelorg[2] = Vec3_Dot(temp, up);
  }

  if (clmodel->firstmodelsurface && !gl_flashblend->number) {
    for (int k = 0; k < CL_MAX_DLIGHTS; k++) {
      dyn_light *l = &cl_dynlights[k];
      if (l->die < cl.time || !l->radius) continue;
      // Has to run before the surfaces are drawn, because drawing is what rebuilds their light.
      // The start node is the model's own root within the shared node array.
      R_MarkLitSurfaces(l, static_cast<int>(1u << (k & 31)), clmodel->nodes + clmodel->hulls[0].firstclipnode);
    }
  }

  gl.glPushMatrix();
  ent->angles[0] = -ent->angles[0];  // the rotation takes pitch the other way round
  R_RotateForEntity(ent);
  // The entity outlives this call, so its pitch is put back.
  ent->angles[0] = -ent->angles[0];

  bspsurface *surf = clmodel->surfaces + clmodel->firstmodelsurface;
  for (int i = 0; i < clmodel->nummodelsurfaces; i++, surf++) {
    const plane *p = surf->plane;
    float dot = Vec3_Dot(modelorg, p->normal) - p->dist;
    bool back = surf->flags & SURF_PLANEBACK;
    // Surfaces seen almost edge-on, within 0.01 of their plane, are dropped along with those
    // facing away.
    if ((back && dot < -0.01f) || (!back && dot > 0.01f)) {
      if (gl_texsort->number)
        R_RenderBrushPoly(surf);
      else
        R_DrawSequentialPoly(surf);
    }
  }
  // Must stay inside the pushed matrix, since the lightmap polygons hold model-space positions and
  // have to land exactly on the textures.
  R_BlendLightmaps();
  gl.glPopMatrix();
}

texture *R_TextureAnimation(texture *base) {
  // A nonzero entity frame switches to the alternate sequence where the texture has one.
  if (currententity && currententity->frame && base->alternate_anims) base = base->alternate_anims;
  if (!base->anim_total) return base;
  // Ten ticks a second, wrapped to the cycle's length: at time 3.27 with a total of 10, tick 32
  // becomes 2, and the texture with anim_min <= 2 < anim_max is chosen.
  int relative = static_cast<int>(cl.time * 10) % base->anim_total;
  int count = 0;
  while (base->anim_min > relative || base->anim_max <= relative) {
    base = base->anim_next;
    if (!base) Sys_Fatal("R_TextureAnimation: broken cycle");
    // Stops a ring in which no texture covers the tick from looping forever.
    if (++count > 100) Sys_Fatal("R_TextureAnimation: infinite cycle");
  }
  return base;
}

// Nonzero while unit 1 is selected and texturing; it lets GL_EndMultitexture be called at any
// time, even without a matching begin.
static int multitexture_on;

void GL_BeginMultitexture() {
  if (!gl_multitexture_available) return;
  GL_SetTextureUnit(texture_unit_1);
  gl.glEnable(GL_TEXTURE_2D);
  multitexture_on = 1;
}

void GL_EndMultitexture() {
  if (!multitexture_on) return;
  // Acts on the selected unit, so it must come before the switch back to unit 0, or the base
  // texture would be turned off instead.
  gl.glDisable(GL_TEXTURE_2D);
  GL_SetTextureUnit(texture_unit_0);
  multitexture_on = 0;
}
