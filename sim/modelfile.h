// On-disk layout of alias models (.mdl) and sprites (.spr).
//
// Both start with a four-byte magic read as a little-endian int32.  Every
// number is little-endian.
#pragma once

#include <cstdint>

constexpr int32_t ALIAS_MAGIC = 'K' | ('V' << 8) | ('P' << 16) | ('O' << 24);  // "KVPO"
constexpr int32_t ALIAS_VERSION = 6;
constexpr int32_t SPRITE_MAGIC = 'K' | ('V' << 8) | ('S' << 16) | ('P' << 24);  // "KVSP"
constexpr int32_t SPRITE_VERSION = 1;

constexpr int ALIAS_MAX_VERTICES = 2000;
constexpr int ALIAS_MAX_SKIN_HEIGHT = 480;
constexpr int ALIAS_NORMAL_COUNT = 162;  // light normal indexes are below this
constexpr int ALIAS_FRAME_NAME = 16;

// Skin and frame type words: 0 single, anything else a group.
constexpr int32_t ALIAS_SINGLE = 0;
constexpr int32_t ALIAS_GROUP = 1;
constexpr int32_t SPRITE_SINGLE = 0;
constexpr int32_t SPRITE_GROUP = 1;

// Alias file header; skins, texture coordinates, triangles and frames follow.
struct mdl_header {
  int32_t ident;
  int32_t version;
  float scale[3];
  float scale_origin[3];
  float boundingradius;
  float eyeposition[3];
  int32_t numskins;
  int32_t skinwidth;  // multiple of 4
  int32_t skinheight;
  int32_t numverts;
  int32_t numtris;
  int32_t numframes;
  int32_t synctype;
  int32_t flags;
  float size;
};

// Texture coordinate of a vertex, in texels.
struct aliastexcoord {
  int32_t onseam;
  int32_t s;
  int32_t t;
};

struct aliastriangle {
  int32_t facesfront;
  int32_t vertindex[3];
};

// Position = v[i] * scale[i] + scale_origin[i].
struct aliasvertex {
  uint8_t v[3];
  uint8_t lightnormalindex;
};

// Single frame: bbox min, bbox max, NUL-padded name, then numverts vertices.
struct mdl_frame {
  aliasvertex bboxmin;
  aliasvertex bboxmax;
  char name[ALIAS_FRAME_NAME];
};

// Frame group after its type word: this, float intervals[numframes], then
// numframes single frames.
struct mdl_framegroup {
  int32_t numframes;
  aliasvertex bboxmin;
  aliasvertex bboxmax;
};

// Sprite file header; frames follow.
struct spr_header {
  int32_t ident;
  int32_t version;
  int32_t type;
  float boundingradius;
  int32_t width;  // largest frame
  int32_t height;
  int32_t numframes;
  float beamlength;
  int32_t synctype;
};

// Single sprite frame: this, then width x height palette bytes.  A group is
// int32 count, float intervals[count], count x (frame record and pixels).
struct spr_frame {
  int32_t origin[2];
  int32_t width;
  int32_t height;
};

static_assert(sizeof(mdl_header) == 84);
static_assert(sizeof(aliastexcoord) == 12);
static_assert(sizeof(aliastriangle) == 16);
static_assert(sizeof(aliasvertex) == 4);
static_assert(sizeof(mdl_frame) == 24);
static_assert(sizeof(mdl_framegroup) == 12);
static_assert(sizeof(spr_header) == 36);
static_assert(sizeof(spr_frame) == 16);
