// 2D drawing into the frame of vid: the console font, pictures, the
// console background with the version, rectangles, the backtile, the
// dimmed screen, the crosshair, the loading disc, and the picture cache.
#include "render_sw/draw.h"

#include <cstdint>
#include <cstring>

#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/fconv.h"
#include "core/files.h"
#include "core/sys.h"
#include "core/version.h"
#include "core/wad.h"
#include "core/zone.h"
#include "render_sw/screen.h"
#include "render_sw/vid.h"
#include "sound/sound.h"

namespace {
// Writes 8-bit palette indices into the video buffers: pictures, fills and tiles go to vid.buffer,
// while characters, dots and the console backdrop go to vid.con_buffer. Draw_Setup must run first,
// as it fills D with the font, disc and backtile and checks their sizes, which the drawing loops
// then rely on. Pictures named by path come through Draw_CachePic, which reloads them when the
// cache has dropped them. Many of the drawing calls report to draw_recorder before they clip or
// check, so a recorder sees the request and not the pixels that result.
enum { CONCHARS_SIZE = 128 * 128, DISC_SIZE = 24 };

// The name keeps its slot until Draw_Setup runs again, even when the cached data behind the handle
// has been dropped.
struct cached_pic {
  char name[CACHED_PIC_NAME_SIZE];
  cache_handle cache;
};

struct draw_state {
  const uint8_t *conchars;
  const pic *disc;
  const pic *backtile;
  cached_pic cached[MAX_CACHED_PICS];
  int cached_count;
};
draw_state D;

// Does nothing while no recorder is set. What a, b and c hold depends on op: a size for TileRect,
// a character code for CharCell.
void Record(const char *op, int x, int y, int a = 0, int b = 0, int c = 0, const pic *p = nullptr,
            const char *name = nullptr) {
  if (draw_recorder) draw_recorder(draw_call{op, x, y, a, b, c, p, name});
}

// Makes no bounds check; callers clip or refuse the coordinates first.
uint8_t *FramePixel(int x, int y) { return vid.buffer + y * vid.row_stride + x; }

// The sums are made in 64 bits so that a huge x or y cannot overflow and pass the test.
bool PicFits(int x, int y, const pic *p) {
  return x >= 0 && y >= 0 && int64_t(x) + p->width <= vid.width &&
         int64_t(y) + p->height <= vid.height;
}

// A picture drawn with index 255 left out, each other index through the
// translation when one is given.
void DrawTransparent(int x, int y, const pic *p, const uint8_t *translation) {
  if (!PicFits(x, y, p)) Sys_Fatal("Draw_TransPic: bad coordinates");
  const uint8_t *source = p->data;
  for (int r = 0; r < p->height; r++, source += p->width) {
    uint8_t *dest = FramePixel(x, y + r);
    for (int c = 0; c < p->width; c++) {
      uint8_t v = source[c];
      if (v != 255) dest[c] = translation ? translation[v] : v;
    }
  }
}

// One character of the font stamped into the console backdrop picture:
// each font pixel p becomes 96 + p.
void StampCharacter(pic *backdrop, int x, int y, int code) {
  // The font is 128 pixels wide with 16 characters to a row, so a row of characters takes 1024
  // bytes. Code 0x41 starts at 4 * 1024 + 1 * 8 = 4104.
  const uint8_t *cell = D.conchars + (code >> 4) * 1024 + (code & 15) * 8;
  for (int r = 0; r < 8; r++)
    for (int c = 0; c < 8; c++)
      if (uint8_t p = cell[r * 128 + c])
        backdrop->data[(y + r) * backdrop->width + x + c] = uint8_t(96 + p);
}
void PutCharCell(int x, int y, int code);
}  // namespace

void (*draw_recorder)(const draw_call &call);

void Draw_Setup() {
  D = draw_state{};  // memory was set up again: every cached handle is gone
  // PutCharCell reads the font without checks; the last pixel of code 255 is byte 16383, just
  // inside the size demanded here.
  if (W_GetLumpinfo("conchars")->size < CONCHARS_SIZE)
    Sys_Fatal("Draw_Setup: conchars is smaller than %d bytes", CONCHARS_SIZE);
  D.conchars = static_cast<const uint8_t *>(W_LumpByName("conchars"));
  D.disc = Draw_WadPic("disc");
  if (D.disc->width < DISC_SIZE || D.disc->height < DISC_SIZE)
    Sys_Fatal("Draw_Setup: disc is smaller than %d x %d", DISC_SIZE, DISC_SIZE);
  D.backtile = Draw_WadPic("backtile");
  // Draw_TileRect takes remainders by both dimensions, so neither may be zero.
  if (D.backtile->width <= 0 || D.backtile->height <= 0)
    Sys_Fatal("Draw_Setup: backtile is empty");
}

pic *Draw_WadPic(const char *name) {
  auto *p = static_cast<pic *>(W_LumpByName(name));
  Record("WadPic", 0, 0, 0, 0, 0, p, name);
  return p;
}

