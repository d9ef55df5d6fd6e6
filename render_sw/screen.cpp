// The screen update: view size, the console slide, the 3D view, the 2D
// overlays and the present of what changed; the loading plaque, the
// yes/no question, the view-size commands and PCX screenshots.
#include "render_sw/screen.h"

#include <cmath>
#include <cstring>
#include <ctime>

#include "client/menu.h"
#include "client/sbar.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/fconv.h"
#include "core/files.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/sys.h"
#include "core/zone.h"
#include "render_sw/draw.h"
#include "render_sw/r_client.h"
#include "render_sw/render.h"
#include "sound/sound.h"
#if ENGINE_GL
#include "render_gl/gl_draw.h"
#include "render_gl/gl_vid.h"
#endif
#if ENGINE_BVDOS
#include "render_gl/gl_bv.h"
#include "render_gl/gl_render.h"
#endif

// A frame refits the view if a setting changed, moves the console, has the 3D view drawn, lays the
// 2D overlays over it and presents the smallest of three rectangles that covers the changes; the
// GL build has its own sequence in GLComposeFrame. What lasts between frames sits in S and the
// scr_ globals, and some counters there are compared with vid.page_count so that flipped pages get
// their repaint. Other code asks for work by setting vid.recalc_view or zeroing scr_full_update.
// SCR_Setup must come first: frames return early until S.initialized is set.
int32_t scr_loading_block;
pixelrect scr_vrect;
int32_t scr_sbar_lines;
int32_t scr_copy_everything;
int32_t scr_full_update;
float scr_con_current;
float scr_centertime_off;
int32_t scr_framecount;

