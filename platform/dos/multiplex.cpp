// INT 2Fh, the multiplex interrupt: 160Ah, the Windows installation
// check.  Nobody answers it unless STANDIN_WINDOWS=1, which reports
// version 4.00 in enhanced mode (AX 0, BH 4, BL 0, CX 3).
#include "platform/dos/realmode.h"
#include "platform/settings.h"

static bool WindowsCheck(dpmi_regs &r) {
  if (Reg_X(r.eax) != 0x160A || !Plat_SettingInt("WINDOWS", 0)) return false;
  Reg_SetX(r.eax, 0);
  Reg_SetX(r.ebx, 0x0400);
  Reg_SetX(r.ecx, 3);
  return true;
}

void Multiplex_Register() { rm_register_service(0x2F, WindowsCheck); }
