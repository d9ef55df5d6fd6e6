// The surface cache: lit copies of face textures, one per face and mip
// level, kept in one area handed over by the video driver and managed as a
// ring with a rover, and the code that lights and tiles them.
#include <cmath>
#include <cstring>

#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "core/zone.h"
#include "render_sw/r_local.h"
#include "render_sw/render.h"
#include "render_sw/vid.h"

// Keeps lit surfaces in blocks that lie end to end from sc_base to sc_base + sc_size, linked in
// address order by 32-bit offsets. D_FetchLitSurface is the way in for a face: it returns the
// face's block when light scales and texture still match, and otherwise has it built again,
// calling D_SCAlloc only when the face has no block. D_SCAlloc takes space at sc_rover and nulls
// the cachespots pointer of each face it evicts, so a face never keeps a pointer to reused memory.
// D_StartSurfaceCache must run before an allocation, and D_StartFrameCache marks where the rover
// stood so that a frame overrunning its own surfaces can be noticed.
enum { CACHE_GUARD_SIZE = 4, CACHE_HEADER = static_cast<int>(sizeof(surfcache)) };

static uint8_t *sc_base;  // null before the video driver hands an area over
static int32_t sc_size;   // usable bytes (the guard excluded)
static surfcache *sc_rover;
// Compared with the rover after a wrap: once the rover is back at or past this place, blocks
// handed out earlier in the frame are being overwritten.
surfcache *d_rover_at_frame_start;
int32_t d_rover_wrapped, r_cache_thrash;

// The light block of the face being built: one value per lightmap sample.
// At mip 3 a block may be 256 texels wide, so a face may span 2048 texels
// and 129 samples each way.
enum { MAX_LIGHT_SAMPLES = 129 * 129 };
// Shared scratch for one face at a time. It first holds light where larger is brighter, then
// R_LightSurfaceBlocks turns it in place into colour-map offsets where larger is darker.
static int32_t blocklights[MAX_LIGHT_SAMPLES];

// ---- 32-bit links of the block headers ----

static surfcache *Block(uint32_t offset) {
  // Offset 0 can stand for null because the block at sc_base is the first in the chain and so is
  // never the next of another.
  return offset ? reinterpret_cast<surfcache *>(sc_base + offset) : nullptr;
}

static uint32_t BlockOffset(const surfcache *b) {
  return b ? static_cast<uint32_t>(reinterpret_cast<const uint8_t *>(b) - sc_base) : 0;
}

static const uint8_t *HunkBase() {
  const uint8_t *start;
  int32_t size;
  Hunk_Extent(&start, &size);
  return start;
}

// Stores a hunk pointer as its offset plus one, so that the first hunk byte gives 1 and 0 stays
// free for null. OwnerSlot and D_BlockTexture take the one off again. The pointer must lie in the
// hunk.
static uint32_t HunkRef(const void *p) {
  return p ? static_cast<uint32_t>(static_cast<const uint8_t *>(p) - HunkBase()) + 1 : 0;
}

// The owner is not the face but the address of its cachespots entry, which lets an eviction null
// that pointer without knowing the face or mip.
static surfcache **OwnerSlot(const surfcache *b) {
  if (!b->owner) return nullptr;
  return reinterpret_cast<surfcache **>(const_cast<uint8_t *>(HunkBase()) + b->owner - 1);
}

texture *D_BlockTexture(const surfcache *b) {
  if (!b->texture) return nullptr;
  return reinterpret_cast<texture *>(const_cast<uint8_t *>(HunkBase()) + b->texture - 1);
}

// Nulls the face's pointer but leaves b->owner as it is; callers overwrite or absorb the header
// afterwards.
static void ClearOwner(surfcache *b) {
  if (surfcache **slot = OwnerSlot(b)) *slot = nullptr;
}

// ---- the cache area ----

