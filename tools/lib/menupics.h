// The pictures of the status bar (lumps of gfx.wad) and of the menus, the
// intermission and the help pages (gfx/*.lmp files), each at the size its
// screen places it at.
#pragma once

#include <string>
#include <vector>

#include "tools/lib/archive.h"
#include "tools/lib/basegame.h"
#include "tools/lib/font.h"

namespace toolkit {

// The status bar's digits, weapons, ammunition, armour, items, sigils,
// faces and bars.
void AddStatusBarPics(WadWriter& wad, const Font8x8& font);
// The lump names AddStatusBarPics adds.
std::vector<std::string> StatusBarPicNames();

// gfx/bplaque.lmp, the titles, item sheets, cursor frames, box pieces,
// the setup and network pictures, the help pages and the intermission and
// finale pictures.
std::vector<GameFile> MenuPicFiles(const Font8x8& font);

}  // namespace toolkit
