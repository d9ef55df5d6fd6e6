// The base game directory: the files the tools make themselves (palette,
// colour map, gfx.wad, scripts, end screen) and the assembly of those and
// of the other tools' staged files into a game directory.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tools/lib/bytes.h"
#include "tools/lib/font.h"

namespace toolkit {

struct GameFile {
  std::string name;  // path inside the game directory, "/" separated
  Bytes data;
};

// gfx.wad, gfx/palette.lmp, gfx/colormap.lmp, default.cfg, brelk.rc and
// end2.bin, with the console characters drawn from `font`.
std::vector<GameFile> BaseGameFiles(const Font8x8& font);

// The 80 x 25 text screen shown when the program quits: a character byte
// and an attribute byte per cell, 4000 bytes.
Bytes EndScreen();

struct GameDirPlan {
  std::filesystem::path out_dir;    // the game directory, created if needed
  std::filesystem::path stage_dir;  // root of the staged files
  // Staged files (paths under stage_dir): packed, or written loose.
  std::vector<std::filesystem::path> packed;
  std::vector<std::filesystem::path> loose;
};

// Writes out_dir/pak0.pak with the generated files and the packed staged
// files, then copies the loose staged files.  The name of a staged file
// in the game is its path relative to stage_dir.
void WriteGameDirectory(const GameDirPlan& plan, std::vector<GameFile> generated);

}  // namespace toolkit