void D_StartSurfaceCache(uint8_t *buffer, int size) {
  Con_PlainMessage("%ik surface cache\n", size / 1024);
  sc_base = buffer;
  sc_size = size - CACHE_GUARD_SIZE;
  sc_rover = reinterpret_cast<surfcache *>(sc_base);
  std::memset(sc_rover, 0, sizeof *sc_rover);
  sc_rover->size = sc_size;
  // The guard bytes 0, 1, 2, 3 sit directly behind the usable area, where D_CheckCacheGuard looks
  // for them.
  for (int i = 0; i < CACHE_GUARD_SIZE; i++) sc_base[sc_size + i] = static_cast<uint8_t>(i);
  d_rover_wrapped = 0;
  d_rover_at_frame_start = sc_rover;
}

void D_ResetSurfaceCache() {
  if (!sc_base) return;
  // Owners must be cleared before the first header is rewritten, because next = 0 there cuts off
  // the rest of the chain.
  for (surfcache *c = reinterpret_cast<surfcache *>(sc_base); c; c = Block(c->next)) ClearOwner(c);
  sc_rover = reinterpret_cast<surfcache *>(sc_base);
  sc_rover->next = 0;
  sc_rover->owner = 0;
  sc_rover->size = sc_size;
  sc_rover->width = 0;
}

// Called at the end of each allocation, so a surface written past the area is noticed at the next
// allocation, not while it is being built.
void D_CheckCacheGuard() {
  for (int i = 0; i < CACHE_GUARD_SIZE; i++)
    if (sc_base[sc_size + i] != i) Sys_Fatal("D_CheckCacheGuard: failed");
}

void D_StartFrameCache() {
  d_rover_at_frame_start = sc_rover;
  d_rover_wrapped = 0;
}

// Returns a block with room for size texel bytes behind the header. The caller must fill in owner,
// texture and light state; bad sizes end the program.
surfcache *D_SCAlloc(int width, int size) {
  if (width < 0 || width > 256) Sys_Fatal("D_SCAlloc: bad cache width %d\n", width);
  if (size <= 0 || size > 0x10000) Sys_Fatal("D_SCAlloc: bad cache size %d\n", size);
  // The header is added and the sum rounded up to a multiple of 4 (1001 becomes 1004), which keeps
  // the header of a following block aligned.
  size = (size + CACHE_HEADER + 3) & ~3;
  if (size > sc_size) Sys_Fatal("D_SCAlloc: %i > cache size", size);

  int wrapped_this_time = 0;
  // A block must not straddle the end, so the rover returns to the base when too little room is
  // left behind it. A null rover means the previous block reached the end.
  if (!sc_rover || reinterpret_cast<uint8_t *>(sc_rover) - sc_base > sc_size - size) {
    if (sc_rover) wrapped_this_time = 1;
    sc_rover = reinterpret_cast<surfcache *>(sc_base);
  }

  // Take the block at the rover and absorb the following ones until it is
  // large enough, evicting their owners.
  surfcache *fresh = sc_rover;
  ClearOwner(sc_rover);
  // The blocks from here to the end add up to at least size after the test above, so running out
  // of them means the chain is damaged.
  while (fresh->size < size) {
    sc_rover = Block(sc_rover->next);
    if (!sc_rover) Sys_Fatal("D_SCAlloc: hit the end of memory");
    ClearOwner(sc_rover);
    fresh->size += sc_rover->size;
    fresh->next = sc_rover->next;
  }

  // Leftovers above 256 bytes become a free block; smaller ones stay.
  if (fresh->size - size > 256) {
    // With 10000 bytes gathered and 9000 needed, the 1000 left get a header of their own; with
    // 9800 needed, the 200 left stay inside the block.
    sc_rover = reinterpret_cast<surfcache *>(reinterpret_cast<uint8_t *>(fresh) + size);
    sc_rover->size = fresh->size - size;
    sc_rover->next = fresh->next;
    sc_rover->width = 0;
    sc_rover->owner = 0;
    fresh->next = BlockOffset(sc_rover);
    fresh->size = size;
  } else {
    sc_rover = Block(fresh->next);
  }

  fresh->width = static_cast<uint32_t>(width);
  if (width > 0) fresh->height = static_cast<uint32_t>((size - CACHE_HEADER) / width);
  // A stale owner here would let a later eviction null the slot of a face that has since been
  // given another block.
  fresh->owner = 0;

  // The first wrap in a frame is normal. A second one, or a rover that has come round to the
  // frame's starting place, means the frame needs more than the cache holds.
  if (d_rover_wrapped) {
    if (wrapped_this_time || (sc_rover && sc_rover >= d_rover_at_frame_start)) r_cache_thrash = 1;
  } else if (wrapped_this_time) {
    d_rover_wrapped = 1;
  }
  D_CheckCacheGuard();
  return fresh;
}

