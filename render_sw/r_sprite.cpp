// Sprites: a textured quad at the entity, oriented by the sprite's type,
// clipped to the view frustum in world space and drawn with perspective
// texturing, transparency for texel 255 and the depth test.
#include <cmath>

#include "core/console.h"
#include "core/sys.h"
#include "render_sw/r_local.h"
#include "sim/model_alias.h"

namespace {

// R_DrawSprite picks the frame to show and builds the quad's axes; SetupAndDrawSprite makes the
// four corners, clips them against each view plane and projects what is left; RasterizeSprite
// turns the outline into one span per row and sets the d_ gradients that D_SpriteSpanDrawer works
// from. The entity comes in through the globals currententity, r_entorigin and modelorg, which
// must be set before the call. A sprite with a beam length shifts the last two in place, so code
// that reads them afterwards sees the moved values.
enum { MAX_SPRITE_POINTS = 20 };

// These numbers are compared directly with the type in the sprite's header, so their order must
// not change.
enum sprite_type {
  SPRITE_VIEW_UPRIGHT,
  SPRITE_FACING_UPRIGHT,
  SPRITE_VIEW_PARALLEL,
  SPRITE_ORIENTED,
  SPRITE_VIEW_ORIENTED,
};

struct sprite_point {
  float x, y, z, s, t;
};

struct projected_point {
  float u, v, zi, s, t;
};

struct sprite_setup {
  vec_xyz up, right, forward;
  spriteframe *frame;
};

// The frame the entity shows now: a group's member by the time.
spriteframe *R_GetSpriteFrame(spriteheader *sprite, const client_entity *ent) {
  int frame = ent->frame;
  if (frame >= sprite->numframes || frame < 0) {
    Con_DevMessage(DEVFLAG_RENDERER, "R_DrawSprite: no such frame %d\n", frame);
    frame = 0;
  }
  spriteframedesc &d = Sprite_Frames(sprite)[frame];
  if (d.type == SPRITE_KIND_SINGLE) return static_cast<spriteframe *>(d.frameptr);
  auto *group = static_cast<spritegroup *>(d.frameptr);
  const float *intervals = group->intervals;
  int n = group->numframes;
  float full = intervals[n - 1];
  // syncbase shifts the clock per entity, so sprites sharing a group need not run in step.
  float t = static_cast<float>(cl.time) + ent->syncbase;
  // Intervals are running end times, so the last one is the length of the loop. With 0.1, 0.3, 0.6
  // and t at 1.4, two loops are removed, 0.2 remains, and the search below picks member 1.
  if (full > 0) t -= static_cast<float>(R_Trunc(t / full)) * full;
  int i = 0;
  while (i < n - 1 && !(intervals[i] > t)) i++;
  return Sprite_GroupFrames(group)[i];
}

// Clips the polygon against one plane: vertices at distance 0 or more
// stay, an edge that crosses gets a new vertex.  Returns the new count.
int ClipPolygon(const sprite_point *in, int count, sprite_point *out, const clip_plane &p) {
  float d[MAX_SPRITE_POINTS + 1];
  for (int i = 0; i < count; i++) d[i] = in[i].x * p.normal[0] + in[i].y * p.normal[1] + in[i].z * p.normal[2] - p.dist;
  int n = 0;
  for (int i = 0; i < count; i++) {
    // The last vertex pairs with the first, which closes the outline.
    int j = (i + 1) % count;
    if (d[i] >= 0) {
      if (n >= MAX_SPRITE_POINTS) Sys_Fatal("R_SetupAndDrawSprite: too many points");
      out[n++] = in[i];
    }
    // Both tests are strict, so a vertex exactly on the plane is kept once and adds no duplicate.
    if ((d[i] > 0 && d[j] < 0) || (d[i] < 0 && d[j] > 0)) {
      if (n >= MAX_SPRITE_POINTS) Sys_Fatal("R_SetupAndDrawSprite: too many points");
      // Fraction of the way from a to b: distances 3 and -1 give 0.75. Position and texture
      // coordinates use the same fraction.
      float f = d[i] / (d[i] - d[j]);
      const sprite_point &a = in[i], &b = in[j];
      out[n++] = {a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), a.z + f * (b.z - a.z), a.s + f * (b.s - a.s),
                  a.t + f * (b.t - a.t)};
    }
  }
  return n;
}

