// Water and sky.  Turbulent and sky faces are cut into small polygons when
// the map loads, so that texture coordinates computed per vertex (a sine
// ripple for water, the view direction for the two scrolling sky layers)
// look smooth across a face.
#include <cmath>
#include <cstring>

#include "render_sw/r_client.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/sys.h"
#include "render_gl/gl_render.h"
#include "render_gl/gl_scene.h"
#include "render_gl/gl_surf.h"
#include "render_gl/gl_texture.h"
#include "render_gl/gl_vid.h"
#include "render_sw/render.h"
#include "sim/model.h"

int32_t solid_sky_texture, alpha_sky_texture;

// 8 * sin(i * 2 pi / 256).
float turb_sin_table[256];
static const bool turb_table_ready = [] {
  for (int i = 0; i < 256; i++) turb_sin_table[i] = 8 * std::sin(static_cast<float>(i) * 2 * 3.14159265f / 256);
  return true;
}();

namespace {

// A face may have up to 60 vertices; each side of a cut gets at most one
// crossing per edge besides the vertices, and the input repeats its first
// vertex at its end.
enum { SUBDIVIDE_MAX_VERTS = 60, SUBDIVIDE_ROOM = 2 * SUBDIVIDE_MAX_VERTS + 2 };

bspsurface *warp_face;  // the face being cut
float sky_scroll;

void BoundPoly(int count, const float *verts, vec_xyz mins, vec_xyz maxs) {
  mins[0] = mins[1] = mins[2] = 9999;
  maxs[0] = maxs[1] = maxs[2] = -9999;
  for (int i = 0; i < count; i++, verts += 3)
    for (int j = 0; j < 3; j++) {
      if (verts[j] < mins[j]) mins[j] = verts[j];
      if (verts[j] > maxs[j]) maxs[j] = verts[j];
    }
}

// The scroll of a layer moving at speed units a second: the whole part
// kept below 128, the fraction kept.
float LayerScroll(float speed) {
  float r = static_cast<float>(host_realclock) * speed;
  return r - static_cast<float>(static_cast<int>(r) & ~127);
}

void DrawSkyLayers(const bspsurface *first, bool chain) {
  GL_EndMultitexture();
  for (int layer = 0; layer < 2; layer++) {
    GL_UseTexture(layer ? alpha_sky_texture : solid_sky_texture);
    sky_scroll = LayerScroll(layer ? 16 : 8);
    if (layer) gl.glEnable(GL_BLEND);
    for (const bspsurface *s = first; s; s = chain ? s->texturechain : nullptr) GL_DrawSkyPolys(s);
  }
  gl.glDisable(GL_BLEND);
}

// Converts a 128 x 128 half of the sky's first mip level (rows 256 apart).
void SkyHalf(const uint8_t *src, uint32_t *out, bool front, uint32_t transparent) {
  for (int i = 0; i < 128; i++)
    for (int j = 0; j < 128; j++) {
      uint8_t p = src[i * 256 + j];
      out[i * 128 + j] = front && !p ? transparent : palette_rgba_table[p];
    }
}

void UploadSky(int texnum, const uint32_t *image, int internal_format) {
  GL_UseTexture(texnum);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, internal_format, 128, 128, 0, GL_RGBA, GL_UNSIGNED_BYTE, image);
  gl.glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

}  // namespace

void GL_SubdividePolygon(int count, float *verts) {
  if (count > SUBDIVIDE_MAX_VERTS) Sys_Fatal("numverts = %i", count);
  if (count <= 0) return;  // a cut of a degenerate face can leave nothing
  vec_xyz mins, maxs;
  BoundPoly(count, verts, mins, maxs);
  float size = gl_subdivide_size->number;

  for (int axis = 0; axis < 3; axis++) {
    float m = size * std::floor((mins[axis] + maxs[axis]) * 0.5f / size + 0.5f);
    if (!(maxs[axis] - m >= 8) || !(m - mins[axis] >= 8)) continue;

    float dist[SUBDIVIDE_ROOM + 1];
    for (int i = 0; i < count; i++) dist[i] = verts[i * 3 + axis] - m;
    dist[count] = dist[0];
    std::memcpy(verts + count * 3, verts, 3 * sizeof(float));  // the first vertex again at the end

    float front[SUBDIVIDE_ROOM][3], back[SUBDIVIDE_ROOM][3];
    int f = 0, b = 0;
    const float *v = verts;
    for (int i = 0; i < count; i++, v += 3) {
      if (dist[i] >= 0) Vec3_Copy(v, front[f++]);
      if (dist[i] <= 0) Vec3_Copy(v, back[b++]);
      if (dist[i] == 0 || dist[i + 1] == 0) continue;
      if ((dist[i] > 0) == (dist[i + 1] > 0)) continue;
      // The edge crosses the cut: its crossing goes to both sides.
      float frac = dist[i] / (dist[i] - dist[i + 1]);
      for (int j = 0; j < 3; j++) front[f][j] = back[b][j] = v[j] + frac * (v[3 + j] - v[j]);
      f++;
      b++;
    }
    GL_SubdividePolygon(f, front[0]);
    GL_SubdividePolygon(b, back[0]);
    return;
  }

  gl_poly *poly = GL_AllocPoly(count);
  poly->next = warp_face->polys;
  warp_face->polys = poly;
  poly->numverts = count;
  poly->flags = warp_face->flags;
  const texmapping *tex = warp_face->texinfo;
  for (int i = 0; i < count; i++, verts += 3) {
    Vec3_Copy(verts, poly->verts[i]);
    poly->verts[i][3] = Vec3_Dot(verts, tex->vecs[0]);
    poly->verts[i][4] = Vec3_Dot(verts, tex->vecs[1]);
  }
}

