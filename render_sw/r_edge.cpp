// The edge pass: faces clipped against the frustum and projected into
// screen edges filed by row, then the rows scanned top to bottom with an
// active edge list sorted by u and a stack of active surfaces sorted by
// key, whose top becomes a span wherever it changes.
#include <cmath>
#include <cstring>

#include "core/cvar.h"
#include "render_sw/r_local.h"
#include "sound/sound.h"

// Turns faces into horizontal spans in which every pixel of the view belongs to one surface.
// R_RunEdgePass picks the arrays and empties the lists; the world and brush walks then call
// R_EmitFace and R_EmitClippedBrushFace, which append edges and at most one surface record per
// call. R_ScanAllRows then merges a row's new edges, builds its spans, unlinks the edges that end
// there and steps the rest. The clipping statics describe one face at a time, so ResetClipState
// has to run before a face's first edge.
scan_edge *r_edges, *edge_p, *edge_max;
scan_surface *surfaces, *surface_p, *surf_max;
int32_t r_currentkey, r_currentbkey;
int32_t r_insubmodel;
clip_plane view_clipplanes[4];

// Row lists, sized for the tallest mode.
static scan_edge *newedges[R_MAX_VIDEO_HEIGHT + 1];
static scan_edge *removeedges[R_MAX_VIDEO_HEIGHT + 1];

// Sentinels of the active list; before_head stops every backward walk.
static scan_edge edge_before_head, edge_head, edge_tail, edge_aftertail, edge_sentinel;
// Whole pixel columns: R_ScanAllRows stores the sentinels' u here after shifting it right by 20.
static int32_t edge_head_u_shift20, edge_tail_u_shift20;

// ---- face emission state ----

static bspedge *r_pedge;  // the world edge being clipped, or null
// What R_EmitFace will store in the edge's cached_edge_offset: the index of its scan edge, a fully
// clipped mark with the frame's low bits, or R_NEVER_REUSE.
static int32_t cacheoffset;
static int r_leftclipped, r_rightclipped, r_lastvertvalid, r_emitted, r_nearzionly;
static vec_xyz r_leftenter, r_leftexit, r_rightenter, r_rightexit;
static float r_u1, r_v1, r_lzi1, r_nearzi;
static int32_t r_ceilv1;
// The vertex the values above were projected from in this face: only that
// one may start the next edge without a projection of its own, as a face
// whose edges do not join up must not take another's, or an older view's.
static const float *r_lastvert;

// Projects a vertex of the current model: screen u, v and 1/z.
static void ProjectVertex(const vec_xyz world, float *u, float *v, float *lzi) {
  vec_xyz local, t;
  Vec3_Sub(world, modelorg, local);
  RotateToView(local, t);
  // Keeps 1/z finite, at most about 100. The negated comparison also catches a NaN, as do the
  // lower bounds on u and v below.
  if (!(t[2] >= 0.01f)) t[2] = 0.01f;
  *lzi = 1.0f / t[2];
  float su = xcenter + xscale * *lzi * t[0];
  if (!(su >= r_viewdef.fvrect_x_adj)) su = r_viewdef.fvrect_x_adj;
  if (su > r_viewdef.fvrect_right_adj) su = r_viewdef.fvrect_right_adj;
  float sv = ycenter - yscale * *lzi * t[1];
  if (!(sv >= r_viewdef.fvrect_y_adj)) sv = r_viewdef.fvrect_y_adj;
  if (sv > r_viewdef.fvrect_bottom_adj) sv = r_viewdef.fvrect_bottom_adj;
  *u = su;
  *v = sv;
}

