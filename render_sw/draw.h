// 2D drawing.
#pragma once

// The loading disc in the screen's corner while a file is read, and its
// removal.
void Draw_DiscOn();
void Draw_DiscOff();
