// Alias models: culled and classified by their frame's box, lit with an
// ambient level, a directional shade and the dynamic lights, transformed
// vertex by vertex and rasterised into the view and depth buffers.  Far
// models wholly on screen are drawn by recursive subdivision into pixels;
// all others by a Gouraud-lit, depth-tested scanline rasteriser after
// clipping against the near plane and the view's edges.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "core/console.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "render_sw/r_local.h"
#include "sim/model_alias.h"
#include "sim/vertex_normals.h"

namespace {

enum {
  ALIAS_LEFT_CLIP = 1,
  ALIAS_TOP_CLIP = 2,
  ALIAS_RIGHT_CLIP = 4,
  ALIAS_BOTTOM_CLIP = 8,
  ALIAS_Z_CLIP = 16,
  ALIAS_ONSEAM = 32,
  ALIAS_MAX_VERTS = 2000,
  LIGHT_MIN = 5,
  LIGHT_LAST = 63 * 256 + 255,  // the last colour-map row
};
constexpr float ALIAS_Z_CLIP_PLANE = 5;

struct final_vertex {
  int32_t u, v;
  int32_t s, t;   // 16.16 skin texels
  int32_t light;  // colour-map row in the upper byte
  int32_t zi;     // scaled 1/z
  int32_t flags;
  int32_t reserved;
};

// A vertex in view space with its skin coordinates and light, before
// projection (the clipper interpolates these).
struct view_vertex {
  float x, y, z;
  float s, t, light;
};

struct lighting_input {
  int ambient, shade;
  const float *direction;
};

const float kLightDirection[3] = {-1, 0, 0};

// Per model.
float transform[3][4];
vec_xyz model_light;  // the light direction in model space
int32_t ambient_level, shade_level;
float zi_scale;
const uint8_t *colormap;
const uint8_t *skin;
int32_t skin_width, skin_height, seam_offset;
mdl_header *params;
aliasheader *header;
const aliastexcoord *stverts;
const aliastriangle *triangles;
const aliasvertex *frame_verts;
float alias_xscale, alias_yscale;

// The transform from the model's byte coordinates to view space (x right,
// y down, z forward).
void BuildTransform(client_entity *ent) {
  vec_xyz angles = {-ent->angles[0], ent->angles[1], ent->angles[2]};
  vec_xyz forward, right, up;
  AnglesToBasis(angles, forward, right, up);
  // placement x model: world offset from the eye of byte coordinate b is
  // sum_k axis_k * (b_k * scale_k + origin_k) - modelorg.
  vec_xyz neg_right = {-right[0], -right[1], -right[2]};
  const vec_xyz *axes[3] = {&forward, &neg_right, &up};
  float world[3][4];  // rows: world x, y, z
  for (int r = 0; r < 3; r++) {
    for (int k = 0; k < 3; k++) world[r][k] = (*axes[k])[r] * params->scale[k];
    world[r][3] = -modelorg[r];
    for (int k = 0; k < 3; k++) world[r][3] += (*axes[k])[r] * params->scale_origin[k];
  }
  const float *view_rows[3] = {vright, vup, vpn};
  const float sign[3] = {1, -1, 1};
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 4; c++)
      transform[r][c] = sign[r] * (view_rows[r][0] * world[0][c] + view_rows[r][1] * world[1][c] +
                                   view_rows[r][2] * world[2][c]);
}

void TransformPoint(const float in[3], float out[3]) {
  for (int r = 0; r < 3; r++)
    out[r] = transform[r][0] * in[0] + transform[r][1] * in[1] + transform[r][2] * in[2] + transform[r][3];
}

void PrepareLight(client_entity *ent, const lighting_input &l) {
  int a = l.ambient < LIGHT_MIN ? LIGHT_MIN : l.ambient;
  ambient_level = (255 - a) << 6;
  if (ambient_level < LIGHT_MIN) ambient_level = LIGHT_MIN;
  shade_level = (l.shade < 0 ? 0 : l.shade) * 64;
  vec_xyz angles = {-ent->angles[0], ent->angles[1], ent->angles[2]};
  vec_xyz forward, right, up;
  AnglesToBasis(angles, forward, right, up);
  model_light[0] = Vec3_Dot(l.direction, forward);
  model_light[1] = -Vec3_Dot(l.direction, right);
  model_light[2] = Vec3_Dot(l.direction, up);
}

// The member of a skin or frame group shown at the client time.
int GroupMember(const float *intervals, int count, float syncbase) {
  float full = intervals[count - 1];
  float t = static_cast<float>(cl.time) + syncbase;
  if (full > 0) t -= static_cast<float>(R_Trunc(t / full)) * full;
  int i = 0;
  while (i < count - 1 && !(intervals[i] > t)) i++;
  return i;
}

