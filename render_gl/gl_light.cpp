// Dynamic lights of the GL renderer: either marks on the world surfaces
// they reach, which the lightmap update adds in, or additive glows over
// the scene (gl_flashblend); and the world's light under a point for the
// alias models.
#include <cmath>

#include "core/cvar.h"
#include "core/sys.h"
#include "render_gl/gl_render.h"
#include "render_gl/gl_scene.h"
#include "render_gl/gl_surf.h"
#include "render_gl/gl_vid.h"
#include "render_sw/r_client.h"
#include "render_sw/r_shared.h"
#include "render_sw/render.h"
#include "sim/model.h"
#if ENGINE_BVDOS
#include "render_gl/gl_bv.h"
#endif

// Turns the client's live dynamic lights into light on the screen by one of two routes, which
// gl_flashblend chooses, and reads the world's stored light under a point. With the cvar off, the
// BSP tree is walked for each light and the surfaces in reach get that light's bit; with it on,
// each light is drawn as an additive disc, or tints the view when the eye is inside it. Both
// routes set this mark to render_frame + 1. A surface's dlightbits belong to the current frame
// only while its dlightframe equals the mark, so no pass has to clear old bits.
int32_t dlight_frame_mark;

namespace {

// A light whose die time equals cl.time still counts; a radius of zero marks an unused slot,
// whatever its die time.
bool LightLive(const dyn_light &l) { return l.die >= cl.time && l.radius; }

// Draws one glow as a triangle fan, bright at the centre and black at the rim. It sets no
// blending, texture or depth state itself and relies on R_FlashBlendAll having done so. The glow
// is smaller than the light's reach: a radius of 200 gives rad 70.
void R_FlashBlendLight(const dyn_light *light) {
  float rad = light->radius * 0.35f;
  vec_xyz v;
  Vec3_Sub(light->origin, r_origin, v);
  // From inside, the fan's centre would lie beside or behind the eye, so no fan is drawn. A radius
  // of 200 adds orange at opacity 0.06 instead.
  if (Vec3_Length(v) < rad) {
    // The eye is inside the glow: it tints the view instead.
    R_AddFlashToBlend(1, 0.5f, 0, light->radius * 0.0003f);
    return;
  }
  gl.glBegin(GL_TRIANGLE_FAN);
#if ENGINE_BVDOS
  // Only red, green and blue show in the result, since blending by GL_ONE, GL_ONE does not weigh
  // them by alpha.
  gl.glColor4fv(light->color);  // the light's own colour
#else
  gl.glColor3f(0.2f, 0.1f, 0.0f);
#endif
  // The centre vertex is pulled rad units towards the viewer while the rim stays level with the
  // light, which makes the fan a shallow cone facing the eye.
  for (int i = 0; i < 3; i++) v[i] = light->origin[i] - vpn[i] * rad;
  gl.glVertex3fv(v);
  // Black adds nothing under additive blending, so the glow fades out to the rim without a visible
  // edge.
  gl.glColor3f(0, 0, 0);
#if ENGINE_BVDOS
  for (int k = 0; k < FLASH_CIRCLE_POINTS; k++) {
    for (int j = 0; j < 3; j++)
      v[j] = light->origin[j] + (vright[j] * flash_circle_cos[k] + vup[j] * flash_circle_sin[k]) * rad;
    gl.glVertex3fv(v);
  }
#else
  // Seventeen rim points make sixteen slices: i = 16 and i = 0 give the same place, which closes
  // the fan, as GL does not join the last point to the first. Counting down runs the rim clockwise
  // as the viewer sees it.
  for (int i = 16; i >= 0; i--) {
    float a = static_cast<float>(i) / 16.0f * 3.14159265f * 2;
    for (int j = 0; j < 3; j++) v[j] = light->origin[j] + vright[j] * std::cos(a) * rad + vup[j] * std::sin(a) * rad;
    gl.glVertex3fv(v);
  }
#endif
  gl.glEnd();
}

}  // namespace

// Must run before the frame set-up raises render_frame, or the mark would name a frame too late
// and the surface stamps would not match it.
void R_ApplyDynamicLights() {
  if (sys_dedicated) return;  // no video: nothing is drawn
  if (gl_flashblend->number || !CL_WorldModel() || !CL_WorldModel()->nodes) return;
  dlight_frame_mark = render_frame + 1;  // the frame count grows in the frame set-up
  // The bit is the light's index modulo 32, so an index of 32 would share bit 0. The shift is
  // unsigned because bit 31 does not fit a signed 1.
  for (int i = 0; i < CL_MAX_DLIGHTS; i++)
    if (LightLive(cl_dynlights[i])) R_MarkLitSurfaces(&cl_dynlights[i], static_cast<int>(1u << (i & 31)), CL_WorldModel()->nodes);
}

