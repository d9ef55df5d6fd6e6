// DOS/DPMI helpers over the DPMI host and the runtime library.
#include "core/dos.h"

#include <cstring>

#include "core/sys.h"
#include "platform/dos/runtime.h"
#include "platform/pc/machine.h"

dos_realregs dos_sharedregs;

// --- addresses --------------------------------------------------------
// Near pointer = linear address + offset; the offset is the negated base
// of the data segment, set once near-pointer access is on (-1: not yet).
static intptr_t nearptr_offset = -1;

static intptr_t NearOffset() {
  if (nearptr_offset == -1 && rt_nearptr_enable()) nearptr_offset = -rt_ds_base();
  return nearptr_offset;
}

uint32_t dos_linearaddr(const void *near) {
  return uint32_t(reinterpret_cast<intptr_t>(near) - NearOffset());
}

void *dos_nearptr(uint32_t linear) {
  return reinterpret_cast<void *>(intptr_t(linear) + NearOffset());
}

void *dos_segoff_to_near(uint32_t segoff) {
  return dos_nearptr((segoff >> 16) * 16 + (segoff & 0xFFFF));
}

uint32_t dos_near_to_segoff(const void *near) {
  uint32_t l = dos_linearaddr(near);
  return (l >> 4) << 16 | (l & 15);
}

// --- real mode --------------------------------------------------------
static int RealInt(int intno, dos_realregs *regs) {
  regs->sp = regs->ss = 0;  // the DPMI host supplies a real-mode stack
  if (dpmi_simulate_int(intno, regs) != 0) return 1;
  return (regs->flags & DPMI_FLAG_CARRY) ? 1 : 0;
}

int dos_realint(int intno) { return RealInt(intno, &dos_sharedregs); }

int dos_farcall(dos_realregs *regs) {
  regs->sp = regs->ss = 0;
  if (dpmi_simulate_farcall(regs) != 0) return 1;
  return (regs->flags & DPMI_FLAG_CARRY) ? 1 : 0;
}

int dos_realint_with(int intno, const dos_realregs *in, dos_realregs *out) {
  if (out != in) std::memcpy(out, in, sizeof *out);
  return RealInt(intno, out);
}

// --- conventional memory ----------------------------------------------
enum { MAX_SEGINFO = 10 };
static dos_block seginfo[MAX_SEGINFO];
static bool seginfo_uncleared = true;

void *dos_getmemory(int bytes) {
  if (seginfo_uncleared) {
    std::memset(seginfo, 0, sizeof seginfo);
    seginfo_uncleared = false;
  }
  // A DOS block holds at most FFFFh paragraphs; a bigger or negative
  // request fails like any request DOS cannot meet.
  int64_t paragraphs = (int64_t(bytes) + 15) / 16;
  if (bytes < 0 || paragraphs > 0xFFFF) return nullptr;
  dos_block block;
  if (dpmi_alloc_dos_memory(uint32_t(paragraphs), &block) != 0) return nullptr;
  for (dos_block &rec : seginfo) {
    if (rec.rm_segment != 0) continue;
    rec = block;
    return dos_nearptr(uint32_t(block.rm_segment) * 16);
  }
  dpmi_free_dos_memory(block.pm_selector);
  Sys_Fatal("%s: Reached MAX_SEGINFO", "dos_getmemory");
}

int dos_freememory(void *block) {
  uint32_t segment = dos_linearaddr(block) >> 4;
  for (dos_block &rec : seginfo) {
    if (rec.rm_segment == 0 || rec.rm_segment != segment) continue;
    int result = dpmi_free_dos_memory(rec.pm_selector);
    rec.rm_segment = 0;
    return result;
  }
  Sys_Fatal("%s: Unknown seginfo", "dos_freememory");
}

// --- interrupt hooks --------------------------------------------------
struct hook_entry {
  int vector;  // -1 once restored
  pm_vector saved;
};
enum { MAX_HOOKS = 4 };
static hook_entry hooks[MAX_HOOKS];
static int hook_count;

void dos_hookint(int vector, void (*handler)()) {
  // A restored entry is taken again before a new one, so that hooking and
  // unhooking in turn never runs out; four live hooks are the limit.
  hook_entry *e = nullptr;
  for (int i = 0; i < hook_count && !e; i++)
    if (hooks[i].vector == -1) e = &hooks[i];
  if (!e) {
    if (hook_count == MAX_HOOKS) Sys_Fatal("dos_hookint: too many hooks");
    e = &hooks[hook_count++];
  }
  pm_vector wrapper;
  dpmi_get_pm_vector(vector, &e->saved);
  e->vector = vector;
  rt_make_iret_wrapper(handler, &wrapper);
  dpmi_set_pm_vector(vector, &wrapper);
}

void dos_unhookint(int vector) {
  for (int i = 0; i < hook_count; i++) {
    if (hooks[i].vector != vector) continue;
    dpmi_set_pm_vector(vector, &hooks[i].saved);
    hooks[i].vector = -1;
    return;
  }
}

// --- locking, ports, interrupt flag -----------------------------------
static uintptr_t LockLinear(const void *address) {
  return reinterpret_cast<uintptr_t>(address) + uintptr_t(rt_ds_base());
}

int dos_lockregion(const void *address, size_t length) {
  return dpmi_lock_linear(LockLinear(address), length);
}

int dos_unlockregion(const void *address, size_t length) {
  return dpmi_unlock_linear(LockLinear(address), length);
}

uint8_t dos_readport8(uint16_t port) { return pc_in8(port); }
uint16_t dos_readport16(uint16_t port) { return pc_in16(port); }
void dos_writeport8(uint16_t port, uint8_t value) { pc_out8(port, value); }
void dos_writeport16(uint16_t port, uint16_t value) { pc_out16(port, value); }

int dos_irq_on() { return rt_enable(); }
int dos_irq_off() { return rt_disable(); }
