// The SDL2 audio back-end of the host audio output.
#pragma once

#include <cstddef>

#include "platform/host/audio.h"

// Opens the host's audio device for the format; false when it cannot (or
// the build has no SDL2).
bool host_audio_sdl_open(const audio_format &format);
void host_audio_sdl_close();
// Queues frames for the device; what would lie more than a quarter of a
// second ahead of the device is dropped, so a program that runs faster
// than real time does not build up delay.
void host_audio_sdl_play(const void *frames, size_t count);
