// The video layer's front end: the mode list, mode switching, the present
// step with the timed mode test, the mode variables and commands, and the
// video-mode menu screen.
#include "render_sw/vid.h"

#include <cstdint>
#include <cstring>

#include "client/menu.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/dos.h"
#include "core/fconv.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/sys.h"
#include "render_sw/draw.h"
#include "render_sw/render.h"
#include "render_sw/vid_vga.h"
#include "sound/sound.h"

// Keeps one linked list of video modes and one running mode, and sends every palette load, present
// and direct rectangle through that mode's function pointers. VID_Setup must run first: it clears
// the shared state S, has the list filled and sets a mode. After that, a request to change mode
// usually just writes vid_mode. VID_Present notices the difference after showing the frame and
// calls VID_SetMode, which also writes the resulting number back. A timed test borrows the same
// path and is ended by VID_Present. The menu rebuilds its table from the list on each draw and key
// press.
vid_info vid;
cvar *vid_mode, *vid_wait, *vid_nopageflip, *vid_wait_override, *vid_default_mode;

namespace {
enum { MENU_MAX_MODES = 33, PALETTE_BYTES = 768 };

struct menu_mode {
  // Index into the mode list, not the position in the menu; the two differ once modes are skipped
  // or merged.
  int number;
  const char *name;
  int current;
};

struct vid_state {
  video_mode *list;
  int count;
  video_mode *current;
  // Changes only after a switch has succeeded, so during a failing one it still names the mode to
  // go back to.
  int current_number = -1;
  // The mode last settled on outside a test. VID_Present compares vid_mode with it and returns to
  // it when a test ends.
  int user_mode;
  bool first_present = true;
  bool mode_changing;  // raised only while VID_SetMode prints
  bool testing;
  double test_end;
  uint8_t palette[PALETTE_BYTES];
  menu_mode menu[MENU_MAX_MODES];
  int menu_count;
  int menu_selection;
};
vid_state S;

// The flag makes a VID_Present reached from the printing stop after showing its frame. At that
// moment vid_mode already holds the new number while user_mode may hold the old one, so a nested
// call would otherwise start another switch.
void PrintModeChange(const char *format, int number, const char *name) {
  S.mode_changing = true;
  if (name)
    Con_PlainMessage(format, name);
  else
    Con_PlainMessage(format, number);
  S.mode_changing = false;
}

void CopyModeFields(const video_mode *m) {
  vid.width = m->width;
  vid.height = m->height;
  vid.aspect = m->aspect;
  vid.row_stride = m->row_stride;
}

bool InRange(int number) { return number >= 0 && number < S.count; }

// The memory check as the listings make it: a mode without page flipping
// needs a back buffer.
bool ListedModeFits(const video_mode *m) {
  int back = m->page_count == 1 || (vid_nopageflip && vid_nopageflip->number != 0);
  return VID_ModeFits(m->width, m->height, m->row_stride, back);
}

void StartTest(double seconds) {
  S.testing = true;
  S.test_end = Sys_Seconds() + seconds;
}

// --- commands -----------------------------------------------------------
void TestMode_f() {
  if (S.testing) return;
  double seconds = Cmd_ArgCount() > 2 ? Str_ToFloat(Cmd_Arg(2)) : 0;
  // A missing or zero duration becomes 5 seconds. The test starts only if the mode was set, and
  // user_mode is left alone so that there is a mode to return to.
  if (seconds == 0) seconds = 5;
  if (VID_SetMode(Str_ToInt(Cmd_Arg(1)), S.palette)) StartTest(seconds);
}

void NumModes_f() {
  if (S.count == 1)
    Con_PlainMessage("%d video mode is available\n", S.count);
  else
    Con_PlainMessage("%d video modes are available\n", S.count);
}

void DescribeCurrentMode_f() {
  if (S.current) Con_PlainMessage("%s\n", S.current->name);
}

void DescribeMode_f() {
  int number = Str_ToInt(Cmd_Arg(1));
  const char *name = VID_DescribeMode(number);
  if (name)
    Con_PlainMessage("%s\n", name);
  else
    Con_PlainMessage("No such video mode: %d\n", number);
}

void DescribeModes_f() {
  bool any_refused = false;
  for (int i = 0; i < S.count; i++) {
    const video_mode *m = VID_GetModePtr(i);
    if (m->header) Con_PlainMessage("\n%s\n", m->header);
    if (ListedModeFits(m)) {
      Con_PlainMessage("%2d: %s\n", i, m->name);
    } else {
      Con_PlainMessage("**: %s\n", m->name);
      any_refused = true;
    }
  }
  if (any_refused) Con_PlainMessage("\n[**: not enough system RAM for mode]\n");
}

// --- the menu -----------------------------------------------------------
void BuildMenuTable() {
  S.menu_count = 0;
  for (int i = 0; i < S.count; i++) {
    // Mode 1 never gets a menu entry, so no entry is highlighted through it when it is the running
    // mode.
    if (i == 1) continue;
    const video_mode *m = VID_GetModePtr(i);
    if (!ListedModeFits(m)) continue;
    menu_mode *same = nullptr;
    for (int k = 0; k < S.menu_count; k++)
      if (std::strcmp(S.menu[k].name, m->name) == 0) same = &S.menu[k];
    // Modes with the same name share one entry, which keeps its place but takes the later number:
    // if modes 3 and 7 match, Enter sets 7. An entry for mode 0 keeps its number. The highlight is
    // only ever switched on here, so it stays if the earlier duplicate is the running one.
    if (same) {
      if (same->number == 0) continue;
      same->number = i;
      if (i == S.current_number) same->current = 1;
    } else if (S.menu_count < MENU_MAX_MODES) {
      S.menu[S.menu_count++] = {i, m->name, i == S.current_number};
    }
  }
  // The selection outlives each rebuild, and the table can shrink, for example when vid_nopageflip
  // makes more modes need a back buffer.
  if (S.menu_selection >= S.menu_count) S.menu_selection = 0;
}

// Rows per column, rounded up for three columns: 10 entries give 4, and the full 33 give 11. An
// empty table gives 0, which callers must not divide by.
int MenuColumnSize() { return (S.menu_count + 2) / 3; }
}  // namespace

