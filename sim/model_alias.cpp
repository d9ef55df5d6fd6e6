// The alias model and sprite loaders.  Header counts are checked before
// they size anything, every read is bounded by the file, and every index
// is checked against what it indexes.
#include "sim/model_alias.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/common.h"
#include "core/console.h"
#include "core/sys.h"
#include "core/zone.h"
#include "sim/model.h"
#include "sim/modeldata.h"

#if ENGINE_GL
#include <cstdio>
#include <vector>

#include "render_gl/gl_mesh.h"
#include "render_gl/gl_texture.h"
#include "render_gl/gl_vid.h"
#endif

namespace {

// Sequential reads through the file in memory; running past its end ends
// the load with the loader's "truncated" message.
struct filereader {
  // Borrowed from the caller of the loader. Pointers from Take, among them those kept in gl_poses,
  // point into it and last no longer than it does.
  const uint8_t *data;
  int64_t length;
  int64_t pos;
  const char *truncated;  // names the model with %s

  int64_t Left() const { return length - pos; }
  // Fatal unless bytes more can be read.
  void Need(int64_t bytes) const {
    // Comparing with what is left, instead of adding bytes to pos, keeps a huge count from
    // overflowing the sum.
    if (bytes < 0 || bytes > Left()) Sys_Fatal(truncated, loadmodel->name);
  }
  // Returns a pointer into the file, not a copy, and steps past the bytes. The position can fall
  // on any alignment, so wider values are copied out as Get does.
  const uint8_t *Take(int64_t bytes) {
    Need(bytes);
    const uint8_t *p = data + pos;
    pos += bytes;
    return p;
  }
  template <class T>
  T Get() {
    // T comes back in the file's byte order: Long and Float swap it, and a loader that gets a
    // whole record must swap its fields itself.
    T v;
    std::memcpy(&v, Take(sizeof v), sizeof v);
    return v;
  }
  int32_t Long() { return FromLittleLong(Get<int32_t>()); }
  float Float() { return FromLittleFloat(Get<float>()); }
};

// Zero-filled hunk memory under the model's name.
void *HunkBytes(int64_t bytes) {
  // Sizes are worked out in 64 bits by the callers and checked here, because Hunk_Alloc takes an
  // int and the cast would otherwise cut them short.
  if (bytes < 0 || bytes > INT_MAX) Sys_Fatal("Mod_LoadModel: %s is too large", loadmodel->name);
  return Hunk_Alloc(static_cast<int>(bytes), loadname);
}

// Copies the name of a frame, at most 15 characters and a terminator.
void CopyFrameName(char *dest, const char *src) {
  // The name in the file may fill its field with no terminator, so the count stops at the limit.
  // Clearing the whole destination then supplies the terminator and wipes any longer name written
  // earlier.
  size_t n = 0;
  while (n < ALIAS_FRAME_NAME - 1 && src[n]) n++;
  std::memset(dest, 0, ALIAS_FRAME_NAME);
  std::memcpy(dest, src, n);
}

#if !ENGINE_GL
// Copies count palette pixels, or translates them into 2-byte pixels.
void StorePixels(uint8_t *dest, const uint8_t *src, int64_t count, int pixbytes) {
  if (pixbytes == 1) {
    std::memcpy(dest, src, count);
    return;
  }
  // Each source byte indexes the table, so the table must have 256 entries. dest needs 2 * count
  // bytes.
  const uint16_t *table = modeldata->palette_16bit();
  for (int64_t i = 0; i < count; i++) {
    uint16_t v = table[src[i]];
    std::memcpy(dest + 2 * i, &v, 2);
  }
}
#endif

// --- alias models ---

#if ENGINE_BVDOS
// The internet client's renderer keeps at most 32 skins.
constexpr int32_t ALIAS_MAX_SKINS = 32;
#else
// No limit of its own here: the size check in Mod_ReadAliasHeader still bounds the count by the
// file, and the GL loader applies GL_ALIAS_MAX_SKINS later.
constexpr int32_t ALIAS_MAX_SKINS = INT32_MAX;
#endif

// Must be set before the first Offset call of a load. Offsets, unlike pointers, stay right when
// the finished block is copied into the cache.
uint8_t *alias_block;  // the header: offsets are taken from here
// Shared by all the alias helpers, which take their data from the current position. They must
// therefore be called in the order of the file: header, skins, texture coordinates, triangles,
// frames.
filereader alias_in;
// Set by Mod_ReadAliasHeader. It sizes every pose and bounds the triangles' vertex indexes, so
// nothing that reads those may run earlier.
int32_t alias_numverts;

// p must lie in the block that starts at alias_block. With both ENGINE_GL and ENGINE_BVDOS set
// nothing calls this, hence the attribute.
[[maybe_unused]] int32_t Offset(const void *p) { return static_cast<int32_t>(static_cast<const uint8_t *>(p) - alias_block); }

// Reads the file header and checks every count before it sizes anything;
// bounded by what the file can hold.
mdl_header Mod_ReadAliasHeader(model *mod) {
  auto h = alias_in.Get<mdl_header>();
  int32_t version = FromLittleLong(h.version);
  // Tested before the other fields are used, since another version could lay them out differently.
  // The ident needs no test: Mod_LoadModel chose this loader by it.
  if (version != ALIAS_VERSION)
    Sys_Fatal("%s has wrong version number (%i should be %i)", mod->name, version, ALIAS_VERSION);
  for (int i = 0; i < 3; i++) {
    h.scale[i] = FromLittleFloat(h.scale[i]);
    h.scale_origin[i] = FromLittleFloat(h.scale_origin[i]);
    h.eyeposition[i] = FromLittleFloat(h.eyeposition[i]);
  }
  h.boundingradius = FromLittleFloat(h.boundingradius);
  h.size = FromLittleFloat(h.size);
  // The integer fields are swapped in place, so every test below sees native values.
  int32_t *counts[] = {&h.numskins, &h.skinwidth, &h.skinheight, &h.numverts,
                       &h.numtris,  &h.numframes, &h.synctype,  &h.flags};
  for (int32_t *c : counts) *c = FromLittleLong(*c);

  if (h.skinheight > ALIAS_MAX_SKIN_HEIGHT)
    Sys_Fatal("model %s has a skin taller than %d", mod->name, ALIAS_MAX_SKIN_HEIGHT);
  if (h.numverts <= 0) Sys_Fatal("model %s has no vertices", mod->name);
  if (h.numverts > ALIAS_MAX_VERTICES) Sys_Fatal("model %s has too many vertices", mod->name);
  if (h.numtris <= 0) Sys_Fatal("model %s has no triangles", mod->name);
  // A width of 0 passes this test and is caught by the skin size test below.
  if (h.skinwidth & 3) Sys_Fatal("Mod_LoadAliasModel: skinwidth not multiple of 4");
  if (h.numskins <= 0 || h.numskins > ALIAS_MAX_SKINS)
    Sys_Fatal("Mod_LoadAliasModel: Invalid # of skins: %d\n", h.numskins);
  if (h.skinwidth <= 0 || h.skinheight <= 0) Sys_Fatal("model %s has a bad skin size", mod->name);
  if (h.numframes <= 0) Sys_Fatal("Mod_LoadAliasModel: Invalid # of frames: %d\n", h.numframes);
  int64_t pixels = int64_t{h.skinwidth} * h.skinheight;
  alias_in.Need(pixels);  // one skin must fit the file; this also bounds the products below
  // The file bytes of one pose: its frame record and one packed vertex per model vertex.
  int64_t pose = sizeof(mdl_frame) + int64_t{h.numverts} * sizeof(aliasvertex);
  // The least the rest of the file can hold, counting every skin and frame as a single one with
  // its 4-byte type. Two skins of 8 by 4 texels need 2 * (4 + 32) = 72 bytes. Groups take more and
  // check their own counts.
  alias_in.Need(int64_t{h.numskins} * (4 + pixels) + int64_t{h.numverts} * sizeof(aliastexcoord) +
                int64_t{h.numtris} * sizeof(aliastriangle) + int64_t{h.numframes} * (4 + pose));
  alias_numverts = h.numverts;
  return h;
}

// Reads the triangles, checking every vertex index.
void Mod_ReadAliasTriangles(aliastriangle *tris, int count, model *mod) {
  for (int i = 0; i < count; i++) {
    tris[i].facesfront = alias_in.Long();
    for (int j = 0; j < 3; j++) {
      tris[i].vertindex[j] = alias_in.Long();
      // Both loaders index vertex arrays of alias_numverts entries with these, so the valid range
      // is 0 to alias_numverts - 1.
      if (tris[i].vertindex[j] < 0 || tris[i].vertindex[j] >= alias_numverts)
        Sys_Fatal("model %s has a bad vertex index", mod->name);
    }
  }
}

// The pose's vertices in the file, their normal indexes checked.
const aliasvertex *Mod_ReadPoseVertices(model *mod) {
  // The result points into the file: the software loader copies it to the hunk, while the GL
  // loader keeps the pointer until its mesh is built.
  const uint8_t *src = alias_in.Take(int64_t{alias_numverts} * sizeof(aliasvertex));
  auto *verts = reinterpret_cast<const aliasvertex *>(src);
  for (int i = 0; i < alias_numverts; i++)
    if (verts[i].lightnormalindex >= ALIAS_NORMAL_COUNT)
      Sys_Fatal("model %s has a bad light normal index", mod->name);
  return verts;
}

#if !ENGINE_GL

// Reads one skin and returns its offset in the block. The file has one byte per texel, the hunk
// copy pixbytes: a 64 by 32 skin reads 2048 bytes and takes 4096 when pixbytes is 2.
int32_t Mod_LoadAliasSkin(int64_t pixels) {
  int pixbytes = modeldata->pixel_bytes();
  if (pixbytes != 1 && pixbytes != 2) Sys_Fatal("Mod_LoadAliasSkin: driver set invalid r_pixbytes: %d\n", pixbytes);
  const uint8_t *src = alias_in.Take(pixels);
  auto *out = static_cast<uint8_t *>(HunkBytes(pixels * pixbytes));
  StorePixels(out, src, pixels, pixbytes);
  return Offset(out);
}

// In the file a group is its count, then all the intervals, then all the skins, which is why there
// are two loops. The returned offset leads to the group record, with its skin entries directly
// behind it.
int32_t Mod_LoadAliasSkinGroup(int64_t pixels) {
  int32_t count = alias_in.Long();
  if (count <= 0) Sys_Fatal("Mod_LoadAliasSkinGroup: %s has a bad skin count", loadmodel->name);
  // Every skin of the group costs a 4-byte interval and its texels. Checking this first keeps a
  // false count from sizing the allocations below.
  alias_in.Need(int64_t{count} * (4 + pixels));
  auto *group = static_cast<aliasskingroup *>(HunkBytes(sizeof(aliasskingroup) + int64_t{count} * sizeof(aliasskin)));
  group->numskins = count;
  auto *intervals = static_cast<float *>(HunkBytes(int64_t{count} * sizeof(float)));
  group->intervals = Offset(intervals);
  for (int i = 0; i < count; i++) {
    intervals[i] = alias_in.Float();
    // A skin group with such an interval ends the load, whereas Mod_LoadAliasGroup replaces it
    // with 0.1.
    if (intervals[i] <= 0) Sys_Fatal("Mod_LoadAliasSkinGroup: interval<=0");
  }
  aliasskin *skins = Alias_GroupSkins(group);
  for (int i = 0; i < count; i++) {
    skins[i].type = ALIAS_KIND_SINGLE;
    skins[i].skin = Mod_LoadAliasSkin(pixels);
  }
  return Offset(group);
}

// One pose: bbox, name and vertices; returns the vertex array's offset.
int32_t Mod_LoadAliasFrame(aliasvertex *bboxmin, aliasvertex *bboxmax, char *name) {
  auto f = alias_in.Get<mdl_frame>();
  for (int j = 0; j < 3; j++) {
    bboxmin->v[j] = f.bboxmin.v[j];
    bboxmax->v[j] = f.bboxmax.v[j];
  }
  // Poses of a group all pass the same destination, so the name that remains is that of the last
  // one.
  CopyFrameName(name, f.name);
  const aliasvertex *src = Mod_ReadPoseVertices(loadmodel);
  // The vertices are copied because the block must hold everything the cached model needs once the
  // file is gone.
  auto *verts = static_cast<aliasvertex *>(HunkBytes(int64_t{alias_numverts} * sizeof(aliasvertex)));
  std::memcpy(verts, src, alias_numverts * sizeof(aliasvertex));
  // The renderer trusts the box to hold the vertices when it draws a frame
  // unclipped: a box that does not is widened.
  for (int i = 0; i < alias_numverts; i++)
    for (int j = 0; j < 3; j++) {
      // With a lower bound of 10 and a vertex at 7, the bound becomes 7. A box that already holds
      // every vertex stays as it was.
      if (verts[i].v[j] < bboxmin->v[j]) bboxmin->v[j] = verts[i].v[j];
      if (verts[i].v[j] > bboxmax->v[j]) bboxmax->v[j] = verts[i].v[j];
    }
  return Offset(verts);
}

// Reads the count, the group's box, the intervals and then the poses. The box is kept twice, in
// the group and in desc, and both copies change together.
int32_t Mod_LoadAliasGroup(aliasframe *desc) {
  int32_t count = alias_in.Long();
  if (count <= 0) Sys_Fatal("Mod_LoadAliasGroup: %s has a bad frame count", loadmodel->name);
  int64_t pose = sizeof(mdl_frame) + int64_t{alias_numverts} * sizeof(aliasvertex);
  alias_in.Need(int64_t{sizeof(aliasvertex)} * 2 + int64_t{count} * (4 + pose));
  auto *group =
      static_cast<aliasgroup *>(HunkBytes(sizeof(aliasgroup) + int64_t{count} * sizeof(aliasgroupframe)));
  group->numframes = count;
  // A braced list is evaluated left to right, so the lower corner is read first, as it stands in
  // the file. Function arguments would give no such order.
  aliasvertex bbox[2] = {alias_in.Get<aliasvertex>(), alias_in.Get<aliasvertex>()};
  for (int j = 0; j < 3; j++) {
    group->bboxmin.v[j] = desc->bboxmin.v[j] = bbox[0].v[j];
    group->bboxmax.v[j] = desc->bboxmax.v[j] = bbox[1].v[j];
  }
  auto *intervals = static_cast<float *>(HunkBytes(int64_t{count} * sizeof(float)));
  group->intervals = Offset(intervals);
  for (int i = 0; i < count; i++) {
    intervals[i] = alias_in.Float();
    if (intervals[i] <= 0) {
      intervals[i] = 0.1f;
      Con_DevMessage(DEVFLAG_RENDERER, "Mod_LoadAliasGroup: interval<=0 from %s\n", loadmodel->name);
    }
  }
  aliasgroupframe *frames = Alias_GroupFrames(group);
  for (int i = 0; i < count; i++) {
    frames[i].frame = Mod_LoadAliasFrame(&frames[i].bboxmin, &frames[i].bboxmax, desc->name);
    for (int j = 0; j < 3; j++) {
      // Mod_LoadAliasFrame may have widened the pose's box, so the group's box grows to hold it. A
      // group minimum of 20 and a pose minimum of 12 give 12 in both the group and desc.
      uint8_t lo = std::min(group->bboxmin.v[j], frames[i].bboxmin.v[j]);
      uint8_t hi = std::max(group->bboxmax.v[j], frames[i].bboxmax.v[j]);
      group->bboxmin.v[j] = desc->bboxmin.v[j] = lo;
      group->bboxmax.v[j] = desc->bboxmax.v[j] = hi;
    }
  }
  return Offset(group);
}

#endif  // !ENGINE_GL

}  // namespace