void SetupSkin(client_entity *ent) {
  int n = ent->skin;
  if (n < 0 || n >= params->numskins) {
    Con_DevMessage(DEVFLAG_VERBOSE, "R_AliasSetupSkin: no such skin # %d\n", n);
    n = 0;
  }
  const aliasskin &desc = Alias_At<aliasskin>(header, header->skindesc)[n];
  int32_t offset = desc.skin;
  if (desc.type == ALIAS_KIND_GROUP) {
    auto *group = Alias_At<aliasskingroup>(header, desc.skin);
    int m = GroupMember(Alias_At<float>(header, group->intervals), group->numskins, ent->syncbase);
    offset = Alias_GroupSkins(group)[m].skin;
  }
  skin = Alias_At<uint8_t>(header, offset);
  skin_width = params->skinwidth;
  skin_height = params->skinheight;
  seam_offset = (skin_width >> 1) << 16;
}

void SetupFrame(client_entity *ent) {
  int n = ent->frame;
  if (n < 0 || n >= params->numframes) {
    Con_DevMessage(DEVFLAG_VERBOSE, "R_AliasSetupFrame: no such frame %d\n", n);
    n = 0;
  }
  const aliasframe &f = Alias_Frames(header)[n];
  int32_t offset = f.frame;
  if (f.type == ALIAS_KIND_GROUP) {
    auto *group = Alias_At<aliasgroup>(header, f.frame);
    int m = GroupMember(Alias_At<float>(header, group->intervals), group->numframes, ent->syncbase);
    offset = Alias_GroupFrames(group)[m].frame;
  }
  frame_verts = Alias_At<aliasvertex>(header, offset);
}

// ---- per-pixel work ----

inline int32_t ClampTexel(int32_t v, int32_t size) {
  if (v < 0) return 0;
  int32_t max = (size << 16) - 1;
  return v > max ? max : v;
}

inline void PutPixel(int u, int v, int32_t zi, int32_t s, int32_t t, int32_t row) {
  int16_t z = static_cast<int16_t>(zi >> 16);
  uint16_t *zp = d_pzbuffer + d_zwidth * v + u;
  if (z < static_cast<int16_t>(*zp)) return;
  *zp = static_cast<uint16_t>(z);
  int texel = skin[(ClampTexel(t, skin_height) >> 16) * skin_width + (ClampTexel(s, skin_width) >> 16)];
  d_viewbuffer[d_viewrow_offset[v] + u] = colormap[(row & 0xFF00) + texel];
}

inline bool InView(int u, int v) {
  return u >= r_viewdef.vrect.x && v >= r_viewdef.vrect.y && u < r_viewdef.vrect_right && v < r_viewdef.vrect_bottom;
}

// Light, s, t and 1/z at a span's first pixel, or their steps per pixel,
// as fixed point that wraps.
struct span_start {
  uint32_t light, s, t, zi;
  void Step(const span_start &d) {
    light += d.light;
    s += d.s;
    t += d.t;
    zi += d.zi;
  }
};

// The colour-map row of a light value: steps rounded up can carry it past
// the last row at the far end of a long span.
inline int32_t LightRow(uint32_t light) {
  int32_t l = static_cast<int32_t>(light);
  return l < 0 ? 0 : l > LIGHT_LAST ? LIGHT_LAST : l;
}

// Pixels x0..x1-1 of a span inside the skin; the light is clamped to the
// colour map's rows unless it stays inside them.  The steps, the skin and
// the colour map are held in locals: the byte stores could alias the
// globals, which would otherwise be read again for every pixel.
template <bool CLAMP_LIGHT>
void DrawSpanInside(int x0, int x1, uint16_t *zp, uint8_t *dest, span_start at, const span_start &step_ref) {
  const span_start step = step_ref;
  const uint8_t *const map = colormap, *const texels = skin;
  const uint32_t width = static_cast<uint32_t>(skin_width);
  for (int x = x0; x < x1; x++, at.Step(step)) {
    int16_t z = static_cast<int16_t>(static_cast<int32_t>(at.zi) >> 16);
    if (z < static_cast<int16_t>(zp[x])) continue;
    zp[x] = static_cast<uint16_t>(z);
    int texel = texels[(at.t >> 16) * width + (at.s >> 16)];
    const uint32_t row = CLAMP_LIGHT ? static_cast<uint32_t>(LightRow(at.light)) : at.light;
    dest[x] = map[(row & 0xFF00) + texel];
  }
}

