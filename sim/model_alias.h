// In-memory alias models and sprites, as the loaders build them and the
// renderers read them.
//
// An alias block is built on the hunk and copied whole into the cache, so
// every reference inside it is a byte offset from the block's start.
#pragma once

#include <cstdint>

#include "sim/modelfile.h"

// Types of skin and frame descriptors.
enum { ALIAS_KIND_SINGLE = 0, ALIAS_KIND_GROUP = 1 };

struct aliasframe {
  int32_t type;  // ALIAS_KIND_*
  aliasvertex bboxmin, bboxmax;
  int32_t frame;  // offset of the vertex array (single) or the group
  char name[ALIAS_FRAME_NAME];
};
static_assert(sizeof(aliasframe) == 32);

// One sub-frame of a frame group.
struct aliasgroupframe {
  aliasvertex bboxmin, bboxmax;
  int32_t frame;  // offset of the vertex array
};

struct aliasgroup {
  int32_t numframes;
  aliasvertex bboxmin, bboxmax;
  int32_t intervals;  // offset of float intervals[numframes]
  // numframes aliasgroupframe records follow
};

struct aliasskin {
  int32_t type;  // ALIAS_KIND_*
  int32_t spare;
  int32_t skin;  // offset of the pixels or of the skin group
};

struct aliasskingroup {
  int32_t numskins;
  int32_t intervals;  // offset of float intervals[numskins]
  // numskins aliasskin records follow; their third word is the pixel offset
};

// The block's start: four offsets, then the frame descriptors.
struct aliasheader {
  int32_t model;  // offset of the parameters (an mdl_header in memory form)
  int32_t stverts;
  int32_t skindesc;
  int32_t triangles;
  // numframes aliasframe records follow
};

// Resolves an offset inside an alias block.
template <class T>
inline T *Alias_At(void *block, int32_t offset) {
  return reinterpret_cast<T *>(static_cast<uint8_t *>(block) + offset);
}

// The records that follow a header.
inline aliasframe *Alias_Frames(aliasheader *h) { return reinterpret_cast<aliasframe *>(h + 1); }
inline aliasgroupframe *Alias_GroupFrames(aliasgroup *g) {
  return reinterpret_cast<aliasgroupframe *>(g + 1);
}
inline aliasskin *Alias_GroupSkins(aliasskingroup *g) { return reinterpret_cast<aliasskin *>(g + 1); }

// Sprites (on the hunk; plain pointers).

enum { SPRITE_KIND_SINGLE = 0, SPRITE_KIND_GROUP = 1 };

struct spriteframe {
  int32_t width, height;
  void *spare;
  float up, down, left, right;
  // width x height x pixel size bytes of pixels follow
};

struct spritegroup {
  int32_t numframes;
  float *intervals;
  // numframes spriteframe pointers follow
};

struct spriteframedesc {
  int32_t type;  // SPRITE_KIND_*
  void *frameptr;  // spriteframe or spritegroup
};

struct spriteheader {
  int32_t type;
  int32_t maxwidth, maxheight;
  int32_t numframes;
  float beamlength;
  void *spare;
  // numframes spriteframedesc records follow
};

inline uint8_t *Sprite_Pixels(spriteframe *f) { return reinterpret_cast<uint8_t *>(f + 1); }
inline spriteframe **Sprite_GroupFrames(spritegroup *g) { return reinterpret_cast<spriteframe **>(g + 1); }
inline spriteframedesc *Sprite_Frames(spriteheader *h) { return reinterpret_cast<spriteframedesc *>(h + 1); }

// --- the GL programs' alias and sprite data ---
//
// An alias model keeps drawing commands (strips and fans) and its poses in
// command order instead of per-frame vertex lists; skins and sprite frames
// are GL textures.  Offsets are from the header's start, as above.

enum { GL_ALIAS_MAX_SKINS = 32 };

struct gl_aliasframe {
  int32_t firstpose;
  int32_t numposes;
  float interval;  // groups: the first interval
  aliasvertex bboxmin, bboxmax;
  int32_t spare;
  char name[ALIAS_FRAME_NAME];
};
static_assert(sizeof(gl_aliasframe) == 40);

struct gl_aliashdr {
  int32_t ident, version;  // not read
  float scale[3];
  float scale_origin[3];
  float boundingradius;
  float eyeposition[3];
  int32_t numskins, skinwidth, skinheight;
  int32_t numverts, numtris, numframes;
  int32_t synctype, flags;
  float size;
  int32_t numposes;
  int32_t poseverts;  // vertices per pose: the command vertices
  int32_t posedata;   // offset of numposes x poseverts aliasvertex
  int32_t commands;   // offset of the drawing commands
  int32_t gl_texturenum[GL_ALIAS_MAX_SKINS][4];
  int32_t texels[GL_ALIAS_MAX_SKINS];  // offsets of each skin's first picture
  // numframes gl_aliasframe records follow
};

inline gl_aliasframe *GLAlias_Frames(gl_aliashdr *h) { return reinterpret_cast<gl_aliasframe *>(h + 1); }

struct gl_spriteframe {
  int32_t width, height;
  float up, down, left, right;
  int32_t gl_texturenum;
};
static_assert(sizeof(gl_spriteframe) == 28);

// The GL alias loader's skin step: the background of a skin (the area of
// its top-left colour joined to that corner) takes the colours around it,
// so that filtering does not bleed it into the model.
void Mod_FillSkinGaps(uint8_t *skin, int width, int height);