#if !ENGINE_GL
// Builds the model as one run of hunk memory with aliasheader in front, its parts joined by
// offsets, then copies the run to the cache and gives the hunk memory back.
void Mod_LoadAliasModel(model *mod, const uint8_t *file, int length) {
  loadmodel = mod;
  alias_in = {file, length, 0, "Mod_LoadAliasModel: %s is truncated"};
  // Taken before the first allocation, so that the size worked out at the end and the release both
  // cover the whole block.
  int start = Hunk_TakeLowMark();
  mdl_header h = Mod_ReadAliasHeader(mod);
  int64_t pixels = int64_t{h.skinwidth} * h.skinheight;

  mod->flags = h.flags;
  mod->numframes = h.numframes;
  mod->synctype = h.synctype;

  // Must be the first allocation after the mark: the block is copied from here, and offsets count
  // from here. The frame entries follow in the same allocation.
  auto *header = static_cast<aliasheader *>(
      HunkBytes(sizeof(aliasheader) + int64_t{h.numframes} * sizeof(aliasframe)));
  alias_block = reinterpret_cast<uint8_t *>(header);
  auto *params = static_cast<mdl_header *>(HunkBytes(sizeof(mdl_header)));
  header->model = Offset(params);
  *params = h;
  // Cleared in the kept copy: ident and version have done their work, and mod already holds
  // synctype and flags.
  params->ident = params->version = params->synctype = params->flags = 0;
  params->size = h.size * (1.0f / 11.0f);

  // Skins.
  auto *skins = static_cast<aliasskin *>(HunkBytes(int64_t{h.numskins} * sizeof(aliasskin)));
  header->skindesc = Offset(skins);
  for (int i = 0; i < h.numskins; i++) {
    int32_t type = alias_in.Long();
    // Any type other than ALIAS_SINGLE is read as a group.
    skins[i].type = type == ALIAS_SINGLE ? ALIAS_KIND_SINGLE : ALIAS_KIND_GROUP;
    skins[i].skin = type == ALIAS_SINGLE ? Mod_LoadAliasSkin(pixels) : Mod_LoadAliasSkinGroup(pixels);
  }

  // Texture coordinates, in 16.16 texels.
  auto *st = static_cast<aliastexcoord *>(HunkBytes(int64_t{h.numverts} * sizeof(aliastexcoord)));
  header->stverts = Offset(st);
  for (int i = 0; i < h.numverts; i++) {
    // The skin is read at s, t (and at s + width / 2 for a seam vertex of a
    // back face): coordinates are held inside it.
    st[i].onseam = alias_in.Long();
    int32_t s_texel = std::clamp(alias_in.Long(), 0, h.skinwidth - 1);
    // In a skin 128 wide a seam vertex is held to 63, so that adding half the width gives at most
    // 63 + 64 = 127, the last column.
    if (st[i].onseam) s_texel = std::min(s_texel, std::max(0, h.skinwidth / 2 - 1));
    int32_t t_texel = std::clamp(alias_in.Long(), 0, h.skinheight - 1);
    // Texel 3 becomes 196608. The shift is done unsigned, so a large texel cannot overflow a
    // signed value.
    st[i].s = static_cast<int32_t>(static_cast<uint32_t>(s_texel) << 16);
    st[i].t = static_cast<int32_t>(static_cast<uint32_t>(t_texel) << 16);
  }

  auto *tris = static_cast<aliastriangle *>(HunkBytes(int64_t{h.numtris} * sizeof(aliastriangle)));
  header->triangles = Offset(tris);
  Mod_ReadAliasTriangles(tris, h.numtris, mod);

  // Frames.
  aliasframe *frames = Alias_Frames(header);
  for (int i = 0; i < h.numframes; i++) {
    int32_t type = alias_in.Long();
    if (type == ALIAS_SINGLE) {
      frames[i].type = ALIAS_KIND_SINGLE;
      frames[i].frame = Mod_LoadAliasFrame(&frames[i].bboxmin, &frames[i].bboxmax, frames[i].name);
    } else {
      frames[i].type = ALIAS_KIND_GROUP;
      // The group loader fills the box and name of this entry as well as the group's own box.
      frames[i].frame = Mod_LoadAliasGroup(&frames[i]);
    }
  }

  // The kind tells Mod_LoadModel, Mod_Extradata and Mod_ClearRecord that cache.data belongs to the
  // cache and may be evicted. The record was cleared before loading, so it must be set again on
  // every load.
  mod->kind = MODEL_ALIAS;
  for (int i = 0; i < 3; i++) {
    // Every alias model gets the same box, 32 units on a side, whatever its frames' boxes say.
    mod->mins[i] = -16;
    mod->maxs[i] = 16;
  }

  // The block runs from the header to the hunk's low end.
  int64_t total = Hunk_TakeLowMark() - start - static_cast<int64_t>(sizeof(hunk_header));
  if (!Cache_Alloc(&mod->cache, static_cast<int>(total), loadname)) return;
  // Whatever lies between the pieces is copied along with them, so each offset leads to the same
  // piece in the copy.
  std::memcpy(mod->cache.data, header, total);
  // Comes after the copy, since header and every other pointer into the block are dead from here
  // on.
  Hunk_FreeToLowMark(start);
}
#else  // ENGINE_GL

