// The map compiler: the compiled start map and small fixtures, read back
// from the written files and checked against the cells they came from.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "tools/mapc/mapc.h"

namespace {

using namespace mapc;

// Binary mode keeps the bytes exactly as stored. A file that cannot be opened gives an empty
// string instead of an error, so a wrong path shows up only later, when the empty text is parsed
// or compiled.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Parsed on first use and then shared by the tests, which is why it is handed out const.
const map_description& start_desc() {
  static map_description d = parse_map(read_text(TOOL_DATA_DIR "/maps/start.map"), "start.map");
  return d;
}

// The start map as the engine gets it: compiled, written, read back.
const bsp_data& start_bsp() {
  // Going through the 16-bit v29 form means the tests built on this data exercise the writer and
  // the reader as well as the compiler. A test that has to change something takes its own copy.
  static bsp_data b = read_bsp(write_bsp(compile_map(start_desc()), bsp_form::v29));
  return b;
}

// What a cell is in the world (submodel cells are open there).
int32_t world_contents(const map_description& d, int x, int y, int z) {
  // Callers also ask about cells one step outside the grid, so d.at must answer there with a cell
  // that has a material; materials.at throws for an unknown one.
  const material& m = d.materials.at(d.at(x, y, z));
  return m.submodel ? CONTENTS_EMPTY : m.contents;
}

// A centre is half a cell away from every cell boundary, so rounding cannot move it across a
// splitting plane. Cell 2 of a 32 unit grid gives 2.5 * 32 = 80, and cell -1 gives -16.
void cell_centre(const map_description& d, int x, int y, int z, float p[3]) {
  int c[3] = {x, y, z};
  for (int a = 0; a < 3; a++) p[a] = (c[a] + 0.5f) * d.cell[a];
}

TEST(MapCompiler, DrawingHullClassifiesEveryCell) {
  const auto& d = start_desc();
  const auto& b = start_bsp();
  // The loops run one cell past the grid on each side, so the ring around the map is classified
  // too.
  for (int z = -1; z <= d.size[2]; z++)
    for (int y = -1; y <= d.size[1]; y++)
      for (int x = -1; x <= d.size[0]; x++) {
        float p[3];
        cell_centre(d, x, y, z, p);
        int32_t want = world_contents(d, x, y, z);
        // An ASSERT, because one misplaced plane would otherwise report a long run of cells. The
        // hull walk and the leaf lookup below are separate queries and have to agree.
        ASSERT_EQ(hull_contents(b, 0, 0, p), want) << x << " " << y << " " << z;
        int leaf = point_leaf(b, 0, p);
        EXPECT_EQ(b.leaves[leaf].contents, want);
        // all solid space is leaf 0, and leaf 0 is nothing else
        EXPECT_EQ(leaf == 0, want == CONTENTS_SOLID) << x << " " << y << " " << z;
      }
  // A point far beyond the ring must still end in the shared solid leaf, so the tree needs no
  // outer box to be complete.
  const float far_away[3] = {-5000, 100, 100};
  EXPECT_EQ(point_leaf(b, 0, far_away), 0);
}

TEST(MapCompiler, SubmodelHullHoldsItsCells) {
  const auto& d = start_desc();
  const auto& b = start_bsp();
  // Submodel 0 is the world and submodel 1 the door. Nothing below may index submodels[1] unless
  // this holds.
  ASSERT_EQ(b.submodels.size(), 2u);
  int cells = 0;
  for (int z = 0; z < d.size[2]; z++)
    for (int y = 0; y < d.size[1]; y++)
      for (int x = 0; x < d.size[0]; x++) {
        float p[3];
        cell_centre(d, x, y, z, p);
        bool door = d.materials.at(d.at(x, y, z)).submodel == 1;
        cells += door;
        // The arguments are hull first, then submodel. A submodel's own cells are solid in its
        // hull and everything else is empty, walls of the world included.
        ASSERT_EQ(hull_contents(b, 0, 1, p), door ? CONTENTS_SOLID : CONTENTS_EMPTY);
        if (door)
          for (int a = 0; a < 3; a++) {
            // Only cell centres are compared, so bounds that are somewhat larger than the cells
            // pass as well.
            EXPECT_GE(p[a], b.submodels[1].mins[a]);
            EXPECT_LE(p[a], b.submodels[1].maxs[a]);
          }
      }
  // The number of door cells drawn in start.map; resizing the door there means changing it here.
  // It also proves that the solid branch above was reached.
  EXPECT_EQ(cells, 12);
  EXPECT_GT(b.submodels[1].numfaces, 0);
}

// A point of a clip hull is solid exactly when the hull box around it
// overlaps a solid or sky cell (the grid's outside counting as solid for
// the world and as empty for a submodel).
bool box_blocked(const map_description& d, int submodel, int hull, const double p[3]) {
  int lo[3], hi[3];
  for (int a = 0; a < 3; a++) {
    // Floor and ceil give the half-open range of cells the box overlaps. With 32 unit cells, a box
    // from 35 to 67 gives lo 1 and hi 3, so cells 1 and 2. A box that ends exactly at 64 gives hi
    // 2: touching a cell is not overlapping it.
    lo[a] = static_cast<int>(std::floor((p[a] + HULL_MINS[hull][a]) / d.cell[a]));
    hi[a] = static_cast<int>(std::ceil((p[a] + HULL_MAXS[hull][a]) / d.cell[a]));
  }
  for (int z = lo[2]; z < hi[2]; z++)
    for (int y = lo[1]; y < hi[1]; y++)
      for (int x = lo[0]; x < hi[0]; x++) {
        // The material is looked up before the inside test, so this too relies on d.at accepting
        // coordinates outside the grid.
        const material& m = d.materials.at(d.at(x, y, z));
        bool inside = x >= 0 && y >= 0 && z >= 0 && x < d.size[0] && y < d.size[1] && z < d.size[2];
        // For the world, submodel cells count as open, since the door has a hull of its own. For a
        // submodel only its own cells block. Liquids never block in either case.
        if (submodel ? (inside && m.submodel == submodel)
                     : (!inside || (!m.submodel && (m.contents == CONTENTS_SOLID || m.contents == CONTENTS_SKY))))
          return true;
      }
  return false;
}

TEST(MapCompiler, ClipHullsAreCellsGrownByTheHullBox) {
  const auto& d = start_desc();
  const auto& b = start_bsp();
  // a lattice that never lies on a grown boundary (those are multiples of 8)
  for (int model : {0, 1})
    for (int hull : {1, 2}) {
      // Mismatches are counted and checked once per hull, so a wrong hull gives one message with a
      // total instead of thousands of lines.
      int mismatches = 0, solid = 0, open = 0;
      // The 60 unit margin takes the lattice beyond the grid, where the world must be solid and
      // the submodel empty.
      for (double z = -60; z < d.size[2] * d.cell[2] + 60; z += 8)
        for (double y = -60; y < d.size[1] * d.cell[1] + 60; y += 8)
          for (double x = -60; x < d.size[0] * d.cell[0] + 60; x += 8) {
            // Starting at -60 in steps of 8 and adding 3 gives -57, -49, -41 and so on, each one
            // unit below a multiple of 8. Changing the start, the step or the offset can put
            // points on a boundary, where either answer would be right.
            double p[3] = {x + 3, y + 3, z + 3};
            float f[3] = {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
            bool want = box_blocked(d, model, hull, p);
            // Sky has to come out as plain solid here, although the drawing hull keeps it as sky.
            // Note the order: hull then model, while box_blocked takes the model first.
            bool got = hull_contents(b, hull, model, f) == CONTENTS_SOLID;
            mismatches += want != got;
            (got ? solid : open)++;
          }
      EXPECT_EQ(mismatches, 0) << "model " << model << " hull " << hull;
      // Both kinds must occur, or a hull that is the same everywhere could agree with a lattice
      // that missed the interesting part.
      EXPECT_GT(solid, 0);
      EXPECT_GT(open, 0);
    }
}

TEST(MapCompiler, ClipHullKeepsLiquidContents) {
  const auto& d = start_desc();
  const auto& b = start_bsp();
  // the middle of the pool, far from its walls
  double p[3] = {33 * 32.0 + 3, 5.5 * 32, 3.5 * 16};
  // The point is (1059, 176, 56), given in cells of 32 x 32 x 16 units. It depends on where
  // start.map has its pool.
  float f[3] = {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
  // Checked first because a box that reached a wall or the floor would make the hull solid there,
  // and the water test below would then say nothing about liquids.
  ASSERT_FALSE(box_blocked(d, 0, 1, p));
  EXPECT_EQ(hull_contents(b, 1, 0, f), CONTENTS_WATER);
}

bool same_bytes(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) == 0; }

template <typename T>
bool same(const std::vector<T>& a, const std::vector<T>& b) {
  // The sizes are compared first so that the byte count fits both vectors. Empty vectors are
  // handled apart because their data() may be null, which memcmp does not accept even for zero
  // bytes.
  return a.size() == b.size() && (a.empty() || same_bytes(a.data(), b.data(), a.size() * sizeof(T)));
}

TEST(MapCompiler, FourFormsCarryTheSameData) {
  // Kept as it was before any writing, so each form is compared with the compiler's own result and
  // not with another file.
  bsp_data compiled = compile_map(start_desc());
  std::vector<uint8_t> v29 = write_bsp(compiled, bsp_form::v29);
  struct row {
    bsp_form form;
    int32_t version;
  } rows[] = {{bsp_form::v29, 29}, {bsp_form::v28, 28}, {bsp_form::f2psb, 0x42535032}, {bsp_form::bsp2, 0x32505342}};
  for (const auto& r : rows) {
    std::vector<uint8_t> file = write_bsp(compiled, r.form);
    int32_t version;
    // The version is the first word of the file in each form. It is copied out because the byte
    // buffer promises no alignment for an int32_t.
    std::memcpy(&version, file.data(), 4);
    EXPECT_EQ(version, r.version);
    bsp_form read_form;
    // The reader is not told the form; it works it out from the file and reports it through
    // read_form.
    bsp_data b = read_bsp(file, &read_form);
    EXPECT_EQ(read_form, r.form);
    // The reader widens the narrow records back to the in-memory structs, so the 16-bit and the
    // 32-bit forms can be held against the same arrays.
    EXPECT_TRUE(same(b.planes, compiled.planes));
    EXPECT_TRUE(same(b.nodes, compiled.nodes));
    EXPECT_TRUE(same(b.leaves, compiled.leaves));
    EXPECT_TRUE(same(b.clipnodes, compiled.clipnodes));
    EXPECT_TRUE(same(b.faces, compiled.faces));
    EXPECT_TRUE(same(b.edges, compiled.edges));
    EXPECT_TRUE(same(b.surfedges, compiled.surfedges));
    EXPECT_TRUE(same(b.marksurfaces, compiled.marksurfaces));
    EXPECT_TRUE(same(b.submodels, compiled.submodels));
    EXPECT_EQ(b.lighting, compiled.lighting);
    EXPECT_EQ(b.visibility, compiled.visibility);
    EXPECT_EQ(b.textures, compiled.textures);
    EXPECT_EQ(b.entities, compiled.entities);
  }
  // 28 differs from 29 in its version word only: the light bytes are the same
  std::vector<uint8_t> v28 = write_bsp(compiled, bsp_form::v28);
  // Equal sizes are a precondition of the memcmp below, which skips the 4 byte version word.
  ASSERT_EQ(v28.size(), v29.size());
  EXPECT_TRUE(same_bytes(v28.data() + 4, v29.data() + 4, v29.size() - 4));
}

TEST(MapCompiler, SixteenBitFormEncodesLeavesAndContents) {
  // This test looks at the stored records themselves, because read_bsp would already have turned
  // the 16-bit children back into leaves and contents.
  std::vector<uint8_t> file = write_bsp(start_bsp(), bsp_form::v29);
  bspfile_header h;
  std::memcpy(&h, file.data(), sizeof h);
  // A lump stores its length in bytes, so the record count is the length divided by the size of
  // the file record, not of the in-memory one.
  size_t nodes = h.lumps[LUMP_NODES].length / sizeof(bspfile_node16);
  size_t clips = h.lumps[LUMP_CLIPNODES].length / sizeof(bspfile_clipnode16);
  // Kept apart because the same number means different things: 65535 is the solid leaf 0 under a
  // node but empty space under a clipnode.
  std::set<int> node_children, clip_children;
  for (size_t i = 0; i < nodes; i++) {
    bspfile_node16 n;
    std::memcpy(&n, file.data() + h.lumps[LUMP_NODES].offset + i * sizeof n, sizeof n);
    node_children.insert(n.children[0]);
    node_children.insert(n.children[1]);
  }
  for (size_t i = 0; i < clips; i++) {
    bspfile_clipnode16 c;
    std::memcpy(&c, file.data() + h.lumps[LUMP_CLIPNODES].offset + i * sizeof c, sizeof c);
    clip_children.insert(c.children[0]);
    clip_children.insert(c.children[1]);
  }
  // Leaf n is stored as 65535 - n, and a negative contents value c as 65536 + c. So leaf 1 becomes
  // 65534, and water, -3, becomes 65533.
  EXPECT_TRUE(node_children.count(65535));  // leaf 0
  EXPECT_TRUE(node_children.count(65534));  // leaf 1
  EXPECT_TRUE(clip_children.count(65535));  // empty
  EXPECT_TRUE(clip_children.count(65534));  // solid
  EXPECT_TRUE(clip_children.count(65533));  // water
}

TEST(MapCompiler, VisibilityIsSymmetricAndIncludesSelf) {
  const auto& b = start_bsp();
  // visleafs leaves out the solid leaf 0, so leaf numbers run from 1 to n while bits and rows run
  // from 0 to n - 1.
  int n = b.submodels[0].visleafs;
  ASSERT_GT(n, 1);
  // An empty lump means that everything is visible, which would make the symmetry test below
  // pointless.
  ASSERT_FALSE(b.visibility.empty());
  std::vector<std::vector<uint8_t>> rows;
  for (int l = 1; l <= n; l++) rows.push_back(leaf_visibility(b, l));
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      // Bit j sits in byte j / 8 at position j % 8. Leaf 10 has bit 9, which is byte 1, bit 1.
      bool ij = rows[i][j >> 3] & (1 << (j & 7)), ji = rows[j][i >> 3] & (1 << (i & 7));
      ASSERT_EQ(ij, ji) << i << " " << j;
      if (i == j) {
        ASSERT_TRUE(ij);
      }
    }
}

// A solid floor layer, two layers of rooms and a solid ceiling. One room is the single column x 32
// to 64, the other spans x 96 to 192, with a full wall between them. The light is in the larger
// room.
const char* two_rooms =
    "cell 32\n"
    "layer\n#######\n#######\n#######\nend\n"
    "layer 2\n#######\n#.#...#\n#######\nend\n"
    "layer\n#######\n#######\n#######\nend\n"
    "light 112 48 48 200\n";

TEST(MapCompiler, SealedRoomsDoNotSeeEachOther) {
  map_description d = parse_map(two_rooms);
  bsp_data b = compile_map(d);
  // Cell 1 in the small room and cell 4 in the large one, both in the lower room layer.
  float left[3] = {48, 48, 48}, right[3] = {144, 48, 48};
  int l = point_leaf(b, 0, left), r = point_leaf(b, 0, right);
  ASSERT_NE(l, r);
  auto row = leaf_visibility(b, l);
  // Leaf numbers start at 1 and bits at 0, hence the - 1. The second check makes sure that the row
  // is not simply blank.
  EXPECT_FALSE(row[(r - 1) >> 3] & (1 << ((r - 1) & 7)));
  EXPECT_TRUE(row[(l - 1) >> 3] & (1 << ((l - 1) & 7)));

  // With all_visible set, the compiler writes no visibility at all: the lump is empty and each
  // leaf carries offset -1.
  compile_options all;
  all.all_visible = true;
  bsp_data open = compile_map(d, all);
  EXPECT_TRUE(open.visibility.empty());
  for (const auto& leaf : open.leaves) EXPECT_EQ(leaf.visofs, -1);
}

TEST(MapCompiler, LightmapsFollowTheFaceExtents) {
  const auto& b = start_bsp();
  // The running total of samples so far, which is also where the next lit face's lightmap has to
  // start.
  size_t light_bytes = 0;
  int lit = 0, with_second_style = 0;
  for (size_t f = 0; f < b.faces.size(); f++) {
    const auto& face = b.faces[f];
    const auto& tm = b.texmappings[face.texinfo];
    int mins[2], extents[2];
    face_extents(b, static_cast<int>(f), mins, extents);
    if (tm.flags & TEXMAP_SPECIAL) {
      // Sky and liquid faces have no lightmap and add nothing to the running total.
      EXPECT_EQ(face.lightofs, -1);
      continue;
    }
    // the software surface cache takes at most 256 texels along each axis
    EXPECT_LE(extents[0], 256);
    EXPECT_LE(extents[1], 256);
    ASSERT_GE(face.lightofs, 0);
    // Style 0 takes the first slot of each lit face; 255 marks the end of the styles in use.
    EXPECT_EQ(face.styles[0], 0);
    // the hall's flickering light adds a second lightmap under style 1
    int styles = 1;
    while (styles < 4 && face.styles[styles] != 255) styles++;
    for (int i = 1; i < styles; i++) EXPECT_EQ(face.styles[i], 1);
    with_second_style += styles > 1;
    // One sample per 16 texels plus one to close the far edge, for each style. Extents of 64 x 32
    // give 5 * 3 = 15 samples, or 30 with two styles.
    size_t samples = static_cast<size_t>(extents[0] / 16 + 1) * (extents[1] / 16 + 1) * styles;
    ASSERT_LE(face.lightofs + samples, b.lighting.size());
    // Lightmaps are packed in face order without gaps. With the total checked after the loop, this
    // shows that no byte is shared between faces or left over.
    EXPECT_EQ(static_cast<size_t>(face.lightofs), light_bytes) << "lightmaps follow one another";
    light_bytes += samples;
    for (size_t i = 0; i < samples; i++) lit += b.lighting[face.lightofs + i] > 0;
  }
  EXPECT_EQ(light_bytes, b.lighting.size());
  EXPECT_GT(lit, 0);
  EXPECT_GT(with_second_style, 0);

  // without a light every sample is dark; a light makes some bright
  std::string dark = two_rooms;
  // Cuts the text at the light line, leaving the same two rooms unlit. The light must stay the
  // last line of two_rooms, since everything after it goes too.
  dark.resize(dark.find("light"));
  bsp_data unlit = compile_map(parse_map(dark));
  for (uint8_t v : unlit.lighting) ASSERT_EQ(v, 0);
}

// Each light style that reaches a face gets its own lightmap after style
// 0's, in increasing order; a fifth style is left out with a warning.
TEST(MapCompiler, LightStylesGetALightmapEach) {
  // A single room, 3 cells long, 1 wide and 3 high, whose floor lies at z 32. The lights in the
  // table hang above the middle of it.
  std::string room = "cell 32\nlayer\n#####\n#####\n#####\nend\nlayer 3\n#####\n#...#\n#####\nend\n"
                     "layer\n#####\n#####\n#####\nend\n";
  struct row {
    const char* lights;
    std::vector<int> styles;  // of the floor face
    // In the last row style 0 takes a slot although no light uses it, so styles 1 to 3 fill the
    // other three and style 4 is dropped. The row before it lists 9, 2 and 0 to show that file
    // order does not matter.
    bool warns;
  } rows[] = {
      {"", {0}, false},
      {"light 80 48 64 200\n", {0}, false},
      {"light 80 48 64 200 5\n", {0, 5}, false},
      {"light 80 48 64 200 9\nlight 80 48 64 100 2\nlight 80 48 64 150\n", {0, 2, 9}, false},
      {"light 80 48 64 200 1\nlight 80 48 64 200 2\nlight 80 48 64 200 3\nlight 80 48 64 200 4\n",
       {0, 1, 2, 3}, true},
  };
  for (const row& c : rows) {
    // The warning goes to stderr, so only the compile runs between capture and release.
    testing::internal::CaptureStderr();
    bsp_data b = compile_map(parse_map(room + c.lights));
    std::string warnings = testing::internal::GetCapturedStderr();
    // Compared both ways: the warning has to appear when a style is dropped and stay away
    // otherwise.
    EXPECT_EQ(c.warns, warnings.find("more than four light styles; style 4 is left out") != std::string::npos)
        << c.lights << warnings;
    bool found = false;
    size_t light_bytes = 0;
    for (size_t f = 0; f < b.faces.size(); f++) {
      const auto& face = b.faces[f];
      int mins[2], extents[2];
      face_extents(b, static_cast<int>(f), mins, extents);
      size_t samples = static_cast<size_t>(extents[0] / 16 + 1) * (extents[1] / 16 + 1);
      std::vector<int> styles;
      for (uint8_t s : face.styles)
        if (s != 255) styles.push_back(s);
      // The room has no sky or liquid, so each face is expected to have a lightmap and none is
      // skipped here.
      EXPECT_EQ(light_bytes, static_cast<size_t>(face.lightofs)) << "lightmaps follow one another";
      light_bytes += samples * styles.size();
      // the floor, lit from above
      const auto& plane = b.planes[face.planenum];
      // The floor's plane may be stored facing up with dist 32 or down with dist -32, hence fabs.
      // The ceiling at z 128 does not match.
      if (plane.normal[2] != 0 && std::fabs(plane.dist) == 32) {
        // The floor has to be a single face; a second match would mean that it was split.
        EXPECT_FALSE(found);
        found = true;
        EXPECT_EQ(c.styles, styles) << c.lights;
        // a style's own light shows in its own lightmap only
        for (size_t i = 1; i < styles.size(); i++) {
          int sum = 0;
          // The lightmaps of one face lie one after another in style order. With 21 samples each,
          // slot 1 covers bytes 21 to 41 from lightofs.
          for (size_t k = 0; k < samples; k++) sum += b.lighting[face.lightofs + i * samples + k];
          EXPECT_GT(sum, 0) << c.lights << " style " << styles[i];
        }
      }
    }
    EXPECT_EQ(light_bytes, b.lighting.size());
    EXPECT_TRUE(found);
  }
  // Style 64 is refused while parsing, before anything is compiled.
  EXPECT_THROW(parse_map(room + "light 80 48 64 200 64\n"), error);
}

TEST(MapCompiler, FacesAreClosedWoundAndOnTheirPlanes) {
  const auto& b = start_bsp();
  // How often each edge is walked from v[0] to v[1], and how often the other way.
  std::vector<int> forward(b.edges.size()), backward(b.edges.size());
  for (const auto& f : b.faces) {
    ASSERT_EQ(f.numedges, 4);
    std::vector<const float*> v;
    for (int i = 0; i < f.numedges; i++) {
      int32_t e = b.surfedges[f.firstedge + i];
      // The sign of a surfedge gives the direction, and zero has no sign, so edge 0 must stay
      // unused.
      ASSERT_NE(e, 0);
      (e > 0 ? forward : backward)[std::abs(e)]++;
      const auto& edge = b.edges[std::abs(e)];
      uint32_t from = e > 0 ? edge.v[0] : edge.v[1], to = e > 0 ? edge.v[1] : edge.v[0];
      // The index wraps, so the last edge is checked against the first and the outline closes.
      int32_t next = b.surfedges[f.firstedge + (i + 1) % f.numedges];
      const auto& ne = b.edges[std::abs(next)];
      EXPECT_EQ(to, next > 0 ? ne.v[0] : ne.v[1]) << "edges form a loop";
      v.push_back(b.vertexes[from].point);
    }
    const auto& pl = b.planes[f.planenum];
    float n[3] = {pl.normal[0], pl.normal[1], pl.normal[2]};
    // A plane is shared by faces on both of its sides. side says that this face looks against the
    // stored normal.
    if (f.side) n[0] = -n[0], n[1] = -n[1], n[2] = -n[2];
    // Uses the stored normal and not the flipped one, because dist belongs to the plane as stored.
    for (const float* p : v) EXPECT_FLOAT_EQ(p[0] * pl.normal[0] + p[1] * pl.normal[1] + p[2] * pl.normal[2], pl.dist);
    // clockwise seen from the front: the turn of the outline points away
    float a[3], c[3], cross[3];
    // Two successive edges are crossed. For a face looking up, the corners (0,0), (0,1), (1,1) run
    // clockwise from above, and the cross product's z is 0 * 0 - 1 * 1 = -1, against the normal.
    for (int i = 0; i < 3; i++) a[i] = v[1][i] - v[0][i], c[i] = v[2][i] - v[1][i];
    cross[0] = a[1] * c[2] - a[2] * c[1];
    cross[1] = a[2] * c[0] - a[0] * c[2];
    cross[2] = a[0] * c[1] - a[1] * c[0];
    EXPECT_LT(cross[0] * n[0] + cross[1] * n[1] + cross[2] * n[2], 0);
  }
  for (size_t e = 0; e < b.edges.size(); e++) {
    // Two faces that share an edge walk it in opposite directions. A second walk the same way
    // would mean overlapping faces or one with reversed winding.
    EXPECT_LE(forward[e], 1);
    EXPECT_LE(backward[e], 1);
  }
}

TEST(MapCompiler, LeavesMarkTheFacesAroundThem) {
  const auto& b = start_bsp();
  // Starts at 1 because leaf 0 is the shared solid leaf, which has no region of its own.
  for (size_t l = 1; l < b.leaves.size(); l++) {
    const auto& leaf = b.leaves[l];
    ASSERT_LE(static_cast<size_t>(leaf.firstmarksurface) + leaf.nummarksurfaces, b.marksurfaces.size());
    for (uint32_t i = 0; i < leaf.nummarksurfaces; i++) {
      // Two steps: the leaf names a range of marksurfaces, and each of those holds a face number.
      const auto& f = b.faces[b.marksurfaces[leaf.firstmarksurface + i]];
      const auto& pl = b.planes[f.planenum];
      // The plane type doubles as the axis index, 0 to 2. That works because faces come from box
      // cells and so lie on axial planes.
      int axis = pl.type;
      // the face lies on the leaf's boundary
      EXPECT_TRUE(pl.dist == leaf.mins[axis] || pl.dist == leaf.maxs[axis]);
    }
  }
  // a node's faces lie on its plane
  for (const auto& n : b.nodes)
    for (uint32_t i = 0; i < n.numfaces; i++) EXPECT_EQ(b.faces[n.firstface + i].planenum, n.planenum);
}

// The lump starts with a count, then one offset per texture measured from the start of the lump,
// then the records. This expects each slot to be filled; a missing texture's -1 is not handled.
std::map<std::string, bspfile_miptex> textures_of(const bsp_data& b) {
  std::map<std::string, bspfile_miptex> out;
  int32_t count;
  std::memcpy(&count, b.textures.data(), 4);
  for (int32_t i = 0; i < count; i++) {
    int32_t ofs;
    std::memcpy(&ofs, b.textures.data() + 4 + 4 * i, 4);
    bspfile_miptex m;
    std::memcpy(&m, b.textures.data() + ofs, sizeof m);
    // The smallest level is the last thing in a record, so if it ends inside the lump the larger
    // ones do too.
    EXPECT_LE(ofs + m.offsets[3] + (m.width >> 3) * (m.height >> 3), b.textures.size());
    // A name may fill its field without a terminating zero, so its length is bounded by the field.
    out[std::string(m.name, strnlen(m.name, sizeof m.name))] = m;
  }
  return out;
}

TEST(MapCompiler, TexturesHaveFourMipLevels) {
  auto tex = textures_of(start_bsp());
  struct row {
    const char* name;
    uint32_t w, h;
  } rows[] = {{"sky_clouds", 256, 128}, {"*water", 64, 64},     {"*lava", 64, 64},      {"+0panel", 64, 64},
              {"+1panel", 64, 64},      {"+2panel", 64, 64},    {"+apanel", 64, 64},    {"brick_wall", 64, 64},
              {"door_metal", 64, 64}};
  for (const auto& r : rows) {
    // Checked before tex[...] is used, since indexing a map with an unknown name would quietly add
    // a zeroed entry.
    ASSERT_TRUE(tex.count(r.name)) << r.name;
    const auto& m = tex[r.name];
    EXPECT_EQ(m.width, r.w);
    EXPECT_EQ(m.height, r.h);
    EXPECT_EQ(m.offsets[0], sizeof(bspfile_miptex));
    // Each level starts where the one before it ends. For 64 x 64 the steps are 4096, 1024 and 256
    // bytes.
    for (int i = 1; i < 4; i++) EXPECT_EQ(m.offsets[i], m.offsets[i - 1] + (r.w >> (i - 1)) * (r.h >> (i - 1)));
  }
  // sky and liquid faces are special (no extents limit, no lightmap)
  const auto& b = start_bsp();
  for (const auto& tm : b.texmappings) {
    bspfile_miptex m;
    int32_t ofs;
    // miptex is a slot number in the lump's offset table, so the record is found through its
    // offset.
    std::memcpy(&ofs, b.textures.data() + 4 + 4 * tm.miptex, 4);
    std::memcpy(&m, b.textures.data() + ofs, sizeof m);
    // The name alone decides: a leading * is a liquid and the prefix sky is sky.
    bool special = m.name[0] == '*' || std::strncmp(m.name, "sky", 3) == 0;
    EXPECT_EQ((tm.flags & TEXMAP_SPECIAL) != 0, special) << m.name;
  }
}

TEST(MapCompiler, MiptexOfAnySizeForFixtures) {
  texture_def odd = default_texture("odd");
  odd.width = 17;
  odd.height = 16;
  auto rec = make_miptex(odd);
  bspfile_miptex m;
  std::memcpy(&m, rec.data(), sizeof m);
  EXPECT_EQ(m.width, 17u);
  // Each side is halved rounding down, so 17 x 16 gives levels of 8 x 8, 4 x 4 and 2 x 2.
  EXPECT_EQ(rec.size(), sizeof m + 17 * 16 + 8 * 8 + 4 * 4 + 2 * 2);
  // An empty record stands for a missing texture. Its slot is the second one, at byte 4 + 4 = 8,
  // and holds -1 instead of an offset.
  auto lump = make_texture_lump({rec, {}});
  int32_t missing;
  std::memcpy(&missing, lump.data() + 8, 4);
  EXPECT_EQ(missing, -1);
}

TEST(MapCompiler, EntityTextIsTerminated) {
  const auto& e = start_bsp().entities;
  ASSERT_FALSE(e.empty());
  // The string below is built from the bare pointer and needs this zero to know where to stop.
  EXPECT_EQ(e.back(), 0);
  std::string text(e.data());
  // worldspawn must be the very first entity, hence position 0 and not just any match.
  EXPECT_EQ(text.find("{\n\"classname\" \"worldspawn\"\n"), 0u);
  for (const char* s : {"\"classname\" \"info_player_start\"", "\"classname\" \"func_door\"\n\"model\" \"*1\"",
                        "\"classname\" \"light\""})
    EXPECT_NE(text.find(s), std::string::npos) << s;
}

TEST(MapCompiler, PlayerStartIsInTheOpen) {
  const auto& b = start_bsp();
  // A fixed point in start.map's coordinates, tested in hull 1, so the space around it has to be
  // open and not only the point. Moving walls in the map can break it.
  float p[3] = {208, 208, 48};
  EXPECT_EQ(hull_contents(b, 1, 0, p), CONTENTS_EMPTY);
}

TEST(MapCompiler, BadDescriptionsAreRejected) {
  struct row {
    const char* text;
    const char* message;
  } rows[] = {
      {"layer\n#x#\nend\n", "undefined cell 'x'"},
      {"cell 20\nlayer\n#\nend\n", "map:1: cell sizes are multiples of 16"},
      {"layer\n#.#\n", "map:2: layer without end"},
      {"layer\n#.#\nend\nentity func_door\nmodel *1\nend\n", "uses *1 but no cell belongs to it"},
      {"material 2 model 2 d\nlayer\n#2#\nend\n", "submodels must be numbered 1 to 1"},
      {"material a solid +0x\nmaterial b solid +2x\nlayer\n#.a.b#\nend\n", "animation +x misses a frame"},
      {"material a solid +kx\nlayer\n#.a#\nend\n", "bad animating texture +kx"},
      {"material a solid name_longer_than_15\n", "map:1: texture name must have 1 to 15 characters"},
      {"bogus\n", "map:1: unknown directive bogus"},
      {"entity light\nmessage a\"b\nend\n", "map:2: keys and values hold no quotes"},
      {"texture sky1 sky 1 2 64 64\nlayer\n#\nend\n", "sky texture sky1 must be 256 x 128"},
      {"", "map: no layers"},
  };
  for (const auto& r : rows) {
    try {
      // Some rows fail in the parser and others in the compiler, so both run inside the try.
      compile_map(parse_map(r.text));
      // Reached only when neither step threw.
      ADD_FAILURE() << "accepted: " << r.text;
    } catch (const error& e) {
      // A substring match, so the rows can leave out the map name and line number where these do
      // not matter.
      EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos) << e.what();
    }
  }
}