static void R_EmitEdge(const vec_xyz v0, const vec_xyz v1) {
  float u0, fv0, lzi0;
  int32_t ceilv0;
  if (r_lastvertvalid && v0 == r_lastvert) {
    u0 = r_u1;
    fv0 = r_v1;
    lzi0 = r_lzi1;
    ceilv0 = r_ceilv1;
  } else {
    ProjectVertex(v0, &u0, &fv0, &lzi0);
    ceilv0 = R_Trunc(std::ceil(fv0));
  }
  ProjectVertex(v1, &r_u1, &r_v1, &r_lzi1);
  r_ceilv1 = R_Trunc(std::ceil(r_v1));
  r_lastvert = v1;

  if (r_lzi1 > lzi0) lzi0 = r_lzi1;
  if (lzi0 > r_nearzi) r_nearzi = lzi0;
  if (r_nearzionly) return;

  if (ceilv0 == r_ceilv1) {
    // Horizontal: cached as fully clipped unless it was cut.
    if (cacheoffset != R_NEVER_REUSE) cacheoffset = R_FULLY_CLIPPED | (render_frame & R_FRAME_MASK);
    return;
  }
  r_emitted = 1;

  scan_edge *edge = edge_p++;
  edge->owner = r_pedge;
  edge->nearzi = lzi0;
  float u, u_step;
  int32_t v, v2;
  // The record at surface_p is filled after the face's last edge, so its index is already known
  // here.
  uint16_t surf = static_cast<uint16_t>(surface_p - surfaces);
  // Rows are sampled at whole v, from the upper end's ceiling to one above the lower end's. From v
  // 10.3 to 14.2 that is rows 11 to 14. With u going from 100 to 139 the step is 10, and the first
  // u is moved on by 0.7 rows to 107. A leading edge does the same from its other end.
  if (ceilv0 < r_ceilv1) {  // trailing edge
    edge->surfs[0] = surf;
    edge->surfs[1] = 0;
    u_step = (r_u1 - u0) / (r_v1 - fv0);
    u = u0 + (static_cast<float>(ceilv0) - fv0) * u_step;
    v = ceilv0;
    v2 = r_ceilv1 - 1;
  } else {  // leading edge
    edge->surfs[0] = 0;
    edge->surfs[1] = surf;
    u_step = (u0 - r_u1) / (fv0 - r_v1);
    u = r_u1 + (static_cast<float>(r_ceilv1) - r_v1) * u_step;
    v = r_ceilv1;
    v2 = ceilv0 - 1;
  }
  edge->u_step = R_Trunc(u_step * 0x100000);
  // u has 20 fraction bits. Adding 0xFFFFF rounds up, so 107.25 yields column 108 when the spans
  // shift it down.
  int32_t fu = R_Trunc(u * 0x100000 + 0xFFFFF);
  if (fu < r_viewdef.vrect_x_adj_shift20) fu = r_viewdef.vrect_x_adj_shift20;
  if (fu > r_viewdef.vrect_right_adj_shift20) fu = r_viewdef.vrect_right_adj_shift20;
  edge->u = fu;

  // File it in its first row (trailing edges after leading ones at one u)
  // and at the head of its last row's removal list.
  int32_t u_check = fu + (edge->surfs[0] ? 1 : 0);
  if (!newedges[v] || newedges[v]->u >= u_check) {
    edge->next = newedges[v];
    newedges[v] = edge;
  } else {
    scan_edge *p = newedges[v];
    while (p->next && p->next->u < u_check) p = p->next;
    edge->next = p->next;
    p->next = edge;
  }
  // v2 is the last row the edge takes part in; R_ScanAllRows unlinks it after that row's spans are
  // built.
  edge->next_remove = removeedges[v2];
  removeedges[v2] = edge;
}

// The point where an edge crosses a clip plane; a cut edge is never
// reused, and the left and right planes remember where the face crossed.
static void SplitEdge(const vec_xyz v0, const vec_xyz v1, float d0, float d1, const clip_plane *clip, vec_xyz cv,
                      vec_xyz left_point, vec_xyz right_point) {
  cacheoffset = R_NEVER_REUSE;
  // The callers pass one distance below zero and one not, so the divisor is not zero. Distances 3
  // and -1 put the point at 0.75 of the way.
  float f = d0 / (d0 - d1);
  for (int i = 0; i < 3; i++) cv[i] = v0[i] + f * (v1[i] - v0[i]);
  if (clip->leftedge) {
    r_leftclipped = 1;
    Vec3_Copy(cv, left_point);
  } else if (clip->rightedge) {
    r_rightclipped = 1;
    Vec3_Copy(cv, right_point);
  }
}

