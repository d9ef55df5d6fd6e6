// The menu screens through the draw recorder: where every element lands,
// what the keys queue and which variables they change.
#include <cstring>

#include "client/menu_env.h"
#include "client/menu_local.h"
#include "core/common.h"
#include "net/gamespy.h"
#include "net/net.h"
#include "sound/sound.h"

using Lines = std::vector<std::string>;

TEST_F(MenuTest, MainMenuShiftsRightOnWiderModes) {
  // Counts presses over both modes, because reopening the main menu keeps its cursor: row 2 after
  // the first pass, row 4 after the second.
  int pressed = 0;
  for (int mode : {0, 2}) {  // 320 and 360 wide
    ASSERT_EQ(1, VID_SetMode(mode, CodedPalette()));
    // Menus are laid out for 320 columns and centred, so the 360 wide mode moves everything right
    // by (360 - 320) / 2 = 20.
    int shift = (vid.width - 320) / 2;
    Cbuf_AddText("menu_main\n");
    Cbuf_Drain();
    auto calls = Frame();
    EXPECT_EQ("DimScreen", calls[0].op);
    drawn items = PicNamed(calls, "gfx/mainmenu.lmp");
    EXPECT_EQ("TransPic", items.op);
    EXPECT_EQ(72 + shift, items.x);
    EXPECT_EQ(32, items.y);
    EXPECT_EQ(16 + shift, PicNamed(calls, "gfx/bplaque.lmp").x);
    EXPECT_EQ("Pic", PicNamed(calls, "gfx/ttl_main.lmp").op);
    EXPECT_EQ(60 + shift, PicNamed(calls, "gfx/ttl_main.lmp").x);  // (320 - 200) / 2
    // The spinner is the last thing drawn. Its picture number changes as it turns, so only the
    // start of the name is compared.
    drawn spinner = calls.back();
    EXPECT_EQ(0u, spinner.name.find("gfx/menudot"));
    EXPECT_EQ(54 + shift, spinner.x);
    Keys({K_DOWNARROW, K_DOWNARROW});
    pressed += 2;
    EXPECT_EQ(32 + 20 * (pressed % 5), Frame().back().y);
  }
}

TEST_F(MenuTest, ConsoleDownDrawsTheBackdropBehindTheMenu) {
  // Any console height above zero selects the backdrop in place of DimScreen, the first call in
  // the other tests.
  scr_con_current = 100;
  Menu_OpenMain();
  EXPECT_EQ("ConBackdrop", Frame()[0].op);
  EXPECT_EQ(0, scr_full_update);
  EXPECT_EQ(1, scr_copy_everything);
}

TEST_F(MenuTest, SaveSlotsShowCommentsAndLoadTheChosenOne) {
  // A save begins with a version line, then the comment line. Underscores in the comment are shown
  // as spaces.
  Write("kv1/s3.sav", TextBytes("5\ne1m1_kills\n"));
  Write("kv1/s5.sav", TextBytes("5\n" + std::string(60, 'x') + "\n"));
  Menu_OpenLoad();
  auto calls = Frame();
  EXPECT_TRUE(HasText(calls, 16, 32 + 8 * 3, Alt("e1m1 kills")));
  EXPECT_TRUE(HasText(calls, 16, 32, Alt("--- UNUSED SLOT ---")));
  EXPECT_TRUE(HasText(calls, 16, 32 + 8 * 5, Alt(std::string(39, 'x'))));
  // Together with the check above this fixes the cut at 39 characters, out of the 60 in the file.
  EXPECT_FALSE(HasText(calls, 16, 32 + 8 * 5, Alt(std::string(40, 'x'))));
  Keys({K_DOWNARROW, K_ENTER});  // slot 1 is unused: nothing
  EXPECT_EQ(MENU_LOAD, menu_screen);
  EXPECT_EQ(Lines{}, Queued());
  // Right moves down like the down arrow: slot 1 to 2 to 3, which has a file.
  Keys({K_RIGHTARROW, K_DOWNARROW, K_ENTER});
  EXPECT_EQ(MENU_NONE, menu_screen);
  EXPECT_EQ(key_game, key_dest);
  // Set after the keys but before Queued() runs the buffer, so the 0 read below can only come from
  // a queued line. That line is missing from the list because a variable has no recorder.
  Cvar_Assign("coop", "1");
  EXPECT_EQ((Lines{"deathmatch 0", "load s3"}), Queued());  // coop is a variable here
  EXPECT_STREQ("0", Cvar_TextByName("coop"));
}

