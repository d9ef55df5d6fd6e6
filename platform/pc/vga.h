// The VGA of the stand-in PC: its registers on ports 3C0h-3CFh and
// 3D4h/3D5h/3DAh, 256 KB of video memory in four planes behind the
// window at A0000h, the colour text screen at B8000h, and a linear frame
// buffer that the VESA BIOS switches to.  The scan-out turns the state
// into the picture a monitor would show.
//
// Memory model.  The program reaches video memory with plain stores
// through near pointers, which no device can watch.  The window at
// A0000h therefore holds a view of the planes that the device loads and
// takes back at each change of how memory is reached (the sequencer's
// map mask and memory mode, the graphics controller's read map, mode and
// memory map) and before each scan-out:
//  - chain-4 (mode 13h): window byte a is plane a & 3, offset a & ~3;
//    bytes of planes the map mask leaves out are not written;
//  - planar (mode X): the window shows one plane, the read map's plane
//    when the map mask includes it, else the lowest plane of the mask;
//    bytes the program changed go to every plane of the mask.  With
//    several planes in the mask, a byte written with the value the shown
//    plane already holds leaves the other planes as they were.
// Write modes 1-3, set/reset, the bit mask and the latches are not
// modelled: every write is a write-mode-0 write of the whole byte.
#pragma once

#include <cstdint>
#include <vector>

// A picture: width x height pixels of three bytes (R, G, B), rows top to
// bottom.
struct pc_frame {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// What the monitor shows now: 256-colour graphics from the planes (the
// CRTC's start address, offset, addressing mode, display ends and line
// doubling give the geometry), the text screen at B8000h in 8 x 16 or
// 9 x 16 cells, or the linear frame buffer of a VESA mode.
void pc_vga_scanout(pc_frame *out);

// Presentation.  The monitor refreshes by itself: at the start of each
// vertical retrace (from the CRTC's timing and the dot clock, on the
// machine's clock) the picture is scanned out and handed to the host
// display.  The machine notices the time at each clock read and each
// read of the input status register; the BIOS also shows the old
// picture once more just before it changes the video mode.  Nothing is
// presented before a program has set a video mode.  pc_display_present
// presents at once (for an explicit end of a frame, and for tests).
void pc_display_present();
// Called with the clock's reading whenever it is read.
void pc_display_clock(uint64_t ticks);

// The input status register's two bits at this moment (bit 0: display
// disabled, in horizontal or vertical blanking; bit 3: vertical retrace).
uint8_t pc_vga_status();
// For tests of displays whose bits do not toggle: the bits of mask read
// as in value from now on (mask 0 lets them run again).
void pc_vga_hold_status(uint8_t mask, uint8_t value);

// The DAC's palette entry (6-bit components).
void pc_vga_dac(int index, uint8_t rgb[3]);
void pc_vga_set_dac(int index, uint8_t r, uint8_t g, uint8_t b);

// --- for the video BIOS -------------------------------------------------
// Programs the registers of BIOS mode 03h (80 x 25 colour text) or 13h
// (320 x 200 in 256 colours) and their default palette; clears the
// screen unless keep_memory.  False for other modes.
bool pc_vga_set_bios_mode(int mode, bool keep_memory);
int pc_vga_bios_mode();
// The BIOS is about to change the mode: the old picture is shown once
// more, and from now on the display runs.
void pc_vga_mode_changing();
// The CRTC's cursor location (a cell of the text screen).
void pc_vga_set_cursor(uint16_t cell);
// Switches the scan-out to a linear frame buffer (host address, bytes per
// line) over the VGA's 256-colour timing, or back (null).
void pc_vga_set_linear(const uint8_t *base, int width, int height, int pitch);
// The linear frame buffer shown, or null.
const uint8_t *pc_vga_linear();
// A banked VESA mode owns the window at A0000h: the planes are neither
// loaded into it nor fed from it, and take_window runs before each
// scan-out and once more when a BIOS mode is set, which ends the
// ownership (null ends it at once).
void pc_vga_set_window_owner(void (*take_window)());
// The byte offset in the linear frame buffer of the first pixel shown.
void pc_vga_set_linear_start(uint32_t offset);