namespace {
enum { CENTER_TEXT_SIZE = 1024, CENTER_LINE_MAX = 40 };

// Reset as a whole by SCR_Setup. dialog_text is only borrowed from the caller of SCR_AskYesNo and
// is read while drawing_dialog is set.
struct screen_state {
  bool initialized;
  bool copy_top;
  float con_target;
  int clear_console, clear_notify;
  float old_viewsize, old_fov, old_lcd_x;
  char center_text[CENTER_TEXT_SIZE];
  int center_lines;
  double center_start;
  // erase_center counts the frames since a centre message was last drawn; erase_lines holds the
  // tallest message not yet wiped.
  int erase_center, erase_lines;
  bool drawing_loading;
  double loading_start;
  bool drawing_dialog;
  const char *dialog_text;
  double fps_time;
  int fps_frames;
  float fps_value;
  int slow_frames;
  const pic *ram, *net, *turtle;
  pixelrect present;
};
screen_state S;

cvar *scr_viewsize, *scr_fov, *scr_conspeed, *scr_centertime, *scr_showram, *scr_showturtle,
    *scr_showpause, *scr_printspeed, *scr_show_fps, *scr_show_time, *scr_show_uptime;
#if ENGINE_GL
cvar *gl_triplebuffer;
#endif
#if ENGINE_BVDOS
cvar *scr_allowsnap, *scr_show_ping, *cl_sbar;
float old_sbar = -1;
double last_ping_request;
#endif

bool KeysToGame() { return key_dest == key_game; }

#if ENGINE_BVDOS
constexpr int kRightMargin = 44;  // clear of the status bar's own right-hand texts
#else
constexpr int kRightMargin = 16;
#endif

// Right-aligned text at row y.
void PutRight(int y, const char *text) {
  // Characters are 8 pixels wide: 8 of them on a 320-pixel screen with a margin of 16 start at 320
  // - 64 - 16 = 240.
  Draw_Text(vid.width - 8 * int(std::strlen(text)) - kRightMargin, y, text);
}

// Lines of at most 40 characters, each centred, from y on, 8 pixels apart;
// at most count characters in all.
void PutCenteredLines(const char *text, int y, int count) {
  // Each round measures up to 40 characters and centres them: 10 characters on a 320-pixel screen
  // start at (320 - 80) / 2 = 120. A count that runs out ends the drawing in mid-line, which is
  // how PutCenterText types a message out.
  const char *start = text;
  for (;;) {
    int length = 0;
    while (length < CENTER_LINE_MAX && start[length] && start[length] != '\n') length++;
    int x = (vid.width - length * 8) / 2;
    for (int j = 0; j < length; j++, x += 8) {
      if (count-- <= 0) return;
      Draw_CharCell(x, y, static_cast<uint8_t>(start[j]));
    }
    // What a line holds beyond 40 characters is skipped here, not wrapped, and an empty line still
    // takes its 8 pixels.
    y += 8;
    while (*start && *start != '\n') start++;
    if (!*start) return;
    start++;
  }
}

// The row where PutCenterText draws and EraseCenterText wipes. Up to 4 lines start at 35% of the
// height, row 70 of 200; longer texts start at row 48 to leave more room below.
int CenterTop() { return S.center_lines <= 4 ? Float_TruncToInt(vid.height * 0.35) : 48; }

// --- the view and the console --------------------------------------------
#if !ENGINE_GL
void RecalcView() {
  vid.recalc_view = 0;
  // The border may have moved, so the background is tiled again, beginning in this same frame:
  // SCR_ComposeFrame tests the counter after this call.
  scr_full_update = 0;
  Sbar_MarkDirty();
  if (scr_viewsize->number < 30) Cvar_Assign("viewsize", "30");
  if (scr_viewsize->number > 120) Cvar_Assign("viewsize", "120");
  if (scr_fov->number < 10) Cvar_Assign("fov", "10");
  if (scr_fov->number > 170) Cvar_Assign("fov", "170");
  // Sizes above 100 do not widen the view, as R_FitViewRect caps them; they only shorten the
  // status bar, to 24 lines from 110 and to none from 120. An intermission counts as 120.
  float size = cl.intermission ? 120 : scr_viewsize->number;
  scr_sbar_lines = size >= 120 ? 0 : size >= 110 ? 24 : 48;
  pixelrect full{0, 0, vid.width, vid.height, nullptr};
  R_FitViewRect(full, &scr_vrect, scr_sbar_lines);
  r_viewdef.vrect = scr_vrect;
  r_viewdef.fov_x = scr_fov->number;
  // The vertical angle depends on the fitted rectangle, so this has to follow R_FitViewRect.
  r_viewdef.fov_y = SCR_VerticalFov(r_viewdef.fov_x, float(r_viewdef.vrect.width),
                                    float(r_viewdef.vrect.height));
  R_SetViewGeometry(full, scr_sbar_lines, vid.aspect);
  // After a change to a lower screen the console must not reach past the bottom.
  if (scr_con_current > vid.height) scr_con_current = float(vid.height);
}
#endif

// Moves scr_con_current towards its target by speed times frame time, then tiles what the console
// uncovers. It runs before the view is drawn, so the tiles stay visible only outside the view.
void SlideConsole() {
  Con_ResizeBuffers();
  if (S.drawing_loading) return;
  if (CL_WorldModel() && CL_ViewActive()) {
    S.con_target = key_dest == key_console ? float(vid.height / 2) : 0;
  } else {
    // Without a world to show, the console fills the screen at once instead of sliding.
    S.con_target = scr_con_current = float(vid.height);
  }
  // At a speed of 1000, a frame of 0.02 seconds moves it 20 pixels; the tests below stop it at the
  // target, so a long frame cannot overshoot.
  float step = float(scr_conspeed->number * host_delta);
  if (S.con_target < scr_con_current) {
    scr_con_current -= step;
    if (scr_con_current < S.con_target) scr_con_current = S.con_target;
  } else if (S.con_target > scr_con_current) {
    scr_con_current += step;
    if (scr_con_current > S.con_target) scr_con_current = S.con_target;
  }
  // In GL the whole screen is drawn every frame: nothing to tile.
  if (S.clear_console++ < vid.page_count) {
    // PutConsole zeroes clear_console while the console shows, so this branch runs then and for
    // vid.page_count frames after. Fewer would leave remains of the console on a flipped page.
    S.copy_top = true;
#if !ENGINE_GL
    int top = Float_TruncToInt(scr_con_current);
    Draw_TileRect(0, top, vid.width, vid.height - top);
#endif
    Sbar_MarkDirty();
  } else if (S.clear_notify++ < vid.page_count) {
    S.copy_top = true;
#if !ENGINE_GL
    Draw_TileRect(0, 0, vid.width, con_notify_bottom);
#endif
  } else {
    con_notify_bottom = 0;
  }
}

void PutConsole() {
  if (scr_con_current != 0) {
    // The console can cover the border and the status bar, which lie outside the smaller
    // rectangles, so the whole screen is presented.
    scr_copy_everything = 1;
    Con_DrawPanel(Float_TruncToInt(scr_con_current));
    S.clear_console = 0;
  } else if (key_dest == key_game || key_dest == key_message) {
    Con_DrawRecentLines();
  }
}

// --- centre messages ------------------------------------------------------
void PutCenterText() {
  int shown = 9999;
  // An intermission text appears letter by letter: at 8 characters a second, 2.5 seconds show the
  // first 20. Otherwise 9999 exceeds what center_text can hold, so nothing is held back.
  if (cl.intermission) shown = Float_TruncToInt((cl.time - S.center_start) * scr_printspeed->number);
  S.erase_center = 0;
  PutCenteredLines(S.center_text, CenterTop(), shown);
}

void CheckCenterText() {
  // Set even when no message shows. Since the ordinary branch of Overlays always comes through
  // here, such frames present at least everything above the status bar.
  S.copy_top = true;
  // Keeps the maximum, so that a short message following a tall one does not leave the tall one's
  // lower lines behind.
  if (S.center_lines > S.erase_lines) S.erase_lines = S.center_lines;
  // The time runs on while a menu or the console hides the message. In an intermission its end is
  // ignored.
  scr_centertime_off -= float(host_delta);
  if (scr_centertime_off <= 0 && !cl.intermission) return;
  if (!KeysToGame()) return;
  PutCenterText();
}

#if !ENGINE_GL  // GL redraws the whole screen: nothing to erase
void EraseCenterText() {
  // PutCenterText sets the count to 0, so the tiling goes on for vid.page_count + 1 frames after
  // the last drawing: with 2 pages the counts 0, 1 and 2 tile, and 3 ends it.
  if (S.erase_center++ > vid.page_count) {
    S.erase_lines = 0;
    return;
  }
  S.copy_top = true;
  Draw_TileRect(0, CenterTop(), vid.width, 8 * S.erase_lines);
}
#endif

// --- overlays -------------------------------------------------------------
void PutRamIcon() {
#if !ENGINE_GL  // the GL renderer has no surface cache to thrash
  if (scr_showram->number != 0 && r_cache_thrash)
    Draw_Pic(scr_vrect.x + 32, scr_vrect.y, S.ram);
#endif
}

void PutTurtleIcon() {
  if (scr_showturtle->number == 0) return;
  // One frame faster than 0.1 seconds starts the count again, so the icon needs three slow frames
  // in a row.
  if (host_delta < 0.1) {
    S.slow_frames = 0;
    return;
  }
  if (++S.slow_frames < 3) return;
  Draw_Pic(scr_vrect.x, scr_vrect.y, S.turtle);
}

void PutNetIcon() {
#if ENGINE_BVDOS
  // Too many packets sent that the server has not acknowledged.
  if (cls.netchan.outgoing_sequence - cls.netchan.incoming_acknowledged <= 62 || cls.demoplayback) return;
#else
  if (host_realclock - cl.last_received_message < 0.3 || cls.demoplayback) return;
#endif
  // The turtle, ram and net icons sit at 0, 32 and 64 pixels from the view's left edge, so they
  // can show side by side.
  Draw_Pic(scr_vrect.x + 64, scr_vrect.y, S.net);
}

void PutPlaque(const char *name) {
  const pic *p = Draw_CachePic(name);
  // Centred above a full status bar of 48 lines, whatever scr_sbar_lines is at the moment.
  Draw_Pic((vid.width - p->width) / 2, (vid.height - 48 - p->height) / 2, p);
}

void PutPausePic() {
  if (scr_showpause->number != 0 && cl.paused) PutPlaque("gfx/pause.lmp");
}

void PutFramerate() {
  if (scr_show_fps->number == 0) return;
  double elapsed = host_realclock - S.fps_time;
  // The value is an average over at least a second and stands until the next sample: 30 frames in
  // 1 second give 30.0. Nothing is sampled while the cvar is 0, so the first value after switching
  // it on covers all the time since the last sample.
  if (elapsed >= 1) {
    S.fps_value = float((host_frame_number - S.fps_frames) / elapsed);
    S.fps_frames = host_frame_number;
    S.fps_time = host_realclock;
  }
  char text[12];
  Com_sprintf(text, sizeof text, "%3.1f FPS", S.fps_value);
  // The corner texts are stacked upwards from the status bar, 8 pixels each: frame rate, clock,
  // uptime, and the ping where it is built in. A new one needs a row of its own.
  PutRight(vid.height - scr_sbar_lines - 8, text);
}

void PutClock() {
  if (scr_show_time->number == 0) return;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  const char *format = scr_show_time->number == 1 ? "%H:%M:%S %p" : "%I:%M:%S %p";
  // A result of 0 means that text holds nothing usable, so the clock is left out for this frame.
  if (!std::strftime(text, sizeof text, format, &local)) return;
  PutRight(vid.height - scr_sbar_lines - 16, text);
}

void PutUptime() {
  if (scr_show_uptime->number == 0) return;
  double t = scr_show_uptime->number == 1 ? cl.time : host_realclock;
  int minutes = Float_TruncToInt(t / 60);
  int seconds = Float_TruncToInt(t - 60.0 * minutes);
  char text[32];
  // The tens and units of the seconds are printed apart to keep a leading zero: 65 seconds become
  // minute 1, digits 0 and 5, shown as 1:05.
  Com_sprintf(text, sizeof text, "%3i:%i%i", minutes, seconds / 10, seconds % 10);
  PutRight(vid.height - scr_sbar_lines - 24, text);
}

#if ENGINE_BVDOS
// The own ping, asked of the server at most every 2 seconds.
void PutPing() {
  if (scr_show_ping->number == 0 || cls.state != ca_active) return;
  if (host_realclock - last_ping_request > 2) {
    last_ping_request = host_realclock;
    MSG_PutByte(&cls.netchan.message, clc_textcmd);
    SZ_AppendText(&cls.netchan.message, "pings");
  }
  // The number is checked before it indexes the players; one out of range shows a ping of 0.
  int ping = cl.playernum >= 0 && cl.playernum < MAX_CLIENTS ? cl.players[cl.playernum].ping : 0;
  if (ping > 999) ping = 999;
  char text[5];
  Com_sprintf(text, sizeof text, "%i", ping);
  Draw_Text(vid.width - 8 * int(std::strlen(text)) - kRightMargin, vid.height - scr_sbar_lines - 32, text);
}
#endif

// Picks one set of overlays, the first that applies. The question and the loading plaque win over
// an intermission, and an intermission gives way to the last branch when keys go to the console or
// a menu, so that these can still be drawn.
void Overlays() {
  if (S.drawing_dialog) {
    Sbar_Render();
    Draw_DimScreen();
    // The count 1 << 30 is in effect no limit: the question appears whole.
    PutCenteredLines(S.dialog_text, Float_TruncToInt(vid.height * 0.35), 1 << 30);
    scr_copy_everything = 1;
  } else if (S.drawing_loading) {
    PutPlaque("gfx/loading.lmp");
    Sbar_Render();
  } else if (cl.intermission == 1 && KeysToGame()) {
    Sbar_DrawIntermission();
  } else if (cl.intermission == 2 && KeysToGame()) {
    Sbar_DrawFinale();
    CheckCenterText();
#if !ENGINE_GL
  } else if (cl.intermission == 3 && KeysToGame()) {
    CheckCenterText();
#endif
  } else {
#if ENGINE_GL
    if (Cvar_FloatByName("crosshair") != 0) Draw_Crosshair();
#endif
    PutRamIcon();
    PutNetIcon();
    PutTurtleIcon();
    PutPausePic();
    CheckCenterText();
    // With the console over the whole screen these texts would only be covered again.
    if (scr_con_current < vid.height) {
      PutUptime();
      PutClock();
      PutFramerate();
#if ENGINE_BVDOS
      PutPing();
#endif
    }
    // The order is the stacking: the console covers the status bar, and the menu lies over both.
    Sbar_Render();
    PutConsole();
    Menu_DrawActive();
  }
}

#if ENGINE_GL
// --- the GL frame ---------------------------------------------------------
pixelrect gl_display;

// The view rectangle for viewsize and the intermission, the status bar's
// lines and the fields of view.
void GLRecalcView() {
  vid.recalc_view = 0;
  Sbar_MarkDirty();
  if (scr_viewsize->number < 30) Cvar_Assign("viewsize", "30");
  if (scr_viewsize->number > 120) Cvar_Assign("viewsize", "120");
  if (scr_fov->number < 10) Cvar_Assign("fov", "10");
  if (scr_fov->number > 170) Cvar_Assign("fov", "170");
  float size = scr_viewsize->number;
  bool full = size >= 100 || cl.intermission;
  scr_sbar_lines = size >= 120 || cl.intermission ? 0 : size >= 110 ? 24 : 48;
  // A view wider than the console is never wanted: the size counts up to 100.
  float factor = (full ? 100 : size) / 100;
  pixelrect &r = r_viewdef.vrect;
  r.width = int(float(vid.width) * factor);
  if (r.width < 96) {
    factor = 96.0f / float(r.width > 0 ? r.width : 1);
    r.width = 96;
  }
  r.height = int(float(vid.height) * factor);
#if ENGINE_BVDOS
  // Without cl_sbar the status bar lies over a full-height view.
  int room = full && cl_sbar && cl_sbar->number == 0 ? vid.height : vid.height - scr_sbar_lines;
  if (r.height > room) r.height = room;
#else
  if (r.height > vid.height - scr_sbar_lines) r.height = vid.height - scr_sbar_lines;
#endif
  if (r.height > vid.height) r.height = vid.height;
  r.x = (vid.width - r.width) / 2;
  // From size 100 the view starts at the top edge; a smaller one is centred in the space above the
  // status bar.
  r.y = full ? 0 : (vid.height - scr_sbar_lines - r.height) / 2;
  r.next = nullptr;
  r_viewdef.fov_x = scr_fov->number;
  r_viewdef.fov_y = SCR_VerticalFov(r_viewdef.fov_x, float(r.width), float(r.height));
  // TileBorder and the icons read scr_vrect, so it must match the rectangle the 3D view uses.
  scr_vrect = r;
}

// The area around the 3D view, above the status bar, with the backtile.
void TileBorder() {
  const pixelrect &r = scr_vrect;
  int w = vid.width, h = vid.height, lines = scr_sbar_lines;
  if (r.x > 0) {
    Draw_TileRect(0, 0, r.x, h - lines);
    Draw_TileRect(r.x + r.width, 0, w - (r.x + r.width), h - lines);
  }
  // The side strips above run the full height, so these need only the view's width. On a 320 x 240
  // console, viewsize 50 gives a 160 x 120 view at 80, 36: two strips of 80 x 192, then two of 160
  // x 36.
  if (r.y > 0) {
    Draw_TileRect(r.x, 0, r.width, r.y);
    Draw_TileRect(r.x, r.y + r.height, r.width, h - lines - (r.y + r.height));
  }
}

// The display as a 24-bit TGA file in the game directory (rows from the
// bottom up, as GL reads them).
bool SCR_WriteTGA(const char *name) {
  enum { TGA_HEADER = 18 };
  // The display as the frames are drawn, also before the first frame.
  GL_BeginRendering(&gl_display.x, &gl_display.y, &gl_display.width, &gl_display.height);
  int w = gl_display.width, h = gl_display.height;
  // Three bytes a pixel after the header: 640 x 480 needs 18 + 921600 = 921618 bytes.
  int size = TGA_HEADER + w * h * 3;
  auto *block = static_cast<uint8_t *>(Hunk_ScratchAlloc(size));
  if (!block) {
    Con_PlainMessage("SCR_ScreenShot_f: not enough memory\n");
    return false;
  }
  std::memset(block, 0, TGA_HEADER);
  // Type 2 is uncompressed true colour; the sizes below are stored low byte first.
  block[2] = 2;
  block[12] = uint8_t(w);
  block[13] = uint8_t(w >> 8);
  block[14] = uint8_t(h);
  block[15] = uint8_t(h >> 8);
  block[16] = 24;
  // Rows are packed: a width whose rows are not a multiple of 4 bytes
  // would otherwise be padded past the buffer.
  gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
  gl.glReadPixels(gl_display.x, gl_display.y, w, h, GL_RGB, GL_UNSIGNED_BYTE, block + TGA_HEADER);
  // Back to 4, GL's default, for later reads.
  gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
  // GL delivers red, green, blue, but TGA stores blue first, so the outer bytes of each pixel
  // change places.
  for (uint8_t *p = block + TGA_HEADER; p < block + size; p += 3) std::swap(p[0], p[2]);
  COM_WriteFile(name, block, size);
  return true;
}

void GLComposeFrame() {
  // SCR_LoadingBegin stops the updates and SCR_LoadingEnd allows them again; should that not come
  // within 60 seconds, the screen frees itself here.
  if (scr_loading_block) {
    if (host_realclock - S.loading_start <= 60) return;
    scr_loading_block = 0;
    Con_PlainMessage("load failed.\n");
  }
  if (CL_ServerOnly() || !S.initialized || !con_initialized) return;
  // With gl_triplebuffer at 0 or 1 this gives 2 or 3 pages, the number of frames for which
  // SlideConsole repeats its clearing.
  vid.page_count = 2 + gl_triplebuffer->integer;
  GL_BeginRendering(&gl_display.x, &gl_display.y, &gl_display.width, &gl_display.height);
  if (scr_viewsize->number != S.old_viewsize || scr_fov->number != S.old_fov) {
    S.old_viewsize = scr_viewsize->number;
    S.old_fov = scr_fov->number;
    vid.recalc_view = 1;
  }
#if ENGINE_BVDOS
  // SCR_Setup leaves the pointer null, so the lookup is repeated each frame until the cvar exists.
  if (!cl_sbar) cl_sbar = Cvar_Lookup("cl_sbar");
  if (cl_sbar && cl_sbar->number != old_sbar) {
    old_sbar = cl_sbar->number;
    vid.recalc_view = 1;
  }
#endif
  if (vid.recalc_view) GLRecalcView();
  SlideConsole();
  V_ComposeView();
  GL_Setup2D();
  TileBorder();
#if ENGINE_BVDOS
  if (r_netgraph->number) R_DrawNetGraph();
#endif
  Overlays();
  V_RefreshPalette();
  GL_EndRendering();
}
#endif

// --- commands -------------------------------------------------------------
void EnlargeView_f() {
#if !ENGINE_GL  // GL: the next screen update brings it back to 120
  if (scr_viewsize->number >= 120) return;
#endif
  Cvar_AssignNumber("viewsize", scr_viewsize->number + 10);
  vid.recalc_view = 1;
}

void ShrinkView_f() {
  // There is no lower limit here: from 30 this gives 20, and the recalculation in the next frame
  // raises it to 30 again.
  Cvar_AssignNumber("viewsize", scr_viewsize->number - 10);
  vid.recalc_view = 1;
}

#if ENGINE_GL
constexpr const char *kShotName = "brelk%02d.tga";
#else
constexpr const char *kShotName = "brelk%02d.pcx";
#endif

void ScreenShot_f() {
  char name[16], path[FS_PATH_SIZE];
  int i = 0;
  for (; i < 100; i++) {
    Com_sprintf(name, sizeof name, kShotName, i);
    // A path that does not fit counts as taken; if none fits, the loop ends at 100 like a full set
    // of numbers.
    if (Com_sprintf(path, sizeof path, "%s/%s", game_dir, name) >= int(sizeof path)) continue;
    // A time of -1 means there is no such file, so the first gap in the numbering is used and no
    // earlier picture is overwritten.
    if (Sys_ModifiedTime(path) == -1) break;
  }
  if (i == 100) {
    Con_PlainMessage("SCR_ScreenShot_f: Couldn't create a PCX file\n");
    return;
  }
  // A write the file system refused has been reported already.
#if ENGINE_GL
  if (SCR_WriteTGA(name) && Sys_ModifiedTime(path) != -1)
#else
  // With flipped pages the frame buffer is the next page to be drawn;
  // the picture is the page last shown (in banked modes the two are the
  // same window).
  const uint8_t *pixels = vid.page_count > 1 && vid.direct ? vid.direct : vid.buffer;
  if (SCR_WritePCX(name, pixels, vid.width, vid.height, vid.row_stride, host_basepal) &&
      Sys_ModifiedTime(path) != -1)
#endif
    Con_PlainMessage("Wrote %s\n", name);
}

// Waits a moment for a key: the machine notices time passing when its
// clock is read, and that is when the window's keys come in.
void WaitForKeys() {
  Sys_WaitMs(5);
  Sys_Seconds();
}
}  // namespace

