// 2D drawing: the console font, pictures from gfx.wad and from .lmp files
// (through the picture cache), the console background, filled and tiled
// rectangles, the dimmed screen, the crosshair and the loading disc.  All
// of it draws palette indices straight into the frame described by vid.
#pragma once

#include <cstdint>

// A picture: width * height palette bytes follow the two words, row after
// row (the layout of gfx.wad's picture lumps and of .lmp files).  Index
// 255 is transparent for the transparent draws.
struct pic {
  int32_t width, height;
  uint8_t data[4];  // width * height bytes
};

enum { MAX_CACHED_PICS = 128, CACHED_PIC_NAME_SIZE = 64 };

// One drawing call as a recorder sees it: the operation ("Pic",
// "TransPic", "TransPicRemap", "CharCell", "Fill", "TileRect",
// "ConBackdrop", "DimScreen", "CachePic", "WadPic"), its numbers (a and b
// are the code, the size or the colour) and the picture with the name it
// was loaded by.  Pictures drawn are named by their loads, which come
// first.  Null: nothing records (the normal case).
struct draw_call {
  const char *op;
  int x, y, a, b, c;
  const struct pic *p;
  const char *name;
};
extern void (*draw_recorder)(const draw_call &call);

// Looks up "conchars", "disc" and "backtile" in gfx.wad.
void Draw_Setup();
// A picture stored in gfx.wad.
pic *Draw_WadPic(const char *name);
// A picture loaded from a file through the picture cache; the pointer is
// good until the cache next makes room, so callers keep it no longer than
// the frame.
pic *Draw_CachePic(const char *path);

// One 8 x 8 character, code 0..255, into con_buffer; characters outside
// the screen are skipped, cut at the top edge.
void Draw_CharCell(int x, int y, int code);
// The characters of text, 8 pixels apart.
void Draw_Text(int x, int y, const char *text);
// One pixel into con_buffer; pixels outside the console are skipped.
void Draw_Dot(int x, int y, int color);
// Pictures that must lie inside the frame (else fatal).
void Draw_Pic(int x, int y, const pic *p);
void Draw_TransPic(int x, int y, const pic *p);
// The rectangle (sx, sy, width, height) of a picture at (x, y); the GL
// builds' status bar draws pieces of its pictures with it.
void Draw_SubPic(int x, int y, const pic *p, int sx, int sy, int width, int height);
// The transparent draw with each other index through a 256-byte table.
void Draw_TransPicRemap(int x, int y, const pic *p, const uint8_t *translation);
// The console background over the top lines rows, with the version.
void Draw_ConBackdrop(int lines);
// The backtile pattern over a rectangle (clipped to the frame), anchored
// at the frame's top-left corner.
void Draw_TileRect(int x, int y, int width, int height);
// A solid rectangle; one outside the frame is reported and not drawn.
void Draw_Fill(int x, int y, int width, int height, int color);
// Darkens the whole frame: one pixel in four survives.
void Draw_DimScreen();
// The crosshair in the view rectangle, from the view's crosshair variables.
void Draw_AimMark();
// The loading disc in the screen's corner while a file is read, and its
// removal.
void Draw_DiscOn();
void Draw_DiscOff();
