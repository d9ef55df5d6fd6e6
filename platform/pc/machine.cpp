// Boot: every device claims its ports and every service its interrupt,
// once, in this order.
#include "platform/pc/machine.h"

void Pic_Register();
void Keyboard_Register();
void Vga_Register();
void BiosVideo_Register();
void VesaBios_Register();
void DosServices_Register();
void Multiplex_Register();
void Dma_Register();
void Sb_Register();
void Gus_Register();
void Uart_Register();
void Ipx_Register();
void Bwtcp_Register();
void Mouse_Register();
void GamePort_Register();
void Cdrom_Register();

void pc_boot() {
  static bool booted;
  if (booted) return;
  booted = true;
  Pic_Register();
  Keyboard_Register();
  Vga_Register();
  BiosVideo_Register();
  VesaBios_Register();
  Bwtcp_Register();  // device names come before files
  DosServices_Register();
  Multiplex_Register();
  Dma_Register();
  Sb_Register();
  Gus_Register();
  Uart_Register();
  Ipx_Register();
  Mouse_Register();
  GamePort_Register();
  Cdrom_Register();
}