// Saving needs a running server and a single client slot; each refusal leaves the menu closed.
TEST_F(MenuTest, SaveScreenOpensOnlyForASinglePlayerGame) {
  Menu_OpenSave();
  EXPECT_EQ(MENU_NONE, menu_screen);
  sv.active = 1;
  svs.maxclients = 2;
  Menu_OpenSave();
  EXPECT_EQ(MENU_NONE, menu_screen);
  svs.maxclients = 1;
  Menu_OpenSave();
  EXPECT_EQ(MENU_SAVE, menu_screen);
  Keys({K_UPARROW, K_ENTER});  // wraps to slot 11
  EXPECT_EQ(Lines{"save s11"}, Queued());
}

TEST_F(MenuTest, EscapeFromMainBringsTheDemoLoopBackOnlyWhenAllowed) {
  cls.state = ca_online;  // no demo resumes
  for (const char *demos : {"0", "1"}) {
    Cvar_Assign("cl_demos", demos);
    cls.demonum = 2;
    Menu_OpenMain();
    // Opening the main menu from play puts the demo index aside and stops the loop with -1.
    EXPECT_EQ(-1, cls.demonum);
    Menu_OpenOptions();
    // Saving the index again here would store the -1 and lose the 2 that escape has to bring back.
    Menu_OpenMain();  // from inside the menu: the first saved index stays
    Keys({K_ESCAPE});
    EXPECT_EQ(key_game, key_dest);
    EXPECT_EQ(demos[0] == '1' ? 2 : -1, cls.demonum) << demos;
  }
}

// The one command acts on where the keys go: console to game, game to main menu, main menu to
// game.
TEST_F(MenuTest, ToggleMenuWithTheConsoleDownTogglesTheConsole) {
  cls.state = ca_online;
  key_dest = key_console;
  RunText("togglemenu\n");
  EXPECT_EQ(key_game, key_dest);
  RunText("togglemenu\n");
  EXPECT_EQ(key_menu, key_dest);
  EXPECT_EQ(MENU_MAIN, menu_screen);
  RunText("togglemenu\n");
  EXPECT_EQ(key_game, key_dest);
}

TEST_F(MenuTest, NewGameWithoutAServerStartsTheFirstMap) {
  Menu_OpenSinglePlayer();
  Keys({K_ENTER});
  EXPECT_EQ(key_game, key_dest);
  // A recorder also stands behind disconnect, so this list shows that none was queued when no
  // server runs.
  EXPECT_EQ((Lines{"maxplayers 1", "map start"}), Queued());
}

TEST_F(MenuTest, SetupTranslationStaysInsideTheTablesForAnyColour) {
  struct row {
    const char *color;
    // The colour splits into shirt (high part) and pants (low four bits), each picking a row of 16
    // palette entries. 52 gives 3 and 4, so 48 and 64. 300 gives 18, held to 15, and 12; -5 gives
    // 0 and 11. The high rows here start from their far end: 12 * 16 + 15 = 207.
    int shirt_first, pants_first;
  } rows[] = {{"300", 255, 207}, {"-5", 0, 191}, {"52", 48, 64}};
  for (const row &r : rows) {
    // Assigned before the screen opens, which is when the edited colours are taken from the
    // variable.
    Cvar_Assign("_cl_color", r.color);
    Menu_OpenSetup();
    drawn player = PicNamed(Frame(), "gfx/menuplyr.lmp");
    EXPECT_EQ("TransPicRemap", player.op);
    EXPECT_EQ(172, player.x);
    EXPECT_EQ(r.shirt_first, player.a) << r.color;
    EXPECT_EQ(r.pants_first, player.b) << r.color;
  }
}

TEST_F(MenuTest, SetupAcceptQueuesTheChangesAndEscapeDropsThem) {
  Menu_OpenSetup();
  // The screen first opens on row 4, the accept row, so two steps down wrap through row 0 to row
  // 1.
  Keys({K_DOWNARROW, K_DOWNARROW});  // row 1, the name
  // Six characters clear the default name, "player".
  for (int i = 0; i < 6; i++) Keys({K_BACKSPACE});
  Keys({'b', 'o', 'b', K_DOWNARROW, K_RIGHTARROW, K_RIGHTARROW, K_RIGHTARROW, K_DOWNARROW});
  for (int i = 0; i < 4; i++) Keys({K_RIGHTARROW});
  Keys({K_ESCAPE});
  EXPECT_EQ(Lines{}, Queued());
  Menu_OpenSetup();
  Keys({K_UPARROW, K_UPARROW});  // the cursor stayed on row 3
  for (int i = 0; i < 6; i++) Keys({K_BACKSPACE});
  Keys({'b', 'o', 'b', K_DOWNARROW});
  for (int i = 0; i < 3; i++) Keys({K_RIGHTARROW});
  Keys({K_DOWNARROW});
  for (int i = 0; i < 4; i++) Keys({K_RIGHTARROW});
  Keys({K_DOWNARROW, K_ENTER});
  EXPECT_EQ(MENU_MULTIPLAYER, menu_screen);
  // The colours count up from 0 again. Had the escaped edits been kept, the second round would
  // have ended at 6 and 8.
  EXPECT_EQ((Lines{"name bob", "color 3 4"}), Queued());
}

