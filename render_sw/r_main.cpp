// Front end of the software renderer: start-up, the per-map arrays, the
// view geometry and projection, and the frame pipeline of one view.
#include <cmath>
#include <cstring>

#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "core/zone.h"
#include "render_sw/particles.h"
#include "render_sw/r_local.h"
#include "render_sw/render.h"
#include "render_sw/vid.h"
#include "render_sw/warp.h"
#include "sim/server.h"

// Drives the software renderer from start-up to finished view. R_Setup declares the console
// variables and must run first; R_PrepareMap then sizes the surface and edge arrays from them and
// takes a hunk mark, above which the brush edges live. For each view R_RenderView checks that
// there is something to draw, and R_RenderViewBody prepares the frame, runs the edge pass, and
// draws models and particles over it. The projection is kept in globals between frames and
// recomputed only when the view changes, the eye enters or leaves water, or lcd_x is set.
cvar *r_draworder, *r_speeds, *r_timegraph, *r_zgraph, *r_graphheight, *r_clearcolor, *r_waterwarp,
    *r_fullbright, *r_drawentities, *r_drawviewmodel, *r_polymodelstats, *r_dspeeds, *r_drawflat,
    *r_ambient, *r_reportsurfout, *r_maxsurfs, *r_numsurfs, *r_reportedgeout, *r_maxedges,
    *r_numedges, *r_aliastransbase, *r_aliastransadj, *r_maxbmodeledges, *r_gunfov;
cvar *d_subdiv16, *d_mipcap, *d_mipscale;
static cvar *sw_particle_size_override, *sw_particle_size_min, *sw_particle_size_max, *sw_particle_size;

float xcenter, ycenter, xscale, yscale, xscaleinv, yscaleinv, xscaleshrink, yscaleshrink;
float aliasxcenter, aliasycenter, aliasxscale, aliasyscale;
float r_res_scale, r_aliastransition, r_resfudge;
float r_pixel_aspect, r_vfov;
clip_plane screenedge[4];

vec_xyz modelorg, r_entorigin;
vec_xyz base_vpn, base_vright, base_vup, base_modelorg;
float r_origin[3], vpn[3], vright[3], vup[3];
int32_t render_frame, vis_frame;
bspleaf *r_viewleaf, *r_oldviewleaf;
int32_t r_view_underwater, r_view_changed;
static int32_t r_old_view_underwater;
int32_t r_ambientlight;
client_entity r_worldentity;
client_entity *currententity = &r_worldentity;

int32_t c_faces_submitted, c_faces_emitted, c_surfaces_drawn, c_surfaces_built, c_alias_drawn, c_sprites_drawn,
    c_particles_drawn, r_surfaces_short, r_edges_short;

// Both counts start at their minimum, so they are usable before R_PrepareMap has read the console
// variables.
int32_t r_surface_count = R_MIN_SURFACES, r_edge_count = R_MIN_EDGES;
scan_surface *r_hunk_surfaces;
scan_edge *r_hunk_edges;
bmodel_edge *r_bedges;
int32_t r_bedge_count;
int32_t r_surfs_used_max, r_edges_used_max, r_surfs_used_last, r_edges_used_last;

static int r_dynamic_mark;  // hunk mark "-Dynamic-", 0 when none
// Zero until the first view is drawn. A changed flag already pending on r_maxbmodeledges is then
// cleared without a rebuild.
static int r_bmodeledges_seen;
uint8_t *d_warpbuffer;

// These starting values are what D_SetParticleSizes works out for a 320-pixel view in a 320-pixel
// mode.
int32_t d_particle_min = 1, d_particle_max = 4, d_particle_shift = 7;
int32_t d_y_aspect_shift, d_particle_right, d_particle_bottom;

int r_pixbytes = 1;
uint16_t r_palette_16bit[256];

// ---- start-up ----

static void R_TimeRefreshCmd();

// Without a description the variable keeps whatever Cvar_Declare gave it.
static cvar *Declare(const char *name, const char *value, int flags, const char *description = nullptr) {
  cvar *v = Cvar_Declare(name, value, flags);
  if (description) v->description = description;
  return v;
}

