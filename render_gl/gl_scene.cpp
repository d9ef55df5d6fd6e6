// The GL view pass: projection and modelview from the view definition, the
// world, the visible entities (alias models drawn from their strips and
// fans, sprites as quads), glows, particles, the weapon, water, an
// optional mirror and the colour-shift quad over the view.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "client/view.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "render_gl/gl_render.h"
#include "render_gl/gl_scene.h"
#include "render_gl/gl_surf.h"
#include "render_gl/gl_texture.h"
#include "render_gl/gl_vid.h"
#include "render_sw/particles.h"
#include "render_sw/r_client.h"
#include "render_sw/r_shared.h"
#include "render_sw/render.h"
#include "sim/model.h"
#include "sim/model_alias.h"
#include "sim/vertex_normals.h"
#include "sound/sound.h"
#if ENGINE_BVDOS
#include "bvclient/bv_pred.h"
#include "bvclient/info.h"
#include "bvclient/skin.h"
#include "core/common.h"
#include "render_gl/gl_bv.h"
#endif

// Draws one view from r_viewdef. R_RenderView clears, runs R_RenderScene, then adds weapon, water,
// mirror and tint. R_SetupFrame turns the view definition into the eye position, axes and leaf in
// these globals, which the frustum, matrix and drawing code then read, so it comes first in each
// scene. The depth range picked by R_Clear is shared as well: the weapon and mirror passes change
// it for their own drawing. R_PrepareMap must have set the world model before the first view.
float r_origin[3], vpn[3], vright[3], vup[3];
int32_t render_frame;
bspleaf *r_viewleaf, *r_oldviewleaf;
int32_t r_visframecount;
// The four side planes, normals pointing into the view. There is no near or far plane, so
// R_CullBox does not reject by distance.
plane frustum[4];
float world_matrix[16];
// In some frames the minimum is the larger of the two, so code that wants part of the range must
// interpolate between them.
float gl_depth_min, gl_depth_max = 1;
float view_blend[4];
client_entity r_worldentity;
client_entity *currententity;
vec_xyz modelorg;
int32_t c_alias_polys;