namespace {

enum { GL_ALIAS_MAX_TRIANGLES = 2048, GL_ALIAS_MAX_POSES = 256 };

// The loader's work arrays: the mesh builder reads them.
aliastexcoord gl_stverts[ALIAS_MAX_VERTICES];
aliastriangle gl_triangles[GL_ALIAS_MAX_TRIANGLES];
// Pointers into the file in memory, one per pose and in file order. They serve only until the
// loader returns.
const aliasvertex *gl_poses[GL_ALIAS_MAX_POSES];
// Counts the poses of all frames together and must be reset for each model.
int gl_posenum;
std::vector<uint8_t> gl_skin_scratch;

// The palette index drawn where a skin's background was: the first pure
// red entry, else 0.
int SkinFillColour() {
  for (int i = 0; i < 256; i++)
    if (palette_rgba_table[i] == static_cast<uint32_t>(FromLittleLong(255))) return i;
  return 0;
}

// Records the next pose of the file.
void Mod_ReadPose(model *mod) {
  // Tested for every pose, since a group can add many poses to one frame and the frame count alone
  // does not bound the total.
  if (gl_posenum >= GL_ALIAS_MAX_POSES) Sys_Fatal("model %s has more than %d poses", mod->name, GL_ALIAS_MAX_POSES);
  gl_poses[gl_posenum++] = Mod_ReadPoseVertices(mod);
}

void CopyBox(const mdl_frame &f, aliasvertex *bboxmin, aliasvertex *bboxmax) {
  *bboxmin = f.bboxmin;
  *bboxmax = f.bboxmax;
}

}  // namespace

