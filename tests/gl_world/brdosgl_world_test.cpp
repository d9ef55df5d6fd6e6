// brdosgl on the generated start map, headless on the off-screen GL
// library: the screenshots it writes show the world textured and lit, the
// lightmap pass darkening the textures, and the lightmaps themselves.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/game_copy.h"
#include "support/shell.h"

namespace fs = std::filesystem;

namespace {

struct BrdosglWorld : ::testing::Test {
  fs::path base;
  void SetUp() override {
    char name[] = "/tmp/brelkgl-1.09.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(name));
    base = name;
    CopyGameDirectory(GAMEDATA_DIR, base / "kv1");
    fs::copy_file(GL_DXE_PATH, base / "gl.dxe");
  }
  void TearDown() override { fs::remove_all(base); }

  // Runs brdosgl on the start map on the hand clock with the settings,
  // for some frames, and returns its exit status; the last frame is left
  // as shots/<name>/screen-000.png and the output in out.
  int Run(const std::string &name, const std::string &settings, std::string *out, const std::string &map = "start",
          const std::string &args = "") {
    std::string waits;
    for (int i = 0; i < 60; i++) waits += "wait;";
    std::ofstream(base / "kv1" / "look.cfg") << settings << "\n" << waits << "\nquit!\n";
    fs::create_directories(base / "shots" / name);
    std::string command = "cd " + base.string() + " && STANDIN_CLOCK=hand STANDIN_DISPLAY=headless STANDIN_SCREENSHOT_DIR=shots/" +
                          name + " timeout -s KILL 120 " BRDOSGL_PATH
                          " -basedir . -nosound " + args + " +map " + map + " +exec look.cfg 2>&1; echo status=$?";
    *out = Shell(command);
    size_t at = out->rfind("status=");
    return at == std::string::npos ? -1 : std::atoi(out->c_str() + at + 7);
  }

  // A measure of the lower left of the 3D view (walls and floor, below the
  // console, left of the weapon) through ImageMagick.
  std::string Measure(const std::string &name, const std::string &format, const std::string &fx = "",
                      const std::string &crop = "300x150+40+270") {
    std::string path = (base / "shots" / name / "screen-000.png").string();
    return Shell("convert " + path + " -crop " + crop + " +repage " + fx + " -format '" + format + "' info:");
  }
};

TEST_F(BrdosglWorld, StartMapIsTexturedAndLitFromItsLightmaps) {
  const char *runs[][2] = {{"lit", ""}, {"full", "r_fullbright 1"}, {"lightmap", "r_lightmap 1"}};
  for (const auto &r : runs) {
    std::string out;
    ASSERT_EQ(0, Run(r[0], r[1], &out)) << out;
    EXPECT_NE(std::string::npos, out.find("player entered the game")) << out;
    EXPECT_EQ("PNG 640x480", Shell("identify -format '%m %wx%h' " + (base / "shots" / r[0] / "screen-000.png").string()));
  }
  // Textured: many colours where the walls and floor are.
  EXPECT_LE(64, std::stoi(Measure("lit", "%k")));
  // The lightmaps darken the textures: full light is brighter.
  double lit = std::stod(Measure("lit", "%[fx:mean]"));
  double full = std::stod(Measure("full", "%[fx:mean]"));
  EXPECT_GT(full, lit + 0.02) << lit << " " << full;
  // The lightmaps alone, opaque: grey, and not one grey (the light varies
  // over the faces).
  EXPECT_GE(0.05, std::stod(Measure("lightmap", "%[fx:mean]", "-fx 'abs(r-g)+abs(g-b)>0.02'")));
  EXPECT_LE(8, std::stoi(Measure("lightmap", "%k")));

  // With the multitexture extension the surfaces are drawn one by one, the
  // texture and its lightmap in one pass: the same picture.
  std::string out;
  ASSERT_EQ(0, Run("mtex", "", &out, "start", "-mtex")) << out;
  EXPECT_NE(std::string::npos, out.find("FOUND: ARB_multitexture")) << out;
  std::string crop = " -crop 300x150+40+270 +repage ";
  std::string a = (base / "a.png").string(), b = (base / "b.png").string();
  Shell("convert " + (base / "shots/lit/screen-000.png").string() + crop + a);
  Shell("convert " + (base / "shots/mtex/screen-000.png").string() + crop + b);
  // compare prints the count of differing pixels on its error stream.
  std::string differing = Shell("compare -metric AE -fuzz 8% " + a + " " + b + " null: 2>&1");
  EXPECT_GT(300 * 150 / 50, std::stoi(differing)) << differing;
}

// A room with a pool of water in front of the player and a patch of sky
// in the floor between them, below the console's half of the screen.
const char kPoolMap[] = R"(cell 32 16

material # solid brick_wall
material = solid stone_floor
material ~ water *water
material ^ sky sky_clouds

texture brick_wall bricks 5 1
texture stone_floor noise 1 0
texture *water liquid 13 11
texture sky_clouds sky 0 13 256 128

layer
==============
===^^=========
===^^=========
===^^=========
===^^=========
===^^=========
==============
end

layer
##############
#....~~~~~~..#
#....~~~~~~..#
#....~~~~~~..#
#....~~~~~~..#
#....~~~~~~..#
##############
end

layer 4
##############
#............#
#............#
#............#
#............#
#............#
##############
end

layer
##############
#^^^^^^^^^^^^#
#^^^^^^^^^^^^#
#^^^^^^^^^^^^#
#^^^^^^^^^^^^#
#^^^^^^^^^^^^#
##############
end

entity worldspawn
  message "Pool"
end

entity info_player_start
  origin "48 112 40"
  angle 0
end

light 200 112 80 300
)";

TEST_F(BrdosglWorld, WaterAndSkyAreDrawnFromTheirWarpPolygons) {
  std::ofstream(base / "pool.map") << kPoolMap;
  fs::create_directories(base / "kv1" / "maps");
  ASSERT_EQ(0, std::system((MAPC_PATH " " + (base / "pool.map").string() + " " + (base / "kv1/maps/pool.bsp").string() +
                            " > /dev/null").c_str()));
  std::string out;
  ASSERT_EQ(0, Run("pool", "", &out, "pool")) << out;
  // The sky patch (x 0..340 of rows 360..420) and the water's near side
  // (rows 300..340): blue where they are drawn, textured.
  for (const char *crop : {"340x60+0+360", "240x40+100+300"}) {
    double red = std::stod(Measure("pool", "%[fx:mean.r]", "", crop));
    double blue = std::stod(Measure("pool", "%[fx:mean.b]", "", crop));
    EXPECT_GT(blue, red + 0.2) << crop;
    EXPECT_LE(16, std::stoi(Measure("pool", "%k", "", crop))) << crop;
  }
}

}  // namespace