namespace {

enum { ITEM_INVISIBILITY = 0x80000, SPRITE_ORIENTED = 3 };

// Alias drawing state.
float shadelight, ambientlight;
// The shade_table row for the model being drawn, chosen from its yaw by R_AliasDrawModel.
const float *shadedots;
vec_xyz shadevector;
// Set by GL_DrawAliasFrame so that the shadow uses the same pose as the model above it.
int lastposenum;

// Rows are sixteenths of a turn, columns are normal indexes; 256 columns cover any byte-sized
// index.
float shade_table[16][256];

// The factor of a normal under a light from above and in front, seen from
// a model turned by row * 22.5 degrees: 0.70 facing away .. 1.99 facing it.
const bool shade_table_ready = [] {
  const auto &normals = VertexNormals();
  for (int row = 0; row < 16; row++) {
    // The light turns against the model, which keeps it fixed in the world. Row 4 is a model
    // turned by 90 degrees, so a is -90 and the light lies along (0, -1, 1).
    float a = static_cast<float>(-row) * 2 * 3.14159265f / 16;
    vec_xyz light = {std::cos(a), std::sin(a), 1};
    Vec3_Normalize(light);
    for (int i = 0; i < 256; i++) {
      // Indexes past the normal list get d = 0 and so the middle factor, 1.345.
      float d = i < VERTEX_NORMAL_COUNT ? Vec3_Dot(normals[i], light) : 0;
      shade_table[row][i] = 1.345f + 0.645f * d;
    }
  }
  static const float leading[2][5] = {{1.23f, 1.30f, 1.47f, 1.35f, 1.56f}, {1.26f, 1.26f, 1.48f, 1.23f, 1.50f}};
  // These fixed values replace the first five columns of rows 0 and 1, so this must stay after the
  // loop that fills the table.
  for (int row = 0; row < 2; row++)
    for (int i = 0; i < 5; i++) shade_table[row][i] = leading[row][i];
  return true;
}();

#if ENGINE_BVDOS
// Players are told by their model.
bool IsPlayer(const client_entity *ent) { return !std::strcmp(ent->model->name, "progs/player.mdl"); }
#else
// The index of ent in the level's entity array, -1 for any other record.
int EntityNumber(const client_entity *ent) {
  if (!cl_entities || ent < cl_entities || ent >= cl_entities + cl_entitymax) return -1;
  return static_cast<int>(ent - cl_entities);
}

bool IsPlayer(const client_entity *ent) {
  // Entity 0 is the world and player slot s is entity s + 1. The -1 of a record outside the array
  // fails the first test.
  int n = EntityNumber(ent);
  return n >= 1 && n <= cl.maxclients;
}
#endif

// Bit j is set when component j is negative: a normal of (-0.5, 0, -0.7) gives 1 + 4 = 5. The
// value must be recomputed whenever the normal changes.
int SignbitsForPlane(const plane *p) {
  int bits = 0;
  for (int j = 0; j < 3; j++)
    if (p->normal[j] < 0) bits |= 1 << j;
  return bits;
}

void R_Clear() {
  static int trickframe;
  GLbitfield colour = gl_clear->number ? GL_COLOR_BUFFER_BIT : 0;
  // R_Mirror puts the reflected scene into depths 0.5 to 1, so the main view is confined to the
  // nearer half here.
  if (r_mirroralpha->number != 1) {
    gl.glClear(colour | GL_DEPTH_BUFFER_BIT);
    gl_depth_min = 0;
    gl_depth_max = 0.5f;
    gl.glDepthFunc(GL_LEQUAL);
  } else if (gl_ztrick->number) {
    if (colour) gl.glClear(colour);
    // Alternate halves of the depth range so the buffer never needs a
    // clear: each frame's depths all win over the last frame's.
    if (++trickframe & 1) {
      // Odd frames use 0 to 0.49999 with nearer meaning smaller; even frames run from 1 down to
      // 0.5 with nearer meaning larger. A leftover depth of 0.8 loses to anything under 0.5 with
      // GL_LEQUAL, and a leftover 0.3 loses to anything from 0.5 up with GL_GEQUAL.
      gl_depth_min = 0;
      gl_depth_max = 0.49999f;
      gl.glDepthFunc(GL_LEQUAL);
    } else {
      gl_depth_min = 1;
      gl_depth_max = 0.5f;
      gl.glDepthFunc(GL_GEQUAL);
    }
  } else {
    gl.glClear(colour | GL_DEPTH_BUFFER_BIT);
    gl_depth_min = 0;
    gl_depth_max = 1;
    gl.glDepthFunc(GL_LEQUAL);
  }
  gl.glDepthRange(gl_depth_min, gl_depth_max);
}

// Sets the number a variable reads as, its text left as it is.
[[maybe_unused]] void ForceNumber(cvar *v, float number) {
  // Both numeric fields are kept in step because readers use either one. The untouched text is
  // what R_SetupFrame rebuilds r_wateralpha from.
  v->number = number;
  v->integer = static_cast<int32_t>(number);
}

void R_SetupFrame() {
#if ENGINE_BVDOS
  // No full-bright or lightmap-only pictures; water is see-through only
  // where the server says its maps are built for it, and there r_wateralpha
  // reads as its text says again after a server that did not.
  ForceNumber(r_fullbright, 0);
  ForceNumber(r_lightmap, 0);
  bool watervis = Str_ToInt(InfoStr_Get(cl.serverinfo, "watervis")) != 0;
  ForceNumber(r_wateralpha, watervis ? static_cast<float>(std::atof(r_wateralpha->text)) : 1);
#else
  if (cl.maxclients > 1) Cvar_Assign("r_fullbright", "0");
#endif
  R_CycleLightStyles();
  // Counts scenes, not pictures: a view with a mirror runs this twice, through the nested
  // R_RenderScene.
  render_frame++;
  Vec3_Copy(r_viewdef.origin, r_origin);
  AnglesToBasis(r_viewdef.angles, vpn, vright, vup);
  // Saved before the lookup overwrites it, so the previous scene's leaf can be compared with the
  // new one.
  r_oldviewleaf = r_viewleaf;
  r_viewleaf = Mod_PointInLeaf(r_origin, CL_WorldModel());
  V_ApplyContentsTint(r_viewleaf->contents);
  V_ComputeBlend();
  c_world_polys = c_brush_polys = c_alias_polys = 0;
}

void R_SetFrustum() {
  // At 90 degrees the side planes stand at 45 degrees to the view, so adding or subtracting axes
  // gives their normals without a rotation. They are not unit length, which a side test tolerates
  // because dist comes from the same normal. The upper and lower planes get 45 degrees too,
  // whatever fov_y is; a smaller fov_y just means less is culled.
  if (r_viewdef.fov_x == 90) {
    Vec3_Add(vpn, vright, frustum[0].normal);
    Vec3_Sub(vpn, vright, frustum[1].normal);
    Vec3_Add(vpn, vup, frustum[2].normal);
    Vec3_Sub(vpn, vup, frustum[3].normal);
  } else {
    // The angle between the view direction and an inward normal: a fov_x of 120 puts the edge 60
    // degrees out and its normal 30 degrees from vpn.
    float x = 90 - r_viewdef.fov_x / 2, y = 90 - r_viewdef.fov_y / 2;
    Vec3_RotateAboutAxis(frustum[0].normal, vup, vpn, -x);
    Vec3_RotateAboutAxis(frustum[1].normal, vup, vpn, x);
    Vec3_RotateAboutAxis(frustum[2].normal, vright, vpn, y);
    Vec3_RotateAboutAxis(frustum[3].normal, vright, vpn, -y);
  }
  for (plane &p : frustum) {
    p.type = 5;
    // Each plane passes through the eye, so its distance is the eye's projection onto the normal.
    p.dist = Vec3_Dot(r_origin, p.normal);
    p.signbits = static_cast<uint8_t>(SignbitsForPlane(&p));
  }
}

// Flips the picture vertically for a mirror plane with a z component and horizontally for an
// upright one. It multiplies the current matrix, which must be the projection, and a second call
// undoes the first. A flip reverses the winding of polygons, so callers switch the culled face
// along with it.
void MirrorFlip() {
  if (mirror_plane->normal[2])
    gl.glScalef(1, -1, 1);
  else
    gl.glScalef(-1, 1, 1);
}

void R_SetupGL() {
  gl.glMatrixMode(GL_PROJECTION);
  gl.glLoadIdentity();
  // The view rectangle is in console units; the viewport in display pixels.
  const pixelrect &r = r_viewdef.vrect;
  // GL counts y from the bottom, so y is the top edge and y2 the bottom one. A 320 x 152 view at
  // the origin of a 320 x 200 console on a 640 x 480 display gives y = 480 and y2 = 48 * 480 / 200
  // = 115, so the viewport is 640 x 365. The 64-bit products cannot overflow.
  int64_t W = gl_display_width, H = gl_display_height;
  int64_t cw = vid.width > 0 ? vid.width : 1, ch = vid.height > 0 ? vid.height : 1;
  int64_t x = r.x * W / cw, x2 = (int64_t{r.x} + r.width) * W / cw;
  int64_t y = (ch - r.y) * H / ch, y2 = (ch - (int64_t{r.y} + r.height)) * H / ch;
  // The divisions round down, so a left, right or top edge inside the display moves out by a pixel
  // to leave no gap.
  if (x > 0) x--;
  if (x2 < W) x2++;
  if (y2 < 0) y2--;
  if (y < H) y++;
  int64_t w = x2 - x, h = y - y2;
  if (envmap_active) {
    x = y2 = 0;
    // Must equal the size that R_EnvMap_f reads back.
    w = h = 256;
  }
  gl.glViewport(static_cast<GLint>(x), static_cast<GLint>(y2), static_cast<GLsizei>(w), static_cast<GLsizei>(h));
  float aspect = r.height ? static_cast<float>(r.width) / static_cast<float>(r.height) : 1;
  R_SetPerspective(r_viewdef.fov_y, aspect, 4, 4096);

  if (mirror_active) {
    MirrorFlip();
    gl.glCullFace(GL_BACK);
  } else {
    gl.glCullFace(GL_FRONT);
  }
  // Texture filters are reapplied once per change of the variable; clearing the flag is what stops
  // it repeating in the next scene.
  if (gl_texturemode->changed) {
    Draw_TextureMode(gl_texturemode->text);
    gl_texturemode->changed = 0;
  }

  gl.glMatrixMode(GL_MODELVIEW);
  gl.glLoadIdentity();
  gl.glRotatef(-90, 1, 0, 0);  // the world's z up, the eye along its x
  gl.glRotatef(90, 0, 0, 1);
  // GL applies the last call to a vertex first: move by the eye position, then undo yaw, pitch and
  // roll, then swap the axes. Reordering these lines changes the view.
  gl.glRotatef(-r_viewdef.angles[2], 1, 0, 0);
  gl.glRotatef(-r_viewdef.angles[0], 0, 1, 0);
  gl.glRotatef(-r_viewdef.angles[1], 0, 0, 1);
  gl.glTranslatef(-r_origin[0], -r_origin[1], -r_origin[2]);
  gl.glGetFloatv(GL_MODELVIEW_MATRIX, world_matrix);

  if (gl_cull->number)
    gl.glEnable(GL_CULL_FACE);
  else
    gl.glDisable(GL_CULL_FACE);
  gl.glDisable(GL_BLEND);
  gl.glDisable(GL_ALPHA_TEST);
  gl.glEnable(GL_DEPTH_TEST);
}

#if ENGINE_BVDOS
// The visible list holds the records themselves.
int VisibleCount() { return cl_numvisedicts; }
client_entity *Visible(int i) { return &cl_visedicts[i]; }
#else
int VisibleCount() { return cl_visiblecount; }
client_entity *Visible(int i) { return cl_visible[i]; }
#endif

// Sprites wait for a second pass, after the brush and alias models in the list. Entries without a
// model are skipped in both.
void R_DrawVisibleEntities() {
  if (!r_drawentities->number) return;
  for (int i = 0; i < VisibleCount(); i++) {
    currententity = Visible(i);
    if (!currententity->model) continue;
    if (currententity->model->kind == MODEL_BRUSH) R_DrawBrushEntity(currententity);
    if (currententity->model->kind == MODEL_ALIAS) R_AliasDrawModel(currententity);
  }
  for (int i = 0; i < VisibleCount(); i++) {
    currententity = Visible(i);
    if (currententity->model && currententity->model->kind == MODEL_SPRITE) R_DrawSprite(currententity);
  }
}

// Poses are stored back to back with poseverts vertices each: with 100 per pose, pose 3 starts at
// vertex 300.
const aliasvertex *PoseVertices(gl_aliashdr *hdr, int pose) {
  return Alias_At<aliasvertex>(hdr, hdr->posedata) + static_cast<int64_t>(pose) * hdr->poseverts;
}

// The command list is a series of runs. Each starts with a signed count, negative for a fan and
// positive for a strip, followed by one s,t pair per vertex; a count of 0 ends the list. A count
// of -4 is thus a fan of four vertices followed by eight words. Vertices are stored in the same
// order, so verts simply advances through all the runs.
void GL_DrawAliasFrame(gl_aliashdr *hdr, int pose) {
  lastposenum = pose;
  const aliasvertex *verts = PoseVertices(hdr, pose);
  const int32_t *order = Alias_At<int32_t>(hdr, hdr->commands);
  for (int32_t count; (count = *order++) != 0;) {
    gl.glBegin(count < 0 ? GL_TRIANGLE_FAN : GL_TRIANGLE_STRIP);
    if (count < 0) count = -count;
    for (; count; count--, verts++, order += 2) {
      float st[2];
      // The words hold the bits of floats, so they are copied rather than converted.
      std::memcpy(st, order, sizeof st);
      gl.glTexCoord2f(st[0], st[1]);
      // The product may exceed 1; GL clamps the colour.
      float l = shadedots[verts->lightnormalindex] * shadelight;
      gl.glColor3f(l, l, l);
      gl.glVertex3f(verts->v[0], verts->v[1], verts->v[2]);
    }
    gl.glEnd();
  }
}

void GL_DrawAliasShadow(gl_aliashdr *hdr, int pose) {
  // Relative to the entity the floor lies at -lheight, and the shadow is drawn one unit above it
  // so that the two do not fight for depth. With the origin at z 64 and the light spot at 40,
  // lheight is 24 and height is -23; a vertex 10 above the origin slides by 34 times shadevector.
  float lheight = currententity->origin[2] - r_lightspot[2];
  float height = 1 - lheight;
  const aliasvertex *verts = PoseVertices(hdr, pose);
  const int32_t *order = Alias_At<int32_t>(hdr, hdr->commands);
  for (int32_t count; (count = *order++) != 0;) {
    gl.glBegin(count < 0 ? GL_TRIANGLE_FAN : GL_TRIANGLE_STRIP);
    if (count < 0) count = -count;
    for (; count; count--, verts++, order += 2) {
      vec_xyz p;
      // Vertices are unpacked by hand because the shadow's matrix holds just the entity's position
      // and angles, not the model's scale.
      for (int i = 0; i < 3; i++) p[i] = verts->v[i] * hdr->scale[i] + hdr->scale_origin[i];
      p[0] -= shadevector[0] * (p[2] + lheight);
      p[1] -= shadevector[1] * (p[2] + lheight);
      p[2] = height;
      gl.glVertex3fv(p);
    }
    gl.glEnd();
  }
}

// The pose of the entity's frame at the client time.
int R_AliasSetupFrame(gl_aliashdr *hdr, int frame) {
  if (frame < 0 || frame >= hdr->numframes) {
    Con_DevMessage(DEVFLAG_STANDARD, "R_AliasSetupFrame: no such frame %d\n", frame);
    frame = 0;
  }
  const gl_aliasframe *f = &GLAlias_Frames(hdr)[frame];
  int pose = f->firstpose;
  if (f->numposes > 1) {
    // A frame with several poses animates by the clock: at time 2.35 with an interval of 0.1 and
    // four poses, step is 23 % 4 = 3. The remainder keeps the sign of the time, so a negative step
    // is moved back into range.
    int step = static_cast<int>(cl.time / f->interval) % f->numposes;
    pose += step < 0 ? step + f->numposes : step;
  }
  return pose;
}

// The weapon gets the nearest 30 percent of the depth range so that walls do not cut into it.
// Interpolating works for a reversed range too: 1 to 0.5 becomes 1 to 0.85.
void R_DrawGunModel() {
  client_entity *gun = &cl.viewent;
#if ENGINE_BVDOS
  bool camera_hides = !Cam_DrawViewModel();
  uint32_t items = static_cast<uint32_t>(cl.stats[CLSTAT_ITEMS]);
  int health = cl.stats[CLSTAT_HEALTH];
#else
  bool camera_hides = Chase_Active();
  uint32_t items = static_cast<uint32_t>(cl.items);
  int health = cl.stats[STAT_HEALTH];
#endif
  if (!r_drawviewmodel->number || camera_hides || envmap_active || !r_drawentities->number ||
      (items & ITEM_INVISIBILITY) || health <= 0 || !gun->model)
    return;
  int gunfov = r_gunfov->integer;
  // Values from 1 to 179 give the weapon its own projection; anything else keeps the view's. At 0
  // or 180 the tangent in R_SetPerspective would give no usable frustum.
  bool own = gunfov > 0 && gunfov <= 179;
  if (own) {
    gl.glMatrixMode(GL_PROJECTION);
    gl.glPushMatrix();
    gl.glLoadIdentity();
    const pixelrect &r = r_viewdef.vrect;
    R_SetPerspective(gunfov, r.height ? static_cast<float>(r.width) / static_cast<float>(r.height) : 1, 4, 4096);
    gl.glMatrixMode(GL_MODELVIEW);
  }
  // The weapon stays in front of the world.
  gl.glDepthRange(gl_depth_min, gl_depth_min + 0.3f * (gl_depth_max - gl_depth_min));
  currententity = gun;
  R_AliasDrawModel(gun);
  gl.glDepthRange(gl_depth_min, gl_depth_max);
  if (own) {
    gl.glMatrixMode(GL_PROJECTION);
    // Water and mirror are drawn after the weapon and need the world's projection back.
    gl.glPopMatrix();
    gl.glMatrixMode(GL_MODELVIEW);
  }
}

// Replaces the modelview matrix without saving it, so it has to be the last drawing in the view.
void R_PolyBlend() {
  if (!gl_polyblend->number || !view_blend[3]) return;
  GL_EndMultitexture();
  gl.glDisable(GL_ALPHA_TEST);
  gl.glEnable(GL_BLEND);
  gl.glDisable(GL_DEPTH_TEST);
  gl.glDisable(GL_TEXTURE_2D);
  gl.glLoadIdentity();
  gl.glRotatef(-90, 1, 0, 0);
  gl.glRotatef(90, 0, 0, 1);
  gl.glColor4fv(view_blend);
  gl.glBegin(GL_QUADS);
  // With just the axis swap loaded, x runs straight ahead. The quad is 10 units away, past the
  // near plane at 4, and reaches 100 to each side, which covers a field of view of about 168
  // degrees.
  gl.glVertex3f(10, 100, 100);
  gl.glVertex3f(10, -100, 100);
  gl.glVertex3f(10, -100, -100);
  gl.glVertex3f(10, 100, -100);
  gl.glEnd();
  gl.glDisable(GL_BLEND);
  gl.glEnable(GL_TEXTURE_2D);
  gl.glEnable(GL_ALPHA_TEST);
}

#if !ENGINE_BVDOS  // the internet client draws no mirror view
void R_Mirror() {
  if (!mirror_active) return;
  float base_matrix[16];
  // The nested R_RenderScene overwrites world_matrix, and the main view's matrix is needed again
  // for the mirror's own surfaces.
  std::memcpy(base_matrix, world_matrix, sizeof base_matrix);

  // The eye moves to its mirror image, twice its distance through the plane: with the plane at x =
  // 100 and the eye at x = 130, d is 30 and the new x is 70.
  float d = Vec3_Dot(r_origin, mirror_plane->normal) - mirror_plane->dist;
  for (int i = 0; i < 3; i++) r_viewdef.origin[i] = r_origin[i] - 2 * d * mirror_plane->normal[i];
  // A direction reflects the same way but without the plane's distance. It is turned back into
  // angles because R_SetupFrame rebuilds vpn from them.
  d = Vec3_Dot(vpn, mirror_plane->normal);
  for (int i = 0; i < 3; i++) vpn[i] -= 2 * d * mirror_plane->normal[i];
  r_viewdef.angles[0] = -std::asin(vpn[2]) / 3.14159265f * 180;
  r_viewdef.angles[1] = std::atan2(vpn[1], vpn[0]) / 3.14159265f * 180;
  r_viewdef.angles[2] = -r_viewdef.angles[2];

  // Adds the viewed entity so that the player appears in the reflection; it is left out when the
  // list is full.
  if (cl_entities && cl.viewentity >= 0 && cl.viewentity < cl_entitymax && cl_visiblecount < CL_MAX_VISIBLE)
    cl_visible[cl_visiblecount++] = &cl_entities[cl.viewentity];

  // The far half of the range keeps the reflection behind what the main view has drawn in the near
  // half.
  gl_depth_min = 0.5f;
  gl_depth_max = 1;
  gl.glDepthRange(gl_depth_min, gl_depth_max);
  gl.glDepthFunc(GL_LEQUAL);
  R_RenderScene();
  R_DrawWaterSurfaces();

  gl_depth_min = 0;
  gl_depth_max = 0.5f;
  gl.glDepthRange(gl_depth_min, gl_depth_max);
  gl.glDepthFunc(GL_LEQUAL);
  gl.glEnable(GL_BLEND);
  // Undoes the flip that R_SetupGL made for the reflected scene. With normal culling and the saved
  // modelview, the mirror's surfaces then land where the main view has them.
  gl.glMatrixMode(GL_PROJECTION);
  MirrorFlip();
  gl.glCullFace(GL_FRONT);
  gl.glMatrixMode(GL_MODELVIEW);
  gl.glLoadMatrixf(base_matrix);

  gl.glColor4f(1, 1, 1, r_mirroralpha->number);
  if (mirror_texture_index >= 0 && mirror_texture_index < CL_WorldModel()->numtextures) {
    if (texture *tx = CL_WorldModel()->textures[mirror_texture_index]) {
      for (bspsurface *s = tx->texturechain; s; s = s->texturechain) R_RenderBrushPoly(s);
      // Emptied once drawn, so that these surfaces are not drawn again in the next view.
      tx->texturechain = nullptr;
    }
  }
  gl.glDisable(GL_BLEND);
  gl.glColor4f(1, 1, 1, 1);
}
#endif

// The view's up and right axes times 1.5. R_UpdateParticles sets them before R_MoveParticles runs,
// as DrawParticle receives nothing but the particle.
vec_xyz particle_up, particle_right;

void DrawParticle(const particle *p) {
  vec_xyz d;
  Vec3_Sub(p->origin, r_origin, d);
  float scale = Vec3_Dot(d, vpn);
  // From 20 units on the triangle grows with depth, so that distant particles stay visible: at
  // depth 500 the scale is 1 + 2 = 3.
  scale = scale < 20 ? 1 : 1 + scale * 0.004f;
  int colour = static_cast<int>(p->color) & 255;
  gl.glColor3ubv(reinterpret_cast<const GLubyte *>(&palette_rgba_table[colour]));
  gl.glTexCoord2f(0, 0);
  gl.glVertex3fv(p->origin);
  gl.glTexCoord2f(1, 0);
  gl.glVertex3f(p->origin[0] + particle_up[0] * scale, p->origin[1] + particle_up[1] * scale,
                p->origin[2] + particle_up[2] * scale);
  gl.glTexCoord2f(0, 1);
  gl.glVertex3f(p->origin[0] + particle_right[0] * scale, p->origin[1] + particle_right[1] * scale,
                p->origin[2] + particle_right[2] * scale);
}

void R_UpdateParticles() {
  GL_UseTexture(particle_texture);
  gl.glEnable(GL_BLEND);
  gl.glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  // One glBegin spans the whole particle pass, so DrawParticle may issue only vertex, colour and
  // texture coordinate calls, no binds or state changes.
  gl.glBegin(GL_TRIANGLES);
  Vec3_Scale(vup, 1.5f, particle_up);
  Vec3_Scale(vright, 1.5f, particle_right);
  R_MoveParticles(DrawParticle);
  gl.glEnd();
  gl.glDisable(GL_BLEND);
  gl.glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

}  // namespace

const float (&shade_dot_table)[16][256] = shade_table;

gl_spriteframe *R_GetSpriteFrame(client_entity *ent) {
  auto *hdr = static_cast<spriteheader *>(ent->model->cache.data);
  int frame = ent->frame;
  if (frame >= hdr->numframes || frame < 0) {
    Con_PlainMessage("R_DrawSprite: no such frame %d\n", frame);
    frame = 0;
  }
  spriteframedesc *desc = &Sprite_Frames(hdr)[frame];
  if (desc->type == SPRITE_KIND_SINGLE) return static_cast<gl_spriteframe *>(desc->frameptr);
  auto *group = static_cast<spritegroup *>(desc->frameptr);
  float full = group->intervals[group->numframes - 1];
#if ENGINE_BVDOS
  float t = static_cast<float>(cl.time);  // the internet client's entities keep no sync base
#else
  float t = static_cast<float>(cl.time) + ent->syncbase;
#endif
  // Intervals are the end times of the pictures within one cycle.
  float target = t - static_cast<float>(static_cast<int>(t / full)) * full;
  // With intervals 0.1, 0.3 and 0.6 and t = 1.4, two full cycles are removed, target is 0.2 and
  // picture 1 is chosen. The last interval is not tested, so i stays inside the group.
  int i = 0;
  while (i < group->numframes - 1 && group->intervals[i] <= target) i++;
  return reinterpret_cast<gl_spriteframe *>(Sprite_GroupFrames(group)[i]);
}

// A box is rejected when it lies wholly behind a single plane. One outside the view but behind no
// single plane still counts as visible, which costs time but loses nothing.
int R_CullBox(const vec_xyz mins, const vec_xyz maxs) {
  for (const plane &p : frustum)
    if (BoxOnPlaneSide(mins, maxs, &p) == 2) return 1;
  return 0;
}

// Multiplies the current matrix, so callers push it first. Vertices are rolled, pitched, yawed and
// then moved.
void R_RotateForEntity(const client_entity *ent) {
  gl.glTranslatef(ent->origin[0], ent->origin[1], ent->origin[2]);
  gl.glRotatef(ent->angles[1], 0, 0, 1);
  gl.glRotatef(-ent->angles[0], 0, 1, 0);
  gl.glRotatef(ent->angles[2], 1, 0, 0);
}

// fovy is the full angle in degrees, hence the 360: 90 degrees with znear 4 gives ymax 4. The
// result multiplies the current matrix, so load the identity into the projection first.
void R_SetPerspective(double fovy, double aspect, double znear, double zfar) {
  double ymax = znear * std::tan(fovy * 3.14159265358979 / 360);
  double ymin = -ymax;
  gl.glFrustum(ymin * aspect, ymax * aspect, ymin, ymax, znear, zfar);
}

void R_AliasDrawModel(client_entity *ent) {
  model *clmodel = ent->model;
  vec_xyz mins, maxs;
  Vec3_Add(ent->origin, clmodel->mins, mins);
  Vec3_Add(ent->origin, clmodel->maxs, maxs);
  if (R_CullBox(mins, maxs)) return;
  currententity = ent;

  ambientlight = shadelight = static_cast<float>(R_SampleLight(ent->origin));
  // Keeps the player's own weapon visible in the dark.
  if (ent == &cl.viewent && ambientlight < 24) ambientlight = shadelight = 24;
  for (const dyn_light &l : cl_dynlights) {
    if (l.die < cl.time) continue;
    vec_xyz d;
    Vec3_Sub(ent->origin, l.origin, d);
    // Light falls off linearly: a radius of 200 at distance 150 adds 50, and beyond the radius
    // nothing is added.
    float add = l.radius - Vec3_Length(d);
    if (add > 0) {
      ambientlight += add;
      shadelight += add;
    }
  }
  // Ambient is capped at 128 and the sum of both at 192, so a sample of 150 becomes ambient 128
  // and shade 64, while a sample of 50 is left alone. The player minimum and the flame value
  // follow the caps so that they are not cut down.
  if (ambientlight > 128) ambientlight = 128;
  if (ambientlight + shadelight > 192) shadelight = 192 - ambientlight;
  if (IsPlayer(ent) && ambientlight < 8) ambientlight = shadelight = 8;
  if (!std::strcmp(clmodel->name, "progs/flame2.mdl") || !std::strcmp(clmodel->name, "progs/flame.mdl"))
    ambientlight = shadelight = 256;

  // Yaw 100 gives 4.44 and so row 4. The mask wraps negative angles: -50 gives -2, which becomes
  // row 14.
  shadedots = shade_dot_table[static_cast<int>(ent->angles[1] * (16 / 360.0f)) & 15];
  shadelight /= 200;
  // The shadow is drawn in the entity's turned space, so the direction is turned back by the yaw
  // to stay fixed in the world.
  float an = ent->angles[1] / 180 * 3.14159265f;
  shadevector[0] = std::cos(-an);
  shadevector[1] = std::sin(-an);
  shadevector[2] = 1;
  Vec3_Normalize(shadevector);

  auto *hdr = static_cast<gl_aliashdr *>(Mod_Extradata(clmodel));
  c_alias_polys += hdr->numtris;

  GL_EndMultitexture();
  gl.glPushMatrix();
  R_RotateForEntity(ent);
#if ENGINE_BVDOS
  bool double_eyes = true;  // always: eyes are hard to see in GL
#else
  bool double_eyes = gl_doubleeys->number != 0;
#endif
  if (!std::strcmp(clmodel->name, "progs/eyes.mdl") && double_eyes) {
    gl.glTranslatef(hdr->scale_origin[0], hdr->scale_origin[1], hdr->scale_origin[2] - 30);
    gl.glScalef(hdr->scale[0] * 2, hdr->scale[1] * 2, hdr->scale[2] * 2);
  } else {
    gl.glTranslatef(hdr->scale_origin[0], hdr->scale_origin[1], hdr->scale_origin[2]);
    // GL unpacks the vertices as v * scale + scale_origin, which is why GL_DrawAliasFrame can pass
    // them raw.
    gl.glScalef(hdr->scale[0], hdr->scale[1], hdr->scale[2]);
  }

  // A skin number the model does not have shows its first skin.
#if ENGINE_BVDOS
  int skin = ent->skinnum >= 0 && ent->skinnum < hdr->numskins ? ent->skinnum : 0;
  GL_UseTexture(hdr->gl_texturenum[skin][static_cast<int>(cl.time * 10) & 3]);
  // A player wears the texture of its slot, built from its own skin.
  if (ent->scoreboard && !gl_nocolors->number) {
    int slot = static_cast<int>(ent->scoreboard - cl.players);
    if (slot >= 0 && slot < MAX_CLIENTS) {
      // The skin is looked up on first use, and the texture has to be built before it is bound
      // below.
      if (!ent->scoreboard->skin) {
        Skin_Lookup(slot);
        R_TranslateSkin(slot);
      }
      GL_UseTexture(player_texture_base + slot);
    }
  }
#else
  int skin = ent->skin >= 0 && ent->skin < hdr->numskins ? ent->skin : 0;
  // Each skin has four pictures, shown in turn at ten per second: at time 1.3 the index is 13 & 3
  // = 1.
  GL_UseTexture(hdr->gl_texturenum[skin][static_cast<int>(cl.time * 10) & 3]);
  if (ent->colormap != vid.colormap && !gl_nocolors->number && IsPlayer(ent))
    GL_UseTexture(player_texture_base + EntityNumber(ent) - 1);
#endif

  if (gl_smoothmodels->number) gl.glShadeModel(GL_SMOOTH);
  // Modulating multiplies the skin by the shading colours set per vertex; with GL_REPLACE they
  // would have no effect.
  gl.glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  if (gl_affinemodels->number) gl.glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);