void SCR_Setup() {
  scr_viewsize = Cvar_Declare("viewsize", "100", CVF_CONFIG);
  scr_fov = Cvar_Declare("fov", "90", 0);
#if ENGINE_BVDOS
  scr_conspeed = Cvar_Declare("scr_conspeed", "300", 0);
#elif ENGINE_GL
  scr_conspeed = Cvar_Declare("scr_conspeed", "300", 0);
  gl_triplebuffer = Cvar_Declare("gl_triplebuffer", "1", CVF_CONFIG);
#else
  scr_conspeed = Cvar_Declare("scr_conspeed", "1000", 0);
#endif
  scr_centertime = Cvar_Declare("scr_centertime", "2", 0);
  scr_showram = Cvar_Declare("showram", "1", 0);
  scr_showturtle = Cvar_Declare("showturtle", "0", 0);
  scr_showpause = Cvar_Declare("showpause", "1", 0);
  scr_printspeed = Cvar_Declare("scr_printspeed", "8", 0);
#if ENGINE_BVDOS
  scr_allowsnap = Cvar_Declare("scr_allowsnap", "1", 0);
  gl_triplebuffer = Cvar_Declare("gl_triplebuffer", "1", CVF_CONFIG);
#endif
  scr_show_fps = Cvar_Declare("show_fps", "0", CVF_CONFIG);
  scr_show_fps->description = "Show framerate measured in Frames Per Second.";
  scr_show_time = Cvar_Declare("show_time", "0", CVF_CONFIG);
  scr_show_time->description = "Show current time in the HUD.  1 for military.  2 for AM/PM.";
  scr_show_uptime = Cvar_Declare("show_uptime", "0", CVF_CONFIG);
  scr_show_uptime->description = "Show uptime.";
#if ENGINE_BVDOS
  scr_show_ping = Cvar_Declare("show_ping", "0", CVF_CONFIG);
  cl_sbar = nullptr;
  old_sbar = -1;
  last_ping_request = 0;
#endif
  Cmd_AddCommand("screenshot", ScreenShot_f);
#if ENGINE_BVDOS
  Cmd_AddCommand("snap", SCR_Snap_f);
#endif
  Cmd_AddCommand("sizeup", EnlargeView_f);
  Cmd_AddCommand("sizedown", ShrinkView_f);
  S = screen_state{};
  // No usual setting is -1, so the first frame sees a change and works out the view rectangle.
  S.old_viewsize = S.old_fov = S.old_lcd_x = -1;
  scr_con_current = 0;
  scr_full_update = 0;
  scr_loading_block = 0;
  S.ram = Draw_WadPic("ram");
  S.net = Draw_WadPic("net");
  S.turtle = Draw_WadPic("turtle");
  // Comes last because frames may draw from here on, and they need the cvars and pictures above.
  S.initialized = true;
}

