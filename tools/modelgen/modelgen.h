// Alias model and sprite writers.
//
// alias_model and sprite_model mirror their files record for record and are
// written exactly as they stand (write_mdl, write_spr), so that tests can
// make any file, limits and faults included; finish_* fills the header's
// counts and bounds from the records.  build_alias and build_sprite make
// them from the text descriptions the game data is written in.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/modelfile.h"

namespace modelgen {

struct error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A single skin has one image and no intervals; a group has one interval
// per image.
struct alias_skin {
  bool group = false;
  std::vector<float> intervals;
  std::vector<std::vector<uint8_t>> images;  // width x height palette bytes each
};

struct alias_pose {
  aliasvertex bboxmin{}, bboxmax{};
  std::string name;  // at most 16 bytes written
  std::vector<aliasvertex> vertices;
};

// A single frame has one pose and no intervals.
struct alias_frame {
  bool group = false;
  aliasvertex bboxmin{}, bboxmax{};  // of the group
  std::vector<float> intervals;
  std::vector<alias_pose> poses;
};

struct alias_model {
  mdl_header header{};
  std::vector<alias_skin> skins;
  std::vector<aliastexcoord> texcoords;
  std::vector<aliastriangle> triangles;
  std::vector<alias_frame> frames;
};

// Sets magic, version, the counts and every pose's and group's bbox.
void finish_alias(alias_model& m);
std::vector<uint8_t> write_mdl(const alias_model& m);

struct sprite_image {
  int32_t origin[2] = {0, 0};  // of the top-left corner, y up
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;  // width x height, 255 transparent
};

// A single frame has one image and no intervals.
struct sprite_frame {
  bool group = false;
  std::vector<float> intervals;
  std::vector<sprite_image> images;
};

struct sprite_model {
  spr_header header{};
  std::vector<sprite_frame> frames;
};

// Sets magic, version, frame count, the largest width and height and the
// bounding radius.
void finish_sprite(sprite_model& s);
std::vector<uint8_t> write_spr(const sprite_model& s);

// Text descriptions; errors name the line ("<source>:<line>: ...").
alias_model build_alias(const std::string& text, const std::string& source = "model");
sprite_model build_sprite(const std::string& text, const std::string& source = "sprite");

}  // namespace modelgen