// Clips an edge plane by plane. After a cut, the inner piece goes on with the remaining planes
// alone, as it already lies inside the earlier ones. What survives the whole list is emitted.
static void R_ClipAndEmitEdge(const vec_xyz v0, const vec_xyz v1, clip_plane *clip) {
  for (; clip; clip = clip->next) {
    float d0 = Vec3_Dot(v0, clip->normal) - clip->dist;
    float d1 = Vec3_Dot(v1, clip->normal) - clip->dist;
    if (d0 >= 0) {
      if (d1 >= 0) continue;
      // v0 inside, v1 outside.
      vec_xyz cv;
      SplitEdge(v0, v1, d0, d1, clip, cv, r_leftexit, r_rightexit);
      R_ClipAndEmitEdge(v0, cv, clip->next);
      return;
    }
    // An edge already cut by the left plane keeps R_NEVER_REUSE even if the rest is outside
    // another plane. A neighbouring face must clip it again to learn where it crosses the left
    // plane itself.
    if (d1 < 0) {
      // Wholly outside.
      if (!r_leftclipped) cacheoffset = R_FULLY_CLIPPED | (render_frame & R_FRAME_MASK);
      return;
    }
    // v0 outside, v1 inside: the last vertex is not the start any more.
    r_lastvertvalid = 0;
    vec_xyz cv;
    SplitEdge(v0, v1, d0, d1, clip, cv, r_leftenter, r_rightenter);
    R_ClipAndEmitEdge(cv, v1, clip->next);
    return;
  }
  R_EmitEdge(v0, v1);
}

// Links the planes in rising order. EmitClosingEdges relies on this: it takes the left plane to be
// the list's head and the right one to be view_clipplanes[1], and clips against what follows them.
static clip_plane *ActivePlanes(int clip_flags) {
  clip_plane *list = nullptr;
  for (int i = 3; i >= 0; i--) {
    if (clip_flags & (1 << i)) {
      view_clipplanes[i].next = list;
      list = &view_clipplanes[i];
    }
  }
  return list;
}

static void ResetClipState() {
  r_emitted = 0;
  r_nearzi = 0;
  r_nearzionly = 0;
  r_leftclipped = r_rightclipped = 0;
  r_lastvertvalid = 0;
  r_lastvert = nullptr;
}

// The closing edges along the left and right screen planes.
static void EmitClosingEdges(clip_plane *planes) {
  // Cutting leaves a gap between the point where the face left the view and the one where it came
  // back. The edge that fills it belongs to no world edge, so a null owner keeps the cache from
  // matching it.
  r_pedge = nullptr;
  if (r_leftclipped) {
    r_lastvertvalid = 0;
    vec_xyz exit, enter;
    Vec3_Copy(r_leftexit, exit);
    Vec3_Copy(r_leftenter, enter);
    R_ClipAndEmitEdge(exit, enter, planes->next);
  }
  if (r_rightclipped) {
    r_lastvertvalid = 0;
    // On the right the nearest 1/z is enough and no scan edge is made: R_CloseRow ends the
    // surfaces still open at the right border.
    r_nearzionly = 1;
    vec_xyz exit, enter;
    Vec3_Copy(r_rightexit, exit);
    Vec3_Copy(r_rightenter, enter);
    R_ClipAndEmitEdge(exit, enter, view_clipplanes[1].next);
  }
}

// Fills the next surface record for face with the 1/z plane of its face.
static void FillSurface(bspsurface *face, int32_t key) {
  scan_surface *s = surface_p;
  s->face = face;
  s->nearzi = r_nearzi;
  s->flags = face->flags;
  s->in_submodel = r_insubmodel;
  s->span_state = 0;
  s->entity = currententity;
  s->key = key;
  s->spans = nullptr;
  const plane *p = face->plane;
  vec_xyz n;
  RotateToView(p->normal, n);
  // Over the screen 1/z is linear in u and v, so an origin and two steps describe the face. A
  // plane straight ahead at distance 64 gives steps of 0 and an origin of 1/64. FacesEye keeps
  // brush faces at least 0.01 from the eye's plane, so this division holds for them.
  float k = 1.0f / (p->dist - Vec3_Dot(modelorg, p->normal));
  s->zi_step_u = n[0] * k / xscale;
  s->zi_step_v = -n[1] * k / yscale;
  s->zi_origin = n[2] * k - xcenter * s->zi_step_u - ycenter * s->zi_step_v;
  surface_p++;
}

