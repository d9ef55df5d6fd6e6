// Every lump of gfx.wad the status bar looks up at start-up, at the size
// the bar's layout gives it, each picture filled with a value of its own.
#pragma once

#include <string>
#include <vector>

#include "support/files_fixture.h"

inline std::vector<WadLump> StatusBarLumps() {
  std::vector<WadLump> lumps;
  int value = 1;
  auto add = [&](const std::string &name, int w, int h) {
    lumps.push_back({name, WAD_TYPE_PIC, PicBytes(w, h, uint8_t(value++))});
  };
  for (const char *prefix : {"num_", "anum_"}) {
    for (int i = 0; i < 10; i++) add(prefix + std::to_string(i), 24, 24);
    add(std::string(prefix) + "minus", 24, 24);
  }
  add("num_colon", 24, 24);
  add("num_slash", 24, 24);
  for (const char *w : {"shotgun", "sshotgun", "nailgun", "snailgun", "rlaunch", "srlaunch", "lightng"})
    for (const char *row : {"inv_", "inv2_", "inva1_", "inva2_", "inva3_", "inva4_", "inva5_"})
      add(std::string(row) + w, 24, 16);
  for (const char *n : {"sb_shells", "sb_nails", "sb_rocket", "sb_cells", "sb_armor1", "sb_armor2",
                        "sb_armor3", "face_invis", "face_invul2", "face_inv2", "face_quad"})
    add(n, 24, 24);
  for (int i = 1; i <= 5; i++) add("face" + std::to_string(i), 24, 24), add("face_p" + std::to_string(i), 24, 24);
  for (const char *n : {"sb_key1", "sb_key2", "sb_invis", "sb_invuln", "sb_suit", "sb_quad"}) add(n, 16, 16);
  for (int i = 1; i <= 4; i++) add("sb_sigil" + std::to_string(i), 8, 16);
  for (const char *n : {"sbar", "ibar", "scorebar"}) add(n, 320, 24);
  return lumps;
}