// The rows ceil(top) .. ceil(bottom) - 1 of the polygon, each from the
// left edge's u rounded up to the right edge's, inside the view.
void RasterizeSprite(const projected_point *pts, int count, const sprite_setup &sp) {
  int top = 0, bottom = 0;
  for (int i = 1; i < count; i++) {
    if (pts[i].v < pts[top].v) top = i;
    if (pts[i].v > pts[bottom].v) bottom = i;
  }
  const float vtop = std::ceil(pts[top].v), vbottom = std::ceil(pts[bottom].v);
  // An outline that lies between two row centres covers nothing. Written as a negation, the test
  // also returns when a coordinate is not a number.
  if (!(vtop < vbottom)) return;

  static float left_u[R_MAX_VIDEO_HEIGHT + 1], right_u[R_MAX_VIDEO_HEIGHT + 1];
  const pixelrect &vr = r_viewdef.vrect;
  // The upper limits stop half a pixel short, so rounding up gives at most the exclusive edge:
  // with a right edge of 320, 319.5 becomes 320.
  const float lo_u = static_cast<float>(vr.x), hi_u = static_cast<float>(r_viewdef.vrect_right) - 0.5f;
  const float lo_v = static_cast<float>(vr.y), hi_v = static_cast<float>(r_viewdef.vrect_bottom) - 0.5f;
  auto clampf = [](float x, float lo, float hi) { return x < lo ? lo : x > hi ? hi : x; };
  // Walks from the top to the bottom vertex by step (-1 left, +1 right),
  // recording the edge's u on each row it covers.
  auto walk = [&](int step, float *row_u) {
    int i = top;
    while (i != bottom) {
      // Adding count keeps the index from going negative when step is -1.
      int j = (i + step + count) % count;
      float ua = clampf(pts[i].u, lo_u, hi_u), va = clampf(pts[i].v, lo_v, hi_v);
      float ub = clampf(pts[j].u, lo_u, hi_u), vb = clampf(pts[j].v, lo_v, hi_v);
      int r0 = static_cast<int>(std::ceil(va)), r1 = static_cast<int>(std::ceil(vb));
      // An edge that is level, or crosses no row, is skipped, which also keeps the slope's divisor
      // above 0.
      if (r1 > r0) {
        float slope = (ub - ua) / (vb - va);
        // The edge is evaluated at the whole row, not at its start: from va 10.3 the first row is
        // 11, 0.7 further down.
        for (int r = r0; r < r1; r++)
          if (r >= 0 && r <= R_MAX_VIDEO_HEIGHT) row_u[r] = ua + (static_cast<float>(r) - va) * slope;
      }
      i = j;
    }
  };
  walk(-1, left_u);
  walk(1, right_u);

  // One span per row plus the end of the list.
  static scan_span spans[R_MAX_VIDEO_HEIGHT + 1];
  int r0 = static_cast<int>(std::ceil(clampf(pts[top].v, lo_v, hi_v)));
  int r1 = static_cast<int>(std::ceil(clampf(pts[bottom].v, lo_v, hi_v)));
  int n = 0;
  // Both walks run from the same top vertex to the same bottom one, so each of these rows has been
  // written on both sides and holds nothing left over from an earlier sprite.
  for (int r = r0; r < r1 && r < r_viewdef.vrect_bottom; r++) {
    if (r < vr.y) continue;
    int u0 = static_cast<int>(std::ceil(left_u[r])), u1 = static_cast<int>(std::ceil(right_u[r]));
    if (u0 < vr.x) u0 = vr.x;
    if (u1 > r_viewdef.vrect_right) u1 = r_viewdef.vrect_right;
    if (u1 <= u0) continue;
    spans[n] = {u0, r, u1 - u0, nullptr};
    if (n) spans[n - 1].next = &spans[n];
    n++;
  }
  if (!n) return;

  // Gradients of s/z, t/z and 1/z over the screen from the quad's plane.
  vec_xyz p_normal, p_s, p_t, o;
  RotateToView(sp.forward, p_normal);
  RotateToView(sp.right, p_s);
  RotateToView(sp.up, p_t);
  // Texture rows count downward while the sprite's up axis points up.
  Vec3_Negate(p_t);
  // Distance from the eye to the quad's plane along forward; at 0 the plane is edge-on and 1/z has
  // no finite gradient.
  float dist = -Vec3_Dot(modelorg, sp.forward);
  if (dist == 0) return;
  float k = 1.0f / dist;
  d_sdivzstepu = p_s[0] * xscaleinv;
  d_tdivzstepu = p_t[0] * xscaleinv;
  d_sdivzstepv = -p_s[1] * yscaleinv;
  d_tdivzstepv = -p_t[1] * yscaleinv;
  d_zistepu = p_normal[0] * xscaleinv * k;
  d_zistepv = -p_normal[1] * yscaleinv * k;
  // Values at screen position 0,0, found by stepping back from the view centre.
  d_sdivzorigin = p_s[2] - xcenter * d_sdivzstepu - ycenter * d_sdivzstepv;
  d_tdivzorigin = p_t[2] - xcenter * d_tdivzstepu - ycenter * d_tdivzstepv;
  d_ziorigin = p_normal[2] * k - xcenter * d_zistepu - ycenter * d_zistepv;
  RotateToView(modelorg, o);
  // Fixed point with 16 fraction bits. Adding half the frame's size moves the texture origin from
  // the entity to the frame's edge: a width of 64 adds 32 texels.
  d_sadjust = R_Trunc(Vec3_Dot(o, p_s) * 65536 + 0.5f) + ((sp.frame->width >> 1) << 16);
  d_tadjust = R_Trunc(Vec3_Dot(o, p_t) * 65536 + 0.5f) + ((sp.frame->height >> 1) << 16);
  // One fraction step below the full size, the highest coordinate still inside the frame.
  d_bbextents = (sp.frame->width << 16) - 1;
  d_bbextentt = (sp.frame->height << 16) - 1;
  d_source = Sprite_Pixels(sp.frame);
  d_source_width = sp.frame->width;
  D_SpriteSpanDrawer(spans);
}

