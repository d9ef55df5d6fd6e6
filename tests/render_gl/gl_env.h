// The GL video driver started as the host starts it, on a game tree of the
// test's own (a font whose cells are told apart, a striped backtile, a
// console background), with the GL library module from the build tree and
// the stand-in's display headless.  Uploads can be watched through a
// recorder put in front of glTexImage2D.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/cvar.h"
#include "core/dxe.h"
#include "core/host.h"
#include "core/wad.h"
#include "platform/host/display.h"
#include "render_gl/gl_draw.h"
#include "render_gl/gl_texture.h"
#include "render_gl/gl_vid.h"
#include "render_sw/vid.h"
#include "support/files_fixture.h"
#include "support/settings.h"
#include "support/traps.h"

// Palette index i is (i, 255 - i, i / 2): every index a colour of its own.
inline void TestPalette(uint8_t palette[768]) {
  for (int i = 0; i < 256; i++) {
    palette[i * 3] = uint8_t(i);
    palette[i * 3 + 1] = uint8_t(255 - i);
    palette[i * 3 + 2] = uint8_t(i / 2);
  }
}

inline uint8_t *TestColormap() {
  static uint8_t colormap[16385];
  for (int row = 0; row < 64; row++)
    for (int i = 0; i < 256; i++) colormap[row * 256 + i] = uint8_t(i);
  return colormap;
}

// Font cell c: colour 1 + c everywhere but the top-left pixel (transparent).
inline Bytes GlyphSheet() {
  Bytes sheet(128 * 128);
  for (int c = 0; c < 256; c++)
    for (int r = 0; r < 8; r++)
      for (int x = 0; x < 8; x++)
        sheet[(c >> 4) * 1024 + r * 128 + (c & 15) * 8 + x] = r == 0 && x == 0 ? 0 : uint8_t(1 + c % 250);
  return sheet;
}

template <typename F>
Bytes PatternPic(int w, int h, F f) {
  Bytes b = PicBytes(w, h, 0);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) b[8 + size_t(y) * size_t(w) + size_t(x)] = uint8_t(f(x, y));
  return b;
}

// One level a texture upload gave GL.
struct upload {
  int level, internal_format, width, height;
  GLenum format;
  std::vector<uint8_t> texels;  // 4 bytes a texel for RGBA, else 1
};

class GLTest : public FileTree {
 protected:
  ScopedSetting display{"DISPLAY", "headless"};
  uint8_t palette[768];
  std::vector<std::string> args;  // more command-line words, set before SetUp
  std::vector<WadLump> extra_lumps;
  // Variables set before the video start-up.
  std::vector<std::pair<const char *, const char *>> early_cvars;
  std::string library = GL_DXE_PATH;
  // What the console printed from the video start-up on.
  std::optional<ConsoleCapture> startup_console;

  static std::vector<upload> &Uploads() {
    static std::vector<upload> uploads;
    return uploads;
  }
  static void (*&RealTexImage())(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                                 const GLvoid *) {
    static void (*real)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                        const GLvoid *);
    return real;
  }
  static void RecordTexImage(GLenum target, GLint level, GLint internal_format, GLsizei width,
                             GLsizei height, GLint border, GLenum format, GLenum type,
                             const GLvoid *pixels) {
    size_t bytes = size_t(width) * size_t(height) * (format == GL_RGBA ? 4 : 1);
    const auto *p = static_cast<const uint8_t *>(pixels);
    Uploads().push_back({level, internal_format, width, height, format,
                         std::vector<uint8_t>(p, p + bytes)});
    RealTexImage()(target, level, internal_format, width, height, border, format, type, pixels);
  }

  void SetUp() override {
    FreshMemory();
    FileTree::SetUp();
    cls.state = ca_offline;
    host_colormap = TestColormap();
    TestPalette(palette);
    host_basepal = palette;
    std::vector<WadLump> lumps = {
        {"conchars", WAD_TYPE_RAW, GlyphSheet()},
        {"disc", WAD_TYPE_PIC, PatternPic(24, 24, [](int, int) { return 200; })},
        {"backtile", WAD_TYPE_PIC, PatternPic(64, 64, [](int x, int) { return x < 32 ? 10 : 20; })}};
    lumps.insert(lumps.end(), extra_lumps.begin(), extra_lumps.end());
    Write("kv1/gfx.wad", WadBytes(lumps));
    Write("kv1/gfx/conback.lmp", PatternPic(320, 200, [](int, int) { return 40; }));
    std::vector<std::string> words = {"-gllibrary", library};
    words.insert(words.end(), args.begin(), args.end());
    Start(words);
    W_LoadWadFile("gfx.wad");
    DXE_Startup();  // the program's export table, as the system start-up makes it
    Cvar_Declare("gamma", "1", 0);
    for (const auto &c : early_cvars) {
      Cvar_Declare(c.first, c.second, 0);
      Cvar_Assign(c.first, c.second);
    }
    startup_console.emplace();
    VID_Setup(palette);
    Draw_Setup();
    RealTexImage() = gl.glTexImage2D;
    gl.glTexImage2D = RecordTexImage;
    Uploads().clear();
  }

  void TearDown() override {
    gl.glTexImage2D = RealTexImage();
    VID_Teardown();
    FileTree::TearDown();
  }

  // The frame as the display shows it after a buffer swap.
  static const pc_frame &Swap() {
    GL_EndRendering();
    return host_display_last();
  }
  // Display pixel (x, y), rows from the top, as red, green, blue.
  static std::vector<int> At(const pc_frame &f, int x, int y) {
    const uint8_t *p = &f.rgb[(size_t(y) * size_t(f.width) + size_t(x)) * 3];
    return {p[0], p[1], p[2]};
  }
  // The colour palette index i shows as.
  std::vector<int> Color(int i) const { return {palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2]}; }
  // A clear frame with the 2D projection set.
  static void Begin2D() {
    gl.glClearColor(0, 0, 0, 0);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    GL_Setup2D();
  }
};