// ---------------------------------------------------------------------------

int VID_ModeCount() { return S.count; }
int VID_CurrentMode() { return S.current ? S.current_number : -1; }
const uint8_t *VID_CurrentPalette() { return S.palette; }

// Walks the list from its head, and a bad number ends the program. Callers holding a number from
// the user check it with InRange first.
video_mode *VID_GetModePtr(int number) {
  if (!S.list) Sys_Fatal("VID_GetModePtr: empty vid mode list");
  video_mode *m = S.list;
  if (number < 0) Sys_Fatal("VID_GetModePtr: corrupt vid mode list");
  for (int i = 0; i < number; i++) {
    m = m->next;
    if (!m) Sys_Fatal("VID_GetModePtr: corrupt vid mode list");
  }
  return m;
}

const char *VID_DescribeMode(int number, const char **header) {
  if (!InRange(number)) return nullptr;
  const video_mode *m = VID_GetModePtr(number);
  if (header) *header = m->header;
  return m->name;
}

bool VID_ModeFits(int width, int height, int row_stride, int needs_back_buffer) {
  // The sum is done in 64 bits so large modes cannot overflow it. For 640 x 480 with a stride of
  // 640 it is 614400 bytes plus the surface cache, and a back buffer adds 640 * 481 = 307840.
  int64_t block = int64_t(width) * height * 2 + D_SurfaceCacheSize(width, height);
  if (needs_back_buffer) block += int64_t(row_stride) * (height + 1);
  return int64_t(host_parms_copy.heap_size) - block + 0x430000 >= host_memory_floor;
}

// Links the caller's nodes in without copying them, so they must live as long as the list.
// Existing modes move up by count: after 5 are prepended, the old mode 0 is mode 5. The current
// number is not adjusted, so this belongs before the first mode is set.
void VID_PrependModes(video_mode *first, video_mode *last, int count) {
  last->next = S.list;
  S.list = first;
  S.count += count;
}

