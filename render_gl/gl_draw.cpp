// 2D drawing through GL: characters from the character-set texture,
// pictures as textures of their own or packed into the scrap, the console
// background with the version stamped in, tiled and filled rectangles, the
// dimmed screen, the loading disc and the crosshair.
#include "render_gl/gl_draw.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "client/sbar.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/fconv.h"
#include "core/files.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/version.h"
#include "core/wad.h"
#include "core/wadformat.h"
#include "core/zone.h"
#include "render_gl/gl_texture.h"
#include "render_gl/gl_vid.h"
#include "render_sw/screen.h"
#include "render_sw/vid.h"

uint8_t menuplyr_pixels[MENUPLYR_BYTES];
int char_texture, crosshair_texture, player_preview_texture;

namespace {
enum { CONCHARS_SIZE = 128 * 128, WAD_PIC_SCRAP_LIMIT = 64, DISC_SIZE = 24 };
constexpr double kGLVersion = 1.00;

// Draw_CachePic hands out the address of the inner record as a pic pointer, so gl_pic has to keep
// the layout of pic: width, height, then the texture record where the pixels would start.
struct cached_pic {
  char name[CACHED_PIC_NAME_SIZE];
  gl_pic pic;
};

struct draw_state {
  cached_pic cached[MAX_CACHED_PICS];
  int cached_count;
  gl_pic conback;
  const pic *disc, *backtile;
  int pics_made, pic_texels;
  // Wad pictures already made textures: their first pixels hold the
  // texture record now, so they are not made again.
  std::vector<const pic *> wad_pics;
  // Points at the wad lump itself, not a copy. StampVersion reads it, so Draw_Setup sets it before
  // it calls LoadConback.
  const uint8_t *conchars;
};
draw_state D;

// The dotted cross: colour 254 on a transparent 8 x 8 cell.
void BuildCrosshair(uint8_t texels[64]) {
  std::memset(texels, 255, 64);
  // Only even positions are set, so the texel at row 3, column 3, where the two arms meet, stays
  // transparent.
  for (int row : {0, 2, 4, 6}) texels[row * 8 + 3] = 254;
  for (int column : {0, 2, 4, 6}) texels[3 * 8 + column] = 254;
}

// The version text stamped into the console background's pixels: each
// character-set pixel that is not transparent becomes its index + 96.
void StampVersion(uint8_t *pixels, int width) {
  char text[32];
  Com_sprintf(text, sizeof text, "(gl %4.2f) %4.2f", kGLVersion, kEngineVersion);
  int length = int(std::strlen(text));
  for (int i = 0; i < length; i++) {
    int code = static_cast<uint8_t>(text[i]);
    // The text is right-aligned to end just before column 309: with 14 characters the first cell
    // starts at 309 - 112 = 197 and the last at 301. Characters that would start left of the
    // picture are skipped.
    int x = 309 - 8 * length + 8 * i;
    if (x < 0) continue;
    const uint8_t *cell = D.conchars + (code >> 4) * 1024 + (code & 15) * 8;
    for (int r = 0; r < 8; r++)
      for (int c = 0; c < 8; c++) {
        uint8_t p = cell[r * 128 + c];
        if (p != 0 && p != 255) pixels[(186 + r) * width + x + c] = uint8_t(p + 96);
      }
  }
}

void LoadConback() {
  // The file is needed only until its texture is uploaded; this mark gives the hunk space back at
  // the end.
  int mark = Hunk_TakeHighMark();
  uint8_t *data = COM_LoadTemporary("gfx/conback.lmp");
  if (!data) Sys_Fatal("Couldn't load gfx/conback.lmp");
  int64_t length = last_file_size;
  auto *header = reinterpret_cast<pic_header *>(data);
  // Checked before the swap, which already touches the header's bytes.
  if (length < PIC_HEADER_SIZE) Sys_Fatal("Couldn't load gfx/conback.lmp");
  W_SwapPicHeader(header);
  // The version goes at row 186 of a 320-wide picture.
  if (header->width < 320 || header->height < 200 ||
      PIC_HEADER_SIZE + int64_t(header->width) * header->height > length)
    Sys_Fatal("Draw_Setup: gfx/conback.lmp is too small");
  uint8_t *pixels = data + PIC_HEADER_SIZE;
  // Changes the loaded pixels in place, so it has to come before the upload.
  StampVersion(pixels, header->width);
  D.conback.gl.texnum =
      GL_LoadTexture("conback", header->width, header->height, pixels, 0, 0);
  D.conback.gl.sl = D.conback.gl.tl = 0;
  D.conback.gl.sh = D.conback.gl.th = 1;
  // PicQuad sizes its quad from these two fields, so the background is stretched over the screen
  // whatever the size of the file's picture.
  D.conback.width = vid.width;
  D.conback.height = vid.height;
  Hunk_FreeToHighMark(mark);
}

// Corners run top left, top right, bottom right, bottom left, with y growing downwards. The caller
// has already bound the texture and set the colour.
void Quad(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1) {
  gl.glBegin(GL_QUADS);
  gl.glTexCoord2f(s0, t0);
  gl.glVertex2f(x0, y0);
  gl.glTexCoord2f(s1, t0);
  gl.glVertex2f(x1, y0);
  gl.glTexCoord2f(s1, t1);
  gl.glVertex2f(x1, y1);
  gl.glTexCoord2f(s0, t1);
  gl.glVertex2f(x0, y1);
  gl.glEnd();
}

// The size comes from the picture and the texture range from its record, so a piece of the scrap
// and a texture of its own are drawn the same way.
void PicQuad(int x, int y, const pic *p) {
  const pic_gldata &g = PicGL(p);
  GL_UseTexture(g.texnum);
  Quad(float(x), float(y), float(x + p->width), float(y + p->height), g.sl, g.tl, g.sh, g.th);
}

// Small wad pictures are only copied into scrap memory when they are loaded. This brings the
// changed blocks to GL, so it runs before a picture that may lie there is drawn.
void CommitScrap() {
  if (scrap_changed) Scrap_Commit();
}
}  // namespace

