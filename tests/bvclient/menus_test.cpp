// The internet client's menus: the reduced set of screens and their keys,
// the options with the status-bar switches, its own extended options, the
// key binding and the quit page.
#include "hud_env.h"

namespace {

// Drives the menus by handing key codes to the active screen, then checks which screen is open,
// what a variable holds, or what was drawn. Drawing goes to a recorder, so a frame is a list of
// named pictures and texts with their positions. Cursor positions outlive a screen, so tests that
// count key presses run Menu_Startup again first, with host_initialized at 0 for the duration of
// that call. Screen, key destination and variables are shared globals that HudTest sets before
// each test and puts back or resets afterwards.
class BvMenuTest : public HudTest {
 protected:
  // The keys go straight to the menu in list order, without passing through the routing by
  // key_dest.
  static void Keys(std::initializer_list<int> keys) {
    for (int k : keys) Menu_DispatchKey(k);
  }
  static std::vector<drawn> Frame() {
    // Calls left over from earlier drawing are dropped, so the result holds this one frame and a
    // HasText check cannot match an older one.
    Drawn().clear();
    Menu_DrawActive();
    return Take();
  }
  // The menus from their start-up (cursors at 0), the main menu open.
  static void FreshMain() {
    host_initialized = 0;
    Menu_Startup();
    host_initialized = 1;
    key_dest = key_game;
    Menu_OpenMain();
  }
  // The highlighted font's codes for a text.
  static std::string Alt(const std::string &text) {
    std::string out;
    // Flipping the top bit turns 'A' (0x41) into 0xC1 and a space into 0xA0, so the padding spaces
    // of a label change too.
    for (char c : text) out += char(uint8_t(c) ^ 128);
    return out;
  }
};

TEST_F(BvMenuTest, MainMenuItemsAndLettersOpenTheInternetScreens) {
  // The 'M' row shows that an upper-case letter is no shortcut, since the main menu stays open.
  // There are five items, so five steps down bring the cursor back to the first.
  struct row {
    int key, downs, screen;
  } rows[] = {
      {'s', 0, MENU_SINGLEPLAYER}, {'m', 0, MENU_BROWSER},      {'o', 0, MENU_OPTIONS},
      {'h', 0, MENU_HELP},         {'q', 0, MENU_QUIT},        {'M', 0, MENU_MAIN},
      {K_ENTER, 0, MENU_SINGLEPLAYER}, {K_ENTER, 1, MENU_BROWSER}, {K_ENTER, 2, MENU_OPTIONS},
      {K_ENTER, 3, MENU_HELP},     {K_ENTER, 4, MENU_QUIT},    {K_ENTER, 5, MENU_SINGLEPLAYER},
  };
  for (const row &r : rows) {
    // Without a fresh start the cursor would stay where the previous row left it and the count of
    // downs would be off.
    FreshMain();
    for (int i = 0; i < r.downs; i++) Keys({K_DOWNARROW});
    Keys({r.key});
    EXPECT_EQ(r.screen, menu_screen) << r.key << " after " << r.downs << " down";
    EXPECT_EQ(key_menu, key_dest);
  }
  FreshMain();
  Keys({K_UPARROW, K_ENTER});  // wraps to the last item
  EXPECT_EQ(MENU_QUIT, menu_screen);
}

TEST_F(BvMenuTest, InternetOnlyNoticeShowsItsTextAndGoesBackToMain) {
  FreshMain();
  Keys({'s'});
  auto calls = Frame();
  EXPECT_TRUE(HasText(calls, 92, 96, "BrelkVale is for"));
  EXPECT_TRUE(HasText(calls, 88, 104, "Internet play only"));
  bool title = false;
  // The title is matched by name and height only; its horizontal place is left open.
  for (const drawn &d : calls) title |= d.name == "gfx/ttl_sgl.lmp" && d.y == 4;
  EXPECT_TRUE(title);
  for (int key : {int('a'), int(K_UPARROW), int(' ')}) {
    Keys({key});
    EXPECT_EQ(MENU_SINGLEPLAYER, menu_screen);
  }
  for (int key : {int(K_ENTER), int(K_ESCAPE)}) {
    // In the first pass the notice is still open, and 's' is one more key it ignores before ENTER
    // closes it. In the second pass 's' opens it again from the main menu, so ESCAPE is tested
    // from the notice as well.
    Keys({'s', key});
    EXPECT_EQ(MENU_MAIN, menu_screen);
  }
}

TEST_F(BvMenuTest, OpeningFromTheGameAndLeavingReportTheChatState) {
  Cvar_Assign("net_broadcast_chat", "1");
  Cbuf_Clear();
  Menu_Toggle();
  EXPECT_EQ(MENU_MAIN, menu_screen);
  EXPECT_EQ(key_menu, key_dest);
  // With broadcasting on, chat is 2 while a menu has the keys and returns to 0 once the game has
  // them back.
  EXPECT_EQ(2, Cvar_FloatByName("chat"));
  Keys({K_ESCAPE});
  EXPECT_EQ(MENU_NONE, menu_screen);
  EXPECT_EQ(key_game, key_dest);
  EXPECT_EQ(0, Cvar_FloatByName("chat"));

  // The screens of a local game are not there; the browser has its command.
  for (const char *gone : {"menu_singleplayer", "menu_load", "menu_save", "menu_multiplayer",
                           "menu_setup", "menu_demos"})
    EXPECT_FALSE(Cmd_IsDefined(gone)) << gone;
  Cmd_RunLine("menu_gamespy", CmdOrigin_Local);
  EXPECT_EQ(MENU_BROWSER, menu_screen);
  // The command opens the confirmation page instead of ending the program, which would take the
  // test run down with it.
  Cmd_RunLine("quit", CmdOrigin_Local);
  EXPECT_EQ(MENU_QUIT, menu_screen);
}

TEST_F(BvMenuTest, OptionsCarryTheStatusBarSwitches) {
  Menu_OpenOptions();
  auto calls = Frame();
  // Row n is drawn at y = 32 + 8 * n, so the two switches are rows 12 and 13 and the extended
  // options are row 15.
  EXPECT_TRUE(HasText(calls, 16, 128, Alt("    Use old status bar")));
  EXPECT_TRUE(HasText(calls, 16, 136, Alt("      HUD on left side")));
  EXPECT_FALSE(HasText(calls, 16, 144, Alt("         Video Options")));  // no video menu
  EXPECT_TRUE(HasText(calls, 16, 152, Alt("      Extended Options")));
  EXPECT_TRUE(HasText(calls, 220, 128, Alt("off")));

  // From row 0 up wraps to row 15; two more up reach the HUD side switch.
  Keys({K_UPARROW, K_UPARROW, K_UPARROW, K_ENTER});
  EXPECT_EQ(1, Cvar_FloatByName("cl_hudswap"));
  Keys({K_LEFTARROW});
  EXPECT_EQ(0, Cvar_FloatByName("cl_hudswap"));
  // Up moves from row 13 to row 12. Three downs from there pass 13 and 14 and end on row 15, the
  // extended options.
  Keys({K_UPARROW, K_RIGHTARROW});
  EXPECT_EQ(1, Cvar_FloatByName("cl_sbar"));
  EXPECT_TRUE(HasText(Frame(), 220, 128, Alt("on")));
  Keys({K_DOWNARROW, K_DOWNARROW, K_DOWNARROW, K_ENTER});
  EXPECT_EQ(MENU_EXTENDED, menu_screen);
}

TEST_F(BvMenuTest, ExtendedOptionsChangeTheInternetClientsVariables) {
  // The arrows do not always mean opposite directions: show_time goes from 2 to 0 on the left
  // arrow, where a step back would give 1. The fov steps by 5 and stops at 0, and vid_wait stays
  // unchanged whichever key is pressed.
  struct row {
    int row, key;
    const char *variable, *before, *after;
  } rows[] = {
      {0, K_ENTER, "net_broadcast_chat", "1", "0"},
      {1, K_RIGHTARROW, "net_showchat", "0", "1"},
      {2, K_LEFTARROW, "net_showchatgfx", "1", "0"},
      {5, K_ENTER, "show_uptime", "1", "0"},  // two-way here
      {5, K_RIGHTARROW, "show_uptime", "0", "1"},
      {6, K_ENTER, "show_time", "1", "2"},  // three-way
      {6, K_LEFTARROW, "show_time", "2", "0"},
      {10, K_ENTER, "fov", "90", "95"},
      {10, K_LEFTARROW, "fov", "0", "0"},
      {13, K_RIGHTARROW, "m_filter", "0", "1"},
      {13, K_ENTER, "m_filter", "0", "0"},  // ENTER does nothing there
      {12, K_ENTER, "vid_wait", "0", "0"},
      {12, K_RIGHTARROW, "vid_wait", "0", "0"},
  };
  for (const row &r : rows) {
    // The start-up puts the cursor at row 0, so r.row steps down land exactly on the row under
    // test.
    host_initialized = 0;
    Menu_Startup();
    host_initialized = 1;
    Cvar_Assign(r.variable, r.before);
    Menu_OpenExtended();
    for (int i = 0; i < r.row; i++) Keys({K_DOWNARROW});
    Keys({r.key});
    EXPECT_STREQ(r.after, Cvar_TextByName(r.variable)) << "row " << r.row << " key " << r.key;
  }
  // The cursor wraps over the 14 rows.
  host_initialized = 0;
  Menu_Startup();
  host_initialized = 1;
  Menu_OpenExtended();
  Cvar_Assign("m_filter", "0");
  // One step up from row 0 lands on row 13, the mouse filter. The right arrow is used because
  // ENTER has no effect on that row.
  Keys({K_UPARROW, K_RIGHTARROW});
  EXPECT_EQ(1, Cvar_FloatByName("m_filter"));
}

TEST_F(BvMenuTest, ExtendedOptionsShowTheirValues) {
  Cvar_Assign("show_time", "2");
  Cvar_Assign("show_uptime", "1");
  Menu_OpenExtended();
  auto calls = Frame();
  // Rows start at y = 32 and are 8 apart, so uptime (row 5) is at 72, the time (row 6) at 80 and
  // V-Sync (row 12) at 128.
  EXPECT_TRUE(HasText(calls, 16, 32, Alt("     Chat Broadcasting")));
  EXPECT_TRUE(HasText(calls, 220, 72, Alt("on")));  // uptime
  EXPECT_TRUE(HasText(calls, 220, 80, Alt("AM/PM")));
  EXPECT_TRUE(HasText(calls, 16, 128, Alt("               V-Sync")));
  EXPECT_TRUE(HasText(calls, 220, 128, Alt("DISABLED")));
  EXPECT_TRUE(HasText(calls, 16, 136, Alt("      Mouse Filtering")));
}

TEST_F(BvMenuTest, BindingAKeyStoresTheAction) {
  // Clears the key first, so that a binding left from elsewhere cannot pass for the new one.
  Key_StoreBinding('k', "");
  Menu_OpenKeys();
  // ENTER on the first action starts the capture, and the next key is taken as the one to bind,
  // not as a menu key.
  Keys({K_ENTER, 'k'});
  // Runs any command text the page has queued before the binding table is read.
  Cbuf_Drain();
  ASSERT_TRUE(key_commands['k']);
  EXPECT_STREQ("+attack", key_commands['k']);
  // The table is not part of what HudTest restores, so the binding is removed here.
  Key_StoreBinding('k', "");
}

TEST_F(BvMenuTest, QuitPageDrawsItsLinesInTheChosenFontAndNGoesBack) {
  // The options are opened first to give the quit page a screen to draw over and to return to; the
  // checks below rely on both.
  Menu_OpenOptions();
  Menu_OpenQuit();
  auto calls = Frame();
  // The box's corners at (0, 0) and (8 + 16 * 19, 8 * 24).
  bool top_left = false, bottom_right = false;
  for (const drawn &d : calls) {
    top_left |= d.name == "gfx/box_tl.lmp" && d.x == 0 && d.y == 0;
    bottom_right |= d.name == "gfx/box_br.lmp" && d.x == 312 && d.y == 192;
  }
  EXPECT_TRUE(top_left);
  EXPECT_TRUE(bottom_right);
  // The font is chosen per line: the title uses the highlighted codes, the text at y = 28 the
  // plain ones.
  EXPECT_TRUE(HasText(calls, 16, 12, Alt("        BrelkVale for DOS")));
  EXPECT_TRUE(HasText(calls, 16, 28, "   An internet client for the"));
  // The options screen is drawn beneath it.
  EXPECT_TRUE(HasText(calls, 16, 128, Alt("    Use old status bar")));
  // A key that is no answer leaves the page open, while 'n' returns to the screen it was opened
  // from, not to the main menu.
  Keys({'x'});
  EXPECT_EQ(MENU_QUIT, menu_screen);
  Keys({'n'});
  EXPECT_EQ(MENU_OPTIONS, menu_screen);
}
}  // namespace
