// INT 10h, the video BIOS: function 00h sets mode 03h or 13h (AL bit 7
// keeps the screen's memory), 02h sets the cursor of a page (BH page, DH
// row, DL column; kept in the BIOS data area at 450h, and in the CRTC for
// page 0), 0Fh reports the mode (AL), its columns (AH) and the page (BH).
#include "platform/dos/realmode.h"
#include "platform/pc/vga.h"

static bool Int10(dpmi_regs &r) {
  uint8_t *bda = dpmi_linear_base();
  switch (Reg_Hi(r.eax)) {
    case 0x00: {
      int mode = Reg_Lo(r.eax) & 0x7F;
      if (mode != 0x03 && mode != 0x13) return true;  // unsupported modes are ignored
      pc_vga_mode_changing();
      pc_vga_set_bios_mode(mode, Reg_Lo(r.eax) & 0x80);
      bda[0x449] = uint8_t(mode);
      bda[0x44A] = mode == 0x03 ? 80 : 40;
      for (int i = 0; i < 16; i++) bda[0x450 + i] = 0;
      return true;
    }
    case 0x02: {
      int page = Reg_Hi(r.ebx) & 7;
      bda[0x450 + page * 2] = Reg_Lo(r.edx);
      bda[0x450 + page * 2 + 1] = Reg_Hi(r.edx);
      if (page == 0) pc_vga_set_cursor(uint16_t(Reg_Hi(r.edx) * 80 + Reg_Lo(r.edx)));
      return true;
    }
    case 0x0F:
      Reg_SetLo(r.eax, uint8_t(pc_vga_bios_mode()));
      Reg_SetHi(r.eax, pc_vga_bios_mode() == 0x03 ? 80 : 40);
      Reg_SetHi(r.ebx, 0);
      return true;
    default:
      return false;
  }
}

void BiosVideo_Register() { rm_register_service(0x10, Int10); }
