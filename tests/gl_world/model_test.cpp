// The GL program's alias and sprite loaders on files written by the
// project's model writer: skins become textures in four slots, frames
// become poses in command order, sprite frames become textures, and a
// second load of a model reuses its textures and its mesh cache file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/common.h"
#include "core/console.h"
#include "core/sys.h"
#include "render_gl/gl_scene.h"
#include "render_gl/gl_texture.h"
#include "sim/model.h"
#include "sim/model_alias.h"
#include "support/files_fixture.h"
#include "core/core_env.h"
#include "support/traps.h"
#include "tools/modelgen/modelgen.h"

namespace {

std::vector<uint8_t> Image(int w, int h, int seed) {
  std::vector<uint8_t> img(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < img.size(); i++) img[i] = static_cast<uint8_t>(seed + i * 7);
  return img;
}

modelgen::alias_pose Pose(const char *name, int verts, int seed) {
  modelgen::alias_pose p;
  p.name = name;
  for (int i = 0; i < verts; i++)
    p.vertices.push_back({{uint8_t(seed + i), uint8_t(seed + 2 * i), uint8_t(seed + 3 * i)}, uint8_t(i % 162)});
  return p;
}

// Four vertices in a fan of two triangles; a single skin, a group of three
// pictures; a single frame and a group of two poses.
modelgen::alias_model Model() {
  modelgen::alias_model m;
  m.header.scale[0] = m.header.scale[1] = m.header.scale[2] = 0.5f;
  m.header.size = 22;
  m.header.skinwidth = 8;
  m.header.skinheight = 8;
  m.skins.push_back({false, {}, {Image(8, 8, 1)}});
  m.skins.push_back({true, {0.1f, 0.2f, 0.3f}, {Image(8, 8, 40), Image(8, 8, 80), Image(8, 8, 120)}});
  for (int i = 0; i < 4; i++) m.texcoords.push_back({0, i, 2 * i});
  for (int i = 2; i < 4; i++) m.triangles.push_back({1, {0, i - 1, i}});
  m.frames.push_back({false, {}, {}, {}, {Pose("stand", 4, 5)}});
  modelgen::alias_frame group;
  group.group = true;
  group.intervals = {0.2f, 0.4f};
  group.poses = {Pose("walk1", 4, 9), Pose("walk2", 4, 11)};
  m.frames.push_back(group);
  modelgen::finish_alias(m);
  return m;
}

class GLModels : public FileTree {
 protected:
  void SetUp() override {
    FileTree::SetUp();
    sys_dedicated = 1;  // texture numbers without uploads
    std::filesystem::create_directories(Path("kv1"));
    COM_AddSearchDir(Path("kv1").c_str());
    ClearTable();
  }
  void TearDown() override {
    ClearTable();
    sys_dedicated = 0;
    FileTree::TearDown();
  }
  static void ClearTable() {
    for (auto &m : mod_known) {
      if (m.kind == MODEL_ALIAS && m.cache.data) Cache_Free(&m.cache);
      m = model{};
    }
    mod_numknown = 0;
  }
  model *Load(const std::string &name, const std::vector<uint8_t> &bytes) {
    Write("kv1/" + name, bytes);
    return Mod_LoadByName(name.c_str(), 1);
  }
  // The texture record of a texture number.
  static const gl_texentry *Texture(int texnum) {
    for (int i = 0; i < gl_texture_count; i++)
      if (gl_texture_table[i].texnum == texnum) return &gl_texture_table[i];
    return nullptr;
  }
};

TEST_F(GLModels, SkinsFillFourSlotsAndFramesBecomePoses) {
  model *m = Load("progs/gl.mdl", modelgen::write_mdl(Model()));
  ASSERT_EQ(m->kind, MODEL_ALIAS);
  auto *h = static_cast<gl_aliashdr *>(Mod_Extradata(m));
  EXPECT_EQ(h->numskins, 2);
  EXPECT_FLOAT_EQ(h->size, 2);  // the file's 22 / 11
  // One texture in all four slots of the single skin; the group's three
  // pictures in slots 0-2 and its first again in slot 3.
  for (int j = 1; j < 4; j++) EXPECT_EQ(h->gl_texturenum[0][j], h->gl_texturenum[0][0]);
  const gl_texentry *t = Texture(h->gl_texturenum[0][0]);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->identifier, "progs/gl.mdl_0");
  EXPECT_STREQ(Texture(h->gl_texturenum[1][2])->identifier, "progs/gl.mdl_1_2");
  EXPECT_EQ(h->gl_texturenum[1][3], h->gl_texturenum[1][0]);
  EXPECT_NE(h->gl_texturenum[1][1], h->gl_texturenum[1][0]);

