// 2D drawing: the console font and the console background.
#pragma once

// One 8 x 8 character of the font sheet, code 0..255.
void Draw_CharCell(int x, int y, int code);
// The console background over the top lines rows.
void Draw_ConBackdrop(int lines);
