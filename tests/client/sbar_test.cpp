// The status bar, the scoreboards and the intermission screens through the
// draw recorder: which picture lands where for a given client state, and
// how long the bar keeps drawing.
#include "client/client.h"
#include "client/menu_env.h"
#include "client/protocol.h"
#include "client/sbar.h"
#include "core/common.h"
#include "support/sbar_lumps.h"

namespace {

// Backing store for cl.scores, which SetUp points here. It has static storage, so SetUp also
// clears every slot; otherwise names and frags would carry over from one test to the next.
score_slot test_scores[16];

}  // namespace

// Each test sets client state by hand, takes the recorded draw calls from Bar() or Rendered(), and
// checks picture names and positions. Bar() marks the bar dirty first, while Rendered() leaves the
// redraw bookkeeping alone, so the choice matters wherever a test counts redraws.
class SbarTest : public MenuTest {
 protected:
  void SetUp() override {
    // Assigned ahead of the base SetUp, so the status bar lumps are already in place when it runs.
    extra_lumps = StatusBarLumps();
    MenuTest::SetUp();
    // The widths matter because the tests derive x from them on a 320 wide screen: 192 centres at
    // (320 - 192) / 2 = 64 and 288 at 16.
    Write("kv1/gfx/ranking.lmp", PatternPic(168, 24, [](int, int) { return 7; }));
    Write("kv1/gfx/complete.lmp", PatternPic(192, 24, [](int, int) { return 8; }));
    Write("kv1/gfx/inter.lmp", PatternPic(160, 144, [](int, int) { return 9; }));
    Write("kv1/gfx/finale.lmp", PatternPic(288, 24, [](int, int) { return 10; }));
    cl = client_level{};
    for (score_slot &s : test_scores) s = score_slot{};
    // Must follow the reset of cl above, which would wipe the pointer.
    cl.scores = test_scores;
    cl.maxclients = 1;
    cl.viewentity = 1;
    // Far from zero, so items whose pickup time is left at 0 count as old and do not flash.
    cl.time = 100;
    cl.stats[STAT_HEALTH] = 100;
    // 24 lines leave room for the main bar only; tests that need the inventory bar raise this to
    // 48.
    scr_sbar_lines = 24;
    Sbar_Startup();
    Drawn().clear();
  }
  void TearDown() override {
    cl = client_level{};
    scr_sbar_lines = 0;
    // Only set when WideFrame ran. vid has to let go of the wide buffer before the fixture, which
    // owns that memory, is destroyed.
    if (saved_vid) vid = *saved_vid;
    MenuTest::TearDown();
  }

  // One screen update's status bar, from a dirty bar.
  static std::vector<drawn> Bar() {
    // Without this, a bar already drawn on every video page would record nothing.
    Sbar_MarkDirty();
    return Rendered();
  }
  // What Sbar_Render draws now.
  static std::vector<drawn> Rendered() {
    // Emptied first so that the result holds the calls of this one render.
    Drawn().clear();
    Sbar_Render();
    return Drawn();
  }
  // The pictures drawn on the main bar's row (y 176 on 320x200).
  static std::vector<std::string> Named(const std::vector<drawn> &calls, const std::string &op, int y) {
    // Entries read "name@x" and stay in draw order, so comparing whole vectors checks the order of
    // the calls too.
    std::vector<std::string> out;
    for (const drawn &d : calls)
      if (d.op == op && d.y == y) out.push_back(d.name + "@" + std::to_string(d.x));
    return out;
  }
  // A frame of width x height in memory of the test's own, for the modes
  // above 320 wide that no VGA mode offers.
  void WideFrame(int width, int height) {
    // Keeps the mode to restore in TearDown, so it has to be taken before any field below changes.
    // One call per test: a second would save the widened mode.
    saved_vid = std::make_unique<vid_info>(vid);
    wide.assign(size_t(width) * size_t(height), 0);
    vid.buffer = vid.con_buffer = wide.data();
    // Strides equal the width, so rows lie end to end and width * height bytes cover the frame.
    vid.width = vid.con_width = vid.row_stride = vid.con_row_stride = width;
    vid.height = vid.con_height = height;
  }
  static void Player(int slot, const char *name, int frags, int colors) {
    Str_Assign(test_scores[slot].name, name);
    test_scores[slot].frags = frags;
    test_scores[slot].colors = colors;
  }

