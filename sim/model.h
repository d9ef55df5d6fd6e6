// Model records: the table of every model the engine knows (maps, their
// brush submodels, alias models, sprites), found by name, and the loaders
// that fill them.
//
// Brush data lives on the hunk under the model's stem name and is shared by
// the map's "*n" submodel records; alias data lives in the cache (reloaded
// through Mod_Extradata after eviction); sprite data lives on the hunk.
#pragma once

#include <cstdint>

#include "core/mathlib.h"
#include "core/variant.h"  // the GL programs keep GL words in textures and surfaces
#include "core/zone.h"

enum { MAX_MOD_KNOWN = 2048, MAX_MAP_HULLS = 4, MAX_LIGHTSTYLES_PER_FACE = 4 };

enum model_kind { MODEL_BRUSH = 0, MODEL_SPRITE = 1, MODEL_ALIAS = 2 };

// Load states of a record.
enum { MODSTATE_LOADED = 0, MODSTATE_NEEDLOAD = 1, MODSTATE_UNREFERENCED = 2 };

// Surface flags.
enum {
  SURF_PLANEBACK = 2,
  SURF_DRAWSKY = 4,
  SURF_DRAWTURB = 0x10,
  SURF_DRAWTILED = 0x20,
  SURF_SKY_FLAGS = SURF_DRAWSKY | SURF_DRAWTILED,    // 0x24
  SURF_TURB_FLAGS = SURF_DRAWTURB | SURF_DRAWTILED,  // 0x30
  SURF_UNDERWATER = 0x80,       // internet client: listed by a leaf that is not empty
  SURF_NOT_CURRENT_MAP = 0x100,  // internet client: loaded while not the server's map
  SURF_DRAWALPHA = 0x200,        // GL: alpha-tested ("{" textures)
};

// Texture-mapping flag bit 0: special surface (sky, liquid), no extents limit.
enum { TEXMAPPING_SPECIAL = 1 };

// The longest visibility row: 65535 leaves.
enum { MAX_VIS_ROW = 8192 };

struct bspvertex {
  vec_xyz position;
};

struct bspedge {
#if ENGINE_BVDOS
  uint16_t v[2];  // as in the file
#else
  int32_t v[2];
#endif
  int32_t cached_edge_offset;  // the renderer's
};

// A map texture (software renderer): the record, then the pixels of the
// four mip levels, each at its offset from the record start.
struct bspsurface;

struct texture {
  char name[16];  // always terminated
  uint32_t width, height;
#if ENGINE_GL
  int32_t gl_texturenum;
  bspsurface *texturechain;  // the world pass's surfaces of this texture
#endif
  int32_t anim_total;  // 0: not animated
  int32_t anim_min, anim_max;
  texture *anim_next;
  texture *alternate_anims;
  uint32_t offsets[4];
};

struct texmapping {
  float vecs[2][4];  // s and t: x, y, z, offset
  float mipadjust;   // 1, 2, 3 or 4
  ::texture *texture;
  int32_t flags;
};

struct surfcache;
struct gl_poly;

struct bspsurface {
  int32_t visframe;  // renderer words
  int32_t dlightframe;
  int32_t dlightbits;
  ::plane *plane;
  int32_t flags;
  int32_t firstedge;  // into the surface edges
  int32_t numedges;
  surfcache *cachespots[4];  // renderer cache words, one per mip level
  int16_t texturemins[2];
  int16_t extents[2];
  texmapping *texinfo;
  uint8_t styles[MAX_LIGHTSTYLES_PER_FACE];
  uint8_t *samples;  // null without light
#if ENGINE_GL
  // The GL renderer's: the lightmap's block and place in it, the polygon
  // chain, the texture chain link, and the style values and dynamic mark
  // the lightmap was last built with.
  int32_t light_s, light_t;
  gl_poly *polys;
  bspsurface *texturechain;
  int32_t lightmaptexturenum;
  int32_t cached_light[MAX_LIGHTSTYLES_PER_FACE];
  int32_t cached_dlight;
#endif
};

struct bspnode;
struct efrag;

// What nodes and leaves share: a child pointer is one of these, a node
// when contents is 0 and a leaf (contents negative) otherwise.
struct bsptreenode {
  int32_t contents;
  int32_t visframe;  // renderer visit mark
  float minmaxs[6];  // mins, then maxs
  bspnode *parent;
};

struct bspnode : bsptreenode {
  ::plane *plane;
  bsptreenode *children[2];
#if ENGINE_BVDOS
  uint16_t firstsurface;  // the file's 16-bit values
  uint16_t numsurfaces;
#else
  uint32_t firstsurface;
  uint32_t numsurfaces;
#endif
};