void SCR_ComposeFrame() {
  S.copy_top = false;
  scr_copy_everything = 0;
#if ENGINE_GL
  GLComposeFrame();
#else
  if (scr_loading_block) {
    if (host_realclock - S.loading_start <= 60) return;
    scr_loading_block = 0;
    Con_PlainMessage("load failed.\n");
  }
  if (CL_ServerOnly() || !S.initialized || !con_initialized) return;

  float lcd_x = Cvar_FloatByName("lcd_x");
  if (scr_viewsize->number != S.old_viewsize || scr_fov->number != S.old_fov ||
      lcd_x != S.old_lcd_x) {
    // The values are noted before RecalcView clamps them. A viewsize of 130 is noted as 130 and
    // set to 120, so the next frame sees a difference and recalculates once more.
    S.old_viewsize = scr_viewsize->number;
    S.old_fov = scr_fov->number;
    S.old_lcd_x = lcd_x;
    vid.recalc_view = 1;
  }
  if (vid.recalc_view) RecalcView();
  // With 2 pages the counts 0 and 1 tile the screen, one frame for each page. This must precede
  // the view and the overlays, which are drawn over the tiles.
  if (scr_full_update++ < vid.page_count) {
    scr_copy_everything = 1;
    Draw_TileRect(0, 0, vid.width, vid.height);
    Sbar_MarkDirty();
  }
  SlideConsole();
  EraseCenterText();
  V_ComposeView();
  Overlays();
  V_RefreshPalette();

  // The view alone is the least that is presented; copy_top widens it to everything above the
  // status bar, and scr_copy_everything to the whole screen.
  S.present = scr_vrect;
  if (scr_copy_everything)
    S.present = {0, 0, vid.width, vid.height, nullptr};
  else if (S.copy_top)
    S.present = {0, 0, vid.width, vid.height - scr_sbar_lines, nullptr};
  S.present.next = nullptr;
  VID_Present(&S.present);
#endif
}

