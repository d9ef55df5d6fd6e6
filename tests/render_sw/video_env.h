// The video layer as the host starts it: the core on fresh memory, the
// stand-in's display headless, a palette whose every index scans out as a
// colour of its own, and the first mode set.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/core_env.h"
#include "core/host.h"
#include "core/sys.h"
#include "platform/pc/vga.h"
#include "support/settings.h"
#include "render_sw/vid.h"

// Index i is (i & 63, (i >> 6) * 4, 0) at the DAC's six bits, so the
// scan-out tells every index apart.
inline const uint8_t *CodedPalette() {
  static uint8_t palette[768];
  for (int i = 0; i < 256; i++) {
    palette[i * 3] = uint8_t((i & 63) << 2);
    palette[i * 3 + 1] = uint8_t((i >> 6) << 4);
    palette[i * 3 + 2] = 0;
  }
  return palette;
}

inline int IndexAt(const pc_frame &f, int x, int y) {
  const uint8_t *p = &f.rgb[(size_t(y) * size_t(f.width) + size_t(x)) * 3];
  return (p[0] >> 2) | ((p[1] >> 4) << 6);
}

inline uint8_t *TestColormap() {
  static uint8_t colormap[16385];
  for (int row = 0; row < 64; row++)
    for (int i = 0; i < 256; i++) colormap[row * 256 + i] = uint8_t(i);
  return colormap;
}

// Fresh memory and core, a 16 MB heap against the game's floor: all that
// VID_Setup needs.
inline void PrepareVideo() {
  FreshMemory();
  StartCore();
  cls.state = ca_offline;
  host_parms_copy.heap_size = TEST_HEAP_SIZE;
  host_memory_floor = 0x550000;
  host_colormap = TestColormap();
  host_basepal = const_cast<uint8_t *>(CodedPalette());
}

// VID_Setup with the coded palette (mode vid_mode, 0 by default).
inline void StartVideo() {
  PrepareVideo();
  VID_Setup(CodedPalette());
}

class VideoTest : public ::testing::Test {
 protected:
  ScopedSetting display{"DISPLAY", "headless"};
  void SetUp() override { StartVideo(); }
  void TearDown() override { VID_Teardown(); }
};

// The VGA modes alone: the adapter without its VESA extension.
class VgaVideoTest : public VideoTest {
 protected:
  ScopedSetting vesa{"VESA", "0"};
};
