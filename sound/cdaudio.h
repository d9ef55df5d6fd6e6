// CD audio: the disc's audio tracks through the DOS CD-ROM extensions.
#pragma once

#include <cstdint>

// Host start-up: 0, or -1 with CD audio left off.
int CDAudio_Init();
void CDAudio_Teardown();
// Once per host frame: volume changes and the end of a track.
void CDAudio_Poll();
// Plays a track (through the remap table) once or looping: 1 when playing.
int CDAudio_Play(uint8_t track, int looping);
void CDAudio_Halt();
void CDAudio_Suspend();
void CDAudio_Continue();

void CDAudio_ApplyVolume(int volume);
int CDAudio_GetAudioDiskInfo();
// The track's data flag (0x40 data, 0 audio) with its Red Book start, or -1.
int CDAudio_GetAudioTrackInfo(uint8_t track, uint32_t *start);
int CDAudio_MediaChange();
uint32_t CDAudio_RedBookToFrames(uint32_t redbook);

// Back to the state of program start, for tests that start it again.
void CDAudio_Forget();