// Pixels x0..x1-1 of row y, as PutPixel draws them.  The values change
// linearly along the span, so when both ends lie inside the skin (or the
// colour map's rows) every pixel does and the clamps are left out.
void DrawSpan(int x0, int x1, int y, span_start at, const span_start &step) {
  uint16_t *zp = d_pzbuffer + d_zwidth * y;
  uint8_t *dest = d_viewbuffer + d_viewrow_offset[y];
  const int64_t last = x1 - x0 - 1;
  auto within = [last](uint32_t first, uint32_t delta, int64_t max) {
    int64_t from = static_cast<int32_t>(first), end = from + last * static_cast<int32_t>(delta);
    return from >= 0 && from <= max && end >= 0 && end <= max;
  };
  auto inside = [&within](uint32_t first, uint32_t delta, int32_t size) {
    return within(first, delta, (int64_t{size} << 16) - 1);
  };
  if (inside(at.s, step.s, skin_width) && inside(at.t, step.t, skin_height)) {
    if (within(at.light, step.light, LIGHT_LAST)) DrawSpanInside<false>(x0, x1, zp, dest, at, step);
    else DrawSpanInside<true>(x0, x1, zp, dest, at, step);
    return;
  }
  for (int x = x0; x < x1; x++, at.Step(step))
    PutPixel(x, y, static_cast<int32_t>(at.zi), static_cast<int32_t>(at.s), static_cast<int32_t>(at.t),
             LightRow(at.light));
}

// The rasteriser's edges cross row y at u0 + (y - v0) * du / dv, taken in
// double and rounded up.  For vertices within 2^20 of the origin the
// double's error stays below the 1 / dv that a crossing off the integers
// keeps from them, so rounding up the exact fraction gives the same
// column; that is stepped in integers, with no divide per row.
constexpr int32_t NEAR_VIEW = 1 << 20;

inline bool NearView(const final_vertex &f) {
  return f.u >= -NEAR_VIEW && f.u <= NEAR_VIEW && f.v >= -NEAR_VIEW && f.v <= NEAR_VIEW;
}

// An edge from top to bottom (dv > 0): x is its crossing of the current
// row rounded up, e = (x - u0) * dv - (y - v0) * du, 0 <= e < dv.
struct edge_stepper {
  int32_t x, e, step, rem, dv;
  edge_stepper(const final_vertex &top, const final_vertex &bottom, int y) {
    dv = bottom.v - top.v;
    const int32_t du = bottom.u - top.u;
    step = du / dv;  // du = step * dv + rem, 0 <= rem < dv
    rem = du % dv;
    if (rem < 0) {
      step--;
      rem += dv;
    }
    const int64_t n = int64_t{y - top.v} * du;
    int64_t c = n / dv;
    if (n % dv > 0) c++;
    x = top.u + static_cast<int32_t>(c);
    e = static_cast<int32_t>(c * dv - n);
  }
  void Next() {
    x += step;
    e -= rem;
    if (e < 0) {
      x++;
      e += dv;
    }
  }
};

// Rows y0..y1-1 of a triangle with a vertex far off the view (which the
// clipper never makes), each crossing taken in double.
template <typename draw_fn>
void RasterizeFarTriangle(const final_vertex *const p[3], int y0, int y1, const draw_fn &draw_row) {
  // The edges that are not horizontal, with the rows they cross.
  struct row_edge {
    int lo, hi, v0;
    double u0, du, dv;
  } edges[3];
  int edge_count = 0;
  for (int e = 0; e < 3; e++) {
    const final_vertex &p0 = *p[e], &p1 = *p[(e + 1) % 3];
    if (p0.v == p1.v) continue;
    edges[edge_count++] = {p0.v < p1.v ? p0.v : p1.v, p0.v < p1.v ? p1.v : p0.v, p0.v,
                           static_cast<double>(p0.u), static_cast<double>(p1.u - p0.u),
                           static_cast<double>(p1.v - p0.v)};
  }
  for (int y = y0; y < y1; y++) {
    // The span of row y: where it crosses the triangle's edges.
    double xl = 1e30, xr = -1e30;
    for (int e = 0; e < edge_count; e++) {
      const row_edge &r = edges[e];
      if (y < r.lo || y >= r.hi) continue;
      double x = r.u0 + static_cast<double>(y - r.v0) * r.du / r.dv;
      if (x < xl) xl = x;
      if (x > xr) xr = x;
    }
    if (xl > xr) continue;
    draw_row(y, static_cast<int>(std::ceil(xl)), static_cast<int>(std::ceil(xr)));
  }
}

