// The alias model and sprite writers: written files walked back record by
// record, and the limit fixtures the model loaders are tested with.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "tools/modelgen/modelgen.h"

namespace {

using namespace modelgen;

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Reads a file front to back as the loaders do; every read must stay inside.
struct walker {
  // Held by reference, so the vector must outlive the walker; a temporary passed to walk_mdl or
  // walk_spr lasts until that call returns.
  const std::vector<uint8_t>& f;
  size_t at = 0;
  template <typename T>
  T get() {
    if (at + sizeof(T) > f.size()) throw std::runtime_error("read past the end");
    T v;
    // Copying lets a record start at an offset that is not aligned for its type, as can happen
    // after a skin with an odd byte count.
    std::memcpy(&v, f.data() + at, sizeof v);
    at += sizeof v;
    return v;
  }
  void skip(size_t n) {
    if (at + n > f.size()) throw std::runtime_error("read past the end");
    at += n;
  }
};

struct mdl_summary {
  mdl_header h;
  int single_skins = 0, skin_groups = 0, single_frames = 0, frame_groups = 0;
  std::vector<std::string> names;
  std::vector<float> intervals;
  int max_vertex_index = -1;
};

// Follows the file's order: header, skins, texture coordinates, triangles, frames. The walk uses
// no stored offsets, so each length comes from the counts read before it, and one wrong record
// size shifts everything that follows.
mdl_summary walk_mdl(const std::vector<uint8_t>& file) {
  walker w{file};
  mdl_summary s;
  s.h = w.get<mdl_header>();
  size_t skin = static_cast<size_t>(s.h.skinwidth) * s.h.skinheight;
  for (int i = 0; i < s.h.numskins; i++) {
    if (w.get<int32_t>() == ALIAS_SINGLE) {
      s.single_skins++;
      w.skip(skin);
      continue;
    }
    s.skin_groups++;
    // A skin group holds its count, then all n intervals, then all n images, so the images can be
    // skipped in one go.
    int32_t n = w.get<int32_t>();
    for (int j = 0; j < n; j++) s.intervals.push_back(w.get<float>());
    w.skip(skin * n);
  }
  w.skip(sizeof(aliastexcoord) * s.h.numverts);
  for (int i = 0; i < s.h.numtris; i++) {
    auto t = w.get<aliastriangle>();
    // Keeps the highest index seen, for comparison with the vertex count; it stays -1 when there
    // are no triangles.
    for (int v : t.vertindex) s.max_vertex_index = std::max(s.max_vertex_index, v);
  }
  auto pose = [&] {
    auto fr = w.get<mdl_frame>();
    // strnlen stops at the field's size, so a name that fills it without a terminator is not read
    // beyond it.
    s.names.push_back(std::string(fr.name, strnlen(fr.name, sizeof fr.name)));
    w.skip(sizeof(aliasvertex) * s.h.numverts);
  };
  for (int i = 0; i < s.h.numframes; i++) {
    if (w.get<int32_t>() == ALIAS_SINGLE) {
      s.single_frames++;
      pose();
      continue;
    }
    s.frame_groups++;
    auto g = w.get<mdl_framegroup>();
    for (int j = 0; j < g.numframes; j++) s.intervals.push_back(w.get<float>());
    for (int j = 0; j < g.numframes; j++) pose();
  }
  // Reading too far already throws, so this catches the opposite error: a file longer than its
  // counts account for.
  if (w.at != file.size()) throw std::runtime_error("bytes left after the last frame");
  return s;
}

TEST(ModelWriter, PlayerModelHasTheDescribedRecords) {
  alias_model m = build_alias(read_text(TOOL_DATA_DIR "/models/player.model"), "player.model");
  mdl_summary s = walk_mdl(write_mdl(m));
  EXPECT_EQ(s.h.ident, ALIAS_MAGIC);
  EXPECT_EQ(std::memcmp(&s.h.ident, "KVPO", 4), 0);
  EXPECT_EQ(s.h.version, 6);
  EXPECT_EQ(s.h.numskins, 2);
  EXPECT_EQ(s.single_skins, 2);
  EXPECT_EQ(s.h.numverts, 4 * 8);
  EXPECT_EQ(s.h.numtris, 4 * 12);
  EXPECT_EQ(s.max_vertex_index, 31);
  EXPECT_EQ(s.h.numframes, 17);
  ASSERT_EQ(s.names.size(), 17u);
  EXPECT_EQ(s.names[0], "stand1");
  EXPECT_EQ(s.names[5], "run1");
  EXPECT_EQ(s.names[16], "death4");
  EXPECT_EQ(s.h.skinwidth % 4, 0);
  EXPECT_FLOAT_EQ(s.h.eyeposition[2], 22);
  // the byte positions span every frame: the legs sink to -28 in death4,
  // the head rises to 31 in run2
  EXPECT_NEAR(s.h.scale_origin[2], -28, 0.01);
  // A stored byte b stands for scale_origin + b * scale, so 255 must land on the top. The height
  // from -28 to 31 is 59 units, which gives a scale of 59 / 255, about 0.231.
  EXPECT_NEAR(s.h.scale_origin[2] + 255 * s.h.scale[2], 31, 0.01);
}

TEST(ModelWriter, GroupsCarryTheirIntervals) {
  const char* text =
      "skinsize 8 8\n"
      "box a 0 0 0 1 1 1 10\n"
      "skin\n"
      "skingroup\n 0.1 20\n 0.3 30\nend\n"
      "frame still\n"
      "framegroup\n frame one 0.2 a 1 0 0\n frame two 0.4\n frame three 0\nend\n";
  alias_model m = build_alias(text);
  mdl_summary s = walk_mdl(write_mdl(m));
  EXPECT_EQ(s.single_skins, 1);
  EXPECT_EQ(s.skin_groups, 1);
  EXPECT_EQ(s.single_frames, 1);
  EXPECT_EQ(s.frame_groups, 1);
  // A group counts as one frame in the header: the single frame and the group make 2, while the
  // names list four poses.
  EXPECT_EQ(s.h.numframes, 2);
  EXPECT_EQ(s.intervals, (std::vector<float>{0.1f, 0.3f, 0.2f, 0.4f, 0.0f}));  // interval 0 written as given
  EXPECT_EQ(s.names, (std::vector<std::string>{"still", "one", "two", "three"}));
  // the group's bbox covers its poses
  const auto& g = m.frames[1];
  for (const auto& p : g.poses)
    for (int i = 0; i < 3; i++) {
      EXPECT_LE(g.bboxmin.v[i], p.bboxmin.v[i]);
      EXPECT_GE(g.bboxmax.v[i], p.bboxmax.v[i]);
    }
}

// A model of n vertices and one triangle with a w x h skin, as a loader
// fixture: counts past the loaders' limits are written as they stand.
alias_model fixture(int vertices, int w, int h) {
  alias_model m;
  m.skins.push_back({false, {}, {std::vector<uint8_t>(static_cast<size_t>(w) * h, 3)}});
  m.texcoords.assign(vertices, aliastexcoord{0, 0, 0});
  // The modulo keeps the indices inside a tiny vertex table: 3 vertices give 0, 1, 2 and a single
  // vertex gives 0, 0, 0. The count must be at least 1.
  m.triangles.push_back({1, {0, 1 % vertices, 2 % vertices}});
  alias_pose p;
  p.name = "frame";
  p.vertices.assign(vertices, aliasvertex{{1, 2, 3}, 0});
  m.frames.push_back({false, {}, {}, {}, {p}});
  m.header.skinwidth = w;
  m.header.skinheight = h;
  for (float& s : m.header.scale) s = 1;
  finish_alias(m);
  return m;
}

TEST(ModelWriter, LimitFixtures) {
  struct row {
    int vertices, w, h;
  } rows[] = {{3, 8, 8}, {2000, 8, 8}, {2001, 8, 8}, {3, 8, 480}, {3, 8, 481}, {3, 318, 8}};
  for (const auto& r : rows) {
    std::vector<uint8_t> file = write_mdl(fixture(r.vertices, r.w, r.h));
    mdl_summary s = walk_mdl(file);
    EXPECT_EQ(s.h.numverts, r.vertices);
    EXPECT_EQ(s.h.skinwidth, r.w);
    EXPECT_EQ(s.h.skinheight, r.h);
    // The terms follow the file's order. For 3 vertices and an 8 x 8 skin, the parts besides the
    // two header structs are 4 for the skin type, 64 pixels, 36 for texture coordinates, 16 for
    // the triangle, 4 for the frame type and 12 for vertices: 136 bytes.
    EXPECT_EQ(file.size(), sizeof(mdl_header) + 4 + static_cast<size_t>(r.w) * r.h + 12u * r.vertices + 16 + 4 +
                               sizeof(mdl_frame) + 4u * r.vertices);
  }
  // a truncated model is a prefix of the file
  std::vector<uint8_t> file = write_mdl(fixture(3, 8, 8));
  // One missing byte is enough: the skip over the last pose's vertices would end one past the data
  // and throws.
  file.resize(file.size() - 1);
  EXPECT_THROW(walk_mdl(file), std::runtime_error);
}

struct spr_summary {
  spr_header h;
  int singles = 0, groups = 0;
  std::vector<int> widths;
  std::vector<float> intervals;
};

// Sprite frames carry their own size, so each image's length comes from its frame record and not
// from the file header. A group stores its count and all its intervals before the first image.
spr_summary walk_spr(const std::vector<uint8_t>& file) {
  walker w{file};
  spr_summary s;
  s.h = w.get<spr_header>();
  auto frame = [&] {
    auto f = w.get<spr_frame>();
    s.widths.push_back(f.width);
    w.skip(static_cast<size_t>(f.width) * f.height);
  };
  for (int i = 0; i < s.h.numframes; i++) {
    if (w.get<int32_t>() == SPRITE_SINGLE) {
      s.singles++;
      frame();
      continue;
    }
    s.groups++;
    int32_t n = w.get<int32_t>();
    for (int j = 0; j < n; j++) s.intervals.push_back(w.get<float>());
    for (int j = 0; j < n; j++) frame();
  }
  if (w.at != file.size()) throw std::runtime_error("bytes left after the last frame");
  return s;
}

TEST(SpriteWriter, ExplosionHasTheDescribedFrames) {
  sprite_model m = build_sprite(read_text(TOOL_DATA_DIR "/models/s_explod.sprite"), "s_explod.sprite");
  spr_summary s = walk_spr(write_spr(m));
  EXPECT_EQ(std::memcmp(&s.h.ident, "KVSP", 4), 0);
  EXPECT_EQ(s.h.version, 1);
  EXPECT_EQ(s.h.type, 2);
  EXPECT_EQ(s.h.numframes, 6);
  EXPECT_EQ(s.singles, 6);
  EXPECT_EQ(s.h.width, 64);
  EXPECT_EQ(s.h.height, 64);
  EXPECT_EQ(s.widths, (std::vector<int>{24, 32, 40, 48, 56, 64}));
  // transparent corners, opaque middle
  const auto& img = m.frames[0].images[0];
  EXPECT_EQ(img.pixels.front(), 255);
  // Row 12, column 12 of the 24 wide image, at index 300. The origin checked below is half the
  // frame's size to the left and up, which centres the image.
  EXPECT_NE(img.pixels[12 * 24 + 12], 255);
  EXPECT_EQ(img.origin[0], -12);
  EXPECT_EQ(img.origin[1], 12);
}

TEST(SpriteWriter, GroupsAndVersionFixtures) {
  sprite_model m = build_sprite("frame 33 20 8 4 5\nframegroup\n 0.1 8 8 3 4 5\n 0 16 16 6 4 5\nend\n");
  // Changed after the build, so the test also shows that the writer keeps the version found in the
  // header.
  m.header.version = 2;  // a loader fixture: loads after a message
  spr_summary s = walk_spr(write_spr(m));
  EXPECT_EQ(s.h.version, 2);
  // The header holds the largest width and height among the frames of 33 x 20, 8 x 8 and 16 x 16.
  EXPECT_EQ(s.h.width, 33);
  EXPECT_EQ(s.h.height, 20);
  EXPECT_EQ(s.singles, 1);
  EXPECT_EQ(s.groups, 1);
  EXPECT_EQ(s.intervals, (std::vector<float>{0.1f, 0.0f}));
  EXPECT_EQ(s.widths, (std::vector<int>{33, 8, 16}));
}

TEST(ModelWriter, BadDescriptionsAreRejected) {
  struct row {
    bool alias;
    const char* text;
    const char* message;
  } rows[] = {
      {true, "skinsize 6 8\n", "model:1: bad skin size"},
      {true, "skinsize 8 8\nbox a 0 0 0 1 1 1 3\nskin\nframe f b 1 0 0\n", "frame f moves unknown box b"},
      {true, "skinsize 8 8\nbox a 0 0 0 1 1 1 3\nskin\nframegroup\nend\n", "model:5: empty frame group"},
      {true, "skinsize 8 8\nbox a 0 0 0 1 1 1 3\nframe f\n", "model: no skins"},
      {true, "skinsize 8 8\nbox a 1 0 0 1 1 1 3\n", "model:2: box a is empty"},
      {true, "skinsize 8 8\nbox a 0 0 0 1 1 1 300\n", "model:2: palette colours are 0 to 255"},
      {false, "type 9\n", "sprite:1: sprite types are 0 to 4"},
      {false, "type 2\n", "sprite: no frames"},
      {false, "frame 0 8 3 1 2\n", "sprite:1: bad sprite frame size"},
  };
  for (const auto& r : rows) {
    try {
      if (r.alias)
        build_alias(r.text);
      else
        build_sprite(r.text);
      ADD_FAILURE() << "accepted: " << r.text;
    } catch (const error& e) {
      EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
