// Screen composition.
#pragma once

#include <cstdint>

// Nonzero while screen updates are held (loading).
extern int32_t scr_loading_block;

// The screen update.
void SCR_ComposeFrame();
// Ends the loading plaque and releases held updates.
void SCR_LoadingEnd();

// Seconds the centre message stays on screen.
extern float scr_centertime_off;
void SCR_LoadingBegin();
void SCR_Setup();
// Frames the screen has counted.
extern int32_t scr_framecount;
