/*
 * Turns text descriptions of boxes or discs into alias models and sprites, and turns those into
 * file bytes. A description is first split into numbered word lists, which a builder reads command
 * by command into records; the finish step then derives the header's counts and bounds, and the
 * write step appends header and records in file order. The writers check nothing and compute
 * nothing, so records changed by hand need the finish step again before writing if the header is
 * to match them. Faults in a description are thrown as errors that start with the source name.
 */
#include "tools/modelgen/modelgen.h"

#include "sim/vertex_normals.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

namespace modelgen {

namespace {

// Appends the object's memory as it stands, so T must be a plain struct or number whose layout and
// byte order are those of the file. Callers spell out put<int32_t> where the argument's own type
// might have another size.
template <typename T>
void put(std::vector<uint8_t>& out, const T& v) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
  out.insert(out.end(), p, p + sizeof v);
}

// Vectors need this separate function: put would copy the vector object itself, not the bytes it
// holds.
void put_bytes(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// With first set, v replaces whatever lo and hi held, so stale bounds don't survive. Only the
// three coordinates are touched, not the normal index.
void grow_bbox(aliasvertex& lo, aliasvertex& hi, const aliasvertex& v, bool first) {
  for (int i = 0; i < 3; i++) {
    lo.v[i] = first ? v.v[i] : std::min(lo.v[i], v.v[i]);
    hi.v[i] = first ? v.v[i] : std::max(hi.v[i], v.v[i]);
  }
}

}  // namespace

void finish_alias(alias_model& m) {
  mdl_header& h = m.header;
  h.ident = ALIAS_MAGIC;
  h.version = ALIAS_VERSION;
  h.numskins = static_cast<int32_t>(m.skins.size());
  // There is one texture coordinate per vertex, so their number serves as the vertex count; every
  // pose must hold that many vertices.
  h.numverts = static_cast<int32_t>(m.texcoords.size());
  h.numtris = static_cast<int32_t>(m.triangles.size());
  h.numframes = static_cast<int32_t>(m.frames.size());
  for (auto& f : m.frames) {
    // A flag rather than the pose's index, because poses without vertices are skipped and the
    // first one that counts may come later in the group.
    bool first_in_group = true;
    for (auto& p : f.poses) {
      for (size_t i = 0; i < p.vertices.size(); i++) grow_bbox(p.bboxmin, p.bboxmax, p.vertices[i], i == 0);
      if (!p.vertices.empty()) {
        // The pose's two corners are enough to grow the group's box: the minimum corner starts it
        // on the first pose, the maximum corner then only widens it.
        grow_bbox(f.bboxmin, f.bboxmax, p.bboxmin, first_in_group);
        grow_bbox(f.bboxmin, f.bboxmax, p.bboxmax, false);
        first_in_group = false;
      }
    }
  }
}

std::vector<uint8_t> write_mdl(const alias_model& m) {
  std::vector<uint8_t> out;
  put(out, m.header);
  for (const auto& s : m.skins) {
    put<int32_t>(out, s.group ? ALIAS_GROUP : ALIAS_SINGLE);
    if (s.group) {
      // A group stores its count, then all intervals, then all images; a single skin goes straight
      // from its type to its one image.
      put<int32_t>(out, static_cast<int32_t>(s.images.size()));
      for (float t : s.intervals) put(out, t);
    }
    for (const auto& img : s.images) put_bytes(out, img);
  }
  for (const auto& t : m.texcoords) put(out, t);
  for (const auto& t : m.triangles) put(out, t);
  auto pose = [&out](const alias_pose& p) {
    // The empty braces zero the name field, so a short name is padded with zeros. The copy is
    // capped at the field's size, and a name that fills it has no closing zero.
    mdl_frame f{p.bboxmin, p.bboxmax, {}};
    std::memcpy(f.name, p.name.data(), std::min(p.name.size(), sizeof f.name));
    put(out, f);
    for (const auto& v : p.vertices) put(out, v);
  };
  for (const auto& f : m.frames) {
    put<int32_t>(out, f.group ? ALIAS_GROUP : ALIAS_SINGLE);
    if (f.group) {
      put(out, mdl_framegroup{static_cast<int32_t>(f.poses.size()), f.bboxmin, f.bboxmax});
      for (float t : f.intervals) put(out, t);
    }
    for (const auto& p : f.poses) pose(p);
  }
  return out;
}

void finish_sprite(sprite_model& s) {
  spr_header& h = s.header;
  h.ident = SPRITE_MAGIC;
  h.version = SPRITE_VERSION;
  h.numframes = static_cast<int32_t>(s.frames.size());
  // Starts again from zero so that a second call after frames were removed doesn't keep the old
  // maximum.
  h.width = h.height = 0;
  for (const auto& f : s.frames)
    for (const auto& i : f.images) {
      h.width = std::max(h.width, i.width);
      h.height = std::max(h.height, i.height);
    }
  // Half the diagonal of the largest width and height, which may come from different images: 64 x
  // 48 gives sqrt(6400) / 2 = 40.
  h.boundingradius = std::sqrt(static_cast<float>(h.width * h.width + h.height * h.height)) / 2;
}

std::vector<uint8_t> write_spr(const sprite_model& s) {
  std::vector<uint8_t> out;
  put(out, s.header);
  auto image = [&out](const sprite_image& i) {
    put(out, spr_frame{{i.origin[0], i.origin[1]}, i.width, i.height});
    put_bytes(out, i.pixels);
  };
  for (const auto& f : s.frames) {
    put<int32_t>(out, f.group ? SPRITE_GROUP : SPRITE_SINGLE);
    if (f.group) {
      put<int32_t>(out, static_cast<int32_t>(f.images.size()));
      for (float t : f.intervals) put(out, t);
    }
    for (const auto& i : f.images) image(i);
  }
  return out;
}

// ---- descriptions ------------------------------------------------------

namespace {

// The description as a queue of word lists. words and number run in parallel, and next is the
// index of the line that get() hands out next.
struct lines {
  std::vector<std::vector<std::string>> words;
  std::vector<int> number;
  size_t next = 0;
  std::string source;

