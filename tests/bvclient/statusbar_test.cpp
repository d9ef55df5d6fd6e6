// The internet client's status bar and scoreboards: the side display
// without the bar pictures, the team scores from the "team" keys, ping,
// packet loss and time on the server in the ranking, the spectator's bar
// and the lists beside the bar on wide screens.
#include <cstdio>

#include "bvclient/info.h"
#include "hud_env.h"

namespace {

class BvSbarTest : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    cl.time = 100;
    cl.stats[CLSTAT_HEALTH] = 100;
    cl.playernum = 0;
    Cbuf_AddText("-showscores\n-showteamscores\n");
    Cbuf_Drain();
  }

  static void Teamplay(int value) {
    InfoStr_SetAny(cl.serverinfo, "teamplay", std::to_string(value).c_str(), MAX_SERVERINFO_STRING);
  }
  static void Player(int slot, const char *name, int frags, const char *team = "", int ping = 50,
                     int pl = 0, int top = 4, int bottom = 9) {
    playerslot &p = cl.players[slot];
    p = playerslot{};
    Str_AssignBounded(p.name, name, sizeof p.name);
    p.frags = frags;
    p.ping = ping;
    p.pl = uint8_t(pl);
    p.topcolor = top;
    p.bottomcolor = bottom;
    p.entertime = float(host_realclock - 150);  // two and a half minutes ago
    InfoStr_SetAny(p.userinfo, "team", team, MAX_INFO_STRING);
  }
  // One frame of the status bar from a dirty bar.
  static std::vector<drawn> Bar() {
    Sbar_MarkDirty();
    Drawn().clear();
    Sbar_Render();
    return Take();
  }
  static bool Has(const std::vector<drawn> &calls, const std::string &op, const std::string &name,
                  int x, int y) {
    for (const drawn &d : calls)
      if (d.op == op && d.name == name && d.x == x && d.y == y) return true;
    return false;
  }
  static bool AnyNamed(const std::vector<drawn> &calls, const std::string &name) {
    for (const drawn &d : calls)
      if (d.name == name) return true;
    return false;
  }
  static std::string Alt(const std::string &text) {
    std::string out;
    for (char c : text) out += char(uint8_t(c) ^ 128);
    return out;
  }
};

TEST_F(BvSbarTest, SideDisplayDrawsWeaponsAndAmmunitionAtTheChosenEdge) {
  scr_sbar_lines = 48;
  cl.stats[CLSTAT_ITEMS] = 0x1 | 0x4;  // shotgun and nailgun
  cl.stats[6] = 25;                    // shells
  struct row {
    int width, height, hudswap;
    int weapon_x, ammo_x, digit_x;
    bool shotgun;
  } rows[] = {
      {320, 200, 0, 296, 278, 293, false},
      {640, 480, 0, 616, 598, 613, true},
      {640, 480, 1, 0, 0, 15, true},
  };
  for (const row &r : rows) {
    Screen(r.width, r.height);
    Cvar_Assign("cl_hudswap", std::to_string(r.hudswap).c_str());
    auto calls = Bar();
    const int top = r.height - 24;
    EXPECT_FALSE(AnyNamed(CallsOf(calls, "Pic"), "sbar")) << r.width;
    EXPECT_FALSE(AnyNamed(CallsOf(calls, "Pic"), "ibar")) << r.width;
    EXPECT_EQ(r.shotgun, Has(calls, "SubPic", "inv_shotgun", r.weapon_x, top - 180)) << r.width;
    EXPECT_TRUE(Has(calls, "SubPic", "inv_nailgun", r.weapon_x, top - 180 + 32)) << r.width;
    // The shells' piece of the inventory bar and its two digits.
    bool piece = false;
    for (const drawn &d : CallsOf(calls, "SubPic"))
      piece |= d.name == "ibar" && d.x == r.ammo_x && d.y == top - 68 && d.a == 3 && d.b == 0 &&
               d.c == 42 && d.d == 11;
    EXPECT_TRUE(piece) << r.width << " " << r.hudswap;
    EXPECT_TRUE(HasText(calls, r.digit_x, top - 68, std::string{char('2' - 30), char('5' - 30)}))
        << r.width << " " << r.hudswap;
  }

  // The old bar: both bar pictures, the weapons on the inventory bar.
  Cvar_Assign("cl_sbar", "1");
  auto calls = Bar();
  EXPECT_TRUE(Has(calls, "Pic", "ibar", 0, 480 - 48));
  EXPECT_TRUE(Has(calls, "Pic", "sbar", 0, 480 - 24));
  EXPECT_TRUE(Has(calls, "Pic", "inv_nailgun", 48, 480 - 40));
  EXPECT_TRUE(CallsOf(calls, "SubPic").empty());
}

