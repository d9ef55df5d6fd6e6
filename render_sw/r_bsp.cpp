// World traversal: the leaves of the potentially visible set, the view
// frustum in world (or brush-model) space, the front-to-back walk of the
// world's tree that hands faces to the face emitter, and the brush
// entities, drawn whole or clipped against the world's tree.
#include <cmath>

#include "core/console.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "render_sw/r_local.h"

// Decides which faces of the world and of the brush models reach the edge emitter, and under which
// depth keys. R_MarkVisibleLeaves stamps the visible part of the tree, the frustum functions
// prepare the box tests, and R_DrawWorld walks the near side first, so later keys lie farther
// away. R_DrawBrushEntities has to follow that walk because its clipped pieces take the keys
// stored in the leaves. For a brush entity, modelorg, the view axes and view_clipplanes move into
// the model's space and are put back before the next one is tested.
static int32_t frustum_indexes[4 * 6];
int32_t *pfrustum_indexes[4];
rotation3x3 entity_rotation;
int32_t r_clipflags;

static bsptreenode *HeadNode(model *m) {
  return reinterpret_cast<bsptreenode *>(m->nodes + m->hulls[0].firstclipnode);
}

void R_MarkVisibleLeaves() {
  // While the eye stays in one leaf the old stamps still hold. A null view leaf is worked out anew
  // on every call.
  if (r_oldviewleaf == r_viewleaf && r_viewleaf) return;
  vis_frame++;
  r_oldviewleaf = r_viewleaf;
  model *world = cl.worldmodel;
  const uint8_t *vis = Mod_LeafVisibility(r_viewleaf, world);
  for (int i = 0; i < world->numleafs; i++) {
    // Bit i stands for leaf i + 1, so leaf 0 has no bit: i = 10 tests bit 2 of byte 1 and marks
    // leafs[11].
    if (!(vis[i >> 3] & (1 << (i & 7)))) continue;
    bsptreenode *node = &world->leafs[i + 1];
    do {
      // A stamped node has had its whole path to the root stamped too, so the climb can stop.
      if (node->visframe == vis_frame) break;
      node->visframe = vis_frame;
      node = node->parent;
    } while (node);
  }
}

void R_BuildFrustum() {
  for (int i = 0; i < 4; i++) {
    const float *n = screenedge[i].normal;
    vec_xyz v;
    // The first component of a screenedge normal counts against r_view_right. The result is in
    // whatever space the view axes are in, which lets R_RotateBrushEntity reuse this.
    for (int j = 0; j < 3; j++) v[j] = -n[0] * r_view_right[j] + n[1] * r_view_up[j] + n[2] * r_view_forward[j];
    Vec3_Copy(v, view_clipplanes[i].normal);
    view_clipplanes[i].dist = Vec3_Dot(modelorg, v);
  }
}

// Picks the box corners to test for each plane, as indexes into three mins followed by three maxs.
// Entries 0 to 2 name the corner farthest along the normal, entries 3 to 5 the opposite one: signs
// (-, +, +) give 0, 4, 5 and 3, 1, 2. R_RotateBrushEntity rebuilds the planes but not these, so
// box tests belong before it.
void R_BuildFrustumCorners() {
  for (int i = 0; i < 4; i++) {
    int32_t *idx = &frustum_indexes[i * 6];
    for (int j = 0; j < 3; j++) {
      if (view_clipplanes[i].normal[j] < 0) {
        idx[j] = j;
        idx[j + 3] = j + 3;
      } else {
        idx[j] = j + 3;
        idx[j + 3] = j;
      }
    }
    pfrustum_indexes[i] = idx;
  }
}

// Distance of the model origin from a plane, axial planes read directly.
static float OriginDistance(const plane *p) {
  if (p->type < 3) return modelorg[p->type] - p->dist;
  return Vec3_Dot(modelorg, p->normal) - p->dist;
}

