// The GL program's model data: map textures become GL textures as they
// load (a sky becomes the two sky layers), "{" textures are alpha-tested,
// and sky and turbulent faces are cut into their warp polygons.
#include <cstring>

#include "render_gl/gl_surf.h"
#include "render_gl/gl_texture.h"
#include "render_sw/render.h"
#include "sim/model.h"
#include "sim/modeldata.h"

namespace {

texture *GL_CreateMapTexture(const char *name, uint32_t width, uint32_t height, const uint8_t *pixels,
                             const uint32_t mip_offsets[4], const char *hunk_name) {
  texture *tx = Mod_CopyTextureRecord(name, width, height, pixels, mip_offsets, hunk_name);
  if (!std::strncmp(name, "sky", 3))
    R_InitSky(tx);
  else
    tx->gl_texturenum = GL_LoadTexture(name, static_cast<int>(width), static_cast<int>(height),
                                       reinterpret_cast<const uint8_t *>(tx) + tx->offsets[0], 1, name[0] == '{');
  return tx;
}

texture *GL_DefaultTexture() { return r_notexture_mip; }

void GL_CreateSurface(model *, bspsurface *surf) {
#if !ENGINE_BVDOS  // the internet client alpha-tests no surface
  const texture *tx = surf->texinfo->texture;
  if (tx && tx->name[0] == '{') surf->flags |= SURF_DRAWALPHA;
#endif
  if (surf->flags & (SURF_DRAWSKY | SURF_DRAWTURB)) GL_DivideWarpSurface(surf);
}

int GL_PixelBytes() { return 1; }

const uint16_t *GL_Palette16() { return nullptr; }

}  // namespace

const modeldata_backend modeldata_gl = {GL_CreateMapTexture, GL_DefaultTexture, GL_CreateSurface, GL_PixelBytes,
                                        GL_Palette16};
const modeldata_backend *modeldata = &modeldata_gl;