void R_EmitFace(bspsurface *face, int clip_flags) {
  if (surface_p >= surf_max) {
    r_surfaces_short++;
    return;
  }
  // Space is reserved before the first edge, because R_EmitEdge takes records without a check. The
  // spare entries leave room for the closing edges.
  if (edge_p + face->numedges + 4 >= edge_max) {
    r_edges_short += face->numedges;
    return;
  }
  c_faces_submitted++;
  clip_plane *planes = ActivePlanes(clip_flags);
  ResetClipState();
  int left = 0, right = 0;

  model *m = currententity->model;
  bspedge *edges = m->edges;
  bspvertex *verts = m->vertexes;
  for (int i = 0; i < face->numedges; i++) {
    int32_t lindex = m->surfedges[face->firstedge + i];
    bool forward = lindex > 0;
    bspedge *e = &edges[forward ? lindex : -lindex];
    if (!r_insubmodel) {
      uint32_t cached = static_cast<uint32_t>(e->cached_edge_offset);
      // The high bit means there is no scan edge to share. The edge is skipped if the low bits
      // name this frame; an older mark says nothing about the present view, so the edge is clipped
      // again.
      if (cached & 0x80000000u) {
        if ((cached & R_FRAME_MASK) == static_cast<uint32_t>(render_frame & R_FRAME_MASK)) {
          r_lastvertvalid = 0;
          continue;
        }
      } else {
        uint32_t used = static_cast<uint32_t>(edge_p - r_edges);
        // Offsets survive from earlier frames while r_edges is refilled from the start. An index
        // below the used count whose record names this same edge must come from the current pass.
        if (cached < used && r_edges[cached].owner == e) {
          // Shared with a face drawn before: this surface takes its free slot.
          scan_edge *se = &r_edges[cached];
          uint16_t surf = static_cast<uint16_t>(surface_p - surfaces);
          if (se->surfs[0]) se->surfs[1] = surf;
          else se->surfs[0] = surf;
          // A shared edge is not projected again, so its nearest 1/z has to be taken from the
          // record.
          if (se->nearzi > r_nearzi) r_nearzi = se->nearzi;
          r_emitted = 1;
          r_lastvertvalid = 0;
          continue;
        }
      }
    }
    cacheoffset = static_cast<int32_t>(edge_p - r_edges);
    r_pedge = e;
    // Cleared for each edge because R_ClipAndEmitEdge asks whether this very edge was cut. left
    // and right collect the answers for the closing edges.
    r_leftclipped = r_rightclipped = 0;
    const float *a = verts[e->v[forward ? 0 : 1]].position;
    const float *b = verts[e->v[forward ? 1 : 0]].position;
    R_ClipAndEmitEdge(a, b, planes);
    e->cached_edge_offset = cacheoffset;
    left |= r_leftclipped;
    right |= r_rightclipped;
    r_lastvertvalid = 1;
  }
  r_leftclipped = left;
  r_rightclipped = right;
  EmitClosingEdges(planes);
  // Without an edge the record at surface_p stays free for the next face. Once one edge names it,
  // it has to be filled.
  if (!r_emitted) return;
  c_faces_emitted++;
  FillSurface(face, r_currentkey++);
}

void R_EmitClippedBrushFace(bmodel_edge *edges, bspsurface *face) {
  if (surface_p >= surf_max) {
    r_surfaces_short++;
    return;
  }
  // Pieces can have more edges than the face: reserve for what is there.
  int count = 0;
  for (bmodel_edge *e = edges; e; e = e->next) count++;
  if (edge_p + count + 4 >= edge_max) {
    r_edges_short += count;
    return;
  }
  c_faces_submitted++;
  clip_plane *planes = ActivePlanes(r_clipflags);
  ResetClipState();
  r_pedge = nullptr;
  int left = 0, right = 0;
  for (bmodel_edge *e = edges; e; e = e->next) {
    r_leftclipped = r_rightclipped = 0;
    // The order of the list is not that of the outline, so no vertex may be carried over from the
    // edge before.
    r_lastvertvalid = 0;
    R_ClipAndEmitEdge(e->v[0]->position, e->v[1]->position, planes);
    left |= r_leftclipped;
    right |= r_rightclipped;
  }
  r_leftclipped = left;
  r_rightclipped = right;
  r_lastvertvalid = 0;
  EmitClosingEdges(planes);
  if (!r_emitted) return;
  c_faces_emitted++;
  // This key is not advanced, so pieces of brush entities in one leaf share it and R_LeadingEdge
  // decides between them by depth.
  FillSurface(face, r_currentbkey);
}

