// The internet client's own parts of the GL renderer and screen: the net
// graph's image, which surfaces wobble, the player skin texture built from
// the player model's skin and the player's colours, the own ping on the
// screen and the remote screenshot's pieces.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bvgl_env.h"
#include "platform/host/display.h"
#include "bvclient/bv_ents.h"
#include "bvclient/info.h"
#include "bvclient/skin.h"
#include "client/view.h"
#include "render_gl/gl_bv.h"
#include "render_gl/gl_scene.h"
#include "sim/model.h"
#include "sim/world.h"

namespace {

struct BvGL : ::testing::Test {
  void SetUp() override {
    StartBvGL();
    std::memset(static_cast<void *>(&cl), 0, sizeof cl);
    cls.state = ca_idle;
    cls.netchan = msgchannel{};
    cls.netchan.message.bytes = cls.netchan.message_buf;
    cls.netchan.message.capacity = sizeof cls.netchan.message_buf;
    cls.netchan.message.allowoverflow = 1;
    Uploads().clear();
  }
  void TearDown() override {
    std::memset(static_cast<void *>(&cl), 0, sizeof cl);
    cls.state = ca_idle;
    SZ_Reset(&cls.netchan.message);
    r_viewleaf = nullptr;
  }
};

TEST(NetGraph, ColumnsShowLatencyAndTheKindsOfLoss) {
  int32_t ring[256] = {};
  struct Case {
    int32_t value;
    int colour, height;
  } cases[] = {{10000, 111, 32}, {9999, 79, 32}, {9998, 208, 32}, {5, 254, 5}, {40, 254, 32}, {0, 254, 0}};
  // The newest entry (the outgoing sequence) is the rightmost column.
  const int sequence = 300;
  for (int i = 0; i < 6; i++) ring[(sequence - i) & 255] = cases[i].value;
  uint8_t image[32][256];
  R_FillNetGraph(ring, sequence, image);
  for (int i = 0; i < 6; i++) {
    SCOPED_TRACE(cases[i].value);
    int column = 255 - i;
    for (int r = 0; r < 32; r++) {
      int from_bottom = 31 - r;
      int want = from_bottom < cases[i].height && !(from_bottom & 1) ? cases[i].colour : 255;
      EXPECT_EQ(want, image[r][column]) << "row " << r;
    }
  }
}

TEST(WaterLine, SurfacesAcrossTheWaterFromTheEyeWobble) {
  bspleaf air{}, water{};
  air.contents = CONT_EMPTY;
  water.contents = CONT_WATER;
  struct Case {
    bspleaf *eye;
    int flags;
    bool across;
  } cases[] = {
      {&air, 0, false},
      {&air, SURF_UNDERWATER, true},
      {&water, 0, true},
      {&water, SURF_UNDERWATER, false},
      {&air, SURF_UNDERWATER | SURF_NOT_CURRENT_MAP, false},  // another map's surfaces never
      {&water, SURF_NOT_CURRENT_MAP, false},
  };
  for (const Case &c : cases) {
    r_viewleaf = c.eye;
    EXPECT_EQ(c.across, R_AcrossWaterLine(c.flags)) << c.eye->contents << " " << c.flags;
  }
  r_viewleaf = nullptr;
}

TEST_F(BvGL, PlayerSkinTextureFromTheModelSkinAndColours) {
  // The model skin, rows 296 apart: each texel its column's colour row
  // 1 (16..31, the top colours) on the left, 6 (96..111, the bottom ones)
  // on the right.
  for (int y = 0; y < 194; y++)
    for (int x = 0; x < 296; x++) player_model_skin[y * 296 + x] = uint8_t(x < 148 ? 16 + (y & 15) : 96 + (y & 15));
  playerslot &p = cl.players[5];
  std::strcpy(p.name, "walker");
  p.topcolor = 20;  // more than 13 counts as 13
  p.bottomcolor = 2;
  struct Case {
    const char *playermip, *max_size;
    int width, height;
  } cases[] = {{"0", "1024", 512, 256}, {"1", "1024", 256, 128}, {"0", "256", 256, 256}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.playermip) + " " + c.max_size);
    Cvar_Assign("gl_playermip", c.playermip);
    Cvar_Assign("gl_max_size", c.max_size);
    p.skin_topcolor = p.skin_bottomcolor = -1;  // colours changed
    Uploads().clear();
    R_TranslateSkin(5);
    ASSERT_EQ(1u, Uploads().size());
    const upload &u = Uploads()[0];
    EXPECT_EQ(c.width, u.width);
    EXPECT_EQ(c.height, u.height);
    EXPECT_EQ(rgb_internal_format, u.internal_format);
    EXPECT_EQ(player_texture_base + 5, bound_texture);
    auto texel = [&u](int x, int y) { return u.rgba[size_t(y) * size_t(u.width) + size_t(x)]; };
    // Top row: colour 13's row for the top colour, 2's for the bottom.
    EXPECT_EQ(palette_rgba_table[13 * 16 + 15], texel(0, 0));  // rows of 13 and up run backwards
    EXPECT_EQ(palette_rgba_table[2 * 16], texel(u.width - 1, 0));
    // The last output row samples source row 193 * ... / height of 194.
    int source_row = (u.height - 1) * 194 / u.height;
    EXPECT_EQ(palette_rgba_table[2 * 16 + (source_row & 15)], texel(u.width - 1, u.height - 1));
  }
  Cvar_Assign("gl_playermip", "0");
  Cvar_Assign("gl_max_size", "1024");

  // The same colours and skin again: nothing is rebuilt.  A slot without a
  // name has no texture made at all.
  Uploads().clear();
  static skinrecord record = {"walker", 0, {}};
  InfoStr_SetAny(p.userinfo, "skin", "walker.pcx", MAX_INFO_STRING);
  p.skin = &record;  // the skin the player names: kept
  R_TranslateSkin(5);
  EXPECT_TRUE(Uploads().empty());
  R_TranslateSkin(6);
  EXPECT_TRUE(Uploads().empty());
  // The player now names another skin: looked up and made again (from the
  // model's skin, as no such file is there).
  InfoStr_SetAny(p.userinfo, "skin", "other", MAX_INFO_STRING);
  R_TranslateSkin(5);
  EXPECT_EQ(1u, Uploads().size());
  EXPECT_NE(&record, p.skin);
}

