// The internet client's remote screenshot: the display read back from GL,
// averaged down to at most 320 x 200, matched to the base palette, stamped
// with the time, the server and the player's name, and uploaded to the
// server as a PCX picture.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "bvclient/client.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/dstring.h"
#include "core/host.h"
#include "core/wad.h"
#include "render_gl/gl_bv.h"
#include "render_gl/gl_vid.h"
#include "render_sw/screen.h"
#include "render_sw/vid.h"

namespace {

enum { SNAP_WIDTH = 320, SNAP_HEIGHT = 200, SNAP_TEXT_MAX = 79 };
constexpr uint8_t SNAP_BACKGROUND = 98;

struct colour_query {
  int r = -1, g = -1, b = -1;
  int best = 0;
};
colour_query last_query;

// The 8 x 8 glyph of c: its pixels where set, colour 98 elsewhere, from row
// dest upward in the bottom-up image (the glyph's top row first).  The
// console characters' empty pixels read 0, or 255 once the GL drawing has
// made them transparent.
void Snap_DrawChar(int c, uint8_t *dest, int stride, int columns) {
  const auto *conchars = static_cast<const uint8_t *>(W_LumpByName("conchars"));
  const uint8_t *glyph = conchars + (c >> 4 & 15) * 8 * 128 + (c & 15) * 8;
  for (int row = 0; row < 8; row++, dest -= stride, glyph += 128)
    for (int x = 0; x < 8 && x < columns; x++) dest[x] = glyph[x] && glyph[x] != 255 ? glyph[x] : SNAP_BACKGROUND;
}

}  // namespace

int Snap_BestColor(int r, int g, int b) {
  if (r == last_query.r && g == last_query.g && b == last_query.b) return last_query.best;
  float best_distance = 196608.0f;
  int best = 0;
  for (int i = 0; i < 256; i++) {
    const uint8_t *c = host_basepal + i * 3;
    float dr = float(r - c[0]), dg = float(g - c[1]), db = float(b - c[2]);
    float d = dr * dr + dg * dg + db * db;
    if (d < best_distance) {
      best_distance = d;
      best = i;
    }
  }
  last_query = {r, g, b, best};
  return best;
}

void Snap_DrawString(const char *text, uint8_t *image, int x, int y, int stride, int width) {
  // The glyph rows run from y down to y - 7: rows that are not there are
  // not drawn into.
  if (y < 7) return;
  for (; *text; text++, x += 8) {
    if (x < 0) continue;
    if (x >= width) return;
    Snap_DrawChar(static_cast<uint8_t>(*text), image + int64_t(y) * stride + x, stride, width - x);
  }
}

void SCR_Snap_f() {
  if (CL_IsUploading() || cls.state < ca_signon) return;
  Con_PlainMessage("Remote screen shot requested.\n");
  int dx, dy, dw, dh;
  GL_BeginRendering(&dx, &dy, &dw, &dh);
  if (dw <= 0 || dh <= 0) return;
  auto *buffer = static_cast<uint8_t *>(std::malloc(size_t(dw) * size_t(dh) * 3));
  if (!buffer) return;
  gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
  gl.glReadPixels(dx, dy, dw, dh, GL_RGB, GL_UNSIGNED_BYTE, buffer);
  gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);

  // The picture is never larger than the display it is averaged from, so
  // each target pixel lies at or before the source pixels it is made of.
  int tw = vid.width >= SNAP_WIDTH && dw >= SNAP_WIDTH ? SNAP_WIDTH : dw;
  int th = vid.height >= SNAP_HEIGHT && dh >= SNAP_HEIGHT ? SNAP_HEIGHT : dh;
  float fx = float(dw) / float(tw), fy = float(dh) / float(th);
  for (int y = 0; y < th; y++) {
    int y0 = int(float(y) * fy), y1 = int(float(y + 1) * fy);
    if (y1 == y0) y1++;
    for (int x = 0; x < tw; x++) {
      int x0 = int(float(x) * fx), x1 = int(float(x + 1) * fx);
      if (x1 == x0) x1++;
      int sum[3] = {0, 0, 0}, count = 0;
      for (int sy = y0; sy < y1 && sy < dh; sy++)
        for (int sx = x0; sx < x1 && sx < dw; sx++, count++)
          for (int k = 0; k < 3; k++) sum[k] += buffer[(size_t(sy) * dw + sx) * 3 + k];
      uint8_t *out = buffer + (size_t(y) * tw + x) * 3;
      for (int k = 0; k < 3; k++) out[k] = uint8_t(count ? sum[k] / count : 0);
    }
  }
  uint8_t *picture = buffer;
  for (int i = 0; i < tw * th; i++) picture[i] = uint8_t(Snap_BestColor(buffer[i * 3], buffer[i * 3 + 1], buffer[i * 3 + 2]));

  std::time_t now = std::time(nullptr);
  char when[32] = "";
  if (const char *t = std::ctime(&now)) {
    std::strncpy(when, t, sizeof when - 1);
    if (char *nl = std::strchr(when, '\n')) *nl = 0;
  }
  char server[SNAP_TEXT_MAX + 1], name[SNAP_TEXT_MAX + 1];
  std::snprintf(server, sizeof server, "%s", cls.servername ? cls.servername->text : "");
  cvar *player = Cvar_Lookup("name");
  std::snprintf(name, sizeof name, "%s", player ? player->text : "");
  const struct {
    const char *text;
    int row;
  } stamps[] = {{when, th - 1}, {server, th - 11}, {name, th - 21}};
  for (const auto &s : stamps)
    Snap_DrawString(s.text, picture, tw - 8 * int(std::strlen(s.text)), s.row, tw, tw);

  SCR_WritePCX("snap.pcx", picture, tw, th, tw, host_basepal, 1);
  std::free(buffer);
}
