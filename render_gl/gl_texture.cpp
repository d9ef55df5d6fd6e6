// The texture manager: 8-bit images through the palette into RGBA (or
// colour-index) textures, powers of two, mip levels, the table of uploaded
// images with their checksums, texture binding, the filtering mode and the
// scrap.
#include "render_gl/gl_texture.h"

#include <cstring>
#include <vector>

#include "client/sbar.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "render_gl/gl_draw.h"
#include "render_gl/gl_vid.h"

// Turns 8-bit images into GL textures and remembers them by identifier, so that an unchanged image
// costs a checksum and a table search instead of an upload. GL_LoadTexture finds or adds the
// record, binds its number and hands the texels to GL_Upload8, which passes on either palette
// colours or the bare indices to be resampled, halved into mip levels and given filters. Uploads
// go into whatever GL_UseTexture bound last. The work buffers, the binding cache and the filter
// settings are shared by these steps, and the palette tables have to be filled first.
gl_texentry gl_texture_table[MAX_GL_TEXTURES];
int gl_texture_count;
int next_texture_number = 1;
int bound_texture = -1;
int rgba_internal_format = 4, rgb_internal_format = 3;
int texture_filter_min = GL_LINEAR_MIPMAP_NEAREST, texture_filter_mag = GL_LINEAR;
int uploaded_texel_count;
uint8_t scrap_blocks[SCRAP_BLOCKS][SCRAP_SIZE * SCRAP_SIZE];
int scrap_columns[SCRAP_BLOCKS][SCRAP_SIZE];
int scrap_texture_base;
int scrap_changed;
int scrap_upload_count;
cvar *gl_nobind, *gl_max_size, *gl_picmip;

namespace {
enum { MAX_SCALED_TEXELS = 524288 };

struct texture_mode {
  int magnification, minification;
  const char *name;
};
const texture_mode texture_mode_table[6] = {
    {GL_NEAREST, GL_NEAREST, "GL_NEAREST"},
    {GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST, "GL_NEAREST_MIPMAP_NEAREST"},
    {GL_NEAREST, GL_NEAREST_MIPMAP_LINEAR, "GL_NEAREST_MIPMAP_LINEAR"},
    {GL_LINEAR, GL_LINEAR, "GL_LINEAR"},
    {GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, "GL_LINEAR_MIPMAP_NEAREST"},
    {GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, "GL_LINEAR_MIPMAP_LINEAR"},
};
int current_mode = 6;  // row number, 1..6

// Multitexture: the numbers bound on each unit and the active unit.
int unit_bound[2] = {-1, -1};
GLenum active_unit;

// The 8-bit image through the palette; grows to the largest image seen
// (a picture mipped down at upload may be larger than any texture).
std::vector<uint32_t> conversion;
// Shared by the uploads; mip halving overwrites them, so their contents mean nothing once an
// upload is done.
uint32_t resample_rgba[MAX_SCALED_TEXELS];
uint8_t resample_bytes[MAX_SCALED_TEXELS];

int CvarInt(const cvar *c, int fallback) { return c ? c->integer : fallback; }

// Powers of two not below the size, mipped down by gl_picmip and held to
// gl_max_size; never below 1.
int ScaledSize(int size) {
  // A size of 320 grows to 512; gl_picmip 1 then makes it 256, and a gl_max_size of 128 holds it
  // to 128.
  int scaled = 1;
  while (scaled < size) scaled <<= 1;
  int picmip = CvarInt(gl_picmip, 0);
  // Shifting an int by 32 or more is undefined, so a large gl_picmip gives 0 here and the last
  // line lifts it to 1.
  if (picmip > 0) scaled = picmip >= 30 ? 0 : scaled >> picmip;
  int limit = CvarInt(gl_max_size, 1024);
  if (scaled > limit) scaled = limit;
  return scaled < 1 ? 1 : scaled;
}

void ScaledSizes(int width, int height, int *scaled_width, int *scaled_height) {
  *scaled_width = ScaledSize(width);
  *scaled_height = ScaledSize(height);
  // Keeps the result within the work buffers before anything is written to them: 1024 x 512 is
  // exactly the limit, 1024 x 1024 is fatal.
  if (int64_t(*scaled_width) * *scaled_height > MAX_SCALED_TEXELS)
    Sys_Fatal("GL_LoadTexture: too big");
  uploaded_texel_count += *scaled_width * *scaled_height;
}

// Acts on the texture bound now. With level 0 alone a texture is incomplete under a mipmap
// minification filter and GL would not sample it, so it takes the magnification filter for both.
void SetFilters(int mipmap) {
  gl.glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                     float(mipmap ? texture_filter_min : texture_filter_mag));
  gl.glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, float(texture_filter_mag));
}