// ---- the edge lists ----

static void (*build_row_spans)(int v);
static void R_BuildRowSpans(int v);
static void R_BuildRowSpansReversed(int v);

void R_StartEdgeLists() {
  edge_p = r_edges;
  edge_max = r_edges + r_edge_count;
  // Faces start at record 2, as record 1 is the background. Its key is the farthest in either
  // order: 0x7FFFFFFF where low keys win, 0 where high keys do.
  surface_p = &surfaces[2];
  surfaces[1].spans = nullptr;
  surfaces[1].flags = SURF_BACKGROUND;
  surfaces[1].face = nullptr;
  surfaces[1].entity = &r_worldentity;
  surfaces[1].in_submodel = 0;
  if (r_draworder->integer) {
    build_row_spans = R_BuildRowSpansReversed;
    surfaces[1].key = 0;
    r_currentkey = 1;
  } else {
    build_row_spans = R_BuildRowSpans;
    surfaces[1].key = 0x7FFFFFFF;
    r_currentkey = 0;
  }
  for (int v = r_viewdef.vrect.y; v < r_viewdef.vrect_bottom; v++) {
    newedges[v] = nullptr;
    removeedges[v] = nullptr;
  }
}

// Both lists are sorted by u, so the search goes on from the last insertion instead of starting
// over. At equal u a new edge goes before the active one.
static void R_MergeNewEdges(scan_edge *add, scan_edge *list) {
  while (add) {
    scan_edge *next = add->next;
    while (list->u < add->u) list = list->next;
    add->next = list;
    add->prev = list->prev;
    list->prev->next = add;
    list->prev = add;
    add = next;
  }
}

static void R_UnlinkRemovedEdges(scan_edge *e) {
  for (; e; e = e->next_remove) {
    e->next->prev = e->prev;
    e->prev->next = e->next;
  }
}

// Steps every active edge to the next row and restores the order by u as it goes. An edge now left
// of its predecessor is moved back: columns 5 and 9 with steps of 3 and -4 become 8 and 5, so the
// second goes first. The unsigned sum lets u wrap without undefined behaviour.
static void R_AdvanceActiveEdges(scan_edge *e) {
  for (;;) {
    e->u = static_cast<int32_t>(static_cast<uint32_t>(e->u) + static_cast<uint32_t>(e->u_step));
    if (e->u >= e->prev->u) {
      e = e->next;
      continue;
    }
    if (e == &edge_aftertail) return;
    scan_edge *next = e->next;
    e->next->prev = e->prev;
    e->prev->next = e->next;
    scan_edge *w = e->prev->prev;
    while (w->u > e->u) w = w->prev;
    e->next = w->next;
    e->prev = w;
    e->next->prev = e;
    w->next = e;
    e = next;
    if (e == &edge_tail) return;
  }
}

// ---- spans ----

static scan_span default_spans[R_MAX_SPANS];
static scan_span *span_base = default_spans, *span_p, *span_limit;
static int span_count = R_MAX_SPANS;
static int32_t current_v;

void R_SetSpanBuffer(scan_span *buffer, int count) {
  span_base = buffer ? buffer : default_spans;
  span_count = buffer ? count : R_MAX_SPANS;
}

static inline void AddSpan(scan_surface *s, int32_t u, int32_t iu) {
  scan_span *span = span_p++;
  span->u = u;
  span->count = iu - u;
  span->v = current_v;
  span->next = s->spans;
  s->spans = span;
}

static void R_TrailingEdge(scan_surface *s, scan_edge *edge) {
  // span_state counts leading edges minus trailing ones. If crossing edges bring the trailing one
  // first, the count goes to -1 and the leading edge returns it to 0, so the surface never opens.
  if (--s->span_state != 0) return;
  if (s == surfaces[1].next) {
    int32_t iu = edge->u >> 20;
    if (iu > s->last_u) AddSpan(s, s->last_u, iu);
    // The surface below becomes visible from this column on.
    s->next->last_u = iu;
  }
  s->prev->next = s->next;
  s->next->prev = s->prev;
}