TEST_F(BvSbarTest, TeamScoresTotalThePlayersOfEachTeam) {
  Teamplay(1);
  Player(0, "ann", 10, "red", 50);
  Player(1, "bob", 5, "red", 1500);
  Player(2, "cy", 12, "blue", 80);
  Player(3, "dee", 40, "");  // no team
  Player(4, "eve", 99, "blue", 80);
  cl.players[4].spectator = 1;
  Cbuf_AddText("+showteamscores\n");
  Cbuf_Drain();
  auto calls = Bar();
  EXPECT_TRUE(HasText(calls, 36, 24, "low/avg/high team total players"));
  EXPECT_TRUE(HasText(calls, 36, 40, " 50/775/999"));
  EXPECT_TRUE(HasText(calls, 140, 40, "red"));
  EXPECT_TRUE(HasText(calls, 180, 40, "   15"));
  EXPECT_TRUE(HasText(calls, 228, 40, "    2"));
  EXPECT_TRUE(HasText(calls, 36, 48, " 80/ 80/ 80"));
  EXPECT_TRUE(HasText(calls, 140, 48, "blue"));
  EXPECT_TRUE(HasText(calls, 180, 48, "   12"));
  EXPECT_FALSE(HasText(calls, 140, 56, "blue"));  // the spectator is on no team
  // The local player's team is marked; the ranking follows below the teams.
  std::string marks;
  for (const drawn &d : CallsOf(calls, "CharCell"))
    if (d.y == 40 && (d.x == 132 || d.x == 172)) marks += char(d.a);
  EXPECT_EQ(std::string("\x10\x11"), marks);
  EXPECT_TRUE(HasText(calls, 4, 64, "ping pl time frags team name"));

  // More frags for blue puts it first.
  cl.players[2].frags = 40;
  calls = Bar();
  EXPECT_TRUE(HasText(calls, 140, 40, "blue"));
  EXPECT_TRUE(HasText(calls, 140, 48, "red"));
}

TEST_F(BvSbarTest, RankingShowsPingLossTimeAndSpectators) {
  Teamplay(0);
  Player(0, "ann", 3, "", 1500, 30);
  Player(1, "bob", 7, "", 20, 0);
  Player(2, "sam", 50, "", 60, 0);
  cl.players[2].spectator = 1;
  Cbuf_AddText("+showscores\n");
  Cbuf_Drain();
  auto calls = Bar();
  EXPECT_TRUE(Has(calls, "Pic", "gfx/ranking.lmp", 160 - 84, 0));
  EXPECT_TRUE(HasText(calls, 16, 24, "ping pl time frags name"));
  EXPECT_TRUE(HasText(calls, 16, 32, "\x1d\x1e\x1e\x1f \x1d\x1f \x1d\x1e\x1e\x1f"));
  // bob (7) first, ann (3), then the spectator.
  EXPECT_TRUE(HasText(calls, 16, 40, "  20"));
  EXPECT_TRUE(HasText(calls, 48, 40, "  0"));
  EXPECT_TRUE(HasText(calls, 80, 40, "   2"));
  EXPECT_TRUE(HasText(calls, 128, 40, "  7"));
  EXPECT_TRUE(HasText(calls, 168, 40, "bob"));
  EXPECT_TRUE(HasText(calls, 16, 50, " 999"));
  EXPECT_TRUE(HasText(calls, 48, 50, Alt(" 30")));
  EXPECT_TRUE(HasText(calls, 168, 50, "ann"));
  EXPECT_TRUE(HasText(calls, 56, 60, "(spectator)"));
  EXPECT_TRUE(HasText(calls, 168, 60, "sam"));
  EXPECT_EQ(-999, cl.players[2].frags);
  int fills_40 = 0, fills_60 = 0;
  for (const drawn &d : CallsOf(calls, "Fill")) {
    if (d.x == 120 && (d.y == 40 || d.y == 44)) fills_40++;
    if (d.x == 120 && (d.y == 60 || d.y == 64)) fills_60++;
  }
  EXPECT_EQ(2, fills_40);
  EXPECT_EQ(0, fills_60);
  // The local player's marks around its frags.
  EXPECT_EQ('\x10', [&] {
    for (const drawn &d : CallsOf(calls, "CharCell"))
      if (d.x == 120 && d.y == 50) return char(d.a);
    return '\0';
  }());
}

