// Screen composition.
#pragma once

#include <cstdint>

// Nonzero while screen updates are held (loading).
extern int32_t scr_loading_block;

// The screen update.
void SCR_ComposeFrame();
// The loading plaque around a level change; the end releases held updates.
void SCR_LoadingBegin();
void SCR_LoadingEnd();
// A centred message.
void SCR_SetCenterPrint(const char *text);
void SCR_Setup();
// Seconds the centre message stays on screen.
extern float scr_centertime_off;
// Frames the screen has counted.
extern int32_t scr_framecount;