// 1 when s lies in front of t at the edge, by 1/z (surfaces of brush
// entities with equal keys).
static bool InFrontByDepth(const scan_surface *s, const scan_surface *t, const scan_edge *edge) {
  // Takes back the rounding R_EmitEdge added to u; 64 bits keep the subtraction from overflowing.
  float fu = static_cast<float>(int64_t{edge->u} - 0xFFFFF) * (1.0f / 0x100000);
  float fv = static_cast<float>(current_v);
  float zs = s->zi_origin + fv * s->zi_step_v + fu * s->zi_step_u;
  float zt = t->zi_origin + fv * t->zi_step_v + fu * t->zi_step_u;
  // A larger 1/z is nearer. Beyond about 0.1 percent that decides: 0.0200 beats 0.0199. Within the
  // margin the surface whose 1/z grows faster to the right wins, since it will be in front beyond
  // this edge.
  if (zs * 0.999f >= zt) return true;
  return zs * 1.001f >= zt && s->zi_step_u >= t->zi_step_u;
}

static void PutOnTop(scan_surface *s, scan_surface *top, scan_edge *edge) {
  int32_t iu = edge->u >> 20;
  if (iu > top->last_u) AddSpan(top, top->last_u, iu);
  s->last_u = iu;
}

static void InsertBefore(scan_surface *s, scan_surface *t) {
  s->next = t;
  s->prev = t->prev;
  t->prev->next = s;
  t->prev = s;
}

static void R_LeadingEdge(scan_edge *edge) {
  scan_surface *s = &surfaces[edge->surfs[1]];
  if (++s->span_state != 1) return;
  scan_surface *t = surfaces[1].next;
  if (s->key < t->key || (s->in_submodel && s->key == t->key && InFrontByDepth(s, t, edge))) {
    PutOnTop(s, t, edge);
    InsertBefore(s, t);
    return;
  }
  // The new surface is hidden here, so no span is made; it is filed by key for when those above it
  // end. The list is a ring through the background, whose extreme key stops the walk.
  for (;;) {
    do t = t->next;
    while (s->key > t->key);
    if (s->key != t->key) break;
    // Equal keys: the surface already active wins, except between brush
    // entities in one leaf, which sort by 1/z.
    if (s->in_submodel && InFrontByDepth(s, t, edge)) break;
  }
  InsertBefore(s, t);
}

static void R_LeadingEdgeReversed(scan_edge *edge) {
  scan_surface *s = &surfaces[edge->surfs[1]];
  if (++s->span_state != 1) return;
  scan_surface *t = surfaces[1].next;
  if (s->key > t->key || (s->in_submodel && s->key == t->key)) {
    PutOnTop(s, t, edge);
    InsertBefore(s, t);
    return;
  }
  for (;;) {
    do t = t->next;
    while (s->key < t->key);
    if (s->key != t->key || s->in_submodel) break;
  }
  InsertBefore(s, t);
}

static void R_CloseRow() {
  scan_surface *s = surfaces[1].next;
  int32_t iu = edge_tail_u_shift20;
  if (iu > s->last_u) AddSpan(s, s->last_u, iu);
  // Surfaces cut at the right have no trailing edge, so their counts must be cleared or they would
  // not open in the next row.
  for (; s != &surfaces[1]; s = s->next) s->span_state = 0;
}

static void R_BuildRowSpans(int v) {
  current_v = v;
  surfaces[1].next = surfaces[1].prev = &surfaces[1];
  surfaces[1].last_u = edge_head_u_shift20;
  for (scan_edge *edge = edge_head.next; edge != &edge_tail; edge = edge->next) {
    if (edge->surfs[0]) {
      R_TrailingEdge(&surfaces[edge->surfs[0]], edge);
      if (!edge->surfs[1]) continue;
    }
    if (edge->surfs[1]) R_LeadingEdge(edge);
  }
  R_CloseRow();
}

