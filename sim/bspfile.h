// On-disk layout of brush model (map) files.
//
// A map file is a version word, a directory of 15 lumps {offset from the file
// start, length in bytes} and the lumps themselves.  Four forms share the
// layout: versions 29 and 28 (28 halves the light data) with 16-bit indexes,
// and "2PSB" (int16 bounds) and "BSP2" (float bounds) with 32-bit indexes.
// Every number is little-endian.
#pragma once

#include <cstdint>

constexpr int32_t BSP_VERSION = 29;
constexpr int32_t BSP_VERSION_HALFLIGHT = 28;
constexpr int32_t BSP_VERSION_2PSB = 0x42535032;  // bytes "2PSB"
constexpr int32_t BSP_VERSION_BSP2 = 0x32505342;  // bytes "BSP2"

enum bsp_lump_index {
  LUMP_ENTITIES = 0,
  LUMP_PLANES = 1,
  LUMP_TEXTURES = 2,
  LUMP_VERTEXES = 3,
  LUMP_VISIBILITY = 4,
  LUMP_NODES = 5,
  LUMP_TEXMAPPINGS = 6,
  LUMP_FACES = 7,
  LUMP_LIGHTING = 8,
  LUMP_CLIPNODES = 9,
  LUMP_LEAVES = 10,
  LUMP_MARKSURFACES = 11,
  LUMP_EDGES = 12,
  LUMP_SURFEDGES = 13,
  LUMP_SUBMODELS = 14,
  BSP_LUMP_COUNT = 15
};

constexpr int BSP_MAX_HULLS = 4;
constexpr int BSP_MAX_LIGHTSTYLES = 4;  // styles per face; 255 ends the list
constexpr int BSP_AMBIENT_COUNT = 4;
constexpr int BSP_MIPLEVELS = 4;

// Texture-mapping flag bit 0: special surface (sky, liquid), no extents limit.
constexpr int32_t TEXMAP_SPECIAL = 1;

struct bspfile_lump {
  int32_t offset;
  int32_t length;
};

struct bspfile_header {
  int32_t version;
  bspfile_lump lumps[BSP_LUMP_COUNT];
};

struct bspfile_plane {
  float normal[3];
  float dist;
  int32_t type;  // 0, 1, 2 axial along x, y, z; 3, 4, 5 nearest axis otherwise
};

struct bspfile_vertex {
  float point[3];
};

struct bspfile_edge16 {
  uint16_t v[2];
};

struct bspfile_edge32 {
  uint32_t v[2];
};

struct bspfile_texmapping {
  float vecs[2][4];  // s and t: x, y, z, offset
  int32_t miptex;
  int32_t flags;
};

struct bspfile_face16 {
  int16_t planenum;
  int16_t side;
  int32_t firstedge;
  int16_t numedges;
  int16_t texinfo;
  uint8_t styles[BSP_MAX_LIGHTSTYLES];
  int32_t lightofs;  // -1: no light data
};

struct bspfile_face32 {
  int32_t planenum;
  int32_t side;
  int32_t firstedge;
  int32_t numedges;
  int32_t texinfo;
  uint8_t styles[BSP_MAX_LIGHTSTYLES];
  int32_t lightofs;
};

struct bspfile_leaf16 {
  int32_t contents;
  int32_t visofs;  // -1: no visibility row
  int16_t mins[3];
  int16_t maxs[3];
  uint16_t firstmarksurface;
  uint16_t nummarksurfaces;
  uint8_t ambient_level[BSP_AMBIENT_COUNT];
};

struct bspfile_leaf2psb {
  int32_t contents;
  int32_t visofs;
  int16_t mins[3];
  int16_t maxs[3];
  uint32_t firstmarksurface;
  uint32_t nummarksurfaces;
  uint8_t ambient_level[BSP_AMBIENT_COUNT];
};

struct bspfile_leafbsp2 {
  int32_t contents;
  int32_t visofs;
  float mins[3];
  float maxs[3];
  uint32_t firstmarksurface;
  uint32_t nummarksurfaces;
  uint8_t ambient_level[BSP_AMBIENT_COUNT];
};

// 16-bit children: a value below the node count is a node, otherwise the
// value is 65535 - leaf number.
struct bspfile_node16 {
  int32_t planenum;
  uint16_t children[2];
  int16_t mins[3];
  int16_t maxs[3];
  uint16_t firstface;
  uint16_t numfaces;
};

// 32-bit children: 0 <= value is a node, a negative value is leaf -1 - value.
struct bspfile_node2psb {
  int32_t planenum;
  int32_t children[2];
  int16_t mins[3];
  int16_t maxs[3];
  uint32_t firstface;
  uint32_t numfaces;
};

struct bspfile_nodebsp2 {
  int32_t planenum;
  int32_t children[2];
  float mins[3];
  float maxs[3];
  uint32_t firstface;
  uint32_t numfaces;
};

// 16-bit children: a value not below the clip-node count is value - 65536,
// a contents value.
struct bspfile_clipnode16 {
  int32_t planenum;
  uint16_t children[2];
};

struct bspfile_clipnode32 {
  int32_t planenum;
  int32_t children[2];  // negative: contents
};

struct bspfile_submodel {
  float mins[3];
  float maxs[3];
  float origin[3];
  int32_t headnode[BSP_MAX_HULLS];  // hull 0 in nodes, hulls 1-3 in clip nodes
  int32_t visleafs;
  int32_t firstface;
  int32_t numfaces;
};

// Textures lump: int32 count, int32 offsets[count] from the lump start
// (-1 for a missing texture), then each texture: this record followed by the
// pixels of its four mip levels (palette indexes).
struct bspfile_miptex {
  char name[16];  // not necessarily NUL-terminated
  uint32_t width;
  uint32_t height;
  uint32_t offsets[BSP_MIPLEVELS];  // from the record start
};

static_assert(sizeof(bspfile_header) == 124);
static_assert(sizeof(bspfile_plane) == 20);
static_assert(sizeof(bspfile_vertex) == 12);
static_assert(sizeof(bspfile_edge16) == 4);
static_assert(sizeof(bspfile_edge32) == 8);
static_assert(sizeof(bspfile_texmapping) == 40);
static_assert(sizeof(bspfile_face16) == 20);
static_assert(sizeof(bspfile_face32) == 28);
static_assert(sizeof(bspfile_leaf16) == 28);
static_assert(sizeof(bspfile_leaf2psb) == 32);
static_assert(sizeof(bspfile_leafbsp2) == 44);
static_assert(sizeof(bspfile_node16) == 24);
static_assert(sizeof(bspfile_node2psb) == 32);
static_assert(sizeof(bspfile_nodebsp2) == 44);
static_assert(sizeof(bspfile_clipnode16) == 8);
static_assert(sizeof(bspfile_clipnode32) == 12);
static_assert(sizeof(bspfile_submodel) == 64);
static_assert(sizeof(bspfile_miptex) == 40);
