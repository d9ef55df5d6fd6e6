// Player skins: choosing a player's skin record, decoding the PCX picture
// into the cache (and refusing bad or damaged ones), the skin step of the
// sign-on check with its counting of missing files, and "skins" and
// "allskins".
#include <cstring>
#include <string>
#include <vector>

#include "bv_env.h"
#include "bvclient/skin.h"
#include "files_env.h"

namespace {

using bv_files::Bytes;

class SkinTest : public SequencedParseTest {
 protected:
  void SetUp() override {
    SequencedParseTest::SetUp();
    bv_files::RemoveTestFolders();
    Cvar_Assign("allow_download_skins", "1");
    Cvar_Assign("baseskin", "base");
    cls.state = ca_idle;
    Cmd_RunLine("allskins", CmdOrigin_Local);  // no forced skin, an empty table
    cls.downloadtype = DLTYPE_NONE;
    cls.downloadlistpos = 0;
    cl.servercount = 3;
  }
  void TearDown() override {
    cls.state = ca_idle;
    Skin_Refresh();
    bv_files::RemoveTestFolders();
  }

  static void SetPlayer(int slot, const std::string &name, const std::string &skin) {
    playerslot &p = cl.players[slot];
    p.userinfo[0] = 0;
    InfoStr_Set(p.userinfo, "name", name.c_str(), MAX_INFO_STRING);
    if (!skin.empty()) InfoStr_Set(p.userinfo, "skin", skin.c_str(), MAX_INFO_STRING);
    Str_AssignBounded(p.name, name.c_str(), sizeof p.name);
  }

  static std::string LookedUp(int slot) {
    cl.players[slot].skin = nullptr;
    Skin_Lookup(slot);
    return cl.players[slot].skin ? cl.players[slot].skin->name : "(none)";
  }

