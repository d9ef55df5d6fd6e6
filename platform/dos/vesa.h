// The VESA BIOS extension (version 2.0) of the stand-in's video adapter:
// INT 10h functions 4F00h (controller information), 4F01h (mode
// information), 4F02h (set mode; bit 14 of BX selects the linear frame
// buffer, bit 15 keeps its contents), 4F05h (window A's position, BH 00h
// set or 01h get, DX in granularity units), 4F07h (set display start, BL
// 00h or 80h) and 4F09h (set palette data, BL 00h or 80h, 6-bit
// components).  Success returns AX = 004Fh, a refused call 014Fh.  The
// default modes are 8-bit packed-pixel modes with a linear frame buffer
// only, in 4 MB of video memory at physical address E0000000h (mapped for
// DPMI 0800h); tests may describe another adapter (pc_vesa_set_modes,
// pc_vesa_set_adapter).
//
// Banked modes have no linear frame buffer: window A, 64 KB at A0000h,
// shows the video memory at its position.  The window is a copy that
// 4F05h writes back to the old position before it loads the new one, and
// that the scan-out takes in before it reads the picture, so the
// program's plain stores through the window reach video memory.
// STANDIN_VESA=0 removes the extension: AH=4Fh calls are not answered.
#pragma once

#include <cstdint>
#include <vector>

enum : uint32_t { PC_VESA_LFB = 0xE0000000u, PC_VESA_MEMORY = 0x400000u };

struct pc_vesa_mode {
  uint16_t number;
  int width, height, pitch;
  uint16_t attributes;  // bit 5: not VGA compatible; bits 0 and 3 always set
  int image_pages;      // pages beyond the first; -1: as many as fit
  // Banked: window A's granularity in KB (a divisor of 64); 0 for a mode
  // with a linear frame buffer (attribute bit 7).
  int granularity_kb = 0;
  int bits_per_pixel = 8;  // only 8-bit graphics modes can be set
  bool text = false;       // a text mode: attribute bit 4 clear
  bool unmappable = false;  // its frame buffer lies where DPMI maps nothing
};

// The adapter's mode list, in its order: 320x200 (120h), 640x400 (100h),
// 640x480 (101h), 800x600 (103h).  Tests may install another.
const std::vector<pc_vesa_mode> &pc_vesa_modes();
void pc_vesa_set_modes(const std::vector<pc_vesa_mode> &modes);

// Every VBE call answered (AX, BX, CX, DX as they came in), for tests.
struct pc_vesa_call {
  uint16_t function, bx, cx, dx;
};
const std::vector<pc_vesa_call> &pc_vesa_log();
void pc_vesa_clear_log();

// The adapter beyond its mode list: BIOS version (major in the high
// byte), video memory (a multiple of 64 KB, at most 16 MB), and whether
// it refuses to set modes (4F02h) or to load the palette (4F09h).
struct pc_vesa_adapter {
  uint16_t version = 0x0200;
  uint32_t memory = PC_VESA_MEMORY;
  bool refuse_set_mode = false;
  bool refuse_palette = false;
};
const pc_vesa_adapter &pc_vesa_adapter_now();
void pc_vesa_set_adapter(const pc_vesa_adapter &adapter);