// One level 0 upload and, with mipmaps, every smaller level, halving the
// buffer in place.
template <typename T>
void UploadLevels(T *buffer, int width, int height, int mipmap, GLint format, GLenum pixel_format,
                  void (*halve)(uint8_t *, int, int)) {
  gl.glTexImage2D(GL_TEXTURE_2D, 0, format, width, height, 0, pixel_format, GL_UNSIGNED_BYTE,
                  buffer);
  if (!mipmap) return;
  // GL wants the chain complete down to 1 x 1, so a side that reaches 1 stays there while the
  // other shrinks: 8 x 2 gives 4 x 1, 2 x 1, 1 x 1. The halving needs the size of the level above,
  // so width and height change after it.
  for (int level = 1; width > 1 || height > 1; level++) {
    halve(reinterpret_cast<uint8_t *>(buffer), width, height);
    width = width > 1 ? width >> 1 : 1;
    height = height > 1 ? height >> 1 : 1;
    gl.glTexImage2D(GL_TEXTURE_2D, level, format, width, height, 0, pixel_format,
                    GL_UNSIGNED_BYTE, buffer);
  }
}

template <typename T>
void Resample(const T *in, int in_width, int in_height, T *out, int out_width, int out_height) {
  // Column positions are 16.16 fixed point and start half a step in, at texel centres. From 320 to
  // 512 columns the step is 40960, and positions 20480, 61440 and 102400 pick columns 0, 0 and 1.
  uint32_t step = uint32_t((int64_t(in_width) << 16) / out_width);
  for (int i = 0; i < out_height; i++, out += out_width) {
    const T *row = in + int64_t(i) * in_height / out_height * in_width;
    uint32_t position = step >> 1;
    for (int j = 0; j < out_width; j++, position += step) out[j] = row[position >> 16];
  }
}

// The 2 x 2 block below output texel (x, y) of a width x height image; a
// dimension of 1 takes its one row or column twice.
void Block(int width, int height, int x, int y, int at[4]) {
  int x0 = width > 1 ? 2 * x : 0, x1 = width > 1 ? 2 * x + 1 : 0;
  int y0 = height > 1 ? 2 * y : 0, y1 = height > 1 ? 2 * y + 1 : 0;
  at[0] = y0 * width + x0;
  at[1] = y0 * width + x1;
  at[2] = y1 * width + x0;
  at[3] = y1 * width + x1;
}
}  // namespace

// Makes no GL calls, so it can run after the context is gone. The cached bindings must go back to
// -1: numbers start from 1 again, and a stale match would make GL_UseTexture skip the first bind
// in a new context.
void GL_ResetTextures() {
  std::memset(gl_texture_table, 0, sizeof gl_texture_table);
  gl_texture_count = 0;
  next_texture_number = 1;
  bound_texture = -1;
  unit_bound[0] = unit_bound[1] = -1;
  active_unit = 0;
  current_mode = 6;
  texture_filter_min = GL_LINEAR_MIPMAP_NEAREST;
  texture_filter_mag = GL_LINEAR;
  uploaded_texel_count = 0;
  std::memset(scrap_blocks, 0, sizeof scrap_blocks);
  std::memset(scrap_columns, 0, sizeof scrap_columns);
  scrap_texture_base = 0;
  scrap_changed = 0;
  scrap_upload_count = 0;
}

void GL_ResampleRGBA(const uint32_t *in, int in_width, int in_height, uint32_t *out,
                     int out_width, int out_height) {
  Resample(in, in_width, in_height, out, out_width, out_height);
}

void GL_ResamplePaletted(const uint8_t *in, int in_width, int in_height, uint8_t *out,
                         int out_width, int out_height) {
  Resample(in, in_width, in_height, out, out_width, out_height);
}

// Works in place: an output texel never lies beyond the block it is made from, and later blocks
// lie further on, so nothing is overwritten before it has been read.
void GL_MipmapRGBA(uint8_t *texels, int width, int height) {
  int out_width = width > 1 ? width >> 1 : 1, out_height = height > 1 ? height >> 1 : 1;
  uint8_t *out = texels;
  for (int y = 0; y < out_height; y++)
    for (int x = 0; x < out_width; x++, out += 4) {
      int at[4];
      Block(width, height, x, y, at);
      for (int c = 0; c < 4; c++)
        out[c] = uint8_t((texels[at[0] * 4 + c] + texels[at[1] * 4 + c] + texels[at[2] * 4 + c] +
                          texels[at[3] * 4 + c]) >> 2);
    }
}