pic *Draw_CachePic(const char *path) {
  // A name of exactly CACHED_PIC_NAME_SIZE characters is refused too, which leaves room for the
  // terminator that strcpy writes.
  if (std::strlen(path) >= CACHED_PIC_NAME_SIZE) Sys_Fatal("Draw_CachePic: %s is too long", path);
  cached_pic *entry = nullptr;
  for (int i = 0; i < D.cached_count && !entry; i++)
    if (std::strcmp(D.cached[i].name, path) == 0) entry = &D.cached[i];
  if (!entry) {
    // Slots are not given back one by one, so the limit counts the different paths asked for since
    // Draw_Setup.
    if (D.cached_count == MAX_CACHED_PICS) Sys_Fatal("menu_numcachepics == MAX_CACHED_PICS");
    entry = &D.cached[D.cached_count++];
    std::strcpy(entry->name, path);
  }
  // An empty result for a known name means its data was dropped; the load below then refills the
  // same slot.
  if (void *data = Cache_Lookup(&entry->cache)) {
    Record("CachePic", 0, 0, 0, 0, 0, static_cast<pic *>(data), path);
    return static_cast<pic *>(data);
  }

  COM_LoadIntoCache(path, &entry->cache);
  auto *p = static_cast<pic *>(entry->cache.data);
  // Taken right after the load, before another file can change last_file_size.
  int64_t length = last_file_size;
  if (!p || length < PIC_HEADER_SIZE) Sys_Fatal("Draw_CachePic: failed to load %s", path);
  // Done only for freshly loaded data; a picture found in the cache has had its header converted
  // already.
  W_SwapPicHeader(reinterpret_cast<pic_header *>(p));
  // The pixel count is worked out in 64 bits and must fit the file, so loops over width and height
  // stay inside the loaded data.
  if (p->width < 0 || p->height < 0 ||
      PIC_HEADER_SIZE + int64_t(p->width) * int64_t(p->height) > length) {
    Cache_Free(&entry->cache);
    Sys_Fatal("Draw_CachePic: failed to load %s", path);
  }
  Record("CachePic", 0, 0, 0, 0, 0, p, path);
  return p;
}

void Draw_CharCell(int x, int y, int code) {
  Record("CharCell", x, y, code & 255);
  PutCharCell(x, y, code);
}

namespace {
void PutCharCell(int x, int y, int code) {
  // A character may be cut off at the top edge only; one that would cross another edge is left out
  // whole.
  if (y <= -8 || y > vid.height - 8 || x < 0 || x > vid.width - 8) return;
  code &= 255;
  const uint8_t *source = D.conchars + (code >> 4) * 1024 + (code & 15) * 8;
  int rows = 8;
  if (y < 0) {
    // At y = -3 the first 3 font rows (384 bytes) are skipped and the other 5 are drawn from
    // screen row 0.
    source += 128 * -y;
    rows = y + 8;
    y = 0;
  }
  uint8_t *dest = vid.con_buffer + y * vid.con_row_stride + x;
  for (; rows > 0; rows--, source += 128, dest += vid.con_row_stride)
    for (int c = 0; c < 8; c++)
      if (source[c]) dest[c] = source[c];
}
}  // namespace

void Draw_Text(int x, int y, const char *text) {
  // The cast keeps characters above 127 from turning negative. There is no line wrapping, and a
  // newline is drawn as an ordinary character.
  for (; *text; text++, x += 8) Draw_CharCell(x, y, static_cast<uint8_t>(*text));
}

void Draw_Dot(int x, int y, int color) {
  // Dots outside are dropped silently, so a crosshair near an edge loses only some of its dots.
  if (x < 0 || y < 0 || x >= vid.con_width || y >= vid.con_height) return;
  vid.con_buffer[y * vid.con_row_stride + x] = uint8_t(color);
}

void Draw_Pic(int x, int y, const pic *p) {
  Record("Pic", x, y, 0, 0, 0, p);
  // A picture that does not fit entirely is fatal and not clipped. Index 255 is copied here like
  // the others.
  if (!PicFits(x, y, p)) Sys_Fatal("Draw_Pic: bad coordinates");
  for (int r = 0; r < p->height; r++)
    std::memcpy(FramePixel(x, y + r), p->data + r * p->width, size_t(p->width));
}

void Draw_TransPic(int x, int y, const pic *p) {
  Record("TransPic", x, y, 0, 0, 0, p);
  DrawTransparent(x, y, p, nullptr);
}

void Draw_TransPicRemap(int x, int y, const pic *p, const uint8_t *translation) {
  // Two table entries are read even when no recorder is set, so translation must not be null,
  // unlike in DrawTransparent.
  Record("TransPicRemap", x, y, translation[16], translation[96], 0, p);
  DrawTransparent(x, y, p, translation);
}