void D_Setup() {
  d_subdiv16 = Declare("d_subdiv16", "1", 0);
  d_mipcap = Declare("d_mipcap", "0", 0);
  d_mipscale = Declare("d_mipscale", "1", 0);
  sw_particle_size_override = Declare("sw_particle_size_override", "0", CVF_CONFIG,
                                      "Enable this to override particle size scaling with sw_particle_size, "
                                      "sw_particle_size_min, and sw_particle_size_max.");
  sw_particle_size_min = Declare("sw_particle_size_min", "1", CVF_CONFIG,
                                 "Minimum particle size.  Standard formula is resolution width divided by 320.  "
                                 "Use sw_particle_size_override to enable.");
  sw_particle_size_max = Declare("sw_particle_size_max", "8.5", CVF_CONFIG,
                                 "Maximum particle size.  Standard formula is resolution width divided by 80 plus "
                                 "0.5.  Use sw_particle_size_override to enable.");
  sw_particle_size = Declare("sw_particle_size", "8", CVF_CONFIG,
                             "How many bits to shift for particle sizes.  Higher numbers are smaller particles.  "
                             "Use sw_particle_size_override to enable.");
  r_pixbytes = 1;
}


void R_Setup() {
  Cmd_AddCommand("timerefresh", R_TimeRefreshCmd);
  Cmd_AddCommand("pointfile", R_PointFile_f);
  r_draworder = Declare("r_draworder", "0", 0);
  r_speeds = Declare("r_speeds", "0", 0);
  r_timegraph = Declare("r_timegraph", "0", 0);
  r_zgraph = Declare("r_zgraph", "0", 0);
  r_graphheight = Declare("r_graphheight", "10", 0);
  r_clearcolor = Declare("r_clearcolor", "2", 0, "The (by default) grey background filler seen when there is a hole in the map.");
  r_waterwarp = Declare("r_waterwarp", "1", CVF_CONFIG);
  r_fullbright = Declare("r_fullbright", "0", 0, "Fullbright lighting.");
  r_drawentities = Declare("r_drawentities", "1", 0);
  r_drawviewmodel = Declare("r_drawviewmodel", "1", 0);
  r_polymodelstats = Declare("r_polymodelstats", "0", 0);
  r_dspeeds = Declare("r_dspeeds", "0", 0);
  r_drawflat = Declare("r_drawflat", "0", 0, "Draw flat single colour textures instead of the textures themselves.");
  r_ambient = Declare("r_ambient", "0", 0, "Adjusts the intensity of ambient lights.  Similar to gl_modulate.");
  r_reportsurfout = Declare("r_reportsurfout", "0", 0, "Report running out of surfaces.");
  r_maxsurfs = Declare("r_maxsurfs", "0", CVF_LATCHED,
                       "Maximum number of surfaces to draw.  This value may need to be raised if you see "
                       "disappearing textures.");
  r_numsurfs = Declare("r_numsurfs", "0", 0, "Report number of surfaces in use.");
  r_reportedgeout = Declare("r_reportedgeout", "0", 0, "Report running out of edges.");
  r_maxedges = Declare("r_maxedges", "0", CVF_LATCHED,
                       "Maximum number of edges to draw.  This value may need to be raised if you see "
                       "disappearing geometry.");
  r_numedges = Declare("r_numedges", "0", 0, "Report number of edges in use.");
  r_aliastransbase = Declare("r_aliastransbase", "200", 0);
  r_aliastransadj = Declare("r_aliastransadj", "100", 0);
  r_maxbmodeledges = Declare("r_maxbmodeledges", "0", 0, "Maximum number of bmodel edges to draw.");
  r_gunfov = Declare("r_gunfov", "75", CVF_CONFIG);
  Cvar_AssignNumber("r_maxedges", R_MIN_EDGES);
  Cvar_AssignNumber("r_maxsurfs", R_MIN_SURFACES);
  Cvar_AssignNumber("r_maxbmodeledges", R_MIN_BMODEL_EDGES);
  r_bmodeledges_seen = 0;

  // Plane 0 bounds the left side and plane 1 the right; the other two carry no side flag.
  // R_SetViewGeometryRect fills the normals in the same order, so the two places must agree.
  screenedge[0].leftedge = 1;
  screenedge[0].rightedge = 0;
  screenedge[1].leftedge = 0;
  screenedge[1].rightedge = 1;
  screenedge[2].leftedge = screenedge[2].rightedge = 0;
  screenedge[3].leftedge = screenedge[3].rightedge = 0;
  for (int i = 0; i < 4; i++) {
    view_clipplanes[i].leftedge = screenedge[i].leftedge;
    view_clipplanes[i].rightedge = screenedge[i].rightedge;
  }
  // The projection centre is a fraction of the view rectangle. It must stay strictly between 0 and
  // 1, because the clip plane normals divide by it and by its complement.
  r_viewdef.x_center = 0.5f;
  r_viewdef.y_center = 0.5f;
  D_Setup();
  R_AllocParticles();
  R_BuildWarpTables();
}

