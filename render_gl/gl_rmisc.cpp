// GL renderer start-up and utilities: the renderer's variables and
// commands, the particle texture, the player skin texture numbers, and the
// timerefresh and envmap commands.
#include "render_gl/gl_render.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "client/view.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/sys.h"
#include "render_gl/gl_texture.h"
#include "render_gl/gl_vid.h"
#include "render_sw/particles.h"
#include "render_sw/render.h"
#if ENGINE_BVDOS
#include "render_gl/gl_bv.h"
#endif

// Brings the GL renderer up and owns the console variables and texture numbers that the rest of
// the renderer reads. R_Setup registers the commands, declares the variables, uploads the particle
// dot and reserves a run of texture numbers for player skins without filling them. The images come
// later, when a skin or colour changes: R_BuildPlayerTranslation makes a colour map and
// R_UploadPlayerSkin recolours, resamples and uploads a skin through it. The timerefresh and
// envmap commands borrow r_viewdef and the front buffer to run whole R_RenderView passes of their
// own.
cvar *r_norefresh, *r_lightmap, *r_fullbright, *r_drawentities, *r_drawviewmodel, *r_shadows,
    *r_mirroralpha, *r_wateralpha, *r_dynamic, *r_novis, *r_speeds, *r_gunfov, *gl_clear,
    *gl_texsort, *gl_cull, *gl_smoothmodels, *gl_affinemodels, *gl_polyblend, *gl_flashblend,
    *gl_playermip, *gl_nocolors, *gl_finish, *gl_keeptjunctions, *gl_doubleeys, *r_waterwarp,
    *gl_texturemode;
#if ENGINE_BVDOS
cvar *r_netgraph;
#endif

int particle_texture;
int player_texture_base;
int sky_texture_index = -1, mirror_texture_index = -1;
// While this is nonzero R_SetupGL forces a 256 x 256 viewport in the lower left corner and
// R_DrawGunModel leaves the weapon out.
int envmap_active;

namespace {
enum { PLAYER_TEXTURES = 16, ENVMAP_SIZE = 256 };
constexpr int TIMEREFRESH_FRAMES = 128;

cvar *Declare(const char *name, const char *value, int flags, const char *description = nullptr) {
  cvar *v = Cvar_Declare(name, value, flags);
  if (description) v->description = description;
  return v;
}

// The pointers are null until this has run, and drawing code reads them without a test.
void DeclareCvars() {
  r_norefresh = Declare("r_norefresh", "0", 0);
  r_lightmap = Declare("r_lightmap", "0", 0, "Changes textures to white to show the lightmap blending.");
  r_fullbright = Declare("r_fullbright", "0", 0, "Full-bright lights.  Disabled in Multiplayer.");
  r_drawentities = Declare("r_drawentities", "1", 0);
  r_drawviewmodel = Declare("r_drawviewmodel", "1", 0);
  r_shadows = Declare("r_shadows", "0", 0);
  r_mirroralpha = Declare(
      "r_mirroralpha", "1", 0,
      "Level of mirror transparency.  Values lower than 1 (in decimal ranges i.e. 0.5) will "
      "adjust the transparency of the stain-glass window in start.bsp; showing a mirror effect.  "
      "Disabled in BrelkVale.");
  r_wateralpha = Declare(
      "r_wateralpha", "1", 0,
      "Level of water transparency.  Values lower than 1 (in decimal ranges i.e. 0.5) will have "
      "transparent water in maps compiled with transparent water.");
  r_dynamic = Declare("r_dynamic", "1", 0, "Dynamic Lighting.");
  r_novis = Declare("r_novis", "0", 0,
                    "Skip loading of VIS data.  Useful for seeing transparent water in maps not "
                    "compiled with it.  Very slow.");
  r_speeds = Declare("r_speeds", "0", 0);
#if ENGINE_BVDOS
  r_netgraph = Declare("r_netgraph", "0", 0, "Draw a network graph showing latency and packet loss.");
#endif
  r_gunfov = Declare("r_gunfov", "75", CVF_CONFIG);
  gl_clear = Declare("gl_clear", "0", 0,
                     "Use a clear colour to avoid Hall of Mirror (HOM) effects.  Useful for "
                     "noclipping, spectating, and finding leaks in maps.");
  gl_texsort = Declare("gl_texsort", "1", 0);
  // This must follow the declaration, because it finds the variable by name and replaces the
  // default of 1.
  if (gl_multitexture_available) Cvar_Assign("gl_texsort", "0");
  gl_cull = Declare("gl_cull", "1", 0, "Cull (i.e. skip) rendering of objects not in the viewport.");
  gl_smoothmodels = Declare("gl_smoothmodels", "1", 0,
                            "Smooth textures on models.  Recommended to leave enabled as it can "
                            "cause visual artifacts if disabled.");
  gl_affinemodels = Declare("gl_affinemodels", "0", 0);
  gl_polyblend = Declare("gl_polyblend", "1", CVF_CONFIG,
                         "Show palette blends i.e. screen turning red from damage.");
  gl_flashblend = Declare("gl_flashblend", "1", CVF_CONFIG,
                          "Set to 0 to use fake dynamic lights that have a mushroom cloud "
                          "effect.  Can improve performance on slower machines.");
  gl_playermip = Declare("gl_playermip", "0", 0);
  gl_nocolors = Declare("gl_nocolors", "0", 0, "Don't use top/bottom colours for players.");
  gl_finish = Declare("gl_finish", "0", 0,
                      "Send a gl_finish at the end of every frame.  Some older cards may require "
                      "this.");
  gl_keeptjunctions = Declare(
      "gl_keeptjunctions", "1", CVF_CONFIG | CVF_LATCHED,
      "Keep co-linear points/t-junctions.  Disabling may show some gaps/lines in architecture, "
      "but may improve performance on slow machines.");
#if !ENGINE_BVDOS  // the internet client always doubles the eyes
  gl_doubleeys = Declare("gl_doubleeys", "1", CVF_CONFIG,
                         "Double size of model eyes, since they are really hard to see in GL.");
#endif
  r_waterwarp = Declare("r_waterwarp", "1", CVF_CONFIG);
  gl_texturemode = Declare("gl_texturemode", "GL_LINEAR_MIPMAP_NEAREST", CVF_CONFIG);
}

// A white dot: alpha 255 on the 4 x 4 pattern in the top-left corner.
void R_InitParticleTexture() {
  static const char *const dot[4] = {"0110", "1111", "1111", "0110"};
  // The dot fills one quarter of the image. DrawParticle maps a triangle onto the corners (0,0),
  // (1,0) and (0,1), so the dot lies inside it and the transparent remainder hides the triangle's
  // edges.
  uint8_t image[8][8][4];
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      // The colour is white even where alpha is 0, so linear filtering softens the dot's edge
      // without darkening it, and GL_MODULATE yields the particle's own colour.
      image[y][x][0] = image[y][x][1] = image[y][x][2] = 255;
      image[y][x][3] = y < 4 && x < 4 && dot[y][x] == '1' ? 255 : 0;
    }
  particle_texture = next_texture_number++;
  GL_UseTexture(particle_texture);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, rgba_internal_format, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                  image);
  gl.glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  // Just level 0 is uploaded, and GL's default minifying filter needs mipmaps, so without this
  // line the texture would be incomplete.
  gl.glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

