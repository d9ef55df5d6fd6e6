// CD audio through the CD driver.
#pragma once

void CDAudio_Init();
void CDAudio_Poll();
void CDAudio_Teardown();