// Walks down from the given node and stops at a leaf, whose contents are negative; the cast to
// bspnode holds only after that test. Where the light straddles a plane, the front child is
// handled by recursion and the back child by the loop.
void R_MarkLitSurfaces(dyn_light *light, int bit, bsptreenode *tree) {
  while (tree->contents >= 0) {
    auto *node = static_cast<bspnode *>(tree);
    const plane *p = node->plane;
    // Plane types 0 to 2 lie across an axis, so one coordinate replaces the dot product: type 2
    // with dist 64 and a light at height 100 gives 36.
    float dist = p->type < 3 ? light->origin[p->type] - p->dist : Vec3_Dot(light->origin, p->normal) - p->dist;
    // Further from the plane than its radius, the light cannot touch this node's surfaces or
    // anything behind them: at distance 36 with radius 30 only the front child is followed.
    if (dist > light->radius) {
      tree = node->children[0];
      continue;
    }
    if (dist < -light->radius) {
      tree = node->children[1];
      continue;
    }
    // A surface is lit when the light's distance to its rectangle, not to
    // its plane, is within the radius.
    float maxdist = light->radius * light->radius;
    vec_xyz impact;
    // Drops the light straight onto the plane, the point from which the distance to each surface's
    // rectangle is measured.
    for (int i = 0; i < 3; i++) impact[i] = light->origin[i] - p->normal[i] * dist;
    bspsurface *surf = CL_WorldModel()->surfaces + node->firstsurface;
    for (uint32_t i = 0; i < node->numsurfaces; i++, surf++) {
      const texmapping *tex = surf->texinfo;
      int d[2];
      for (int axis = 0; axis < 2; axis++) {
        // The position in texels, counted from the low corner of the surface's rectangle.
        float l = Vec3_Dot(impact, tex->vecs[axis]) + tex->vecs[axis][3] - surf->texturemins[axis];
        int s = static_cast<int>(l + 0.5f);
        if (s < 0)
          s = 0;
        else if (s > surf->extents[axis])
          s = surf->extents[axis];
        // How far the point lies outside the rectangle on this axis, in whole texels. With extents
        // of 128, l = 150 clamps s to 128 and gives 22; l = 10.6 rounds to 11 and the remainder of
        // -0.4 truncates to 0.
        d[axis] = static_cast<int>(l - static_cast<float>(s));
      }
      // Pythagoras on squares, which avoids a root: offsets 20 and 0 at plane distance 30 give
      // 1300, lit by radius 40 (1600) but not by radius 36 (1296).
      if (static_cast<float>(d[0] * d[0] + d[1] * d[1]) + dist * dist >= maxdist) continue;
      // The first light to reach a surface this frame overwrites the old bits and later ones add
      // theirs: lights 0 and 3 leave 1, then 9.
      if (surf->dlightframe != dlight_frame_mark) {
        surf->dlightbits = bit;
        surf->dlightframe = dlight_frame_mark;
      } else {
        surf->dlightbits = static_cast<int32_t>(static_cast<uint32_t>(surf->dlightbits) | static_cast<uint32_t>(bit));
      }
    }
    if (node->children[0]->contents >= 0) R_MarkLitSurfaces(light, bit, node->children[0]);
    tree = node->children[1];
  }
}

void R_FlashBlendAll() {
  if (!gl_flashblend->number) return;
  dlight_frame_mark = render_frame + 1;
  // Glows are still depth-tested but write no depth, so one glow cannot hide another or whatever
  // is drawn later.
  gl.glDepthMask(GL_FALSE);
  gl.glDisable(GL_TEXTURE_2D);
  gl.glShadeModel(GL_SMOOTH);
  gl.glEnable(GL_BLEND);
  gl.glBlendFunc(GL_ONE, GL_ONE);
  for (const dyn_light &l : cl_dynlights)
    if (LightLive(l)) R_FlashBlendLight(&l);
  // Puts back white, texturing, depth writes and the usual alpha blend function, with blending
  // off; the shade model stays smooth.
  gl.glColor3f(1, 1, 1);
  gl.glDisable(GL_BLEND);
  gl.glEnable(GL_TEXTURE_2D);
  gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gl.glDepthMask(GL_TRUE);
}

int R_SampleLight(const vec_xyz point) {
  if (!CL_WorldModel()->lightdata) return 255;
  vec_xyz end = {point[0], point[1], point[2] - 2048};
  int r = R_SampleLightNode(CL_WorldModel()->nodes, point, end);
  return r < 0 ? 0 : r;
}

// Lays a colour of opacity a over the tint already in view_blend. Over an existing opacity of 0.5,
// a = 0.2 gives a total of 0.6 and f = 1/3, so the new colour has a third of the mix; over an
// empty tint f is 1 and the old colour drops out.
void R_AddFlashToBlend(float r, float g, float b, float a) {
  float total = view_blend[3] + a * (1 - view_blend[3]);
  view_blend[3] = total;
  // Also keeps the division below from dividing by zero when both opacities are 0.
  if (total <= 0) return;
  float f = a / total;
  const float colour[3] = {r, g, b};
  for (int i = 0; i < 3; i++) view_blend[i] = view_blend[i] * (1 - f) + colour[i] * f;
}