void Draw_ConBackdrop(int lines) {
  Record("ConBackdrop", 0, 0, lines);
  pic *backdrop = Draw_CachePic("gfx/conback.lmp");
  if (backdrop->width < 320 || backdrop->height < 200)
    Sys_Fatal("Draw_ConBackdrop: gfx/conback.lmp is too small");
  // The version goes into the cached picture itself on each call, as a reload would have lost it.
  // Four characters start at x 277, 285, 293 and 301, inside the 320 x 200 demanded above.
  char version[16];
  Com_sprintf(version, sizeof version, "%4.2f", kEngineVersion);
  for (int i = 0; version[i] && i < 4; i++)
    StampCharacter(backdrop, 320 - 11 - 8 * 4 + i * 8, 186, static_cast<uint8_t>(version[i]));

  if (lines > vid.con_height) lines = vid.con_height;
  if (lines <= 0 || vid.con_width <= 0) return;
  // Steps through the 320 source columns in 16.16 fixed point: at width 640 the step is 32768, and
  // column 639 reads source column 319.
  const int step = (320 << 16) / vid.con_width;
  for (int i = 0; i < lines; i++) {
    // Shows the lower end of the picture, so the console seems to slide down. With con_height 200
    // and 100 lines, the rows run from 100 to 199.
    int v = (vid.con_height + i - lines) * 200 / vid.con_height;
    const uint8_t *source = backdrop->data + v * backdrop->width;
    uint8_t *dest = vid.con_buffer + i * vid.con_row_stride;
    if (vid.con_width == 320) {
      std::memcpy(dest, source, 320);
      continue;
    }
    for (int k = 0; k < vid.con_width; k++) dest[k] = source[(k * step) >> 16];
  }
}

void Draw_TileRect(int x, int y, int width, int height) {
  Record("TileRect", x, y, width, height);
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  if (width > vid.width - x) width = vid.width - x;
  if (height > vid.height - y) height = vid.height - y;
  if (height <= 0 || width <= 0) return;
  const int tw = D.backtile->width, th = D.backtile->height;
  for (int py = y; py < y + height; py++) {
    // The pattern is anchored to the screen's corner and not to the rectangle, so separately drawn
    // areas join without a seam.
    const uint8_t *tile_row = D.backtile->data + (py % th) * tw;
    uint8_t *dest = FramePixel(0, py);
    for (int px = x; px < x + width;) {
      int column = px % tw;
      // Copies up to the tile's right edge at most: with a 64 wide tile and px 70, column 6 leaves
      // a run of 58, and later runs start at column 0.
      int run = tw - column;
      if (run > x + width - px) run = x + width - px;
      std::memcpy(dest + px, tile_row + column, size_t(run));
      px += run;
    }
  }
}

void Draw_Fill(int x, int y, int width, int height, int color) {
  Record("Fill", x, y, width, height, color);
  // A rectangle that does not fit is reported and skipped, neither clipped nor fatal.
  if (x < 0 || y < 0 || int64_t(x) + width > vid.width || int64_t(y) + height > vid.height) {
    Con_PlainMessage("Bad Draw_Fill(%d, %d, %d, %d, %c)\n", x, y, width, height, color);
    return;
  }
  for (int r = 0; r < height; r++) std::memset(FramePixel(x, y + r), color, size_t(width));
}

void Draw_DimScreen() {
  Record("DimScreen", 0, 0);
  S_FeedMixer();
  for (int i = 0; i < vid.height; i++) {
    uint8_t *row = FramePixel(0, i);
    // Keeps one pixel in four and blackens the rest: columns 0, 4, 8 on even rows and 2, 6, 10 on
    // odd ones.
    for (int j = 0; j < vid.width; j++)
      if (((j - 2 * (i & 1)) & 3) != 0) row[j] = 0;
  }
  S_FeedMixer();
}

void Draw_AimMark() {
  float kind = Cvar_FloatByName("crosshair");
  if (kind == 0) return;
  float crossx = Cvar_FloatByName("cl_crossx"), crossy = Cvar_FloatByName("cl_crossy");
  const pixelrect &v = scr_vrect;
  // Exactly 2 selects the dotted cross; other nonzero values fall through to the '+' character.
  if (kind == 2) {
    int color = Float_TruncToInt(Cvar_FloatByName("crosshaircolor"));
    int cx = Float_TruncToInt(float(v.x + v.width / 2) + crossx);
    int cy = Float_TruncToInt(float(v.y + v.height / 2) + crossy);
    // The centre pixel is left free, with dots at distances 1 and 3 on each arm.
    const int dots[8][2] = {{-1, 0}, {-3, 0}, {1, 0}, {3, 0}, {0, -1}, {0, -3}, {0, 1}, {0, 3}};
    for (const auto &d : dots) Draw_Dot(cx + d[0], cy + d[1], color);
    return;
  }
  // Taking 4 off both coordinates centres the 8 x 8 character cell on the view.
  Draw_CharCell(Float_TruncToInt(float(v.x + v.width / 2 - 4) + crossx),
                Float_TruncToInt(float(v.y + v.height / 2 - 4) + crossy), '+');
}

void Draw_DiscOn() {
  // Before Draw_Setup the disc is null and nothing is shown.
  if (D.disc) VID_PutDirectRect(vid.width - DISC_SIZE, 0, D.disc->data, DISC_SIZE, DISC_SIZE);
}

void Draw_DiscOff() {
  // Must name the same rectangle as Draw_DiscOn, or part of the disc would stay on the screen.
  if (D.disc) VID_RestoreDirectRect(vid.width - DISC_SIZE, 0, DISC_SIZE, DISC_SIZE);
}