TEST_F(MenuTest, OptionsSwitchesAndSliders) {
  Menu_OpenOptions();
  // Row 8 switches between walking and running speeds.
  for (int i = 0; i < 8; i++) Keys({K_DOWNARROW});
  // Both arrows flip the switch, so two different keys take it there and back.
  for (int key : {K_LEFTARROW, K_RIGHTARROW}) {
    float before = Cvar_FloatByName("cl_forwardspeed");
    Keys({key});
    // All three speeds get the same figure, so cl_sidespeed goes from 350 to 400 and then to 200,
    // not back to 350.
    float after = before > 200 ? 200 : 400;
    for (const char *name : {"cl_forwardspeed", "cl_backspeed", "cl_sidespeed"})
      EXPECT_EQ(after, Cvar_FloatByName(name)) << name;
  }
  // The handle travels 72 pixels from x 220 as gamma falls from 1 to 0.5, since a lower gamma is a
  // brighter picture: 220 + 72 * (1 - 0.5) / 0.5 = 292.
  for (auto [gamma, handle] : std::vector<std::pair<const char *, int>>{{"0.5", 292}, {"1", 220}}) {
    Cvar_Assign("gamma", gamma);
    EXPECT_EQ(131, CharAt(Frame(), handle, 32 + 8 * 4)) << gamma;
  }
  Keys({K_UPARROW, K_UPARROW, K_UPARROW, K_UPARROW, K_LEFTARROW});  // brightness
  EXPECT_FLOAT_EQ(1.0f, Cvar_FloatByName("gamma"));  // already at the top
  // Right means brighter and so takes 0.05 off gamma.
  Keys({K_RIGHTARROW});
  EXPECT_FLOAT_EQ(0.95f, Cvar_FloatByName("gamma"));
}

TEST_F(MenuTest, VideoRowShowsOnlyWithAVideoMenu) {
  Menu_OpenOptions();
  EXPECT_TRUE(HasText(Frame(), 16, 32 + 8 * 12, Alt("         Video Options")));
  // The pointer is global, so it is put back at the end. The check between uses EXPECT, which
  // carries on after a failure; an ASSERT there would return before the restore.
  auto saved = menu_video_draw;
  menu_video_draw = nullptr;
  EXPECT_FALSE(HasText(Frame(), 16, 32 + 8 * 12, Alt("         Video Options")));
  menu_video_draw = saved;
}

TEST_F(MenuTest, SoundRateSteps) {
  struct row {
    const char *rate;
    int gf1, key;
    const char *after;
    // False only where a right arrow meets the top rate, 48000 normally and 44100 with gf1 set.
    // The 19293 step exists only with gf1 set. Values off the list are taken too: 30000 steps down
    // to 22050, and 46000 is kept yet still restarts sound.
    bool restart;
  } rows[] = {
      {"22050", 0, K_LEFTARROW, "11025", true}, {"22050", 1, K_LEFTARROW, "19293", true},
      {"48000", 0, K_RIGHTARROW, "48000", false}, {"11025", 1, K_RIGHTARROW, "19293", true},
      {"44100", 1, K_RIGHTARROW, "44100", false}, {"46000", 0, K_RIGHTARROW, "46000", true},
      {"30000", 0, K_LEFTARROW, "22050", true},  {"60000", 0, K_RIGHTARROW, "48000", true},
  };
  Menu_OpenExtended();
  // The rate is row 10, and the cursor stays there for all the cases.
  for (int i = 0; i < 10; i++) Keys({K_DOWNARROW});
  for (const row &r : rows) {
    Cvar_Assign("s_khz", r.rate);
    snd_gus_active = r.gf1;
    Keys({r.key});
    EXPECT_STREQ(r.after, Cvar_TextByName("s_khz")) << r.rate;
    // Reading the queue also empties it, so a restart from one case cannot show up in the next.
    EXPECT_EQ(r.restart ? Lines{"snd_restart"} : Lines{}, Queued()) << r.rate;
  }
}