// The smooth rasteriser: rows from the top vertex down to (not including)
// the bottom one, each from the left edge rounded up to the right edge
// rounded up, with light, s, t and 1/z from the triangle's plane.
void RasterizeTriangle(const final_vertex &a, const final_vertex &b, const final_vertex &c) {
  const double area = static_cast<double>(a.v - b.v) * (a.u - c.u) - static_cast<double>(a.u - b.u) * (a.v - c.v);
  if (area >= 0) return;  // back-facing or empty
  const final_vertex *p[3] = {&a, &b, &c};
  // Plane gradients of a value over x and y.
  auto gradients = [&](double va, double vb, double vc, double *dx, double *dy) {
    double t0 = vb - va, t1 = vc - va;
    double p10u = b.u - a.u, p10v = b.v - a.v, p20u = c.u - a.u, p20v = c.v - a.v;
    double den = p10u * p20v - p20u * p10v;
    *dx = (t0 * p20v - t1 * p10v) / den;
    *dy = (t1 * p10u - t0 * p20u) / den;
  };
  double lx, ly, sx, sy, tx, ty, zx, zy;
  gradients(a.light, b.light, c.light, &lx, &ly);
  gradients(a.s, b.s, c.s, &sx, &sy);
  gradients(a.t, b.t, c.t, &tx, &ty);
  gradients(a.zi, b.zi, c.zi, &zx, &zy);
  // Thin triangles can have gradients past the 32 bits; they convert as the
  // FPU converts them.
  auto fixed = [](double v) { return static_cast<uint32_t>(Float_TruncToInt(v)); };
  const span_start steps{fixed(std::ceil(lx)), fixed(sx), fixed(tx), fixed(zx)};  // light steps round up

  int top = 0, bottom = 0;
  for (int i = 1; i < 3; i++) {
    if (p[i]->v < p[top]->v) top = i;
    if (p[i]->v > p[bottom]->v) bottom = i;
  }
  int y0 = p[top]->v, y1 = p[bottom]->v;
  if (y0 < r_viewdef.vrect.y) y0 = r_viewdef.vrect.y;
  if (y1 > r_viewdef.vrect_bottom) y1 = r_viewdef.vrect_bottom;
  if (y0 >= y1) return;
  auto draw_row = [&](int y, int x0, int x1) {
    if (x0 < r_viewdef.vrect.x) x0 = r_viewdef.vrect.x;
    if (x1 > r_viewdef.vrect_right) x1 = r_viewdef.vrect_right;
    if (x0 >= x1) return;
    double du = x0 - a.u, dv = y - a.v;
    span_start start{fixed(a.light + du * lx + dv * ly), fixed(a.s + du * sx + dv * sy),
                     fixed(a.t + du * tx + dv * ty), fixed(a.zi + du * zx + dv * zy)};
    DrawSpan(x0, x1, y, start, steps);
  };
  if (!NearView(a) || !NearView(b) || !NearView(c)) {
    RasterizeFarTriangle(p, y0, y1, draw_row);
    return;
  }
  // Each row is crossed by the edge from the top to the bottom vertex and
  // by one of the two through the middle one; its span runs from the
  // crossing further left, rounded up, to the other, rounded up.
  const final_vertex &high = *p[top], &low = *p[bottom], &middle = *p[3 - top - bottom];
  edge_stepper long_edge(high, low, y0);
  int y = y0;
  auto rows = [&](edge_stepper &short_edge, int end) {
    for (; y < end; y++, long_edge.Next(), short_edge.Next()) {
      if (long_edge.x < short_edge.x) draw_row(y, long_edge.x, short_edge.x);
      else draw_row(y, short_edge.x, long_edge.x);
    }
  };
  if (y < middle.v) {
    edge_stepper upper(high, middle, y);
    rows(upper, middle.v < y1 ? middle.v : y1);
  }
  if (y < y1) {
    edge_stepper lower(middle, low, y);
    rows(lower, y1);
  }
}

// Recursive subdivision: splits the first edge longer than a pixel at its
// middle, draws the new point's pixel and recurses on both halves.
void SubdivideTriangle(const final_vertex &p1, const final_vertex &p2, const final_vertex &p3, int row,
                       int depth) {
  const final_vertex *a = &p1, *b = &p2, *c = &p3;
  auto longer = [](const final_vertex &x, const final_vertex &y) {
    int du = x.u - y.u, dv = x.v - y.v;
    return du < -1 || du > 1 || dv < -1 || dv > 1;
  };
  if (!longer(*a, *b)) {
    if (!longer(*b, *c)) {
      if (!longer(*c, *a)) return;
      const final_vertex *t = a;  // edge p3-p1 first
      a = c;
      c = b;
      b = t;
    } else {
      const final_vertex *t = a;  // edge p2-p3 first
      a = b;
      b = c;
      c = t;
    }
  }
  if (depth > 64) return;  // degenerate input cannot recurse forever
  final_vertex m{};
  m.u = (a->u + b->u) >> 1;
  m.v = (a->v + b->v) >> 1;
  m.s = (a->s + b->s) >> 1;
  m.t = (a->t + b->t) >> 1;
  m.zi = (a->zi + b->zi) >> 1;
  bool skip = b->v > a->v || (b->v == a->v && b->u < a->u);
  if (!skip && InView(m.u, m.v)) PutPixel(m.u, m.v, m.zi, m.s, m.t, row);
  SubdivideTriangle(*c, *a, m, row, depth + 1);
  SubdivideTriangle(*c, m, *b, row, depth + 1);
}

