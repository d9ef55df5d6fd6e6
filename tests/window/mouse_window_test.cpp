// Mouse motion and buttons in the window reach the mouse driver and so
// the client: moving the mouse turns the view, the left button fires.
#include <SDL.h>

#include <cstdlib>

#include "client/client_env.h"
#include "client/input.h"
#include "core/keys.h"
#include "platform/host/display.h"
#include "platform/pc/vga.h"

namespace {
class WindowMouseTest : public ClientTest {
 protected:
  ScopedSetting display{"DISPLAY", "sdl"};
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ClientTest::SetUp();
    for (const char *name : {"cl_fullpitch", "m_filter", "lookstrafe"}) Cvar_Assign(name, "0");
    Cvar_Assign("in_freelook", "1");
    Cvar_Assign("sensitivity", "3");
    Cvar_Assign("m_yaw", "0.022");
    Cvar_Assign("m_pitch", "0.022");
    Key_StoreBinding(200, "+k");
    key_dest = key_game;
    host_delta = 0.1;
  }
  // The window takes its events when a frame reaches it.
  static void Frame() { pc_display_present(); }
  static void Push(const SDL_Event &e) {
    SDL_Event copy = e;
    SDL_PushEvent(&copy);
  }
};

TEST_F(WindowMouseTest, MovingTheMouseTurnsTheViewAndTheLeftButtonFires) {
  Frame();
  if (!host_display_windowed()) GTEST_SKIP() << "no window could be opened";
  host_mouse_event stale;
  while (host_mouse_take(&stale)) {
  }
  cl.viewangles[0] = 0;
  cl.viewangles[1] = 90;
  SDL_Event m{};
  m.type = SDL_MOUSEMOTION;
  m.motion.xrel = 10;
  m.motion.yrel = 20;
  Push(m);
  Frame();
  move_cmd cmd{};
  IN_AccumulateMove(&cmd);
  EXPECT_NEAR(90 - 10 * 3 * 0.022, cl.viewangles[1], 1e-4);
  EXPECT_NEAR(20 * 3 * 0.022, cl.viewangles[0], 1e-4);  // down looks down
  // Far up, the pitch stops at -70.
  m.motion.xrel = 0;
  m.motion.yrel = -5000;
  Push(m);
  Frame();
  IN_AccumulateMove(&cmd);
  EXPECT_FLOAT_EQ(-70, cl.viewangles[0]);

  // The left button is MOUSE1 (SDL's off-screen driver cannot hold the
  // pointer, so no click goes to taking it).
  auto click = [&](Uint32 type) {
    SDL_Event b{};
    b.type = type;
    b.button.button = SDL_BUTTON_LEFT;
    b.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    Push(b);
    Frame();
    Ran().clear();
    IN_PollButtons();
    Cbuf_Drain();
    return Ran();
  };
  EXPECT_EQ(std::vector<std::string>{"+k 200"}, click(SDL_MOUSEBUTTONDOWN));
  EXPECT_EQ(std::vector<std::string>{"-k 200"}, click(SDL_MOUSEBUTTONUP));
}
}  // namespace