void R_TimeRefresh_f() {
  gl.glDrawBuffer(GL_FRONT);
  // Finishing before the clock starts drains earlier commands, and finishing again after the loop
  // makes the time cover completed drawing, not just queued calls.
  gl.glFinish();
  double start = Sys_Seconds();
  for (int i = 0; i < TIMEREFRESH_FRAMES; i++) {
    // The view turns a full circle in steps of 360 / 128 = 2.8125 degrees; step 32 looks along yaw
    // 90.
    r_viewdef.angles[1] = float(i) / TIMEREFRESH_FRAMES * 360;
    R_RenderView();
  }
  gl.glFinish();
  double elapsed = Sys_Seconds() - start;
  Con_PlainMessage("%f seconds (%f fps)\n", elapsed, TIMEREFRESH_FRAMES / elapsed);
  gl.glDrawBuffer(GL_BACK);
  GL_EndRendering();
}

// Produces env0.rgb to env5.rgb: four level views at yaw 0, 90, 180 and 270, then straight up
// (pitch -90) and straight down. Each holds bare RGBA bytes without a header, 256 * 256 * 4 =
// 262144 of them.
void R_EnvMap_f() {
  static uint8_t pixels[ENVMAP_SIZE * ENVMAP_SIZE * 4];
  static const float views[6][2] = {{0, 0}, {0, 90}, {0, 180}, {0, 270}, {-90, 0}, {90, 0}};
  gl.glDrawBuffer(GL_FRONT);
  gl.glReadBuffer(GL_FRONT);
  envmap_active = 1;
  r_viewdef.vrect.x = r_viewdef.vrect.y = 0;
  r_viewdef.vrect.width = r_viewdef.vrect.height = ENVMAP_SIZE;
  for (int i = 0; i < 6; i++) {
    r_viewdef.angles[0] = views[i][0];
    r_viewdef.angles[1] = views[i][1];
    r_viewdef.angles[2] = 0;
    int x, y, w, h;
    GL_BeginRendering(&x, &y, &w, &h);
    R_RenderView();
    // The corner and size read here must match the viewport that R_SetupGL sets while
    // envmap_active is on. Rows arrive bottom first, as GL orders them.
    gl.glReadPixels(0, 0, ENVMAP_SIZE, ENVMAP_SIZE, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    char name[16];
    std::snprintf(name, sizeof name, "env%d.rgb", i);
    COM_WriteFile(name, pixels, int(sizeof pixels));
  }
  envmap_active = 0;
  gl.glDrawBuffer(GL_BACK);
  gl.glReadBuffer(GL_BACK);
  GL_EndRendering();
}
}  // namespace