bool FrontFacing(const final_vertex &a, const final_vertex &b, const final_vertex &c) {
  return static_cast<int64_t>(a.v - b.v) * (a.u - c.u) - static_cast<int64_t>(a.u - b.u) * (a.v - c.v) < 0;
}

void DrawTriangle(final_vertex a, final_vertex b, final_vertex c, bool faces_front, bool recursive) {
  if (!FrontFacing(a, b, c)) return;
  if (!faces_front) {
    for (final_vertex *v : {&a, &b, &c})
      if (v->flags & ALIAS_ONSEAM) v->s += seam_offset;
  }
  if (recursive) SubdivideTriangle(a, b, c, a.light, 0);
  else RasterizeTriangle(a, b, c);
}

// ---- vertices ----

view_vertex TransformVertex(int i) {
  const aliasvertex &av = frame_verts[i];
  float in[3] = {static_cast<float>(av.v[0]), static_cast<float>(av.v[1]), static_cast<float>(av.v[2])};
  float out[3];
  TransformPoint(in, out);
  const float *n = VertexNormals()[av.lightnormalindex < VERTEX_NORMAL_COUNT ? av.lightnormalindex : 0];
  float cosine = Vec3_Dot(model_light, n);
  int32_t light = ambient_level;
  if (cosine < 0) {
    light += R_Trunc(cosine * static_cast<float>(shade_level));
    if (light < 0) light = 0;
  }
  return {out[0], out[1], out[2], static_cast<float>(stverts[i].s), static_cast<float>(stverts[i].t),
          static_cast<float>(light)};
}

final_vertex Project(const view_vertex &w, int flags) {
  final_vertex f{};
  float zi = 1.0f / w.z;
  f.zi = R_Trunc(zi * zi_scale);
  f.u = R_Trunc(w.x * alias_xscale * zi + aliasxcenter);
  f.v = R_Trunc(w.y * alias_yscale * zi + aliasycenter);
  f.s = static_cast<int32_t>(w.s);
  f.t = static_cast<int32_t>(w.t);
  f.light = static_cast<int32_t>(w.light);
  f.flags = flags;
  return f;
}

int ScreenFlags(const final_vertex &f) {
  int flags = 0;
  if (f.u < r_viewdef.vrect.x) flags |= ALIAS_LEFT_CLIP;
  if (f.v < r_viewdef.vrect.y) flags |= ALIAS_TOP_CLIP;
  if (f.u > r_viewdef.vrect_right) flags |= ALIAS_RIGHT_CLIP;
  if (f.v > r_viewdef.vrect_bottom) flags |= ALIAS_BOTTOM_CLIP;
  return flags;
}

// ---- clipping ----

enum { MAX_CLIP_VERTS = 16 };

struct clip_vertex {
  view_vertex w;      // before projection (near clip)
  float u, v, zi;     // after projection
  int flags;
};

clip_vertex ProjectClip(const view_vertex &w) {
  clip_vertex c{};
  c.w = w;
  c.zi = 1.0f / w.z;
  c.u = w.x * alias_xscale * c.zi + aliasxcenter;
  c.v = w.y * alias_yscale * c.zi + aliasycenter;
  return c;
}

// Clips the polygon against z = 5 in view space; shared edges are cut the
// same way whichever triangle they belong to, by taking the end with the
// larger screen v first.
int ClipNear(const clip_vertex *in, int n, clip_vertex *out) {
  int m = 0;
  for (int i = 0; i < n; i++) {
    const clip_vertex &p = in[i], &q = in[(i + 1) % n];
    bool pin = p.w.z >= ALIAS_Z_CLIP_PLANE, qin = q.w.z >= ALIAS_Z_CLIP_PLANE;
    if (pin) out[m++] = p;
    if (pin != qin && m < MAX_CLIP_VERTS) {
      const view_vertex &a = pin ? q.w : p.w, &b = pin ? p.w : q.w;  // a outside, b inside
      float f = (ALIAS_Z_CLIP_PLANE - a.z) / (b.z - a.z);
      view_vertex w{a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), ALIAS_Z_CLIP_PLANE,
                    a.s + f * (b.s - a.s), a.t + f * (b.t - a.t), a.light + f * (b.light - a.light)};
      out[m++] = ProjectClip(w);
    }
    if (m >= MAX_CLIP_VERTS) break;
  }
  return m;
}

