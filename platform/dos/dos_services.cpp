// INT 21h, the DOS calls the programs make of the stand-in:
// 3306h true DOS version (STANDIN_DOSVER, "7.10" by default; "5.50" is
// what DOS boxes of one Windows family report), and 71A0h the long-file-
// name volume information (supported unless STANDIN_LFN=0).
#include <cstdio>

#include "platform/dos/realmode.h"
#include "platform/settings.h"

static bool TrueVersion(dpmi_regs &r) {
  unsigned major = 7, minor = 10;
  if (std::sscanf(Plat_Setting("DOSVER", "7.10"), "%u.%u", &major, &minor) != 2) {
    major = 7;
    minor = 10;
  }
  Reg_SetLo(r.ebx, uint8_t(major));
  Reg_SetHi(r.ebx, uint8_t(minor));
  Reg_SetX(r.edx, 0);
  r.flags &= ~DPMI_FLAG_CARRY;
  return true;
}

static bool LfnVolumeInfo(dpmi_regs &r) {
  if (!Plat_SettingInt("LFN", 1)) {
    Reg_SetX(r.eax, 0x7100);  // function not supported
    r.flags |= DPMI_FLAG_CARRY;
    return true;
  }
  Reg_SetX(r.ebx, 0x4002);  // LFN functions supported; names keep their case
  Reg_SetX(r.ecx, 255);     // longest name
  Reg_SetX(r.edx, 260);     // longest path
  r.flags &= ~DPMI_FLAG_CARRY;
  return true;
}

static bool Int21(dpmi_regs &r) {
  switch (Reg_X(r.eax)) {
    case 0x3306:
      return TrueVersion(r);
    case 0x71A0:
      return LfnVolumeInfo(r);
    default:
      return false;
  }
}

void DosServices_Register() { rm_register_service(0x21, Int21); }
