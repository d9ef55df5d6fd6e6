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

namespace {

// Sequential reads through the file in memory; running past its end ends
// the load with the loader's "truncated" message.
struct filereader {
  const uint8_t *data;
  int64_t length;
  int64_t pos;
  const char *truncated;  // names the model with %s

  int64_t Left() const { return length - pos; }
  // Fatal unless bytes more can be read.
  void Need(int64_t bytes) const {
    if (bytes < 0 || bytes > Left()) Sys_Fatal(truncated, loadmodel->name);
  }
  const uint8_t *Take(int64_t bytes) {
    Need(bytes);
    const uint8_t *p = data + pos;
    pos += bytes;
    return p;
  }
  template <class T>
  T Get() {
    T v;
    std::memcpy(&v, Take(sizeof v), sizeof v);
    return v;
  }
  int32_t Long() { return FromLittleLong(Get<int32_t>()); }
  float Float() { return FromLittleFloat(Get<float>()); }
};

// Zero-filled hunk memory under the model's name.
void *HunkBytes(int64_t bytes) {
  if (bytes < 0 || bytes > INT_MAX) Sys_Fatal("Mod_LoadModel: %s is too large", loadmodel->name);
  return Hunk_Alloc(static_cast<int>(bytes), loadname);
}

// Copies the name of a frame, at most 15 characters and a terminator.
void CopyFrameName(char *dest, const char *src) {
  size_t n = 0;
  while (n < ALIAS_FRAME_NAME - 1 && src[n]) n++;
  std::memset(dest, 0, ALIAS_FRAME_NAME);
  std::memcpy(dest, src, n);
}

// Copies count palette pixels, or translates them into 2-byte pixels.
void StorePixels(uint8_t *dest, const uint8_t *src, int64_t count, int pixbytes) {
  if (pixbytes == 1) {
    std::memcpy(dest, src, count);
    return;
  }
  const uint16_t *table = modeldata->palette_16bit();
  for (int64_t i = 0; i < count; i++) {
    uint16_t v = table[src[i]];
    std::memcpy(dest + 2 * i, &v, 2);
  }
}

// --- alias models ---

#if ENGINE_BVDOS
// The internet client's renderer keeps at most 32 skins.
constexpr int32_t ALIAS_MAX_SKINS = 32;
#else
constexpr int32_t ALIAS_MAX_SKINS = INT32_MAX;
#endif

uint8_t *alias_block;  // the header: offsets are taken from here
filereader alias_in;
int32_t alias_numverts;

int32_t Offset(const void *p) { return static_cast<int32_t>(static_cast<const uint8_t *>(p) - alias_block); }

int32_t Mod_LoadAliasSkin(int64_t pixels) {
  int pixbytes = modeldata->pixel_bytes();
  if (pixbytes != 1 && pixbytes != 2) Sys_Fatal("Mod_LoadAliasSkin: driver set invalid r_pixbytes: %d\n", pixbytes);
  const uint8_t *src = alias_in.Take(pixels);
#if ENGINE_BVDOS
  if (!std::strcmp(loadmodel->name, "progs/player.mdl")) {
    // The player colour translation reads the texels of the last skin.
    if (pixels > PLAYER_SKIN_SIZE) Sys_Fatal("Player skin too large");
    std::memcpy(player_model_skin, src, static_cast<size_t>(pixels));
  }
#endif
  auto *out = static_cast<uint8_t *>(HunkBytes(pixels * pixbytes));
  StorePixels(out, src, pixels, pixbytes);
  return Offset(out);
}

int32_t Mod_LoadAliasSkinGroup(int64_t pixels) {
  int32_t count = alias_in.Long();
  if (count <= 0) Sys_Fatal("Mod_LoadAliasSkinGroup: %s has a bad skin count", loadmodel->name);
  alias_in.Need(int64_t{count} * (4 + pixels));
  auto *group = static_cast<aliasskingroup *>(HunkBytes(sizeof(aliasskingroup) + int64_t{count} * sizeof(aliasskin)));
  group->numskins = count;
  auto *intervals = static_cast<float *>(HunkBytes(int64_t{count} * sizeof(float)));
  group->intervals = Offset(intervals);
  for (int i = 0; i < count; i++) {
    intervals[i] = alias_in.Float();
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
  CopyFrameName(name, f.name);
  const uint8_t *src = alias_in.Take(int64_t{alias_numverts} * sizeof(aliasvertex));
  auto *verts = static_cast<aliasvertex *>(HunkBytes(int64_t{alias_numverts} * sizeof(aliasvertex)));
  std::memcpy(verts, src, alias_numverts * sizeof(aliasvertex));
  for (int i = 0; i < alias_numverts; i++)
    if (verts[i].lightnormalindex >= ALIAS_NORMAL_COUNT)
      Sys_Fatal("model %s has a bad light normal index", loadmodel->name);
  // The renderer trusts the box to hold the vertices when it draws a frame
  // unclipped: a box that does not is widened.
  for (int i = 0; i < alias_numverts; i++)
    for (int j = 0; j < 3; j++) {
      if (verts[i].v[j] < bboxmin->v[j]) bboxmin->v[j] = verts[i].v[j];
      if (verts[i].v[j] > bboxmax->v[j]) bboxmax->v[j] = verts[i].v[j];
    }
  return Offset(verts);
}

int32_t Mod_LoadAliasGroup(aliasframe *desc) {
  int32_t count = alias_in.Long();
  if (count <= 0) Sys_Fatal("Mod_LoadAliasGroup: %s has a bad frame count", loadmodel->name);
  int64_t pose = sizeof(mdl_frame) + int64_t{alias_numverts} * sizeof(aliasvertex);
  alias_in.Need(int64_t{sizeof(aliasvertex)} * 2 + int64_t{count} * (4 + pose));
  auto *group =
      static_cast<aliasgroup *>(HunkBytes(sizeof(aliasgroup) + int64_t{count} * sizeof(aliasgroupframe)));
  group->numframes = count;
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
      uint8_t lo = std::min(group->bboxmin.v[j], frames[i].bboxmin.v[j]);
      uint8_t hi = std::max(group->bboxmax.v[j], frames[i].bboxmax.v[j]);
      group->bboxmin.v[j] = desc->bboxmin.v[j] = lo;
      group->bboxmax.v[j] = desc->bboxmax.v[j] = hi;
    }
  }
  return Offset(group);
}

}  // namespace

