// Message buffers and the message encoding.
//
// A sizebuf is a fixed-capacity byte buffer filled from its end.  The
// MSG_Put* writers append items to any sizebuf; the MSG_Get* readers take
// them from net_message at the shared read position msg_getpos.  All
// multi-byte items are little-endian.  A read that would run past the end
// sets msg_getbad and leaves the position where it was.
#pragma once

#include <cstdint>

struct sizebuf {
  int32_t allowoverflow;  // nonzero: an overflow empties the buffer instead of stopping
  int32_t hadoverflow;    // set when the buffer was emptied; cleared by the owner
  uint8_t *bytes;
  int32_t capacity;
  int32_t used;
};

// Storage of max(size, 256) bytes from the hunk; the overflow words are
// left as they are.
void SZ_Create(sizebuf *buf, int size);
void SZ_Reset(sizebuf *buf);
void *SZ_GetSpace(sizebuf *buf, int length);
void SZ_Append(sizebuf *buf, const void *data, int length);
// Keeps the buffer one NUL-terminated text however many pieces are added.
void SZ_AppendText(sizebuf *buf, const char *text);

void MSG_PutChar(sizebuf *buf, int c);
void MSG_PutByte(sizebuf *buf, int c);
void MSG_PutShort(sizebuf *buf, int c);
void MSG_PutLong(sizebuf *buf, int c);
void MSG_PutFloat(sizebuf *buf, float f);
void MSG_PutString(sizebuf *buf, const char *s);  // null writes one NUL
void MSG_PutCoord(sizebuf *buf, float f);         // 1/8 units in a short
void MSG_PutAngle(sizebuf *buf, float f);         // 360/256 degrees in a byte
void MSG_PutAngle16(sizebuf *buf, float f);       // 360/65536 degrees in a short
// A short of the value rounded down and a byte of the fraction in 1/255.
void MSG_PutCoord24(sizebuf *buf, float f);

// The received message the readers take from.  The net layer creates its
// storage at start-up and fills it from every driver.
extern sizebuf net_message;
extern int32_t msg_getpos;
extern int32_t msg_getbad;

void MSG_BeginGet();
int MSG_GetChar();   // -1 on a failed read (as for every reader)
int MSG_GetByte();
int MSG_GetShort();
int MSG_GetLong();
float MSG_GetFloat();
// Up to a NUL or a failed read, at most 2047 characters, into one static
// buffer that the next call overwrites.
const char *MSG_GetString();
float MSG_GetCoord();
float MSG_GetAngle();
float MSG_GetAngle16();
float MSG_GetCoord24();

#if ENGINE_BVDOS
// The internet client's sizes of a coordinate (2: a short of 1/8 units, 4:
// a float) and an angle (1: a char of 360/256 degrees, 2: a short of
// 360/65536), agreed by the server data.
extern int32_t msg_coordsize, msg_anglesize;
// The record zeroed and set to the storage.
void SZ_Init(sizebuf *buf, uint8_t *storage, int capacity, int allowoverflow);
// As MSG_GetString, also ending at a newline (consumed, not kept).
const char *MSG_GetStringLine();
// count bytes, each read as MSG_GetByte reads it.
void MSG_GetData(void *buffer, int count);
int MSG_GetReadCount();
#endif