// ---- per map ----

static int ClampCount(int requested, int least) {
  // A request of 0 gives the least count, and 100000 gives 65535.
  if (requested < least) return least;
  return requested > R_MAX_SURFACE_NUMBER ? R_MAX_SURFACE_NUMBER : requested;
}

// The array is taken from the low hunk and has no release of its own; it goes when the hunk is
// freed back to r_dynamic_mark.
static void AllocBrushEdges() {
  r_bedge_count = r_maxbmodeledges->integer > R_MIN_BMODEL_EDGES ? r_maxbmodeledges->integer : R_MIN_BMODEL_EDGES;
  r_bedges = static_cast<bmodel_edge *>(Hunk_Alloc(static_cast<int>(sizeof(bmodel_edge)) * r_bedge_count, "bedges"));
}

// Resets what the renderer holds about the previous map and allocates the arrays for the new one.
// The order of the hunk allocations matters: surfaces and edges first, then the mark, then the
// brush edges.
void R_PrepareMap() {
  model *world = cl.worldmodel;
  if (world)
    for (int i = 0; i < world->numleafs + 1 && world->leafs; i++) world->leafs[i].efrags = nullptr;
  r_viewleaf = nullptr;
  r_oldviewleaf = nullptr;
  R_ResetParticles();

  // Surfaces: edges name them in 16 bits, so at most 65535 records.
  r_surface_count = ClampCount(r_maxsurfs ? r_maxsurfs->integer : 0, R_MIN_SURFACES);
  // A null pointer tells the edge pass to keep its records on the stack, so the hunk is used only
  // for counts above the minimum.
  r_hunk_surfaces = nullptr;
  if (r_surface_count > R_MIN_SURFACES)
    r_hunk_surfaces = static_cast<scan_surface *>(
        Hunk_Alloc(static_cast<int>(sizeof(scan_surface)) * (r_surface_count + 1), "surfaces"));
  int edges = r_maxedges ? r_maxedges->integer : 0;
  r_edge_count = edges > R_MIN_EDGES ? edges : R_MIN_EDGES;
  // Edges are not named in 16 bits, so their limit is higher: 4194304 records, for which the byte
  // count still fits an int.
  if (r_edge_count > 1 << 22) r_edge_count = 1 << 22;
  r_hunk_edges = nullptr;
  if (r_edge_count > R_MIN_EDGES)
    r_hunk_edges = static_cast<scan_edge *>(Hunk_Alloc(static_cast<int>(sizeof(scan_edge)) * r_edge_count, "edges"));
  r_surfs_used_max = r_edges_used_max = 0;
  r_surfs_used_last = r_edges_used_last = 0;

  // Taken after the surfaces and edges, so that freeing to the mark releases the brush edges but
  // keeps those two arrays. The empty allocation only labels the place.
  r_dynamic_mark = Hunk_TakeLowMark();
  Hunk_Alloc(0, "-Dynamic-");
  if (r_maxbmodeledges) AllocBrushEdges();
  r_old_view_underwater = 0;
  r_view_changed = 0;
}