void GL_MipmapPaletted(uint8_t *texels, int width, int height) {
  int out_width = width > 1 ? width >> 1 : 1, out_height = height > 1 ? height >> 1 : 1;
  uint8_t *out = texels;
  for (int y = 0; y < out_height; y++)
    for (int x = 0; x < out_width; x++) {
      int at[4];
      Block(width, height, x, y, at);
      // Indices cannot be averaged, so the palette colours are. A sum of four bytes is at most
      // 1020, and shifting it by 5 leaves a 5-bit channel: four reds of 200 sum to 800, which
      // gives 25, the same as 200 >> 3.
      int sum[3] = {0, 0, 0};
      for (int k : at) {
        const auto *c = reinterpret_cast<const uint8_t *>(&palette_rgba_table[texels[k]]);
        for (int i = 0; i < 3; i++) sum[i] += c[i];
      }
      *out++ = palette_15to8_table[(sum[0] >> 5) | ((sum[1] >> 5) << 5) | ((sum[2] >> 5) << 10)];
    }
}

void GL_UploadRGBA(const uint32_t *texels, int width, int height, int mipmap, int alpha) {
  int scaled_width, scaled_height;
  ScaledSizes(width, height, &scaled_width, &scaled_height);
  GLint format = alpha ? rgba_internal_format : rgb_internal_format;
  if (scaled_width == width && scaled_height == height) {
    if (!mipmap) {
      gl.glTexImage2D(GL_TEXTURE_2D, 0, format, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                      texels);
      SetFilters(0);
      return;
    }
    // Halving destroys its input and the caller's texels are const, so the mip chain is built from
    // a copy.
    std::memcpy(resample_rgba, texels, size_t(width) * size_t(height) * 4);
  } else {
    GL_ResampleRGBA(texels, width, height, resample_rgba, scaled_width, scaled_height);
  }
  UploadLevels(resample_rgba, scaled_width, scaled_height, mipmap, format, GL_RGBA,
               GL_MipmapRGBA);
  SetFilters(mipmap);
}

void GL_UploadPaletted(const uint8_t *texels, int width, int height, int mipmap) {
  int scaled_width, scaled_height;
  ScaledSizes(width, height, &scaled_width, &scaled_height);
  if (scaled_width == width && scaled_height == height) {
    if (!mipmap) {
      gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_COLOR_INDEX8_EXT, width, height, 0, GL_COLOR_INDEX,
                      GL_UNSIGNED_BYTE, texels);
      SetFilters(0);
      return;
    }
    std::memcpy(resample_bytes, texels, size_t(width) * size_t(height));
  } else {
    GL_ResamplePaletted(texels, width, height, resample_bytes, scaled_width, scaled_height);
  }
  UploadLevels(resample_bytes, scaled_width, scaled_height, mipmap, GL_COLOR_INDEX8_EXT,
               GL_COLOR_INDEX, GL_MipmapPaletted);
  SetFilters(mipmap);
}

void GL_Upload8(const uint8_t *texels, int width, int height, int mipmap, int alpha) {
  size_t n = size_t(width) * size_t(height);
  if (conversion.size() < n) conversion.resize(n);
  bool transparent = false;
  for (size_t i = 0; i < n; i++) {
    if (texels[i] == 255) transparent = true;
    conversion[i] = palette_rgba_table[texels[i]];
  }
  // Without a texel of index 255 nothing is transparent, so the image takes the opaque format.
  // That also opens the shared palette path below, whose colour table is loaded without alpha.
  if (alpha && !transparent) alpha = 0;
  if (!alpha && (n & 3)) Sys_Fatal("GL_Upload8: s&3");
  if (gl_shared_palette_on && !alpha && texels != scrap_blocks[0]) {
    GL_UploadPaletted(texels, width, height, mipmap);
    return;
  }
  GL_UploadRGBA(conversion.data(), width, height, mipmap, alpha);
}

int GL_LoadTexture(const char *identifier, int width, int height, const uint8_t *texels,
                   int mipmap, int alpha) {
  if (width <= 0 || height <= 0) Sys_Fatal("GL_LoadTexture: bad size %d x %d", width, height);
  uint16_t crc = CRC16_OfBlock(texels, width * height);
  gl_texentry *entry = nullptr;
  // An empty identifier skips the search, so such an image takes a new record and a new number at
  // each load.
  if (identifier[0]) {
    for (int i = 0; i < gl_texture_count; i++) {
      gl_texentry &e = gl_texture_table[i];
      if (std::strcmp(e.identifier, identifier) != 0) continue;
      if (e.crc == crc && e.width == width && e.height == height) return e.texnum;
      Con_DevMessage(DEVFLAG_RENDERER, "GL_LoadTexture: cache mismatch, replacing old texture\n");
      entry = &e;
      break;
    }
  }
  if (!entry) {
    if (gl_texture_count == MAX_GL_TEXTURES) Sys_Fatal("GL_LoadTexture: too many textures");
    entry = &gl_texture_table[gl_texture_count++];
    // GL creates a texture object when its number is first bound, so a plain counter is enough. A
    // replaced image keeps its old number, and holders of that number see the new picture.
    entry->texnum = next_texture_number++;
    Str_AssignBounded(entry->identifier, identifier, sizeof entry->identifier);
  }
  entry->crc = crc;
  entry->width = width;
  entry->height = height;
  entry->mipmap = mipmap;
  if (sys_dedicated) return entry->texnum;
  GL_UseTexture(entry->texnum);
  GL_Upload8(texels, width, height, mipmap, alpha);
  return entry->texnum;
}

