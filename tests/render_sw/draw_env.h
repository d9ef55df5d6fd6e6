// 2D drawing on a started video layer with a game tree of its own: a wad
// whose font tells characters apart (glyph c's pixels depend on c, with
// zeros among them), a striped backtile, the screen's icons and a console
// backdrop.
#pragma once

#include <string>
#include <vector>

#include "core/wad.h"
#include "render_sw/draw.h"
#include "render_sw/video_env.h"
#include "support/files_fixture.h"
#include "support/traps.h"

// Pixel (row, column) of character c in the test font; 0 is transparent.
inline uint8_t FontPixel(int c, int row, int column) {
  if ((row * 8 + column + c) % 5 == 0) return 0;
  return uint8_t(1 + (c * 7 + row * 3 + column) % 250);
}

inline Bytes TestConchars() {
  Bytes sheet(128 * 128);
  for (int c = 0; c < 256; c++)
    for (int r = 0; r < 8; r++)
      for (int x = 0; x < 8; x++) sheet[(c >> 4) * 1024 + r * 128 + (c & 15) * 8 + x] = FontPixel(c, r, x);
  return sheet;
}

// A picture whose pixel (x, y) is f(x, y).
template <typename F>
Bytes PatternPic(int w, int h, F f) {
  Bytes b = PicBytes(w, h, 0);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) b[8 + size_t(y) * size_t(w) + size_t(x)] = uint8_t(f(x, y));
  return b;
}

inline uint8_t TilePixel(int x, int y) { return uint8_t(x + 64 * (y & 3)); }
inline uint8_t ConbackPixel(int x, int y) { return uint8_t(16 + (x + y * 3) % 64); }

class DrawTest : public FileTree {
 protected:
  ScopedSetting display{"DISPLAY", "headless"};
  // More lumps for gfx.wad, set by a derived fixture before SetUp.
  std::vector<WadLump> extra_lumps;

  void SetUp() override {
    StartVideo();
    FileTree::SetUp();
    std::vector<WadLump> lumps = {
        {"conchars", WAD_TYPE_RAW, TestConchars()},
        {"disc", WAD_TYPE_PIC, PatternPic(24, 24, [](int x, int y) { return 128 + x + y; })},
        {"backtile", WAD_TYPE_PIC, PatternPic(64, 64, TilePixel)},
        {"ram", WAD_TYPE_PIC, PatternPic(32, 32, [](int, int) { return 201; })},
        {"net", WAD_TYPE_PIC, PatternPic(32, 32, [](int, int) { return 202; })},
        {"turtle", WAD_TYPE_PIC, PatternPic(32, 32, [](int, int) { return 203; })}};
    lumps.insert(lumps.end(), extra_lumps.begin(), extra_lumps.end());
    Write("kv1/gfx.wad", WadBytes(lumps));
    Write("kv1/gfx/conback.lmp", PatternPic(320, 200, ConbackPixel));
    for (const char *plaque : {"kv1/gfx/pause.lmp", "kv1/gfx/loading.lmp", "kv1/gfx/vidmodes.lmp"})
      Write(plaque, PatternPic(64, 24, [](int, int) { return 210; }));
    Start();
    W_LoadWadFile("gfx.wad");
    Draw_Setup();
  }

  void TearDown() override {
    VID_Teardown();
    FileTree::TearDown();
  }

  // The frame buffer as bytes, row after row (width bytes a row).
  static Bytes Frame() {
    Bytes out;
    for (int y = 0; y < vid.height; y++)
      out.insert(out.end(), vid.buffer + y * vid.row_stride, vid.buffer + y * vid.row_stride + vid.width);
    return out;
  }
  static void FillFrame(uint8_t v) {
    for (int y = 0; y < vid.height; y++) std::memset(vid.buffer + y * vid.row_stride, v, size_t(vid.width));
  }
  static uint8_t At(int x, int y) { return vid.buffer[y * vid.row_stride + x]; }
};