TEST_F(BvGL, SnapColoursMatchTheBasePaletteLowestIndexFirst) {
  for (int i : {0, 7, 100, 254}) {
    const uint8_t *c = host_basepal + i * 3;
    int found = Snap_BestColor(c[0], c[1], c[2]);
    const uint8_t *f = host_basepal + found * 3;
    EXPECT_EQ(0, std::memcmp(c, f, 3)) << i;
    EXPECT_LE(found, i) << "a lower index of the same colour wins";
  }
}

TEST_F(BvGL, SnapTextIsStampedUprightAndClippedToThePicture) {
  enum { W = 40, H = 16 };
  uint8_t image[H][W];
  std::memset(image, 7, sizeof image);
  // The top of the text on row 15 of a bottom-up image: rows 15 down to 8.
  // It starts 3 characters left of the picture; only what lies inside is
  // drawn.
  Snap_DrawString("abcdefgh", &image[0][0], -24, 15, W, W);
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      if (y < 8) EXPECT_EQ(7, image[y][x]) << x << "," << y;
      else EXPECT_NE(7, image[y][x]) << x << "," << y;
    }
  // Too near the bottom for the glyphs' rows: nothing.
  std::memset(image, 7, sizeof image);
  Snap_DrawString("a", &image[0][0], 0, 5, W, W);
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) EXPECT_EQ(7, image[y][x]);
}