void Draw_Setup() {
  D = draw_state{};
  gl_nobind = Cvar_Declare("gl_nobind", "0", 0);
  gl_max_size = Cvar_Declare("gl_max_size", "1024", 0);
  gl_picmip = Cvar_Declare("gl_picmip", "0", 0);
  const char *renderer = gl_renderer ? gl_renderer : "";
  // A zero result means the name begins with 3dfx. Those cards take textures of at most 256 texels
  // a side, except the Voodoo4 and Voodoo5. The limit must be in place before the first texture is
  // loaded below.
  if ((Str_DiffersNoCaseN(renderer, "3dfx", 4) == 0 || std::strstr(renderer, "Glide")) &&
      !std::strstr(renderer, "Voodoo4") && !std::strstr(renderer, "Voodoo5"))
    Cvar_Assign("gl_max_size", "256");

  if (W_GetLumpinfo("conchars")->size < CONCHARS_SIZE)
    Sys_Fatal("Draw_Setup: conchars is smaller than %d bytes", CONCHARS_SIZE);
  auto *conchars = static_cast<uint8_t *>(W_LumpByName("conchars"));
  // Index 0 is the background of the characters and 255 the transparent index. The lump is changed
  // in place, so the texture and StampVersion both see the result.
  for (int i = 0; i < CONCHARS_SIZE; i++)
    if (conchars[i] == 0) conchars[i] = 255;
  D.conchars = conchars;
  char_texture = GL_LoadTexture("charset", 128, 128, conchars, 0, 1);

  uint8_t cross[64];
  BuildCrosshair(cross);
  crosshair_texture = GL_LoadTexture("crosshair", 8, 8, cross, 0, 1);
  // These calls act on whichever texture is bound, so they rely on GL_LoadTexture leaving the
  // crosshair bound.
  gl.glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

  LoadConback();

  player_preview_texture = next_texture_number++;
  // The scrap's textures need consecutive numbers, because Draw_WadPic finds one as base + block.
  // They are reserved before the first wad picture is loaded.
  scrap_texture_base = next_texture_number;
  next_texture_number += SCRAP_BLOCKS;

  D.disc = Draw_WadPic("disc");
  D.backtile = Draw_WadPic("backtile");
}