static void R_BuildRowSpansReversed(int v) {
  current_v = v;
  surfaces[1].next = surfaces[1].prev = &surfaces[1];
  surfaces[1].last_u = edge_head_u_shift20;
  for (scan_edge *edge = edge_head.next; edge != &edge_tail; edge = edge->next) {
    if (edge->surfs[0]) R_TrailingEdge(&surfaces[edge->surfs[0]], edge);
    if (edge->surfs[1]) R_LeadingEdgeReversed(edge);
  }
  R_CloseRow();
}

static void ClearSurfaceSpans() {
  // The drawn spans' memory is about to be reused, so no surface may still point into it. Surfaces
  // and edges themselves stay for the remaining rows.
  for (scan_surface *s = &surfaces[1]; s < surface_p; s++) s->spans = nullptr;
  span_p = span_base;
}

void R_ScanAllRows() {
  span_p = span_base;
  // Spans are at least one pixel wide, so a row needs at most the view's width of them. With 3000
  // entries and a width of 320, the limit is 2680, and passing it forces a flush before the next
  // row.
  span_limit = span_base + (span_count - r_viewdef.vrect.width);

  edge_before_head.u = INT32_MIN;
  edge_before_head.prev = nullptr;
  edge_before_head.next = &edge_head;
  edge_head.u = r_viewdef.vrect.x << 20;
  edge_head_u_shift20 = edge_head.u >> 20;
  edge_head.u_step = 0;
  edge_head.prev = &edge_before_head;
  edge_head.next = &edge_tail;
  edge_head.surfs[0] = 0;
  edge_head.surfs[1] = 1;
  edge_tail.u = (r_viewdef.vrect_right << 20) + 0xFFFFF;
  edge_tail_u_shift20 = edge_tail.u >> 20;
  edge_tail.u_step = 0;
  edge_tail.prev = &edge_head;
  edge_tail.next = &edge_aftertail;
  edge_tail.surfs[0] = 1;
  edge_tail.surfs[1] = 0;
  edge_aftertail.u = -1;  // always below the tail: ends every forward step
  edge_aftertail.u_step = 0;
  edge_aftertail.next = &edge_sentinel;
  edge_aftertail.prev = &edge_tail;
  edge_sentinel.u = static_cast<int32_t>(0xD0000000u);
  edge_sentinel.prev = &edge_aftertail;
  edge_sentinel.next = nullptr;

  int bottom = r_viewdef.vrect_bottom - 1;
  int v = r_viewdef.vrect.y;
  for (; v < bottom; v++) {
    surfaces[1].span_state = 1;
    if (newedges[v]) R_MergeNewEdges(newedges[v], edge_head.next);
    build_row_spans(v);
    if (span_p > span_limit) {
      S_FeedMixer();
      D_RenderSurfaceSpans();
      ClearSurfaceSpans();
    }
    // Ended edges go before the stepping, so they are not advanced past their last row.
    if (removeedges[v]) R_UnlinkRemovedEdges(removeedges[v]);
    if (edge_head.next != &edge_tail) R_AdvanceActiveEdges(edge_head.next);
  }
  // The last row is handled apart, as no row follows that would need edges unlinked or stepped.
  surfaces[1].span_state = 1;
  if (newedges[v]) R_MergeNewEdges(newedges[v], edge_head.next);
  build_row_spans(v);
  D_RenderSurfaceSpans();
}

// ---- the pass ----

void R_RunEdgePass() {
  alignas(32) static scan_edge stack_edges[R_MIN_EDGES + 1];
  // Record 0 is never used: index 0 names no surface.
  alignas(32) static scan_surface stack_surfaces[R_MIN_SURFACES + 1];
  r_edges = r_hunk_edges ? r_hunk_edges : stack_edges;
  surfaces = r_hunk_surfaces ? r_hunk_surfaces : stack_surfaces;
  surf_max = surfaces + r_surface_count;
  R_StartEdgeLists();
  R_DrawWorld();
  R_DrawBrushEntities();
  if (!r_dspeeds->number) S_FeedMixer();
  R_ScanAllRows();
  // The count includes the unused record 0 and the background.
  r_surfs_used_last = static_cast<int32_t>(surface_p - surfaces);
  r_edges_used_last = static_cast<int32_t>(edge_p - r_edges);
}