void GL_DivideWarpSurface(bspsurface *surf) {
  warp_face = surf;
  if (surf->numedges > SUBDIVIDE_MAX_VERTS) Sys_Fatal("numverts = %i", surf->numedges);
  // Room for the vertex GL_SubdividePolygon repeats at the end.
  float verts[SUBDIVIDE_ROOM][3];
  for (int i = 0; i < surf->numedges; i++) {
    int e = loadmodel->surfedges[surf->firstedge + i];
    const float *v = e >= 0 ? loadmodel->vertexes[loadmodel->edges[e].v[0]].position
                            : loadmodel->vertexes[loadmodel->edges[-e].v[1]].position;
    Vec3_Copy(v, verts[i]);
  }
  GL_SubdividePolygon(surf->numedges, verts[0]);
}

void GL_DrawWaterPolys(const bspsurface *surf) {
  float t_real = static_cast<float>(host_realclock);
  constexpr float TURB_SCALE = 256.0f / (2 * 3.14159265f);
  for (const gl_poly *p = surf->polys; p; p = p->next) {
    gl.glBegin(GL_POLYGON);
    const float *v = p->verts[0];
    for (int i = 0; i < p->numverts; i++, v += GL_VERTEXSIZE) {
      float os = v[3], ot = v[4];
      float s = os + turb_sin_table[static_cast<int>((ot * 0.125f + t_real) * TURB_SCALE) & 255];
      float t = ot + turb_sin_table[static_cast<int>((os * 0.125f + t_real) * TURB_SCALE) & 255];
      gl.glTexCoord2f(s * (1.0f / 64), t * (1.0f / 64));
      gl.glVertex3fv(v);
    }
    gl.glEnd();
  }
}

void GL_DrawSkyPolys(const bspsurface *surf) {
  for (const gl_poly *p = surf->polys; p; p = p->next) {
    gl.glBegin(GL_POLYGON);
    const float *v = p->verts[0];
    for (int i = 0; i < p->numverts; i++, v += GL_VERTEXSIZE) {
      vec_xyz dir;
      Vec3_Sub(v, r_origin, dir);
      dir[2] *= 3;  // flatten the sphere
      float length = Vec3_Length(dir);
      float k = length > 0 ? 6 * 63 / length : 0;
      float s = (sky_scroll + dir[0] * k) * (1.0f / 128);
      float t = (sky_scroll + dir[1] * k) * (1.0f / 128);
      gl.glTexCoord2f(s, t);
      gl.glVertex3fv(v);
    }
    gl.glEnd();
  }
}

void R_DrawBothSkyLayers(const bspsurface *surf) { DrawSkyLayers(surf, false); }

void R_DrawSkyChain(bspsurface *chain) { DrawSkyLayers(chain, true); }

void R_InitSky(texture *tx) {
  if (sys_dedicated) return;  // a dedicated server has no GL to upload to
  // The two layers are the halves of a 256 x 128 first level; a sky of
  // another size is drawn from its texels as far as they go, the rest of
  // the 256 x 128 read as colour 0.
  static uint8_t sky[256 * 128];
  const uint8_t *src = reinterpret_cast<const uint8_t *>(tx) + tx->offsets[0];
  std::memset(sky, 0, sizeof sky);
  uint32_t w = tx->width < 256 ? tx->width : 256, h = tx->height < 128 ? tx->height : 128;
  for (uint32_t y = 0; y < h; y++) std::memcpy(sky + y * 256, src + y * tx->width, w);

  static uint32_t image[128 * 128];
  SkyHalf(sky + 128, image, false, 0);
  uint32_t r = 0, g = 0, b = 0;
  for (uint32_t c : image) {
    const auto *rgba = reinterpret_cast<const uint8_t *>(&c);
    r += rgba[0];
    g += rgba[1];
    b += rgba[2];
  }
  uint8_t average[4] = {static_cast<uint8_t>(r >> 14), static_cast<uint8_t>(g >> 14), static_cast<uint8_t>(b >> 14), 0};
  uint32_t transparent;
  std::memcpy(&transparent, average, 4);

  if (!solid_sky_texture) solid_sky_texture = next_texture_number++;
  UploadSky(solid_sky_texture, image, rgb_internal_format);
  SkyHalf(sky, image, true, transparent);
  if (!alpha_sky_texture) alpha_sky_texture = next_texture_number++;
  UploadSky(alpha_sky_texture, image, rgba_internal_format);
}

void R_DrawWaterSurfaces() {
  if (r_wateralpha->number == 1 && gl_texsort->number) return;
  gl.glLoadMatrixf(world_matrix);
  bool blend = r_wateralpha->number < 1;
  if (blend) {
    gl.glEnable(GL_BLEND);
    gl.glColor4f(1, 1, 1, r_wateralpha->number);
    gl.glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  }
  if (!gl_texsort->number) {
    for (bspsurface *s = water_chain; s; s = s->texturechain) {
      GL_UseTexture(s->texinfo->texture->gl_texturenum);
      GL_DrawWaterPolys(s);
    }
    water_chain = nullptr;
  } else {
    model *world = CL_WorldModel();
    for (int i = 0; i < world->numtextures; i++) {
      texture *tx = world->textures[i];
      if (!tx || !tx->texturechain || !(tx->texturechain->flags & SURF_DRAWTURB)) continue;
      GL_UseTexture(tx->gl_texturenum);
      for (bspsurface *s = tx->texturechain; s; s = s->texturechain) GL_DrawWaterPolys(s);
      tx->texturechain = nullptr;
    }
  }
  if (blend) {
    gl.glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    gl.glColor4f(1, 1, 1, 1);
    gl.glDisable(GL_BLEND);
  }
}