// Turns a wad lump into a drawable picture in place: the pixels go to a texture or the scrap, then
// the texture record replaces the first of them. A second call for the same lump returns at once,
// before the record could be taken for pixels.
pic *Draw_WadPic(const char *name) {
  wad_lumpinfo *info = W_GetLumpinfo(name);
  auto *p = static_cast<pic *>(W_LumpByName(name));
  if (std::find(D.wad_pics.begin(), D.wad_pics.end(), p) != D.wad_pics.end()) return p;
  // The texture record is written over the first pixels once they are
  // uploaded, so the lump must hold the pixels and the record.
  int64_t pixels = int64_t(info->size) - PIC_HEADER_SIZE;
  if (p->width < 0 || p->height < 0 || int64_t(p->width) * p->height > pixels ||
      pixels < int64_t(sizeof(pic_gldata)))
    Sys_Fatal("Draw_WadPic: %s is not a picture", name);
  pic_gldata g;
  // A side of 64 or more earns a texture of its own; 63 x 63 still goes into the scrap.
  if (p->width >= WAD_PIC_SCRAP_LIMIT || p->height >= WAD_PIC_SCRAP_LIMIT) {
    g.texnum = GL_LoadPicTexture(p);
    g.sl = g.tl = 0;
    g.sh = g.th = 1;
  } else {
    int x, y;
    int block = Scrap_AllocBlock(p->width, p->height, &x, &y);
    for (int r = 0; r < p->height; r++)
      std::memcpy(&scrap_blocks[block][(y + r) * SCRAP_SIZE + x], p->data + r * p->width,
                  size_t(p->width));
    scrap_changed = 1;
    g.texnum = scrap_texture_base + block;
    // The range is drawn in by a hundredth of a texel at each edge so that sampling does not reach
    // the neighbours in the block. At x = 16 and width 24 it runs from 16.01 / 256 to 39.99 / 256.
    g.sl = (float(x) + 0.01f) / 256;
    g.sh = (float(x + p->width) - 0.01f) / 256;
    g.tl = (float(y) + 0.01f) / 256;
    g.th = (float(y + p->height) - 0.01f) / 256;
  }
  D.pics_made++;
  D.pic_texels += p->width * p->height;
  // Must follow the upload or the scrap copy, as it destroys the first pixels.
  std::memcpy(p->data, &g, sizeof g);
  D.wad_pics.push_back(p);
  return p;
}

