// CD audio through the CD driver.
#pragma once

#include <cstdint>

void CDAudio_Play(uint8_t track, int looping);
void CDAudio_Halt();
void CDAudio_Suspend();
void CDAudio_Continue();
void CDAudio_Init();
void CDAudio_Poll();
void CDAudio_Teardown();
