// The internet client's model loading: only version 29 maps, the map
// checksum, the surface flags of the leaf step, the smaller extents limit,
// and the player and eye model checks with the player skin copy.
#include <cstring>
#include <string>

#include "frame_env.h"
#include "bvclient/info.h"
#include "core/common.h"
#include "sim/modeldata.h"
#include "support/traps.h"
#include "tools/modelgen/modelgen.h"

namespace {

using bv_test::Bytes;

// One room of 3 x 2 cells with a pool cell; entities and visibility as given.
std::string Room(const char *entity_key = "a", bool water = true) {
  // The pool and the open room differ in one cell only, so a changed result between them comes
  // from that cell. Despite its name, entity_key lands in the value of the message key.
  return std::string("cell 32 32\nmaterial # solid wall\nmaterial ~ water *water\n"
                     "texture wall bricks 5 1\ntexture *water liquid 13 11\n"
                     "entity info_null\n  message \"") +
         entity_key + "\"\nend\nlayer\n###\n###\nend\nlayer\n" + (water ? "~.." : "...") +
         "\n...\nend\nlayer 2\n...\n...\nend\n";
}

// Form turns room text into the bytes of a map file, and LoadMap puts such bytes through the
// client's loader, so the tests vary the text, the file form or the visibility one at a time.
class ModelLoad : public bv_test::ClientTest {
 protected:
  // The text is parsed, compiled and then written in the chosen form, so two forms of one text
  // hold the same world in different layouts.
  Bytes Form(const std::string &text, mapc::bsp_form form, bool all_visible = false) {
    mapc::compile_options options;
    options.all_visible = all_visible;
    return mapc::write_bsp(mapc::compile_map(mapc::parse_map(text), options), form);
  }

  // Loads under a fresh name (the table never reuses a record).
  model *LoadMap(const Bytes &bytes) {
    // The counter is static, so it runs on across all tests of the process and no test repeats
    // another's path.
    static int n = 0;
    name = "maps/m" + std::to_string(n++) + ".bsp";
    return Load(name, bytes);
  }

