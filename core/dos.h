// DOS/DPMI helpers: the one way the drivers reach real-mode DOS and the
// BIOS, conventional memory, hardware interrupts and I/O ports.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dos/dpmi.h"

// The real-mode call structure (50 bytes: EDI, ESI, EBP, reserved, EBX,
// EDX, ECX, EAX, then flags, ES, DS, FS, GS, IP, CS, SP, SS).
using dos_realregs = dpmi_regs;

// The one block callers fill before dos_realint and read afterwards;
// main thread only, never from an interrupt handler.
extern dos_realregs dos_sharedregs;

// Addresses.  A near pointer is how the program reaches a linear address
// (conventional memory, the text screen at B8000h, the BIOS data area).
uint32_t dos_linearaddr(const void *near);
void *dos_nearptr(uint32_t linear);
void *dos_segoff_to_near(uint32_t segoff);    // segment << 16 | offset
uint32_t dos_near_to_segoff(const void *near);

// Real-mode interrupts: 1 when the call failed or returned carry set.
int dos_realint(int intno);
int dos_realint_with(int intno, const dos_realregs *in, dos_realregs *out);
// A real-mode far call to regs->cs:ip with the block: 1 when the call
// failed or returned carry set.
int dos_farcall(dos_realregs *regs);

// Conventional memory: a block the caller hands to real mode as segment
// (linear >> 4) with offset 0.  Null when DOS has no room.
void *dos_getmemory(int bytes);
int dos_freememory(void *block);

// Protected-mode interrupt handlers.
void dos_hookint(int vector, void (*handler)());
void dos_unhookint(int vector);

// Locking against paging: 0, or the DPMI error code.
int dos_lockregion(const void *address, size_t length);
int dos_unlockregion(const void *address, size_t length);

uint8_t dos_readport8(uint16_t port);
uint16_t dos_readport16(uint16_t port);
void dos_writeport8(uint16_t port, uint8_t value);
void dos_writeport16(uint16_t port, uint16_t value);

// Set or clear the interrupt flag; 1 when interrupts were enabled before.
int dos_irq_on();
int dos_irq_off();