TEST(MapCompiler, ReaderRejectsDamagedFiles) {
  std::vector<uint8_t> file = write_bsp(start_bsp(), bsp_form::v29);
  struct row {
    // The header is a 4 byte version and then 8 bytes per lump, offset before length. So 4 + 8 * n
    // is lump n's offset and 4 more its length. A length of 13 is no whole number of 12 byte
    // vertices.
    size_t at;
    int32_t value;
  } rows[] = {
      {0, 30},                                          // version
      {4 + 8 * LUMP_VERTEXES + 4, 13},                  // vertex lump length
      {4 + 8 * LUMP_PLANES, static_cast<int32_t>(1 << 30)},  // lump past the end
  };
  for (const auto& r : rows) {
    // Each row damages a fresh copy, so an exception can only come from that one change.
    auto bad = file;
    std::memcpy(bad.data() + r.at, &r.value, 4);
    EXPECT_THROW(read_bsp(bad), error);
  }
  // 20 bytes hold the version and two lump entries, so the header itself is cut short.
  EXPECT_THROW(read_bsp(std::vector<uint8_t>(file.begin(), file.begin() + 20)), error);
}

TEST(MapCompiler, VisibilityRunsStayInTheirRow) {
  // A copy, because the shared map must stay intact for the other tests.
  bsp_data b = start_bsp();
  int n = b.submodels[0].visleafs;
  // a row of one zero run far longer than the row, at the lump's end
  b.visibility = {0, 255};
  // In a packed row a zero byte is followed by the number of zero bytes it stands for, here 255.
  // The reader has to stop at the row's end, (n + 7) / 8 bytes, whatever the count says.
  b.leaves[1].visofs = 0;
  auto row = leaf_visibility(b, 1);
  EXPECT_EQ(row.size(), static_cast<size_t>((n + 7) / 8));
  for (uint8_t v : row) EXPECT_EQ(v, 0);
  // Now the zero byte is the last of the lump and its count is missing. The row must still come
  // back at full length.
  b.visibility = {0};
  EXPECT_EQ(leaf_visibility(b, 1).size(), static_cast<size_t>((n + 7) / 8));
}

}  // namespace