  std::unique_ptr<vid_info> saved_vid;
  // Pixels that vid points to after WideFrame; they must stay allocated and unresized while
  // anything may draw.
  std::vector<uint8_t> wide;
};

// A field is three cells of 24 pixels, so the health field at 136 ends with a digit at 184. Longer
// numbers keep their last three characters: 1234 shows 234, and the lowest int, -2147483648, shows
// 648 with its minus sign cut off. That value is written as a subtraction because 2147483648 does
// not fit an int.
TEST_F(SbarTest, NumbersAreRightAlignedRedWhenLowAndCutToTheirField) {
  struct row {
    int stat, value;
    std::vector<std::string> digits;
  } rows[] = {
      {STAT_HEALTH, 150, {"num_1@136", "num_5@160", "num_0@184"}},
      {STAT_HEALTH, 25, {"anum_2@160", "anum_5@184"}},
      {STAT_HEALTH, 5, {"anum_5@184"}},
      {STAT_ARMOR, 1234, {"num_2@24", "num_3@48", "num_4@72"}},
      {STAT_ARMOR, 0, {"anum_0@72"}},
      {STAT_AMMO, -5, {"anum_minus@272", "anum_5@296"}},
      {STAT_AMMO, 11, {"num_1@272", "num_1@296"}},
      {STAT_AMMO, -2147483647 - 1, {"anum_6@248", "anum_4@272", "anum_8@296"}},
  };
  for (const row &r : rows) {
    // All three numbers go back to ordinary values, so a row changes one field and nothing remains
    // from the row before.
    cl.stats[STAT_HEALTH] = 100, cl.stats[STAT_ARMOR] = 200, cl.stats[STAT_AMMO] = 200;
    cl.stats[r.stat] = r.value;
    std::vector<std::string> digits;
    // Left edges of the armour, health and ammunition fields. The three share y 176, so x is the
    // only way to tell their digits apart.
    int first = r.stat == STAT_HEALTH ? 136 : r.stat == STAT_ARMOR ? 24 : 248;
    for (const std::string &d : Named(Bar(), "TransPic", 176)) {
      int x = std::stoi(d.substr(d.find('@') + 1));
      if (x >= first && x < first + 72) digits.push_back(d);
    }
    EXPECT_EQ(r.digits, digits) << r.stat << " " << r.value;
  }
}

// With several items of a kind held, one picture is shown: armour 2 wins over armour 1, and
// rockets, the lower bit, win over cells. Invulnerability replaces the armour picture with the
// disc and the number with 666, although the armour stat is 0 here.
TEST_F(SbarTest, MainBarShowsArmourFaceAndAmmunitionOfTheItems) {
  cl.items = 0x4000 | 0x2000 | 0x400 | 0x800;  // armour 2 and 1, rockets and cells
  auto calls = Bar();
  EXPECT_EQ((std::vector<std::string>{"sbar@0", "sb_armor2@0", "face1@112", "sb_rocket@224"}),
            Named(calls, "Pic", 176));

  cl.items = 0x100000;  // invulnerability
  calls = Bar();
  std::vector<std::string> digits = Named(calls, "TransPic", 176);
  // Armour digits are drawn first, so the first three entries are the armour number; health and
  // ammunition follow. If fewer were drawn, resize would pad with empty strings and the comparison
  // would fail.
  digits.resize(3);
  EXPECT_EQ((std::vector<std::string>{"anum_6@24", "anum_6@48", "anum_6@72"}), digits);
  EXPECT_EQ((std::vector<std::string>{"sbar@0", "disc@0", "face_invul2@112"}), Named(calls, "Pic", 176));
}