// Needs a current GL context and loaded entry points, because the particle texture is uploaded
// from here.
void R_Setup() {
  Cmd_AddCommand("timerefresh", R_TimeRefresh_f);
  Cmd_AddCommand("envmap", R_EnvMap_f);
  Cmd_AddCommand("pointfile", R_PointFile_f);
  DeclareCvars();
#if ENGINE_BVDOS
  R_InitFlashCircle();
#endif
  R_AllocParticles();
  R_InitParticleTexture();
#if ENGINE_BVDOS
  // The net graph takes one number ahead of the player block: with the counter at 40 it gets 40
  // and the players start at 41.
  netgraph_texture = next_texture_number;
  player_texture_base = next_texture_number + 1;
  next_texture_number += 1 + BV_PLAYER_TEXTURES;
#else
  // The counter must move past the whole block, or the next texture created would share a player's
  // number. With the counter at 40, slots 0 to 15 own 40 to 55 and the next texture gets 56.
  player_texture_base = next_texture_number;
  next_texture_number += PLAYER_TEXTURES;
#endif
}

// Starts from the identity map and redirects two runs of sixteen entries: 16 to 31 take the top
// colour's row, 96 to 111 the bottom one's. For colours 0x4D, top is 64 and bottom 208, so entry
// 16 becomes 64 and entry 96 becomes 208 + 15 = 223.
void R_BuildPlayerTranslation(int colors, uint8_t translation[256]) {
  int top = colors & 0xF0, bottom = (colors & 15) << 4;
  for (int i = 0; i < 256; i++) translation[i] = uint8_t(i);
  for (int i = 0; i < 16; i++) {
    // Rows from 128 up are taken backwards, so the first entry of the run gets the row's last
    // colour.
    translation[16 + i] = uint8_t(top < 128 ? top + i : top + 15 - i);
    translation[96 + i] = uint8_t(bottom < 128 ? bottom + i : bottom + 15 - i);
  }
}

// The caller must pass a slot inside the reserved block and width * height readable texels;
// neither is checked here.
void R_UploadPlayerSkin(int p, const uint8_t *texels, int width, int height,
                        const uint8_t translation[256]) {
  // The product is formed in 64 bits so that large sizes cannot overflow the test. A 296 x 194
  // skin has 57424 texels and passes; 3 x 3 has 9 and is fatal.
  if (width <= 0 || height <= 0 || (int64_t(width) * height) & 3)
    Sys_Fatal("R_TranslateSkin: s&3");
  GL_UseTexture(player_texture_base + p);
  int limit = gl_max_size ? gl_max_size->integer : 1024;
  int mip = gl_playermip ? gl_playermip->integer : 0;
  // Shifting an int by a negative count or by its full width is undefined, hence the clamp.
  mip = mip < 0 ? 0 : mip > 30 ? 30 : mip;
  // With a limit of 1024 and mip 1 the texture is 256 x 128. A large mip would shift a side down
  // to 0, which the next two lines raise to 1.
  int out_width = (512 < limit ? 512 : limit) >> mip, out_height = (256 < limit ? 256 : limit) >> mip;
  if (out_width < 1) out_width = 1;
  if (out_height < 1) out_height = 1;

  // Static so that the memory is reused between uploads; the contents are rebuilt on each call.
  static std::vector<uint8_t> translated, scaled;
  translated.resize(size_t(width) * size_t(height));
  for (size_t i = 0; i < translated.size(); i++) translated[i] = translation[texels[i]];
  scaled.assign(size_t(out_width) * size_t(out_height), 0);
  GL_ResamplePaletted(translated.data(), width, height, scaled.data(), out_width, out_height);
  // With a shared palette the indexes are uploaded as they are, so the RGBA conversion and the
  // settings below are skipped.
  if (gl_shared_palette_on) {
    GL_UploadPaletted(scaled.data(), out_width, out_height, 0);
    return;
  }
  static std::vector<uint32_t> rgba;
  rgba.resize(scaled.size());
  for (size_t i = 0; i < scaled.size(); i++) rgba[i] = palette_rgba_table[scaled[i]];
  gl.glTexImage2D(GL_TEXTURE_2D, 0, rgb_internal_format, out_width, out_height, 0, GL_RGBA,
                  GL_UNSIGNED_BYTE, rgba.data());
  gl.glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  gl.glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

// The GL build keeps no surface cache.
void D_ResetSurfaceCache() {}