  GL_DrawAliasFrame(hdr, R_AliasSetupFrame(hdr, ent->frame));

  gl.glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  gl.glShadeModel(GL_FLAT);
  if (gl_affinemodels->number) gl.glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  gl.glPopMatrix();

  if (r_shadows->number) {
    gl.glPushMatrix();
    R_RotateForEntity(ent);
    gl.glDisable(GL_TEXTURE_2D);
    gl.glEnable(GL_BLEND);
    gl.glColor4f(0, 0, 0, 0.5f);
    GL_DrawAliasShadow(hdr, lastposenum);
    gl.glEnable(GL_TEXTURE_2D);
    gl.glDisable(GL_BLEND);
    gl.glColor4f(1, 1, 1, 1);
    gl.glPopMatrix();
  }
}

void R_DrawSprite(client_entity *ent) {
  currententity = ent;
  gl_spriteframe *frame = R_GetSpriteFrame(ent);
  auto *hdr = static_cast<spriteheader *>(ent->model->cache.data);
  vec_xyz up, right;
  // An oriented sprite keeps the plane given by its own angles; the others lie parallel to the
  // screen.
  if (hdr->type == SPRITE_ORIENTED) {
    vec_xyz forward;
    AnglesToBasis(ent->angles, forward, right, up);
  } else {
    Vec3_Copy(vup, up);
    Vec3_Copy(vright, right);
  }
  gl.glColor3f(1, 1, 1);
  GL_EndMultitexture();
  GL_UseTexture(frame->gl_texturenum);
  // Transparent texels are discarded rather than blended, so sprites need no sorting by distance.
  gl.glEnable(GL_ALPHA_TEST);
  gl.glBegin(GL_QUADS);
  auto corner = [&](float s, float t, float vertical, float horizontal) {
    gl.glTexCoord2f(s, t);
    vec_xyz p;
    for (int i = 0; i < 3; i++) p[i] = ent->origin[i] + up[i] * vertical + right[i] * horizontal;
    gl.glVertex3fv(p);
  };
  corner(0, 1, frame->down, frame->left);
  corner(0, 0, frame->up, frame->left);
  corner(1, 0, frame->up, frame->right);
  corner(1, 1, frame->down, frame->right);
  gl.glEnd();
  gl.glDisable(GL_ALPHA_TEST);
}