  lines(const std::string& text, const std::string& src) : source(src) {
    std::istringstream s(text);
    int n = 0;
    for (std::string l; std::getline(s, l);) {
      // Counted before blank and comment-only lines are dropped, so number holds the line's place
      // in the text as written.
      n++;
      size_t c = l.find("//");
      if (c != std::string::npos) l.resize(c);
      std::istringstream ws(l);
      std::vector<std::string> w;
      for (std::string x; ws >> x;) w.push_back(x);
      if (w.empty()) continue;
      words.push_back(w);
      number.push_back(n);
    }
  }
  bool done() const { return next >= words.size(); }
  // Doesn't check for the end, so call done() first. The reference stays good while later lines
  // are read, since words isn't changed after construction.
  const std::vector<std::string>& get() { return words[next++]; }
  [[noreturn]] void fail(const std::string& what) const {
    // next already points past the line being handled, hence the step back; before any line was
    // read the number is 0.
    int n = next ? number[next - 1] : 0;
    throw error(source + ":" + std::to_string(n) + ": " + what);
  }
  float num(const std::string& w) const {
    char* end = nullptr;
    float v = std::strtof(w.c_str(), &end);
    // strtof stops at the first character it can't use, so anything left over, as in "1.5x", makes
    // the word invalid.
    if (w.empty() || *end) fail("not a number: " + w);
    return v;
  }
  // Goes by value, not spelling: "4.0" and "1e2" pass, "4.5" fails. As the value passes through a
  // float, whole numbers are exact up to 16777216.
  int integer(const std::string& w) const {
    float v = num(w);
    if (v != std::floor(v)) fail("not a whole number: " + w);
    return static_cast<int>(v);
  }
  uint8_t colour(const std::string& w) const {
    int c = integer(w);
    if (c < 0 || c > 255) fail("palette colours are 0 to 255");
    return static_cast<uint8_t>(c);
  }
  // Lines up to "end", for a group block.
  std::vector<std::vector<std::string>> block() {
    std::vector<std::vector<std::string>> out;
    for (;;) {
      if (done()) fail("group without end");
      const auto& w = get();
      // The "end" line is consumed but not returned. A block may come back empty; the callers
      // refuse that.
      if (w.size() == 1 && w[0] == "end") return out;
      out.push_back(w);
    }
  }
};

struct box {
  std::string name;
  float mins[3], maxs[3];
  uint8_t colour;
};

// Offsets are keyed by box name; a box that isn't named stays where its definition puts it.
struct pose_desc {
  std::string name;
  std::map<std::string, std::array<float, 3>> offsets;
};

// The skin: one band of rows per box, in the box's colour with a darker
// stripe every fourth column when the colour's ramp has room for it.
std::vector<uint8_t> skin_image(int w, int h, const std::vector<box>& boxes, const std::vector<uint8_t>& colours) {
  std::vector<uint8_t> img(static_cast<size_t>(w) * h);
  size_t nb = boxes.size();
  for (int y = 0; y < h; y++) {
    // Rows are shared out in box order: with 8 rows and 2 boxes, row 3 gives 3 * 2 / 8 = 0 and row
    // 4 gives 1.
    size_t b = std::min(nb - 1, static_cast<size_t>(y) * nb / h);
    // A skin line may list fewer colours than there are boxes; the remaining boxes keep their own
    // colour.
    uint8_t c = b < colours.size() ? colours[b] : boxes[b].colour;
    // Adding 2 must not leave the ramp of 16: colour 29 (13 in its ramp) gets stripes of 31, while
    // 30 stays plain.
    for (int x = 0; x < w; x++) img[static_cast<size_t>(y) * w + x] = (x % 4 == 3 && c % 16 < 14 && c < 254) ? c + 2 : c;
  }
  return img;
}

// Each vertex's normal: the normalised sum of the unit normals of the
// triangles that use it.  Triangles are wound clockwise seen from outside.
std::vector<std::array<float, 3>> vertex_normals(const std::vector<std::array<float, 3>>& v,
                                                 const std::vector<aliastriangle>& triangles) {
  std::vector<std::array<float, 3>> sum(v.size(), {0, 0, 0});
  for (const auto& t : triangles) {
    const auto &a = v[static_cast<size_t>(t.vertindex[0])], &b = v[static_cast<size_t>(t.vertindex[1])],
               &c = v[static_cast<size_t>(t.vertindex[2])];
    float e1[3], e2[3];
    // The cross product is (c - a) x (b - a), in that order because of the clockwise winding;
    // swapped, the normals would point inwards.
    for (int i = 0; i < 3; i++) e1[i] = c[i] - a[i], e2[i] = b[i] - a[i];
    float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (l == 0) continue;  // no area, no direction
    // Dividing by l makes each triangle count the same whatever its area. The sum itself is
    // returned unscaled: corner 0 of a box lies in two triangles on each of three sides and gets
    // (-2, -2, -2).
    for (int k = 0; k < 3; k++)
      for (int i = 0; i < 3; i++) sum[static_cast<size_t>(t.vertindex[k])][i] += n[i] / l;
  }
  return sum;
}

}  // namespace

alias_model build_alias(const std::string& text, const std::string& source) {
  lines in(text, source);
  alias_model m;
  int sw = 0, sh = 0;
  std::vector<box> boxes;
  // Skins are kept as words until the whole text is read, because their images need the final skin
  // size and every box, which may come later. Entry i of skin_blocks belongs to entry i of
  // skin_lines and is empty for a single skin.
  std::vector<std::vector<std::string>> skin_lines;  // "skin" or "skingroup" with block
  std::vector<std::vector<std::vector<std::string>>> skin_blocks;
  // frames, frame_intervals and frame_group share one index, so each frame command must push to
  // all three.
  std::vector<std::vector<pose_desc>> frames;
  std::vector<std::vector<float>> frame_intervals;
  std::vector<bool> frame_group;

  // from is the index of the first offset word: 2 on a plain frame line, 3 in a group, where word
  // 2 is the interval. Callers make sure the line has at least that many words, so the subtraction
  // below can't wrap.
  auto parse_pose = [&in](const std::vector<std::string>& w, size_t from) {
    pose_desc p;
    p.name = w[1];
    if (p.name.size() > 15) in.fail("frame names have at most 15 characters");
    if ((w.size() - from) % 4) in.fail("offsets are: <box> <dx> <dy> <dz>");
    // If a line names a box twice, the later offset wins.
    for (size_t i = from; i < w.size(); i += 4) p.offsets[w[i]] = {in.num(w[i + 1]), in.num(w[i + 2]), in.num(w[i + 3])};
    return p;
  };

  while (!in.done()) {
    const auto& w = in.get();
    const std::string& cmd = w[0];
    if (cmd == "skinsize" && w.size() == 3) {
      sw = in.integer(w[1]);
      sh = in.integer(w[2]);
      if (sw < 4 || sh < 1 || sw % 4 || sw > 1024 || sh > ALIAS_MAX_SKIN_HEIGHT) in.fail("bad skin size");
    } else if (cmd == "eye" && w.size() == 4) {
      for (int i = 0; i < 3; i++) m.header.eyeposition[i] = in.num(w[1 + i]);
    } else if (cmd == "flags" && w.size() == 2) {
      m.header.flags = in.integer(w[1]);
    } else if (cmd == "synctype" && w.size() == 2) {
      m.header.synctype = in.integer(w[1]);
    } else if (cmd == "box" && w.size() == 9) {
      box b;
      b.name = w[1];
      for (int i = 0; i < 3; i++) b.mins[i] = in.num(w[2 + i]), b.maxs[i] = in.num(w[5 + i]);
      b.colour = in.colour(w[8]);
      for (int i = 0; i < 3; i++)
        if (b.mins[i] >= b.maxs[i]) in.fail("box " + b.name + " is empty");
      boxes.push_back(b);
    } else if (cmd == "skin") {
      skin_lines.push_back(w);
      skin_blocks.push_back({});
    } else if (cmd == "skingroup" && w.size() == 1) {
      skin_lines.push_back(w);
      skin_blocks.push_back(in.block());
      if (skin_blocks.back().empty()) in.fail("empty skin group");
    } else if (cmd == "frame" && w.size() >= 2) {
      frames.push_back({parse_pose(w, 2)});
      frame_intervals.push_back({});
      frame_group.push_back(false);
    } else if (cmd == "framegroup" && w.size() == 1) {
      std::vector<pose_desc> poses;
      std::vector<float> intervals;
      for (const auto& l : in.block()) {
        if (l.size() < 3 || l[0] != "frame") in.fail("group frames are: frame <name> <interval> [offsets]");
        poses.push_back(parse_pose(l, 3));
        intervals.push_back(in.num(l[2]));
      }
      if (poses.empty()) in.fail("empty frame group");
      frames.push_back(poses);
      frame_intervals.push_back(intervals);
      frame_group.push_back(true);
    } else {
      in.fail("unknown or malformed line: " + cmd);
    }
  }
  // An accepted width is at least 4, so 0 can only mean that no skinsize line was read.
  if (!sw) throw error(source + ": no skinsize");
  if (boxes.empty()) throw error(source + ": no boxes");
  if (skin_lines.empty()) throw error(source + ": no skins");
  if (frames.empty()) throw error(source + ": no frames");

  for (size_t i = 0; i < skin_lines.size(); i++) {
    alias_skin s;
    auto colours = [&](const std::vector<std::string>& w, size_t from) {
      std::vector<uint8_t> c;
      for (size_t j = from; j < w.size(); j++) c.push_back(in.colour(w[j]));
      return skin_image(sw, sh, boxes, c);
    };
    if (skin_lines[i][0] == "skin") {
      s.images.push_back(colours(skin_lines[i], 1));
    } else {
      s.group = true;
      for (const auto& l : skin_blocks[i]) {
        // The first word of a skin group line is its interval, the rest are colours.
        s.intervals.push_back(in.num(l[0]));
        s.images.push_back(colours(l, 1));
      }
    }
    m.skins.push_back(s);
  }

  // mesh: 8 corners and 12 triangles per box; each box maps onto its band
  size_t nb = boxes.size();
  for (size_t b = 0; b < nb; b++) {
    // The band's first and last row: 8 rows and 2 boxes give 0 to 3 and 4 to 7. The max matters
    // when boxes outnumber rows: with 2 rows and 4 boxes, box 0 would otherwise end at row -1.
    int t0 = static_cast<int>(b * sh / nb), t1 = std::max(t0, static_cast<int>((b + 1) * sh / nb) - 1);
    for (int c = 0; c < 8; c++) m.texcoords.push_back({0, (c & 2) ? sw / 2 - 1 : 0, (c & 4) ? t0 : t1});
    // corner c has x from bit 0, y from bit 1, z from bit 2; each side as two
    // triangles wound clockwise seen from outside
    static const int sides[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    // Relies on place() emitting 8 corners per box in the same box and bit order; change one and
    // the other must follow.
    int32_t base = static_cast<int32_t>(b * 8);
    for (const auto& q : sides) {
      m.triangles.push_back({1, {base + q[0], base + q[1], base + q[2]}});
      m.triangles.push_back({1, {base + q[0], base + q[2], base + q[3]}});
    }
  }

  // positions of every pose, then one scale for all of them
  auto place = [&](const pose_desc& p) {
    std::vector<std::array<float, 3>> v;
    for (const auto& b : boxes) {
      std::array<float, 3> o = {0, 0, 0};
      auto it = p.offsets.find(b.name);
      if (it != p.offsets.end()) o = it->second;
      for (int c = 0; c < 8; c++)
        v.push_back({((c & 1) ? b.maxs[0] : b.mins[0]) + o[0], ((c & 2) ? b.maxs[1] : b.mins[1]) + o[1],
                     ((c & 4) ? b.maxs[2] : b.mins[2]) + o[2]});
    }
    return v;
  };
  // Bounds start inside out so that the first vertex replaces them.
  float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
  float radius = 0;
  for (const auto& f : frames)
    for (const auto& p : f) {
      for (const auto& offset : p.offsets) {
        const auto& name = offset.first;
        // place() ignores names it doesn't look up, so a misspelt box would otherwise just not
        // move.
        if (std::none_of(boxes.begin(), boxes.end(), [&](const box& b) { return b.name == name; }))
          throw error(source + ": frame " + p.name + " moves unknown box " + name);
      }
      for (const auto& v : place(p))
        for (int i = 0; i < 3; i++) {
          lo[i] = std::min(lo[i], v[i]);
          hi[i] = std::max(hi[i], v[i]);
          // Measured from the model's origin, not from the middle of its bounds.
          radius = std::max(radius, std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
        }
    }
  for (int i = 0; i < 3; i++) {
    // One byte must span the whole range over all poses. For x from -16 to 35 the scale is 51 /
    // 255 = 0.2, so x = 4 is stored as 100, and 100 * 0.2 - 16 gives 4 back. The lower limit keeps
    // the scale from falling below 1/255 for ranges under one unit.
    m.header.scale[i] = std::max((hi[i] - lo[i]) / 255.0f, 1.0f / 255);
    m.header.scale_origin[i] = lo[i];
  }
  m.header.boundingradius = radius;
  m.header.skinwidth = sw;
  m.header.skinheight = sh;
  float size = 0;
  // Averages each box's three edge lengths, then the boxes: a single 2 x 4 x 6 box gives 4.
  for (const auto& b : boxes) size += (b.maxs[0] - b.mins[0] + b.maxs[1] - b.mins[1] + b.maxs[2] - b.mins[2]) / 3;
  m.header.size = size / static_cast<float>(nb);

  // A second pass over the poses, since no vertex can be packed before the common scale is known.
  for (size_t f = 0; f < frames.size(); f++) {
    alias_frame fr;
    fr.group = frame_group[f];
    fr.intervals = frame_intervals[f];
    for (const auto& p : frames[f]) {
      alias_pose pose;
      pose.name = p.name;
      auto positions = place(p);
      // Taken from the unrounded positions, so packing to bytes doesn't tilt the normals.
      auto normals = vertex_normals(positions, m.triangles);
      for (size_t k = 0; k < positions.size(); k++) {
        const auto& v = positions[k];
        aliasvertex av{};
        for (int i = 0; i < 3; i++)
          av.v[i] = static_cast<uint8_t>(std::clamp(std::lround((v[i] - lo[i]) / m.header.scale[i]), 0L, 255L));
        av.lightnormalindex = static_cast<uint8_t>(VertexNormal_Nearest(normals[k].data()));
        pose.vertices.push_back(av);
      }
      fr.poses.push_back(pose);
    }
    m.frames.push_back(fr);
  }
  // Must come last: it counts the records and takes the boxes from the packed vertices.
  finish_alias(m);
  return m;
}

namespace {

// A round picture: colour inside the radius, the rim colour on its edge,
// transparent outside.
sprite_image disc(const lines& in, const std::vector<std::string>& w, size_t from) {
  // from is the index of the width; both callers pass 1, as word 0 is the command or, in a group,
  // the interval.
  if (w.size() != from + 5) in.fail("sprite frames are: <width> <height> <radius> <colour> <rim>");
  sprite_image i;
  i.width = in.integer(w[from]);
  i.height = in.integer(w[from + 1]);
  if (i.width < 1 || i.height < 1 || i.width > 1024 || i.height > 1024) in.fail("bad sprite frame size");
  float r = in.num(w[from + 2]);
  uint8_t c = in.colour(w[from + 3]), rim = in.colour(w[from + 4]);
  // Puts the picture's middle on the sprite's origin. Integer division drops the half: 5 x 5 gives
  // (-2, 2).
  i.origin[0] = -i.width / 2;
  i.origin[1] = i.height / 2;
  for (int y = 0; y < i.height; y++)
    for (int x = 0; x < i.width; x++) {
      // Distances run from pixel centres, which keeps the disc symmetrical: at width 4, dx goes
      // from -1.5 to 1.5.
      float dx = x + 0.5f - i.width / 2.0f, dy = y + 0.5f - i.height / 2.0f;
      float d = std::sqrt(dx * dx + dy * dy);
      // The rim is 1.5 pixels wide: with radius 8, distances up to 6.5 take the colour, those up
      // to 8 the rim, and the rest 255.
      i.pixels.push_back(d > r ? 255 : (d > r - 1.5f ? rim : c));
    }
  return i;
}

}  // namespace

sprite_model build_sprite(const std::string& text, const std::string& source) {
  lines in(text, source);
  sprite_model s;
  while (!in.done()) {
    const auto& w = in.get();
    const std::string& cmd = w[0];
    if (cmd == "type" && w.size() == 2) {
      s.header.type = in.integer(w[1]);
      if (s.header.type < 0 || s.header.type > 4) in.fail("sprite types are 0 to 4");
    } else if (cmd == "synctype" && w.size() == 2) {
      s.header.synctype = in.integer(w[1]);
    } else if (cmd == "beamlength" && w.size() == 2) {
      s.header.beamlength = in.num(w[1]);
    } else if (cmd == "frame") {
      s.frames.push_back({false, {}, {disc(in, w, 1)}});
    } else if (cmd == "framegroup" && w.size() == 1) {
      sprite_frame f;
      f.group = true;
      for (const auto& l : in.block()) {
        // As in skin groups, the interval comes first, here followed by the five words of a disc.
        f.intervals.push_back(in.num(l[0]));
        f.images.push_back(disc(in, l, 1));
      }
      if (f.images.empty()) in.fail("empty frame group");
      s.frames.push_back(f);
    } else {
      in.fail("unknown or malformed line: " + cmd);
    }
  }
  if (s.frames.empty()) throw error(source + ": no frames");
  finish_sprite(s);
  return s;
}

}  // namespace modelgen