// Returns 1 when the mode is running, including when it already was, in which case the palette is
// not reloaded. An out-of-range number is refused once a mode is running, and vid_mode is put
// back; before that it falls back to mode 0. The palette is passed on but not stored.
int VID_SetMode(int number, const uint8_t *palette) {
  if (!InRange(number)) {
    if (S.current) {
      Cvar_AssignNumber("vid_mode", float(S.current_number));
      PrintModeChange("No such video mode: %d\n", number, nullptr);
      return 0;
    }
    number = 0;
  }
  video_mode *m = VID_GetModePtr(number);
  if (m == S.current) return 1;

  video_mode *previous = S.current;
  int previous_number = S.current_number;
  // The mode and its sizes go in before the hardware call, so both failure paths below have to
  // undo them.
  S.current = m;
  CopyModeFields(m);
  int result = m->set_mode(&vid, m);
  switch (result) {
    case 1:
      m->load_palette(&vid, m, palette);
      S.current_number = number;
      Cvar_AssignNumber("vid_mode", float(number));
      PrintModeChange("%s\n", number, m->name);
      vid.recalc_view = 1;
      return 1;
    case -1:
      // Not enough memory: the previous mode's buffers were not touched.
      if (!previous)
        Sys_Fatal("VID_SetMode: Unable to set any mode, probably because there's not enough "
                  "memory available");
      // The current number was never changed, so the pointer and the copied fields are all there
      // is to restore.
      S.current = previous;
      CopyModeFields(previous);
      return 0;
    case 0:
      // The hardware refused: back to the previous mode.
      if (!previous || !VID_SetMode(previous_number, palette))
        Sys_Fatal("VID_SetMode: Unable to set any mode, probably because there's not enough "
                  "memory available");
      Con_PlainMessage("Failed to set mode %d\n", number);
      return 0;
    default:
      Sys_Fatal("VID_SetMode: invalid setmode return code %d", result);
  }
}

void VID_LoadPalette(const uint8_t *palette) {
  // Callers may pass the stored palette itself, as handed out by VID_CurrentPalette; copying it
  // onto itself would be an overlapping memcpy.
  if (palette != S.palette) std::memcpy(S.palette, palette, PALETTE_BYTES);
  if (S.current) S.current->load_palette(&vid, S.current, S.palette);
}

void VID_ApplyPaletteShift(const uint8_t *palette) { VID_LoadPalette(palette); }

void VID_Present(pixelrect *rects) {
  // Applies the saved default once. With a default of 4 this only writes vid_mode; the comparison
  // at the end of the function makes the switch. While the default is 0 the check stays armed.
  if (S.first_present && vid_default_mode->integer != 0) {
    S.first_present = false;
    if (vid_default_mode->integer >= S.count || vid_default_mode->integer < 0) {
      Cvar_Assign("_vid_default_mode", "0");
      Cvar_Assign("vid_mode", "0");
    } else {
      Cvar_AssignNumber("vid_mode", float(vid_default_mode->integer));
    }
  }
  // The finished frame was drawn for the current mode's size and stride, so it is shown before any
  // switch.
  if (S.current) S.current->present(&vid, S.current, rects);
  if (S.mode_changing) return;
  if (S.testing) {
    if (Sys_Seconds() >= S.test_end) {
      VID_SetMode(S.user_mode, S.palette);
      S.testing = false;
    }
    // During a test vid_mode holds the tested number. Going on would adopt it as the user's
    // choice.
    return;
  }
  if (vid_mode->integer != S.user_mode) {
    VID_SetMode(vid_mode->integer, S.palette);
    // After a failed switch this puts the running mode's number back, so the same request is not
    // retried every frame.
    Cvar_AssignNumber("vid_mode", float(S.current_number));
    S.user_mode = S.current_number;
  }
}