// Invisibility with invulnerability comes first, then quad, then each of the two alone. Without
// power-ups the rows fit 5 - health / 20, with 100 treated like 99: 79 gives face2, 40 gives face3
// and 19 gives face5. The pain face still shows when its end time equals the clock (100) and is
// gone when it lies just before (99.9).
TEST_F(SbarTest, FaceFollowsPowerUpsThenHealthAndPain) {
  struct row {
    int items, health;
    float faceanim;
    const char *face;
  } rows[] = {
      {0x80000 | 0x100000 | 0x400000, 100, 0, "face_inv2"}, {0x400000 | 0x80000, 100, 0, "face_quad"},
      {0x80000, 100, 0, "face_invis"}, {0x100000, 100, 0, "face_invul2"}, {0, 100, 0, "face1"},
      {0, 99, 0, "face1"}, {0, 79, 0, "face2"}, {0, 40, 0, "face3"}, {0, 19, 0, "face5"}, {0, 1, 0, "face5"},
      {0, 60, 100, "face_p2"}, {0, 60, 99.9f, "face2"},
  };
  for (const row &r : rows) {
    cl.items = r.items;
    cl.stats[STAT_HEALTH] = r.health;
    cl.faceanimtime = r.faceanim;
    // The face follows the bar background, and with invulnerability the disc comes in between,
    // hence index 2 instead of 1. at() throws if too few pictures were drawn.
    EXPECT_EQ(std::string(r.face) + "@112", Named(Bar(), "Pic", 176).at(r.items & 0x100000 ? 2 : 1))
        << r.face;
  }
}

TEST_F(SbarTest, BarDrawsOncePerVideoPageUnlessSomethingFlashes) {
  // With two pages one dirty mark is good for two renders, one per page; the third draws nothing.
  vid.page_count = 2;
  cl.maxclients = 1;
  EXPECT_FALSE(Bar().empty());
  EXPECT_FALSE(Rendered().empty());
  EXPECT_TRUE(Rendered().empty());
  EXPECT_EQ(1, scr_copy_everything);

  // A weapon picked up with the inventory shown flashes for one second.
  scr_sbar_lines = 48;
  cl.items = 1;
  // The index is the bit number of the item: bit 0 is the shotgun set in cl.items above.
  cl.item_gettime[0] = 100;
  cl.time = 100.05;
  auto calls = Bar();
  EXPECT_EQ("inva1_shotgun", PicNamed(calls, "inva1_shotgun").name);
  // Three renders without a dirty mark, more than the two pages would allow, so it is the flash
  // that keeps the bar drawing.
  for (double t : {100.3, 100.6, 100.95}) {
    cl.time = t;
    EXPECT_FALSE(Rendered().empty()) << t;
  }
  // The flash is over after 1.2 seconds, but both pages still hold a flashing picture. The plain
  // one is therefore drawn twice before the bar rests.
  cl.time = 101.2;
  EXPECT_EQ("inv_shotgun", PicNamed(Rendered(), "inv_shotgun").name);
  EXPECT_FALSE(Rendered().empty());
  EXPECT_TRUE(Rendered().empty());

  // A pain face holds the bar too; a full-screen console stops it.
  cl.faceanimtime = 102;
  Bar();
  // Three frames exceed the page count of 2, so only the running pain face, due to end at 102, can
  // explain them.
  for (int frame = 0; frame < 3; frame++) EXPECT_FALSE(Rendered().empty());
  // A console as high as the screen covers the bar, so even a dirty one draws nothing.
  scr_con_current = float(vid.height);
  EXPECT_TRUE(Bar().empty());
}

TEST_F(SbarTest, InventoryShowsWeaponsCountsAndItems) {
  scr_sbar_lines = 48;
  // The last constant needs the u suffix since bit 31 does not fit a signed int. Weapons sit 24
  // pixels apart by bit number, so bit 2 lands at 48; sigils sit 8 apart from 288, so the fourth
  // is at 312.
  cl.items = 0x1 | 0x4 | 0x20000 | 0x400000 | 0x10000000 | 0x80000000u;
  // Holds the item bit, not an index: 4 is the nailgun's 0x4, which is why that one gets the inv2_
  // picture.
  cl.stats[STAT_ACTIVEWEAPON] = 4;
  cl.stats[STAT_SHELLS] = 25;
  cl.stats[STAT_CELLS] = 1234;
  cl.item_gettime[0] = cl.item_gettime[2] = 10;
  cl.item_gettime[31] = 200;  // a pickup time ahead of the clock does not flash
  auto calls = Bar();
  EXPECT_EQ((std::vector<std::string>{"ibar@0"}), Named(calls, "Pic", 152));
  EXPECT_EQ((std::vector<std::string>{"inv_shotgun@0", "inv2_nailgun@48", "sb_key1@192", "sb_quad@272",
                                      "sb_sigil1@288", "sb_sigil4@312"}),
            Named(calls, "Pic", 160));
  // Each count starts 48 pixels after the last: 10, 58, 106, 154. Padding spaces draw nothing, so
  // " 25" begins with a cell at 18.
  std::vector<std::pair<int, int>> counts;
  for (const drawn &d : calls)
    if (d.op == "CharCell" && d.y == 152) counts.push_back({d.x, d.a});
  // "%3i": shells " 25", cells "1234" (every character), small digits are code - 30
  EXPECT_EQ((std::vector<std::pair<int, int>>{{18, '2' - 30}, {26, '5' - 30}, {74, '0' - 30},
                                              {122, '0' - 30}, {154, '1' - 30},
                                              {162, '2' - 30}, {170, '3' - 30}, {178, '4' - 30}}),
            counts);
}