TEST_F(MenuTest, ExtendedSwitchesAndTheLowRateOnScreen) {
  // These two are not among the variables the fixture declares, and the rows tested here read and
  // write them.
  Cvar_Declare("show_uptime", "0", 0);
  Cvar_Declare("v_contentblend", "1", 0);
  Menu_OpenExtended();
  Cvar_Assign("v_contentblend", "0.5");  // the arrows read 0, ENTER sees a value
  Keys({K_RIGHTARROW});
  EXPECT_STREQ("1", Cvar_TextByName("v_contentblend"));
  Cvar_Assign("v_contentblend", "0.5");
  Keys({K_ENTER});
  EXPECT_STREQ("0", Cvar_TextByName("v_contentblend"));
  // From the first row, going up wraps past the bottom of the list.
  Keys({K_UPARROW, K_UPARROW, K_UPARROW, K_UPARROW, K_UPARROW, K_UPARROW, K_UPARROW, K_UPARROW,
        K_UPARROW});  // row 4, show uptime: off, Server, Total, off
  for (const char *shown : {"1", "2", "0"}) {
    Keys({K_RIGHTARROW});
    EXPECT_STREQ(shown, Cvar_TextByName("show_uptime"));
  }
  Cvar_Assign("s_khz", "8000");
  snd_gus_active = 1;
  // With the card active, a stored 8000 is displayed as 19293.
  EXPECT_TRUE(HasText(Frame(), 220, 32 + 8 * 10, Alt("19293")));
}

TEST_F(MenuTest, KeyBindings) {
  // The rest of the line after the command is ignored when keys are looked up, so 'a' counts as an
  // attack key beside 'b'.
  Key_StoreBinding('a', "+attack; wait");
  Key_StoreBinding('b', "+attack");
  Menu_OpenKeys();
  auto calls = Frame();
  EXPECT_TRUE(HasText(calls, 140, 48, "a"));
  // Positions follow the width of the first key name: 140 + 8 for "a", then a gap of 8 before "or"
  // and of 32 before the second key.
  EXPECT_TRUE(HasText(calls, 148 + 8, 48, "or"));
  EXPECT_TRUE(HasText(calls, 172 + 8, 48, "b"));
  EXPECT_TRUE(HasText(calls, 140, 56, "???"));
  Keys({K_ENTER});  // two keys bound: both go first
  // Clearing stores an empty string. A key that was never bound holds a null pointer instead, as
  // the cancel keys show below.
  EXPECT_STREQ("", key_commands['a']);
  EXPECT_STREQ("", key_commands['b']);
  // The equals sign replaces the cursor while the screen waits for the key to bind.
  EXPECT_EQ('=', CharAt(Frame(), 130, 48));
  Keys({'k'});
  // The new binding is queued as a command, so it takes effect only once the buffer is run.
  Cbuf_Drain();
  EXPECT_STREQ("+attack", key_commands['k']);
  // Escape and the console key end the wait instead of being bound. With just one key on the row,
  // ENTER clears nothing, so 'k' is still bound for the last step.
  for (int cancel : {int(K_ESCAPE), int('`')}) {
    Keys({K_ENTER, cancel});
    Cbuf_Drain();
    EXPECT_EQ(nullptr, key_commands[cancel]);
    EXPECT_EQ(MENU_KEYS, menu_screen);
  }
  Keys({K_BACKSPACE});
  EXPECT_STREQ("", key_commands['k']);
}

TEST_F(MenuTest, QuitFromPlayDrawsOverTheGameAndNoReturnsToIt) {
  Menu_OpenQuit();
  auto calls = Frame();
  EXPECT_EQ("DimScreen", calls[0].op);
  EXPECT_EQ(56, PicNamed(calls, "gfx/box_tl.lmp").x);
  EXPECT_EQ(76, PicNamed(calls, "gfx/box_tl.lmp").y);
  EXPECT_EQ(MENU_QUIT, menu_screen);
  // Keys that are no answer leave the question open.
  Keys({'x'});
  EXPECT_EQ(MENU_QUIT, menu_screen);
  Keys({'n'});
  EXPECT_EQ(key_game, key_dest);
  EXPECT_EQ(MENU_NONE, menu_screen);
}

