// Real-mode services of the stand-in: handlers for software interrupts
// (by number) and far-call entry points, reached through DPMI 0300h and
// 0301h.
#pragma once

#include "platform/dos/dpmi.h"

// A service gets a copy of the caller's block and returns true when it
// served the call; the copy then goes back to the caller.  Several
// services may share a number (INT 2Fh): they are asked in order of
// registration.
using rm_service = bool (*)(dpmi_regs &regs);
void rm_register_service(int intno, rm_service service);

// A far-call entry point; the result is its address, segment << 16 |
// offset, for a caller to put in CS:IP.
using rm_farproc = void (*)(dpmi_regs &regs);
uint32_t rm_register_farcall(rm_farproc proc);