// Loads a picture file once per path and returns the same record afterwards. Records sit in a
// fixed array and are not moved, so callers may keep the pointer until Draw_Setup clears the
// state.
pic *Draw_CachePic(const char *path) {
  if (std::strlen(path) >= CACHED_PIC_NAME_SIZE) Sys_Fatal("Draw_CachePic: %s is too long", path);
  for (int i = 0; i < D.cached_count; i++)
    if (std::strcmp(D.cached[i].name, path) == 0) return reinterpret_cast<pic *>(&D.cached[i].pic);
  if (D.cached_count == MAX_CACHED_PICS) Sys_Fatal("menu_numcachepics == MAX_CACHED_PICS");
  cached_pic *entry = &D.cached[D.cached_count++];
  std::strcpy(entry->name, path);

  int mark = Hunk_TakeHighMark();
  uint8_t *data = COM_LoadTemporary(path);
  int64_t length = last_file_size;
  auto *file = reinterpret_cast<pic *>(data);
  bool ok = data && length >= PIC_HEADER_SIZE;
  if (ok) {
    W_SwapPicHeader(reinterpret_cast<pic_header *>(data));
    ok = file->width >= 0 && file->height >= 0 &&
         PIC_HEADER_SIZE + int64_t(file->width) * file->height <= length;
  }
  if (!ok) {
    // Takes the new entry back, so that no name without a texture stays in the cache.
    D.cached_count--;
    Sys_Fatal("Draw_CachePic: failed to load %s", path);
  }
  // Only the texture outlives this call, but Draw_TransPicRemap needs the palette indices to
  // recolour this picture, so they are kept aside.
  if (std::strcmp(path, "gfx/menuplyr.lmp") == 0) {
    int64_t n = int64_t(file->width) * file->height;
    std::memcpy(menuplyr_pixels, file->data, size_t(n < MENUPLYR_BYTES ? n : MENUPLYR_BYTES));
  }
  entry->pic.width = file->width;
  entry->pic.height = file->height;
  entry->pic.gl.texnum = GL_LoadPicTexture(file);
  entry->pic.gl.sl = entry->pic.gl.tl = 0;
  entry->pic.gl.sh = entry->pic.gl.th = 1;
  Hunk_FreeToHighMark(mark);
  return reinterpret_cast<pic *>(&entry->pic);
}

void Draw_CharCell(int x, int y, int code) {
  // Blanks, and cells wholly above the screen, cost no GL calls; a cell at y = -7 still shows its
  // last row.
  if (code == 32 || y <= -8) return;
  code &= 255;
  int row = code >> 4, column = code & 15;
  GL_UseTexture(char_texture);
  // Texture coordinates are sixteenths of the set: '+' (43) is row 2, column 11, so s = 0.6875 and
  // t = 0.125.
  float s = float(column) / 16, t = float(row) / 16, size = 1.0f / 16;
  Quad(float(x), float(y), float(x + 8), float(y + 8), s, t, s + size, t + size);
}

// Does not wrap or interpret control characters: a newline is drawn as a glyph and moves on 8
// pixels like the rest.
void Draw_Text(int x, int y, const char *text) {
  for (; *text; text++, x += 8) Draw_CharCell(x, y, static_cast<uint8_t>(*text));
}

void Draw_Pic(int x, int y, const pic *p) {
  CommitScrap();
  gl.glColor4f(1, 1, 1, 1);
  PicQuad(x, y, p);
}

void Draw_TransPic(int x, int y, const pic *p) {
  // The sums are made in 64 bits so that a huge coordinate cannot overflow and pass the test.
  if (x < 0 || y < 0 || int64_t(x) + p->width > vid.width || int64_t(y) + p->height > vid.height)
    Sys_Fatal("Draw_TransPic: bad coordinates");
  Draw_Pic(x, y, p);
}

void Draw_SubPic(int x, int y, const pic *p, int sx, int sy, int w, int h) {
  // The rectangle stays inside the picture.
  if (sx < 0) w += sx, x -= sx, sx = 0;
  // The offset is cleared last because both other steps read it: sy = -4, h = 20, y = 100 become h
  // = 16, y = 104, sy = 0.
  if (sy < 0) h += sy, y -= sy, sy = 0;
  if (w > p->width - sx) w = p->width - sx;
  if (h > p->height - sy) h = p->height - sy;
  // Also catches a picture of zero width or height, which the divisions below could not take.
  if (w <= 0 || h <= 0) return;
  CommitScrap();
  gl.glColor4f(1, 1, 1, 1);
  const pic_gldata &g = PicGL(p);
  GL_UseTexture(g.texnum);
  // Texture distance per picture pixel, measured within the picture's own range, so that it holds
  // for scrap pieces too.
  const float ds = (g.sh - g.sl) / float(p->width), dt = (g.th - g.tl) / float(p->height);
  Quad(float(x), float(y), float(x + w), float(y + h), g.sl + ds * float(sx), g.tl + dt * float(sy),
       g.sl + ds * float(sx + w), g.tl + dt * float(sy + h));
}