// Clips against one screen bound (axis 0 u, 1 v; keep the side where
// sign * (x - bound) >= 0), interpolating all six values.
int ClipEdge(const clip_vertex *in, int n, clip_vertex *out, int axis, float bound, float sign) {
  int m = 0;
  auto coord = [axis](const clip_vertex &c) { return axis ? c.v : c.u; };
  for (int i = 0; i < n; i++) {
    const clip_vertex &p = in[i], &q = in[(i + 1) % n];
    float dp = sign * (coord(p) - bound), dq = sign * (coord(q) - bound);
    if (dp >= 0) out[m++] = p;
    if ((dp >= 0) != (dq >= 0) && m < MAX_CLIP_VERTS) {
      // From the end with the larger v, as the near clip does.
      bool p_first = p.v >= q.v;
      const clip_vertex &a = p_first ? p : q, &b = p_first ? q : p;
      float da = p_first ? dp : dq, db = p_first ? dq : dp;
      float f = da / (da - db);
      clip_vertex c = a;
      c.u = a.u + f * (b.u - a.u);
      c.v = a.v + f * (b.v - a.v);
      c.zi = a.zi + f * (b.zi - a.zi);
      c.w.s = a.w.s + f * (b.w.s - a.w.s);
      c.w.t = a.w.t + f * (b.w.t - a.w.t);
      c.w.light = a.w.light + f * (b.w.light - a.w.light);
      if (axis) c.v = bound;
      else c.u = bound;
      out[m++] = c;
    }
    if (m >= MAX_CLIP_VERTS) break;
  }
  return m;
}

void ClipAndDrawTriangle(const view_vertex *w, const int *index, bool faces_front, const int *flags) {
  clip_vertex buf[2][MAX_CLIP_VERTS];
  int n = 3, which = 0;
  for (int i = 0; i < 3; i++) {
    view_vertex v = w[index[i]];
    if (!faces_front && (flags[i] & ALIAS_ONSEAM)) v.s += static_cast<float>(seam_offset);
    buf[0][i] = v.z >= ALIAS_Z_CLIP_PLANE ? ProjectClip(v) : clip_vertex{v, 0, 0, 0, 0};
  }
  int all = flags[0] | flags[1] | flags[2];
  if (all & ALIAS_Z_CLIP) {
    n = ClipNear(buf[0], n, buf[1]);
    which = 1;
    if (n < 3) return;
  }
  const float left = static_cast<float>(r_viewdef.vrect.x), top = static_cast<float>(r_viewdef.vrect.y);
  const float right = static_cast<float>(r_viewdef.vrect_right), bottom = static_cast<float>(r_viewdef.vrect_bottom);
  const struct {
    int axis;
    float bound, sign;
  } edges[4] = {{0, left, 1}, {0, right, -1}, {1, bottom, -1}, {1, top, 1}};
  for (const auto &e : edges) {
    bool any = false;
    for (int i = 0; i < n; i++) {
      float c = e.axis ? buf[which][i].v : buf[which][i].u;
      if (e.sign * (c - e.bound) < 0) any = true;
    }
    if (!any) continue;
    n = ClipEdge(buf[which], n, buf[which ^ 1], e.axis, e.bound, e.sign);
    which ^= 1;
    if (n < 3) return;
  }
  final_vertex fv[MAX_CLIP_VERTS];
  for (int i = 0; i < n; i++) {
    const clip_vertex &c = buf[which][i];
    final_vertex &f = fv[i];
    f.u = R_Trunc(c.u + 0.5f);
    f.v = R_Trunc(c.v + 0.5f);
    f.u = f.u < r_viewdef.vrect.x ? r_viewdef.vrect.x : f.u > r_viewdef.vrect_right ? r_viewdef.vrect_right : f.u;
    f.v = f.v < r_viewdef.vrect.y ? r_viewdef.vrect.y : f.v > r_viewdef.vrect_bottom ? r_viewdef.vrect_bottom : f.v;
    f.s = R_Trunc(c.w.s + 0.5f);
    f.t = R_Trunc(c.w.t + 0.5f);
    f.light = R_Trunc(c.w.light + 0.5f);
    f.zi = R_Trunc(c.zi * zi_scale + 0.5f);
    f.flags = 0;
  }
  for (int i = 1; i + 1 < n; i++) RasterizeTriangle(fv[0], fv[i], fv[i + 1]);
}