// ---- texture animation ----

texture *R_TextureAnimation(texture *base) {
  if (currententity && currententity->frame && base->alternate_anims) base = base->alternate_anims;
  if (!base->anim_total) return base;
  // Time counts in tenths of a second: at 12.34 s this is 123, and with anim_total 20 the
  // remainder 3 selects the frame with anim_min <= 3 < anim_max. The unsigned remainder cannot be
  // negative.
  uint32_t tenths = static_cast<uint32_t>(R_Trunc(static_cast<float>(cl.time * 10)));
  int32_t r = static_cast<int32_t>(tenths % static_cast<uint32_t>(base->anim_total));
  int count = 0;
  while (base->anim_min > r || base->anim_max <= r) {
    base = base->anim_next;
    if (!base) Sys_Fatal("R_TextureAnimation: broken cycle");
    if (++count > 100) Sys_Fatal("R_TextureAnimation: infinite cycle");
  }
  return base;
}

// ---- lighting ----

// Adds the dynamic lights whose bit the face carries to the light block.
static void R_AddSurfaceDynamicLights(const bspsurface *face) {
  // Samples lie 16 texels apart with one at both ends, so an extent of 64 has 5.
  int smax = (face->extents[0] >> 4) + 1;
  int tmax = (face->extents[1] >> 4) + 1;
  const texmapping *tex = face->texinfo;
  for (int lnum = 0; lnum < R_MAX_DLIGHTS; lnum++) {
    if (!(static_cast<uint32_t>(face->dlightbits) & (1u << (lnum & 31)))) continue;
    const dyn_light &l = cl_dynlights[lnum];
    float dist = Vec3_Dot(l.origin, face->plane->normal) - face->plane->dist;
    float rad = l.radius - std::fabs(dist);
    float minlight = l.minlight;
    if (rad < minlight) continue;
    // From here minlight is the light's reach within the plane. Radius 200 at distance 50 leaves
    // rad 150; with a minimum of 30 the reach is 120, and a sample 100 away gains 50 * 256.
    minlight = rad - minlight;
    vec_xyz impact;
    for (int i = 0; i < 3; i++) impact[i] = l.origin[i] - face->plane->normal[i] * dist;
    float ls = Vec3_Dot(impact, tex->vecs[0]) + tex->vecs[0][3] - face->texturemins[0];
    float lt = Vec3_Dot(impact, tex->vecs[1]) + tex->vecs[1][3] - face->texturemins[1];
    for (int t = 0; t < tmax; t++) {
      int32_t td = R_Trunc(lt - static_cast<float>(t * 16));
      if (td < 0) td = -td;
      for (int s = 0; s < smax; s++) {
        int32_t sd = R_Trunc(ls - static_cast<float>(s * 16));
        if (sd < 0) sd = -sd;
        // Approximates the distance without a square root as the larger part plus half the
        // smaller: 40 and 30 give 55 instead of 50.
        int32_t d = sd > td ? sd + (td >> 1) : td + (sd >> 1);
        if (static_cast<float>(d) < minlight) {
          // Summed in 64 bits and then clamped, since several strong lights could overflow the
          // 32-bit sample.
          int64_t v = int64_t{blocklights[t * smax + s]} + R_Trunc((rad - static_cast<float>(d)) * 256);
          if (v > INT32_MAX) v = INT32_MAX;
          if (v < INT32_MIN) v = INT32_MIN;
          blocklights[t * smax + s] = static_cast<int32_t>(v);
        }
      }
    }
  }
}