void SetupAndDrawSprite(const sprite_setup &sp) {
  if (Vec3_Dot(sp.forward, modelorg) >= 0) return;  // seen from behind
  const spriteframe *f = sp.frame;
  const float w = static_cast<float>(f->width), h = static_cast<float>(f->height);
  sprite_point buffers[2][MAX_SPRITE_POINTS];
  auto corner = [&](float up, float side, float s, float t) {
    sprite_point p;
    p.x = r_entorigin[0] + sp.up[0] * up + sp.right[0] * side;
    p.y = r_entorigin[1] + sp.up[1] * up + sp.right[1] * side;
    p.z = r_entorigin[2] + sp.up[2] * up + sp.right[2] * side;
    p.s = s;
    p.t = t;
    return p;
  };
  // The corners run clockwise as seen from the front. RasterizeSprite relies on this when it takes
  // step -1 as the left side and +1 as the right; in the other order its spans would have no
  // width.
  buffers[0][0] = corner(f->up, f->left, 0, 0);
  buffers[0][1] = corner(f->up, f->right, w, 0);
  buffers[0][2] = corner(f->down, f->right, w, h);
  buffers[0][3] = corner(f->down, f->left, 0, h);
  int count = 4, which = 0;
  for (const clip_plane &p : view_clipplanes) {
    // The two buffers swap roles after each plane, since ClipPolygon cannot write over its own
    // input. Fewer than three vertices means nothing is left to draw.
    count = ClipPolygon(buffers[which], count, buffers[which ^ 1], p);
    which ^= 1;
    if (count < 3) return;
  }
  projected_point pts[MAX_SPRITE_POINTS];
  for (int i = 0; i < count; i++) {
    const sprite_point &p = buffers[which][i];
    vec_xyz local = {p.x - r_origin[0], p.y - r_origin[1], p.z - r_origin[2]};
    float x = Vec3_Dot(local, vright), y = Vec3_Dot(local, vup), z = Vec3_Dot(local, vpn);
    // Keeps the division finite for a vertex at or behind the eye plane.
    if (z < 0.01f) z = 0.01f;
    float zi = 1.0f / z;
    pts[i] = {xcenter + x * xscale * zi, ycenter - y * yscale * zi, zi, p.s, p.t};
  }
  c_sprites_drawn++;
  RasterizeSprite(pts, count, sp);
}

}  // namespace

