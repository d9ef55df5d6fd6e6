// The GL video driver: loads the GL library module, binds one of its
// context interfaces and the GL entry points, keeps the GL strings, the
// extension flags and the palette tables, and brackets each frame.  The
// rest of the GL renderer calls GL only through `gl` and the extension
// pointers below.  The shared video interface (VID_Setup, VID_Teardown,
// VID_LoadPalette, the menu entries) is declared in render_sw/vid.h.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>

#include "render_gl/gl_entry_list.h"

// The context interface chosen at start-up; every slot null before and
// after.
struct dosgl_backend {
  int (*DOSGL_Init)(int *width, int *height, int *bpp);  // 0 or -1
  void (*DOSGL_CloseContext)();
  void (*DOSGL_SwapBuffers)();
  void *(*DOSGL_GetProcAddress)(const char *name);  // null when unknown
  const char *(*DOSGL_APIName)();
};
extern dosgl_backend dosgl;

// The 57 bound entry points, named as GL names them.
struct gl_entry_points {
#define GL_ENTRY(result, name, params, args) result (*name) params;
  GL_ENTRY_LIST
#undef GL_ENTRY
};
extern gl_entry_points gl;

// Extension entry points (null unless their probe succeeded).
extern void (*gl_MultiTexCoord2fARB)(GLenum unit, GLfloat s, GLfloat t);
extern void (*gl_ActiveTextureARB)(GLenum unit);
extern void (*gl_ColorTableEXT)(GLenum target, GLenum internal_format, GLsizei width,
                                GLenum format, GLenum type, const GLvoid *table);

extern int gl_multitexture_available, gl_shared_palette_on, gl_is_3dfx, gl_hw_gamma_on;
extern GLenum texture_unit_0, texture_unit_1;
extern const char *gl_vendor, *gl_renderer, *gl_version, *gl_extensions;
// The resolution the context was created with; vid.width and vid.height
// hold the console (2D) size.
extern int gl_display_width, gl_display_height;

// Colours by palette index, bytes red, green, blue, alpha (entry 255 has
// alpha 0), and the nearest palette index of each 15-bit colour (bits 0-4
// red, 5-9 green, 10-14 blue).
extern uint32_t palette_rgba_table[256];
extern uint8_t palette_15to8_table[32768];

struct cvar;
// The frame set-up's depth-range trick (declared by the video start-up).
extern cvar *gl_ztrick;

// The display rectangle of the frame about to be drawn.
void GL_BeginRendering(int *x, int *y, int *width, int *height);
// Shows the frame (buffer swap).
void GL_EndRendering();

// Follows the gamma cvar with the hardware gamma when that is on.
void VID_ApplyHardwareGamma();
// 1 when a hardware gamma entry point was called.
int VID_SetGlideGamma(float f);

// The video mode text "<width>x<height>x<bpp>" (the menu shows it).
extern char gl_mode_text[256];