// Frees everything above the mark, not just the brush edges, then takes the mark again and
// allocates at the current r_maxbmodeledges. Raising r_view_changed makes the next R_PrepareFrame
// recompute the projection.
void R_Rebuild_f() {
  if (r_dynamic_mark) Hunk_FreeToLowMark(r_dynamic_mark);
  r_dynamic_mark = Hunk_TakeLowMark();
  Hunk_Alloc(0, "-Dynamic-");
  AllocBrushEdges();
  r_old_view_underwater = 0;
  r_view_changed = 1;
}

// Clearing the mark keeps a second call from freeing the hunk again. The null r_bedges makes
// R_RenderViewBody allocate a new array before it draws.
void R_FreeDynamicEdges() {
  if (r_dynamic_mark) Hunk_FreeToLowMark(r_dynamic_mark);
  r_dynamic_mark = 0;
  r_bedges = nullptr;
  r_bedge_count = 0;
}

// ---- view geometry ----

void D_SetParticleSizes() {
  // Sizes follow the view width W, with steps chosen by the video width V. At 640 for both, the
  // minimum is 1, the maximum 8 (8.5 truncated), the scale 2 and the shift 12 - 2 = 10.
  int W = r_viewdef.vrect.width, V = vid.width;
  bool over = sw_particle_size_override && sw_particle_size_override->number != 0;
  // An override value of zero counts as not set, and the formula is used for that one.
  if (over && sw_particle_size_min->integer) d_particle_min = sw_particle_size_min->integer;
  else d_particle_min = V >= 800 ? 2 : V >= 640 ? 1 : W / 320;
  if (d_particle_min < 1) d_particle_min = 1;
  if (over && sw_particle_size_max->integer) d_particle_max = sw_particle_size_max->integer;
  else d_particle_max = R_Trunc(static_cast<float>(W) / 80 + 0.5f);
  if (d_particle_max < 1) d_particle_max = 1;
  int scale = R_Trunc(static_cast<float>(W) / 320 + 0.5f);
  if (over && sw_particle_size->integer) d_particle_shift = sw_particle_size->integer - scale;
  else d_particle_shift = (V >= 800 ? 16 : V >= 640 ? 12 : 8) - scale;
  // The override may set min above max, and a small size a negative shift;
  // the clip bounds below follow the size that is really drawn.
  if (d_particle_max < d_particle_min) d_particle_max = d_particle_min;
  if (d_particle_shift < 0) d_particle_shift = 0;
  // The last column and row where a particle may start and still fit at its largest size. The
  // height is doubled when d_y_aspect_shift is 1.
  d_particle_right = r_viewdef.vrect_right - d_particle_max;
  d_particle_bottom = r_viewdef.vrect_bottom - (d_particle_max << d_y_aspect_shift);
  // Clearing the flags keeps D_PrepareFrame from repeating this work every frame.
  if (sw_particle_size_override) {
    sw_particle_size_override->changed = sw_particle_size_min->changed = 0;
    sw_particle_size_max->changed = sw_particle_size->changed = 0;
  }
}

void D_SetViewGeometry() {
  d_rowbytes = r_view_underwater ? R_WARP_WIDTH : vid.row_stride;
  // The larger of the two scales is kept, so the mip choice follows the axis on which a texel
  // covers more pixels.
  d_scale_for_mip = xscale > yscale ? xscale : yscale;
  d_zwidth = vid.width;
  // Must be set before D_SetParticleSizes, which uses it for the bottom bound.
  d_y_aspect_shift = r_pixel_aspect > 1.4f ? 1 : 0;
  D_SetParticleSizes();
  int rows = vid.height < R_MAX_VIDEO_HEIGHT ? vid.height : R_MAX_VIDEO_HEIGHT;
  // The view may reach below the screen height given by vid, so the table covers the lower of the
  // two, within its fixed size.
  if (rows < r_viewdef.vrect_bottom) rows = r_viewdef.vrect_bottom;
  for (int i = 0; i < rows && i < R_MAX_VIDEO_HEIGHT; i++) d_viewrow_offset[i] = i * d_rowbytes;
}

