// The display's window on SDL2: a streaming texture stretched over the
// window, events turned into the machine's input.
#include "platform/host/window.h"

#if STANDIN_HAVE_SDL2
#include <SDL.h>

#include <cstdlib>

#include "platform/host/display.h"
#include "platform/host/keyboard_map.h"
#include "platform/pc/machine.h"

namespace {
SDL_Window *window;
SDL_Renderer *renderer;
SDL_Texture *texture;
int texture_w, texture_h;
host_keyboard keyboard;
bool captured_once;
}  // namespace

bool host_window_open() {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  window = SDL_CreateWindow("stand-in PC", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 960,
                            720, SDL_WINDOW_RESIZABLE);
  if (window) renderer = SDL_CreateRenderer(window, -1, 0);
  if (!renderer) {
    host_window_close();
    return false;
  }
  return true;
}

void host_window_close() {
  if (texture) SDL_DestroyTexture(texture);
  if (renderer) SDL_DestroyRenderer(renderer);
  if (window) SDL_DestroyWindow(window);
  texture = nullptr;
  renderer = nullptr;
  window = nullptr;
  captured_once = false;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void host_window_show(const pc_frame &frame) {
  if (!renderer || frame.width == 0 || frame.height == 0) return;
  if (!texture || texture_w != frame.width || texture_h != frame.height) {
    if (texture) SDL_DestroyTexture(texture);
    texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                frame.width, frame.height);
    texture_w = frame.width;
    texture_h = frame.height;
    if (!texture) return;
  }
  SDL_UpdateTexture(texture, nullptr, frame.rgb.data(), frame.width * 3);
  SDL_RenderClear(renderer);
  SDL_RenderCopy(renderer, texture, nullptr, nullptr);
  SDL_RenderPresent(renderer);
}

// The buttons held, from the window's own button events (the pointer's
// state is not updated by events that did not come from the device).
static uint8_t held_buttons;

static uint8_t ButtonBit(uint8_t button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    case SDL_BUTTON_MIDDLE: return 4;
    case SDL_BUTTON_X1: return 8;
    case SDL_BUTTON_X2: return 16;
    default: return 0;
  }
}

void host_window_poll() {
  // Once the program has reset its mouse, the focused window holds the
  // pointer so that motion turns the view without it leaving the window.
  if (host_mouse_capture_wanted() && !captured_once && window &&
      (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS)) {
    SDL_SetRelativeMouseMode(SDL_TRUE);
    captured_once = true;
  }
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        if (e.key.repeat && e.key.keysym.scancode == SDL_SCANCODE_NUMLOCKCLEAR) break;
        for (uint8_t b : keyboard.bytes(e.key.keysym.scancode, e.type == SDL_KEYDOWN))
          pc_key_inject(b);
        break;
      case SDL_WINDOWEVENT:
        // The pointer is given back while another window has the focus,
        // and the buttons count as released.
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
          SDL_SetRelativeMouseMode(SDL_FALSE);
          if (held_buttons) {
            held_buttons = 0;
            host_mouse_push({0, 0, 0, 0});
          }
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
        // A click into the window takes the pointer again; the click itself
        // is not the game's.  Where the pointer cannot be held, clicks are.
        if (host_mouse_capture_wanted() && !SDL_GetRelativeMouseMode() &&
            SDL_SetRelativeMouseMode(SDL_TRUE) == 0)
          break;
        [[fallthrough]];
      case SDL_MOUSEMOTION:
      case SDL_MOUSEBUTTONUP:
      case SDL_MOUSEWHEEL: {
        if (e.type == SDL_MOUSEBUTTONDOWN) held_buttons |= ButtonBit(e.button.button);
        if (e.type == SDL_MOUSEBUTTONUP) held_buttons &= uint8_t(~ButtonBit(e.button.button));
        host_mouse_event m{0, 0, held_buttons, 0};
        if (e.type == SDL_MOUSEMOTION) {
          m.dx = e.motion.xrel;
          m.dy = e.motion.yrel;
        } else if (e.type == SDL_MOUSEWHEEL) {
          int steps = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
          m.wheel = -steps;  // a step away from the user counts -1
        }
        host_mouse_push(m);
        break;
      }
      case SDL_QUIT:
        std::exit(0);  // the power switch
      default:
        break;
    }
  }
}

#else

bool host_window_open() { return false; }
void host_window_close() {}
void host_window_show(const pc_frame &) {}
void host_window_poll() {}

#endif