static void R_WalkWorldNode(bsptreenode *tree, int clip_flags) {
  if (tree->contents == CONT_SOLID || tree->visframe != vis_frame) return;

  // A set bit means that plane may still cut this box. Once even the corner least far along the
  // normal is inside, the bit is dropped for the whole subtree, whose boxes lie within this one.
  if (clip_flags) {
    for (int i = 0; i < 4; i++) {
      if (!(clip_flags & (1 << i))) continue;
      const int32_t *idx = pfrustum_indexes[i];
      vec_xyz reject = {tree->minmaxs[idx[0]], tree->minmaxs[idx[1]], tree->minmaxs[idx[2]]};
      if (Vec3_Dot(reject, view_clipplanes[i].normal) - view_clipplanes[i].dist <= 0) return;
      vec_xyz accept = {tree->minmaxs[idx[3]], tree->minmaxs[idx[4]], tree->minmaxs[idx[5]]};
      if (Vec3_Dot(accept, view_clipplanes[i].normal) - view_clipplanes[i].dist >= 0) clip_flags &= ~(1 << i);
    }
  }

  if (tree->contents < 0) {
    bspleaf *leaf = static_cast<bspleaf *>(tree);
    // The parent nodes emit their faces after the near side returns, and these stamps tell them
    // which faces a visited leaf has touched.
    for (int i = 0; i < leaf->nummarksurfaces; i++) leaf->firstmarksurface[i]->visframe = render_frame;
    if (leaf->efrags) R_StoreEfrags(&leaf->efrags);
    // Brush pieces that land in this leaf take this key, which sorts them between faces emitted
    // before and after it.
    leaf->key = r_currentkey++;
    return;
  }

  bspnode *node = static_cast<bspnode *>(tree);
  float d = OriginDistance(node->plane);
  int side = d >= 0 ? 0 : 1;
  R_WalkWorldNode(node->children[side], clip_flags);
  if (node->numsurfaces) {
    bspsurface *surf = cl.worldmodel->surfaces + node->firstsurface;
    // With the eye within 0.01 units of the plane, its faces are seen edge on and none is emitted,
    // though both children are still walked. SURF_PLANEBACK faces look toward the negative side,
    // so they need a negative d.
    if (d < -0.01f) {
      for (uint32_t i = 0; i < node->numsurfaces; i++, surf++)
        if ((surf->flags & SURF_PLANEBACK) && surf->visframe == render_frame) R_EmitFace(surf, clip_flags);
    } else if (d > 0.01f) {
      for (uint32_t i = 0; i < node->numsurfaces; i++, surf++)
        if (!(surf->flags & SURF_PLANEBACK) && surf->visframe == render_frame) R_EmitFace(surf, clip_flags);
    }
    r_currentkey++;  // all faces of a node share a key
  }
  R_WalkWorldNode(node->children[!side], clip_flags);
}

void R_DrawWorld() {
  currententity = &r_worldentity;
  Vec3_Copy(r_viewdef.origin, modelorg);
  r_insubmodel = 0;
  R_WalkWorldNode(HeadNode(cl.worldmodel), 15);
}

// ---- brush entities ----

// The frustum planes the entity's box crosses (bits 0..3), or -1 when the
// box lies wholly outside one of them.
static int R_CheckBrushBounds(const client_entity *ent, const model *m, const float minmaxs[6]) {
  int flags = 0;
  // A turned entity is tested as a sphere around its origin, since minmaxs holds the unturned box.
  // With a radius of 32, a distance of 10 sets the bit, 40 leaves it clear and -32 rejects the
  // entity.
  if (ent->angles[0] || ent->angles[1] || ent->angles[2]) {
    float radius = m->rotated_maxs[0];
    for (int i = 0; i < 4; i++) {
      float d = Vec3_Dot(ent->origin, view_clipplanes[i].normal) - view_clipplanes[i].dist;
      if (d <= -radius) return -1;
      if (d <= radius) flags |= 1 << i;
    }
    return flags;
  }
  for (int i = 0; i < 4; i++) {
    const int32_t *idx = pfrustum_indexes[i];
    vec_xyz reject = {minmaxs[idx[0]], minmaxs[idx[1]], minmaxs[idx[2]]};
    if (Vec3_Dot(reject, view_clipplanes[i].normal) - view_clipplanes[i].dist <= 0) return -1;
    vec_xyz accept = {minmaxs[idx[3]], minmaxs[idx[4]], minmaxs[idx[5]]};
    if (Vec3_Dot(accept, view_clipplanes[i].normal) - view_clipplanes[i].dist <= 0) flags |= 1 << i;
  }
  return flags;
}

