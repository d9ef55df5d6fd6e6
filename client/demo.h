// Demos: recording and playing back the server messages.
//
// A .dem file is a text first line with the forced CD track ("%i\n", -1
// for none), then records until the end: an int32 length (at most 64000),
// the three view angles as float32, and that many bytes of one server
// message; all little-endian.  A recording ends with a record holding the
// single byte svc_disconnect.
#pragma once

#include <cstdint>
#include <cstdio>

struct sizebuf;

enum { DEMO_MAX_MESSAGE = 64000 };

// A demo file being read: the stream and the bytes left in it (a demo in a
// pack ends with its entry, not with the pack).
struct demo_reader {
  FILE *file;
  int64_t remaining;
};

// Reads the first line.  A "-" anywhere makes the track negative, every
// other character c adds as a digit (track * 10 + c - '0'), a newline ends
// the line; false when a 13th character comes first (the end of the file
// counts as a character).
bool CL_ReadDemoTrack(demo_reader *demo, int32_t *track);
// The next record into buf and angles: 1 read, 0 the file ended (a short
// record), -1 a length below 0 or above 64000 or the buffer's capacity.
int CL_ReadDemoRecord(demo_reader *demo, sizebuf *buf, float angles[3]);
// Appends one record of buf's bytes with the view angles and flushes.
void CL_WriteDemoRecord(FILE *file, const sizebuf *buf, const float angles[3]);

// The next demo record into net_message: 0 none yet (or the demo ended),
// 1 a message; Host_Error for a record too long.
int CL_ReadDemoMessage();
// Appends the message in net_message to the demo being recorded.
void CL_AppendDemoMessage();
// Ends playback (and a timedemo with its report).
void CL_EndDemoPlayback();
// Ends the recording: a last record of svc_disconnect, the file closed,
// "Completed demo".  The connection's close calls it whatever the origin
// of the command that closed it.
void CL_StopRecording();
// The commands record, stop, playdemo and timedemo.
void CL_Record_f();
void CL_Stop_f();
void CL_PlayDemo_f();
void CL_TimeDemo_f();