void Mod_LoadAliasModel(model *mod, const uint8_t *file, int length) {
  loadmodel = mod;
  alias_in = {file, length, 0, "Mod_LoadAliasModel: %s is truncated"};
#if ENGINE_BVDOS
  Mod_ReportModelCheck(mod->name, file, length);
#endif
  int start = Hunk_TakeLowMark();

  auto h = alias_in.Get<mdl_header>();
  int32_t version = FromLittleLong(h.version);
  if (version != ALIAS_VERSION)
    Sys_Fatal("%s has wrong version number (%i should be %i)", mod->name, version, ALIAS_VERSION);
  for (int i = 0; i < 3; i++) {
    h.scale[i] = FromLittleFloat(h.scale[i]);
    h.scale_origin[i] = FromLittleFloat(h.scale_origin[i]);
    h.eyeposition[i] = FromLittleFloat(h.eyeposition[i]);
  }
  h.boundingradius = FromLittleFloat(h.boundingradius);
  h.size = FromLittleFloat(h.size);
  int32_t *counts[] = {&h.numskins, &h.skinwidth, &h.skinheight, &h.numverts,
                       &h.numtris,  &h.numframes, &h.synctype,  &h.flags};
  for (int32_t *c : counts) *c = FromLittleLong(*c);

  // Every count is checked, and bounded by what the file can hold, before
  // it sizes an allocation.
  if (h.skinheight > ALIAS_MAX_SKIN_HEIGHT)
    Sys_Fatal("model %s has a skin taller than %d", mod->name, ALIAS_MAX_SKIN_HEIGHT);
  if (h.numverts <= 0) Sys_Fatal("model %s has no vertices", mod->name);
  if (h.numverts > ALIAS_MAX_VERTICES) Sys_Fatal("model %s has too many vertices", mod->name);
  if (h.numtris <= 0) Sys_Fatal("model %s has no triangles", mod->name);
  if (h.skinwidth & 3) Sys_Fatal("Mod_LoadAliasModel: skinwidth not multiple of 4");
  if (h.numskins <= 0 || h.numskins > ALIAS_MAX_SKINS)
    Sys_Fatal("Mod_LoadAliasModel: Invalid # of skins: %d\n", h.numskins);
  if (h.skinwidth <= 0 || h.skinheight <= 0) Sys_Fatal("model %s has a bad skin size", mod->name);
  if (h.numframes <= 0) Sys_Fatal("Mod_LoadAliasModel: Invalid # of frames: %d\n", h.numframes);
  int64_t pixels = int64_t{h.skinwidth} * h.skinheight;
  alias_in.Need(pixels);  // one skin must fit the file; this also bounds the products below
  int64_t pose = sizeof(mdl_frame) + int64_t{h.numverts} * sizeof(aliasvertex);
  alias_in.Need(int64_t{h.numskins} * (4 + pixels) + int64_t{h.numverts} * sizeof(aliastexcoord) +
                int64_t{h.numtris} * sizeof(aliastriangle) + int64_t{h.numframes} * (4 + pose));
  alias_numverts = h.numverts;

  mod->flags = h.flags;
  mod->numframes = h.numframes;
  mod->synctype = h.synctype;

  auto *header = static_cast<aliasheader *>(
      HunkBytes(sizeof(aliasheader) + int64_t{h.numframes} * sizeof(aliasframe)));
  alias_block = reinterpret_cast<uint8_t *>(header);
  auto *params = static_cast<mdl_header *>(HunkBytes(sizeof(mdl_header)));
  header->model = Offset(params);
  *params = h;
  params->ident = params->version = params->synctype = params->flags = 0;
  params->size = h.size * (1.0f / 11.0f);

  // Skins.
  auto *skins = static_cast<aliasskin *>(HunkBytes(int64_t{h.numskins} * sizeof(aliasskin)));
  header->skindesc = Offset(skins);
  for (int i = 0; i < h.numskins; i++) {
    int32_t type = alias_in.Long();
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
    if (st[i].onseam) s_texel = std::min(s_texel, std::max(0, h.skinwidth / 2 - 1));
    int32_t t_texel = std::clamp(alias_in.Long(), 0, h.skinheight - 1);
    st[i].s = static_cast<int32_t>(static_cast<uint32_t>(s_texel) << 16);
    st[i].t = static_cast<int32_t>(static_cast<uint32_t>(t_texel) << 16);
  }

  auto *tris = static_cast<aliastriangle *>(HunkBytes(int64_t{h.numtris} * sizeof(aliastriangle)));
  header->triangles = Offset(tris);
  for (int i = 0; i < h.numtris; i++) {
    tris[i].facesfront = alias_in.Long();
    for (int j = 0; j < 3; j++) {
      tris[i].vertindex[j] = alias_in.Long();
      if (tris[i].vertindex[j] < 0 || tris[i].vertindex[j] >= h.numverts)
        Sys_Fatal("model %s has a bad vertex index", mod->name);
    }
  }

  // Frames.
  aliasframe *frames = Alias_Frames(header);
  for (int i = 0; i < h.numframes; i++) {
    int32_t type = alias_in.Long();
    if (type == ALIAS_SINGLE) {
      frames[i].type = ALIAS_KIND_SINGLE;
      frames[i].frame = Mod_LoadAliasFrame(&frames[i].bboxmin, &frames[i].bboxmax, frames[i].name);
    } else {
      frames[i].type = ALIAS_KIND_GROUP;
      frames[i].frame = Mod_LoadAliasGroup(&frames[i]);
    }
  }

  mod->kind = MODEL_ALIAS;
  for (int i = 0; i < 3; i++) {
    mod->mins[i] = -16;
    mod->maxs[i] = 16;
  }

  // The block runs from the header to the hunk's low end.
  int64_t total = Hunk_TakeLowMark() - start - static_cast<int64_t>(sizeof(hunk_header));
  if (!Cache_Alloc(&mod->cache, static_cast<int>(total), loadname)) return;
  std::memcpy(mod->cache.data, header, total);
  Hunk_FreeToLowMark(start);
}

