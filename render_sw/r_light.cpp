// Dynamic lights of the software renderer: the marks they leave on the
// faces they reach, and the light level under a point (for models).
#include "core/console.h"
#include "core/sys.h"
#include "render_sw/r_local.h"
#include "render_sw/render.h"

// Marks faces reached by dynamic lights and samples the light under a point. R_ApplyDynamicLights
// stamps the coming frame's number into r_lightframe, then sends each live light down the world
// tree.
int32_t r_lightframe;

// Recursion takes the front child and the loop takes the back one. A light at distance 50 with
// radius 30 descends only in front, marking nothing at this node.
void R_MarkLitSurfaces(dyn_light *light, int bit, bsptreenode *tree) {
  while (tree->contents >= 0) {
    bspnode *node = static_cast<bspnode *>(tree);
    const plane *p = node->plane;
    float dist = Vec3_Dot(light->origin, p->normal) - p->dist;
    if (dist > light->radius) {
      tree = node->children[0];
      continue;
    }
    if (dist < -light->radius) {
      tree = node->children[1];
      continue;
    }
    bspsurface *surf = cl.worldmodel->surfaces + node->firstsurface;
    for (uint32_t i = 0; i < node->numsurfaces; i++, surf++) {
      // A stale stamp means the bits belong to an earlier frame, so they are cleared before this
      // light's bit joins.
      if (surf->dlightframe != r_lightframe) {
        surf->dlightbits = 0;
        surf->dlightframe = r_lightframe;
      }
      surf->dlightbits = static_cast<int32_t>(static_cast<uint32_t>(surf->dlightbits) | static_cast<uint32_t>(bit));
    }
    R_MarkLitSurfaces(light, bit, node->children[0]);
    tree = node->children[1];
  }
}

void R_ApplyDynamicLights() {
  if (!cl.worldmodel || !cl.worldmodel->nodes) return;
  r_lightframe = render_frame + 1;  // the frame counter advances in R_PrepareFrame
  for (int i = 0; i < CL_MAX_DLIGHTS; i++) {
    dyn_light *l = &cl_dynlights[i];
    if (l->die < cl.time || !l->radius) continue;
    R_MarkLitSurfaces(l, static_cast<int>(1u << (i & 31)), cl.worldmodel->nodes);
  }
}

int R_SampleLight(const vec_xyz point) {
  if (!cl.worldmodel->lightdata) return 255;
  vec_xyz end = {point[0], point[1], point[2] - 2048};
  int r = R_SampleLightNode(cl.worldmodel->nodes, point, end);
  // A negative result counts as dark, then r_ambientlight sets the floor.
  if (r < 0) r = 0;
  return r < r_ambientlight ? r_ambientlight : r;
}