void DrawModel(client_entity *ent, const lighting_input &lighting, bool weapon) {
  c_alias_drawn++;
  header = static_cast<aliasheader *>(Mod_Extradata(ent->model));
  params = Alias_At<mdl_header>(header, header->model);
  stverts = Alias_At<aliastexcoord>(header, header->stverts);
  triangles = Alias_At<aliastriangle>(header, header->triangles);
  SetupSkin(ent);
  BuildTransform(ent);
  PrepareLight(ent, lighting);
  SetupFrame(ent);
  if (!ent->colormap) Sys_Fatal("R_AliasDrawModel: !currententity->colormap");
  colormap = ent->colormap;
  const bool recursive = ent->trivial_accept == 3;
  zi_scale = weapon && !ent->trivial_accept ? 3.0f * 2147483648.0f : 2147483648.0f;
  alias_xscale = aliasxscale;
  alias_yscale = aliasyscale;

  const int numverts = params->numverts < ALIAS_MAX_VERTS ? params->numverts : ALIAS_MAX_VERTS;
  static view_vertex view[ALIAS_MAX_VERTS];
  static final_vertex fv[ALIAS_MAX_VERTS];
  for (int i = 0; i < numverts; i++) {
    view[i] = TransformVertex(i);
    int flags = stverts[i].onseam ? ALIAS_ONSEAM : 0;
    if (view[i].z < ALIAS_Z_CLIP_PLANE) {
      flags |= ALIAS_Z_CLIP;
      fv[i] = final_vertex{};
      fv[i].flags = flags;
    } else {
      fv[i] = Project(view[i], flags);
      if (!ent->trivial_accept) fv[i].flags |= ScreenFlags(fv[i]);
    }
  }
  if (recursive)
    for (int i = 0; i < numverts; i++)
      if (InView(fv[i].u, fv[i].v)) PutPixel(fv[i].u, fv[i].v, fv[i].zi, fv[i].s, fv[i].t, fv[i].light);

  for (int i = 0; i < params->numtris; i++) {
    const aliastriangle &tri = triangles[i];
    const int *idx = tri.vertindex;
    if (idx[0] >= numverts || idx[1] >= numverts || idx[2] >= numverts) continue;
    const final_vertex &a = fv[idx[0]], &b = fv[idx[1]], &c = fv[idx[2]];
    if (ent->trivial_accept) {
      DrawTriangle(a, b, c, tri.facesfront != 0, recursive);
      continue;
    }
    if (a.flags & b.flags & c.flags & 0x1F) continue;  // wholly beyond one bound
    int flags[3] = {a.flags, b.flags, c.flags};
    if (!((a.flags | b.flags | c.flags) & 0x1F)) {
      DrawTriangle(a, b, c, tri.facesfront != 0, false);
      continue;
    }
    ClipAndDrawTriangle(view, idx, tri.facesfront != 0, flags);
  }
}

// Culls and classifies the current entity by its frame's box: 0 not
// drawn; else trivial_accept holds 1 (wholly on screen beyond the near
// plane), 3 (also beyond the alias transition) or 0 (clip).
bool CheckBounds(client_entity *ent) {
  ent->trivial_accept = 0;
  header = static_cast<aliasheader *>(Mod_Extradata(ent->model));
  params = Alias_At<mdl_header>(header, header->model);
  BuildTransform(ent);
  int n = ent->frame;
  if (n < 0 || n >= params->numframes) {
    Con_DevMessage(DEVFLAG_RENDERER, "No such frame %d %s\n", n, ent->model->name);
    n = 0;
  }
  const aliasframe &f = Alias_Frames(header)[n];
  float corners[8][3];
  bool clipped[8];
  int near_count = 0, minz = 9999;
  for (int i = 0; i < 8; i++) {
    float in[3] = {static_cast<float>((i & 1) ? f.bboxmax.v[0] : f.bboxmin.v[0]),
                   static_cast<float>((i & 2) ? f.bboxmax.v[1] : f.bboxmin.v[1]),
                   static_cast<float>((i & 4) ? f.bboxmax.v[2] : f.bboxmin.v[2])};
    TransformPoint(in, corners[i]);
    clipped[i] = corners[i][2] < ALIAS_Z_CLIP_PLANE;
    if (clipped[i]) near_count++;
    else if (R_Trunc(corners[i][2]) < minz) minz = R_Trunc(corners[i][2]);
  }
  if (near_count == 8) return false;
  float points[8 + 12][3];
  int count = 0;
  for (int i = 0; i < 8; i++)
    if (!clipped[i]) std::memcpy(points[count++], corners[i], sizeof corners[i]);
  if (near_count) {
    for (int i = 0; i < 8; i++)
      for (int bit = 1; bit < 8; bit <<= 1) {
        int j = i | bit;
        if (j == i || clipped[i] == clipped[j]) continue;
        float fr = (ALIAS_Z_CLIP_PLANE - corners[i][2]) / (corners[j][2] - corners[i][2]);
        for (int k = 0; k < 3; k++) points[count][k] = corners[i][k] + fr * (corners[j][k] - corners[i][k]);
        points[count][2] = ALIAS_Z_CLIP_PLANE;
        count++;
      }
  }
  int all = ~0, any = 0;
  for (int i = 0; i < count; i++) {
    float zi = 1.0f / points[i][2];
    float u = aliasxcenter + points[i][0] * aliasxscale * zi, v = aliasycenter + points[i][1] * aliasyscale * zi;
    int flags = 0;
    if (u < r_viewdef.fvrect_x) flags |= ALIAS_LEFT_CLIP;
    if (v < r_viewdef.fvrect_y) flags |= ALIAS_TOP_CLIP;
    if (u > r_viewdef.fvrect_right) flags |= ALIAS_RIGHT_CLIP;
    if (v > r_viewdef.fvrect_bottom) flags |= ALIAS_BOTTOM_CLIP;
    all &= flags;
    any |= flags;
  }
  if (all) return false;
  if (!any && !near_count) {
    ent->trivial_accept = 1;
    if (r_aliastransition * params->size + r_resfudge < static_cast<float>(minz)) ent->trivial_accept |= 2;
  }
  return true;
}