TEST_F(BvSbarTest, RankingRowsCloseUpOnceTheyRunOutOfHeight) {
  Teamplay(0);
  for (int i = 0; i < 20; i++) Player(i, ("p" + std::to_string(i)).c_str(), 100 - i);
  Cbuf_AddText("+showscores\n");
  Cbuf_Drain();
  auto calls = Bar();
  EXPECT_TRUE(HasText(calls, 168, 40, "p0"));
  EXPECT_TRUE(HasText(calls, 168, 50, "p1"));
  EXPECT_TRUE(HasText(calls, 168, 190, "p15"));
  EXPECT_FALSE(HasText(calls, 168, 200, "p16"));
  calls = Bar();
  EXPECT_TRUE(HasText(calls, 168, 48, "p1"));
  bool compact_fill = false;
  for (const drawn &d : CallsOf(calls, "Fill")) compact_fill |= d.x == 120 && d.y == 49 && d.b == 3;
  EXPECT_TRUE(compact_fill);
}

TEST_F(BvSbarTest, PingsAreAskedForAtMostEveryTwoSecondsOnALiveConnection) {
  Cbuf_AddText("+showscores\n");
  Cbuf_Drain();
  uint8_t storage[64];
  SZ_Init(&cls.netchan.message, storage, int(sizeof storage), 0);
  auto sent = [&] {
    std::string text(reinterpret_cast<char *>(storage), size_t(cls.netchan.message.used));
    SZ_Reset(&cls.netchan.message);
    return text;
  };
  const std::string pings = std::string("\x04pings", 6) + '\0';
  cls.state = ca_active;
  struct step {
    double time;
    bool asks;
  } steps[] = {{1000, true}, {1001, false}, {1002, false}, {1002.5, true}, {1003, false}};
  for (const step &s : steps) {
    host_realclock = s.time;
    Bar();
    EXPECT_EQ(s.asks ? pings : "", sent()) << s.time;
  }
  Cvar_Assign("show_ping", "1");  // the ping display asks by itself
  host_realclock = 1010;
  Bar();
  EXPECT_EQ("", sent());
  Cvar_Assign("show_ping", "0");
  cls.state = ca_idle;  // no channel to ask through
  host_realclock = 1020;
  Bar();
  EXPECT_EQ("", sent());
  std::memset(&cls.netchan, 0, sizeof cls.netchan);
}

TEST_F(BvSbarTest, SpectatorWithoutTheCameraGetsItsOwnBar) {
  scr_sbar_lines = 48;
  cl.spectator = 1;
  cl.stats[CLSTAT_ITEMS] = 0x1;
  Cvar_Assign("cl_sbar", "1");
  auto calls = Bar();
  EXPECT_TRUE(Has(calls, "Pic", "scorebar", 0, 176));
  EXPECT_TRUE(HasText(calls, 104, 180, "SPECTATOR MODE"));
  EXPECT_TRUE(HasText(calls, 52, 188, "Press [ATTACK] for AutoCamera"));
  EXPECT_FALSE(AnyNamed(calls, "ibar"));
  EXPECT_FALSE(AnyNamed(calls, "inv_shotgun"));
  EXPECT_FALSE(AnyNamed(calls, "sbar"));
}

TEST_F(BvSbarTest, TopFragsOnTheInventoryBarSkipSpectators) {
  scr_sbar_lines = 48;
  Cvar_Assign("cl_sbar", "1");
  Player(0, "ann", 5, "", 50, 0, 4, 9);
  Player(1, "sam", 50);
  cl.players[1].spectator = 1;
  Player(2, "bob", 8, "", 50, 0, 1, 2);
  // bob first at 8 * 23 + 10, then ann four columns on; top and bottom
  // colours as palette rows' middles.
  struct fill {
    int x, y, w, h, c;
    bool operator==(const fill &) const = default;
  };
  std::vector<fill> fills;
  for (const drawn &d : CallsOf(Bar(), "Fill")) fills.push_back({d.x, d.y, d.a, d.b, d.c});
  EXPECT_EQ((std::vector<fill>{{194, 153, 28, 4, 24}, {194, 157, 28, 3, 40}, {226, 153, 28, 4, 72},
                               {226, 157, 28, 3, 152}}),
            fills);
}