static void Rotate(vec_xyz v) {
  vec_xyz t;
  Vec3_Copy(v, t);
  for (int i = 0; i < 3; i++) v[i] = Vec3_Dot(entity_rotation[i], t);
}

// Turns the eye and the view axes into the entity's space, so that the model's vertices and planes
// can be used as stored. modelorg must already be relative to the entity's origin, and the caller
// has to restore the vectors. With a yaw of 90 and no other angle, the world direction (1, 0, 0)
// becomes (0, -1, 0).
void R_RotateBrushEntity() {
  const double to_radians = 2 * 3.141592653589793 / 360;
  float yaw = static_cast<float>(currententity->angles[1] * to_radians);
  float pitch = static_cast<float>(currententity->angles[0] * to_radians);
  float roll = static_cast<float>(currententity->angles[2] * to_radians);
  float cy = std::cos(yaw), sy = std::sin(yaw);
  float cp = std::cos(pitch), sp = std::sin(pitch);
  float cr = std::cos(roll), sr = std::sin(roll);
  const rotation3x3 y = {{cy, sy, 0}, {-sy, cy, 0}, {0, 0, 1}};
  const rotation3x3 p = {{cp, 0, -sp}, {0, 1, 0}, {sp, 0, cp}};
  const rotation3x3 r = {{1, 0, 0}, {0, cr, sr}, {0, -sr, cr}};
  rotation3x3 py;
  Mat3_Multiply(p, y, py);
  Mat3_Multiply(r, py, entity_rotation);
  Rotate(modelorg);
  Rotate(r_view_forward);
  Rotate(r_view_right);
  Rotate(r_view_up);
  R_BuildFrustum();
}

// The node below which the box crosses a plane, or the one leaf that holds
// it; null when the way leaves the visible set or ends in a solid leaf.
static bsptreenode *R_FindBrushTopNode(bsptreenode *tree, const vec_xyz mins, const vec_xyz maxs) {
  for (;;) {
    if (tree->visframe != vis_frame) return nullptr;
    if (tree->contents < 0) return tree->contents != CONT_SOLID ? tree : nullptr;
    bspnode *node = static_cast<bspnode *>(tree);
    // Bit 1 stands for the front and bit 2 for the back, so 3 means the box crosses the plane and
    // splitting starts here.
    int sides = BoxOnPlaneSide(mins, maxs, node->plane);
    if (sides == 3) return node;
    tree = node->children[sides & 1 ? 0 : 1];
  }
}

// The vertices made while clipping one brush face.
static bspvertex bmodel_verts[R_MAX_BMODEL_VERTS];
// Next free entries of bmodel_verts and r_bedges. They grow throughout a face's recursion, so a
// part still waiting for its turn is not overwritten.
static int bmodel_numverts, bmodel_numedges;

static int BrushEdgeLimit() {
  int limit = r_maxbmodeledges ? r_maxbmodeledges->integer : R_MIN_BMODEL_EDGES;
  return limit < r_bedge_count ? limit : r_bedge_count;
}