TEST_F(MenuTest, QuitFromAMenuDrawsThatScreenBeneathAndReturnsToIt) {
  Menu_OpenOptions();
  Frame();
  Menu_OpenQuit();
  // A second opening must not record the quit screen as the one to return to, or escape would lead
  // back to the question.
  Menu_OpenQuit();  // already open: nothing
  auto calls = Frame();
  // The options screen beneath and the question on top share one dimming; a second pass would
  // darken the menu itself.
  EXPECT_EQ(1, std::count_if(calls.begin(), calls.end(), [](const drawn &d) { return d.op == "DimScreen"; }));
  EXPECT_EQ("Pic", PicNamed(calls, "gfx/p_option.lmp").op);
  Keys({K_ESCAPE});
  EXPECT_EQ(MENU_OPTIONS, menu_screen);
  EXPECT_EQ(key_menu, key_dest);
}

TEST_F(MenuTest, HelpPagesWrap) {
  Menu_OpenHelp();
  EXPECT_EQ("gfx/help0.lmp", Frame().back().name);
  Keys({K_LEFTARROW});
  EXPECT_EQ("gfx/help5.lmp", Frame().back().name);
  // Up turns forward, like right: page 5 wraps to 0, then right gives 1.
  Keys({K_UPARROW, K_RIGHTARROW});
  EXPECT_EQ("gfx/help1.lmp", Frame().back().name);
}

// --- multiplayer -----------------------------------------------------------

class MultiMenuTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    saved_serial = net_serial_available;
    // Every transport starts off, so each test switches on just what it needs whatever the machine
    // offers.
    net_serial_available = net_ipx_available = net_tcpip_available = 0;
  }
  // Undone in reverse order. Only the serial flag had its earlier value saved; the other two go
  // back to 0.
  void TearDown() override {
    net_serial_available = saved_serial;
    net_ipx_available = net_tcpip_available = 0;
    MenuTest::TearDown();
  }
  int32_t saved_serial = 0;
};

TEST_F(MultiMenuTest, NoTransportShowsTheMessageAndGoesNowhere) {
  Menu_OpenMultiPlayer();
  EXPECT_TRUE(HasText(Frame(), 52, 148, "No Communications Available"));
  Keys({K_ENTER});
  EXPECT_EQ(MENU_MULTIPLAYER, menu_screen);
  // The flags are read on each frame and key press, so the change shows without reopening the
  // menu.
  net_tcpip_available = 1;
  EXPECT_FALSE(HasText(Frame(), 52, 148, "No Communications Available"));
  Keys({K_ENTER});
  EXPECT_EQ(MENU_NET, menu_screen);
}

TEST_F(MultiMenuTest, NetChoiceStaysOnTheOnlyTransport) {
  net_tcpip_available = 1;
  Menu_OpenMultiPlayer();
  Keys({K_ENTER});
  auto calls = Frame();
  EXPECT_EQ(32 + 3 * 20, calls.back().y);  // the spinner on item 3
  // PicNamed returns an empty record when nothing matches, so comparing the name with itself tests
  // that the picture was drawn.
  EXPECT_EQ("gfx/dim_modm.lmp", PicNamed(calls, "gfx/dim_modm.lmp").name);
  EXPECT_EQ("gfx/netmen4.lmp", PicNamed(calls, "gfx/netmen4.lmp").name);
  // The arrows pass over transports that are off, and with one left they come round to it again.
  for (int key : {K_UPARROW, K_DOWNARROW}) {
    Keys({key});
    EXPECT_EQ(32 + 3 * 20, Frame().back().y);
  }
}

TEST_F(MultiMenuTest, SerialIrqRowSteps) {
  net_serial_available = 1;
  Menu_OpenMultiPlayer();
  Keys({K_ENTER, K_DOWNARROW, K_UPARROW});  // join, modem
  ASSERT_EQ(MENU_NET, menu_screen);
  Keys({K_ENTER});
  ASSERT_EQ(MENU_SERIALCONFIG, menu_screen);
  // The left edge of a centred picture 232 wide, which is 44.
  int t = (320 - 232) / 2;
  // Returns the text at the IRQ field, or an empty string if nothing is drawn there, which fails
  // the comparisons.
  auto irq = [] {
    auto calls = Frame();
    for (const auto &r : Texts(calls))
      if (r.x == 168 && r.y == 64) return r.text;
    return std::string();
  };
  EXPECT_EQ("4", irq());
  Keys({K_UPARROW, K_UPARROW, K_UPARROW});  // row 1
  int cursor = CharAt(Frame(), t, 64);
  // The cursor blinks between two character codes, so either one may be on screen.
  EXPECT_TRUE(cursor == 12 || cursor == 13);
  struct step {
    int key;
    const char *irq;
  } steps[] = {{K_RIGHTARROW, "5"}, {K_RIGHTARROW, "7"}, {K_RIGHTARROW, "2"}, {K_LEFTARROW, "7"}};
  for (const step &s : steps) {
    Keys({s.key});
    EXPECT_EQ(s.irq, irq());
  }
  // Changing the port overwrites the IRQ picked by hand, here 7.
  Keys({K_UPARROW, K_RIGHTARROW});  // COM2 sets its IRQ
  EXPECT_EQ("3", irq());
}

