// The GL form of the 2D drawing interface (render_sw/draw.h): every element
// is a textured quad in an orthographic projection whose units are console
// pixels.  A picture keeps its width and height; behind them the GL build
// keeps the texture and its rectangle in that texture.
#pragma once

#include <cstdint>

#include "render_sw/draw.h"

struct pic_gldata {
  int32_t texnum;
  float sl, tl, sh, th;
};
// The GL view of a picture: the same two words, then its texture.
struct gl_pic {
  int32_t width, height;
  pic_gldata gl;
};
inline const pic_gldata &PicGL(const pic *p) { return reinterpret_cast<const gl_pic *>(p)->gl; }

constexpr int MENUPLYR_BYTES = 4096;
extern uint8_t menuplyr_pixels[MENUPLYR_BYTES];
extern int char_texture, crosshair_texture, player_preview_texture;

// A picture at the given opacity (the alpha test off, blending on).
void Draw_BlendPic(int x, int y, const pic *p, float alpha);
// The projection, viewport and state of the 2D layers.
void GL_Setup2D();
// The crosshair of the view rectangle (crosshair 2: the dotted cross).
void Draw_Crosshair();
