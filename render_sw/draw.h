// 2D drawing: the console font, the console background and the loading
// disc.
#pragma once

// One 8 x 8 character of the font sheet, code 0..255.
void Draw_CharCell(int x, int y, int code);
// The console background over the top lines rows.
void Draw_ConBackdrop(int lines);
void Draw_Setup();
// The loading disc in the screen's corner while a file is read, and its
// removal.
void Draw_DiscOn();
void Draw_DiscOff();
// The crosshair in the view rectangle.
void Draw_AimMark();
