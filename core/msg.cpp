// Message buffers and the message encoding of the game protocol.
#include "core/msg.h"

#include <cmath>
#include <cstring>

#include "core/common.h"
#include "core/console.h"
#include "core/fconv.h"
#include "core/sys.h"
#include "core/zone.h"

// ---------------------------------------------------------------------------
// Buffers

void SZ_Create(sizebuf *buf, int size) {
  if (size < 256) size = 256;
  buf->bytes = static_cast<uint8_t *>(Hunk_Alloc(size, "sizebuf"));
  buf->capacity = size;
  buf->used = 0;
}

#if ENGINE_BVDOS
void SZ_Init(sizebuf *buf, uint8_t *storage, int capacity, int allowoverflow) {
  *buf = {};
  buf->bytes = storage;
  buf->capacity = capacity;
  buf->allowoverflow = allowoverflow;
}

void SZ_Reset(sizebuf *buf) {
  buf->used = 0;
  buf->hadoverflow = 0;
}
#else
void SZ_Reset(sizebuf *buf) { buf->used = 0; }
#endif

void *SZ_GetSpace(sizebuf *buf, int length) {
  if (length < 0) Sys_Fatal("SZ_GetSpace: bad length %i", length);
  if (int64_t{buf->used} + length > buf->capacity) {
#if ENGINE_BVDOS
    if (!buf->allowoverflow)
      Sys_Fatal("SZ_GetSpace: overflow without allowoverflow set (%d)", buf->capacity);
    if (length > buf->capacity) Sys_Fatal("SZ_GetSpace: %i is > full buffer size", length);
    // The note goes to the system console only; the flag tells the owner.
    Sys_Echo("SZ_GetSpace: overflow\n");
    buf->used = 0;
    buf->hadoverflow = 1;
#else
    if (!buf->allowoverflow) Sys_Fatal("SZ_GetSpace: overflow without allowoverflow set");
    if (length > buf->capacity) Sys_Fatal("SZ_GetSpace: %i is > full buffer size", length);
    buf->hadoverflow = 1;
    Con_PlainMessage("SZ_GetSpace: overflow");
    SZ_Reset(buf);
#endif
  }
  void *p = buf->bytes + buf->used;
  buf->used += length;
  return p;
}

void SZ_Append(sizebuf *buf, const void *data, int length) {
  std::memcpy(SZ_GetSpace(buf, length), data, length);
}

// A buffer ending in a NUL gets the text written over that NUL.  Dropping
// the NUL before reserving keeps the write inside the buffer even when the
// reservation empties it on overflow.
void SZ_AppendText(sizebuf *buf, const char *text) {
  int length = static_cast<int>(std::strlen(text));
  if (buf->used > 0 && buf->bytes[buf->used - 1] == 0) buf->used--;
  SZ_Append(buf, text, length + 1);
}

// ---------------------------------------------------------------------------
// Writers