// The light block of a face: colour-map rows in bits 8..13, 0 brightest.
static void R_LightSurfaceBlocks(const bspsurface *face, const int32_t lightadj[4]) {
  int smax = (face->extents[0] >> 4) + 1;
  int tmax = (face->extents[1] >> 4) + 1;
  int size = smax * tmax;
  if ((r_fullbright && r_fullbright->number != 0) || !cl.worldmodel || !cl.worldmodel->lightdata) {
    std::memset(blocklights, 0, sizeof(int32_t) * static_cast<size_t>(size));
    return;
  }
  int32_t ambient = r_ambientlight < 0 ? 0 : r_ambientlight > 255 ? 255 : r_ambientlight;
  for (int i = 0; i < size; i++) blocklights[i] = ambient << 8;
  if (const uint8_t *lightmap = face->samples) {
    // The maps of a face follow one another, size bytes each, in the order of its styles; 255 ends
    // the list.
    for (int maps = 0; maps < MAX_LIGHTSTYLES_PER_FACE && face->styles[maps] != 255; maps++) {
      int32_t scale = lightadj[maps];
      for (int i = 0; i < size; i++) blocklights[i] += lightmap[i] * scale;
      lightmap += size;
    }
  }
  if (face->dlightframe == render_frame) R_AddSurfaceDynamicLights(face);
  for (int i = 0; i < size; i++) {
    // Inverts the light: 0 gives 16320, row 63; 32640 gives 8160, row 31; 65280 or more is raised
    // to 64, still row 0.
    int64_t t = (65280 - int64_t{blocklights[i]}) >> 2;
    if (t > 0x3FFF) t = 0x3FFF;  // negative light (bad style letters) stays inside the colour map
    if (t < 64) t = 64;
    blocklights[i] = static_cast<int32_t>(t);
  }
}

// One column of blocks of a surface at mip m (B = 16 >> m texels square
// per light sample): the light is interpolated between the four samples
// around each block, stepped from the right edge leftwards.
template <int B>
static void R_DrawSurfaceColumn(const int32_t *light, int lightwidth, int vblocks, const uint8_t *source,
                                int source_width, const uint8_t *source_end, int stepback, uint8_t *dest,
                                int dest_width, const uint8_t *colormap) {
  constexpr int shift = B == 16 ? 4 : B == 8 ? 3 : B == 4 ? 2 : 1;
  for (int v = 0; v < vblocks; v++) {
    // The upper two corners are read before light moves down a row, the lower two after it; the
    // steps then carry left and right down the block.
    int32_t left = light[0], right = light[1];
    light += lightwidth;
    int32_t leftstep = (light[0] - left) >> shift;
    int32_t rightstep = (light[1] - right) >> shift;
    for (int i = 0; i < B; i++) {
      // With left 4096, right 8192 and B 16 the step is -256, so the texels run from 8192 at the
      // right edge to 4352 at the left.
      int32_t step = (left - right) >> shift;
      int32_t l = right;
      for (int b = B - 1; b >= 0; b--) {
        // The mask drops the fraction of the light, leaving row * 256 to which the texel is added
        // as column.
        dest[b] = colormap[(l & 0xFF00) + source[b]];
        l += step;
      }
      source += source_width;
      left += leftstep;
      right += rightstep;
      dest += dest_width;
    }
    // The wrap to the top of the texture is tested only between blocks, so block edges must
    // coincide with the texture's bottom edge.
    if (source >= source_end) source -= stepback;
  }
}

