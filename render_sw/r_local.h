// The software renderer's own records and globals, shared by its modules:
// the front end (r_main), the world walk and clipping (r_bsp, r_edge), the
// edge sorter (r_edge), the surface cache (d_surf), the span drawers
// (d_span) and the light bookkeeping (r_light).  Nothing outside render_sw
// includes this header, except the renderer's tests.
#pragma once

#include <cmath>
#include <cstdint>

#include <emmintrin.h>

#include "client/client.h"
#include "client/view.h"
#include "core/fconv.h"
#include "core/mathlib.h"
#include "sim/model.h"
#include "sim/world.h"
#include "render_sw/r_shared.h"
#include "render_sw/render.h"
#include "render_sw/screen.h"
#include "render_sw/vid.h"
#include "sound/sound.h"

struct cvar;

// Every float-to-integer conversion of the renderer: truncation toward
// zero, 80000000h for NaN and values outside int32 (as the x87 answers).
// The SSE conversion gives exactly that answer, with no compare.
inline int32_t R_Trunc(float v) { return _mm_cvttss_si32(_mm_set_ss(v)); }

enum {
  R_MAX_VIDEO_WIDTH = 2040,  // the largest accepted mode
  R_MAX_VIDEO_HEIGHT = 1200,
  R_WARP_WIDTH = 320,
  R_WARP_HEIGHT = 200,
  R_MIN_SURFACES = 1000,
  R_MIN_EDGES = 2400,
  R_MAX_SURFACE_NUMBER = 65535,  // edges name surfaces in 16 bits
  R_MIN_BMODEL_EDGES = 1000,
  R_MAX_BMODEL_VERTS = 3000,
  R_MAX_SPANS = 3000,
  R_MAX_DLIGHTS = CL_MAX_DLIGHTS,
  R_FULLY_CLIPPED = static_cast<int32_t>(0x80000000u),
  R_NEVER_REUSE = 0x7FFFFFFF,
  R_FRAME_MASK = 0x7FFFFFFF,
  SURF_BACKGROUND = 64,
};

// ---- records of the edge pass ----

struct scan_edge {
  int32_t u;       // 12.20 screen x on the current row
  int32_t u_step;  // per row, 12.20
  scan_edge *prev, *next;
  uint16_t surfs[2];  // 0: surface ending here (trailing), 1: starting here (leading)
  scan_edge *next_remove;
  float nearzi;
  bspedge *owner;  // the world edge it was made from, or null
};

struct scan_span {
  int32_t u, v, count;
  scan_span *next;
};

struct scan_surface {
  scan_surface *next, *prev;  // the active stack of the current row
  scan_span *spans;           // newest first
  int32_t key;                // lower is nearer
  int32_t last_u;
  int32_t span_state;
  int32_t flags;
  bspsurface *face;
  client_entity *entity;
  float nearzi;
  int32_t in_submodel;
  float zi_origin, zi_step_u, zi_step_v;
};

struct clip_plane {
  vec_xyz normal;
  float dist;
  clip_plane *next;
  uint8_t leftedge, rightedge;
};

struct bmodel_edge {
  bspvertex *v[2];
  bmodel_edge *next;
};

// ---- surface cache ----

// A block of the surface cache: 48 bytes of header, then the texels.  The
// links are 32-bit so that the header keeps its size on every host: next
// is the byte offset of the following block from the cache start (0:
// none, the first block is never a next), owner and texture are byte
// offsets from the hunk's start plus one (0: none).
struct surfcache {
  uint32_t next;
  uint32_t owner;
  int32_t lightadj[4];
  int32_t dlight;
  int32_t size;
  uint32_t width;
  uint32_t height;
  float mipscale;
  uint32_t texture;
  uint8_t *data() { return reinterpret_cast<uint8_t *>(this + 1); }
};
static_assert(sizeof(surfcache) == 48);

// ---- front end state ----

// Renderer console variables.
extern cvar *r_draworder, *r_speeds, *r_timegraph, *r_zgraph, *r_graphheight, *r_clearcolor,
    *r_waterwarp, *r_fullbright, *r_drawentities, *r_drawviewmodel, *r_polymodelstats,
    *r_dspeeds, *r_drawflat, *r_ambient, *r_reportsurfout, *r_maxsurfs, *r_numsurfs,
    *r_reportedgeout, *r_maxedges, *r_numedges, *r_aliastransbase, *r_aliastransadj,
    *r_maxbmodeledges, *r_gunfov;
extern cvar *d_subdiv16, *d_mipcap, *d_mipscale;

// The projection (R_SetViewGeometry).
extern float xcenter, ycenter, xscale, yscale, xscaleinv, yscaleinv, xscaleshrink, yscaleshrink;
extern float aliasxcenter, aliasycenter, aliasxscale, aliasyscale;
extern float r_res_scale, r_aliastransition, r_resfudge;
extern float r_pixel_aspect, r_vfov;
extern clip_plane screenedge[4];

