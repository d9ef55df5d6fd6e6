// INT 10h, the video BIOS: function 02h sets the cursor of a page (BH
// page, DH row, DL column), kept in the BIOS data area at 450h.
#include "platform/dos/realmode.h"

static bool Int10(dpmi_regs &r) {
  if (Reg_Hi(r.eax) != 0x02) return false;
  uint8_t *bda = dpmi_linear_base() + 0x450 + (Reg_Hi(r.ebx) & 7) * 2;
  bda[0] = Reg_Lo(r.edx);
  bda[1] = Reg_Hi(r.edx);
  return true;
}

void BiosVideo_Register() { rm_register_service(0x10, Int10); }
