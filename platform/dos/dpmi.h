// The DPMI host of the stand-in machine: the services a protected-mode
// program asks of it.  Results follow the host's convention: 0 (or a
// value) on success, -1 on failure, unless a function says otherwise.
//
// Linear addresses: the stand-in reserves one 4 GB window of host address
// space; linear address L lives at window base + L.  The first megabyte
// (conventional memory, BIOS data at 400h, the VGA window at A0000h, the
// colour text screen at B8000h) is always backed; physical ranges above it
// (a linear frame buffer) are backed when a device maps them.
#pragma once

#include <cstddef>
#include <cstdint>

// The real-mode call structure (functions 0300h/0301h): 50 bytes.
#pragma pack(push, 1)
struct dpmi_regs {
  uint32_t edi, esi, ebp, reserved, ebx, edx, ecx, eax;
  uint16_t flags, es, ds, fs, gs, ip, cs, sp, ss;
};
#pragma pack(pop)
static_assert(sizeof(dpmi_regs) == 50, "real-mode call structure is 50 bytes");

// Byte and word views of the general registers.
inline uint8_t Reg_Hi(uint32_t r) { return static_cast<uint8_t>(r >> 8); }
inline uint8_t Reg_Lo(uint32_t r) { return static_cast<uint8_t>(r); }
inline uint16_t Reg_X(uint32_t r) { return static_cast<uint16_t>(r); }
inline void Reg_SetX(uint32_t &r, uint16_t v) { r = (r & 0xFFFF0000u) | v; }
inline void Reg_SetHi(uint32_t &r, uint8_t v) { r = (r & 0xFFFF00FFu) | (uint32_t(v) << 8); }
inline void Reg_SetLo(uint32_t &r, uint8_t v) { r = (r & 0xFFFFFF00u) | v; }

enum { DPMI_FLAG_CARRY = 1 };

// A conventional-memory block as the runtime library records it.
struct dos_block {
  uint32_t size;        // paragraphs
  uint32_t pm_offset;   // protected-mode offset (always 0)
  uint16_t pm_selector; // selector of the block
  uint16_t rm_offset;   // real-mode offset (always 0)
  uint16_t rm_segment;  // real-mode segment; 0 marks a free record
  uint16_t pad;
};

// A protected-mode interrupt vector: the code that runs for it.
struct pm_vector {
  void (*handler)();
  uint16_t selector;
  uint8_t pad[6];
};
static_assert(sizeof(pm_vector) == 16, "vector record is 16 bytes");

// Address space (linear window).
uint8_t *dpmi_linear_base();                       // host address of linear 0
bool dpmi_linear_backed(uint32_t linear, uint32_t length);

// 0100h/0101h: conventional memory.  Fills out on success.
int dpmi_alloc_dos_memory(uint32_t paragraphs, dos_block *out);
int dpmi_free_dos_memory(uint16_t selector);

// 0204h/0205h: protected-mode interrupt vectors.
int dpmi_get_pm_vector(int vector, pm_vector *out);
int dpmi_set_pm_vector(int vector, const pm_vector *in);

// 0300h: simulates a real-mode interrupt with the block; 0301h: a far
// call to regs->cs:ip.  Both 0 when the call was made (the block then
// holds what real mode returned), -1 when it could not be made.
int dpmi_simulate_int(int intno, dpmi_regs *regs);
int dpmi_simulate_farcall(dpmi_regs *regs);

// 0600h/0601h: locking.  The program's own memory lies outside the
// simulated window on this host, so linear addresses of locked ranges are
// host-wide.  0 on success, else the DPMI error code.
int dpmi_lock_linear(uintptr_t linear, size_t length);
int dpmi_unlock_linear(uintptr_t linear, size_t length);
enum { DPMI_ERR_PHYS_UNAVAILABLE = 0x8013 };

// 0800h/0801h: physical address mapping.  Only ranges a device mapped
// (pc_map_physical) can be mapped; the linear address equals the
// physical one.
int dpmi_map_physical(uint32_t physical, uint32_t length, uint32_t *linear);
int dpmi_unmap_physical(uint32_t linear);

// 0000h/0001h/0006h/0007h/0008h: descriptors.  A selector's base is a
// linear address in the window.
int dpmi_alloc_descriptors(int count);              // first selector or -1
int dpmi_free_descriptor(int selector);
int dpmi_get_segment_base(int selector, uint32_t *base);
int dpmi_set_segment_base(int selector, uint32_t base);
int dpmi_set_segment_limit(int selector, uint32_t limit);