  std::string name;
};

TEST_F(ModelLoad, OnlyVersion29MapsLoad) {
  struct Case {
    mapc::bsp_form form;
    int version;
  } cases[] = {{mapc::bsp_form::v28, 28},
               {mapc::bsp_form::bsp2, mapc::form_version(mapc::bsp_form::bsp2)},
               {mapc::bsp_form::f2psb, mapc::form_version(mapc::bsp_form::f2psb)}};
  for (const Case &c : cases) {
    Bytes file = Form(Room(), c.form);
    // The file is only written here; the loader is called directly so that EXPECT_FATAL can catch
    // its message.
    WriteGame("maps/bad.bsp", file);
    std::string expect = "Mod_LoadBrushModel: maps/bad.bsp has wrong version number (" +
                         std::to_string(c.version) + " should be 29)";
    EXPECT_FATAL(Mod_LoadByName("maps/bad.bsp", 1), expect);
    // The fatal error abandons the load halfway, and the next case uses the same path again, so
    // the whole client is rebuilt by hand. The last SetUp is paired with the TearDown that the
    // test framework runs.
    TearDown();
    SetUp();
  }
  // The same room does load as version 29, which shows that the refusals above come from the
  // version and not from the map.
  EXPECT_NE(nullptr, LoadMap(Form(Room(), mapc::bsp_form::v29)));
}

TEST_F(ModelLoad, MapChecksumIgnoresEntitiesAndVisibility) {
  uint32_t base = LoadMap(Form(Room("a"), mapc::bsp_form::v29))->map_checksum;
  // A checksum that was never filled in would be zero everywhere and would let the equalities
  // below pass.
  EXPECT_NE(0u, base);
  EXPECT_EQ(base, LoadMap(Form(Room("something else"), mapc::bsp_form::v29))->map_checksum);
  EXPECT_EQ(base, LoadMap(Form(Room("a"), mapc::bsp_form::v29, true))->map_checksum);
  // Replacing the pool by an open cell changes the world itself, so here the checksum has to move.
  EXPECT_NE(base, LoadMap(Form(Room("a", false), mapc::bsp_form::v29))->map_checksum);
}

TEST_F(ModelLoad, LeafStepMarksWaterAndOtherMapSurfaces) {
  struct Case {
    // An empty string is replaced below by the loaded map's own stem, the one case where the
    // surfaces belong to the current map.
    const char *map_key;  // in the server information; null: none
    bool other;
  } cases[] = {{nullptr, true}, {"elsewhere", true}, {"", false}};
  for (const Case &c : cases) {
    // Static, so it keeps its value from one pass of the loop to the next: flags0, flags1, flags2.
    static int n = 0;
    std::string stem = "flags" + std::to_string(n++);
    // Cutting the string at its first byte removes the key of the previous case. The key must be
    // settled before Load, since the flags are examined straight after it.
    cl.serverinfo[0] = 0;
    if (c.map_key) InfoStr_SetAny(cl.serverinfo, "map", c.map_key[0] ? c.map_key : stem.c_str(), MAX_SERVERINFO_STRING);
    model *m = Load("maps/" + stem + ".bsp", Form(Room(), mapc::bsp_form::v29));
    ASSERT_NE(nullptr, m);
    int listed = 0, other = 0, under = 0;
    // The bound is numleafs + 1, so the leaf at index numleafs is visited too.
    for (int i = 0; i < m->numleafs + 1; i++) {
      const bspleaf &leaf = m->leafs[i];
      for (int j = 0; j < leaf.nummarksurfaces; j++) {
        int flags = leaf.firstmarksurface[j]->flags;
        // This counts listings, not surfaces: a surface named by two leaves counts twice, here and
        // in the other two counters, which keeps them comparable.
        listed++;
        if (flags & SURF_NOT_CURRENT_MAP) other++;
        if (leaf.contents != -1) {
          EXPECT_TRUE(flags & SURF_UNDERWATER);
          under++;
        }
      }
    }
    // With nothing listed, the comparison with zero or with listed below would hold without
    // testing anything.
    EXPECT_GT(listed, 0);
    EXPECT_GT(under, 0) << "the pool's leaf lists surfaces";
    // The flag is all or nothing: every listing carries it for another map, none for the current
    // one.
    EXPECT_EQ(c.other ? listed : 0, other) << stem;
  }
  // A surface listed only by empty leaves is not underwater.
  model *m = mod_known[0].kind == MODEL_BRUSH ? &mod_known[0] : nullptr;
  // If the first record of the table is not a brush model, m is null and the test stops before
  // using it.
  ASSERT_NE(nullptr, m);
  // Counted over the surface array itself, so each surface counts once. One dry surface is enough
  // to show that the flag is not set on everything.
  int dry = 0;
  for (int i = 0; i < m->numsurfaces; i++)
    if (!(m->surfaces[i].flags & SURF_UNDERWATER)) dry++;
  EXPECT_GT(dry, 0);
}

// Texture records of the name only, so that texture mappings keep their flags.
texture *NamedTexture(const char *name, uint32_t width, uint32_t height, const uint8_t *, const uint32_t *,
                      const char *hunk_name) {
  auto *tx = static_cast<texture *>(Hunk_Alloc(sizeof(texture), hunk_name));
  // This copies the full size of the field, not up to the terminator, so name must point to a
  // buffer at least that long.
  std::memcpy(tx->name, name, sizeof tx->name);
  tx->width = width;
  tx->height = height;
  return tx;
}

TEST_F(ModelLoad, SurfaceExtentsAbove512AreFatalUnlessSpecial) {
  const modeldata_backend *saved = modeldata;
  // Only create_texture is replaced; the copy keeps the other backend functions. The global
  // pointer then refers to this local, so it must be put back before the test returns. The checks
  // in between are EXPECTs, which do not leave the function early.
  modeldata_backend named = *modeldata;
  named.create_texture = NamedTexture;
  modeldata = &named;
  struct Case {
    // At 16 texels per unit a face spans 32 x 16 = 512, which is still accepted; at 16.5 it spans
    // 528, which is fatal with flags 0 and accepted with flags 1.
    float scale;  // texels per unit on both axes; every face is 32 across
    int flags;
    bool loads;
  } cases[] = {{16, 0, true}, {16.5f, 0, false}, {16.5f, 1, true}};
  const std::string cell =
      "cell 32 32\nmaterial # solid wall\ntexture wall bricks 5 1\nlayer\n#\nend\nlayer\n.\nend\nlayer\n#\nend\n";
  for (const Case &c : cases) {
    mapc::bsp_data bsp = mapc::compile_map(mapc::parse_map(cell));
    for (bspfile_texmapping &t : bsp.texmappings) {
      // All four numbers of each axis are scaled, so the offset grows along with the direction.
      for (int i = 0; i < 2; i++)
        for (int j = 0; j < 4; j++) t.vecs[i][j] *= c.scale;
      t.flags = c.flags;
    }
    for (bspfile_face32 &f : bsp.faces) f.lightofs = -1;  // unlit: only the extents count
    Bytes file = mapc::write_bsp(bsp, mapc::bsp_form::v29);
    if (c.loads) {
      EXPECT_NE(nullptr, LoadMap(file)) << c.scale;
    } else {
      WriteGame("maps/wide.bsp", file);
      EXPECT_FATAL(Mod_LoadByName("maps/wide.bsp", 1), "Bad surface extents");
    }
  }
  modeldata = saved;
}

using bv_test::AliasFile;

TEST_F(ModelLoad, PlayerAndEyeModelChecksGoToTheUserInfoAndServer) {
  Bytes player = AliasFile(2), eyes = AliasFile(1);
  // The sum covers the whole file and is compared as decimal text, the form in which the user
  // information holds it.
  std::string crc_player = std::to_string(CRC16_OfBlock(player.data(), static_cast<int>(player.size())));
  std::string crc_eyes = std::to_string(CRC16_OfBlock(eyes.data(), static_cast<int>(eyes.size())));

  cls.state = ca_idle;  // not connected: only the user information changes
  ASSERT_NE(nullptr, Load("progs/eyes.mdl", eyes));
  EXPECT_EQ(crc_eyes, InfoStr_Get(cls.userinfo, cl_text_emodel_key));
  EXPECT_EQ(0, cls.netchan.message.used);

  cls.state = ca_online;
  model *m = Load("progs/player.mdl", player);
  ASSERT_NE(nullptr, m);
  EXPECT_EQ(crc_player, InfoStr_Get(cls.userinfo, cl_text_pmodel_key));
  std::string expect = std::string("\x04") + "setinfo " + cl_text_pmodel_key + " " + crc_player;
  // The extra byte is the terminating zero. This is an ASSERT because the next line reads the
  // buffer as a C string.
  ASSERT_EQ(expect.size() + 1, static_cast<size_t>(cls.netchan.message.used));
  EXPECT_EQ(expect, reinterpret_cast<char *>(cls.netchan.message.bytes));
  EXPECT_EQ(2, player_model_skin[0]);  // the last skin's texels

  // Dropped from the cache and used again: computed and sent again.
  SZ_Reset(&cls.netchan.message);
  // The message was emptied first, so the length below counts the second send alone. The user
  // information already holds this same value, so sending does not depend on a change.
  Cache_Free(&m->cache);
  ASSERT_NE(nullptr, Mod_Extradata(m));
  EXPECT_EQ(expect.size() + 1, static_cast<size_t>(cls.netchan.message.used));

  // Other models change nothing.
  SZ_Reset(&cls.netchan.message);
  ASSERT_NE(nullptr, Load("progs/other.mdl", AliasFile(1)));
  EXPECT_EQ(0, cls.netchan.message.used);
}

TEST_F(ModelLoad, SkinLimits) {
  // 33 skins is the first count refused; 32 still loads below.
  WriteGame("progs/many.mdl", AliasFile(33));
  EXPECT_FATAL(Mod_LoadByName("progs/many.mdl", 1), "Mod_LoadAliasModel: Invalid # of skins: 33\n");
  EXPECT_NE(nullptr, Load("progs/some.mdl", AliasFile(32)));
  // The path matters: the limit checked here belongs to the player model, whose skin is copied to
  // player_model_skin. 320 x 204 gives the 65280.
  WriteGame("progs/player.mdl", AliasFile(1, 320, 204));  // 65280 texels
  EXPECT_FATAL(Mod_LoadByName("progs/player.mdl", 1), "Player skin too large");
}

}  // namespace
