// Light and entity-fragment services both renderers share: the per-frame
// light-style values, the light of the world under a point, and the links
// of static entities into the world's leaves.
#include "render_sw/r_shared.h"

#include "render_sw/r_client.h"
#include "core/console.h"
#include "core/fconv.h"
#include "core/sys.h"
#include "sim/model.h"
#include "sim/world.h"
#if ENGINE_BVDOS
#include "bvclient/bv_ents.h"
#include "bvclient/bv_pred.h"
#endif

// Turns style patterns into brightness factors, samples lightmaps down the world tree and links
// entities to the leaves they touch. R_CycleLightStyles has to run before R_SampleLightNode for
// the sampled light to match the current time. Each efrag sits on two chains at once: the
// entity's, through entnext, and the leaf's, through leafnext. R_AttachEfrags builds both,
// R_StoreEfrags reads the leaf's chain while drawing, and R_UnlinkEfrags takes both apart and
// returns the records.
int32_t d_lightstylevalue[256];

void R_CycleLightStyles() {
  // Patterns advance ten letters a second: at time 1.25 tenths is 12, so a pattern of length 5
  // shows its letter at index 2.
  uint32_t tenths = static_cast<uint32_t>(Float_TruncToInt(static_cast<float>(cl.time * 10)));
  for (int j = 0; j < CL_MAX_LIGHTSTYLES; j++) {
    const light_style &style = cl_styles[j];
    int length = style.length;
    if (length > CL_STYLE_SIZE) length = CL_STYLE_SIZE;
    if (length <= 0) {
      d_lightstylevalue[j] = 256;
      continue;
    }
    // Letters come from the server: read as unsigned, none darker than 'a'.
    int letter = static_cast<uint8_t>(style.map[tenths % static_cast<uint32_t>(length)]);
    if (letter < 'a') letter = 'a';
    // 'a' gives 0, 'm' gives 264, slightly above normal, and 'z' gives 550.
    d_lightstylevalue[j] = (letter - 'a') * 22;
  }
}

vec_xyz r_lightspot;
const plane *r_lightplane;

// The light of the first lit face the segment start..end crosses below
// node, -1 when it crosses none.
int R_SampleLightNode(bsptreenode *tree, const vec_xyz start, const vec_xyz end) {
  if (tree->contents < 0) return -1;
  bspnode *node = static_cast<bspnode *>(tree);
  const plane *p = node->plane;
  float front = Vec3_Dot(start, p->normal) - p->dist;
  float back = Vec3_Dot(end, p->normal) - p->dist;
  int side = front < 0;
  // Both ends lie on one side, so this plane is not crossed and one child is enough.
  if ((back < 0) == side) return R_SampleLightNode(node->children[side], start, end);

  // The ends have opposite sides here, so the divisor cannot be 0. Distances 30 and -10 give 0.75.
  float frac = front / (front - back);
  vec_xyz mid;
  for (int i = 0; i < 3; i++) mid[i] = start[i] + (end[i] - start[i]) * frac;
  // The half nearer start is searched first, so the first face along the segment wins. A result of
  // 0 is a hit too and ends the search.
  int r = R_SampleLightNode(node->children[side], start, mid);
  if (r >= 0) return r;

  Vec3_Copy(mid, r_lightspot);
  r_lightplane = node->plane;
  bspsurface *surf = CL_WorldModel()->surfaces + node->firstsurface;
  for (uint32_t i = 0; i < node->numsurfaces; i++, surf++) {
    if (surf->flags & SURF_DRAWTILED) continue;  // no lightmap
    const texmapping *tex = surf->texinfo;
    int32_t s = Float_TruncToInt(Vec3_Dot(mid, tex->vecs[0]) + tex->vecs[0][3]);
    int32_t t = Float_TruncToInt(Vec3_Dot(mid, tex->vecs[1]) + tex->vecs[1][3]);
    if (s < surf->texturemins[0] || t < surf->texturemins[1]) continue;
    int32_t ds = s - surf->texturemins[0];
    int32_t dt = t - surf->texturemins[1];
    if (ds > surf->extents[0] || dt > surf->extents[1]) continue;
    // A face without samples counts as black, not as a miss.
    if (!surf->samples) return 0;
    // One sample covers 16 texels: an extent of 64 gives 5 columns, and ds 40 reads column 2. The
    // maps of the face's styles follow each other, size bytes apart.
    int smax = (surf->extents[0] >> 4) + 1;
    int size = smax * ((surf->extents[1] >> 4) + 1);
    const uint8_t *lightmap = surf->samples + (dt >> 4) * smax + (ds >> 4);
    int32_t light = 0;
    for (int maps = 0; maps < MAX_LIGHTSTYLES_PER_FACE && surf->styles[maps] != 255; maps++) {
      light += *lightmap * d_lightstylevalue[surf->styles[maps]];
      lightmap += size;
    }
    // Undoes the scale in which 256 is normal: a sample of 200 under value 264 gives 206.
    return light >> 8;
  }
  return R_SampleLightNode(node->children[!side], mid, end);
}