// Floods outward from the top left texel through all texels of its colour and gives each a
// neighbouring colour. The skin is changed in place, so callers run it before they make the
// texture.
void Mod_FillSkinGaps(uint8_t *skin, int width, int height) {
  // The size is a power of two so that MASK wraps an index: 4095 + 1 becomes 0.
  enum { RING = 4096, MASK = RING - 1 };
  struct point {
    int16_t x, y;
  };
  static point ring[RING];
  int fill = skin[0];
  int background = SkinFillColour();
  // 255 marks texels waiting in the ring, so it cannot also be the colour being filled. If the
  // background colour is already the fill colour, a filled texel would look unfilled and be queued
  // again.
  if (fill == 255 || fill == background) return;

  int in = 0, out = 0;
  // The corner needs no mark: it gets its new colour, which is never the fill colour, before any
  // other texel is taken from the ring.
  ring[in++] = {0, 0};
  while (out != in) {
    int x = ring[out].x, y = ring[out].y;
    out = (out + 1) & MASK;
    uint8_t *pos = skin + x + width * y;
    // Stays when no neighbour has a colour of its own.
    int colour = background;
    // Neighbours of the fill colour join the fill; any other colour met
    // becomes the colour the texel takes.
    auto step = [&](int offset, int dx, int dy) {
      if (pos[offset] == fill) {
        // Marked when queued rather than when taken out, so that a texel reached from two sides
        // enters the ring once.
        pos[offset] = 255;
        ring[in] = {static_cast<int16_t>(x + dx), static_cast<int16_t>(y + dy)};
        in = (in + 1) & MASK;
      } else if (pos[offset] != 255) {
        // The last neighbour tested wins, in the order left, right, up, down. Finished texels
        // count too, so colours spread inward: with background 0, the one-row skin 5 5 9 becomes 0
        // 9 9.
        colour = pos[offset];
      }
    };
    // The four tests keep step from reading or queueing a texel outside the skin.
    if (x > 0) step(-1, -1, 0);
    if (x < width - 1) step(1, 1, 0);
    if (y > 0) step(-width, 0, -1);
    if (y < height - 1) step(width, 0, 1);
    skin[x + width * y] = static_cast<uint8_t>(colour);
  }
}