  // Poses: the single frame's, then the group's two.
  EXPECT_EQ(h->numposes, 3);
  gl_aliasframe *frames = GLAlias_Frames(h);
  EXPECT_EQ(frames[0].firstpose, 0);
  EXPECT_EQ(frames[0].numposes, 1);
  EXPECT_STREQ(frames[0].name, "stand");
  EXPECT_EQ(frames[1].firstpose, 1);
  EXPECT_EQ(frames[1].numposes, 2);
  EXPECT_FLOAT_EQ(frames[1].interval, 0.2f);
  // Each pose holds the model's vertices in command order.
  ASSERT_EQ(h->poseverts, 4);
  const auto *poses = Alias_At<aliasvertex>(h, h->posedata);
  const auto *order_cmds = Alias_At<int32_t>(h, h->commands);
  EXPECT_EQ(std::abs(order_cmds[0]), 4);  // one run over the two triangles
  modelgen::alias_model src = Model();
  for (int p = 0; p < 3; p++) {
    const modelgen::alias_pose &want = p == 0 ? src.frames[0].poses[0] : src.frames[1].poses[p - 1];
    std::vector<int> seen;
    for (int j = 0; j < 4; j++) {
      const aliasvertex &v = poses[p * 4 + j];
      int index = v.v[0] - want.vertices[0].v[0];
      ASSERT_GE(index, 0);
      ASSERT_LT(index, 4);
      EXPECT_EQ(0, std::memcmp(&v, &want.vertices[index], sizeof v));
      seen.push_back(index);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3}));
  }
}

TEST_F(GLModels, ASecondLoadReusesTexturesAndTheMeshFile) {
  model *m = Load("progs/again.mdl", modelgen::write_mdl(Model()));
  auto *h = static_cast<gl_aliashdr *>(Mod_Extradata(m));
  int first = h->gl_texturenum[1][1], count = gl_texture_count;
  EXPECT_TRUE(std::filesystem::exists(Path("kv1/glbrelk/again.ms2")));

  Cache_Free(&m->cache);  // evicted: the next use loads the file again
  Con_PlainMessage("\n");
  ConsoleCapture capture;
  h = static_cast<gl_aliashdr *>(Mod_Extradata(m));
  EXPECT_EQ(std::string::npos, capture.Text().find("meshing")) << capture.Text();
  EXPECT_EQ(h->gl_texturenum[1][1], first);
  EXPECT_EQ(gl_texture_count, count);
}

TEST_F(GLModels, LimitsOfTheGLLoader) {
  struct row {
    const char *what;
    std::function<void(modelgen::alias_model &)> change;
    const char *message;
  };
  const row rows[] = {
      {"33 skins", [](modelgen::alias_model &m) { m.skins.resize(33, m.skins[0]); },
       "Mod_LoadAliasModel: Invalid # of skins: 33\n"},
      {"2049 triangles",
       [](modelgen::alias_model &m) { m.triangles.resize(2049, m.triangles[0]); },
       "model progs/limit.mdl has too many triangles"},
      {"257 poses",
       [](modelgen::alias_model &m) { m.frames.resize(257, m.frames[0]); },
       "model progs/limit.mdl has more than 256 poses"},
  };
  for (const row &r : rows) {
    modelgen::alias_model a = Model();
    r.change(a);
    modelgen::finish_alias(a);
    EXPECT_FATAL(Load("progs/limit.mdl", modelgen::write_mdl(a)), r.message);
    ClearTable();
  }
}

TEST_F(GLModels, SpriteFramesBecomeTextures) {
  modelgen::sprite_model s;
  for (int i = 0; i < 2; i++) {
    modelgen::sprite_image img;
    img.origin[0] = -4;
    img.origin[1] = 6;
    img.width = 8;
    img.height = 6;
    img.pixels = Image(8, 6, 10 * i);
    s.frames.push_back({false, {}, {img}});
  }
  s.frames.push_back({true, {0.1f, 0.2f, 0.3f}, {s.frames[0].images[0], s.frames[1].images[0], s.frames[0].images[0]}});
  modelgen::finish_sprite(s);
  model *m = Load("progs/s.spr", modelgen::write_spr(s));
  ASSERT_EQ(m->kind, MODEL_SPRITE);
  auto *h = static_cast<spriteheader *>(m->cache.data);
  auto *f = static_cast<gl_spriteframe *>(Sprite_Frames(h)[1].frameptr);
  EXPECT_EQ(f->width, 8);
  EXPECT_EQ(f->up, 6);
  EXPECT_EQ(f->down, 0);
  EXPECT_EQ(f->left, -4);
  EXPECT_EQ(f->right, 4);
  EXPECT_STREQ(Texture(f->gl_texturenum)->identifier, "progs/s.spr_1");

  // The group shows the first picture whose end time is past the clock.
  client_entity ent{};
  ent.model = m;
  ent.frame = 2;
  auto *group = static_cast<spritegroup *>(Sprite_Frames(h)[2].frameptr);
  for (auto [time, want] : {std::pair{0.05, 0}, {0.25, 2}, {0.35, 0}, {0.45, 1}}) {
    cl.time = time;
    EXPECT_EQ(R_GetSpriteFrame(&ent), reinterpret_cast<gl_spriteframe *>(Sprite_GroupFrames(group)[want])) << time;
  }
  cl.time = 0;

  s.header.version = 2;
  EXPECT_FATAL(Load("progs/v2.spr", modelgen::write_spr(s)), "progs/v2.spr has wrong version number (2 should be 1)");
}

}  // namespace