// Runs a second time for a mirror, with r_viewdef already reflected, so nothing here may assume
// one call per picture.
void R_RenderScene() {
  R_SetupFrame();
  R_SetFrustum();
  R_SetupGL();
  R_MarkVisibleLeaves();
  R_DrawWorld();
  S_FeedMixer();  // the mixer catches up after the longest pass
  R_DrawVisibleEntities();
  GL_EndMultitexture();
  R_FlashBlendAll();
  R_UpdateParticles();
}

void R_RenderView() {
  if (sys_dedicated || r_norefresh->number) return;  // nothing to draw on without video
  if (!r_worldentity.model || !CL_WorldModel()) Sys_Fatal("R_RenderView: NULL worldmodel");
  double start = 0;
  if (r_speeds->number) {
    gl.glFinish();
    start = Sys_Seconds();
    c_world_polys = c_brush_polys = c_alias_polys = 0;
  }
  // Cleared before the scene so that a mirror seen in the last view does not cause a reflection in
  // this one.
  mirror_active = 0;
  if (gl_finish->number) gl.glFinish();
  R_Clear();
  R_RenderScene();
  R_DrawGunModel();
  R_DrawWaterSurfaces();
#if !ENGINE_BVDOS
  R_Mirror();
#endif
  R_PolyBlend();
  if (r_speeds->number) {
    int ms = static_cast<int>((Sys_Seconds() - start) * 1000);
    Con_PlainMessage("%3i ms  %4i wpoly %4i epoly\n", ms, c_world_polys, c_alias_polys);
  }
}

