// Golden frames: whole views drawn in the game's palette and colour map,
// written as PNG files and compared by the SHA-256 of the file with the
// reviewed pictures in tests/render_world/golden/ (listed in its
// SHA256SUMS).  Frames repeat exactly for a given build, so the hashes
// hold for the normal build only; the sanitizer build draws the same
// scenes for the property checks.  GOLDEN_UPDATE=1 copies the pictures of
// this run into the golden folder instead (scripts/golden.sh, which then
// rewrites SHA256SUMS).
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "core/random.h"
#include "maps.h"
#include "platform/host/png.h"
#include "render_env.h"
#include "render_sw/particles.h"
#include "render_sw/screen.h"
#include "render_sw/warp.h"
#include "support/shell.h"
#include "tools/lib/palette.h"
#include "tools/modelgen/modelgen.h"

namespace fs = std::filesystem;

namespace {

using render_test::RenderTest;

std::string ReadText(const fs::path &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

#if GOLDEN_HASHES
// The first word sha256sum prints for the file.
std::string Sha256Of(const fs::path &path) {
  std::string command = "sha256sum '" + path.string() + "'";
  std::string line = Shell(command);
  return line.substr(0, line.find(' '));
}

// The hash SHA256SUMS lists for a picture, empty when it lists none.
std::string ListedHash(const std::string &picture) {
  std::istringstream sums(ReadText(fs::path(GOLDEN_DIR) / "SHA256SUMS"));
  for (std::string hash, name; sums >> hash >> name;)
    if (name == picture) return hash;
  return "";
}
#endif

class GoldenTest : public RenderTest {
 protected:
  toolkit::Palette palette{};
  std::vector<client_entity> ents;
  client_entity world_entity{};
  int saved_sbar_lines = 0;
  pixelrect saved_vrect{};

  void SetUp() override {
    RenderTest::SetUp();
    saved_sbar_lines = scr_sbar_lines;
    saved_vrect = scr_vrect;
    // The renderer's variables at their defaults, whatever ran before, with
    // the limits the renderer's start-up sets.
    for (cvar *v = cvar_list; v; v = v->next)
      for (const char *prefix : {"r_", "d_", "sw_"})
        if (!std::strncmp(v->name, prefix, std::strlen(prefix))) Cvar_Assign(v->name, v->defaulttext);
    Cvar_AssignNumber("r_maxedges", R_MIN_EDGES);
    Cvar_AssignNumber("r_maxsurfs", R_MIN_SURFACES);
    Cvar_AssignNumber("r_maxbmodeledges", R_MIN_BMODEL_EDGES);
    palette = toolkit::MakePalette();
    colormap = toolkit::MakeColormap(palette);
    vid.colormap = colormap.data();
    R_BuildWarpTables();
    // A full-screen view, which is also where an under-water view goes.
    Cvar_AssignNumber("viewsize", 120);
    scr_sbar_lines = 0;
    scr_vrect = {0, 0, 320, 200, nullptr};
    cl.time = cl.oldtime = 0;
    ents.reserve(8);
  }
  void TearDown() override {
    Cvar_AssignNumber("viewsize", 100);
    scr_sbar_lines = saved_sbar_lines;
    scr_vrect = saved_vrect;
    cl.viewent = client_entity{};
    cl_entities = nullptr;
    R_ResetParticles();
    RenderTest::TearDown();
  }

  // The world as the client's entity 0, for the brush entities beside it.
  void UseWorld(model *m) {
    world_entity = client_entity{};
    world_entity.model = m;
    cl_entities = &world_entity;
    cl_entitymax = 1;
    cl.viewentity = 0;
    cl_visiblecount = 0;
  }
  model *LoadStartMap() {
    UseWorld(LoadWorld(ReadText(TOOL_DATA_DIR "/maps/start.map")));
    return cl.worldmodel;
  }
  model *LoadGameModel(const std::string &game_path, const std::string &description) {
    std::string text = ReadText(fs::path(TOOL_DATA_DIR) / "models" / description);
    if (game_path.ends_with(".spr")) return Load(game_path, modelgen::write_spr(modelgen::build_sprite(text)));
    return Load(game_path, modelgen::write_mdl(modelgen::build_alias(text)));
  }
  client_entity &Place(model *m, const std::array<float, 3> &at, float yaw = 0, int frame = 0) {
    ents.push_back(client_entity{});
    client_entity &e = ents.back();
    e.model = m;
    for (int i = 0; i < 3; i++) e.origin[i] = at[i];
    e.angles[1] = yaw;
    e.frame = frame;
    e.colormap = colormap.data();
    cl_visible[cl_visiblecount++] = &e;
    return e;
  }
  void View(const std::array<float, 3> &eye, const std::array<float, 3> &angles) {
    SetView(0, 0, 320, 200, eye.data(), angles.data());
  }

  // Checks the drawn frame and compares its PNG with the reviewed one.
  void Check(const std::string &picture) {
    EXPECT_EQ(0, WrittenOutside(0, 0, 320, 200));
    std::set<uint8_t> colours;
    std::vector<uint8_t> rgb;
    for (int y = 0; y < 200; y++)
      for (int x = 0; x < 320; x++) {
        uint8_t p = Pixel(x, y);
        colours.insert(p);
        rgb.insert(rgb.end(), &palette[size_t(p) * 3], &palette[size_t(p) * 3 + 3]);
      }
    EXPECT_LE(24u, colours.size()) << picture;
    fs::create_directories(GOLDEN_OUT);
    fs::path shown = fs::path(GOLDEN_OUT) / picture;
    ASSERT_TRUE(host_png_write(shown.c_str(), 320, 200, rgb.data())) << shown;
    const char *update = std::getenv("GOLDEN_UPDATE");
    if (update && std::string(update) == "1") {
      fs::copy_file(shown, fs::path(GOLDEN_DIR) / picture, fs::copy_options::overwrite_existing);
      return;
    }
#if GOLDEN_HASHES
    std::string listed = ListedHash(picture);
    ASSERT_FALSE(listed.empty()) << picture << " is not in " << GOLDEN_DIR << "/SHA256SUMS";
    EXPECT_EQ(listed, Sha256Of(shown)) << "the frame differs from " << GOLDEN_DIR << "/" << picture
                                       << "; this run's picture is " << shown;
#endif
  }

  // Pixels that differ from the frame before.
  int Changed(const std::vector<uint8_t> &before) const {
    int n = 0;
    for (size_t i = 0; i < frame.size(); i++) n += frame[i] != before[i];
    return n;
  }
};

// The box room seen into a corner: floor, two walls and the ceiling, lit
// from the middle.
TEST_F(GoldenTest, BoxRoom) {
  UseWorld(LoadWorld(render_test::kBoxRoom));
  View({80, 80, 100}, {10, 45, 0});
  Render();
  Check("box_room.png");
}

// The pillar in front of the far walls.
TEST_F(GoldenTest, PillarOcclusion) {
  UseWorld(LoadWorld(render_test::kPillarRoom));
  View({100, 100, 150}, {20, 45, 0});
  Render();
  Check("pillar.png");
}

// The door pushed half into the north wall: the half inside the room
// shows.
TEST_F(GoldenTest, DoorAcrossAWall) {
  UseWorld(LoadWorld(render_test::kDoorRoom));
  Place(Mod_FindName("*1"), {0, 32, 0});  // y 224..288 across the wall at 256
  View({160, 100, 170}, {20, 90, 0});
  Render();
  Check("door.png");
}

// The start room from the player start towards the door.
TEST_F(GoldenTest, StartMap) {
  LoadStartMap();
  Place(Mod_FindName("*1"), {0, 0, 0});
  View({208, 208, 70}, {0, 0, 0});
  Render();
  Check("start.png");
}

// The weapon before the eye and the monster across the start room.
TEST_F(GoldenTest, WeaponAndMonster) {
  LoadStartMap();
  std::vector<uint8_t> room_alone;
  View({208, 208, 70}, {5, 45, 0});
  Render();
  room_alone = frame;
  Place(LoadGameModel("progs/walker.mdl", "walker.model"), {352, 352, 48}, 225);
  cl.viewent = client_entity{};
  cl.viewent.model = LoadGameModel("progs/view_gun.mdl", "view_gun.model");
  cl.viewent.origin[0] = 208, cl.viewent.origin[1] = 208, cl.viewent.origin[2] = 70;
  cl.viewent.angles[0] = 5, cl.viewent.angles[1] = 45;
  cl.viewent.colormap = colormap.data();
  cl.stats[STAT_HEALTH] = 100;
  Render();
  EXPECT_LT(500, Changed(room_alone));
  Check("weapon_monster.png");
}

// The explosion sprite and a burst of explosion particles beside it.
TEST_F(GoldenTest, ExplosionSpriteWithParticles) {
  LoadStartMap();
  View({208, 208, 70}, {0, 45, 0});
  Render();
  std::vector<uint8_t> room_alone = frame;
  Place(LoadGameModel("progs/s_explod.spr", "s_explod.sprite"), {300, 330, 70}, 0, 3);
  Sys_SeedRandom(1);
  const float burst[3] = {330, 270, 70};
  R_ExplosionParticles(burst);
  Render();
  EXPECT_LT(500, Changed(room_alone));
  Check("explosion.png");
}

// The hall: the pool's water below and the sky above.
TEST_F(GoldenTest, SkyAndWater) {
  LoadStartMap();
  View({900, 192, 150}, {-10, 0, 0});
  Render();
  Check("sky_water.png");
}

// Inside the pool: the view drawn through the under-water warp.
TEST_F(GoldenTest, UnderWaterWarp) {
  LoadStartMap();
  View({1000, 192, 56}, {-10, 0, 0});
  Render();
  EXPECT_TRUE(r_view_underwater);
  Check("underwater.png");
}

}  // namespace