static void PutLittle(sizebuf *buf, uint32_t value, int count) {
  auto *p = static_cast<uint8_t *>(SZ_GetSpace(buf, count));
  for (int i = 0; i < count; i++) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

void MSG_PutChar(sizebuf *buf, int c) { PutLittle(buf, static_cast<uint32_t>(c), 1); }
void MSG_PutByte(sizebuf *buf, int c) { PutLittle(buf, static_cast<uint32_t>(c), 1); }
void MSG_PutShort(sizebuf *buf, int c) { PutLittle(buf, static_cast<uint32_t>(c), 2); }
void MSG_PutLong(sizebuf *buf, int c) { PutLittle(buf, static_cast<uint32_t>(c), 4); }

void MSG_PutFloat(sizebuf *buf, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  PutLittle(buf, bits, 4);
}

void MSG_PutString(sizebuf *buf, const char *s) {
  if (!s)
    SZ_Append(buf, "", 1);
  else
    SZ_Append(buf, s, static_cast<int>(std::strlen(s)) + 1);
}

// Quantises a scaled value to an integer, half away from zero.  Values from
// the bytecode may be NaN or huge; the conversion is defined for them.
[[maybe_unused]] static uint32_t Quantise(double scaled) {
  return static_cast<uint32_t>(Float_TruncToInt(scaled > 0 ? scaled + 0.5 : scaled - 0.5));
}

#if ENGINE_BVDOS
// The internet protocol truncates toward zero.
static uint32_t Truncate(double scaled) { return static_cast<uint32_t>(Float_TruncToInt(scaled)); }
void MSG_PutCoord(sizebuf *buf, float f) { PutLittle(buf, Truncate(f * 8.0), 2); }
void MSG_PutAngle(sizebuf *buf, float f) { PutLittle(buf, Truncate(f * 256.0 / 360.0), 1); }
void MSG_PutAngle16(sizebuf *buf, float f) { PutLittle(buf, Truncate(f * 65536.0 / 360.0), 2); }
#else
void MSG_PutCoord(sizebuf *buf, float f) { PutLittle(buf, Quantise(f * 8.0), 2); }
void MSG_PutAngle(sizebuf *buf, float f) { PutLittle(buf, Quantise(f * 256.0 / 360.0), 1); }
void MSG_PutAngle16(sizebuf *buf, float f) { PutLittle(buf, Quantise(f * 65536.0 / 360.0), 2); }
#endif

// Negative values are taken down to the next whole unit, so the fraction
// byte always adds and every value reads back to within 1/255.
void MSG_PutCoord24(sizebuf *buf, float f) {
  double whole = std::floor(static_cast<double>(f));
  PutLittle(buf, static_cast<uint32_t>(Float_TruncToInt(whole)), 2);
  PutLittle(buf, static_cast<uint32_t>(Float_TruncToInt((f - whole) * 255.0)), 1);
}

// ---------------------------------------------------------------------------
// Readers

int32_t msg_getpos;
int32_t msg_getbad;

void MSG_BeginGet() {
  msg_getpos = 0;
  msg_getbad = 0;
}

// Takes count bytes little-endian, or sets msg_getbad and leaves the
// position when fewer are left.
static bool GetLittle(int count, uint32_t *value) {
  if (msg_getpos < 0 || int64_t{msg_getpos} + count > net_message.used) {
    msg_getbad = 1;
    return false;
  }
  const uint8_t *p = net_message.bytes + msg_getpos;
  uint32_t v = 0;
  for (int i = 0; i < count; i++) v |= uint32_t{p[i]} << (8 * i);
  msg_getpos += count;
  *value = v;
  return true;
}

int MSG_GetChar() {
  uint32_t v;
  return GetLittle(1, &v) ? static_cast<int8_t>(v) : -1;
}

int MSG_GetByte() {
  uint32_t v;
  return GetLittle(1, &v) ? static_cast<int>(v) : -1;
}

int MSG_GetShort() {
  uint32_t v;
  return GetLittle(2, &v) ? static_cast<int16_t>(v) : -1;
}

int MSG_GetLong() {
  uint32_t v;
  return GetLittle(4, &v) ? static_cast<int32_t>(v) : -1;
}

float MSG_GetFloat() {
  uint32_t v;
  if (!GetLittle(4, &v)) return -1.0f;
  float f;
  std::memcpy(&f, &v, sizeof f);
  return f;
}

const char *MSG_GetString() {
  static char text[2048];
  int length = 0;
  while (length < static_cast<int>(sizeof text) - 1) {
    int c = MSG_GetByte();
    if (c <= 0) break;  // NUL or failed read; byte FFh is a character
    text[length++] = static_cast<char>(c);
  }
  text[length] = 0;
  return text;
}

#if ENGINE_BVDOS
int32_t msg_coordsize = 2, msg_anglesize = 1;

float MSG_GetCoord() {
  if (msg_coordsize == 4) return FromLittleFloat(MSG_GetFloat());
  return MSG_GetShort() * (1.0f / 8);
}

float MSG_GetAngle() {
  if (msg_anglesize == 2) return MSG_GetShort() * (360.0f / 65536);
  return MSG_GetChar() * (360.0f / 256);
}

const char *MSG_GetStringLine() {
  static char text[2048];
  int length = 0;
  while (length < static_cast<int>(sizeof text) - 1) {
    int c = MSG_GetByte();
    if (c <= 0 || c == '\n') break;
    text[length++] = static_cast<char>(c);
  }
  text[length] = 0;
  return text;
}

void MSG_GetData(void *buffer, int count) {
  auto *out = static_cast<uint8_t *>(buffer);
  for (int i = 0; i < count; i++) out[i] = static_cast<uint8_t>(MSG_GetByte());
}

int MSG_GetReadCount() { return msg_getpos; }
#else
float MSG_GetCoord() { return MSG_GetShort() * (1.0f / 8); }
float MSG_GetAngle() { return MSG_GetChar() * (360.0f / 256); }
#endif
float MSG_GetAngle16() { return MSG_GetShort() * (360.0f / 65536); }

float MSG_GetCoord24() {
  int whole = MSG_GetShort();
  int fraction = MSG_GetByte();
  return whole + fraction / 255.0f;
}