TEST_F(BvSbarTest, WideScreensListPlayersAndTeamsBesideTheBar) {
  Screen(640, 480);
  scr_sbar_lines = 48;
  Cvar_Assign("cl_sbar", "1");
  Teamplay(2);
  Player(0, "ann", 10, "red");
  Player(1, "bob", 20, "blue");
  auto calls = Bar();
  // Players from one line above the bar's lines, with team and name.
  EXPECT_TRUE(HasText(calls, 372, 431, "blue"));
  EXPECT_TRUE(HasText(calls, 412, 431, "bob"));
  EXPECT_TRUE(HasText(calls, 372, 439, "red"));
  EXPECT_TRUE(HasText(calls, 412, 439, "ann"));
  // The divider and the teams' totals.
  EXPECT_EQ(14, [&] {
    for (const drawn &d : CallsOf(calls, "CharCell"))
      if (d.x == 532 && d.y == 432) return d.a;
    return -1;
  }());
  EXPECT_TRUE(HasText(calls, 548, 432, "blue"));
  EXPECT_TRUE(HasText(calls, 588, 432, "   20"));
  EXPECT_TRUE(HasText(calls, 548, 440, "red"));
  EXPECT_TRUE(HasText(calls, 588, 440, "   10"));
  // The tile fills the width beside the 320-pixel bar.
  bool tile = false;
  for (const drawn &d : CallsOf(calls, "TileRect"))
    tile |= d.x == 320 && d.y == 432 && d.a == 320 && d.b == 48;
  EXPECT_TRUE(tile);
}

TEST_F(BvSbarTest, IntermissionShowsTeamsWithTeamplayElseTheRanking) {
  Player(0, "ann", 10, "red");
  cl.intermission = 1;
  cl.completed_time = int(host_realclock) - 90;
  struct row {
    int teamplay;
    const char *scores;
    bool teams;
  } rows[] = {{1, "-showscores", true}, {1, "+showscores", false}, {0, "-showscores", false}};
  for (const row &r : rows) {
    Teamplay(r.teamplay);
    Cbuf_AddText((std::string(r.scores) + "\n").c_str());
    Cbuf_Drain();
    Drawn().clear();
    Sbar_DrawIntermission();
    auto calls = Take();
    EXPECT_EQ(r.teams, HasText(calls, 36, 24, "low/avg/high team total players")) << r.teamplay;
    // Time on the server stops at the intermission: 150 - 90 seconds.
    const int x = r.teamplay ? 4 : 16;
    const int y = r.teams ? 72 : 40;
    EXPECT_TRUE(HasText(calls, x + 64, y, "   1")) << r.teamplay << r.scores;
  }
}

TEST_F(BvSbarTest, MalformedPlayerRecordsDrawWithinTheirBounds) {
  Screen(640, 480);
  scr_sbar_lines = 48;
  Teamplay(1);
  const std::string long_team(900, 't');
  for (int i = 0; i < MAX_CLIENTS; i++) {
    Player(i, "x", i * 1000 - 16000, "", 1 << 30, 255, -5 - i, 1000 + i);
    // As the server's user information may come: a key far longer than the
    // client itself would set, and a name filling its field.
    std::snprintf(cl.players[i].userinfo, MAX_INFO_STRING, "\\team\\%s", long_team.c_str());
    std::memset(cl.players[i].name, 'n', sizeof cl.players[i].name);  // no terminator
    cl.players[i].entertime = i % 2 ? 1e30f : -1e30f;
  }
  cl.playernum = 127;  // beyond the table
  for (const char *scores : {"+showscores\n", "-showscores\n+showteamscores\n"}) {
    Cbuf_AddText(scores);
    Cbuf_Drain();
    auto calls = Bar();
    for (const text_run &r : Texts(calls))
      EXPECT_EQ(std::string::npos, r.text.find(std::string(17, 'n'))) << r.x << "," << r.y;
    for (const drawn &d : CallsOf(calls, "Fill"))
      EXPECT_TRUE(d.c == 8 || d.c == 13 * 16 + 8) << d.c;
    // One team of the first 16 characters of the key, its frags the sum.
    if (HasText(calls, 36, 24, "low/avg/high")) {
      EXPECT_TRUE(HasText(calls, 140, 40, "tttt"));
      EXPECT_FALSE(HasText(calls, 140, 48, "tttt"));
      EXPECT_TRUE(HasText(calls, 228, 40, "   32"));
    }
  }
}
}  // namespace