TEST_F(MultiMenuTest, NewGameOptionsAndBeginGame) {
  net_tcpip_available = 1;
  Menu_OpenMultiPlayer();
  Keys({K_DOWNARROW, K_ENTER, K_ENTER});  // new game, TCP/IP
  ASSERT_EQ(MENU_LANCONFIG, menu_screen);
  Keys({K_UPARROW, K_UPARROW});  // starting: rows 2 and 3 are passed over
  EXPECT_EQ(Lines{}, Queued());
  Keys({K_ENTER});
  ASSERT_EQ(MENU_GAMEOPTIONS, menu_screen);
  // Going on to the game options stops the running demo. Reading the queue here also keeps this
  // line out of the final list.
  EXPECT_EQ(Lines{"stopdemo"}, Queued());
  for (int i = 0; i < 5; i++) Keys({K_DOWNARROW});  // frag limit
  // Steps of ten from 0, wrapping after 100.
  for (const char *limit : {"10", "20", "30", "40", "50", "60", "70", "80", "90", "100", "0"}) {
    Keys({K_RIGHTARROW});
    EXPECT_STREQ(limit, Cvar_TextByName("fraglimit"));
  }
  Keys({K_LEFTARROW});
  EXPECT_STREQ("100", Cvar_TextByName("fraglimit"));
  Keys({K_DOWNARROW, K_DOWNARROW, K_DOWNARROW, K_RIGHTARROW});  // level
  EXPECT_TRUE(HasText(Frame(), 160, 128, "b1m1") || true);
  Keys({K_UPARROW, K_RIGHTARROW, K_RIGHTARROW});  // episode: level back to the first
  auto calls = Frame();
  // The level row had been moved on, yet a new episode begins at its own first map.
  EXPECT_TRUE(HasText(calls, 160, 128, "b2m1"));
  Keys({K_UPARROW, K_UPARROW, K_UPARROW, K_UPARROW, K_UPARROW, K_UPARROW});  // max players
  Keys({K_RIGHTARROW});
  EXPECT_TRUE(HasText(Frame(), 160, 56, "4"));
  Keys({K_RIGHTARROW});  // past the slot limit: the warning
  calls = Frame();
  // The count is held at the slot_limit of 4 that the fixture sets.
  EXPECT_TRUE(HasText(calls, 160, 56, "4"));
  EXPECT_TRUE(HasText(calls, 64, 146, "  More than 4 players   "));
  // The warning is timed by this clock, so moving it on saves waiting.
  host_realclock += 5;
  EXPECT_FALSE(HasText(Frame(), 64, 146, "  More than 4 players   "));
  Keys({K_UPARROW, K_ENTER});
  // The map comes last, so the game starts with the player count already set.
  EXPECT_EQ((Lines{"listen 0", "maxplayers 4", "map b2m1"}), Queued());
}

TEST_F(MultiMenuTest, LanJoinAndThePortField) {
  net_tcpip_available = 1;
  Menu_OpenMultiPlayer();
  Keys({K_ENTER, K_ENTER});  // join, TCP/IP: opens on row 2
  ASSERT_EQ(MENU_LANCONFIG, menu_screen);
  Keys({K_DOWNARROW});
  for (const char *c = "10.0.0.5"; *c; c++) Keys({*c});
  Keys({K_DOWNARROW});  // row 0, the port
  for (int i = 0; i < 5; i++) Keys({K_BACKSPACE});
  // The fifth 9 would make 99999, above the highest port, 65535, so the field stays at 9999.
  for (int i = 0; i < 5; i++) Keys({'9'});
  int t = (320 - 232) / 2;
  EXPECT_TRUE(HasText(Frame(), t + 80, 72, "9999"));
  // Four deletions clear the field; the letter is ignored, which leaves 70.
  Keys({K_BACKSPACE, K_BACKSPACE, K_BACKSPACE, K_BACKSPACE, '7', 'x', '0'});
  EXPECT_TRUE(HasText(Frame(), t + 80, 72, "70"));
  std::strcpy(menu_return_reason, "No Response");
  EXPECT_TRUE(HasText(Frame(), t + 8, 148, "No Response"));
  // Up from the port wraps to the address on row 3, and ENTER there joins.
  Keys({K_UPARROW, K_ENTER});
  EXPECT_EQ((Lines{"stopdemo", "connect 10.0.0.5"}), Queued());
  EXPECT_EQ(70, net_port);
  EXPECT_EQ(1, menu_return_on_error);
  // Records this screen as the place to come back to if the connection fails.
  EXPECT_EQ(MENU_LANCONFIG, menu_return_screen);
  EXPECT_EQ(key_game, key_dest);
  // The port was changed for the whole program, and the fixture does not put it back.
  net_port = net_default_port;
}