namespace {

// Every skin becomes GL textures in the header's four slots.
void Mod_ReadAliasSkins(gl_aliashdr *hdr) {
  // The header's arrays are indexed by skin number below, and Mod_ReadAliasHeader can let a larger
  // count through.
  if (hdr->numskins < 1 || hdr->numskins > GL_ALIAS_MAX_SKINS)
    Sys_Fatal("Mod_LoadAliasModel: Invalid # of skins: %d\n", hdr->numskins);
  int w = hdr->skinwidth, h = hdr->skinheight;
  int64_t pixels = int64_t{w} * h;
  // Large enough for the 63 characters of a model name and two numbers with their underscores.
  char name[96];
  for (int i = 0; i < hdr->numskins; i++) {
    int32_t type = alias_in.Long();
    if (type == ALIAS_SINGLE) {
#if ENGINE_BVDOS
      // The internet client keeps no skin texels with the model; the player
      // model's last skin goes where the colour translation reads it.
      gl_skin_scratch.resize(static_cast<size_t>(pixels));
      uint8_t *texels = gl_skin_scratch.data();
      std::memcpy(texels, alias_in.Take(pixels), pixels);
      Mod_FillSkinGaps(texels, w, h);
      if (!std::strcmp(loadmodel->name, "progs/player.mdl")) {
        // The size is tested before the copy because player_model_skin is a fixed array.
        if (pixels > PLAYER_SKIN_SIZE) Sys_Fatal("Player skin too large");
        std::memcpy(player_model_skin, texels, static_cast<size_t>(pixels));
      }
#else
      // Allocated on the hunk so that the texels become part of the block and go to the cache with
      // it.
      auto *texels = static_cast<uint8_t *>(HunkBytes(pixels));
      std::memcpy(texels, alias_in.Take(pixels), pixels);
      Mod_FillSkinGaps(texels, w, h);
      hdr->texels[i] = Offset(texels);
#endif
      std::snprintf(name, sizeof name, "%s_%i", loadmodel->name, i);
      int tex = GL_LoadTexture(name, w, h, texels, 1, 0);
      // A single skin fills all four slots, so it can be looked up like an animated one.
      for (int j = 0; j < 4; j++) hdr->gl_texturenum[i][j] = tex;
      continue;
    }
    int32_t count = alias_in.Long();
    if (count <= 0) Sys_Fatal("Mod_LoadAliasSkinGroup: %s has a bad skin count", loadmodel->name);
    alias_in.Need(int64_t{count} * (4 + pixels));
    // Taken only to step over them, so that the next read starts at the first skin.
    alias_in.Take(int64_t{count} * 4);  // the intervals: GL skins animate at a fixed rate
    gl_skin_scratch.resize(static_cast<size_t>(pixels));
    for (int j = 0; j < count; j++) {
#if ENGINE_BVDOS
      uint8_t *texels = gl_skin_scratch.data();
#else
      // The first skin of a group is kept in the block. The others need their texels only until
      // their texture is made, so they share the scratch buffer.
      uint8_t *texels = j ? gl_skin_scratch.data() : static_cast<uint8_t *>(HunkBytes(pixels));
#endif
      std::memcpy(texels, alias_in.Take(pixels), pixels);
      Mod_FillSkinGaps(texels, w, h);
#if !ENGINE_BVDOS
      if (!j) hdr->texels[i] = Offset(texels);
#endif
      std::snprintf(name, sizeof name, "%s_%i_%i", loadmodel->name, i, j);
      // Slots wrap at four: in a group of six, skins 4 and 5 replace 0 and 1.
      hdr->gl_texturenum[i][j & 3] = GL_LoadTexture(name, w, h, texels, 1, 0);
    }
    // Repeats a short group through the remaining slots. With three skins slot 3 takes slot 0, and
    // with one skin each slot copies the one before it.
    for (int j = count; j < 4; j++) hdr->gl_texturenum[i][j] = hdr->gl_texturenum[i][j - count];
  }
}

}  // namespace