void R_SetViewGeometryRect(float pixel_aspect) {
  view_def &rd = r_viewdef;
  // Width of the view plane at distance 1: a field of view of 90 degrees gives 2 * tan(45) = 2.
  rd.hfov_scale = 2.0f * std::tan(rd.fov_x / 360 * 3.141592653589793);
  rd.fvrect_x = static_cast<float>(rd.vrect.x);
  rd.fvrect_x_adj = static_cast<float>(rd.vrect.x) - 0.5f;
  // 12.20 fixed point plus just under half a pixel, the format of the edge u values. For x = 10
  // this is 10485760 + 524287.
  rd.vrect_x_adj_shift20 = (rd.vrect.x << 20) + (1 << 19) - 1;
  rd.fvrect_y = static_cast<float>(rd.vrect.y);
  rd.fvrect_y_adj = static_cast<float>(rd.vrect.y) - 0.5f;
  rd.vrect_right = rd.vrect.x + rd.vrect.width;
  rd.vrect_right_adj_shift20 = (rd.vrect_right << 20) + (1 << 19) - 1;
  rd.fvrect_right = static_cast<float>(rd.vrect_right);
  rd.fvrect_right_adj = static_cast<float>(rd.vrect_right) - 0.5f;
  rd.vrect_right_edge = static_cast<float>(rd.vrect_right) - 0.99f;
  rd.vrect_bottom = rd.vrect.y + rd.vrect.height;
  rd.fvrect_bottom = static_cast<float>(rd.vrect_bottom);
  rd.fvrect_bottom_adj = static_cast<float>(rd.vrect_bottom) - 0.5f;
  rd.alias_vrect = rd.vrect;  // the model scale is 1
  rd.alias_vrect_right = rd.vrect_right;
  rd.alias_vrect_bottom = rd.vrect_bottom;

  r_pixel_aspect = pixel_aspect;
  float hfov = rd.hfov_scale;
  // Worked example: a 320 by 240 view at 90 degrees with square pixels has a screen aspect of
  // 1.333, so r_vfov is 2 / 1.333 = 1.5.
  float screen_aspect = static_cast<float>(rd.vrect.width) * pixel_aspect / static_cast<float>(rd.vrect.height);
  r_vfov = hfov / screen_aspect;
  // Half a pixel is taken off because pixel centres lie on whole coordinates: a 320-wide view at x
  // = 0 is centred on 159.5.
  xcenter = static_cast<float>(rd.vrect.width) * rd.x_center + static_cast<float>(rd.vrect.x) - 0.5f;
  ycenter = static_cast<float>(rd.vrect.height) * rd.y_center + static_cast<float>(rd.vrect.y) - 0.5f;
  aliasxcenter = xcenter;
  aliasycenter = ycenter;
  xscale = static_cast<float>(rd.vrect.width) / hfov;
  aliasxscale = xscale;
  xscaleinv = 1.0f / xscale;
  yscale = xscale * pixel_aspect;
  aliasyscale = yscale;
  yscaleinv = 1.0f / yscale;
  // The scale of a view 6 pixels narrower, with the same field of view. At 640 pixels and 90
  // degrees it is 317 where xscale is 320.
  xscaleshrink = static_cast<float>(rd.vrect.width - 6) / hfov;
  yscaleshrink = xscaleshrink * pixel_aspect;

  // Planes through the eye in view space, in the order left, right and then the two horizontal
  // sides. At 90 degrees with a centre of 0.5 the first is (-1, 0, 1), 45 degrees off the view
  // direction before it is normalized.
  const float planes[4][3] = {{-1.0f / (rd.x_center * hfov), 0, 1},
                              {1.0f / ((1.0f - rd.x_center) * hfov), 0, 1},
                              {0, -1.0f / (rd.y_center * r_vfov), 1},
                              {0, 1.0f / ((1.0f - rd.y_center) * r_vfov), 1}};
  for (int i = 0; i < 4; i++) {
    Vec3_Copy(planes[i], screenedge[i].normal);
    Vec3_Normalize(screenedge[i].normal);
  }

  // Equals 1 for a 320 by 152 view at 90 degrees, and grows with the square root of the pixel
  // count. The alias transition distances below scale with it.
  r_res_scale = std::sqrt(static_cast<float>(rd.vrect.width * rd.vrect.height) / (320.0f * 152.0f)) * (2.0f / hfov);
  r_aliastransition = (r_aliastransbase ? r_aliastransbase->number : 200) * r_res_scale;
  r_resfudge = (r_aliastransadj ? r_aliastransadj->number : 100) * r_res_scale;
  D_SetViewGeometry();
}