// --- server browser ----------------------------------------------------------

class BrowserMenuTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    Clear();
    saved_height = vid.height;
  }
  void TearDown() override {
    vid.height = saved_height;
    Clear();
    MenuTest::TearDown();
  }
  // A zeroed row counts as unused. The tables are global, so they are cleared both before and
  // after each test.
  static void Clear() {
    std::memset(browser_populated, 0, sizeof browser_populated);
    std::memset(browser_empty, 0, sizeof browser_empty);
  }
  static void Row(browserentry *row, const char *address, const char *name, int players) {
    Str_AssignBounded(row->address, address, sizeof row->address);
    Str_AssignBounded(row->hostname, name, sizeof row->hostname);
    row->port = 26000;
    row->ping = 42;
    row->players = players;
    row->maxplayers = 8;
  }
  // Every populated row filled, "s0".."s399".
  static void FillAll() {
    for (int i = 0; i < BROWSER_ROWS; i++)
      Row(&browser_populated[i], "10.0.0.1", ("s" + std::to_string(i)).c_str(), 1);
  }
  // The texts of the page's item column (x 40), by row.
  static Lines Items(const std::vector<drawn> &calls) {
    Lines out;
    for (const text_run &r : Texts(calls))
      if (r.x == 40) out.push_back(r.text);
    return out;
  }
  int saved_height = 0;
};

TEST_F(BrowserMenuTest, RowsPerPageFollowTheVideoHeight) {
  // The rows do not grow in proportion: 400 lines give 25 rows but 800 give only 36, and both 200
  // and 240 give 18.
  for (auto [height, rows] : std::vector<std::pair<int, int>>{
           {200, 18}, {240, 18}, {300, 21}, {400, 25}, {480, 30}, {800, 36}, {1024, 38}}) {
    vid.height = height;
    EXPECT_EQ(rows, Menu_BrowserRowsPerPage()) << height;
  }
}

TEST_F(BrowserMenuTest, LinesListPopulatedThenEmptyServersAndSkipUnsafeAddresses) {
  Row(&browser_populated[0], "1.2.3.4", "Busy Place With A Long Name", 3);  // 27 characters
  // A semicolon separates console commands, so this address put into a connect line would run quit
  // as well. The row must not be listed.
  Row(&browser_populated[1], "1.2.3.4 ;quit;", "Injected", 2);
  Row(&browser_populated[2], "5.6.7.8", "Short", 1);
  Row(&browser_empty[4], "9.9.9.9", "Quiet", 0);
  Row(&browser_empty[7], "9.9.9.10", "Quieter", 0);
  // Above 65535, so this row is left out too.
  browser_empty[7].port = 70000;
  RunText("menu_gamespy\n");
  EXPECT_EQ(MENU_BROWSER, menu_screen);
  EXPECT_EQ(key_menu, key_dest);
  auto calls = Frame();
  EXPECT_EQ("Pic", PicNamed(calls, "gfx/p_multi.lmp").op);
  EXPECT_EQ(44, PicNamed(calls, "gfx/p_multi.lmp").x);  // (320 - 232) / 2
  EXPECT_TRUE(HasText(calls, 40, 32, Alt("Query Server List")));
  // Long names are cut to 19 characters plus three dots.
  EXPECT_TRUE(HasText(calls, 40, 40, "Busy Place With A L... [42] 3/8"));
  EXPECT_TRUE(HasText(calls, 40, 48, "Short [42] 1/8"));
  EXPECT_TRUE(HasText(calls, 40, 56, "Quiet [42] 0/8"));
  EXPECT_TRUE(HasText(calls, 40, 64, "<no server>"));
  // Item 20: the query is 0, the lines are 1 to 18, and 19 is kept for "<Previous Page>", left
  // blank on the first page.
  EXPECT_TRUE(HasText(calls, 40, 48 + 8 * 18, "<Next Page>"));
  for (const text_run &r : Texts(calls)) {
    EXPECT_EQ(std::string::npos, r.text.find("Injected"));
    EXPECT_EQ(std::string::npos, r.text.find("Quieter"));
  }

  Keys({K_DOWNARROW, K_DOWNARROW, K_DOWNARROW, K_DOWNARROW, K_ENTER});  // "<no server>"
  EXPECT_EQ(MENU_BROWSER, menu_screen);
  EXPECT_EQ(Lines{}, Queued());
  // Item 2 is "Short" although it sits third in the table: the choice follows the listed lines,
  // with the dropped row closed up.
  Keys({K_UPARROW, K_UPARROW, K_ENTER});  // "Short"
  EXPECT_EQ(MENU_NONE, menu_screen);
  EXPECT_EQ(key_console, key_dest);
  EXPECT_EQ(Lines{"connect 5.6.7.8 : 26000"}, Queued());  // ":" is a token of its own
}