void SCR_SetCenterPrint(const char *text) {
  Str_AssignN(S.center_text, text, sizeof S.center_text);
  // The cvar is null until SCR_Setup has run; 2 is also its default.
  scr_centertime_off = scr_centertime ? scr_centertime->number : 2;
  S.center_start = cl.time;
  // One line more than there are newlines, so a newline at the end counts as another line.
  S.center_lines = 1;
  for (const char *c = S.center_text; *c; c++)
    if (*c == '\n') S.center_lines++;
}

void SCR_LoadingBegin() {
  S_CancelAllSounds(1);
  // Without an active view no plaque is drawn and updates are not blocked; only the sounds have
  // been stopped.
  if (!CL_ViewActive()) return;
  Con_ResetNotify();
  scr_centertime_off = 0;
  scr_con_current = 0;
  S.drawing_loading = true;
  scr_full_update = 0;
  Sbar_MarkDirty();
  // Draws the plaque now, while drawing_loading is set. The block may only be set afterwards,
  // since SCR_ComposeFrame would return before drawing anything.
  SCR_ComposeFrame();
  S.drawing_loading = false;
  scr_loading_block = 1;
  S.loading_start = host_realclock;
}

void SCR_LoadingEnd() {
  scr_loading_block = 0;
  // The plaque is still on the screen, so the next frames repaint it whole.
  scr_full_update = 0;
  Con_ResetNotify();
}

