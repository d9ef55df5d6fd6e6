// The alias model and sprite loaders on files written by the project's
// model writers: what the blocks hold, reloading after eviction, the
// limits, a table of malformed files and every truncation of a file.
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/core_env.h"
#include "model_env.h"
#include "sim/model_alias.h"
#include "support/traps.h"
#include "tools/modelgen/modelgen.h"

namespace {

using model_test::ModelTest;

// The step of 7 is odd, so values repeat only after 256 pixels, and images with different small
// seeds differ in each pixel. A wrong offset or a swapped image therefore shows in a memcmp.
std::vector<uint8_t> Image(int w, int h, int seed) {
  std::vector<uint8_t> img(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < img.size(); i++) img[i] = static_cast<uint8_t>(seed + i * 7);
  return img;
}

// Coordinates wrap at 256, which large vertex counts rely on. The light normal index is kept at 0
// to 161, because the loader rejects 162.
modelgen::alias_pose Pose(const char *name, int verts, int seed) {
  modelgen::alias_pose p;
  p.name = name;
  for (int i = 0; i < verts; i++)
    p.vertices.push_back({{uint8_t(seed + i), uint8_t(seed + 2 * i), uint8_t(seed + 3 * i)}, uint8_t(i % 162)});
  return p;
}

// A small model: one skin, a triangle fan over verts vertices, one frame.
modelgen::alias_model Tiny(int verts = 3, int width = 8, int height = 8) {
  modelgen::alias_model m;
  m.header.scale[0] = m.header.scale[1] = m.header.scale[2] = 0.5f;
  // The loader divides this by 11, so 22 must come out as 2.
  m.header.size = 22;
  m.header.skinwidth = width;
  m.header.skinheight = height;
  m.skins.push_back({false, {}, {Image(width, height, 1)}});
  for (int i = 0; i < verts; i++) m.texcoords.push_back({i & 1, i, 2 * i});
  // Each triangle joins vertex 0 to two neighbours, so there are verts - 2 of them. Four vertices
  // give (0,1,2) and (0,2,3).
  for (int i = 2; i < verts; i++) m.triangles.push_back({1, {0, i - 1, i}});
  m.frames.push_back({false, {}, {}, {}, {Pose("pose", verts, 5)}});
  // Has to come after the lists are filled, and again after any are added, as Grouped does. Tests
  // that want a wrong header change it afterwards.
  modelgen::finish_alias(m);
  return m;
}

// Tiny with a skin group and a frame group as well.
modelgen::alias_model Grouped() {
  modelgen::alias_model m = Tiny(4);
  // Values other than zero, so a loader that failed to carry them over would be noticed.
  m.header.synctype = 1;
  m.header.flags = 8;
  // Groups are added behind the single skin and frame, so index 0 is the single kind and index 1
  // the group in the tests below.
  m.skins.push_back({true, {0.1f, 0.3f}, {Image(8, 8, 40), Image(8, 8, 80)}});
  modelgen::alias_frame group;
  group.group = true;
  group.intervals = {0.2f, 0.4f};
  group.poses = {Pose("walk1", 4, 9), Pose("walk2", 4, 11)};
  m.frames.push_back(group);
  modelgen::finish_alias(m);
  return m;
}

// The cache block's size in bytes (header excluded).
int BlockSize(void *data) { return (static_cast<cache_block *>(data) - 1)->size - static_cast<int>(sizeof(cache_block)); }

class AliasModel : public ModelTest {
 protected:
  // Runs a loader directly over bytes held in a buffer of exactly their
  // size, so any read past the file's end is caught by the sanitizer.
  // Returns the fatal message, or "" when the load finished.
  std::string LoadExact(const std::vector<uint8_t> &bytes, bool sprite) {
    // The same name gives the same model record each time, so it may still hold the result of an
    // earlier call.
    model *mod = Mod_FindName(sprite ? "progs/t.spr" : "progs/t.mdl");
    // An earlier alias block has to be released before the record is loaded again. Sprites are
    // left alone because their data is on the hunk and does not belong to the cache.
    if (mod->kind == MODEL_ALIAS && mod->cache.data) Cache_Free(&mod->cache);
    // The loaders are called directly here, so the global loadname has to be set by hand.
    COM_StemName(mod->name, loadname, sizeof loadname);
    std::vector<uint8_t> file(bytes);
    // While this is in scope, a fatal error arrives as an exception instead of ending the program.
    ScopedFatalTrap trap;
    try {
      if (sprite)
        Mod_LoadSpriteModel(mod, file.data(), static_cast<int>(file.size()));
      else
        Mod_LoadAliasModel(mod, file.data(), static_cast<int>(file.size()));
    } catch (const fatal_error &e) {
      return e.message;
    }
    return "";
  }
};

TEST_F(AliasModel, LoadsSkinsFramesAndGroupsIntoOneBlock) {
  modelgen::alias_model src = Grouped();
  model *m = Load("progs/t.mdl", modelgen::write_mdl(src));
  EXPECT_EQ(m->kind, MODEL_ALIAS);
  EXPECT_EQ(m->numframes, 2);
  EXPECT_EQ(m->synctype, 1);
  EXPECT_EQ(m->flags, 8);
  // The bounds are a fixed 16 units each way and are not worked out from the vertices.
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(m->mins[i], -16);
    EXPECT_EQ(m->maxs[i], 16);
  }
  void *block = Mod_Extradata(m);
  ASSERT_NE(block, nullptr);
  int size = BlockSize(block);
  auto *h = static_cast<aliasheader *>(block);
  // The block holds offsets from its own start and no pointers, so each must fall inside it. Zero
  // would point at the header.
  for (int32_t ofs : {h->model, h->stverts, h->skindesc, h->triangles}) {
    EXPECT_GT(ofs, 0);
    EXPECT_LT(ofs, size);
  }
  auto *params = Alias_At<mdl_header>(block, h->model);
  EXPECT_EQ(params->numverts, 4);
  EXPECT_EQ(params->numtris, 2);
  EXPECT_EQ(params->skinwidth, 8);
  EXPECT_FLOAT_EQ(params->size, 2.0f);  // the header's 22 / 11
  EXPECT_EQ(params->scale[0], 0.5f);
  // ident and flags stay zero in the block's copy of the header; the flags were moved to the model
  // above.
  EXPECT_EQ(params->ident, 0);
  EXPECT_EQ(params->flags, 0);