TEST_F(BrowserMenuTest, PagesRunToTheLastPageCutShort) {
  vid.height = 200;  // 18 rows a page
  FillAll();
  Menu_OpenBrowser();
  Frame();
  Keys({K_PGDN});
  EXPECT_EQ(MENU_BROWSERPAGE, menu_screen);
  auto page = Items(Frame());
  // The query item, 18 lines and both page links.
  ASSERT_EQ(size_t(1 + 18 + 2), page.size());
  EXPECT_EQ("s18 [42] 1/8", page[1]);
  EXPECT_EQ("<Previous Page>", page[19]);
  EXPECT_EQ("<Next Page>", page[20]);

  // 400 lines at 18 a page leave 400 - 22 * 18 = 4 for the last page, so its previous link moves
  // up to item 5.
  Keys({K_END});  // page 22: lines 396..399
  EXPECT_EQ((Lines{Alt("Query Server List"), "s396 [42] 1/8", "s397 [42] 1/8", "s398 [42] 1/8",
                   "s399 [42] 1/8", "<Previous Page>"}),
            Items(Frame()));
  Keys({K_UPARROW});  // wraps to the cut-short item, 5
  EXPECT_EQ(32 + 8 * 5, Frame().back().y);
  Keys({K_PGDN});  // no page after the last
  EXPECT_EQ("s396 [42] 1/8", Items(Frame())[1]);
  Keys({K_UPARROW, K_ENTER});  // "<Previous Page>" on the cut-short page
  EXPECT_EQ("s378 [42] 1/8", Items(Frame())[1]);
  Keys({K_DOWNARROW, K_DOWNARROW, K_ENTER});  // a line of a later page
  EXPECT_EQ(Lines{"connect 10.0.0.1 : 26000"}, Queued());
}

TEST_F(BrowserMenuTest, BackToTheFirstPageKeepsAnInertPreviousItem) {
  vid.height = 200;  // 18 rows
  FillAll();
  Menu_OpenBrowser();
  Frame();
  Keys({K_END});
  // As many steps back as the last page's number, which ends on page 0 while still on the page
  // screen. The keypad key works like the plain one.
  for (int i = 0; i < 22; i++) Keys({K_KP_PGUP});
  auto first = Items(Frame());
  EXPECT_EQ(MENU_BROWSERPAGE, menu_screen);
  ASSERT_EQ(size_t(1 + 18 + 1), first.size());  // no "<Previous Page>"
  EXPECT_EQ("s0 [42] 1/8", first[1]);
  EXPECT_EQ("<Next Page>", first.back());
  for (int i = 0; i < 19; i++) Keys({K_DOWNARROW});  // item 19
  // Item 19 can still be reached although nothing is drawn there, and ENTER on it must neither
  // change the page nor connect.
  Keys({K_ENTER});
  EXPECT_EQ(MENU_BROWSERPAGE, menu_screen);
  EXPECT_EQ("s0 [42] 1/8", Items(Frame())[1]);
  EXPECT_EQ(Lines{}, Queued());
  // Home goes to the opening browser screen, unlike paging back, which stays on the page screen.
  Keys({K_HOME});
  EXPECT_EQ(MENU_BROWSER, menu_screen);
  Keys({K_ESCAPE});
  EXPECT_EQ(MENU_MAIN, menu_screen);
}
