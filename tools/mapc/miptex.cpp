// Generated textures: patterns in palette indexes, four mip levels each.
//
// The palette holds 16 ramps of 16 colours (ramp r is indexes 16r..16r+15;
// ramps 0-7 brighten towards their end, ramps 8-15 darken; ramps 14 and 15
// are full-bright); index 255 is transparent and never generated.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "tools/mapc/mapc.h"

namespace mapc {

namespace {

uint32_t hash(const std::string& s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

uint32_t noise(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

// Colour of a ramp at a darkness from 0 (brightest) to 15.
uint8_t shade(int ramp, int dark) {
  dark = std::clamp(dark, 0, 15);
  int index = ramp * 16 + (ramp < 8 ? 15 - dark : dark);
  return static_cast<uint8_t>(index == 255 ? 254 : index);
}

// Animation frames ("+0name", "+aname") differ in brightness; the rest of the
// look comes from the name after the frame character.
int frame_offset(const std::string& name) {
  if (name.size() < 2 || name[0] != '+') return 0;
  char c = static_cast<char>(std::tolower(static_cast<unsigned char>(name[1])));
  if (c >= '0' && c <= '9') return (c - '0') * 2;
  if (c >= 'a' && c <= 'j') return (c - 'a') * 2 + 1;
  return 0;
}

uint8_t texel(const texture_def& d, int x, int y, uint32_t seed, int bright) {
  int w = d.width, h = d.height;
  int n = static_cast<int>(noise(x, y, seed) & 3);
  const std::string& p = d.pattern;
  if (p == "solid") return shade(d.ramp[0], 4 + bright + (n >> 1));
  if (p == "checker") {
    bool a = ((x / 16) + (y / 16)) & 1;
    return shade(d.ramp[a], 3 + bright + n);
  }
  if (p == "bricks") {
    int row = y / 16;
    int bx = (x + (row & 1) * 16) % 32;
    bool mortar = (y % 16) == 15 || bx == 31;
    return mortar ? shade(d.ramp[1], 10) : shade(d.ramp[0], 3 + bright + n);
  }
  if (p == "stripes") return shade(d.ramp[(x / 8) & 1], 4 + bright + (n >> 1));
  if (p == "noise") return shade(d.ramp[n & 1], 2 + bright + static_cast<int>(noise(x / 4, y / 4, seed) % 8));
  if (p == "liquid") {
    double v = std::sin(x * 6.2831853 / w * 2) + std::sin(y * 6.2831853 / h * 3);
    return shade(d.ramp[v > 0.5], 4 + bright + static_cast<int>(v * 2 + 2));
  }
  // sky: the left half is the front layer, 0 its transparent pixels; the
  // right half the back layer
  int half = w / 2;
  if (x < half) {
    uint32_t c = noise(x / 8, y / 8, seed) % 5;
    return c == 0 ? shade(d.ramp[0], 2 + n) : 0;
  }
  return shade(d.ramp[1], 6 + static_cast<int>(noise((x - half) / 16, y / 16, seed) % 6));
}

}  // namespace

texture_def default_texture(const std::string& name) {
  texture_def d;
  d.name = name;
  std::string base = name.size() >= 2 && name[0] == '+' ? name.substr(2) : name;
  uint32_t h = hash(base);
  // lit ramps only: full-bright walls would ignore the lightmaps
  d.ramp[0] = 1 + static_cast<int>(h % 13);
  d.ramp[1] = 1 + static_cast<int>((h >> 8) % 13);
  if (name.compare(0, 3, "sky") == 0) {
    d.pattern = "sky";
    d.width = 256;
    d.height = 128;
  } else if (!name.empty() && name[0] == '*') {
    d.pattern = "liquid";
  }
  return d;
}

std::vector<uint8_t> make_miptex(const texture_def& d) {
  int w = d.width, h = d.height;
  if (w <= 0 || h <= 0) throw error("texture " + d.name + " has no pixels");
  bspfile_miptex head{};
  std::memcpy(head.name, d.name.data(), std::min(d.name.size(), sizeof head.name));
  head.width = static_cast<uint32_t>(w);
  head.height = static_cast<uint32_t>(h);
  std::vector<uint8_t> base(static_cast<size_t>(w) * h);
  uint32_t seed = hash(d.name.size() >= 2 && d.name[0] == '+' ? d.name.substr(2) : d.name);
  int bright = frame_offset(d.name);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) base[static_cast<size_t>(y) * w + x] = texel(d, x, y, seed, bright);

  std::vector<uint8_t> out(sizeof head);
  for (int m = 0; m < BSP_MIPLEVELS; m++) {
    head.offsets[m] = static_cast<uint32_t>(out.size());
    int mw = w >> m, mh = h >> m;
    for (int y = 0; y < mh; y++)
      for (int x = 0; x < mw; x++) out.push_back(base[(static_cast<size_t>(y) << m) * w + (x << m)]);
  }
  std::memcpy(out.data(), &head, sizeof head);
  return out;
}

std::vector<uint8_t> make_texture_lump(const std::vector<std::vector<uint8_t>>& textures) {
  size_t n = textures.size();
  std::vector<uint8_t> lump(4 + 4 * n);
  auto put = [&lump](size_t at, int32_t v) { std::memcpy(lump.data() + at, &v, 4); };
  put(0, static_cast<int32_t>(n));
  for (size_t i = 0; i < n; i++) {
    if (textures[i].empty()) {
      put(4 + 4 * i, -1);
      continue;
    }
    while (lump.size() % 4) lump.push_back(0);
    put(4 + 4 * i, static_cast<int32_t>(lump.size()));
    lump.insert(lump.end(), textures[i].begin(), textures[i].end());
  }
  return lump;
}

}  // namespace mapc
