// modelgen: writes an alias model or a sprite from its text description.
//
//   modelgen alias <description> <out.mdl>
//   modelgen sprite <description> <out.spr>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tools/modelgen/modelgen.h"

// Exit status 2 means bad usage, 1 a failed read, build or write. The output is opened only after
// the whole model stands in memory, so a faulty description leaves an existing output file
// untouched.
int main(int argc, char** argv) {
  // strcmp gives 0 on a match, so both results must be non-zero to refuse the word; past this
  // test, anything that isn't "alias" is "sprite".
  if (argc != 4 || (std::strcmp(argv[1], "alias") && std::strcmp(argv[1], "sprite"))) {
    std::fprintf(stderr, "usage: modelgen alias|sprite <description> <output>\n");
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "modelgen: cannot read %s\n", argv[2]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::vector<uint8_t> bytes;
  try {
    if (!std::strcmp(argv[1], "alias"))
      bytes = modelgen::write_mdl(modelgen::build_alias(text.str(), argv[2]));
    else
      bytes = modelgen::write_spr(modelgen::build_sprite(text.str(), argv[2]));
  } catch (const modelgen::error& e) {
    std::fprintf(stderr, "modelgen: %s\n", e.what());
    return 1;
  }
  std::ofstream out(argv[3], std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "modelgen: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