// Builds the lit surface of face at mip into block.
static void R_BuildSurfaceTexture(const bspsurface *face, texture *tx, int mip, surfcache *block) {
  // Reads the block's lightadj, which the caller must have stored already, and fills blocklights
  // for the columns below.
  R_LightSurfaceBlocks(face, block->lightadj);
  const uint8_t *source = reinterpret_cast<const uint8_t *>(tx) + tx->offsets[mip];
  int tw = static_cast<int>(tx->width >> mip);
  int th = static_cast<int>(tx->height >> mip);
  int shift = 4 - mip;
  int width = face->extents[0] >> mip;
  int height = face->extents[1] >> mip;
  int hblocks = width >> shift, vblocks = height >> shift;
  int lightwidth = (face->extents[0] >> 4) + 1;
  int blocksize = 16 >> mip;
  // texturemins may be negative; adding a large multiple of tw first keeps the remainder in range.
  // For -16 and tw 64 the result is 48.
  int soffset = ((face->texturemins[0] >> mip) + (tw << 16)) % tw;
  const uint8_t *basetptr = source + (((face->texturemins[1] >> mip) + (th << 16)) % th) * tw;
  const uint8_t *source_end = source + th * tw;
  const uint8_t *colormap = vid.colormap;
  uint8_t *dest = block->data();
  for (int u = 0; u < hblocks; u++) {
    const int32_t *light = blocklights + u;
    const uint8_t *src = basetptr + soffset;
    switch (mip) {
      case 0: R_DrawSurfaceColumn<16>(light, lightwidth, vblocks, src, tw, source_end, th * tw, dest, width, colormap); break;
      case 1: R_DrawSurfaceColumn<8>(light, lightwidth, vblocks, src, tw, source_end, th * tw, dest, width, colormap); break;
      case 2: R_DrawSurfaceColumn<4>(light, lightwidth, vblocks, src, tw, source_end, th * tw, dest, width, colormap); break;
      default: R_DrawSurfaceColumn<2>(light, lightwidth, vblocks, src, tw, source_end, th * tw, dest, width, colormap); break;
    }
    soffset += blocksize;
    if (soffset >= tw) soffset = 0;
    dest += blocksize;
  }
}

// Tests the limits that D_SCAlloc enforces fatally and the size of blocklights. A 512 x 512 face
// fails at mip 0 but fits at mip 1. D_FetchLitSurface does not test this itself.
int D_SurfaceFits(const bspsurface *face, int mip) {
  int width = face->extents[0] >> mip;
  int height = face->extents[1] >> mip;
  return width > 0 && height > 0 && width <= 256 && width * height <= 0x10000 &&
         ((face->extents[0] >> 4) + 1) * ((face->extents[1] >> 4) + 1) <= MAX_LIGHT_SAMPLES;
}

surfcache *D_FetchLitSurface(bspsurface *face, int mip) {
  texture *tx = R_TextureAnimation(face->texinfo->texture);
  int32_t lightadj[4];
  // Unused style entries of 255 are looked up as well, so the table must reach that index.
  for (int i = 0; i < 4; i++) lightadj[i] = d_lightstylevalue[face->styles[i]];

  surfcache *cache = face->cachespots[mip];
  // A block built with dynamic light is not reused, even after the light has gone, as its texels
  // still contain that light.
  if (cache && !cache->dlight && face->dlightframe != render_frame && D_BlockTexture(cache) == tx &&
      !std::memcmp(cache->lightadj, lightadj, sizeof lightadj))
    return cache;

  int width = face->extents[0] >> mip;
  int height = face->extents[1] >> mip;
  if (!cache) {  // an animated texture is rebuilt in place
    // May evict blocks of other faces, so a pointer returned for one face holds only until a later
    // allocation reaches its block.
    cache = D_SCAlloc(width, width * height);
    face->cachespots[mip] = cache;
    cache->owner = HunkRef(&face->cachespots[mip]);
    cache->mipscale = 1.0f / static_cast<float>(1 << mip);
  }
  cache->dlight = face->dlightframe == render_frame ? 1 : 0;
  cache->texture = HunkRef(tx);
  std::memcpy(cache->lightadj, lightadj, sizeof lightadj);
  c_surfaces_built++;
  R_BuildSurfaceTexture(face, tx, mip, cache);
  return cache;
}