// Fits the view rectangle into the given area first, since all the values of R_SetViewGeometryRect
// derive from it. The raised flag makes the next frame recompute for its own target;
// R_PrepareFrame clears it after its own call.
void R_SetViewGeometry(const pixelrect &full, int statusbar_lines, float pixel_aspect) {
  r_view_changed = 1;
  R_FitViewRect(full, &r_viewdef.vrect, statusbar_lines);
  R_SetViewGeometryRect(pixel_aspect);
}

// ---- the frame ----

void D_PrepareFrame() {
  // Under water the view is drawn into the small warp buffer, whose rows are 320 bytes apart, so
  // the target, the stride and the row offsets must switch together.
  d_viewbuffer = r_view_underwater ? d_warpbuffer : vid.buffer;
  d_rowbytes = r_view_underwater ? R_WARP_WIDTH : vid.row_stride;
  for (int i = 0; i < R_MAX_VIDEO_HEIGHT; i++) {
    if (i >= vid.height && i >= r_viewdef.vrect_bottom) break;
    d_viewrow_offset[i] = i * d_rowbytes;
  }
  D_StartFrameCache();
  int cap = R_Trunc(d_mipcap->number);
  // Clamped to 0 through 3, the range of mip levels; a setting of 5 gives 3.
  d_minmip = cap < 0 ? 0 : cap > 3 ? 3 : cap;
  static const float basemip[3] = {1.0f, 0.4f, 0.2f};
  for (int i = 0; i < 3; i++) d_scalemip[i] = basemip[i] * d_mipscale->number;
  d_spandrawer = d_subdiv16->number != 0 ? D_SpanDrawer16 : D_SpanDrawer8;
  if (sw_particle_size_override->changed || sw_particle_size_min->changed || sw_particle_size_max->changed ||
      sw_particle_size->changed)
    D_SetParticleSizes();
}

// Cached surfaces hold texels with the lighting already applied, so a change of either variable
// has to empty the cache to become visible.
static void R_CheckLightingCvars() {
  if (r_fullbright->changed) {
    r_fullbright->changed = 0;
    D_ResetSurfaceCache();
  }
  if (r_ambient->changed) {
    r_ambient->changed = 0;
    D_ResetSurfaceCache();
  }
}