void R_DrawSprite() {
  client_entity *ent = currententity;
  auto *sprite = static_cast<spriteheader *>(ent->model->cache.data);
  sprite_setup sp;
  sp.frame = R_GetSpriteFrame(sprite, ent);
  switch (sprite->type) {
    case SPRITE_VIEW_UPRIGHT:
    case SPRITE_FACING_UPRIGHT: {
      vec_xyz t;
      // The first type turns with the view direction, so such sprites all face the same way; the
      // second turns toward the eye from its own position. Both fail for a nearly vertical
      // direction, which leaves no horizontal part to build right from.
      if (sprite->type == SPRITE_VIEW_UPRIGHT) {
        if (std::fabs(vpn[2]) > 0.999848f) return;  // within 1 degree of straight up or down
        Vec3_Copy(vpn, t);
      } else {
        Vec3_Sub(r_entorigin, r_origin, t);
        Vec3_Normalize(t);
        if (std::fabs(t[2]) > 0.999848f) return;
      }
      sp.up[0] = sp.up[1] = 0;
      sp.up[2] = 1;
      // The horizontal direction turned a quarter to the right: t of 1,0,0 gives right 0,-1,0, and
      // forward comes back as 1,0,0.
      sp.right[0] = t[1];
      sp.right[1] = -t[0];
      sp.right[2] = 0;
      Vec3_Normalize(sp.right);
      sp.forward[0] = -sp.right[1];
      sp.forward[1] = sp.right[0];
      sp.forward[2] = 0;
      break;
    }
    case SPRITE_VIEW_PARALLEL:
      Vec3_Copy(vup, sp.up);
      Vec3_Copy(vright, sp.right);
      Vec3_Copy(vpn, sp.forward);
      break;
    case SPRITE_ORIENTED:
      AnglesToBasis(ent->angles, sp.forward, sp.right, sp.up);
      break;
    case SPRITE_VIEW_ORIENTED: {
      // The roll angle turns the quad within the screen plane: at 90 degrees right becomes vup and
      // up becomes -vright.
      float a = ent->angles[2] * static_cast<float>(M_PI / 180);
      float sr = std::sin(a), cr = std::cos(a);
      Vec3_Copy(vpn, sp.forward);
      for (int i = 0; i < 3; i++) {
        sp.right[i] = vright[i] * cr + vup[i] * sr;
        sp.up[i] = vright[i] * -sr + vup[i] * cr;
      }
      break;
    }
    default:
      Sys_Fatal("R_DrawSprite: Bad sprite type %d", sprite->type);
  }
  if (sprite->beamlength != 0) {
    // Pulls the sprite toward the viewer along its normal. modelorg takes the opposite shift, so
    // the eye's position relative to the sprite stays consistent for the facing test and the
    // gradients.
    Vec3_MulAdd(r_entorigin, -sprite->beamlength, sp.forward, r_entorigin);
    Vec3_MulAdd(modelorg, sprite->beamlength, sp.forward, modelorg);
  }
  SetupAndDrawSprite(sp);
}