// Per frame.
extern vec_xyz modelorg;        // the eye relative to the current model
extern vec_xyz r_entorigin;     // the current brush entity's origin
extern vec_xyz base_vpn, base_vright, base_vup, base_modelorg;
extern int32_t vis_frame;  // render_frame: r_shared.h
extern bspleaf *r_viewleaf, *r_oldviewleaf;
extern int32_t r_view_underwater, r_view_changed;
extern int32_t r_ambientlight;
extern client_entity r_worldentity;
extern client_entity *currententity;
extern rotation3x3 entity_rotation;

// Counters (r_speeds and reports).
extern int32_t c_faces_submitted, c_faces_emitted, c_surfaces_drawn, c_surfaces_built,
    c_alias_drawn, c_sprites_drawn, c_particles_drawn, r_surfaces_short, r_edges_short;

// Limits fixed at map start.
extern int32_t r_surface_count, r_edge_count;  // records available
extern scan_surface *r_hunk_surfaces;          // null: on the stack
extern scan_edge *r_hunk_edges;
extern bmodel_edge *r_bedges;
extern int32_t r_bedge_count;
extern int32_t r_surfs_used_max, r_edges_used_max, r_surfs_used_last, r_edges_used_last;

// ---- edge pass (r_edge) ----

extern scan_edge *r_edges, *edge_p, *edge_max;
extern scan_surface *surfaces, *surface_p, *surf_max;
extern int32_t r_currentkey, r_currentbkey;
extern int32_t r_insubmodel;
extern clip_plane view_clipplanes[4];
extern int32_t r_clipflags;

void R_StartEdgeLists();
void R_ScanAllRows();
void R_RunEdgePass();
void R_EmitFace(bspsurface *face, int clip_flags);
void R_EmitClippedBrushFace(bmodel_edge *edges, bspsurface *face);
// The span buffer used by R_ScanAllRows, and its size: a test can hand a
// larger one.
void R_SetSpanBuffer(scan_span *buffer, int count);

// ---- world walk (r_bsp) ----

extern int32_t *pfrustum_indexes[4];
void R_MarkVisibleLeaves();
void R_BuildFrustum();
void R_BuildFrustumCorners();
void R_DrawWorld();
void R_DrawBrushEntities();
void R_RotateBrushEntity();

// ---- surface drawing and spans (d_span, d_surf) ----

extern uint8_t *d_viewbuffer;   // the target: frame buffer or warp buffer
extern int32_t d_rowbytes;      // of the target
extern int32_t d_zwidth;        // entries per depth row
extern float d_scalemip[3];
extern int32_t d_minmip;
extern float d_scale_for_mip;
extern int32_t d_mip;  // the mip level of the surface being drawn
extern uint8_t *d_source;  // lit surface (or texture) being drawn
extern int32_t d_source_width;
extern float d_zistepu, d_zistepv, d_ziorigin;
extern float d_sdivzstepu, d_tdivzstepu, d_sdivzstepv, d_tdivzstepv, d_sdivzorigin, d_tdivzorigin;
extern int32_t d_sadjust, d_tadjust, d_bbextents, d_bbextentt;
extern vec_xyz transformed_modelorg;
using span_drawer = void (*)(scan_span *spans);
extern span_drawer d_spandrawer;
extern uint8_t *d_warpbuffer;
extern int32_t d_viewrow_offset[R_MAX_VIDEO_HEIGHT];

void D_SetTextureGradients(bspsurface *face);
void D_SpanDrawer8(scan_span *spans);
void D_SpanDrawer16(scan_span *spans);
// The sprite span drawer: texel 255 transparent, depth-tested.
void D_SpriteSpanDrawer(scan_span *spans);
void D_FillSpans(scan_span *spans, int color);
void D_WriteDepthSpans(scan_span *spans);
int D_ChooseMip(float scale);
void D_RenderSurfaceSpans();
void D_SetViewGeometry();
void D_PrepareFrame();
void D_SetParticleSizes();
void D_Setup();
extern int32_t d_particle_min, d_particle_max, d_particle_shift;
extern int32_t d_y_aspect_shift, d_particle_right, d_particle_bottom;

// Surface cache (d_surf).
surfcache *D_SCAlloc(int width, int size);
void D_CheckCacheGuard();
surfcache *D_FetchLitSurface(bspsurface *face, int mip);
texture *R_TextureAnimation(texture *base);
// The coarsest-fitting check: 1 when a face's surface at mip fits the cache
// block limits (width 256, 0x10000 texels).
int D_SurfaceFits(const bspsurface *face, int mip);
texture *D_BlockTexture(const surfcache *block);
extern int32_t d_rover_wrapped;
extern surfcache *d_rover_at_frame_start;
void D_StartFrameCache();

// ---- lights and efrags (r_light) ----

extern int32_t r_lightframe;
void R_MarkLitSurfaces(dyn_light *light, int bit, bsptreenode *node);
int R_SampleLight(const vec_xyz point);


// ---- front end (r_main) ----

void R_SetViewGeometryRect(float pixel_aspect);
void R_PrepareFrame();
void R_RenderViewBody();

// ---- models, sprites and particles (r_alias, r_sprite, d_part) ----

// Every entity of the visible list but the player's own: sprites and
// alias models (brush models are drawn by the edge pass).
void R_DrawVisibleEntities();
// The weapon model.
void R_DrawGunModel();
// Moves and draws every live particle.
void R_UpdateParticles();
