// Player skins: the colour translation and the translated upload.
#include "render_gl/gl_env.h"
#include "render_gl/gl_render.h"
#include "render_sw/render.h"
#include "client/client.h"
#include "sim/model.h"
#include "sim/model_alias.h"

namespace {

TEST(PlayerTranslation, TopAndBottomRowsFollowTheColours) {
  uint8_t t[256];
  R_BuildPlayerTranslation(0x2C, t);  // top 32, bottom 192 (runs backwards)
  EXPECT_EQ(15, t[15]);
  EXPECT_EQ(32, t[16]);
  EXPECT_EQ(47, t[31]);
  EXPECT_EQ(32, t[32]);
  EXPECT_EQ(207, t[96]);
  EXPECT_EQ(192, t[111]);
  EXPECT_EQ(112, t[112]);
}

struct SkinTest : GLTest {
  void SetUp() override {
    GLTest::SetUp();
    R_Setup();  // the renderer's variables and the skin texture numbers
    Uploads().clear();
  }
};

TEST_F(SkinTest, UploadsTheTranslatedSkinAtThePlayerSize) {
  // A 8 x 4 skin: index 16 on the left half, 96 on the right.
  std::vector<uint8_t> skin(32);
  for (int i = 0; i < 32; i++) skin[size_t(i)] = (i % 8) < 4 ? 16 : 96;
  uint8_t t[256];
  R_BuildPlayerTranslation(0x4D, t);  // top 64, bottom 208
  struct row {
    const char *playermip, *max_size;
    int w, h;
  } rows[] = {{"0", "1024", 512, 256}, {"1", "1024", 256, 128}, {"0", "256", 256, 256}};
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.playermip) + " " + r.max_size);
    Cvar_Assign("gl_playermip", r.playermip);
    Cvar_Assign("gl_max_size", r.max_size);
    Uploads().clear();
    R_UploadPlayerSkin(3, skin.data(), 8, 4, t);
    ASSERT_EQ(1u, Uploads().size());
    const upload &u = Uploads()[0];
    EXPECT_EQ(r.w, u.width);
    EXPECT_EQ(r.h, u.height);
    EXPECT_EQ(rgb_internal_format, u.internal_format);
    EXPECT_EQ(player_texture_base + 3, bound_texture);
    auto texel = [&u](int x, int y) {
      uint32_t c;
      std::memcpy(&c, &u.texels[(size_t(y) * size_t(u.width) + size_t(x)) * 4], 4);
      return c;
    };
    EXPECT_EQ(palette_rgba_table[64], texel(0, 0));
    EXPECT_EQ(palette_rgba_table[223], texel(u.width - 1, u.height - 1));
  }
  std::vector<uint8_t> odd(9, 16);
  EXPECT_FATAL(R_UploadPlayerSkin(0, odd.data(), 3, 3, t), "R_TranslateSkin: s&3");
}

// A player's entity with an alias model gets that model's skin in the
// player's colours; a skin number the model lacks uses skin 0.
TEST_F(SkinTest, PlayerEntitysSkinIsTranslated) {
  model m{};
  std::strcpy(m.name, "progs/player.mdl");
  m.kind = MODEL_ALIAS;
  auto *hdr = static_cast<gl_aliashdr *>(Cache_Alloc(&m.cache, sizeof(gl_aliashdr) + 32, "player"));
  ASSERT_NE(nullptr, hdr);
  hdr->numskins = 1;
  hdr->skinwidth = 8;
  hdr->skinheight = 4;
  hdr->texels[0] = sizeof(gl_aliashdr);
  auto *texels = reinterpret_cast<uint8_t *>(hdr + 1);
  for (int i = 0; i < 32; i++) texels[i] = (i % 8) < 4 ? 16 : 96;

  static score_slot scores[2];
  scores[1].colors = 0x4D;  // top 64, bottom 208
  client_entity ents[3]{};
  ents[2].model = &m;
  ents[2].skin = 5;
  cl_entities = ents;
  cl_entitymax = 3;
  cl.maxclients = 2;
  cl.scores = scores;

  Con_PlainMessage("\n");
  ConsoleCapture capture;
  R_TranslateSkin(1);
  EXPECT_EQ("(1): Invalid player skin #5", capture.Text());
  ASSERT_EQ(1u, Uploads().size());
  EXPECT_EQ(player_texture_base + 1, bound_texture);
  uint32_t first;
  std::memcpy(&first, Uploads()[0].texels.data(), 4);
  EXPECT_EQ(palette_rgba_table[64], first);

  // Not an alias model: nothing is made.
  m.kind = MODEL_SPRITE;
  Uploads().clear();
  R_TranslateSkin(1);
  EXPECT_TRUE(Uploads().empty());

  m.kind = MODEL_ALIAS;
  Cache_Free(&m.cache);
  cl_entities = nullptr;
  cl_entitymax = 0;
  cl.maxclients = 0;
  cl.scores = nullptr;
}

}  // namespace
