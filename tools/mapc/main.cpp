// mapc: compiles a block-world description into a map file.
//
//   mapc [--form 29|28|2PSB|BSP2] [--allvis] <input.map> <output.bsp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tools/mapc/mapc.h"

// Returns 2 for a bad command line and 1 when reading, compiling or writing fails.
int main(int argc, char** argv) {
  mapc::bsp_form form = mapc::bsp_form::v29;
  mapc::compile_options options;
  const char* paths[2] = {nullptr, nullptr};
  int npaths = 0;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--allvis")) {
      options.all_visible = true;
    } else if (!std::strcmp(argv[i], "--form") && i + 1 < argc) {
      const char* f = argv[++i];
      if (!std::strcmp(f, "29")) form = mapc::bsp_form::v29;
      else if (!std::strcmp(f, "28")) form = mapc::bsp_form::v28;
      else if (!std::strcmp(f, "2PSB")) form = mapc::bsp_form::f2psb;
      else if (!std::strcmp(f, "BSP2")) form = mapc::bsp_form::bsp2;
      else {
        std::fprintf(stderr, "mapc: unknown form %s\n", f);
        return 2;
      }
    } else if (npaths < 2 && argv[i][0] != '-') {
      paths[npaths++] = argv[i];
    } else {
      // Three is never a valid count, so an unknown option, a third path or a final --form without
      // its value all end in the usage text.
      npaths = 3;
      break;
    }
  }
  if (npaths != 2) {
    std::fprintf(stderr, "usage: mapc [--form 29|28|2PSB|BSP2] [--allvis] <input.map> <output.bsp>\n");
    return 2;
  }
  std::ifstream in(paths[0], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "mapc: cannot read %s\n", paths[0]);
    return 1;
  }
  std::stringstream text;
  // An empty file sets the fail bit of text, but str() still gives an empty string, which
  // parse_map rejects for having no layers.
  text << in.rdbuf();
  try {
    // The input path goes along as the source name, so that parse errors start with it.
    mapc::bsp_data bsp = mapc::compile_map(mapc::parse_map(text.str(), paths[0]), options);
    // The whole file is built in memory before the output is opened, so an error thrown here or
    // above leaves an existing output file untouched.
    std::vector<uint8_t> bytes = mapc::write_bsp(bsp, form);
    std::ofstream out(paths[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state, so it is reported here too.
    if (!out) {
      std::fprintf(stderr, "mapc: cannot write %s\n", paths[1]);
      return 1;
    }
    std::printf("%s: %zu leaves, %zu faces, %zu clip nodes, %zu submodels\n", paths[1], bsp.leaves.size(),
                bsp.faces.size(), bsp.clipnodes.size(), bsp.submodels.size());
  } catch (const mapc::error& e) {
    std::fprintf(stderr, "mapc: %s\n", e.what());
    return 1;
  }
  return 0;
}