TEST_F(SbarTest, SoloScoreboardShowsKillsSecretsTimeAndTheTitle) {
  cl.stats[STAT_MONSTERS] = 3, cl.stats[STAT_TOTALMONSTERS] = 10;
  cl.stats[STAT_SECRETS] = 1, cl.stats[STAT_TOTALSECRETS] = 2;
  cl.time = 125.5;
  struct row {
    std::string title, shown;
    // The title is centred on x 232 with 8 pixels a character: "start" is 40 wide and begins 20 to
    // the left.
    int x;
  } rows[] = {{"start", "start", 232 - 20},
              {std::string(30, 't'), std::string(17, 't') + "...", 232 - 84}};
  for (const row &r : rows) {
    Str_Assign(cl.levelname, r.title.c_str());
    RunText("+showscores\n");
    // Rendered() rather than Bar(), so the command itself has to cause the redraw.
    auto calls = Rendered();
    EXPECT_EQ("Pic", PicNamed(calls, "scorebar").op);
    EXPECT_TRUE(HasText(calls, 8, 180, "Monsters:  3 / 10"));
    EXPECT_TRUE(HasText(calls, 8, 188, "Secrets :  1 /  2"));
    EXPECT_TRUE(HasText(calls, 184, 180, "Time :  2:05"));
    EXPECT_TRUE(HasText(calls, r.x, 188, r.shown)) << r.title;
    EXPECT_FALSE(Rendered().empty());  // redrawn every frame while shown
    RunText("-showscores\n");
    // PicNamed yields an entry with an empty name when no such picture was drawn.
    EXPECT_EQ("", PicNamed(Rendered(), "scorebar").name);
  }
  cl.stats[STAT_HEALTH] = 0;  // the dead see the scores
  EXPECT_EQ("scorebar", PicNamed(Bar(), "scorebar").name);
}

