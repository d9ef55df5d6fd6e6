// The accelerator's frames to the host display, flipped to rows from the
// top and stripped of alpha.
#include "platform/pc/accel.h"

#include "platform/host/display.h"

namespace {
bool active;
}

void pc_accel_show(int width, int height, const uint8_t *rgba) {
  if (width <= 0 || height <= 0 || !rgba) return;
  static pc_frame *frame = new pc_frame;  // outlives the exit-time present
  frame->width = width;
  frame->height = height;
  frame->rgb.resize(size_t(width) * size_t(height) * 3);
  for (int y = 0; y < height; y++) {
    const uint8_t *in = rgba + size_t(height - 1 - y) * size_t(width) * 4;
    uint8_t *out = frame->rgb.data() + size_t(y) * size_t(width) * 3;
    for (int x = 0; x < width; x++, in += 4, out += 3) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
    }
  }
  active = true;
  host_display_show(*frame);
}

void pc_accel_release() { active = false; }

bool pc_accel_active() { return active; }