// Splits a face's edge loop by the node's plane and sends the parts down the world's tree until
// they reach leaves. The edges are relinked in place, so the caller's list is used up.
static void R_ClipBrushPolygon(bmodel_edge *edges, bspnode *node, bspsurface *face) {
  const plane *split = node->plane;
  plane tplane;
  // Moves the world plane into the model's space: with a normal along x, a distance of 100 and the
  // entity at x = 60, the new distance is 40.
  tplane.dist = split->dist - Vec3_Dot(r_entorigin, split->normal);
  for (int i = 0; i < 3; i++) tplane.normal[i] = Vec3_Dot(entity_rotation[i], split->normal);

  bmodel_edge *sides[2] = {nullptr, nullptr};
  bspvertex *front_enter = nullptr, *front_exit = nullptr;
  bool split_any = false;
  const int limit = BrushEdgeLimit();
  bmodel_edge *next;
  for (bmodel_edge *e = edges; e; e = next) {
    next = e->next;
    bspvertex *last = e->v[0], *v = e->v[1];
    float lastdist = Vec3_Dot(last->position, tplane.normal) - tplane.dist;
    float dist = Vec3_Dot(v->position, tplane.normal) - tplane.dist;
    // A vertex on the plane counts as behind it. An edge is cut when one distance is above zero
    // and the other is not, so the divisor below cannot be zero; distances 3 and -1 give 0.75.
    int lastside = lastdist > 0 ? 0 : 1;
    int side = dist > 0 ? 0 : 1;
    if (side == lastside) {
      e->next = sides[side];
      sides[side] = e;
      continue;
    }
    if (bmodel_numverts >= R_MAX_BMODEL_VERTS) {
      Con_PlainMessage("Out of vertices for bmodel\n");
      return;
    }
    float frac = lastdist / (lastdist - dist);
    bspvertex *cv = &bmodel_verts[bmodel_numverts++];
    for (int i = 0; i < 3; i++) cv->position[i] = last->position[i] + frac * (v->position[i] - last->position[i]);
    if (bmodel_numedges >= limit - 1) {
      Con_PlainMessage("Out of edges for bmodel\n");
      return;
    }
    bmodel_edge *a = &r_bedges[bmodel_numedges], *b = &r_bedges[bmodel_numedges + 1];
    a->next = sides[lastside];
    sides[lastside] = a;
    a->v[0] = last;
    a->v[1] = cv;
    b->next = sides[side];
    sides[side] = b;
    b->v[0] = cv;
    b->v[1] = v;
    bmodel_numedges += 2;
    if (side == 0) front_enter = cv;
    else front_exit = cv;
    split_any = true;
  }

  // The closing edges along the plane, one on each side.
  if (split_any && front_enter && front_exit) {
    if (bmodel_numedges >= limit - 2) {
      Con_PlainMessage("Out of edges for bmodel\n");
      return;
    }
    // The two run in opposite directions, so both parts stay closed loops with the winding of the
    // face.
    bmodel_edge *a = &r_bedges[bmodel_numedges], *b = &r_bedges[bmodel_numedges + 1];
    a->next = sides[0];
    sides[0] = a;
    a->v[0] = front_exit;
    a->v[1] = front_enter;
    b->next = sides[1];
    sides[1] = b;
    b->v[0] = front_enter;
    b->v[1] = front_exit;
    bmodel_numedges += 2;
  }

  for (int i = 0; i < 2; i++) {
    if (!sides[i]) continue;
    bsptreenode *child = node->children[i];
    if (child->visframe != vis_frame) continue;
    if (child->contents < 0) {
      if (child->contents != CONT_SOLID) {
        r_currentbkey = static_cast<bspleaf *>(child)->key;
        R_EmitClippedBrushFace(sides[i], face);
      }
    } else {
      R_ClipBrushPolygon(sides[i], static_cast<bspnode *>(child), face);
    }
  }
}

// A face of the current brush model faces the eye (0.01 units of slack).
static bool FacesEye(const bspsurface *face) {
  float dot = Vec3_Dot(modelorg, face->plane->normal) - face->plane->dist;
  return ((face->flags & SURF_PLANEBACK) && dot < -0.01f) || (!(face->flags & SURF_PLANEBACK) && dot > 0.01f);
}

