// The internet client's own parts of the GL renderer: player skin textures
// built from the players' own skins and colours, the glow circle of
// coloured lights, the wobble of surfaces seen across a water surface and
// the network graph.
#include "render_gl/gl_bv.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "bvclient/bv_ents.h"
#include "bvclient/info.h"
#include "bvclient/skin.h"
#include "core/common.h"
#include "client/menu.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/sys.h"
#include "render_gl/gl_render.h"
#include "render_gl/gl_scene.h"
#include "render_gl/gl_surf.h"
#include "render_gl/gl_texture.h"
#include "render_gl/gl_vid.h"
#include "render_sw/draw.h"
#include "render_sw/r_client.h"
#include "render_sw/render.h"
#include "render_sw/screen.h"
#include "sim/model.h"
#include "sim/world.h"

int netgraph_texture;
float flash_circle_sin[FLASH_CIRCLE_POINTS], flash_circle_cos[FLASH_CIRCLE_POINTS];

void R_InitFlashCircle() {
  for (int i = 16; i >= 0; i--) {
    float a = static_cast<float>(i * 0.0625 * M_PI * 2);
    flash_circle_sin[16 - i] = std::sin(a);
    flash_circle_cos[16 - i] = std::cos(a);
  }
}

// ---- player skins ----------------------------------------------------------

namespace {

enum {
  SKIN_AREA_WIDTH = 296,  // the part of a skin the player model maps
  SKIN_AREA_HEIGHT = 194,
  SKIN_PICTURE_STRIDE = 320,
  PLAYER_SKIN_OUT_WIDTH = 512,
  PLAYER_SKIN_OUT_HEIGHT = 256,
};

// Top and bottom colours 0..13 shift the two colour rows of the palette.
void BuildTranslation(int topcolor, int bottomcolor, uint8_t translation[256]) {
  auto row = [](int colour) { return (colour < 0 ? 0 : colour > 13 ? 13 : colour) * 16; };
  int top = row(topcolor), bottom = row(bottomcolor);
  for (int i = 0; i < 256; i++) translation[i] = static_cast<uint8_t>(i);
  for (int i = 0; i < 16; i++) {
    translation[16 + i] = static_cast<uint8_t>(top < 128 ? top + i : top + 15 - i);
    translation[96 + i] = static_cast<uint8_t>(bottom < 128 ? bottom + i : bottom + 15 - i);
  }
}

}  // namespace

