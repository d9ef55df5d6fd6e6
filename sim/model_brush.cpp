// The brush model (map) loader: every lump of the four file forms
// translated into the in-memory records, with every lump checked against
// the file and every index against its array before anything uses it.
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/common.h"
#include "core/console.h"
#include "core/host.h"
#include "core/sys.h"
#include "sim/bspfile.h"
#include "sim/model.h"
#include "sim/modeldata.h"
#if ENGINE_BVDOS
#include "bvclient/client.h"
#include "bvclient/info.h"
#else
#include "sim/server.h"
#endif

namespace {

// The internet client's loader warns of no limit and sets no leaf limit.
#if ENGINE_BVDOS
constexpr bool kLimitWarnings = false;
#else
// Applies to the 16-bit file forms. Past 32767, faces, marksurfaces, nodes and clip nodes only
// draw a warning and the load goes on, while leaves end it through Host_Error.
constexpr bool kLimitWarnings = true;
#endif

#if ENGINE_BVDOS
// Declared ahead because Mod_LoadLeafs calls it and its body stands near the end of the namespace.
void Mod_MarkLeafSurfaces();
#endif

// The file being loaded.
struct brushfile {
  // Borrowed from the caller of Mod_LoadBrushModel. Lump offsets count from here, and the bytes
  // stay in file order.
  const uint8_t *data;
  // Already in host order, and checked to lie inside the file before the first reader runs, so
  // readers check only what is inside a lump.
  bspfile_lump lumps[BSP_LUMP_COUNT];
  bool wide;      // "2PSB" or "BSP2": 32-bit indexes
  bool bsp2;      // float bounds
  // Set by Mod_ReadLighting, zero for an unlit map. Mod_ReadFaces uses it as the bound for light
  // offsets, so lighting has to be read first.
  int32_t lightsize;  // bytes of light data
  // Includes leaf 0. Nodes and submodels are checked against this count, because the model's own
  // numleafs is later replaced by the visible leaf count.
  int32_t leafcount;  // records in the leaf array
};

// The readers share this one state along with loadmodel, so a second map cannot be loaded while
// one is in progress. Mod_LoadBrushModel clears it at the start of a load.
brushfile bf;

// Copies a record out instead of casting the pointer, because nothing makes a lump's offset a
// multiple of the record's alignment. The fields are still little-endian afterwards, and the
// caller has to convert each one it uses.
template <class T>
T Record(const uint8_t *p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

int32_t Long(int32_t v) { return FromLittleLong(v); }
int16_t Short(int16_t v) { return FromLittleShort(v); }
// Goes through the signed swap and back without losing bits, so a stored 0xFFFF comes out as 65535
// and not as -1.
uint16_t UShort(uint16_t v) { return static_cast<uint16_t>(FromLittleShort(static_cast<int16_t>(v))); }
float Float(float v) { return FromLittleFloat(v); }

const uint8_t *LumpData(int lump) { return bf.data + bf.lumps[lump].offset; }

// Records in a lump; a length that is not a multiple of the record size
// ends the load with message (which names the model), through Host_Error
// when host_error is set.
int LumpCount(int lump, int record_size, const char *message, bool host_error = false) {
  int length = bf.lumps[lump].length;
  if (length % record_size) {
    if (host_error) Host_Error(message, loadmodel->name);
    Sys_Fatal(message, loadmodel->name);
  }
  return length / record_size;
}

// An array of count records of size bytes on the hunk.
template <class T>
T *HunkArray(int64_t count) {
  // Multiplied in 64 bits so that a large count cannot wrap into a small allocation; the limit is
  // INT_MAX because Hunk_Alloc is given an int. Several readers leave fields unset (a missing
  // texture, a surface without samples, a frame not yet linked) and count on the hunk memory being
  // zero.
  int64_t bytes = count * static_cast<int64_t>(sizeof(T));
  if (bytes > INT_MAX) Sys_Fatal("Mod_LoadBrushModel: %s is too large", loadmodel->name);
  return static_cast<T *>(Hunk_Alloc(static_cast<int>(bytes), loadname));
}

// The count stored here is the bound MOD_LoadEdges checks vertex indexes against, so vertexes have
// to be read before edges.
void Mod_ReadVertexes() {
  int count = LumpCount(LUMP_VERTEXES, sizeof(bspfile_vertex), "MOD_LoadBmodel: funny lump size in %s");
  auto *out = HunkArray<bspvertex>(count);
  const uint8_t *in = LumpData(LUMP_VERTEXES);
  for (int i = 0; i < count; i++) {
    auto v = Record<bspfile_vertex>(in + i * sizeof(bspfile_vertex));
    for (int j = 0; j < 3; j++) out[i].position[j] = Float(v.point[j]);
  }
  loadmodel->vertexes = out;
  loadmodel->numvertexes = count;
}

void MOD_LoadEdges() {
  int size = bf.wide ? sizeof(bspfile_edge32) : sizeof(bspfile_edge16);
  int count = LumpCount(LUMP_EDGES, size, "MOD_LoadEdges: funny lump size in %s");
  auto *out = HunkArray<bspedge>(int64_t{count} + 1);
  const uint8_t *in = LumpData(LUMP_EDGES);
  for (int i = 0; i < count; i++) {
    for (int j = 0; j < 2; j++) {
      // Wide indexes are taken as unsigned and held in 64 bits. A stored 0xFFFFFFFF becomes
      // 4294967295 and fails the single upper bound below, where a signed read would give -1 and
      // pass it.
      int64_t v = bf.wide ? static_cast<uint32_t>(Long(Record<bspfile_edge32>(in + i * size).v[j]))
                          : UShort(Record<bspfile_edge16>(in + i * size).v[j]);
      if (v >= loadmodel->numvertexes) Sys_Fatal("MOD_LoadEdges: %s has a bad edge %i", loadmodel->name, i);
      out[i].v[j] = static_cast<int32_t>(v);
    }
  }
  loadmodel->edges = out;
  loadmodel->numedges = count;
}

void MOD_LoadSurfedges() {
  int count = LumpCount(LUMP_SURFEDGES, 4, "MOD_LoadSurfedges: funny lump size in %s");
  auto *out = HunkArray<int32_t>(count);
  const uint8_t *in = LumpData(LUMP_SURFEDGES);
  for (int i = 0; i < count; i++) {
    int32_t e = Long(Record<int32_t>(in + i * 4));
    // The sign gives the direction and the magnitude the edge: 5 runs edge 5 from v[0], -5 runs it
    // from v[1]. INT_MIN is tested first because negating it overflows. Edge 0 has no reversed
    // form, since -0 is 0.
    if (e == INT_MIN || (e < 0 ? -e : e) >= loadmodel->numedges)
      Sys_Fatal("MOD_LoadSurfedges: %s has a bad surface edge %i", loadmodel->name, i);
    out[i] = e;
  }
  loadmodel->surfedges = out;
  loadmodel->numsurfedges = count;
}

// Links the "+" textures into their normal (digits) and alternate
// (letters A-J) sequences.
void Mod_LinkAnimations() {
  // Ten slots match both ranges that place accepts, the digits 0-9 and the letters A-J.
  enum { MAX_FRAMES = 10 };
  int count = loadmodel->numtextures;
  texture **textures = loadmodel->textures;
  for (int i = 0; i < count; i++) {
    texture *tx = textures[i];
    // A set anim_next means an earlier pass already linked this texture. Each pass gathers the
    // whole family from its first member on, so later members are skipped here.
    if (!tx || tx->name[0] != '+' || tx->anim_next) continue;

    texture *anims[MAX_FRAMES] = {}, *altanims[MAX_FRAMES] = {};
    int max = 0, altmax = 0;
    // Puts t into its sequence by the character after the "+".
    auto place = [&](texture *t) {
      // Folding the case puts "+a" and "+A" in the same slot. When two textures claim one slot,
      // the later one replaces the earlier.
      int c = Char_ToUpper(static_cast<unsigned char>(t->name[1]));
      if (c >= '0' && c <= '9') {
        c -= '0';
        anims[c] = t;
        // This is the highest frame plus one, not the number of textures found. With frames 0 and
        // 2 only, max is 3, and link then reports frame 1 as missing.
        if (c + 1 > max) max = c + 1;
      } else if (c >= 'A' && c <= 'J') {
        c -= 'A';
        altanims[c] = t;
        if (c + 1 > altmax) altmax = c + 1;
      } else {
        Sys_Fatal("Bad animating texture %s", t->name);
      }
    };
    place(tx);
    for (int j = i + 1; j < count; j++) {
      texture *t2 = textures[j];
      // A bare "+" is passed over before the comparison below, which starts at the third character
      // and would otherwise begin past the terminator.
      if (!t2 || t2->name[0] != '+' || t2->name[1] == '\0') continue;
      // Family members differ only in the character after the "+": "+0slime", "+1slime" and
      // "+aslime" all compare as "slime".
      if (std::strcmp(t2->name + 2, tx->name[1] ? tx->name + 2 : "")) continue;
      place(t2);
    }

    // Frame j of n shows for ticks 2j and 2j + 1 of every 2n.
    auto link = [&](texture **seq, int n, texture *alternate) {
      // With three frames, anim_total is 6 and frame 1 gets the range 2 to 4, the upper end
      // excluded. The last frame points back to the first, and a single frame points to itself, so
      // a linked texture has a non-null anim_next, which the outer loop tests.
      for (int j = 0; j < n; j++) {
        texture *t = seq[j];
        if (!t) Sys_Fatal("Missing frame %i of %s", j, tx->name);
        t->anim_total = n * 2;
        t->anim_min = j * 2;
        t->anim_max = j * 2 + 2;
        t->anim_next = seq[(j + 1) % n];
        if (alternate) t->alternate_anims = alternate;
      }
    };
    // Each sequence points at the first frame of the other. If the letters start after A,
    // altanims[0] is null here, but the second link call then ends the load for the missing frame
    // 0.
    link(anims, max, altmax ? altanims[0] : nullptr);
    link(altanims, altmax, max ? anims[0] : nullptr);
  }
}

void Mod_ReadTextures() {
  int length = bf.lumps[LUMP_TEXTURES].length;
  // An empty lump is allowed. The null array tells Mod_LoadTexinfo to give its records the default
  // texture without checking their texture numbers.
  if (!length) {
    loadmodel->textures = nullptr;
    return;
  }
  const uint8_t *lump = LumpData(LUMP_TEXTURES);
  if (length < 4) Sys_Fatal("Mod_LoadBrushModel: %s has a bad lump %i", loadmodel->name, LUMP_TEXTURES);
  int32_t count = Long(Record<int32_t>(lump));
  // Dividing the length avoids the overflow that multiplying count by four could cause. A lump of
  // 20 bytes has room for at most (20 - 4) / 4 = 4 offsets.
  if (count < 0 || count > (length - 4) / 4)
    Sys_Fatal("Mod_LoadBrushModel: %s has a bad lump %i", loadmodel->name, LUMP_TEXTURES);
  loadmodel->numtextures = count;
  loadmodel->textures = HunkArray<texture *>(count);

  for (int i = 0; i < count; i++) {
    int32_t offset = Long(Record<int32_t>(lump + 4 + 4 * i));
    // An offset of -1 marks a texture absent from the file. Its slot stays null, which
    // Mod_LinkAnimations skips and Mod_LoadTexinfo replaces with the default texture.
    if (offset == -1) continue;
    if (offset < 0 || int64_t{offset} + int64_t{sizeof(bspfile_miptex)} > length)
      Sys_Fatal("Mod_ReadTextures: %s has a bad texture %i", loadmodel->name, i);
    auto mt = Record<bspfile_miptex>(lump + offset);
    char name[16];
    // The stored name may fill its field with no terminator, so at most 15 characters are taken.
    // The rest of the buffer is zeroed, which drops stray bytes after the terminator and lets the
    // whole buffer be copied.
    size_t n = 0;
    while (n < sizeof name - 1 && mt.name[n]) n++;
    std::memset(name, 0, sizeof name);
    std::memcpy(name, mt.name, n);

    uint32_t width = static_cast<uint32_t>(Long(static_cast<int32_t>(mt.width)));
    uint32_t height = static_cast<uint32_t>(Long(static_cast<int32_t>(mt.height)));
    // Multiples of 16 keep the divisions by 8 below exact and leave the fourth level, an eighth of
    // each side, with whole texels.
    if ((width & 15) || (height & 15)) Sys_Fatal("Texture %s is not 16 aligned", name);
    // The four levels take 85/64 of the full level; all of them must lie
    // inside the lump and each level inside the pixels.
    // Each side of a texture that fits the lump is at most the lump's length,
    // which keeps the product below in range.
    int64_t start = int64_t{offset} + int64_t{sizeof(bspfile_miptex)};
    if (width > uint64_t(length) || height > uint64_t(length))
      Sys_Fatal("Mod_ReadTextures: %s has a bad texture %i", loadmodel->name, i);
    // For a 64 x 64 texture this is 8 * 8 * 85 = 5440 bytes, which equals 4096 + 1024 + 256 + 64
    // for the four levels.
    int64_t pixels = int64_t{width} / 8 * (height / 8) * 85;
    // Zero passes the 16-alignment test, so empty sides are refused here.
    if (!width || !height || pixels > length - start)
      Sys_Fatal("Mod_ReadTextures: %s has a bad texture %i", loadmodel->name, i);
    uint32_t mips[4];
    for (int j = 0; j < 4; j++) {
      // The file counts level offsets from the start of the texture record. Taking off the
      // record's size makes them relative to the pixels, so a level stored directly after the
      // record gets 0, and one pointing into the record goes negative and is refused below.
      int64_t at = int64_t{static_cast<uint32_t>(Long(static_cast<int32_t>(mt.offsets[j])))} -
                   int64_t{sizeof(bspfile_miptex)};
      int64_t size = int64_t{width >> j} * (height >> j);
      if (at < 0 || at + size > pixels) Sys_Fatal("Mod_ReadTextures: %s has a bad texture %i", loadmodel->name, i);
      mips[j] = static_cast<uint32_t>(at);
    }
    loadmodel->textures[i] = modeldata->create_texture(name, width, height, lump + start, mips, loadname);
  }
  Mod_LinkAnimations();
}

void Mod_ReadLighting() {
  int length = bf.lumps[LUMP_LIGHTING].length;
  // Set before the early return, so that faces of an unlit map see a size of zero.
  bf.lightsize = length;
  if (!length) {
    loadmodel->lightdata = nullptr;
    return;
  }
  auto *out = static_cast<uint8_t *>(Hunk_Alloc(length, loadname));
  std::memcpy(out, LumpData(LUMP_LIGHTING), length);
  // Halves the samples in the hunk copy, 200 becoming 100, and leaves the file's bytes alone. The
  // version has to be stored in the model before this runs.
  if (loadmodel->bspversion == BSP_VERSION_HALFLIGHT)
    for (int i = 0; i < length; i++) out[i] >>= 1;
  loadmodel->lightdata = out;
}

void MOD_LoadPlanes() {
  int count = LumpCount(LUMP_PLANES, sizeof(bspfile_plane), "MOD_LoadPlanes: funny lump size in %s");
  auto *out = HunkArray<plane>(int64_t{count} * 2);
  const uint8_t *in = LumpData(LUMP_PLANES);
  for (int i = 0; i < count; i++) {
    auto p = Record<bspfile_plane>(in + i * sizeof(bspfile_plane));
    // Bit j is set when component j of the normal is below zero: (-0.6, 0, -0.8) gives 1 + 4 = 5.
    // Zero counts as positive.
    int bits = 0;
    for (int j = 0; j < 3; j++) {
      out[i].normal[j] = Float(p.normal[j]);
      if (out[i].normal[j] < 0) bits |= 1 << j;
    }
    out[i].dist = Float(p.dist);
    out[i].type = static_cast<uint8_t>(Long(p.type));
    out[i].signbits = static_cast<uint8_t>(bits);
  }
  loadmodel->planes = out;
  loadmodel->numplanes = count;
}

void Mod_LoadTexinfo() {
  int count = LumpCount(LUMP_TEXMAPPINGS, sizeof(bspfile_texmapping), "MOD_LoadBmodel: funny lump size in %s");
  auto *out = HunkArray<texmapping>(count);
  const uint8_t *in = LumpData(LUMP_TEXMAPPINGS);
  for (int i = 0; i < count; i++) {
    auto t = Record<bspfile_texmapping>(in + i * sizeof(bspfile_texmapping));
    for (int j = 0; j < 2; j++)
      for (int k = 0; k < 4; k++) out[i].vecs[j][k] = Float(t.vecs[j][k]);
    // The mean length of the two texture axes picks the adjustment: 1.0 gives 1, 0.5 gives 2, 0.33
    // gives 3 and 0.25 gives 4. The bounds sit just under 1, 1/2 and 1/3, so slight rounding in
    // the file does not change the step.
    float len = (Vec3_Length(out[i].vecs[0]) + Vec3_Length(out[i].vecs[1])) / 2;
    out[i].mipadjust = len < 0.32f ? 4 : len < 0.49f ? 3 : len < 0.99f ? 2 : 1;

    int32_t miptex = Long(t.miptex);
    texture *tx = nullptr;
    if (loadmodel->textures) {
      if (miptex < 0 || miptex >= loadmodel->numtextures) Sys_Fatal("miptex >= loadmodel->numtextures");
      tx = loadmodel->textures[miptex];
    }
    if (tx) {
      out[i].texture = tx;
      out[i].flags = Long(t.flags);
    } else {
      // Flags are cleared along with the replacement, so a surface whose texture is absent loses
      // TEXMAPPING_SPECIAL and has to keep to the extent limit.
      out[i].texture = modeldata->default_texture();
      out[i].flags = 0;
    }
  }
  loadmodel->texinfo = out;
  loadmodel->numtexinfo = count;
}

// The internet client's renderer keeps smaller light blocks.
#if ENGINE_BVDOS
constexpr int MAX_SURFACE_EXTENT = 512;
#else
// Extents are multiples of 16, so this allows 125 blocks, or 126 light samples, along each axis.
constexpr int MAX_SURFACE_EXTENT = 2000;
#endif

// Texture mins and extents of a surface from its vertices, in whole
// 16-texel blocks.  Values no integer can hold are bad extents too.
void Mod_ComputeExtents(bspsurface *s) {
  float mins[2] = {999999, 999999}, maxs[2] = {-99999, -99999};
  texmapping *tex = s->texinfo;
  for (int i = 0; i < s->numedges; i++) {
    // The caller must already have checked firstedge and numedges against the surface edge array,
    // since they are used here without a test. A negative entry starts at the edge's second
    // vertex.
    int e = loadmodel->surfedges[s->firstedge + i];
    const bspvertex *v = e >= 0 ? &loadmodel->vertexes[loadmodel->edges[e].v[0]]
                                : &loadmodel->vertexes[loadmodel->edges[-e].v[1]];
    for (int j = 0; j < 2; j++) {
      // The sum is kept in long double and rounded to float once. A small error near a multiple of
      // 16 would move the floor or ceiling below by a whole block, and with it the size of the
      // light block.
      long double d = static_cast<long double>(v->position[0]) * tex->vecs[j][0] +
                      static_cast<long double>(v->position[1]) * tex->vecs[j][1] +
                      static_cast<long double>(v->position[2]) * tex->vecs[j][2] + tex->vecs[j][3];
      float val = static_cast<float>(d);
      if (val < mins[j]) mins[j] = val;
      if (val > maxs[j]) maxs[j] = val;
    }
  }
  for (int j = 0; j < 2; j++) {
    // Coordinates from -5 to 40 give low = -1 and high = 3, so the mins are -16 and the extent is
    // 64. Rounding outwards keeps the whole surface inside its blocks.
    double low = std::floor(mins[j] / 16.0), high = std::ceil(maxs[j] / 16.0);
    if (!(low >= -32768 && high <= 32767)) Sys_Fatal("Bad surface extents");
    int ilow = static_cast<int>(low), ihigh = static_cast<int>(high);
    s->texturemins[j] = static_cast<int16_t>(ilow * 16);
    s->extents[j] = static_cast<int16_t>((ihigh - ilow) * 16);
    // Compares the int value and not the 16-bit field just stored. Special surfaces are exempt
    // from the size limit.
    if (!(tex->flags & TEXMAPPING_SPECIAL) && (ihigh - ilow) * 16 > MAX_SURFACE_EXTENT) Sys_Fatal("Bad surface extents");
  }
}

void Mod_ReadFaces() {
  int size = bf.wide ? sizeof(bspfile_face32) : sizeof(bspfile_face16);
  int count = LumpCount(LUMP_FACES, size, "MOD_LoadBmodel: funny lump size in %s");
  if (kLimitWarnings && !bf.wide && count > 32767) Con_WarnMessage("%i faces exceeds standard limit of 32767.\n", count);
  auto *out = HunkArray<bspsurface>(count);
  const uint8_t *in = LumpData(LUMP_FACES);
  for (int i = 0; i < count; i++) {
    // Both file layouts are brought into the wide one, so the checks and the translation below are
    // written once.
    bspfile_face32 f;
    if (bf.wide) {
      f = Record<bspfile_face32>(in + i * size);
      f.planenum = Long(f.planenum);
      f.side = Long(f.side);
      f.firstedge = Long(f.firstedge);
      f.numedges = Long(f.numedges);
      f.texinfo = Long(f.texinfo);
    } else {
      auto g = Record<bspfile_face16>(in + i * size);
      f.planenum = Short(g.planenum);
      f.side = Short(g.side);
      f.firstedge = Long(g.firstedge);
      f.numedges = Short(g.numedges);
      f.texinfo = Short(g.texinfo);
      std::memcpy(f.styles, g.styles, sizeof f.styles);
      f.lightofs = g.lightofs;
    }
    // Both branches above leave lightofs in file order, so it is swapped exactly once, here.
    f.lightofs = Long(f.lightofs);
    // These checks come before Mod_ComputeExtents, which follows the indexes without testing them.
    // A face without edges is refused because it has no vertices to measure. The sum is made in 64
    // bits so that it cannot wrap.
    if (f.planenum < 0 || f.planenum >= loadmodel->numplanes || f.texinfo < 0 ||
        f.texinfo >= loadmodel->numtexinfo || f.firstedge < 0 || f.numedges <= 0 ||
        int64_t{f.firstedge} + f.numedges > loadmodel->numsurfedges)
      Sys_Fatal("Mod_ReadFaces: %s has a bad face %i", loadmodel->name, i);

    bspsurface *s = &out[i];
    s->firstedge = f.firstedge;
    s->numedges = f.numedges;
    s->flags = f.side ? SURF_PLANEBACK : 0;
    s->plane = loadmodel->planes + f.planenum;
    s->texinfo = loadmodel->texinfo + f.texinfo;
    // Needs firstedge, numedges and texinfo already set, and has to run before the liquid case
    // below, which replaces its result.
    Mod_ComputeExtents(s);
    std::memcpy(s->styles, f.styles, sizeof s->styles);

    const texture *tx = s->texinfo->texture;
    if (tx && !std::strncmp(tx->name, "sky", 3)) {
      s->flags |= SURF_SKY_FLAGS;
    } else if (tx && tx->name[0] == '*') {
      s->flags |= SURF_TURB_FLAGS;
      for (int j = 0; j < 2; j++) {
        // Liquids drop the measured size for a fixed range from -8192 to 8192 on both axes.
        s->extents[j] = 16384;
        s->texturemins[j] = -8192;
      }
    }

    // Lit surfaces: every byte the renderer reads (styles x the light
    // block) must lie inside the light data.  Sky and liquid surfaces are
    // never lit, so their offset only has to point inside it.
    if (f.lightofs != -1 && loadmodel->lightdata) {
      int64_t bytes = 0;
      if (!(s->flags & (SURF_DRAWSKY | SURF_DRAWTURB))) {
        // The style list ends at the first 255 or when all its slots are used. A list that starts
        // with 255 needs no light bytes.
        int styles = 0;
        while (styles < MAX_LIGHTSTYLES_PER_FACE && s->styles[styles] != 255) styles++;
        // One byte per sample, and one more sample than blocks on each axis: two styles on a 48 x
        // 32 surface take 2 * 4 * 3 = 24 bytes.
        bytes = int64_t{styles} * ((s->extents[0] >> 4) + 1) * ((s->extents[1] >> 4) + 1);
      }
      if (f.lightofs < 0 || f.lightofs + bytes > bf.lightsize)
        Sys_Fatal("Mod_ReadFaces: %s has a bad face %i", loadmodel->name, i);
      // An offset equal to the light size passes the check above when no bytes are needed. It
      // points at nothing, so samples is left unset.
      if (f.lightofs < bf.lightsize) s->samples = loadmodel->lightdata + f.lightofs;
    }
    // Called last, when the surface's flags, extents and samples have their final values.
    modeldata->create_surface(loadmodel, s);
  }
  loadmodel->surfaces = out;
  loadmodel->numsurfaces = count;
}

void Mod_LoadMarksurfaces() {
  int count;
  if (bf.wide) {
    count = LumpCount(LUMP_MARKSURFACES, 4, "Mod_LoadMarksurfaces: funny lump size in %s", true);
  } else {
    count = LumpCount(LUMP_MARKSURFACES, 2, "MOD_LoadBmodel: funny lump size in %s");
    if (kLimitWarnings && count > 32767) Con_WarnMessage("%i marksurfaces exceeds standard limit of 32767.\n", count);
  }
  auto *out = HunkArray<bspsurface *>(count);
  const uint8_t *in = LumpData(LUMP_MARKSURFACES);
  for (int i = 0; i < count; i++) {
    // The 16-bit form is read as unsigned and reaches surface 65535. The wide form is read as
    // signed, and its negative values are refused below.
    int64_t n = bf.wide ? int64_t{Long(Record<int32_t>(in + i * 4))} : UShort(Record<uint16_t>(in + i * 2));
    if (n < 0 || n >= loadmodel->numsurfaces) {
      if (bf.wide) Host_Error("Mod_LoadMarksurfaces: bad surface number");
      Sys_Fatal("Mod_ParseMarksurfaces: bad surface number");
    }
    out[i] = loadmodel->surfaces + n;
  }
  loadmodel->marksurfaces = out;
  loadmodel->nummarksurfaces = count;
}

// Copies a raw lump to the hunk; null for an empty one.  Text gets a
// terminator after it.
uint8_t *CopyLump(int lump, bool text) {
  int length = bf.lumps[lump].length;
  if (!length) return nullptr;
  // The extra byte for text is not written here; the terminator is the zero that the hunk memory
  // starts with.
  auto *out = static_cast<uint8_t *>(Hunk_Alloc(length + (text ? 1 : 0), loadname));
  std::memcpy(out, LumpData(lump), length);
  return out;
}

void Mod_ReadVisibility() {
  // Visibility comes before the leaves, which check their offsets against this size and keep
  // pointers into this copy.
  loadmodel->visdata = CopyLump(LUMP_VISIBILITY, false);
  loadmodel->visdatasize = bf.lumps[LUMP_VISIBILITY].length;
}

// Leaf and node bounds: 16-bit file bounds into floats, or float file
// bounds in host order.
void ShortBounds(const int16_t in_mins[3], const int16_t in_maxs[3], float mins[3], float maxs[3]) {
  for (int j = 0; j < 3; j++) {
    mins[j] = Short(in_mins[j]);
    maxs[j] = Short(in_maxs[j]);
  }
}

void FloatBounds(float mins[3], float maxs[3]) {
  for (int j = 0; j < 3; j++) {
    mins[j] = Float(mins[j]);
    maxs[j] = Float(maxs[j]);
  }
}

void Mod_LoadLeafs() {
  // The bsp2 flag implies wide as well, so it has to be tested first to pick the right record
  // size.
  int size = bf.bsp2 ? sizeof(bspfile_leafbsp2) : bf.wide ? sizeof(bspfile_leaf2psb) : sizeof(bspfile_leaf16);
  int count = LumpCount(LUMP_LEAVES, size, "Mod_ProcessLeafs: funny lump size in %s");
  if (kLimitWarnings && !bf.wide && count > 32767)
    Host_Error("Mod_LoadLeafs: %i leafs exceeds limit of 32767.\n", count);
  if (bf.wide && count > 65535) Host_Error("Mod_LoadLeafs: %i leafs exceeds limit of %i.\n", count, 65535);
  auto *out = HunkArray<bspleaf>(count);
  const uint8_t *in = LumpData(LUMP_LEAVES);
  for (int i = 0; i < count; i++) {
    const uint8_t *p = in + i * size;
    bspfile_leafbsp2 l;
    // All three layouts end up in the BSP2 record. Bounds and marksurface ranges are converted
    // inside the branches, while contents and visofs stay in file order until the common swap
    // after them.
    if (bf.bsp2) {
      l = Record<bspfile_leafbsp2>(p);
      FloatBounds(l.mins, l.maxs);
      l.firstmarksurface = static_cast<uint32_t>(Long(static_cast<int32_t>(l.firstmarksurface)));
      l.nummarksurfaces = static_cast<uint32_t>(Long(static_cast<int32_t>(l.nummarksurfaces)));
    } else if (bf.wide) {
      auto w = Record<bspfile_leaf2psb>(p);
      l.contents = w.contents;
      l.visofs = w.visofs;
      ShortBounds(w.mins, w.maxs, l.mins, l.maxs);
      l.firstmarksurface = static_cast<uint32_t>(Long(static_cast<int32_t>(w.firstmarksurface)));
      l.nummarksurfaces = static_cast<uint32_t>(Long(static_cast<int32_t>(w.nummarksurfaces)));
      std::memcpy(l.ambient_level, w.ambient_level, sizeof l.ambient_level);
    } else {
      auto n = Record<bspfile_leaf16>(p);
      l.contents = n.contents;
      l.visofs = n.visofs;
      ShortBounds(n.mins, n.maxs, l.mins, l.maxs);
      l.firstmarksurface = UShort(n.firstmarksurface);
      l.nummarksurfaces = UShort(n.nummarksurfaces);
      std::memcpy(l.ambient_level, n.ambient_level, sizeof l.ambient_level);
    }
    l.contents = Long(l.contents);
    l.visofs = Long(l.visofs);

    // A leaf's contents are negative: 0 would make it a node to every walk.
    if (l.contents >= 0 || int64_t{l.firstmarksurface} + l.nummarksurfaces > loadmodel->nummarksurfaces ||
        (loadmodel->visdata && l.visofs != -1 && (l.visofs < 0 || l.visofs >= loadmodel->visdatasize)))
      Sys_Fatal("Mod_LoadLeafs: %s has a bad leaf %i", loadmodel->name, i);

    bspleaf *leaf = &out[i];
    leaf->contents = l.contents;
    // The mins fill slots 0 to 2 and the maxs slots 3 to 5, the same layout Mod_LoadNodes uses.
    for (int j = 0; j < 3; j++) {
      leaf->minmaxs[j] = l.mins[j];
      leaf->minmaxs[3 + j] = l.maxs[j];
    }
    // A leaf that lists no surfaces may point one past the end of the array; the range check above
    // allows that, and nummarksurfaces keeps it from being read.
    leaf->firstmarksurface = loadmodel->marksurfaces + l.firstmarksurface;
    leaf->nummarksurfaces = static_cast<int32_t>(l.nummarksurfaces);
    leaf->compressed_vis = loadmodel->visdata && l.visofs != -1 ? loadmodel->visdata + l.visofs : nullptr;
    leaf->efrags = nullptr;
    std::memcpy(leaf->ambient_sound_level, l.ambient_level, sizeof leaf->ambient_sound_level);
  }
  loadmodel->leafs = out;
  loadmodel->numleafs = count;
  bf.leafcount = count;
#if ENGINE_BVDOS
  Mod_MarkLeafSurfaces();
#endif
}

// Whether the graph of count nodes whose children (an index >= 0, or
// negative for a leaf or contents) are given in pairs has a cycle.  Shared
// subtrees are allowed.  Kahn's order: a node is taken once nothing points
// at it any more; nodes left over lie on or below a cycle.
bool HasCycle(const std::vector<int32_t> &children) {
  // Child indexes must be below the node count, which both callers check first. Two nodes that
  // point at each other each have one parent, so neither becomes ready, taken stays 0 against a
  // count of 2, and the result is true.
  size_t count = children.size() / 2;
  std::vector<int32_t> parents(count, 0);
  for (int32_t c : children)
    if (c >= 0) parents[c]++;
  std::vector<int32_t> ready;
  for (size_t i = 0; i < count; i++)
    if (!parents[i]) ready.push_back(static_cast<int32_t>(i));
  size_t taken = 0;
  while (!ready.empty()) {
    int32_t n = ready.back();
    ready.pop_back();
    taken++;
    for (int k = 0; k < 2; k++) {
      int32_t c = children[2 * n + k];
      // A node is pushed when its last incoming link is removed, hence once. If both children of a
      // node are the same node, that link was counted twice and is removed twice.
      if (c >= 0 && !--parents[c]) ready.push_back(c);
    }
  }
  return taken != count;
}

// Gives every node and leaf below node 0 its parent; each node is entered
// once, so shared subtrees cost nothing extra.
void Mod_LinkParents() {
  if (!loadmodel->numnodes) return;
  std::vector<uint8_t> seen(loadmodel->numnodes, 0);
  // An explicit stack is used in place of recursion, so a very deep tree in a file cannot exhaust
  // the call stack.
  std::vector<bspnode *> stack{loadmodel->nodes};
  loadmodel->nodes[0].parent = nullptr;
  seen[0] = 1;
  while (!stack.empty()) {
    bspnode *node = stack.back();
    stack.pop_back();
    for (bsptreenode *child : node->children) {
      // Written before the seen test, so a child shared by several nodes keeps the parent that was
      // visited last.
      child->parent = node;
      // Nodes have contents 0, and Mod_LoadLeafs refuses leaves that are not negative, so this
      // test is what makes the cast to bspnode valid.
      if (child->contents) continue;
      auto *n = static_cast<bspnode *>(child);
      if (seen[n - loadmodel->nodes]) continue;
      seen[n - loadmodel->nodes] = 1;
      stack.push_back(n);
    }
  }
}

void Mod_LoadNodes() {
  int size = bf.bsp2 ? sizeof(bspfile_nodebsp2) : bf.wide ? sizeof(bspfile_node2psb) : sizeof(bspfile_node16);
  int count = LumpCount(LUMP_NODES, size,
                        bf.wide ? "Mod_LoadNodes: funny lump size in %s" : "MOD_LoadBmodel: funny lump size in %s");
  if (kLimitWarnings && !bf.wide && count > 32767) Con_WarnMessage("%i nodes exceeds standard limit of 32767.\n", count);
  auto *out = HunkArray<bspnode>(count);
  const uint8_t *in = LumpData(LUMP_NODES);
  // The same links as the pointers, but as indexes for HasCycle, with -1 standing for any leaf.
  std::vector<int32_t> children(2 * static_cast<size_t>(count));
  for (int i = 0; i < count; i++) {
    const uint8_t *p = in + i * size;
    bspfile_nodebsp2 n;
    if (bf.bsp2) {
      n = Record<bspfile_nodebsp2>(p);
      FloatBounds(n.mins, n.maxs);
    } else if (bf.wide) {
      auto w = Record<bspfile_node2psb>(p);
      n.planenum = w.planenum;
      n.children[0] = w.children[0];
      n.children[1] = w.children[1];
      ShortBounds(w.mins, w.maxs, n.mins, n.maxs);
      n.firstface = w.firstface;
      n.numfaces = w.numfaces;
    } else {
      auto s = Record<bspfile_node16>(p);
      n.planenum = s.planenum;
      ShortBounds(s.mins, s.maxs, n.mins, n.maxs);
      // In the 16-bit form the remaining values count down from leaf 0.
      for (int j = 0; j < 2; j++) {
#if ENGINE_BVDOS
        // Read as signed, so values from 32768 up are leaves whatever the node count is.
        n.children[j] = Short(s.children[j]);  // below 0: leaf -1 - value
#else
        // Read as unsigned, so a 16-bit file can have more than 32767 nodes. With 40000 nodes,
        // 39999 is still a node, while 65535 becomes -1 (leaf 0) and 65534 becomes -2 (leaf 1).
        int32_t v = UShort(s.children[j]);
        n.children[j] = v < count ? v : -1 - (65535 - v);
#endif
      }
      n.firstface = UShort(s.firstface);
      n.numfaces = UShort(s.numfaces);
    }
    if (bf.wide) {
      for (int j = 0; j < 2; j++) n.children[j] = Long(n.children[j]);
      n.firstface = static_cast<uint32_t>(Long(static_cast<int32_t>(n.firstface)));
      n.numfaces = static_cast<uint32_t>(Long(static_cast<int32_t>(n.numfaces)));
    }
    // The plane number is still in file order for all three layouts, so this is its only swap.
    n.planenum = Long(n.planenum);
    if (n.planenum < 0 || n.planenum >= loadmodel->numplanes ||
        int64_t{n.firstface} + n.numfaces > loadmodel->numsurfaces)
      Sys_Fatal("Mod_LoadNodes: %s has a bad node %i", loadmodel->name, i);

    bspnode *node = &out[i];
    node->contents = 0;
    for (int j = 0; j < 3; j++) {
      node->minmaxs[j] = n.mins[j];
      node->minmaxs[3 + j] = n.maxs[j];
    }
    node->plane = loadmodel->planes + n.planenum;
    node->firstsurface = n.firstface;
    node->numsurfaces = n.numfaces;
    for (int j = 0; j < 2; j++) {
      int32_t v = n.children[j];
      // BSP2 never points back at node 0, the root.
      bool is_node = v >= (bf.bsp2 ? 1 : 0) && v < count;
      if (is_node) {
        // The child's record may not be filled in yet; only its address is taken, and the array
        // does not move.
        node->children[j] = &out[v];
        children[2 * i + j] = v;
        continue;
      }
      // A negative value v names leaf -1 - v, so -3 is leaf 2. A value that is neither a node nor
      // a leaf is reported as it stands and sent to leaf 0, so the load goes on.
      int64_t leaf = v < 0 ? -1 - int64_t{v} : v;
      if (v >= 0 || leaf >= bf.leafcount) {
        Con_PlainMessage("Mod_LoadNodes: invalid leaf index %i (file has only %i leafs)\n",
                         static_cast<int>(leaf), bf.leafcount);
        leaf = 0;
      }
      // Even the fallback to leaf 0 needs at least one leaf.
      if (!bf.leafcount) Sys_Fatal("Mod_LoadNodes: %s has a bad node %i", loadmodel->name, i);
      node->children[j] = &loadmodel->leafs[leaf];
      children[2 * i + j] = -1;
    }
  }
  // A walk down a tree with a cycle would not end, so the graph is tested before the model gets
  // the nodes.
  if (HasCycle(children)) Sys_Fatal("Mod_LoadNodes: %s has a cycle in its nodes", loadmodel->name);
  // Has to be stored before Mod_LinkParents, which finds the nodes through loadmodel.
  loadmodel->nodes = out;
  loadmodel->numnodes = count;
  Mod_LinkParents();
}

void Mod_LoadClipnodes() {
  int size = bf.wide ? sizeof(bspfile_clipnode32) : sizeof(bspfile_clipnode16);
  int count = LumpCount(LUMP_CLIPNODES, size, "Mod_LoadClipnodes: funny lump size in %s");
  if (kLimitWarnings && !bf.wide && count > 32767) Con_WarnMessage("%i clipnodes exceeds standard limit of 32767.\n", count);
  auto *out = HunkArray<clipnode>(count);
  const uint8_t *in = LumpData(LUMP_CLIPNODES);
  std::vector<int32_t> children(2 * static_cast<size_t>(count));
  for (int i = 0; i < count; i++) {
    const uint8_t *p = in + i * size;
    int32_t planenum;
    if (bf.wide) {
      auto c = Record<bspfile_clipnode32>(p);
      planenum = Long(c.planenum);
      for (int j = 0; j < 2; j++) out[i].children[j] = Long(c.children[j]);
    } else {
      auto c = Record<bspfile_clipnode16>(p);
      planenum = Long(c.planenum);
      for (int j = 0; j < 2; j++) {
#if ENGINE_BVDOS
        out[i].children[j] = Short(c.children[j]);  // stored as read
#else
        // As for nodes, but what is not a node is a contents value and keeps its negative number:
        // with 40000 clip nodes, 39999 is a node and 65534 becomes -2.
        int32_t v = UShort(c.children[j]);
        out[i].children[j] = v < count ? v : v - 65536;
#endif
      }
    }
    if (planenum < 0 || planenum >= loadmodel->numplanes) Host_Error("Mod_LoadClipnodes: planenum out of bounds");
    out[i].planenum = planenum;
    for (int j = 0; j < 2; j++) {
      // Only the upper bound is tested, because negative children are contents values and end a
      // walk.
      if (out[i].children[j] >= count) Sys_Fatal("Mod_LoadClipnodes: %s has a bad clip node %i", loadmodel->name, i);
      children[2 * i + j] = out[i].children[j];
    }
  }
  if (HasCycle(children)) Sys_Fatal("Mod_LoadClipnodes: %s has a cycle in its clip nodes", loadmodel->name);
  loadmodel->clipnodes = out;
  loadmodel->numclipnodes = count;

  static const vec_xyz hull_mins[2] = {{-16, -16, -24}, {-32, -32, -24}};
  static const vec_xyz hull_maxs[2] = {{16, 16, 32}, {32, 32, 64}};
  // Both hulls share one clip node array and differ in their box, 32 x 32 x 56 and 64 x 64 x 88
  // units, and in their start node. The start of 0 is a placeholder until Mod_LoadBrushModel puts
  // in each submodel's headnode.
  for (int h = 1; h <= 2; h++) {
    hull *hl = &loadmodel->hulls[h];
    hl->clipnodes = out;
    hl->planes = loadmodel->planes;
    hl->firstclipnode = 0;
    hl->lastclipnode = count - 1;
    Vec3_Copy(hull_mins[h - 1], hl->clip_mins);
    Vec3_Copy(hull_maxs[h - 1], hl->clip_maxs);
  }
}

void Mod_ReadEntities() { loadmodel->entities = reinterpret_cast<char *>(CopyLump(LUMP_ENTITIES, true)); }

// Runs after surfaces, leaves, nodes and clip nodes, since their counts are the bounds for the
// checks here.
void Mod_ReadSubmodels() {
  int count = LumpCount(LUMP_SUBMODELS, sizeof(bspfile_submodel), "MOD_LoadBmodel: funny lump size in %s");
  // Submodel 0 is the map itself; without it the loop in Mod_LoadBrushModel would not run, and the
  // map would get no bounds or hull starts.
  if (!count) Sys_Fatal("Mod_LoadBrushModel: %s has no submodels", loadmodel->name);
  auto *out = HunkArray<submodel>(count);
  const uint8_t *in = LumpData(LUMP_SUBMODELS);
  for (int i = 0; i < count; i++) {
    auto m = Record<bspfile_submodel>(in + i * sizeof(bspfile_submodel));
    submodel *s = &out[i];
    for (int j = 0; j < 3; j++) {
      // The box is widened by one unit on each side, so 0 to 64 becomes -1 to 65. The model's own
      // bounds are copied from these values.
      s->mins[j] = Float(m.mins[j]) - 1;
      s->maxs[j] = Float(m.maxs[j]) + 1;
      s->origin[j] = Float(m.origin[j]);
    }
    for (int j = 0; j < MAX_MAP_HULLS; j++) s->headnode[j] = Long(m.headnode[j]);
    s->visleafs = Long(m.visleafs);
    s->firstface = Long(m.firstface);
    s->numfaces = Long(m.numfaces);
    // Hull 0 starts at a node; hulls 1 and 2 at a clip node or a contents
    // value; the visible leaves are leaves 1..visleafs.
    if (s->headnode[0] < 0 || s->headnode[0] >= loadmodel->numnodes || s->headnode[1] >= loadmodel->numclipnodes ||
        s->headnode[2] >= loadmodel->numclipnodes || s->firstface < 0 || s->numfaces < 0 ||
        int64_t{s->firstface} + s->numfaces > loadmodel->numsurfaces || s->visleafs < 0 ||
        s->visleafs >= bf.leafcount)
      Sys_Fatal("Mod_ReadSubmodels: %s has a bad submodel %i", loadmodel->name, i);
  }
  loadmodel->submodels = out;
  loadmodel->numsubmodels = count;
}

// Hull 0 is the node tree seen as clip nodes.
void Mod_BuildDrawHull() {
  int count = loadmodel->numnodes;
  auto *out = HunkArray<clipnode>(count);
  for (int i = 0; i < count; i++) {
    bspnode *node = &loadmodel->nodes[i];
    // Turns the plane pointer back into an index, because clip nodes refer to planes by number.
    out[i].planenum = static_cast<int32_t>(node->plane - loadmodel->planes);
    for (int j = 0; j < 2; j++) {
      bsptreenode *child = node->children[j];
      // A leaf is replaced by its contents, so several leaves can give the same child value. Node
      // indexes stay the same, which lets a submodel's headnode[0] serve as the start in this
      // hull.
      out[i].children[j] =
          child->contents < 0 ? child->contents : static_cast<int32_t>(static_cast<bspnode *>(child) - loadmodel->nodes);
    }
  }
  hull *h = &loadmodel->hulls[0];
  h->clipnodes = out;
  h->planes = loadmodel->planes;
  h->firstclipnode = 0;
  h->lastclipnode = count - 1;
  // A box of no size: this hull is for tracing a point.
  for (int j = 0; j < 3; j++) h->clip_mins[j] = h->clip_maxs[j] = 0;
}

#if ENGINE_BVDOS
constexpr int32_t CONTENTS_EMPTY_LEAF = -1;

// The lumps that shape the world as they stand in the file: the entity
// text, visibility, nodes and leaves do not count.
void Mod_MapChecksum() {
  loadmodel->map_checksum = 0;
  for (int i = 1; i < BSP_LUMP_COUNT; i++) {
    if (i == LUMP_VISIBILITY || i == LUMP_NODES || i == LUMP_LEAVES) continue;
    // Combined by exclusive or, so the result does not depend on the order in which the lumps are
    // visited.
    loadmodel->map_checksum ^= Com_BlockChecksum(LumpData(i), bf.lumps[i].length);
  }
}

// Marks the surfaces the underwater warp and the other-map test read:
// every surface a non-empty leaf lists, and every listed surface of a
// model that is not the map the server information names.
void Mod_MarkLeafSurfaces() {
  // Called from Mod_LoadLeafs while numleafs still covers the full leaf array and the leaves'
  // surface lists are in place.
  char current[80];
  Com_sprintf(current, sizeof current, "maps/%s.bsp", InfoStr_Get(cl.serverinfo, "map"));
  bool other_map = std::strcmp(loadmodel->name, current) != 0;
  for (int i = 0; i < loadmodel->numleafs; i++) {
    bspleaf *leaf = &loadmodel->leafs[i];
    int flags = (leaf->contents != CONTENTS_EMPTY_LEAF ? SURF_UNDERWATER : 0) | (other_map ? SURF_NOT_CURRENT_MAP : 0);
    if (!flags) continue;
    // Flags are only added, so a surface listed by both an empty and a non-empty leaf ends up
    // marked as underwater.
    for (int j = 0; j < leaf->nummarksurfaces; j++) leaf->firstmarksurface[j]->flags |= flags;
  }
}
#endif

float Mod_BoundsRadius(const vec_xyz mins, const vec_xyz maxs) {
  vec_xyz corner;
  // Takes the larger distance from the origin on each axis, which gives the farthest corner. Mins
  // (-16, -16, -24) and maxs (16, 16, 32) give (16, 16, 32) and a radius of about 39.2.
  for (int i = 0; i < 3; i++) corner[i] = std::fabs(mins[i]) > std::fabs(maxs[i]) ? std::fabs(mins[i]) : std::fabs(maxs[i]);
  return Vec3_Length(corner);
}

}  // namespace

texture *Mod_CopyTextureRecord(const char *name, uint32_t width, uint32_t height, const uint8_t *pixels,
                               const uint32_t mip_offsets[4], const char *hunk_name) {
  // Relies on the caller for sides that are multiples of 16 and small enough not to wrap: 64 x 64
  // gives 5440 bytes.
  uint32_t bytes = width / 8 * height / 8 * 85;  // all four levels
  auto *tx = static_cast<texture *>(Hunk_Alloc(static_cast<int>(sizeof(texture) + bytes), hunk_name));
  // Copies the full size of the field, so name has to be a buffer at least that long and not just
  // a short string.
  std::memcpy(tx->name, name, sizeof tx->name);
  tx->width = width;
  tx->height = height;
  // The given offsets count from the pixels and the stored ones from the start of the record. The
  // pixels are placed directly after the record, so its size is added.
  for (int i = 0; i < 4; i++) tx->offsets[i] = mip_offsets[i] + static_cast<uint32_t>(sizeof(texture));
  std::memcpy(tx + 1, pixels, bytes);
  return tx;
}

void Mod_LoadBrushModel(model *mod, const uint8_t *file, int length) {
  loadmodel = mod;
  mod->kind = MODEL_BRUSH;
  if (length < static_cast<int>(sizeof(bspfile_header))) Sys_Fatal("Mod_LoadBrushModel: %s is truncated", mod->name);
  auto header = Record<bspfile_header>(file);
  int32_t version = Long(header.version);
#if ENGINE_BVDOS
  if (version != BSP_VERSION)
#else
  if (version != BSP_VERSION && version != BSP_VERSION_HALFLIGHT && version != BSP_VERSION_2PSB &&
      version != BSP_VERSION_BSP2)
#endif
    Sys_Fatal("Mod_LoadBrushModel: %s has wrong version number (%i should be %i)", mod->name, version, BSP_VERSION);
  // Set before the readers run, because Mod_ReadLighting decides from it whether to halve the
  // samples.
  mod->bspversion = version;
  mod->lighting_halved = version == BSP_VERSION_HALFLIGHT;

  // Clears what an earlier map left behind, including its light size and leaf count.
  bf = {};
  bf.data = file;
  bf.wide = version == BSP_VERSION_2PSB || version == BSP_VERSION_BSP2;
  bf.bsp2 = version == BSP_VERSION_BSP2;
  for (int i = 0; i < BSP_LUMP_COUNT; i++) {
    bspfile_lump l = {Long(header.lumps[i].offset), Long(header.lumps[i].length)};
    // The sum is made in 64 bits so that two large values cannot wrap past the test. This is the
    // only check of a lump against the file; the readers build on it.
    if (l.offset < 0 || l.length < 0 || int64_t{l.offset} + l.length > length)
      Sys_Fatal("Mod_LoadBrushModel: %s has a bad lump %i", mod->name, i);
    bf.lumps[i] = l;
  }
#if ENGINE_BVDOS
  Mod_MapChecksum();
#endif

  // The order matters, as each reader checks its indexes against arrays loaded before it: edges
  // need vertexes, faces need planes, texinfo, surface edges and light, leaves need marksurfaces
  // and visibility, and nodes need leaves.
  Mod_ReadVertexes();
  MOD_LoadEdges();
  MOD_LoadSurfedges();
  Mod_ReadTextures();
  Mod_ReadLighting();
  MOD_LoadPlanes();
  Mod_LoadTexinfo();
  Mod_ReadFaces();
  Mod_LoadMarksurfaces();
  Mod_ReadVisibility();
  Mod_LoadLeafs();
  Mod_LoadNodes();
  Mod_LoadClipnodes();
  Mod_ReadEntities();
  Mod_ReadSubmodels();
  Mod_BuildDrawHull();

  mod->numframes = 2;
  mod->flags = 0;
  // The submodel records are copies of the map's record, so they count as
  // loaded from here on.
  mod->loadstate = MODSTATE_LOADED;
#if !ENGINE_BVDOS
  // Worked out once, before the loop moves mod on to the submodel records and their "*" names.
  bool server_world = !std::strcmp(mod->name, sv.modelname);
#endif

  // Each pass fills in the current record for submodel i, then copies it to the next record and
  // moves on. A map with three submodels ends up as the map, "*1" and "*2", all sharing the same
  // arrays.
  for (int i = 0; i < mod->numsubmodels; i++) {
    submodel *bm = &mod->submodels[i];
    mod->hulls[0].firstclipnode = bm->headnode[0];
    for (int j = 1; j < MAX_MAP_HULLS; j++) {
      // May be a negative contents value, in which case the hull has no nodes to walk for this
      // submodel.
      mod->hulls[j].firstclipnode = bm->headnode[j];
      mod->hulls[j].lastclipnode = mod->numclipnodes - 1;
    }
    mod->firstmodelsurface = bm->firstface;
    mod->nummodelsurfaces = bm->numfaces;
    Vec3_Copy(bm->maxs, mod->maxs);
    Vec3_Copy(bm->mins, mod->mins);
    // A cube of this radius around the origin holds the box however it is turned.
    float radius = Mod_BoundsRadius(mod->mins, mod->maxs);
    for (int j = 0; j < 3; j++) {
      mod->rotated_mins[j] = mod->yawed_mins[j] = -radius;
      mod->rotated_maxs[j] = mod->yawed_maxs[j] = radius;
    }
#if ENGINE_BVDOS
    mod->radius = radius;
#else
    // The map the server is running keeps the clip box it already has; its submodels and other
    // maps take theirs from the file.
    if (i > 0 || !server_world) {
      Vec3_Copy(bm->mins, mod->clip_mins);
      Vec3_Copy(bm->maxs, mod->clip_maxs);
    }
#endif
    // From here numleafs means the visible leaves, 1 to visleafs, and no longer the size of the
    // leaf array.
    mod->numleafs = bm->visleafs;

    if (i < mod->numsubmodels - 1) {
      char name[16];
      Com_sprintf(name, sizeof name, "*%i", i + 1);
      model *next = Mod_FindName(name);
      *next = *mod;
      // The copy above also brought the previous record's name, so the new record's own name has
      // to be put back after it.
      Str_AssignBounded(next->name, name, sizeof next->name);
      // The global moves along with mod, so after the load loadmodel points at the last submodel's
      // record and not at the map's.
      loadmodel = mod = next;
    }
  }
}
