// The renderer's side of model loading: the points where the software and
// the GL builds make different things from the same files.  The brush
// loader creates textures and surfaces through it; the alias and sprite
// loaders read the pixel size and the 8-to-16-bit palette table from it.
#pragma once

#include <cstdint>

struct model;
struct texture;
struct bspsurface;

struct modeldata_backend {
  // A texture record on the hunk (under hunk_name) from a map texture:
  // name (terminated, at most 15 characters), a size in multiples of 16,
  // the pixels of the four mip levels (width x height x 85 / 64 bytes) and
  // each level's offset into those pixels.
  texture *(*create_texture)(const char *name, uint32_t width, uint32_t height,
                             const uint8_t *pixels, const uint32_t mip_offsets[4],
                             const char *hunk_name);
  // The texture of texture mappings whose texture is missing (may be null
  // before the renderer has started).
  texture *(*default_texture)();
  // Called once a surface is complete (flags, extents, light).
  void (*create_surface)(model *mod, bspsurface *surface);
  // Bytes per pixel of skins and sprite frames (1 or 2) and the palette
  // table 2-byte pixels are translated through.
  int (*pixel_bytes)();
  const uint16_t *(*palette_16bit)();
};

// A texture record on the hunk with the four levels' pixels copied behind
// it; offsets count from the record's start.
texture *Mod_CopyTextureRecord(const char *name, uint32_t width, uint32_t height, const uint8_t *pixels,
                               const uint32_t mip_offsets[4], const char *hunk_name);

// The software renderer's behaviour, and the GL programs'.
extern const modeldata_backend modeldata_sw;
extern const modeldata_backend modeldata_gl;
// The backend the loaders use; the software one unless a build or a test
// installs another.
extern const modeldata_backend *modeldata;