void Draw_BlendPic(int x, int y, const pic *p, float alpha) {
  CommitScrap();
  // The alpha test would drop texels once the fade takes their alpha below its threshold, so
  // blending replaces it here. Both are put back for the drawing that follows.
  gl.glDisable(GL_ALPHA_TEST);
  gl.glEnable(GL_BLEND);
  gl.glCullFace(GL_FRONT);
  gl.glColor4f(1, 1, 1, alpha);
  PicQuad(x, y, p);
  gl.glColor4f(1, 1, 1, 1);
  gl.glEnable(GL_ALPHA_TEST);
  gl.glDisable(GL_BLEND);
}

// Slides the full-height background down so that its lower edge is at lines. On a 480-line screen
// it is blended up to 360 lines: 150 lines give alpha 1.2 * 150 / 360 = 0.5, and from 300 on it is
// opaque.
void Draw_ConBackdrop(int lines) {
  int h = vid.height;
  const pic *backdrop = reinterpret_cast<const pic *>(&D.conback);
  if (lines > h * 3 / 4)
    Draw_Pic(0, lines - h, backdrop);
  else
    Draw_BlendPic(0, lines - h, backdrop, 1.2f * float(lines) / float(h * 3 / 4));
}

// The pixels come from menuplyr_pixels, not from p, which gives only the size. Draw_CachePic must
// therefore have loaded gfx/menuplyr.lmp first, and p should be that picture.
void Draw_TransPicRemap(int x, int y, const pic *p, const uint8_t *translation) {
  static uint32_t image[64 * 64];
  for (int v = 0; v < 64; v++) {
    int64_t row = (int64_t(v) * p->height) >> 6;
    for (int u = 0; u < 64; u++) {
      int64_t at = row * p->width + ((int64_t(u) * p->width) >> 6);
      // Texels beyond the 64 x 64 kept of the picture count as transparent.
      int index = at >= 0 && at < MENUPLYR_BYTES ? menuplyr_pixels[at] : 255;
      // Transparency is decided on the index before translation, so no colour table can make the
      // background solid. In little-endian RGBA, 255u has alpha 0.
      image[v * 64 + u] = index == 255 ? 255u : palette_rgba_table[translation[index]];
    }
  }
  // The texture is uploaded anew at each call, since the translation may differ from the last one.
  GL_UseTexture(player_preview_texture);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, rgba_internal_format, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                  image);
  gl.glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.glColor3f(1, 1, 1);
  Quad(float(x), float(y), float(x + p->width), float(y + p->height), 0, 0, 1, 1);
}

void Draw_TileRect(int x, int y, int w, int h) {
  gl.glColor3f(1, 1, 1);
  GL_UseTexture(PicGL(D.backtile).texnum);
  // Coordinates follow the screen position, 64 pixels to a tile, so adjoining rectangles match up.
  // They pass 1 (x = 320 gives 5) and need a repeating texture, which a scrap piece could not
  // provide.
  Quad(float(x), float(y), float(x + w), float(y + h), float(x) / 64, float(y) / 64,
       float(x + w) / 64, float(y + h) / 64);
}

void Draw_Fill(int x, int y, int w, int h, int c) {
  const uint8_t *rgb = host_basepal + (c & 255) * 3;
  // With texturing left on, the bound texture would affect the fill; it is turned on again because
  // the other drawing calls expect it.
  gl.glDisable(GL_TEXTURE_2D);
  gl.glColor3f(rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f);
  gl.glBegin(GL_QUADS);
  gl.glVertex2f(float(x), float(y));
  gl.glVertex2f(float(x + w), float(y));
  gl.glVertex2f(float(x + w), float(y + h));
  gl.glVertex2f(float(x), float(y + h));
  gl.glEnd();
  gl.glColor3f(1, 1, 1);
  gl.glEnable(GL_TEXTURE_2D);
}