// Like the software loader it builds one hunk block and moves it to the cache, but skins become
// textures, and coordinates, triangles and poses go to work arrays that GL_PrepareAliasMesh reads.
void Mod_LoadAliasModel(model *mod, const uint8_t *file, int length) {
  loadmodel = mod;
  alias_in = {file, length, 0, "Mod_LoadAliasModel: %s is truncated"};
#if ENGINE_BVDOS
  Mod_ReportModelCheck(mod->name, file, length);
#endif
  int start = Hunk_TakeLowMark();
  mdl_header h = Mod_ReadAliasHeader(mod);
  // gl_triangles has room for this many, so the test must come before Mod_ReadAliasTriangles fills
  // it.
  if (h.numtris > GL_ALIAS_MAX_TRIANGLES) Sys_Fatal("model %s has too many triangles", mod->name);

  auto *hdr = static_cast<gl_aliashdr *>(
      HunkBytes(sizeof(gl_aliashdr) + int64_t{h.numframes} * sizeof(gl_aliasframe)));
  alias_block = reinterpret_cast<uint8_t *>(hdr);
  mod->flags = h.flags;
  hdr->boundingradius = h.boundingradius;
  for (int i = 0; i < 3; i++) {
    hdr->scale[i] = h.scale[i];
    hdr->scale_origin[i] = h.scale_origin[i];
    hdr->eyeposition[i] = h.eyeposition[i];
  }
  hdr->numskins = h.numskins;
  hdr->skinwidth = h.skinwidth;
  hdr->skinheight = h.skinheight;
  hdr->numverts = h.numverts;
  hdr->numtris = h.numtris;
  hdr->numframes = h.numframes;
  hdr->synctype = h.synctype;
  hdr->flags = h.flags;
  hdr->size = h.size * (1.0f / 11.0f);
  mod->numframes = h.numframes;
  mod->synctype = h.synctype;

  Mod_ReadAliasSkins(hdr);

  for (int i = 0; i < h.numverts; i++) {
    gl_stverts[i].onseam = alias_in.Long();
    // Coordinates stay in whole texels here, not in the 16.16 form of the software loader.
    gl_stverts[i].s = alias_in.Long();
    gl_stverts[i].t = alias_in.Long();
  }
  Mod_ReadAliasTriangles(gl_triangles, h.numtris, mod);

  // Still holds the count of the model loaded before, so it is reset before the first frame takes
  // its firstpose.
  gl_posenum = 0;
  gl_aliasframe *frames = GLAlias_Frames(hdr);
  for (int i = 0; i < h.numframes; i++) {
    gl_aliasframe *frame = &frames[i];
    int32_t type = alias_in.Long();
    // Poses are numbered through the whole model. A single frame, a group of three and another
    // single frame start at poses 0, 1 and 4, and hdr->numposes ends as 5.
    frame->firstpose = gl_posenum;
    if (type == ALIAS_SINGLE) {
      auto f = alias_in.Get<mdl_frame>();
      CopyBox(f, &frame->bboxmin, &frame->bboxmax);
      CopyFrameName(frame->name, f.name);
      frame->numposes = 1;
      Mod_ReadPose(mod);
      continue;
    }
    int32_t count = alias_in.Long();
    if (count <= 0) Sys_Fatal("Mod_LoadAliasGroup: %s has a bad frame count", mod->name);
    int64_t pose = sizeof(mdl_frame) + int64_t{alias_numverts} * sizeof(aliasvertex);
    alias_in.Need(int64_t{sizeof(aliasvertex)} * 2 + int64_t{count} * (4 + pose));
    frame->numposes = count;
    frame->bboxmin = alias_in.Get<aliasvertex>();
    frame->bboxmax = alias_in.Get<aliasvertex>();
    // All the intervals are stepped over, but the first one alone is kept and stands for every
    // pose of the frame.
    const uint8_t *intervals = alias_in.Take(int64_t{count} * 4);
    float interval;
    std::memcpy(&interval, intervals, 4);
    frame->interval = FromLittleFloat(interval);
    // A pose interval of 0 or less would stop the animation's clock.
    if (!(frame->interval > 0)) frame->interval = 0.1f;
    for (int j = 0; j < count; j++) {
      auto f = alias_in.Get<mdl_frame>();
      // The frame is named after the first pose of its group. The box came from the group itself,
      // so the poses' own boxes are not used.
      if (!j) CopyFrameName(frame->name, f.name);
      Mod_ReadPose(mod);
    }
  }
  hdr->numposes = gl_posenum;

  mod->kind = MODEL_ALIAS;
  for (int i = 0; i < 3; i++) {
    mod->mins[i] = -16;
    mod->maxs[i] = 16;
  }

  // Must run while the file is in memory, because gl_poses points into it, and before the block is
  // measured, so that anything it adds to the hunk is counted.
  GL_PrepareAliasMesh(mod, hdr, alias_meshsource{gl_triangles, gl_stverts, gl_poses});

  int64_t total = Hunk_TakeLowMark() - start - static_cast<int64_t>(sizeof(hunk_header));
  if (!Cache_Alloc(&mod->cache, static_cast<int>(total), loadname)) return;
  // hdr starts the block, so offsets taken from it hold in the copy. The hunk memory can be
  // released only after this.
  std::memcpy(mod->cache.data, hdr, total);
  Hunk_FreeToLowMark(start);
}
#endif  // ENGINE_GL