int GL_LoadPicTexture(const pic *p) {
  return GL_LoadTexture("", p->width, p->height, p->data, 0, 1);
}

void GL_UseTexture(int texnum) {
  // The number is swapped before the comparison, so that bound_texture keeps matching what GL
  // really has bound.
  if (gl_nobind && gl_nobind->number != 0) texnum = char_texture;
  if (texnum == bound_texture) return;
  bound_texture = texnum;
  gl.glBindTexture(GL_TEXTURE_2D, GLuint(texnum));
}

// GL keeps one binding per unit and the cache has to follow. With texture 5 bound on unit 0 and
// nothing yet on unit 1, the switch stores 5 and loads -1, so the next GL_UseTexture(5) does bind.
// An active_unit of 0, as at start, counts as unit 0.
void GL_SetTextureUnit(GLenum unit) {
  if (!gl_multitexture_available || unit == active_unit) return;
  gl_ActiveTextureARB(unit);
  unit_bound[active_unit == texture_unit_1 ? 1 : 0] = bound_texture;
  bound_texture = unit_bound[unit == texture_unit_1 ? 1 : 0];
  active_unit = unit;
}

// A valid name changes the filters and leaves the cvar alone; a valid number also writes the name
// to gl_texturemode, and a bad number puts the current name back there. Text beginning with
// neither a G nor a digit reapplies the current mode.
void Draw_TextureMode(const char *mode) {
  auto Apply = [](int row) {
    current_mode = row;
    texture_filter_mag = texture_mode_table[row - 1].magnification;
    texture_filter_min = texture_mode_table[row - 1].minification;
    for (int i = 0; i < gl_texture_count; i++) {
      // Textures without mip levels keep the filters they were uploaded with, since a mipmap
      // filter would leave them incomplete.
      if (!gl_texture_table[i].mipmap) continue;
      GL_UseTexture(gl_texture_table[i].texnum);
      SetFilters(1);
    }
    Sbar_MarkDirty();
  };
  auto Invalid = [mode]() { Con_PlainMessage("\"%s\" is not a valid texturemode\n", mode); };
  if (mode[0] == 'G' || mode[0] == 'g') {
    for (int row = 1; row <= 6; row++)
      if (Str_DiffersNoCase(texture_mode_table[row - 1].name, mode) == 0) {
        Apply(row);
        return;
      }
    Invalid();
    return;
  }
  if (mode[0] >= '0' && mode[0] <= '9') {
    int k = Str_ToInt(mode);
    if (k >= 1 && k <= 6) {
      Cvar_Assign("gl_texturemode", texture_mode_table[k - 1].name);
      Apply(k);
      return;
    }
    Invalid();
    Cvar_Assign("gl_texturemode", texture_mode_table[current_mode - 1].name);
    return;
  }
  Invalid();
  Apply(current_mode);
}

// A column entry holds the first free row of that column, and a picture rests on the highest entry
// under its width. In an empty block a 16 x 8 picture lands at (0, 0) and raises columns 0 to 15
// to 8; a 16 x 16 one after it goes to (16, 0), because row 0 beats row 8. This reserves room and
// copies no texels.
int Scrap_AllocBlock(int w, int h, int *x, int *y) {
  for (int block = 0; block < SCRAP_BLOCKS; block++) {
    int best = SCRAP_SIZE;
    int *columns = scrap_columns[block];
    for (int i = 0; i + w <= SCRAP_SIZE; i++) {
      int highest = 0, j = 0;
      for (; j < w; j++) {
        if (columns[i + j] >= best) break;
        if (columns[i + j] > highest) highest = columns[i + j];
      }
      if (j == w) {
        *x = i;
        *y = best = highest;
      }
    }
    // best is still SCRAP_SIZE when no position was found, so that case fails here too for a
    // positive h. The position of a rejected block is overwritten when a later one fits.
    if (best + h > SCRAP_SIZE) continue;
    for (int i = 0; i < w; i++) columns[*x + i] = best + h;
    return block;
  }
  Sys_Fatal("Scrap_AllocBlock: full");
}

void Scrap_Commit() {
  scrap_upload_count++;
  for (int block = 0; block < SCRAP_BLOCKS; block++) {
    GL_UseTexture(scrap_texture_base + block);
    GL_Upload8(scrap_blocks[block], SCRAP_SIZE, SCRAP_SIZE, 0, 1);
  }
  scrap_changed = 0;
}
