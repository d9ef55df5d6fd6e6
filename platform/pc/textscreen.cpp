// Readers of the colour text screen (80 x 25 at B8000h) and of the BIOS
// cursor positions (BIOS data area 450h, one column/row pair per page).
#include "platform/dos/dpmi.h"
#include "platform/pc/machine.h"

static const uint8_t *Cell(int row, int col) {
  if (row < 0 || row >= 25 || col < 0 || col >= 80) return nullptr;
  return dpmi_linear_base() + 0xB8000 + (row * 80 + col) * 2;
}

uint8_t pc_text_char(int row, int col) {
  const uint8_t *c = Cell(row, col);
  return c ? c[0] : 0;
}

uint8_t pc_text_attr(int row, int col) {
  const uint8_t *c = Cell(row, col);
  return c ? c[1] : 0;
}

void pc_text_cursor(int page, int *row, int *col) {
  const uint8_t *bda = dpmi_linear_base() + 0x450 + (page & 7) * 2;
  *col = bda[0];
  *row = bda[1];
}