int SCR_AskYesNo(const char *text) {
  // A server without a screen cannot ask, so the answer is yes.
  if (CL_ServerOnly()) return 1;
  S.dialog_text = text;
  S.drawing_dialog = true;
  SCR_ComposeFrame();
  S.drawing_dialog = false;
  S_ClearBuffer();
  // Forgets earlier keys, so that a y typed before the question cannot answer it. Escape ends the
  // loop too and counts as no.
  key_latest = 0;
  do {
    key_event_count = -1;
    WaitForKeys();
    Sys_PumpKeys();
  } while (key_latest != 'y' && key_latest != 'n' && key_latest != K_ESCAPE);
  scr_full_update = 0;
  SCR_ComposeFrame();
  return key_latest == 'y';
}

float SCR_VerticalFov(float fov_x, float width, float height) {
  // At 0 degrees the tangent below would be 0 and divide the width, and near 180 it grows without
  // bound.
  if (fov_x < 1 || fov_x > 179) Sys_Fatal("Bad fov: %f", fov_x);
  // x is twice the distance from the eye to the picture plane, so height / x is the tangent of
  // half the vertical angle. For 90 degrees at 320 x 200, x is 320 and the result about 64
  // degrees.
  double x = width / std::tan(fov_x / 360.0 * M_PI);
  return float(std::atan(height / x) * 360.0 / M_PI);
}