TEST_F(BvGL, PcxRowsAreTakenFromTheLastToTheFirst) {
  enum { W = 4, H = 3 };
  uint8_t pixels[H][W] = {{1, 1, 1, 1}, {2, 2, 2, 2}, {0xC5, 3, 3, 3}};
  ASSERT_TRUE(SCR_WritePCX("rows.pcx", &pixels[0][0], W, H, W, host_basepal));
  std::ifstream in(std::string(game_dir) + "/rows.pcx", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(size_t(128 + 4 + 1 + 4 + 4 + 1 + 768), bytes.size());
  // The last row first, a value of 0xC0 or more as a run of one.
  const std::vector<uint8_t> body(bytes.begin() + 128, bytes.begin() + 128 + 13);
  EXPECT_EQ((std::vector<uint8_t>{0xC1, 0xC5, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1}), body);
  std::remove((std::string(game_dir) + "/rows.pcx").c_str());
}

// The generated start map drawn from the player's start: textured and lit
// by its lightmaps, a different picture where the view turns, and the same
// picture whatever r_fullbright and r_lightmap say.
struct StartMap : BvGL {
  int mark = 0;
  void SetUp() override {
    BvGL::SetUp();
    mark = Hunk_TakeLowMark();
    InfoStr_SetAny(cl.serverinfo, "map", "start", MAX_SERVERINFO_STRING);
    cl.model_precache[1] = Mod_LoadByName("maps/start.bsp", 1);
    R_PrepareMap();
    int x, y, w, h;
    GL_BeginRendering(&x, &y, &w, &h);
    r_viewdef.vrect = {0, 0, vid.width, vid.height, nullptr};
    r_viewdef.fov_x = 90;
    r_viewdef.fov_y = SCR_VerticalFov(90, float(vid.width), float(vid.height));
    // Each frame clears its depths (the display's depth buffer has never
    // been cleared in this process).
    Cvar_Assign("gl_ztrick", "0");
  }
  void TearDown() override {
    Cvar_Assign("r_fullbright", "0");
    Cvar_Assign("r_lightmap", "0");
    Cvar_Assign("r_wateralpha", "1");
    Cvar_Assign("gl_ztrick", "1");
    for (model &m : mod_known) {
      if (m.kind == MODEL_ALIAS && m.cache.data) Cache_Free(&m.cache);
      m = model{};
    }
    mod_numknown = 0;
    Hunk_FreeToLowMark(mark);
    BvGL::TearDown();
  }
  // The view from the start, turned by yaw, as the display's pixels.
  static std::vector<uint8_t> Draw(float yaw) {
    const float eye[3] = {208, 208, 70};
    std::memcpy(r_viewdef.origin, eye, sizeof eye);
    r_viewdef.angles[0] = r_viewdef.angles[2] = 0;
    r_viewdef.angles[1] = yaw;
    R_RenderView();
    GL_EndRendering();
    return host_display_last().rgb;
  }
  static size_t Colours(const std::vector<uint8_t> &rgb) {
    std::vector<bool> seen(1 << 24);
    size_t n = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
      uint32_t c = uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2];
      if (!seen[c]) seen[c] = true, n++;
    }
    return n;
  }
};

TEST_F(StartMap, DrawnTexturedAndLitWithoutFullBrightOrLightmapViews) {
  std::vector<uint8_t> east = Draw(0);
  EXPECT_GT(Colours(east), 32u);
  EXPECT_NE(east, Draw(90));
  EXPECT_EQ(east, Draw(0)) << "again";
  for (const char *name : {"r_fullbright", "r_lightmap"}) {
    Cvar_Assign(name, "1");
    EXPECT_EQ(east, Draw(0)) << name;
    Cvar_Assign(name, "0");
  }
}

TEST_F(StartMap, WaterIsSeeThroughOnlyWhereTheServerSaysSo) {
  struct Case {
    const char *watervis;  // null: no key
    float alpha;
  } cases[] = {{nullptr, 1}, {"0", 1}, {"1", 0.5f}};
  for (const Case &c : cases) {
    InfoStr_SetAny(cl.serverinfo, "watervis", c.watervis ? c.watervis : "", MAX_SERVERINFO_STRING);
    Cvar_Assign("r_wateralpha", "0.5");
    Draw(0);
    EXPECT_EQ(c.alpha, r_wateralpha->number) << (c.watervis ? c.watervis : "none");
    EXPECT_STREQ("0.5", r_wateralpha->text);
  }
}

TEST_F(StartMap, OwnPingIsAskedForEveryTwoSeconds) {
  Cvar_Assign("show_ping", "1");
  cls.state = ca_active;
  cl.playernum = 2;
  cl.players[2].ping = 1500;
  scr_con_current = 0;
  key_dest = key_game;
  auto pings_sent = [] {
    std::string sent(reinterpret_cast<const char *>(cls.netchan.message.bytes), size_t(cls.netchan.message.used));
    int n = 0;
    for (size_t at = 0; (at = sent.find("\x04pings", at)) != std::string::npos; at++) n++;
    return n;
  };
  double start = host_realclock = 1000;
  SCR_ComposeFrame();
  EXPECT_EQ(1, pings_sent());
  host_realclock = start + 1.9;
  SCR_ComposeFrame();
  EXPECT_EQ(1, pings_sent());
  host_realclock = start + 2.1;
  SCR_ComposeFrame();
  EXPECT_EQ(2, pings_sent());
}

}  // namespace