void R_TranslateSkin(int p) {
  GL_EndMultitexture();
  if (p < 0 || p >= MAX_CLIENTS) return;
  playerslot *slot = &cl.players[p];
  if (!slot->name[0]) return;

  // A skin record that no longer names the player's skin is looked up
  // again below.
  if (slot->skin) {
    char wanted[128];
    COM_DropExtension(InfoStr_Get(slot->userinfo, "skin"), wanted, sizeof wanted);
    if (Str_DiffersNoCase(wanted, slot->skin->name)) slot->skin = nullptr;
  }

  if (slot->topcolor == slot->skin_topcolor && slot->bottomcolor == slot->skin_bottomcolor && slot->skin)
    return;
  slot->skin_topcolor = slot->topcolor;
  slot->skin_bottomcolor = slot->bottomcolor;
  uint8_t translation[256];
  BuildTranslation(slot->topcolor, slot->bottomcolor, translation);

  if (!slot->skin) Skin_Lookup(p);
  const uint8_t *source = nullptr;
  int stride = SKIN_PICTURE_STRIDE;
  if (slot->skin) source = Skin_Cache(slot->skin);
  if (!source) {
    // The player model's own skin, as its loader kept it.
    source = player_model_skin;
    stride = SKIN_AREA_WIDTH;
  }

  if (sys_dedicated) return;  // no GL to upload to
  GL_UseTexture(player_texture_base + p);
  int limit = gl_max_size ? gl_max_size->integer : PLAYER_SKIN_OUT_WIDTH;
  int mip = gl_playermip ? gl_playermip->integer : 0;
  mip = mip < 0 ? 0 : mip > 30 ? 30 : mip;
  int width = (PLAYER_SKIN_OUT_WIDTH < limit ? PLAYER_SKIN_OUT_WIDTH : limit) >> mip;
  int height = (PLAYER_SKIN_OUT_HEIGHT < limit ? PLAYER_SKIN_OUT_HEIGHT : limit) >> mip;
  if (width < 1) width = 1;
  if (height < 1) height = 1;

  static uint8_t indices[PLAYER_SKIN_OUT_WIDTH * PLAYER_SKIN_OUT_HEIGHT];
  static uint32_t rgba[PLAYER_SKIN_OUT_WIDTH * PLAYER_SKIN_OUT_HEIGHT];
  std::memset(indices, 0, sizeof indices);
  uint32_t step = static_cast<uint32_t>(SKIN_AREA_WIDTH * 65536 / width);
  for (int y = 0; y < height; y++) {
    const uint8_t *row = source + (y * SKIN_AREA_HEIGHT / height) * stride;
    uint32_t frac = step >> 1;
    for (int x = 0; x < width; x++, frac += step) {
      uint8_t index = translation[row[frac >> 16]];
      indices[y * width + x] = index;
      rgba[y * width + x] = palette_rgba_table[index];
    }
  }
  if (gl_shared_palette_on) {
    GL_UploadPaletted(indices, width, height, 0);
    return;
  }
  gl.glTexImage2D(GL_TEXTURE_2D, 0, rgb_internal_format, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  gl.glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  gl.glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

// ---- surfaces across the water line ------------------------------------------

bool R_AcrossWaterLine(int flags) {
  if (flags & SURF_NOT_CURRENT_MAP) return false;
  bool eye_in_air = r_viewleaf && r_viewleaf->contents == CONT_EMPTY;
  return eye_in_air == ((flags & SURF_UNDERWATER) != 0);
}

namespace {

// One fan over the polygon, each vertex wobbled and given the texture
// coordinates that start at coord.
void WobbleFan(const gl_poly *p, int coord) {
  GL_EndMultitexture();
  gl.glBegin(GL_TRIANGLE_FAN);
  const float *v = p->verts[0];
  for (int i = 0; i < p->numverts; i++, v += GL_VERTEXSIZE) {
    gl.glTexCoord2f(v[coord], v[coord + 1]);
    vec_xyz moved;
    R_WobbledPosition(v, moved);
    gl.glVertex3fv(moved);
  }
  gl.glEnd();
}

}  // namespace

void R_WobbledPosition(const float *v, float out[3]) {
  float t = static_cast<float>(host_realclock);
  float wz = std::sin(0.05f * v[2] + t);
  out[0] = v[0] + 8 * std::sin(0.05f * v[1] + t) * wz;
  out[1] = v[1] + 8 * std::sin(0.05f * v[0] + t) * wz;
  out[2] = v[2];
}

void GL_DrawWobblePoly(const gl_poly *p) { WobbleFan(p, 3); }
void GL_DrawWobbleLightmapPoly(const gl_poly *p) { WobbleFan(p, 5); }

// ---- network graph ---------------------------------------------------------------

void R_FillNetGraph(const int32_t ring[256], int outgoing_sequence, uint8_t image[32][256]) {
  enum { CHOKED = 10000, LOST = 9999, INVALID = 9998 };
  for (int x = 0; x < 256; x++) {
    int32_t v = ring[(outgoing_sequence - x) & 255];
    int colour, height;
    switch (v) {
      case CHOKED: colour = 111, height = 32; break;
      case LOST: colour = 79, height = 32; break;
      case INVALID: colour = 208, height = 32; break;
      default: colour = 254, height = v < 0 ? 0 : v > 32 ? 32 : v; break;
    }
    int column = 255 - x;
    for (int i = 0; i < 32; i++) image[31 - i][column] = i < height && !(i & 1) ? static_cast<uint8_t>(colour) : 255;
  }
}

void R_DrawNetGraph() {
  int loss = CL_CalcNet();
  static uint8_t image[32][256];
  static uint32_t rgba[32][256];
  R_FillNetGraph(packet_latency, cls.netchan.outgoing_sequence, image);
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 256; x++) rgba[y][x] = palette_rgba_table[image[y][x]];

  int y = vid.height - scr_sbar_lines - 57;
  Menu_PutTextBox(-((vid.width - 320) >> 1), y, 32, 5);
  char text[32];
  std::snprintf(text, sizeof text, "%3i%% packet loss", loss);
  Draw_Text(8, y + 8, text);

  GL_UseTexture(netgraph_texture);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, rgba_internal_format, 256, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  gl.glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  gl.glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.glColor3f(1, 1, 1);
  float top = static_cast<float>(y + 16), bottom = static_cast<float>(y + 48);
  gl.glBegin(GL_QUADS);
  gl.glTexCoord2f(0, 0);
  gl.glVertex2f(8, top);
  gl.glTexCoord2f(1, 0);
  gl.glVertex2f(264, top);
  gl.glTexCoord2f(1, 1);
  gl.glVertex2f(264, bottom);
  gl.glTexCoord2f(0, 1);
  gl.glVertex2f(8, bottom);
  gl.glEnd();
}

// ---- the client's calls ------------------------------------------------------------

// A player's colours or skin changed.
void CL_BuildTranslation(int slot) { R_TranslateSkin(slot); }

// A static entity is drawn where the leaves that hold it are visible.
void CL_LinkStaticEntity(render_entity *ent) { R_AttachEfrags(ent); }

// The renderer is never rebuilt: "r_restart" is there and does nothing.
void CL_RegisterRendererCommands() {
  Cmd_AddCommand("r_restart", [] {});
}