// --- sprites ---

namespace {

filereader sprite_in;

spriteframe *Mod_LoadSpriteFrame() {
  auto f = sprite_in.Get<spr_frame>();
  int32_t origin[2] = {FromLittleLong(f.origin[0]), FromLittleLong(f.origin[1])};
  int32_t width = FromLittleLong(f.width), height = FromLittleLong(f.height);
  if (width <= 0 || height <= 0) Sys_Fatal("Mod_LoadSpriteFrame: %s has a bad frame size", loadmodel->name);
  int pixbytes = modeldata->pixel_bytes();
  if (pixbytes != 1 && pixbytes != 2) Sys_Fatal("Mod_LoadSpriteFrame: driver set invalid r_pixbytes: %d\n", pixbytes);
  int64_t pixels = int64_t{width} * height;
  const uint8_t *src = sprite_in.Take(pixels);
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

spritegroup *Mod_LoadSpriteGroup() {
  int32_t count = sprite_in.Long();
  if (count <= 0) Sys_Fatal("Mod_LoadSpriteGroup: %s has a bad frame count", loadmodel->name);
  sprite_in.Need(int64_t{count} * (4 + sizeof(spr_frame)));
  auto *group = static_cast<spritegroup *>(HunkBytes(sizeof(spritegroup) + int64_t{count} * sizeof(spriteframe *)));
  group->numframes = count;
  group->intervals = static_cast<float *>(HunkBytes(int64_t{count} * sizeof(float)));
  for (int i = 0; i < count; i++) {
    group->intervals[i] = sprite_in.Float();
    if (group->intervals[i] <= 0) Sys_Fatal("Mod_LoadSpriteGroup: interval<=0");
  }
  spriteframe **frames = Sprite_GroupFrames(group);
  for (int i = 0; i < count; i++) frames[i] = Mod_LoadSpriteFrame();
  return group;
}

}  // namespace

void Mod_LoadSpriteModel(model *mod, const uint8_t *file, int length) {
  loadmodel = mod;
  sprite_in = {file, length, 0, "Mod_LoadSpriteModel: %s is truncated"};
  auto h = sprite_in.Get<spr_header>();
  int32_t version = FromLittleLong(h.version);
  if (version != SPRITE_VERSION)
    Con_PlainMessage("%s has wrong version number (%i should be %i)", mod->name, version, SPRITE_VERSION);
  int32_t numframes = FromLittleLong(h.numframes);
  if (numframes < 1) Sys_Fatal("Mod_LoadSpriteModel: Invalid # of frames: %d\n", numframes);
  sprite_in.Need(int64_t{numframes} * (4 + sizeof(spr_frame)));

  auto *header = static_cast<spriteheader *>(HunkBytes(sizeof(spriteheader) + int64_t{numframes} * sizeof(spriteframedesc)));
  header->type = FromLittleLong(h.type);
  header->maxwidth = FromLittleLong(h.width);
  header->maxheight = FromLittleLong(h.height);
  header->numframes = numframes;
  header->beamlength = FromLittleFloat(h.beamlength);
  mod->synctype = FromLittleLong(h.synctype);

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
      frames[i].frameptr = Mod_LoadSpriteFrame();
    } else {
      frames[i].type = SPRITE_KIND_GROUP;
      frames[i].frameptr = Mod_LoadSpriteGroup();
    }
  }
  mod->kind = MODEL_SPRITE;
  mod->cache.data = header;
}