void Draw_DimScreen() {
  gl.glEnable(GL_BLEND);
  gl.glDisable(GL_TEXTURE_2D);
  // Black at 0.8 leaves a fifth of each colour: 200 becomes 40.
  gl.glColor4f(0, 0, 0, 0.8f);
  gl.glBegin(GL_QUADS);
  gl.glVertex2f(0, 0);
  gl.glVertex2f(float(vid.width), 0);
  gl.glVertex2f(float(vid.width), float(vid.height));
  gl.glVertex2f(0, float(vid.height));
  gl.glEnd();
  gl.glColor4f(1, 1, 1, 1);
  gl.glEnable(GL_TEXTURE_2D);
  gl.glDisable(GL_BLEND);
  // The status bar was darkened with the rest and has to be drawn again.
  Sbar_MarkDirty();
}

void Draw_DiscOn() {
  if (!D.disc || !gl.glDrawBuffer) return;  // files are read with no context too
  // Drawn straight to the front buffer so that the disc shows during a load, without waiting for a
  // buffer swap. Later drawing must go to the back buffer again.
  gl.glDrawBuffer(GL_FRONT);
  Draw_Pic(vid.width - DISC_SIZE, 0, D.disc);
  gl.glDrawBuffer(GL_BACK);
}

// The disc goes with the next frame, which redraws the whole screen.
void Draw_DiscOff() {}

void Draw_Crosshair() {
  const pixelrect &v = scr_vrect;
  float kind = Cvar_FloatByName("crosshair");
  float crossx = Cvar_FloatByName("cl_crossx"), crossy = Cvar_FloatByName("cl_crossy");
  if (kind == 0) return;
  if (kind == 2) {
    // The 8 texels are drawn over 16 pixels, so the cross's centre, texel 3, covers cx + 2 to cx +
    // 4. Subtracting 3 puts its middle on the centre of the view.
    int cx = Float_TruncToInt(float(v.x + v.width / 2 - 3) + crossx);
    int cy = Float_TruncToInt(float(v.y + v.height / 2 - 3) + crossy);
    // Modulation lets the chosen colour tint the texture; replace mode, set again below, would
    // ignore it.
    gl.glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    int color = Float_TruncToInt(Cvar_FloatByName("crosshaircolor")) & 255;
    gl.glColor4ubv(reinterpret_cast<const GLubyte *>(&palette_rgba_table[color]));
    GL_UseTexture(crosshair_texture);
    Quad(float(cx - 4), float(cy - 4), float(cx + 12), float(cy + 12), 0, 0, 1, 1);
    gl.glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    return;
  }
  // Any other non-zero kind draws a plus sign, moved by half its 8-pixel cell to centre it.
  Draw_CharCell(Float_TruncToInt(float(v.x + v.width / 2 - 4) + crossx),
                Float_TruncToInt(float(v.y + v.height / 2 - 4) + crossy), '+');
}

// Sets the state the 2D calls above count on, so it runs before them in a frame. One unit is one
// pixel of vid, with the origin at the top left, and the viewport scales that to the window.
void GL_Setup2D() {
  int x, y, w, h;
  GL_BeginRendering(&x, &y, &w, &h);
  gl.glViewport(x, y, w, h);
  gl.glMatrixMode(GL_PROJECTION);
  gl.glLoadIdentity();
  gl.glOrtho(0, vid.width, vid.height, 0, -99999, 99999);
  gl.glMatrixMode(GL_MODELVIEW);
  gl.glLoadIdentity();
  gl.glDisable(GL_DEPTH_TEST);
  gl.glDisable(GL_CULL_FACE);
  gl.glDisable(GL_BLEND);
  // Discards transparent texels, which is how characters and pictures get their holes while
  // blending is off.
  gl.glEnable(GL_ALPHA_TEST);
  gl.glColor4f(1, 1, 1, 1);
}
