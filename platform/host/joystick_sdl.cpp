// The host joystick through SDL2's joystick API, opened at the first read.
#include "platform/host/joystick.h"

#if STANDIN_HAVE_SDL2
#include <SDL.h>

#include <cstdlib>

namespace {
// Opens the first joystick once, at the first read, then polls it on each call, scaling its axes
// and packing its buttons into bits.
SDL_Joystick *stick;
bool tried;

// -32768 gives 0, 0 gives 127 (8355840 / 65535, truncated) and 32767 gives 255.
int Position(Sint16 v) { return (int(v) + 32768) * 255 / 65535; }

void Close() {
  if (stick) SDL_JoystickClose(stick);
  stick = nullptr;
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}
}  // namespace

bool host_joystick_read(int axes[4], uint8_t *buttons) {
  if (!tried) {
    // Set before the attempt, so a failure is not retried and a stick plugged in later stays
    // unseen.
    tried = true;
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0) {
      std::atexit(Close);
      if (SDL_NumJoysticks() > 0) stick = SDL_JoystickOpen(0);
    }
  }
  if (!stick) return false;
  SDL_JoystickUpdate();
  int count = SDL_JoystickNumAxes(stick);
  for (int i = 0; i < 4; i++) axes[i] = i < count ? Position(SDL_JoystickGetAxis(stick, i)) : 128;
  *buttons = 0;
  int nbuttons = SDL_JoystickNumButtons(stick);
  for (int i = 0; i < 4 && i < nbuttons; i++)
    if (SDL_JoystickGetButton(stick, i)) *buttons = uint8_t(*buttons | (1 << i));
  return true;
}

#else

bool host_joystick_read(int *, uint8_t *) { return false; }

#endif