  auto *st = Alias_At<aliastexcoord>(block, h->stverts);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(st[i].onseam, i & 1);
    // Texture coordinates become 16.16 fixed point: vertex 3 has s 3 << 16 and t 6 << 16.
    EXPECT_EQ(st[i].s, i << 16);
    EXPECT_EQ(st[i].t, (2 * i) << 16);
  }
  auto *tris = Alias_At<aliastriangle>(block, h->triangles);
  // The fan's second triangle is (0,2,3), so its last index is 3.
  EXPECT_EQ(tris[1].vertindex[2], 3);

  auto *skins = Alias_At<aliasskin>(block, h->skindesc);
  EXPECT_EQ(skins[0].type, ALIAS_KIND_SINGLE);
  // 8 x 8 pixels at one byte each, which holds for the backend this fixture uses.
  EXPECT_EQ(0, std::memcmp(Alias_At<uint8_t>(block, skins[0].skin), src.skins[0].images[0].data(), 64));
  ASSERT_EQ(skins[1].type, ALIAS_KIND_GROUP);
  // skin has two meanings: the offset of the pixels for a single skin, and of a group record for a
  // group. The type must be checked before it is followed.
  auto *sg = Alias_At<aliasskingroup>(block, skins[1].skin);
  ASSERT_EQ(sg->numskins, 2);
  EXPECT_EQ(Alias_At<float>(block, sg->intervals)[1], 0.3f);
  EXPECT_EQ(0, std::memcmp(Alias_At<uint8_t>(block, Alias_GroupSkins(sg)[1].skin), src.skins[1].images[1].data(), 64));
  // The last image of the group has to end inside the block, not just start there.
  EXPECT_LE(Alias_GroupSkins(sg)[1].skin + 64, size);

  aliasframe *frames = Alias_Frames(h);
  EXPECT_EQ(frames[0].type, ALIAS_KIND_SINGLE);
  EXPECT_STREQ(frames[0].name, "pose");
  auto *verts = Alias_At<aliasvertex>(block, frames[0].frame);
  // Vertices are stored as in the file, so they can be compared as raw bytes.
  EXPECT_EQ(0, std::memcmp(verts, src.frames[0].poses[0].vertices.data(), 4 * sizeof(aliasvertex)));
  EXPECT_EQ(frames[0].bboxmax.v[0], src.frames[0].poses[0].bboxmax.v[0]);
  EXPECT_EQ(frames[0].bboxmax.lightnormalindex, 0);  // only x, y, z are copied
  ASSERT_EQ(frames[1].type, ALIAS_KIND_GROUP);
  EXPECT_STREQ(frames[1].name, "walk2");  // the last sub-frame's name
  auto *g = Alias_At<aliasgroup>(block, frames[1].frame);
  ASSERT_EQ(g->numframes, 2);
  EXPECT_EQ(Alias_At<float>(block, g->intervals)[0], 0.2f);
  aliasgroupframe *gf = Alias_GroupFrames(g);
  EXPECT_EQ(0, std::memcmp(Alias_At<aliasvertex>(block, gf[1].frame), src.frames[1].poses[1].vertices.data(),
                           4 * sizeof(aliasvertex)));
  // Same rule as for the skins: the last pose has to fit completely.
  EXPECT_LE(gf[1].frame + 4 * static_cast<int>(sizeof(aliasvertex)), size);
}

