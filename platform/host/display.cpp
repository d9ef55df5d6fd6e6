// The host display: back-end choice, the kept frame, screenshots, the
// mouse queue.
#include "platform/host/display.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <poll.h>
#include <unistd.h>
#include <string>

#include "platform/host/keyboard_map.h"
#include "platform/host/png.h"
#include "platform/pc/machine.h"
#include "platform/host/window.h"
#include "platform/settings.h"

namespace {
// Keeps the newest frame and passes it on to a window when one could be opened; without a window,
// each frame is also the moment to read typed text from standard input. The functions share one
// state object, reached through D(). The first host_display_start or host_display_show settles the
// back-end and registers the exit work, which presents a final picture, saves it and closes the
// window. Mouse events wait in a queue between host_mouse_push and host_mouse_take.
struct display_state {
  enum { UNDECIDED, HEADLESS, WINDOW } backend = UNDECIDED;
  pc_frame last;
  int shots = 0;
  std::deque<host_mouse_event> mouse;
  bool capture = false;
};

display_state &D() {
  // Allocated and not freed, so AtExit can still use it while static objects are being destroyed.
  static display_state *d = new display_state;  // lives through exit
  return *d;
}

void Choose() {
  display_state &d = D();
  const char *want = Plat_Setting("DISPLAY", "auto");
  bool has_display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
  // Headless stands unless a window opens, so an unrecognised setting ends up here too, without a
  // message.
  d.backend = display_state::HEADLESS;
  if (std::strcmp(want, "sdl") == 0 || (std::strcmp(want, "auto") == 0 && has_display)) {
    if (host_window_open())
      d.backend = display_state::WINDOW;
    else if (std::strcmp(want, "sdl") == 0)
      std::fprintf(stderr, "stand-in: no window can be opened; the display is headless\n");
  }
}

void Shot() {
  const char *dir = Plat_Setting("SCREENSHOT_DIR", nullptr);
  display_state &d = D();
  if (!dir || !*dir || d.last.width == 0) return;
  char name[32];
  // The number advances even when the write fails, which leaves a gap in the sequence.
  std::snprintf(name, sizeof name, "/screen-%03d.png", d.shots++);
  std::string path = std::string(dir) + name;
  if (!host_display_write_png(path.c_str()))
    std::fprintf(stderr, "stand-in: cannot write %s\n", path.c_str());
}

// STANDIN_KEYBOARD=terminal: characters waiting on standard input are
// typed at the keyboard controller, a few per frame so that the program's
// key ring (256 bytes, four bytes a shifted character) always has room.
void TypeFromTerminal() {
  if (std::strcmp(Plat_Setting("KEYBOARD", ""), "terminal") != 0) return;
  // 16 characters make at most 64 bytes, a quarter of the ring.
  enum { PER_FRAME = 16 };
  pollfd in{0, POLLIN, 0};
  if (poll(&in, 1, 0) <= 0 || !(in.revents & POLLIN)) return;
  char text[PER_FRAME];
  ssize_t n = read(0, text, sizeof text);
  for (ssize_t i = 0; i < n; i++)
    for (uint8_t b : host_keyboard_type(text[i])) pc_key_inject(b);
}

void AtExit() {
  pc_display_present();
  Shot();
  if (D().backend == display_state::WINDOW) host_window_close();
}
}  // namespace

void host_display_start() {
  if (D().backend != display_state::UNDECIDED) return;
  Choose();
  std::atexit(AtExit);
}

void host_display_show(const pc_frame &frame) {
  display_state &d = D();
  host_display_start();
  // Must run before last is overwritten: going from 320 x 200 to 640 x 400 saves the 320 x 200
  // picture. The first frame has no predecessor to save.
  if (d.last.width && (frame.width != d.last.width || frame.height != d.last.height)) Shot();
  d.last = frame;
  if (d.backend == display_state::WINDOW) {
    host_window_show(frame);
    host_window_poll();
  } else {
    TypeFromTerminal();
  }
}

bool host_display_windowed() { return D().backend == display_state::WINDOW; }

const pc_frame &host_display_last() { return D().last; }

bool host_display_write_png(const char *path) {
  const pc_frame &f = D().last;
  if (f.width == 0 || f.height == 0) return false;
  return host_png_write(path, f.width, f.height, f.rgb.data());
}

bool host_mouse_take(host_mouse_event *out) {
  auto &q = D().mouse;
  if (q.empty()) return false;
  *out = q.front();
  q.pop_front();
  return true;
}

void host_mouse_push(const host_mouse_event &event) {
  auto &q = D().mouse;
  // At 256 events the oldest goes: its motion is lost, but the newest button state survives.
  if (q.size() >= 256) q.pop_front();
  q.push_back(event);
}

void host_mouse_capture() { D().capture = true; }
bool host_mouse_capture_wanted() { return D().capture; }
