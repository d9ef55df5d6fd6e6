// Host audio through SDL2's queue: frames are handed over on the
// program's thread and SDL's own thread drains them at the device's rate.
#include "platform/host/audio_sdl.h"

#if STANDIN_HAVE_SDL2
#include <SDL.h>

namespace {
SDL_AudioDeviceID device;
uint32_t frame_bytes, ahead_limit;
}  // namespace

bool host_audio_sdl_open(const audio_format &format) {
  host_audio_sdl_close();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec want{};
  want.freq = format.rate;
  want.format = format.bits == 16 ? AUDIO_S16LSB : AUDIO_U8;
  want.channels = uint8_t(format.channels);
  want.samples = 1024;
  // SDL converts to whatever the device takes.
  device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (device == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  frame_bytes = uint32_t(format.channels * format.bits / 8);
  ahead_limit = uint32_t(format.rate) / 4 * frame_bytes;
  SDL_PauseAudioDevice(device, 0);
  return true;
}

void host_audio_sdl_close() {
  if (device == 0) return;
  SDL_CloseAudioDevice(device);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  device = 0;
}

void host_audio_sdl_play(const void *frames, size_t count) {
  if (device == 0) return;
  uint32_t queued = SDL_GetQueuedAudioSize(device);
  if (queued >= ahead_limit) return;
  size_t room = (ahead_limit - queued) / frame_bytes;
  if (count > room) count = room;
  SDL_QueueAudio(device, frames, uint32_t(count * frame_bytes));
}

#else

bool host_audio_sdl_open(const audio_format &) { return false; }
void host_audio_sdl_close() {}
void host_audio_sdl_play(const void *, size_t) {}

#endif