TEST_F(SbarTest, DeathmatchOnAWideScreenKeepsTheBarLeftWithASideList) {
  // On 480 lines the main bar starts at 480 - 24 = 456 and the inventory at 432.
  WideFrame(640, 480);
  cl.gametype = 1;
  cl.maxclients = 4;
  cl.viewentity = 3;  // slot 2
  // ann and cid tie on 5 frags to exercise the slot order. The colours byte holds two colours, one
  // in each half.
  Player(0, "ann", 5, 0x12);
  Player(1, "bob", 9, 0x34);
  Player(2, "cid", 5, 0x00);
  Player(3, "dee", 12, 0x56);
  scr_sbar_lines = 48;
  auto calls = Bar();
  EXPECT_EQ("Pic", PicNamed(calls, "sbar").op);
  EXPECT_EQ(0, PicNamed(calls, "sbar").x);
  EXPECT_EQ(456, PicNamed(calls, "sbar").y);
  EXPECT_EQ(0, PicNamed(calls, "ibar").x);
  // the side list: most frags first, ties in slot order, the local player marked
  int y = 432;
  for (const char *name : {"dee", "bob", "ann", "cid"}) {
    EXPECT_TRUE(HasText(calls, 372, y, name)) << name;
    y += 8;
  }
  // The local player, cid, is fourth in the list, so the marks are at 432 + 3 * 8 = 456.
  EXPECT_EQ(16, CharAt(calls, 324, 456));
  EXPECT_EQ(17, CharAt(calls, 356, 456));
  // The y limit keeps only the first row, dee's. Each colour c becomes palette index c * 16 + 8,
  // so 5 gives 0x58 and 6 gives 0x68.
  std::vector<std::vector<int>> fills;  // dee's colours 5 and 6 as row middles
  for (const drawn &d : calls)
    if (d.op == "Fill" && d.x == 324 && d.y < 440) fills.push_back({d.y, d.a, d.b, d.c});
  EXPECT_EQ((std::vector<std::vector<int>>{{433, 40, 3, 0x58}, {436, 40, 4, 0x68}}), fills);
  // the top frags on the inventory bar, local player marked with 16/17
  EXPECT_TRUE(HasText(calls, 8 * 23 + 12, 432, " 12"));
  // Entries are 32 pixels apart, so the fourth lies 96, or 12 characters, past the first: column
  // 35 instead of 23.
  EXPECT_EQ(16, CharAt(calls, 8 * 35 + 6, 432));
  EXPECT_EQ(17, CharAt(calls, 8 * 35 + 32, 432));

  // the ranking: centred like a menu picture, rows from y 56
  RunText("+showscores\n");
  calls = Rendered();
  // 160 is the margin of a 320 wide layout on 640 pixels, and 76 centres the picture within it.
  EXPECT_EQ(160 + (320 - 168) / 2, PicNamed(calls, "gfx/ranking.lmp").x);
  EXPECT_TRUE(HasText(calls, 16, 40, "frags   name"));
  y = 56;
  for (const char *name : {"dee", "bob", "ann", "cid"}) {
    EXPECT_TRUE(HasText(calls, 80, y, name)) << name;
    y += 10;
  }
  // The mark of the fourth row: 56 + 3 * 10 = 86.
  EXPECT_EQ(12, CharAt(calls, 8, 86));
  RunText("-showscores\n");
}

TEST_F(SbarTest, IntermissionShowsTimeSecretsAndKills) {
  // 125 seconds must show as 2:05, with the zero before the 5 kept. cl.time stays at 100, so the
  // number cannot have come from there.
  cl.completed_time = 125;
  cl.stats[STAT_SECRETS] = 1, cl.stats[STAT_TOTALSECRETS] = 3;
  cl.stats[STAT_MONSTERS] = 12, cl.stats[STAT_TOTALMONSTERS] = 120;
  Sbar_DrawIntermission();
  auto calls = Drawn();
  EXPECT_EQ("Pic", PicNamed(calls, "gfx/complete.lmp").op);
  EXPECT_EQ(64, PicNamed(calls, "gfx/complete.lmp").x);
  EXPECT_EQ("TransPic", PicNamed(calls, "gfx/inter.lmp").op);
  EXPECT_EQ(56, PicNamed(calls, "gfx/inter.lmp").y);
  std::vector<std::string> numbers;
  for (const drawn &d : calls)
    if (d.op == "TransPic" && d.name != "gfx/inter.lmp")
      numbers.push_back(d.name + "@" + std::to_string(d.x) + "," + std::to_string(d.y));
  // Numbers are right aligned in three cells of 24: the total of 3 secrets lands at 288, the last
  // cell of the field that starts at 240.
  EXPECT_EQ((std::vector<std::string>{"num_2@208,64", "num_colon@234,64", "num_0@246,64", "num_5@266,64",
                                      "num_1@208,104", "num_slash@232,104", "num_3@288,104",
                                      "num_1@184,144", "num_2@208,144", "num_slash@232,144",
                                      "num_1@240,144", "num_2@264,144", "num_0@288,144"}),
            numbers);

  cl.gametype = 1;  // deathmatch: the ranking alone
  Drawn().clear();
  Sbar_DrawIntermission();
  EXPECT_EQ("", PicNamed(Drawn(), "gfx/complete.lmp").name);
  EXPECT_EQ("Pic", PicNamed(Drawn(), "gfx/ranking.lmp").op);

  // Without this the pictures of the ranking would still be in the record.
  Drawn().clear();
  Sbar_DrawFinale();
  EXPECT_EQ("TransPic", PicNamed(Drawn(), "gfx/finale.lmp").op);
  EXPECT_EQ(16, PicNamed(Drawn(), "gfx/finale.lmp").x);
  EXPECT_EQ(16, PicNamed(Drawn(), "gfx/finale.lmp").y);
}