void VID_PutDirectRect(int x, int y, const uint8_t *pixels, int width, int height) {
  if (!vid.direct || !S.current) return;
  // Sizes run from 1 to 24 and the width must be a multiple of 4; other requests are dropped
  // silently. Restoring also needs a height that is a multiple of 4.
  if (width <= 0 || width > 24 || height <= 0 || height > 24 || (width & 3)) return;
  S.current->put_direct_rect(&vid, S.current, x, y, pixels, width, height);
}

void VID_RestoreDirectRect(int x, int y, int width, int height) {
  if (!vid.direct || !S.current) return;
  if (width <= 0 || width > 24 || height <= 0 || height > 24 || (width & 3) || (height & 3))
    return;
  S.current->restore_direct_rect(&vid, S.current, x, y, width, height);
}

void VID_Setup(const uint8_t *palette) {
  // Declared without the configuration flag, unlike _vid_default_mode, which is what carries a
  // choice into the next run.
  vid_mode = Cvar_Declare("vid_mode", "0", 0);
  vid_mode->description = "Current video mode.";
  vid_wait = Cvar_Declare("vid_wait", "0", CVF_CONFIG);
  vid_wait->description = "Vsync modes.  0 - off.  1 - on.  2 - Double buffer no vsync.";
  vid_nopageflip = Cvar_Declare("vid_nopageflip", "0", CVF_CONFIG);
  vid_nopageflip->description = "Disable page flipping for modes that support it.";
  vid_wait_override = Cvar_Declare("_vid_wait_override", "0", CVF_CONFIG);
  vid_wait_override->description =
      "Allow the engine to control the vsync automatically.  0 will override vid_wait for no "
      "vsync on double buffered modes.";
  vid_default_mode = Cvar_Declare("_vid_default_mode", "0", CVF_CONFIG);
  // Kept for the configuration file only.
  Cvar_Declare("_vid_default_mode_win", "1", CVF_CONFIG);
  Cvar_Declare("vid_config_x", "800", CVF_CONFIG);
  Cvar_Declare("vid_config_y", "600", CVF_CONFIG);
  Cvar_Declare("vid_stretch_by_2", "1", CVF_CONFIG);
  Cvar_Declare("_windowed_mouse", "0", CVF_CONFIG);
  Cvar_Declare("vid_fullscreen_mode", "3", CVF_CONFIG);
  Cvar_Declare("vid_windowed_mode", "0", CVF_CONFIG);
  Cvar_Declare("block_switch", "0", CVF_CONFIG);
  Cvar_Declare("vid_window_x", "0", CVF_CONFIG);
  Cvar_Declare("vid_window_y", "0", CVF_CONFIG);

  Cmd_AddCommand("vid_testmode", TestMode_f);
  Cmd_AddCommand("vid_nummodes", NumModes_f);
  Cmd_AddCommand("vid_describecurrentmode", DescribeCurrentMode_f);
  Cmd_AddCommand("vid_describemode", DescribeMode_f);
  Cmd_AddCommand("vid_describemodes", DescribeModes_f);

  // A fresh start: no list, no mode yet.
  S = vid_state{};
  std::memcpy(S.palette, palette, PALETTE_BYTES);
  // Both steps come before the first VID_SetMode, because mode numbers are positions in the
  // finished list.
  if (!COM_ArgIndex("-stdvid")) VID_InitExtra();
  VGA_InitModes();
  // No mode is running yet, so a bad number falls back to mode 0 and a failure to set the mode is
  // fatal.
  VID_SetMode(vid_mode->integer, S.palette);
  S.user_mode = S.current_number;
  menu_video_draw = VID_MenuDraw;
  menu_video_key = VID_MenuKey;
}

void VID_Teardown() {
  S.testing = false;
  if (!S.current) return;
  dos_realregs regs{};
  // BIOS interrupt 0x10 with AH 0 and AL 3 sets the 80 x 25 colour text mode.
  regs.eax = 0x0003;
  dos_realint_with(0x10, &regs, &regs);
  S.current = nullptr;
  vid.direct = nullptr;
}

// --- the video-mode menu ------------------------------------------------

