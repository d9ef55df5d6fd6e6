// The texture manager: 8-bit palette images become GL textures (RGBA, or
// colour-index texels under the shared texture palette), sized up to powers
// of two, mipmapped on request, numbered from one counter and remembered by
// identifier and checksum so that loading the same image again uploads
// nothing.  It also owns the binding to the texture units, the filtering
// mode and the two scrap blocks that pack small pictures.
#pragma once

#include <cstdint>

#include <GL/gl.h>

struct pic;

enum { MAX_GL_TEXTURES = 1024, GL_TEXTURE_NAME_SIZE = 64 };
enum { SCRAP_BLOCKS = 2, SCRAP_SIZE = 256 };

struct gl_texentry {
  uint16_t crc;  // of the width * height 8-bit texels
  int32_t texnum;
  char identifier[GL_TEXTURE_NAME_SIZE];  // empty: never matched
  int32_t width, height;  // of the 8-bit image passed in
  int32_t mipmap;
};
extern gl_texentry gl_texture_table[MAX_GL_TEXTURES];
extern int gl_texture_count;

// The one counter that hands out texture numbers, from 1; ranges are
// reserved by advancing it.
extern int next_texture_number;
extern int bound_texture;  // on the active unit; -1 at start

extern int rgba_internal_format, rgb_internal_format;  // 4 and 3
extern int texture_filter_min, texture_filter_mag;
extern int uploaded_texel_count;

extern uint8_t scrap_blocks[SCRAP_BLOCKS][SCRAP_SIZE * SCRAP_SIZE];
extern int scrap_columns[SCRAP_BLOCKS][SCRAP_SIZE];
extern int scrap_texture_base;
extern int scrap_changed;
extern int scrap_upload_count;

struct cvar;
extern cvar *gl_nobind, *gl_max_size, *gl_picmip;

// Back to the start-up state: an empty table, numbers from 1, nothing
// bound, the scrap empty, the default filters.
void GL_ResetTextures();

// The texture number for an image: the record of the same identifier is
// reused (and uploaded again only when size or checksum differ).
int GL_LoadTexture(const char *identifier, int width, int height, const uint8_t *texels,
                   int mipmap, int alpha);
// A picture's own texture (no identifier, no mipmaps, alpha on).
int GL_LoadPicTexture(const pic *p);
// Uploads into the texture bound now.
void GL_Upload8(const uint8_t *texels, int width, int height, int mipmap, int alpha);
void GL_UploadPaletted(const uint8_t *texels, int width, int height, int mipmap);
void GL_UploadRGBA(const uint32_t *texels, int width, int height, int mipmap, int alpha);

void GL_UseTexture(int texnum);
void GL_SetTextureUnit(GLenum unit);

// Applies a filtering mode by name ("GL_LINEAR", any case) or row number
// (1..6).
void Draw_TextureMode(const char *mode);

// Room for a w x h picture in a scrap block: the block number and the
// position; fatal when neither block has room.
int Scrap_AllocBlock(int w, int h, int *x, int *y);
// Uploads both blocks.
void Scrap_Commit();

// Nearest-texel resampling and 2 x 2 mip halving, for the uploads and the
// skin translation.
void GL_ResampleRGBA(const uint32_t *in, int in_width, int in_height, uint32_t *out,
                     int out_width, int out_height);
void GL_ResamplePaletted(const uint8_t *in, int in_width, int in_height, uint8_t *out,
                         int out_width, int out_height);
void GL_MipmapRGBA(uint8_t *texels, int width, int height);
void GL_MipmapPaletted(uint8_t *texels, int width, int height);