void R_PrepareFrame() {
  // With more than one client these settings are forced off on every frame. The two lighting
  // values are written directly into number, which leaves their changed flags alone.
  if (svs.maxclients > 1) {
    Cvar_Assign("r_draworder", "0");
    r_fullbright->number = 0;
    r_ambient->number = 0;
    Cvar_Assign("r_drawflat", "0");
  }
  if (r_numsurfs->number != 0) {
    if (r_surfs_used_last > r_surfs_used_max) r_surfs_used_max = r_surfs_used_last;
    Con_PlainMessage("Used %d of %d surfs; %d max\n", r_surfs_used_last, r_surface_count, r_surfs_used_max);
  }
  if (r_numedges->number != 0) {
    if (r_edges_used_last > r_edges_used_max) r_edges_used_max = r_edges_used_last;
    Con_PlainMessage("Used %d of %d edges; %d max\n", r_edges_used_last, r_edge_count, r_edges_used_max);
  }
  // Read after the forcing above, so a multiplayer game gets 0. R_SampleLight uses the result as
  // its lowest level.
  r_ambientlight = R_Trunc(r_ambient->number);
  if (r_ambientlight < 0) r_ambientlight = 0;
  r_viewdef.ambient_light = r_ambientlight;
  if (!sv.active) r_draworder->integer = 0;
  R_CheckLightingCvars();
  R_CycleLightStyles();
  R_SetSkyTime();
  // Must advance once between R_ApplyDynamicLights and the drawing, since the lit faces were
  // stamped with render_frame + 1.
  render_frame++;

  Vec3_Copy(r_viewdef.origin, modelorg);
  Vec3_Copy(r_viewdef.origin, r_origin);
  AnglesToBasis(r_viewdef.angles, vpn, vright, vup);
  Vec3_Copy(vpn, r_view_forward);
  Vec3_Copy(vright, r_view_right);
  Vec3_Copy(vup, r_view_up);

  // Saved before the new leaf is looked up, so the two can be compared to see whether the eye has
  // changed leaf.
  r_oldviewleaf = r_viewleaf;
  r_viewleaf = Mod_PointInLeaf(r_origin, cl.worldmodel);
  // Contents values are negative, so this takes in water and every value below it. The test needs
  // r_waterwarp to be set as well.
  r_view_underwater = r_waterwarp->number != 0 && r_viewleaf->contents <= CONT_WATER;

  bool lcd = Cvar_FloatByName("lcd_x") != 0;
  if (r_view_underwater != r_old_view_underwater || r_view_changed || lcd) {
    pixelrect full = {0, 0, vid.width, vid.height, nullptr};
    int lines = scr_sbar_lines;
    float aspect = vid.aspect;
    // Shrinks the screen to fit the warp buffer in its own proportions. 640 by 480 becomes 320 by
    // 240, then 266.7 by 200, truncated to 266 by 200; 48 status bar lines become 20. The pixel
    // aspect stays the same here, as the factors 0.75 and 1.333 cancel.
    if (r_view_underwater && (vid.width > R_WARP_WIDTH || vid.height > R_WARP_HEIGHT)) {
      const float max_w = R_WARP_WIDTH, max_h = R_WARP_HEIGHT;
      float w = static_cast<float>(vid.width), h = static_cast<float>(vid.height);
      if (w > max_w) {
        h = h * max_w / w;
        w = max_w;
      }
      if (h > max_h) {
        w = w * max_h / h;
        h = max_h;
      }
      full = {0, 0, R_Trunc(w), R_Trunc(h), nullptr};
      lines = R_Trunc(static_cast<float>(lines) * h / static_cast<float>(vid.height));
      aspect = aspect * (h / w) * (static_cast<float>(vid.width) / static_cast<float>(vid.height));
    }
    R_SetViewGeometry(full, lines, aspect);
    // R_SetViewGeometry has just raised the flag; left standing, it would force this work on every
    // frame.
    r_view_changed = 0;
  }
  r_old_view_underwater = r_view_underwater;

  // Needs the view axes and the screenedge normals, so it comes after both have been brought up to
  // date.
  R_BuildFrustum();
  // World-space copies of the eye and axes, kept because modelorg is relative to the model being
  // drawn and changes from one brush entity to the next.
  Vec3_Copy(r_view_forward, base_vpn);
  Vec3_Copy(r_view_right, base_vright);
  Vec3_Copy(r_view_up, base_vup);
  Vec3_Copy(modelorg, base_modelorg);
  R_BuildFrustumCorners();

  // c_surfaces_built is not cleared with the others; it adds up until r_speeds prints it.
  r_cache_thrash = 0;
  c_faces_submitted = c_faces_emitted = c_surfaces_drawn = c_alias_drawn = 0;
  c_sprites_drawn = c_particles_drawn = 0;
  r_surfaces_short = r_edges_short = 0;
  // Comes last because it picks the target from r_view_underwater and uses the view rectangle set
  // above.
  D_PrepareFrame();
}