void VID_MenuDraw() {
  BuildMenuTable();
  const pic *title = Draw_CachePic("gfx/vidmodes.lmp");
  Menu_PutPic((320 - title->width) / 2, 4, title);
  int column = MenuColumnSize();
  for (int i = 0; i < S.menu_count; i++) {
    // Entries run down each column. With 4 rows, entry 5 lands in column 1, row 1, at x 120, y 44.
    int x = 16 + (i / column) * 104, y = 36 + (i % column) * 8;
    if (S.menu[i].current)
      Menu_PutAltText(x, y, S.menu[i].name);
    else
      Menu_PutText(x, y, S.menu[i].name);
  }
  char line[80];
  if (S.testing) {
    const char *name = S.menu_count ? S.menu[S.menu_selection].name : "";
    Com_sprintf(line, sizeof line, "TESTING %s", name);
    Menu_PutText(104, 156, line);
    Menu_PutText(72, 172, "Please wait 5 seconds...");
    return;
  }
  Menu_PutText(72, 132, "Press Enter to set mode");
  Menu_PutText(48, 148, "T to test mode for 5 seconds");
  const char *current = VID_DescribeMode(S.current_number);
  Com_sprintf(line, sizeof line, "D to make %s the default", current ? current : "");
  Menu_PutText(48, 164, line);
  int fallback = vid_default_mode->integer;
  // The saved default may lie outside the list or no longer fit in memory; the line is then left
  // out.
  if (InRange(fallback) && ListedModeFits(VID_GetModePtr(fallback))) {
    Com_sprintf(line, sizeof line, "Current default is %s", VID_DescribeMode(fallback));
    Menu_PutText(56, 172, line);
  }
  Menu_PutText(120, 188, "Esc to exit");
  // An empty table has no cursor, and the divisions below would be by zero.
  if (column == 0) return;
  Menu_PutChar((S.menu_selection / column) * 104 + 8, (S.menu_selection % column) * 8 + 36,
               12 + (Float_TruncToInt(host_realclock * 4) & 1));
}

void VID_MenuKey(int key) {
  if (S.testing) return;
  BuildMenuTable();
  int count = S.menu_count, column = MenuColumnSize();
  int &sel = S.menu_selection;
  switch (key) {
    case K_ESCAPE:
      S_LocalSound("misc/menu1.wav");
      Menu_OpenOptions();
      return;
    case K_UPARROW:
      S_LocalSound("misc/menu1.wav");
      if (--sel < 0) sel = count - 1;
      return;
    case K_DOWNARROW:
      S_LocalSound("misc/menu1.wav");
      if (++sel >= count) sel = 0;
      return;
    case K_LEFTARROW:
      S_LocalSound("misc/menu1.wav");
      if (count == 0) return;
      sel -= column;
      if (sel < 0) {
        // Wraps to the same row of the last column that has it. With 10 entries in rows of 4,
        // entry 1 goes to -3, then 9; entry 3 goes to -1, then 11, and the loop brings it back to
        // 7.
        sel += column * ((count + column - 1) / column);
        while (sel >= count) sel -= column;
      }
      return;
    case K_RIGHTARROW:
      S_LocalSound("misc/menu1.wav");
      if (count == 0) return;
      // Past the last entry it returns to the same row of the first column: with 10 entries, 7
      // goes to 3.
      sel = sel + column < count ? sel + column : sel % column;
      return;
    case K_ENTER:
      S_LocalSound("misc/menu1.wav");
      // user_mode is not touched here; the next VID_Present sees that vid_mode has changed and
      // takes it over.
      if (count) VID_SetMode(S.menu[sel].number, S.palette);
      return;
    case 'T':
    case 't':
      S_LocalSound("misc/menu1.wav");
      if (count && VID_SetMode(S.menu[sel].number, S.palette)) StartTest(5);
      return;
    case 'D':
    case 'd':
      S_LocalSound("misc/menu1.wav");
      // Disarms the startup check; otherwise the next present could treat the new default as a
      // mode request.
      S.first_present = false;
      Cvar_AssignNumber("_vid_default_mode", float(S.current_number));
      return;
    default:
      return;
  }
}