bool SCR_WritePCX(const char *name, const uint8_t *pixels, int width, int height, int row_stride,
                  const uint8_t *palette, [[maybe_unused]] int upload) {
  // At worst each pixel takes two bytes; the 1000 cover the header of 128, the palette marker and
  // the 768 bytes of palette.
  auto *block = static_cast<uint8_t *>(Hunk_ScratchAlloc(width * height * 2 + 1000));
  if (!block) {
    Con_PlainMessage("SCR_ScreenShot_f: not enough memory\n");
    return false;
  }
  std::memset(block, 0, 128);
  auto put16 = [block](int at, int v) {
    block[at] = uint8_t(v);
    block[at + 1] = uint8_t(v >> 8);
  };
  block[0] = 0x0A;
  block[1] = 5;
  block[2] = 1;
  block[3] = 8;
  // The format stores the last column and row, not the size: a width of 320 gives 319.
  put16(8, width - 1);
  put16(10, height - 1);
  put16(12, width);
  put16(14, height);
  block[65] = 1;
  put16(66, width);
  put16(68, 2);
  uint8_t *out = block + 128;
#if ENGINE_BVDOS
  // The internet client's pictures are read back from GL bottom row first.
  pixels += int64_t(height - 1) * row_stride;
  // Together with the start at the last row, the negative stride writes the picture from the top
  // down.
  row_stride = -row_stride;
#endif
  for (int y = 0; y < height; y++, pixels += row_stride)
    for (int x = 0; x < width; x++) {
      // A byte from 0xC0 up would be read as a run length, so it goes out as a run of one: 0xC5
      // becomes 0xC1 0xC5. Equal pixels are not joined into longer runs.
      if (pixels[x] >= 0xC0) *out++ = 0xC1;
      *out++ = pixels[x];
    }
  *out++ = 0x0C;
  std::memcpy(out, palette, 768);
  out += 768;
#if ENGINE_BVDOS
  // An upload passes the finished picture on from memory; no file is written and name is not used.
  if (upload) {
    CL_StartUpload(block, int(out - block));
    return true;
  }
#endif
  COM_WriteFile(name, block, int(out - block));
  return true;
}
