// The internet client's menus and status bar on the recording 2D drawing:
// both started afresh through their start-up for each test, on a screen
// the test chooses.
#pragma once

#include <string>
#include <vector>

#include "bv_env.h"
#include "client/menu.h"
#include "client/sbar.h"
#include "core/keys.h"
#include "draw_record.h"
#include "render_sw/screen.h"
#include "render_sw/vid.h"

class HudTest : public BvClientTest {
 protected:
  void SetUp() override {
    BvClientTest::SetUp();
    saved_vid = vid;
    // The settings the menus and the bar read, declared where their
    // start-ups are not linked yet; each test's values, the old ones put
    // back afterwards.
    for (auto [name, value] : std::vector<std::pair<const char *, const char *>>{
             {"viewsize", "100"}, {"fov", "90"}, {"show_ping", "0"}, {"show_uptime", "0"},
             {"show_time", "0"}, {"show_fps", "0"}, {"s_khz", "22050"}, {"vid_wait", "0"},
             {"m_filter", "0"}, {"net_showchat", "0"}, {"net_showchatgfx", "0"},
             {"cl_sbar", "0"}, {"cl_hudswap", "0"}, {"chat", ""}, {"net_broadcast_chat", "1"}}) {
      if (!Cvar_Lookup(name)) Cvar_Declare(name, value, 0);
      saved_values.emplace_back(name, Cvar_TextByName(name));
      Cvar_Assign(name, value);
    }
    // The start-ups again: their commands exist already and stay.
    host_initialized = 0;
    Menu_Startup();
    Sbar_Startup();
    host_initialized = 1;
    key_dest = key_game;
    Screen(320, 200);
    scr_sbar_lines = 24;
    scr_con_current = 0;
    SetPicSize("gfx/ranking.lmp", 168, 24);
    Drawn().clear();
  }
  void TearDown() override {
    key_dest = key_game;
    menu_screen = MENU_NONE;
    scr_sbar_lines = 0;
    vid = saved_vid;
    for (const auto &[name, value] : saved_values) Cvar_Assign(name.c_str(), value.c_str());
    Cbuf_Clear();
    BvClientTest::TearDown();
  }

  static void Screen(int width, int height) {
    vid.width = vid.con_width = width;
    vid.height = vid.con_height = height;
    vid.page_count = 1;
  }
  static std::vector<drawn> Take() {
    std::vector<drawn> calls = Drawn();
    Drawn().clear();
    return calls;
  }

  vid_info saved_vid;
  std::vector<std::pair<std::string, std::string>> saved_values;
};