TEST_F(AliasModel, EvictedDataIsLoadedAgain) {
  model *m = Load("progs/t.mdl", modelgen::write_mdl(Grouped()));
  void *block = Mod_Extradata(m);
  // The bytes are copied out now because the block is gone after the eviction.
  std::vector<uint8_t> before(static_cast<uint8_t *>(block), static_cast<uint8_t *>(block) + BlockSize(block));
  Cache_FreeAll();
  EXPECT_EQ(m->cache.data, nullptr);
  EXPECT_EQ(Mod_LoadModel(m, 1), m);  // loads again rather than trusting the load state
  // Evicted a second time so that Mod_Extradata itself has to do the loading, after Mod_LoadModel
  // did it the first time.
  Cache_FreeAll();
  void *again = Mod_Extradata(m);
  ASSERT_NE(again, nullptr);
  // The new block may be at another address. The bytes can still be equal because the block refers
  // to its parts by offset.
  EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t *>(again), static_cast<uint8_t *>(again) + BlockSize(again)),
            before);
}

TEST_F(AliasModel, LimitsLoad) {
  const struct {
    const char *what;
    modelgen::alias_model m;
  } cases[] = {{"2000 vertices", Tiny(2000)}, {"skin 480 high", Tiny(3, 4, 480)}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(LoadExact(modelgen::write_mdl(c.m), false), "");
  }
  // A frame group interval of 0 becomes 0.1.
  modelgen::alias_model m = Grouped();
  // Only frame groups get this treatment. A zero interval in a skin group is fatal, as the table
  // below shows.
  m.frames[1].intervals[0] = 0;
  model *mod = Load("progs/g.mdl", modelgen::write_mdl(m));
  void *block = Mod_Extradata(mod);
  auto *g = Alias_At<aliasgroup>(block, Alias_Frames(static_cast<aliasheader *>(block))[1].frame);
  EXPECT_FLOAT_EQ(Alias_At<float>(block, g->intervals)[0], 0.1f);
}

