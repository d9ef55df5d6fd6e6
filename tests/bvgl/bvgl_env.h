// The internet client started in process as its host starts it, with its
// video on the GL library module (display headless), 2D drawing, screen and
// renderer, on a copy of the generated game directory.  Uploads can be
// watched through a recorder put in front of glTexImage2D.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bvclient/client.h"
#include "core/cvar.h"
#include "core/dxe.h"
#include "core/files.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/wad.h"
#include "client/menu.h"
#include "client/sbar.h"
#include "render_gl/gl_draw.h"
#include "render_gl/gl_render.h"
#include "render_gl/gl_texture.h"
#include "render_gl/gl_vid.h"
#include "render_sw/render.h"
#include "render_sw/screen.h"
#include "support/bv_client_start.h"
#include "support/game_copy.h"
#include "support/settings.h"

struct upload {
  int internal_format, width, height;
  std::vector<uint32_t> rgba;
};

inline std::vector<upload> &Uploads() {
  static std::vector<upload> uploads;
  return uploads;
}

inline void (*real_tex_image)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const GLvoid *);

inline void RecordTexImage(GLenum target, GLint level, GLint internal_format, GLsizei width, GLsizei height,
                           GLint border, GLenum format, GLenum type, const GLvoid *pixels) {
  upload u{internal_format, width, height, {}};
  if (format == GL_RGBA && pixels) {
    const auto *p = static_cast<const uint32_t *>(pixels);
    u.rgba.assign(p, p + size_t(width) * size_t(height));
  }
  Uploads().push_back(u);
  real_tex_image(target, level, internal_format, width, height, border, format, type, pixels);
}

// Started once per process; each test leaves the client idle again.
inline void StartBvGL() {
  static bool started;
  if (started) return;
  started = true;
  static ScopedSetting display{"DISPLAY", "headless"};
  namespace fs = std::filesystem;
  fs::path base = fs::temp_directory_path() / ("bvgl_test_" + std::to_string(getpid()));
  fs::remove_all(base);
  fs::create_directories(base / "bv");
  CopyGameDirectory(GAMEDATA_DIR, base / "kv1");
  // The program loads gl.dxe from its working directory.
  fs::copy_file(GL_DXE_PATH, base / "gl.dxe");
  ASSERT_EQ(0, chdir(base.c_str()));
  StartBvClientOn(base.string(), false);
  sys_dedicated = 0;  // this client has a display
  host_initialized = 0;  // its video, drawing, screen and renderer start now
  DXE_Startup();
  W_LoadWadFile("gfx.wad");
  static uint8_t palette[768];
  std::memcpy(palette, COM_LoadFile("gfx/palette.lmp", LOAD_HUNK), sizeof palette);
  host_basepal = palette;
  host_colormap = COM_LoadFile("gfx/colormap.lmp", LOAD_HUNK);
  VID_Setup(host_basepal);
  Draw_Setup();
  SCR_Setup();
  R_Setup();
  Menu_Startup();
  Sbar_Startup();
  host_initialized = 1;
  real_tex_image = gl.glTexImage2D;
  gl.glTexImage2D = RecordTexImage;
}