static void R_DrawClippedBrushFaces(model *m, bspnode *top) {
  bspsurface *face = m->surfaces + m->firstmodelsurface;
  for (int i = 0; i < m->nummodelsurfaces; i++, face++) {
    if (!FacesEye(face)) continue;
    if (face->numedges <= 0) Sys_Fatal("no edges in bmodel");
    bmodel_numverts = 0;
    bmodel_numedges = 0;
    // A face with more edges than the array holds is left out.
    if (face->numedges > r_bedge_count) {
      Con_PlainMessage("Out of edges for bmodel\n");
      continue;
    }
    bmodel_numedges = face->numedges;
    for (int j = 0; j < face->numedges; j++) {
      int32_t lindex = m->surfedges[face->firstedge + j];
      // The sign of a surfedge gives the direction: -7 means edge 7 taken from its second vertex
      // to its first.
      const bspedge *e = &m->edges[lindex > 0 ? lindex : -lindex];
      int first = lindex > 0 ? 0 : 1;
      r_bedges[j].v[0] = &m->vertexes[e->v[first]];
      r_bedges[j].v[1] = &m->vertexes[e->v[!first]];
      r_bedges[j].next = j + 1 < face->numedges ? &r_bedges[j + 1] : nullptr;
    }
    R_ClipBrushPolygon(r_bedges, top, face);
  }
}

void R_DrawBrushEntities() {
  if (!r_drawentities->number) return;
  vec_xyz saved_origin;
  Vec3_Copy(modelorg, saved_origin);
  r_insubmodel = 1;
  for (int v = 0; v < cl_visiblecount; v++) {
    currententity = cl_visible[v];
    model *m = currententity->model;
    if (!m || m->kind != MODEL_BRUSH) continue;
    float minmaxs[6];
    for (int j = 0; j < 3; j++) {
      minmaxs[j] = currententity->origin[j] + m->mins[j];
      minmaxs[3 + j] = currententity->origin[j] + m->maxs[j];
    }
    // Has to come before the rotation, while the planes and corner indexes are still those of the
    // world.
    int clip_flags = R_CheckBrushBounds(currententity, m, minmaxs);
    if (clip_flags < 0) continue;

    Vec3_Copy(currententity->origin, r_entorigin);
    Vec3_Sub(r_viewdef.origin, r_entorigin, modelorg);
    R_RotateBrushEntity();

    if (m->firstmodelsurface != 0) {
      r_lightframe = render_frame;
      for (int k = 0; k < CL_MAX_DLIGHTS; k++) {
        dyn_light *l = &cl_dynlights[k];
        if (l->die < cl.time || !l->radius) continue;
        R_MarkLitSurfaces(l, static_cast<int>(1u << (k & 31)), HeadNode(m));
      }
    }

    bsptreenode *top = R_FindBrushTopNode(HeadNode(cl.worldmodel), minmaxs, minmaxs + 3);
    if (top) {
      currententity->topnode = reinterpret_cast<bspnode *>(top);  // a node or a leaf
      if (top->contents >= 0) {
        r_clipflags = clip_flags;
        R_DrawClippedBrushFaces(m, static_cast<bspnode *>(top));
      } else {
        bspsurface *face = m->surfaces + m->firstmodelsurface;
        for (int i = 0; i < m->nummodelsurfaces; i++, face++) {
          if (!FacesEye(face)) continue;
          // R_EmitFace advances r_currentkey, so it is set back for every face to keep the whole
          // entity at its leaf's place in the order.
          r_currentkey = static_cast<bspleaf *>(top)->key;
          R_EmitFace(face, clip_flags);
        }
      }
      currententity->topnode = nullptr;
    }

    // The next entity's bounds test and rotation start from the world's view, so the axes, the
    // origin and the planes are put back here.
    Vec3_Copy(base_vpn, r_view_forward);
    Vec3_Copy(base_vup, r_view_up);
    Vec3_Copy(base_vright, r_view_right);
    Vec3_Copy(base_modelorg, modelorg);
    Vec3_Copy(saved_origin, modelorg);
    R_BuildFrustum();
  }
  r_insubmodel = 0;
  currententity = &r_worldentity;
}