// --- sprites ---

namespace {

filereader sprite_in;

#if ENGINE_GL
// A frame becomes a texture named after the model and the frame number;
// its pixels are not kept.
void *Mod_LoadSpriteFrame(int number) {
  auto f = sprite_in.Get<spr_frame>();
  int32_t origin[2] = {FromLittleLong(f.origin[0]), FromLittleLong(f.origin[1])};
  int32_t width = FromLittleLong(f.width), height = FromLittleLong(f.height);
  if (width <= 0 || height <= 0) Sys_Fatal("Mod_LoadSpriteFrame: %s has a bad frame size", loadmodel->name);
  int64_t pixels = int64_t{width} * height;
  // Moves past the pixels and ends the load if the file is too short for them, before anything is
  // allocated for the frame.
  const uint8_t *src = sprite_in.Take(pixels);
  auto *frame = static_cast<gl_spriteframe *>(HunkBytes(sizeof(gl_spriteframe)));
  frame->width = width;
  frame->height = height;
  frame->up = static_cast<float>(origin[1]);
  // The edges are distances from the sprite's origin. A 32 by 32 frame with origin -16, 16 has up
  // 16, down -16, left -16 and right 16. The sums are done in 64 bits because origin comes
  // unchecked from the file.
  frame->down = static_cast<float>(int64_t{origin[1]} - height);
  frame->left = static_cast<float>(origin[0]);
  frame->right = static_cast<float>(int64_t{origin[0]} + width);
  char name[96];
  std::snprintf(name, sizeof name, "%s_%i", loadmodel->name, number);
  frame->gl_texturenum = GL_LoadTexture(name, width, height, src, 1, 1);
  return frame;
}
#else
// The frame number serves the GL texture names alone, so it goes unnamed here.
void *Mod_LoadSpriteFrame(int) {
  auto f = sprite_in.Get<spr_frame>();
  int32_t origin[2] = {FromLittleLong(f.origin[0]), FromLittleLong(f.origin[1])};
  int32_t width = FromLittleLong(f.width), height = FromLittleLong(f.height);
  if (width <= 0 || height <= 0) Sys_Fatal("Mod_LoadSpriteFrame: %s has a bad frame size", loadmodel->name);
  int pixbytes = modeldata->pixel_bytes();
  if (pixbytes != 1 && pixbytes != 2) Sys_Fatal("Mod_LoadSpriteFrame: driver set invalid r_pixbytes: %d\n", pixbytes);
  int64_t pixels = int64_t{width} * height;
  const uint8_t *src = sprite_in.Take(pixels);
  // The pixels follow the record in the same allocation, converted to the driver's pixel size.
  auto *frame = static_cast<spriteframe *>(HunkBytes(sizeof(spriteframe) + pixels * pixbytes));
  frame->width = width;
  frame->height = height;
  frame->up = static_cast<float>(origin[1]);
  frame->down = static_cast<float>(int64_t{origin[1]} - height);
  frame->left = static_cast<float>(origin[0]);
  frame->right = static_cast<float>(int64_t{origin[0]} + width);
  StorePixels(Sprite_Pixels(frame), src, pixels, pixbytes);
  return frame;
}

#endif

// The file holds the count, all the intervals and then the frames. The group keeps pointers rather
// than offsets, which works because sprite data stays where it was allocated.
spritegroup *Mod_LoadSpriteGroup(int number) {
  int32_t count = sprite_in.Long();
  if (count <= 0) Sys_Fatal("Mod_LoadSpriteGroup: %s has a bad frame count", loadmodel->name);
  // Covers the intervals and frame records. Each frame's pixels are checked when
  // Mod_LoadSpriteFrame takes them.
  sprite_in.Need(int64_t{count} * (4 + sizeof(spr_frame)));
  auto *group = static_cast<spritegroup *>(HunkBytes(sizeof(spritegroup) + int64_t{count} * sizeof(spriteframe *)));
  group->numframes = count;
  group->intervals = static_cast<float *>(HunkBytes(int64_t{count} * sizeof(float)));
  for (int i = 0; i < count; i++) {
    group->intervals[i] = sprite_in.Float();
    if (group->intervals[i] <= 0) Sys_Fatal("Mod_LoadSpriteGroup: interval<=0");
  }
  spriteframe **frames = Sprite_GroupFrames(group);
  // Frame 3 of group 2 gets the number 203, which the GL build puts into its texture name.
  for (int i = 0; i < count; i++) frames[i] = static_cast<spriteframe *>(Mod_LoadSpriteFrame(number * 100 + i));
  return group;
}

}  // namespace