void R_RenderViewBody() {
  // Static, so the pointer stays valid after the call. Its size is the limit to which
  // R_PrepareFrame shrinks an underwater view.
  alignas(32) static uint8_t warp_buffer[R_WARP_WIDTH * R_WARP_HEIGHT];
  d_warpbuffer = warp_buffer;
  double start = 0;
  if (r_timegraph->number != 0 || r_speeds->number != 0 || r_dspeeds->number != 0) start = Sys_Seconds();
  // A new brush edge limit takes effect here, between frames, when no edge list points into the
  // old array.
  if (r_maxbmodeledges->changed) {
    r_maxbmodeledges->changed = 0;
    if (r_bmodeledges_seen) R_Rebuild_f();
  }
  r_bmodeledges_seen = 1;
  if (!cl.worldmodel) Sys_Fatal("R_RenderView: NULL worldmodel");
  r_worldentity.model = cl.worldmodel;
  if (!r_bedges) AllocBrushEdges();

  R_PrepareFrame();
  R_MarkVisibleLeaves();
  // The drawing runs with the x87 unit in single precision; Sys_FPUExtended at the end of the
  // function sets it back.
  Sys_FPUSingle();
  // Sound is fed during the frame so that a slow view does not leave the mixer dry. With r_dspeeds
  // set it is left out, which keeps its time out of the measurement.
  if (!r_dspeeds->number) S_FeedMixer();
  // The edge pass comes first because it lays down the world and its depth values, against which
  // the sprites, models and particles are then tested.
  R_RunEdgePass();
  if (!r_dspeeds->number) S_FeedMixer();
  R_DrawVisibleEntities();
  R_DrawGunModel();
  R_UpdateParticles();
  // Runs once everything is in the warp buffer, and brings the picture to the screen.
  if (r_view_underwater) D_WarpView();
  V_ApplyContentsTint(r_viewleaf->contents);

  if (r_speeds->number != 0) {
    double ms = (Sys_Seconds() - start) * 1000;
    Con_PlainMessage("%5.1f ms %3i/%3i/%3i poly %3i surf\n", ms, c_faces_submitted, c_faces_emitted,
                     c_surfaces_drawn, c_surfaces_built);
    c_surfaces_built = 0;
  }
  if (r_polymodelstats->number != 0) Con_PlainMessage("%3i polygon model drawn\n", c_alias_drawn);
  if (r_reportsurfout->number != 0 && r_surfaces_short) Con_PlainMessage("Short %d surfaces\n", r_surfaces_short);
  if (r_reportedgeout->number != 0 && r_edges_short)
    Con_PlainMessage("Short roughly %d edges\n", r_edges_short * 2 / 3);
  Sys_FPUExtended();
}

// Entry point for one view. A renderer that is not yet set up is passed over quietly, but a
// missing world model or world entity is fatal.
void R_RenderView() {
  // Nothing to draw with before the renderer and a video mode are set up.
  if (!r_draworder || !vid.buffer || !d_pzbuffer) return;
  if (!cl.worldmodel || !cl_entities || !cl_entities[0].model) Sys_Fatal("R_RenderView: NULL worldmodel");
  R_RenderViewBody();
}

// Times 128 views over a full turn, 2.8125 degrees apart, presenting each one. The player's yaw is
// put back afterwards, and an elapsed time of zero reports 0 fps instead of dividing.
static void R_TimeRefreshCmd() {
  if (!cl.worldmodel) return;
  float yaw = r_viewdef.angles[1];
  double start = Sys_Seconds();
  for (int i = 0; i < 128; i++) {
    r_viewdef.angles[1] = static_cast<float>(i) / 128 * 360;
    R_RenderView();
    pixelrect rect = r_viewdef.vrect;
    rect.next = nullptr;
    VID_Present(&rect);
  }
  double elapsed = Sys_Seconds() - start;
  Con_PlainMessage("%f seconds (%f fps)\n", elapsed, elapsed > 0 ? 128 / elapsed : 0.0);
  r_viewdef.angles[1] = yaw;
}