  // The picture of a skin file written under the name "t".
  static uint8_t *Decode(const Bytes &file) {
    bv_files::Write("bv/skins/t.pcx", file);
    skinrecord record{};
    std::strcpy(record.name, "t");
    decoded = record;
    uint8_t *picture = Skin_Cache(&decoded);
    return picture;
  }
  static skinrecord decoded;
};
skinrecord SkinTest::decoded;

TEST_F(SkinTest, TheSkinNameIsChosenCleanedAndCut) {
  struct row {
    const char *userskin, *record;
  } rows[] = {
      {"", "base"},           {"red", "red"},           {"red.pcx", "red"},  {"..", "base"},
      {"a..b", "base"},       {".hidden", "base"},      {"x/y", "x/y"},
      {"averyveryverylongname", "averyveryverylo"},
  };
  for (const row &r : rows) {
    SetPlayer(0, "p", r.userskin);
    EXPECT_EQ(r.record, LookedUp(0)) << r.userskin;
  }
  // The same name finds its record; a name cut to fit never equals its
  // record and takes a new one each time.
  SetPlayer(1, "q", "red");
  EXPECT_EQ("red", LookedUp(1));
  SetPlayer(0, "p", "red");
  EXPECT_EQ(cl.players[1].skin, (LookedUp(0), cl.players[0].skin));
  SetPlayer(0, "p", "averyveryverylongname");
  LookedUp(0);
  skinrecord *first = cl.players[0].skin;
  LookedUp(0);
  EXPECT_NE(first, cl.players[0].skin);

  // "allskins" dresses everybody; without an argument it stops.
  Cmd_RunLine("allskins blue.pcx", CmdOrigin_Local);
  EXPECT_EQ(0, skin_count);
  EXPECT_EQ("blue", LookedUp(1));
  Cmd_RunLine("allskins", CmdOrigin_Local);
  EXPECT_EQ("red", LookedUp(1));
}

TEST_F(SkinTest, The129thNameRefreshesTheTable) {
  for (int i = 0; i < MAX_CACHED_SKINS; i++) {
    SetPlayer(0, "p", "s" + std::to_string(i));
    LookedUp(0);
  }
  EXPECT_EQ(MAX_CACHED_SKINS, skin_count);
  skinrecord *kept = cl.players[0].skin;
  SetPlayer(0, "p", "one-more");
  Skin_Lookup(0);
  EXPECT_EQ(0, skin_count);
  EXPECT_EQ(kept, cl.players[0].skin);
}

TEST_F(SkinTest, PicturesDecodeIntoTheCache) {
  // 320 x 200: rows 0 .. 198 are decoded, row 199 stays 0.
  uint8_t *p = Decode(bv_files::Pcx(319, 199));
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(0, decoded.failedload);
  for (int y : {0, 1, 198})
    for (int x : {0, 5, 319}) EXPECT_EQ((x + 3 * y) & 0x3F, p[y * SKIN_WIDTH + x]) << x << "," << y;
  for (int x : {0, 5, 319}) EXPECT_EQ(0, p[199 * SKIN_WIDTH + x]);
  EXPECT_EQ(p, Skin_Cache(&decoded));  // cached
  Cache_Free(&decoded.cache);

  // Runs: a run of 5 and one that ends on the padding byte after xmax.
  Bytes runs = bv_files::PcxHeader(3, 1);
  for (uint8_t b : {0xC5, 7})  // a run of 5 over 4 columns + padding
    runs.push_back(b);
  runs.push_back(0);
  p = Decode(runs);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ((Bytes{7, 7, 7, 7, 7}), Bytes(p, p + 5));
  Cache_Free(&decoded.cache);
}

TEST_F(SkinTest, BadAndDamagedPicturesAreRefused) {
  Bytes wrong_version = bv_files::Pcx(7, 7);
  wrong_version[1] = 3;
  Bytes long_run = bv_files::PcxHeader(3, 1);
  long_run.insert(long_run.end(), {0xC6, 1});  // 6 > 4 columns + 1
  Bytes cut = bv_files::Pcx(319, 199);
  cut.resize(128 + 300);
  struct row {
    const char *what;
    Bytes file;
    const char *shown;
  } rows[] = {
      {"321 wide", bv_files::Pcx(320, 10), "Bad skin skins/t.pcx"},
      {"481 high", bv_files::PcxHeader(10, 480), "Bad skin skins/t.pcx"},
      {"version", wrong_version, "Bad skin skins/t.pcx"},
      {"shorter than its header", Bytes{0x0A, 5, 1, 8}, "Bad skin skins/t.pcx"},
      {"empty", Bytes{}, "Bad skin skins/t.pcx"},
      {"run past the row", long_run, "Skin skins/t.pcx was malformed.  You should delete it."},
      {"data cut short", cut, "Skin skins/t.pcx was malformed.  You should delete it."},
  };
  for (const row &r : rows) {
    BvConsole console;
    EXPECT_EQ(nullptr, Decode(r.file)) << r.what;
    EXPECT_EQ(1, decoded.failedload) << r.what;
    EXPECT_TRUE(console.Has(r.shown)) << r.what << "\n" << console.Text();
    EXPECT_EQ(nullptr, decoded.cache.data) << r.what;
  }
}

TEST_F(SkinTest, AMissingSkinFallsBackToTheBaseSkinOnce) {
  bv_files::Write("bv/skins/base.pcx", bv_files::Pcx(7, 7));
  skinrecord record{};
  std::strcpy(record.name, "gone");
  BvConsole console;
  uint8_t *p = Skin_Cache(&record);
  ASSERT_NE(nullptr, p);
  EXPECT_TRUE(console.Has("Couldn't load skin skins/gone.pcx"));
  EXPECT_EQ(3, p[1 * SKIN_WIDTH]);
  Cache_Free(&record.cache);

  std::filesystem::remove(bv_files::UnderBase("bv/skins/base.pcx"));
  EXPECT_EQ(nullptr, Skin_Cache(&record));
  EXPECT_EQ(1, record.failedload);
  BvConsole again;
  EXPECT_EQ(nullptr, Skin_Cache(&record));
  EXPECT_FALSE(again.Has("Couldn't load"));  // not tried again

  Cvar_Assign("allow_download_skins", "0");
  bv_files::Write("bv/skins/base.pcx", bv_files::Pcx(7, 7));
  record.failedload = 0;
  EXPECT_EQ(nullptr, Skin_Cache(&record));
}

TEST_F(SkinTest, TheSkinCheckCountsEachMissingSkinOnceFetchesAndBegins) {
  for (int slot = 0; slot < 8; slot++) SetPlayer(slot, "p" + std::to_string(slot), "same");
  SetPlayer(9, "other", "odd");
  SetPlayer(10, "has", "here");
  bv_files::Write("kv1/skins/here.pcx", bv_files::Pcx(7, 7));
  cls.state = ca_online;
  for (int slot = 0; slot <= 10; slot++) Skin_Lookup(slot);  // the counting pass uses these

  BvConsole console;
  ASSERT_EQ("", Parse(bvtest::StuffText("skins\n")));
  Cbuf_Drain();
  EXPECT_TRUE(console.Has("Checking skins..."));
  EXPECT_TRUE(console.Has("Downloading skins/same.pcx [1 remaining files]..."));
  EXPECT_EQ(std::vector<std::string>{"download skins/same.pcx"}, Queued());
  SZ_Reset(&cls.netchan.message);

  Bytes same = bv_files::Pcx(15, 15);
  ASSERT_TRUE(COM_SetGameDirectory("dlgame"));
  ASSERT_EQ("", Parse(bvtest::DownloadBlock(int(same.size()), 100, same)));
  COM_SetGameDirectory("bv");
  EXPECT_EQ(same, bv_files::Read("bv/skins/same.pcx"));  // under bv, whatever the game directory
  EXPECT_FALSE(bv_files::Exists("dlgame/skins"));
  EXPECT_TRUE(console.Has("Downloading skins/odd.pcx [0 remaining files]..."));
  EXPECT_EQ(std::vector<std::string>{"download skins/odd.pcx"}, Queued());
  SZ_Reset(&cls.netchan.message);

  // The server has no "odd": the check ends, every skin is loaded, the
  // references are cleared and the client asks to begin.
  ASSERT_EQ("", Parse(bvtest::DownloadBlock(-1, 0)));
  EXPECT_EQ(std::vector<std::string>{"begin 3"}, Queued());
  EXPECT_EQ(DLTYPE_NONE, cls.downloadtype);
  for (int slot : {0, 7, 9, 10}) EXPECT_EQ(nullptr, cl.players[slot].skin) << slot;
  Skin_Lookup(0);
  ASSERT_NE(nullptr, cl.players[0].skin);
  EXPECT_NE(nullptr, cl.players[0].skin->cache.data);  // loaded by the end of the check
}

TEST_F(SkinTest, WithoutSkinDownloadsTheCheckOnlyBegins) {
  Cvar_Assign("allow_download_skins", "0");
  SetPlayer(0, "p", "missing");
  cls.state = ca_online;
  Cmd_RunLine("skins", CmdOrigin_Local);
  EXPECT_EQ(std::vector<std::string>{"begin 3"}, Queued());

  // Not connected, "skins" only empties the table and frees the pictures.
  SZ_Reset(&cls.netchan.message);
  cls.state = ca_idle;
  Cvar_Assign("allow_download_skins", "1");
  bv_files::Write("bv/skins/kept.pcx", bv_files::Pcx(7, 7));
  SetPlayer(0, "p", "kept");
  Skin_Lookup(0);
  skinrecord *r = cl.players[0].skin;
  ASSERT_NE(nullptr, Skin_Cache(r));
  Cmd_RunLine("skins", CmdOrigin_Local);
  EXPECT_EQ(0, skin_count);
  EXPECT_EQ(nullptr, r->cache.data);
  EXPECT_EQ(0, cls.netchan.message.used);
}

}  // namespace
