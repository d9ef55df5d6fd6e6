// The engine's file system and wad loader over a game directory made by the
// project's own writers.
#include "core/wad.h"
#include "support/files_fixture.h"
#include "support/traps.h"
#include "tools/lib/archive.h"
#include "tools/lib/basegame.h"
#include "tools/lib/font.h"

using GeneratedGame = FileTree;

TEST_F(GeneratedGame, BaseDirectoryLoads) {
  toolkit::GameDirPlan plan{Path("kv1"), Path("stage"), {}, {}};
  toolkit::WriteGameDirectory(plan, toolkit::BaseGameFiles(toolkit::BuiltinFont()));
  // The base game puts its own default.cfg in pak0.pak, so the text found further down tells which
  // pack wins: the entry in pak1.pak has to hide the older one.
  toolkit::PackWriter newer;
  newer.Add("default.cfg", TextBytes("// newer\n"));
  Write("kv1/pak1.pak", newer.Build());
  Start();

  W_LoadWadFile("gfx.wad");
  // The sheet is 128 x 128 at one byte a pixel, with no header. The name is asked for in upper
  // case though the writer stores it in lower case.
  EXPECT_EQ(16384, W_GetLumpinfo("CONCHARS")->size);
  for (const char *name : {"disc", "backtile"}) {
    EXPECT_EQ(WAD_TYPE_PIC, W_GetLumpinfo(name)->type) << name;
  }
  pic_header disc;
  std::memcpy(&disc, W_LumpByName("disc"), sizeof disc);
  EXPECT_EQ(24, disc.width);
  EXPECT_EQ(24, disc.height);

  ASSERT_NE(nullptr, COM_LoadOnHunk("gfx/palette.lmp"));
  // last_file_size belongs to the latest load, so each size check directly follows its own load.
  EXPECT_EQ(768, last_file_size);
  ASSERT_NE(nullptr, COM_LoadOnHunk("gfx/colormap.lmp"));
  EXPECT_EQ(64 * 256, last_file_size);
  EXPECT_EQ("// newer\n", Found("default.cfg"));
  std::string rc = Found("brelk.rc");
  EXPECT_NE(std::string::npos, rc.find("stuffcmds"));
}
