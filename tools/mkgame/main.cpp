// mkgame: writes a game directory.
//
//   mkgame --out DIR --stage DIR [--font FILE.psf] [--loose FILE]... [FILE]...
//
// DIR/pak0.pak receives the generated base files (gfx.wad, the palette
// and colour map, default.cfg, brelk.rc, end2.bin) and every FILE, named
// by its path under the stage directory; each --loose FILE is copied
// into DIR beside the pack instead.  The console characters come from the
// 8 x 8 PSF font given with --font, else from the built-in font.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "tools/lib/basegame.h"
#include "tools/lib/font.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: mkgame --out DIR --stage DIR [--font FILE.psf] [--loose FILE]... [FILE]...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  toolkit::GameDirPlan plan;
  std::string font_path;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    bool has_value = i + 1 < argc;
    if (arg == "--out" && has_value) {
      plan.out_dir = argv[++i];
    } else if (arg == "--stage" && has_value) {
      plan.stage_dir = argv[++i];
    } else if (arg == "--font" && has_value) {
      font_path = argv[++i];
    } else if (arg == "--loose" && has_value) {
      plan.loose.emplace_back(argv[++i]);
    } else if (arg.rfind("--", 0) == 0) {
      return Usage();
    } else {
      plan.packed.emplace_back(arg);
    }
  }
  if (plan.out_dir.empty() || plan.stage_dir.empty()) return Usage();
  try {
    toolkit::Font8x8 font = toolkit::BuiltinFont();
    if (!font_path.empty()) font = toolkit::ReadPsfFont(toolkit::ReadFile(font_path), font_path);
    toolkit::WriteGameDirectory(plan, toolkit::BaseGameFiles(font));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mkgame: %s\n", e.what());
    return 1;
  }
  return 0;
}