struct bspleaf : bsptreenode {
  uint8_t *compressed_vis;  // null without visibility data
  efrag *efrags;
  bspsurface **firstmarksurface;
  int32_t nummarksurfaces;
  int32_t key;  // renderer's
  uint8_t ambient_sound_level[4];
};

// children below 0 are contents values.
struct clipnode {
  int32_t planenum;
#if ENGINE_BVDOS
  int16_t children[2];  // as in the file
#else
  int32_t children[2];
#endif
};

struct hull {
  clipnode *clipnodes;
  plane *planes;
  int32_t firstclipnode;
  int32_t lastclipnode;
  vec_xyz clip_mins;
  vec_xyz clip_maxs;
};

struct submodel {
  vec_xyz mins, maxs;  // file bounds widened by one unit
  vec_xyz origin;
  int32_t headnode[MAX_MAP_HULLS];
  int32_t visleafs;
  int32_t firstface, numfaces;
};

struct model {
  char name[64];
  int32_t loadstate;  // MODSTATE_*
  int32_t kind;       // model_kind
  int32_t numframes;
  int32_t synctype;
  int32_t flags;
  int32_t lighting_halved;  // 1 for a version 28 map
  int32_t bspversion;
  vec_xyz mins, maxs;
  vec_xyz rotated_mins, rotated_maxs;  // -radius, +radius
  vec_xyz yawed_mins, yawed_maxs;      // -radius, +radius
  vec_xyz clip_mins, clip_maxs;

  // Brush models only.
  int32_t firstmodelsurface, nummodelsurfaces;
  int32_t numsubmodels;
  submodel *submodels;
  int32_t numplanes;
  plane *planes;
  int32_t numleafs;  // visible leaves of this submodel
  bspleaf *leafs;
  int32_t numvertexes;
  bspvertex *vertexes;
  int32_t numedges;
  bspedge *edges;
  int32_t numnodes;
  bspnode *nodes;
  int32_t numtexinfo;
  texmapping *texinfo;
  int32_t numsurfaces;
  bspsurface *surfaces;
  int32_t numsurfedges;
  int32_t *surfedges;
  int32_t numclipnodes;
  clipnode *clipnodes;
  int32_t nummarksurfaces;
  bspsurface **marksurfaces;
  hull hulls[MAX_MAP_HULLS];
  int32_t numtextures;
  texture **textures;  // null entries for missing textures
  uint8_t *visdata;
  int32_t visdatasize;  // bytes of visdata: expansion stops there
  uint8_t *lightdata;
  char *entities;  // terminated
#if ENGINE_BVDOS
  float radius;         // of mins and maxs
  int32_t clipbox;      // no loader sets the clip box: hull 1 is what collides
  vec_xyz clipmins, clipmaxs;
  uint32_t map_checksum;  // of the lumps that shape the world, reported to the server
#endif

  // Alias models: the cache entry; sprites: the sprite header.
  cache_handle cache;
};

void Mod_Setup();
#if ENGINE_GL
// The edge length warped GL surfaces are cut to (declared by Mod_Setup).
extern struct cvar *gl_subdivide_size;
#endif
model *Mod_FindName(const char *name);
void Mod_MarkUsed(const char *name);
model *Mod_LoadModel(model *mod, int crash);
model *Mod_LoadByName(const char *name, int crash);
void *Mod_Extradata(model *mod);
void Mod_ResetAll();
// Forgets every record without freeing: their data lived on memory that
// is being set up afresh.
void Mod_ForgetAll();
bspleaf *Mod_PointInLeaf(const vec_xyz point, model *mod);
// The expanded row of leaves visible from leaf; valid until the next call.
uint8_t *Mod_LeafVisibility(bspleaf *leaf, model *mod);

// The loaders, called by Mod_LoadModel with the whole file in memory.
void Mod_LoadBrushModel(model *mod, const uint8_t *file, int length);
void Mod_LoadAliasModel(model *mod, const uint8_t *file, int length);
void Mod_LoadSpriteModel(model *mod, const uint8_t *file, int length);

#if ENGINE_BVDOS
enum { PLAYER_SKIN_SIZE = 64000 };
// The texels of the last single skin of "progs/player.mdl" loaded.
extern uint8_t player_model_skin[PLAYER_SKIN_SIZE];
// Before an alias model loads: the player and eye models' checksums go to
// the user information and, once connected, to the server.
void Mod_ReportModelCheck(const char *name, const uint8_t *file, int length);
#endif

// The record being loaded and the hunk name of its allocations.
extern model *loadmodel;
extern char loadname[32];

// The models in the table, for the table's users (precache, mcache).
extern model mod_known[MAX_MOD_KNOWN];
extern int mod_numknown;