TEST_F(AliasModel, MalformedModelsStopWithAClearMessage) {
  const struct {
    const char *what;
    // Changes a finished model, so the header can disagree with the lists and the writer puts the
    // disagreement into the file.
    std::function<void(modelgen::alias_model &)> edit;
    const char *message;
  } cases[] = {
      {"version", [](auto &m) { m.header.version = 5; }, "progs/t.mdl has wrong version number (5 should be 6)"},
      {"tall skin", [](auto &m) { m.header.skinheight = 481; }, "model progs/t.mdl has a skin taller than 480"},
      {"no vertices", [](auto &m) { m.header.numverts = 0; }, "model progs/t.mdl has no vertices"},
      {"2001 vertices", [](auto &m) { m.header.numverts = 2001; }, "model progs/t.mdl has too many vertices"},
      {"no triangles", [](auto &m) { m.header.numtris = -1; }, "model progs/t.mdl has no triangles"},
      {"skin width 318", [](auto &m) { m.header.skinwidth = 318; }, "Mod_LoadAliasModel: skinwidth not multiple of 4"},
      {"no skins", [](auto &m) { m.header.numskins = 0; }, "Mod_LoadAliasModel: Invalid # of skins: 0\n"},
      {"skin width 0", [](auto &m) { m.header.skinwidth = 0; }, "model progs/t.mdl has a bad skin size"},
      {"no frames", [](auto &m) { m.header.numframes = 0; }, "Mod_LoadAliasModel: Invalid # of frames: 0\n"},
      {"huge counts", [](auto &m) { m.header.numtris = 100000000; }, "Mod_LoadAliasModel: progs/t.mdl is truncated"},
      {"skin group interval", [](auto &m) { m.skins[1].intervals[1] = 0; }, "Mod_LoadAliasSkinGroup: interval<=0"},
      {"empty skin group",
       [](auto &m) {
         // Both lists are emptied so that they still agree and the group is written with a count
         // of 0.
         m.skins[1].intervals.clear();
         m.skins[1].images.clear();
       },
       "Mod_LoadAliasSkinGroup: progs/t.mdl has a bad skin count"},
      {"empty frame group",
       [](auto &m) {
         m.frames[1].intervals.clear();
         m.frames[1].poses.clear();
       },
       "Mod_LoadAliasGroup: progs/t.mdl has a bad frame count"},
      {"vertex index", [](auto &m) { m.triangles[0].vertindex[1] = 4; }, "model progs/t.mdl has a bad vertex index"},
      {"negative index", [](auto &m) { m.triangles[1].vertindex[0] = -1; }, "model progs/t.mdl has a bad vertex index"},
      {"light normal", [](auto &m) { m.frames[1].poses[1].vertices[2].lightnormalindex = 162; },
       "model progs/t.mdl has a bad light normal index"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh model for each row, so edits do not add up. It has 4 vertices, which makes 4 the
    // first index out of range. A skin width of 0 passes the multiple of 4 test and is caught by
    // the size check instead.
    modelgen::alias_model m = Grouped();
    c.edit(m);
    // The whole message is compared, including the newline that some of them end with.
    EXPECT_EQ(LoadExact(modelgen::write_mdl(m), false), c.message);
  }
}

TEST_F(AliasModel, EveryTruncationIsReported) {
  std::vector<uint8_t> file = modelgen::write_mdl(Grouped());
  // Each prefix from nothing up to one byte short of the file. The buffer has exactly that length,
  // so a length check that comes too late shows up as a read past the end.
  for (size_t n = 0; n < file.size(); n++) {
    std::string message = LoadExact(std::vector<uint8_t>(file.begin(), file.begin() + n), false);
    // A prefix shorter than the header may be reported in other words; it only must not load.
    if (n >= sizeof(mdl_header)) {
      ASSERT_EQ(message, "Mod_LoadAliasModel: progs/t.mdl is truncated") << n;
    }
    ASSERT_NE(message, "") << n;
  }
}

// A backend with 2-byte pixels, or another pixel size.
int pixel_size = 2;
// Filled in by the fixture and read by the tests to work out the pixel they expect.
uint16_t palette16[256];
// The backend's hooks are plain function pointers, so what they return has to come from globals.
int TestPixelBytes() { return pixel_size; }
const uint16_t *TestPalette() { return palette16; }

// Runs the loaders with a backend whose pixel size the test chooses through pixel_size.
class PixelSize : public AliasModel {
 protected:
  void SetUp() override {
    // The base setup runs first, so nothing it does can undo the backend swap below.
    AliasModel::SetUp();
    // Starts as a copy of the software backend, so only the two hooks replaced here differ.
    backend_ = modeldata_sw;
    backend_.pixel_bytes = TestPixelBytes;
    backend_.palette_16bit = TestPalette;
    modeldata = &backend_;
    // The entries are all different and all above 255, so a palette index copied without
    // conversion cannot pass for a converted pixel.
    for (int i = 0; i < 256; i++) palette16[i] = static_cast<uint16_t>(0x1000 + i * 3);
  }
  // modeldata points at this object while the test runs, so it is a member and not a local of
  // SetUp.
  modeldata_backend backend_;
};

modelgen::sprite_model Sprite(int frames = 1) {
  modelgen::sprite_model s;
  s.header.synctype = 1;
  for (int i = 0; i < frames; i++) {
    // Origin (-4, 6) and size 8 x 6. Each frame has its own seed so that mixed-up frames can be
    // told apart.
    modelgen::sprite_image img{{-4, 6}, 8, 6, Image(8, 6, 3 + i)};
    s.frames.push_back({false, {}, {img}});
  }
  modelgen::finish_sprite(s);
  return s;
}

TEST_F(PixelSize, TwoBytePixelsGoThroughThePaletteTable) {
  // Set here and not left to the initial value, because the variable is global and is changed
  // further down.
  pixel_size = 2;
  modelgen::alias_model src = Tiny();
  model *m = Load("progs/t.mdl", modelgen::write_mdl(src));
  void *block = Mod_Extradata(m);
  auto *skin = Alias_At<uint16_t>(block, Alias_At<aliasskin>(block, static_cast<aliasheader *>(block)->skindesc)->skin);
  // The source pixel is an index, and the stored 16-bit pixel is the palette entry at that index.
  EXPECT_EQ(skin[5], palette16[src.skins[0].images[0][5]]);

  modelgen::sprite_model s = Sprite();
  model *sp = Load("progs/t.spr", modelgen::write_spr(s));
  // Unlike an alias block, a sprite refers to its frames by real pointers.
  auto *frame = static_cast<spriteframe *>(Sprite_Frames(static_cast<spriteheader *>(sp->cache.data))[0].frameptr);
  uint16_t px;
  // Pixel 47 is the last of 48, at byte 94, so the whole image must have been stored at two bytes
  // per pixel. memcpy avoids relying on the alignment of the pixel bytes.
  std::memcpy(&px, Sprite_Pixels(frame) + 2 * 47, 2);
  EXPECT_EQ(px, palette16[s.frames[0].images[0].pixels[47]]);

  // Any size other than 1 or 2 is refused by both loaders, with the size in the message.
  pixel_size = 3;
  EXPECT_EQ(LoadExact(modelgen::write_mdl(src), false), "Mod_LoadAliasSkin: driver set invalid r_pixbytes: 3\n");
  EXPECT_EQ(LoadExact(modelgen::write_spr(s), true), "Mod_LoadSpriteFrame: driver set invalid r_pixbytes: 3\n");
}

class SpriteModel : public AliasModel {};

TEST_F(SpriteModel, LoadsFramesAndGroups) {
  modelgen::sprite_model s = Sprite(2);
  // The group reuses the images of frames 0 and 1, so its contents can be checked against the same
  // source.
  s.frames.push_back({true, {0.5f, 0.25f}, {s.frames[0].images[0], s.frames[1].images[0]}});
  modelgen::finish_sprite(s);
  // Set after finish_sprite so that it does not replace them. The odd width shows how halving
  // rounds.
  s.header.width = 33;
  s.header.height = 20;
  s.header.version = 2;
  Con_PlainMessage("\n");  // the capture starts at a line start
  ConsoleCapture capture;
  model *m = Load("progs/t.spr", modelgen::write_spr(s));
  // For a sprite a wrong version is only reported on the console and the load goes on; for an
  // alias model it is fatal.
  EXPECT_EQ(capture.Text(), "progs/t.spr has wrong version number (2 should be 1)");
  EXPECT_EQ(m->kind, MODEL_SPRITE);
  EXPECT_EQ(m->numframes, 3);
  EXPECT_EQ(m->synctype, 1);
  // Half the size each way in whole numbers: 33 / 2 = 16 and 20 / 2 = 10. The full 33 is kept in
  // maxwidth.
  const vec_xyz mins = {-16, -16, -10}, maxs = {16, 16, 10};
  EXPECT_TRUE(Vec3_Equal(m->mins, mins));
  EXPECT_TRUE(Vec3_Equal(m->maxs, maxs));

  auto *h = static_cast<spriteheader *>(Mod_Extradata(m));
  EXPECT_EQ(h->maxwidth, 33);
  spriteframedesc *frames = Sprite_Frames(h);
  auto *f = static_cast<spriteframe *>(frames[1].frameptr);
  EXPECT_EQ(f->width, 8);
  // The edges come from the origin (-4, 6) and the size 8 x 6: up is 6, down 6 - 6 = 0, left -4
  // and right -4 + 8 = 4.
  EXPECT_EQ(f->up, 6);
  EXPECT_EQ(f->down, 0);
  EXPECT_EQ(f->left, -4);
  EXPECT_EQ(f->right, 4);
  EXPECT_EQ(0, std::memcmp(Sprite_Pixels(f), s.frames[1].images[0].pixels.data(), 48));
  ASSERT_EQ(frames[2].type, SPRITE_KIND_GROUP);
  auto *g = static_cast<spritegroup *>(frames[2].frameptr);
  ASSERT_EQ(g->numframes, 2);
  EXPECT_EQ(g->intervals[1], 0.25f);
  EXPECT_EQ(0, std::memcmp(Sprite_Pixels(Sprite_GroupFrames(g)[0]), s.frames[0].images[0].pixels.data(), 48));

  // Resetting the models has to clear the pointer as well, since a sprite, unlike an alias model,
  // is not brought back by the cache.
  Mod_ResetAll();
  EXPECT_EQ(m->cache.data, nullptr);  // it lived on the level's hunk
}

TEST_F(SpriteModel, MalformedSpritesStopWithAClearMessage) {
  const struct {
    const char *what;
    // As with the alias models, the edit is made after finish_sprite and reaches the file as it
    // is.
    std::function<void(modelgen::sprite_model &)> edit;
    const char *message;
  } cases[] = {
      {"no frames", [](auto &s) { s.header.numframes = 0; }, "Mod_LoadSpriteModel: Invalid # of frames: 0\n"},
      {"huge count", [](auto &s) { s.header.numframes = 50000000; }, "Mod_LoadSpriteModel: progs/t.spr is truncated"},
      {"group interval", [](auto &s) { s.frames[1].intervals[0] = 0; }, "Mod_LoadSpriteGroup: interval<=0"},
      {"empty group",
       [](auto &s) {
         // Emptied together so that the group is written with no frames.
         s.frames[1].intervals.clear();
         s.frames[1].images.clear();
       },
       "Mod_LoadSpriteGroup: progs/t.spr has a bad frame count"},
      {"frame size", [](auto &s) { s.frames[0].images[0].height = -6; },
       "Mod_LoadSpriteFrame: progs/t.spr has a bad frame size"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    modelgen::sprite_model s = Sprite(1);
    // Frame 0 is single and frame 1 a group, which is the layout the edits in the table index
    // into.
    s.frames.push_back({true, {0.5f, 0.25f}, {s.frames[0].images[0], s.frames[0].images[0]}});
    modelgen::finish_sprite(s);
    c.edit(s);
    EXPECT_EQ(LoadExact(modelgen::write_spr(s), true), c.message);
  }
  std::vector<uint8_t> file = modelgen::write_spr(Sprite(2));
  // Even a prefix shorter than the header has to give the truncation message here, which is
  // stricter than the alias test.
  for (size_t n = 0; n < file.size(); n++)
    ASSERT_EQ(LoadExact(std::vector<uint8_t>(file.begin(), file.begin() + n), true),
              "Mod_LoadSpriteModel: progs/t.spr is truncated")
        << n;
}

}  // namespace

namespace {

TEST_F(AliasModel, TheGamesPlayerModelLoads) {
  std::ifstream in(TOOL_DATA_DIR "/models/player.model", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The text source is built, written and loaded in one go, so an edit to the player model that
  // breaks one of the loader's limits fails here.
  modelgen::alias_model src = modelgen::build_alias(text, "player.model");
  model *m = Load("progs/player.mdl", modelgen::write_mdl(src));
  // Compared with the built source and not with a fixed number, so frames can be added without
  // touching the test.
  EXPECT_EQ(m->numframes, static_cast<int>(src.frames.size()));
  EXPECT_NE(Mod_Extradata(m), nullptr);
}

}  // namespace
