// The 32-bit DOS runtime library of the stand-in: near-pointer access,
// the interrupt flag, interrupt wrappers, the timer clock and sleep,
// conventional-memory copies and a few C-library extras the modules'
// export table names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dos/dpmi.h"

// Near-pointer access: while enabled, linear address L is reached at
// host address L - rt_ds_base() (the data segment's base is the negated
// host address of linear 0).  Enable returns 1 on success, 0 on failure
// (STANDIN_NEARPTR_FAIL=1 refuses it).
int rt_nearptr_enable();
void rt_nearptr_disable();
bool rt_nearptr_enabled();
intptr_t rt_ds_base();

// The processor's interrupt flag; each returns 1 when interrupts were
// enabled before the call, else 0.
int rt_enable();
int rt_disable();

// Turns a handler into a vector record that ends in an interrupt return;
// 0, or -1 when no wrapper could be allocated.  The free gives it back.
int rt_make_iret_wrapper(void (*handler)(), pm_vector *out);
int rt_free_iret_wrapper(pm_vector *wrapper);
// Test hook: the next wrapper allocation fails.
void rt_fail_next_wrapper();

// Ticks of the 1193180 Hz clock since its first reading; a sleep.
int64_t rt_uclock();
int rt_usleep(unsigned microseconds);

// Copies between the program's memory and linear addresses of the window.
void rt_dosmemput(const void *src, size_t length, uint32_t linear);
void rt_dosmemget(uint32_t linear, size_t length, void *dst);
// Copies between selector:offset pairs; rt_ds_selector() names the
// program's own memory (offsets are host addresses), other selectors
// their linear range.
void rt_movedata(int src_sel, uintptr_t src_off, int dst_sel, uintptr_t dst_off, size_t length);
int rt_ds_selector();
int rt_dos_selector();

// A software interrupt with separate in and out blocks.
int rt_int86(int intno, const dpmi_regs *in, dpmi_regs *out);

// Whether the file system supports long file names (INT 21h 71A0h).
bool rt_use_lfn();

char *rt_strlwr(char *s);
char *rt_strupr(char *s);
[[noreturn]] void rt_assert_fail(const char *expr, const char *file, int line);

// Objects of the runtime that modules may read.
extern int rt_startup_flags;
extern double rt_huge_val;
extern unsigned short rt_ctype_flags[257];
extern unsigned char rt_ctype_tolower[257];
extern unsigned char rt_ctype_toupper[257];
struct rt_stub_info {
  char magic[16];
  uint32_t size;
  uint32_t min_stack;
  uint16_t ds_selector;
  uint16_t psp_selector;
};
extern rt_stub_info rt_stubinfo;
// The data segment's base and the selector of the first megabyte, as
// objects.
extern intptr_t rt_base_address;
extern int rt_dos_ds;