// The result stays on the hunk, so unlike the alias loaders this takes no mark and frees nothing.
// Frames are linked by pointers.
void Mod_LoadSpriteModel(model *mod, const uint8_t *file, int length) {
  loadmodel = mod;
  sprite_in = {file, length, 0, "Mod_LoadSpriteModel: %s is truncated"};
  auto h = sprite_in.Get<spr_header>();
  int32_t version = FromLittleLong(h.version);
  if (version != SPRITE_VERSION) {
    if (ENGINE_GL) Sys_Fatal("%s has wrong version number (%i should be %i)", mod->name, version, SPRITE_VERSION);
    // Outside GL a different version is reported and the load goes on.
    Con_PlainMessage("%s has wrong version number (%i should be %i)", mod->name, version, SPRITE_VERSION);
  }
  int32_t numframes = FromLittleLong(h.numframes);
  if (numframes < 1) Sys_Fatal("Mod_LoadSpriteModel: Invalid # of frames: %d\n", numframes);
  // A least size, taking every entry as a single frame with its 4-byte type. It bounds the header
  // allocation below.
  sprite_in.Need(int64_t{numframes} * (4 + sizeof(spr_frame)));

  auto *header = static_cast<spriteheader *>(HunkBytes(sizeof(spriteheader) + int64_t{numframes} * sizeof(spriteframedesc)));
  header->type = FromLittleLong(h.type);
  header->maxwidth = FromLittleLong(h.width);
  header->maxheight = FromLittleLong(h.height);
  header->numframes = numframes;
  header->beamlength = FromLittleFloat(h.beamlength);
  mod->synctype = FromLittleLong(h.synctype);

  // The halves are integer divisions, so a width of 33 gives 16. The width serves both x and y: a
  // 64 by 32 sprite spans -32 to 32 on those axes and -16 to 16 on z.
  float w = static_cast<float>(header->maxwidth / 2), hh = static_cast<float>(header->maxheight / 2);
  mod->mins[0] = mod->mins[1] = -w;
  mod->maxs[0] = mod->maxs[1] = w;
  mod->mins[2] = -hh;
  mod->maxs[2] = hh;
  mod->numframes = numframes;
  mod->flags = 0;

  spriteframedesc *frames = Sprite_Frames(header);
  for (int i = 0; i < numframes; i++) {
    int32_t type = sprite_in.Long();
    if (type == SPRITE_SINGLE) {
      frames[i].type = SPRITE_KIND_SINGLE;
      frames[i].frameptr = Mod_LoadSpriteFrame(i);
    } else {
      frames[i].type = SPRITE_KIND_GROUP;
      frames[i].frameptr = Mod_LoadSpriteGroup(i);
    }
  }
  mod->kind = MODEL_SPRITE;
  // Points straight at hunk memory, not at a cache entry. Mod_Extradata returns it without a cache
  // lookup because the kind is not MODEL_ALIAS, and Mod_ResetAll clears it so that the sprite is
  // loaded again.
  mod->cache.data = header;
}
