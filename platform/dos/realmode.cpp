// DPMI 0300h/0301h: dispatch of simulated real-mode interrupts and far
// calls.  An interrupt nobody serves returns with the carry flag set and
// the registers unchanged.
#include "platform/dos/realmode.h"

#include <vector>

#include "platform/pc/machine.h"

static std::vector<rm_service> services[256];
static std::vector<rm_farproc> farprocs;

// Far-call entry points live in the ROM segment, 16 bytes apart.
static const uint16_t kFarSegment = 0xF800;

void rm_register_service(int intno, rm_service service) {
  if (intno >= 0 && intno <= 255) services[intno].push_back(service);
}

uint32_t rm_register_farcall(rm_farproc proc) {
  if (farprocs.size() >= 4096) return 0;
  farprocs.push_back(proc);
  return uint32_t(kFarSegment) << 16 | uint32_t((farprocs.size() - 1) * 16);
}

int dpmi_simulate_int(int intno, dpmi_regs *regs) {
  pc_boot();
  if (intno < 0 || intno > 255) return -1;
  for (rm_service service : services[intno]) {
    dpmi_regs work = *regs;
    if (service(work)) {
      *regs = work;
      return 0;
    }
  }
  regs->flags |= DPMI_FLAG_CARRY;
  return 0;
}

int dpmi_simulate_farcall(dpmi_regs *regs) {
  pc_boot();
  if (regs->cs != kFarSegment || regs->ip % 16 != 0 || regs->ip / 16 >= farprocs.size())
    return -1;
  farprocs[regs->ip / 16](*regs);
  return 0;
}