// ---- entity fragments ----

#if ENGINE_BVDOS
static efrag *&FreeEfrags() { return cl_free_efrags; }
#else
static efrag *&FreeEfrags() { return cl.free_efrags; }
#endif

static client_entity *efrag_entity;
// Address of the link the next fragment goes into, so the entity's chain grows at its tail.
static efrag **efrag_lastlink;
static bsptreenode *efrag_topnode;
static vec_xyz efrag_mins, efrag_maxs;

static void R_SpreadEfrags(bsptreenode *tree) {
  if (tree->contents == CONT_SOLID) return;
  if (tree->contents < 0) {
    if (!efrag_topnode) efrag_topnode = tree;
    bspleaf *leaf = static_cast<bspleaf *>(tree);
    efrag *ef = FreeEfrags();
    // With the pool empty this leaf gets no link, while fragments already made stay and the entity
    // can still be found through their leaves.
    if (!ef) {
      Con_PlainMessage("Too many efrags!\n");
      return;
    }
    FreeEfrags() = ef->entnext;
    ef->entity = efrag_entity;
    *efrag_lastlink = ef;
    efrag_lastlink = &ef->entnext;
    ef->entnext = nullptr;
    ef->leaf = leaf;
    ef->leafnext = leaf->efrags;
    leaf->efrags = ef;
    return;
  }
  bspnode *node = static_cast<bspnode *>(tree);
  int sides = BoxOnPlaneSide(efrag_mins, efrag_maxs, node->plane);
  // The top node is the first one whose plane splits the box, or the first leaf reached if none
  // does.
  if (sides == 3 && !efrag_topnode) efrag_topnode = node;
  if (sides & 1) R_SpreadEfrags(node->children[0]);
  if (sides & 2) R_SpreadEfrags(node->children[1]);
}

// The new chain overwrites ent->efrags, so an entity that is already linked must go through
// R_UnlinkEfrags first. The box is the model's bounds moved to the origin, with no rotation.
void R_AttachEfrags(client_entity *ent) {
  if (!ent->model || !CL_WorldModel() || !CL_WorldModel()->nodes) return;
#if !ENGINE_BVDOS
  if (cl_entities && ent == &cl_entities[0]) return;  // never the world
#endif
  efrag_entity = ent;
  efrag_lastlink = &ent->efrags;
  efrag_topnode = nullptr;
  for (int i = 0; i < 3; i++) {
    efrag_mins[i] = ent->origin[i] + ent->model->mins[i];
    efrag_maxs[i] = ent->origin[i] + ent->model->maxs[i];
  }
  R_SpreadEfrags(CL_WorldModel()->nodes);
#if ENGINE_BVDOS
  ent->topnode = efrag_topnode;  // a node or a leaf
#else
  ent->topnode = reinterpret_cast<bspnode *>(efrag_topnode);  // a node or a leaf
#endif
}

void R_UnlinkEfrags(client_entity *ent) {
  efrag *ef = ent->efrags;
  while (ef) {
    for (efrag **prev = &ef->leaf->efrags; *prev; prev = &(*prev)->leafnext) {
      if (*prev == ef) {
        *prev = ef->leafnext;
        break;
      }
    }
    efrag *old = ef;
    // Step on before entnext is reused for the free list.
    ef = ef->entnext;
    old->entnext = FreeEfrags();
    FreeEfrags() = old;
  }
  ent->efrags = nullptr;
}

void R_StoreEfrags(efrag **list) {
  for (efrag *ef = *list; ef; ef = ef->leafnext) {
    client_entity *ent = ef->entity;
#if ENGINE_BVDOS
    // The visible list holds copies; a full list skips the entity this frame.
    if (ent->visframe != render_frame && cl_numvisedicts < MAX_VISEDICTS) {
      cl_visedicts[cl_numvisedicts++] = *ent;
      ent->visframe = render_frame;
    }
#else
    int kind = ent->model ? ent->model->kind : -1;
    if (kind != MODEL_BRUSH && kind != MODEL_SPRITE && kind != MODEL_ALIAS)
      Sys_Fatal("R_StoreEfrags: Bad entity type %d\n", kind);
    // visframe keeps an entity that spans several visible leaves from being listed twice in a
    // frame.
    if (ent->visframe != render_frame && cl_visiblecount < CL_MAX_VISIBLE) {
      cl_visible[cl_visiblecount++] = ent;
      ent->visframe = render_frame;
    }
#endif
  }
}