// Ambient and shade from the light below the point and the dynamic lights
// reaching it, capped so that models never look flat-lit or burnt out.
lighting_input LightAt(const float *origin, int least, bool only_radius) {
  lighting_input l{};
  l.ambient = l.shade = R_SampleLight(origin);
  if (l.ambient < least) l.ambient = l.shade = least;
  for (const dyn_light &dl : cl_dynlights) {
    if (dl.die < cl.time || (only_radius && dl.radius == 0)) continue;
    vec_xyz d;
    Vec3_Sub(origin, dl.origin, d);
    float add = dl.radius - Vec3_Length(d);
    if (add > 0) l.ambient += R_Trunc(add);
  }
  if (l.ambient > 128) l.ambient = 128;
  if (l.ambient + l.shade > 192) l.shade = 192 - l.ambient;
  l.direction = kLightDirection;
  return l;
}

void EnterEntity(client_entity *ent) {
  currententity = ent;
  Vec3_Copy(ent->origin, r_entorigin);
  Vec3_Sub(r_origin, r_entorigin, modelorg);
}

}  // namespace

void R_DrawSprite();

void R_DrawVisibleEntities() {
  if (!r_drawentities->number) return;
  client_entity *player = cl_entities && cl.viewentity >= 0 && cl.viewentity < cl_entitymax
                              ? &cl_entities[cl.viewentity]
                              : nullptr;
  for (int i = 0; i < cl_visiblecount; i++) {
    client_entity *ent = cl_visible[i];
    if (ent == player || !ent->model) continue;
    switch (ent->model->kind) {
      case MODEL_SPRITE:
        EnterEntity(ent);
        R_DrawSprite();
        break;
      case MODEL_ALIAS: {
        EnterEntity(ent);
        if (!CheckBounds(ent)) break;
        DrawModel(ent, LightAt(r_entorigin, 0, false), false);
        break;
      }
      default:
        break;
    }
  }
  Vec3_Copy(r_origin, modelorg);
  currententity = &r_worldentity;
}

void R_DrawGunModel() {
  client_entity *ent = &cl.viewent;
  if (!r_drawviewmodel->number || (cl.items & 0x80000) || cl.stats[STAT_HEALTH] <= 0 || !ent->model) return;
  if (ent->model->kind != MODEL_ALIAS) return;
  EnterEntity(ent);
  ent->trivial_accept = 0;  // the weapon is always clipped
  lighting_input l = LightAt(ent->origin, 24, true);
  float saved_x = aliasxscale, saved_y = aliasyscale;
  int fov = r_gunfov->integer;
  if (fov > 0 && fov <= 179) {
    float scale = static_cast<float>(r_viewdef.vrect.width) /
                  (2 * std::tan((r_gunfov->number + 13.333333333333332f) / 360 * static_cast<float>(M_PI)));
    aliasxscale = aliasyscale = scale;
  }
  DrawModel(ent, l, true);
  aliasxscale = saved_x;
  aliasyscale = saved_y;
  Vec3_Copy(r_origin, modelorg);
  currententity = &r_worldentity;
}
