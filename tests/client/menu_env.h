// The menus on a started video layer, with every picture they load
// written at a small size of its own, a recorder behind the 2D drawing,
// and commands that record what the menus queue.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "client/menu.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/keys.h"
#include "render_sw/draw_env.h"
#include "render_sw/screen.h"
#include "sim/server.h"
#include "sound/sound.h"
#include "support/text_runs.h"

// One recorded drawing call, with the picture's name.
struct drawn {
  std::string op, name;
  int x, y, a, b, c;
};

inline std::vector<drawn> &Drawn() {
  static std::vector<drawn> calls;
  return calls;
}
inline std::map<const pic *, std::string> &PicNames() {
  static std::map<const pic *, std::string> names;
  return names;
}
inline void RecordDraw(const draw_call &c) {
  std::string op = c.op;
  if (op == "CachePic" || op == "WadPic") {
    PicNames()[c.p] = c.name;
    return;
  }
  Drawn().push_back({op, c.p ? PicNames()[c.p] : "", c.x, c.y, c.a, c.b, c.c});
}

// The width and height of each menu picture in the fixture.
struct pic_size {
  const char *name;
  int width, height;
};
inline const std::vector<pic_size> &MenuPics() {
  static const std::vector<pic_size> pics = [] {
    std::vector<pic_size> p = {
        {"bplaque", 32, 144}, {"ttl_main", 200, 24}, {"mainmenu", 232, 100}, {"ttl_sgl", 232, 24},
        {"sp_menu", 232, 60}, {"p_load", 200, 24},   {"p_save", 200, 24},    {"p_multi", 232, 24},
        {"mp_menu", 232, 60}, {"bigbox", 72, 72},    {"menuplyr", 48, 56},   {"p_option", 200, 24},
        {"ttl_cstm", 200, 24}, {"box_tl", 8, 8},     {"box_ml", 8, 8},       {"box_bl", 8, 8},
        {"box_tr", 8, 8},     {"box_mr", 8, 8},      {"box_br", 8, 8},       {"box_tm", 16, 8},
        {"box_mm", 16, 8},    {"box_mm2", 16, 8},    {"box_bm", 16, 8}};
    for (int i = 1; i <= 6; i++) p.push_back({strdup(("menudot" + std::to_string(i)).c_str()), 16, 16});
    for (int i = 0; i < 6; i++) p.push_back({strdup(("help" + std::to_string(i)).c_str()), 320, 200});
    for (const char *n : {"netmen1", "netmen2", "netmen3", "netmen4", "dim_modm", "dim_drct",
                          "dim_ipx", "dim_tcp"})
      p.push_back({n, 232, 18});
    return p;
  }();
  return pics;
}

class MenuTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    int index = 1;
    for (const pic_size &p : MenuPics())
      Write(std::string("kv1/gfx/") + p.name + ".lmp",
            PatternPic(p.width, p.height, [index](int, int) { return index; })), index++;
    for (auto [name, value] :
         std::vector<std::pair<const char *, const char *>>{
             {"viewsize", "100"}, {"gamma", "1"}, {"sensitivity", "3"}, {"bgmvolume", "1"},
             {"volume", "0.7"}, {"cl_forwardspeed", "200"}, {"cl_backspeed", "200"},
             {"cl_sidespeed", "350"}, {"m_pitch", "0.022"}, {"lookspring", "0"},
             {"lookstrafe", "0"}, {"s_khz", ""}, {"_cl_name", "player"}, {"_cl_color", "0"},
             {"hostname", "UNNAMED"}, {"coop", "0"}, {"teamplay", "0"}, {"skill", "1"},
             {"fraglimit", "0"}, {"timelimit", "0"}, {"cl_demos", "1"}, {"fov", "90"}})
      Cvar_Declare(name, value, 0);
    Menu_Startup();
    AddRecorders({"map", "maxplayers", "disconnect", "load", "deathmatch", "coop", "listen",
                  "connect", "stopdemo", "name", "color", "snd_restart", "save", "playdemo", "com1"});
    key_dest = key_game;
    cls.state = ca_offline;
    cls.demonum = -1;
    sv.active = 0;
    svs.maxclients = 1;
    svs.slot_limit = 4;
    scr_con_current = 0;
    snd_gus_active = 0;
    Drawn().clear();
    draw_recorder = RecordDraw;
  }
  void TearDown() override {
    draw_recorder = nullptr;
    key_dest = key_game;
    menu_screen = MENU_NONE;
    DrawTest::TearDown();
    // The menu commands live on the hunk above the file tree's mark, which
    // has just been released: the next test starts on fresh memory.
    FreshMemory();
  }

  static void Keys(std::initializer_list<int> keys) {
    for (int k : keys) Menu_DispatchKey(k);
  }
  // What one frame of the menu draws.
  static std::vector<drawn> Frame() {
    Drawn().clear();
    Menu_DrawActive();
    return Drawn();
  }
  // The queued command lines, as the recorders saw them.
  static std::vector<std::string> Queued() { return RunText(""); }

  // The first picture of that name, or an empty record.
  static drawn PicNamed(const std::vector<drawn> &calls, const std::string &name) {
    for (const drawn &d : calls)
      if (d.name == name) return d;
    return {};
  }
  // The character code drawn at (x, y), or -1.
  static int CharAt(const std::vector<drawn> &calls, int x, int y) {
    int code = -1;
    for (const drawn &d : calls)
      if (d.op == "CharCell" && d.x == x && d.y == y) code = d.a;
    return code;
  }
};

// The highlighted font's codes for a text.
inline std::string Alt(const std::string &text) {
  std::string out;
  for (char c : text) out += char(uint8_t(c) ^ 128);
  return out;
}