void R_PrepareMap() {
  if (sys_dedicated) return;  // no video: no renderer to prepare
  for (int32_t &v : d_lightstylevalue) v = 264;  // normal light until the first frame's styles
  r_worldentity = client_entity{};
  r_worldentity.model = CL_WorldModel();
  model *world = CL_WorldModel();
  for (int i = 0; i < world->numleafs; i++) world->leafs[i].efrags = nullptr;
  // The old pointers refer to the previous map's leafs, and null makes the first scene's leaf
  // differ from the one before.
  r_viewleaf = r_oldviewleaf = nullptr;
  R_ResetParticles();
  GL_PrepareLightmaps();

  // Reset first so that a map without these textures ends with -1; if several names match, the
  // last one wins.
  sky_texture_index = mirror_texture_index = -1;
  for (int i = 0; i < world->numtextures; i++) {
    texture *tx = world->textures[i];
    if (!tx) continue;
    if (!std::strncmp(tx->name, "sky", 3)) sky_texture_index = i;
    if (!std::strncmp(tx->name, "window02_1", 10)) mirror_texture_index = i;
    tx->texturechain = nullptr;
  }
  if (r_notexture_mip) r_notexture_mip->texturechain = nullptr;
  sky_chain = water_chain = nullptr;
}

#if !ENGINE_BVDOS
// Rebuilds the texture of slot p from entity p + 1. It returns quietly while the scores, the
// entity or an alias model are not there yet, leaving the slot's texture as it was.
void R_TranslateSkin(int p) {
  GL_EndMultitexture();
  if (p < 0 || p >= cl.maxclients || !cl.scores || !cl_entities || p + 1 >= cl_entitymax) return;
  client_entity *ent = &cl_entities[p + 1];
  model *m = ent->model;
  if (!m || m->kind != MODEL_ALIAS) return;
  auto *hdr = static_cast<gl_aliashdr *>(Mod_Extradata(m));
  int skin = ent->skin;
  if (skin < 0 || skin >= hdr->numskins) {
    // A bad skin number is reported and replaced by skin 0, because it indexes the texel offsets
    // below.
    Con_PlainMessage("(%d): Invalid player skin #%d\n", p, skin);
    skin = 0;
  }
  uint8_t translation[256];
  R_BuildPlayerTranslation(cl.scores[p].colors, translation);
  R_UploadPlayerSkin(p, Alias_At<uint8_t>(hdr, hdr->texels[skin]), hdr->skinwidth, hdr->skinheight, translation);
}
#endif
