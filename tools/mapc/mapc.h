// Block-world map compiler: a text description of layers of cells turned
// into a complete brush model file in any of its four version forms.
//
// parse_map reads the description, compile_map builds the form-independent
// bsp_data, write_bsp lays it out in one form and read_bsp reads any form
// back (the tests compare forms through it).  Errors are thrown as
// mapc::error with a message that names the line or the lump.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "sim/bspfile.h"

namespace mapc {

struct error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Leaf and clip-node contents.
constexpr int32_t CONTENTS_EMPTY = -1;
constexpr int32_t CONTENTS_SOLID = -2;
constexpr int32_t CONTENTS_WATER = -3;
constexpr int32_t CONTENTS_SLIME = -4;
constexpr int32_t CONTENTS_LAVA = -5;
constexpr int32_t CONTENTS_SKY = -6;

// Clip boxes of hulls 1 (player size) and 2 (large monsters).
constexpr float HULL_MINS[3][3] = {{0, 0, 0}, {-16, -16, -24}, {-32, -32, -24}};
constexpr float HULL_MAXS[3][3] = {{0, 0, 0}, {16, 16, 32}, {32, 32, 64}};

// ---- description ------------------------------------------------------

struct material {
  int32_t contents = CONTENTS_SOLID;  // of the cell in the world
  int submodel = 0;                   // > 0: a solid cell of that submodel
  std::string texture;
};

// A generated texture: pattern over two palette ramps (16 colours each).
struct texture_def {
  std::string name;
  std::string pattern = "checker";  // solid, checker, bricks, stripes, noise, liquid, sky
  int ramp[2] = {0, 1};
  int width = 64;
  int height = 64;
};

struct entity {
  std::vector<std::pair<std::string, std::string>> keys;  // in written order
  const std::string* find(const std::string& key) const;
};

struct map_description {
  int cell[3] = {64, 64, 64};                     // cell size in units along x, y, z
  int size[3] = {0, 0, 0};                        // cells along x, y, z
  std::vector<char> cells;                        // (z * size[1] + y) * size[0] + x
  std::map<char, material> materials;
  std::vector<texture_def> textures;              // declared, in order
  std::vector<entity> entities;                   // worldspawn first
  char at(int x, int y, int z) const;             // '#' outside the grid
};

// Throws mapc::error "<source>:<line>: ..." on a malformed description.
map_description parse_map(const std::string& text, const std::string& source = "map");

// ---- compiled data -----------------------------------------------------

// Every record in its widest form: node children >= 0 are nodes, < 0 leaf
// -1 - child; clip-node children < 0 are contents.
struct bsp_data {
  std::vector<char> entities;  // NUL-terminated text
  std::vector<bspfile_plane> planes;
  std::vector<uint8_t> textures;  // raw lump
  std::vector<bspfile_vertex> vertexes;
  std::vector<uint8_t> visibility;
  std::vector<bspfile_nodebsp2> nodes;
  std::vector<bspfile_texmapping> texmappings;
  std::vector<bspfile_face32> faces;
  std::vector<uint8_t> lighting;
  std::vector<bspfile_clipnode32> clipnodes;
  std::vector<bspfile_leafbsp2> leaves;
  std::vector<uint32_t> marksurfaces;
  std::vector<bspfile_edge32> edges;
  std::vector<int32_t> surfedges;
  std::vector<bspfile_submodel> submodels;
};

struct compile_options {
  bool all_visible = false;  // write no visibility rows: every leaf sees every leaf
};

bsp_data compile_map(const map_description& desc, const compile_options& options = {});

enum class bsp_form { v29, v28, f2psb, bsp2 };

// Throws mapc::error when a count or index does not fit the form.
std::vector<uint8_t> write_bsp(const bsp_data& bsp, bsp_form form);
// Throws mapc::error on a malformed file.
bsp_data read_bsp(const std::vector<uint8_t>& file, bsp_form* form = nullptr);
int32_t form_version(bsp_form form);

// ---- queries on compiled data -----------------------------------------

// Leaf index of a point in a submodel's node tree (front when the distance
// is above 0).
int point_leaf(const bsp_data& bsp, int submodel, const float point[3]);
// Contents of a point in hull 0 (node tree), 1 or 2 (clip nodes): back when
// the distance is below 0.
int32_t hull_contents(const bsp_data& bsp, int hull, int submodel, const float point[3]);
// Expanded visibility row of a leaf (bit leaf - 1 for each leaf seen);
// all bits set without visibility data.
std::vector<uint8_t> leaf_visibility(const bsp_data& bsp, int leaf);
// Texture mins and extents of a face as the engine computes them.
void face_extents(const bsp_data& bsp, int face, int mins[2], int extents[2]);

// ---- textures -----------------------------------------------------------

// One texture record with its four mip levels (any size, so that bad
// fixtures can be made).
std::vector<uint8_t> make_miptex(const texture_def& def);
// The textures lump from texture records; an empty record is a missing one.
std::vector<uint8_t> make_texture_lump(const std::vector<std::vector<uint8_t>>& textures);
// Default look of a texture referenced but not declared.
texture_def default_texture(const std::string& name);

}  // namespace mapc
