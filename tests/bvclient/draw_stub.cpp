// The recording 2D drawing of draw_record.h.
#include "draw_record.h"

#include <cstdint>
#include <map>
#include <memory>

#include "render_sw/draw.h"

namespace {
// Keeps the sizes tests asked for, the pictures handed out, and the way back from a picture's
// address to its name. The pictures are held by pointer, so their addresses stay the same while
// the maps grow.
struct pic_store {
  std::map<std::string, std::pair<int, int>> sizes;
  std::map<std::string, std::unique_ptr<pic>> pics;
  std::map<const pic *, std::string> names;
};
// Built on first use, so it is ready even for a call made during static initialisation.
pic_store &Store() {
  static pic_store store;
  return store;
}

// The size is applied at each lookup, so a SetPicSize made after a picture was handed out takes
// effect when its name is next asked for.
pic *Named(const char *name) {
  pic_store &s = Store();
  auto size = s.sizes.count(name) ? s.sizes[name] : std::pair<int, int>{8, 8};
  // One picture per name for the whole run: the status bar keeps its
  // pointers from start-up.
  std::unique_ptr<pic> &p = s.pics[name];
  if (!p) p = std::make_unique<pic>();
  p->width = size.first;
  p->height = size.second;
  s.names[p.get()] = name;
  return p.get();
}

// A null or unknown picture is recorded with an empty name. The extra arguments fill a to e in the
// order of the drawing call.
void Record(const char *op, const pic *p, int x, int y, int a = 0, int b = 0, int c = 0, int d = 0,
            int e = 0) {
  std::string name = p && Store().names.count(p) ? Store().names[p] : "";
  Drawn().push_back({op, name, x, y, a, b, c, d, e});
}
}  // namespace

std::vector<drawn> &Drawn() {
  // Grows across tests until a caller clears it.
  static std::vector<drawn> calls;
  return calls;
}

void SetPicSize(const std::string &name, int width, int height) {
  Store().sizes[name] = {width, height};
}

std::vector<drawn> CallsOf(const std::vector<drawn> &calls, const std::string &op) {
  std::vector<drawn> out;
  for (const drawn &d : calls)
    if (d.op == op) out.push_back(d);
  return out;
}

pic *Draw_WadPic(const char *name) { return Named(name); }
pic *Draw_CachePic(const char *path) { return Named(path); }
void Draw_CharCell(int x, int y, int code) { Record("CharCell", nullptr, x, y, code & 255); }
// Steps 8 pixels per character: "ab" at x 16 is recorded at 16 and 24.
void Draw_Text(int x, int y, const char *text) {
  for (; *text; text++, x += 8) Draw_CharCell(x, y, static_cast<uint8_t>(*text));
}
void Draw_Pic(int x, int y, const pic *p) { Record("Pic", p, x, y); }
void Draw_TransPic(int x, int y, const pic *p) { Record("TransPic", p, x, y); }
// The remap table is not recorded.
void Draw_TransPicRemap(int x, int y, const pic *p, const uint8_t *) { Record("TransPicRemap", p, x, y); }
void Draw_SubPic(int x, int y, const pic *p, int sx, int sy, int w, int h) {
  Record("SubPic", p, x, y, sx, sy, w, h);
}
void Draw_ConBackdrop(int lines) { Record("ConBackdrop", nullptr, 0, 0, lines); }
void Draw_TileRect(int x, int y, int w, int h) { Record("TileRect", nullptr, x, y, w, h); }
void Draw_Fill(int x, int y, int w, int h, int c) { Record("Fill", nullptr, x, y, w, h, c); }
void Draw_DimScreen() { Record("DimScreen", nullptr, 0, 0); }
