// Demos: the .dem file's first line and records, the recording and playback
// commands, the message source of playback and the start-up demo loop.
#include "client/demo.h"

#include <cstring>

#include "core/common.h"
#include "core/msg.h"

// The track line reads at most 12 characters before its newline.
static const int kTrackLineMax = 12;

bool CL_ReadDemoTrack(demo_reader *demo, int32_t *track) {
  // Twelve digits overflow 32 bits: the sum is kept wider and narrowed once.
  int64_t value = 0;
  bool negative = false;
  for (int n = 0;;) {
    int c = demo->remaining > 0 ? std::fgetc(demo->file) : EOF;
    if (c != EOF) demo->remaining--;
    if (c == '\n') break;
    if (++n > kTrackLineMax) return false;
    if (c == '-')
      negative = true;
    else
      value = value * 10 + (c - '0');
  }
  if (negative) value = -value;
  *track = static_cast<int32_t>(value);
  return true;
}

int CL_ReadDemoRecord(demo_reader *demo, sizebuf *buf, float angles[3]) {
  uint8_t head[16];
  if (demo->remaining < int64_t(sizeof head) || std::fread(head, 1, sizeof head, demo->file) != sizeof head)
    return 0;
  demo->remaining -= sizeof head;
  int32_t length;
  std::memcpy(&length, head, 4);
  length = FromLittleLong(length);
  if (length < 0 || length > DEMO_MAX_MESSAGE || length > buf->capacity) return -1;
  for (int i = 0; i < 3; i++) {
    float f;
    std::memcpy(&f, head + 4 + 4 * i, 4);
    angles[i] = FromLittleFloat(f);
  }
  if (demo->remaining < length) return 0;
  if (std::fread(buf->bytes, 1, static_cast<size_t>(length), demo->file) != static_cast<size_t>(length)) return 0;
  demo->remaining -= length;
  buf->used = length;
  return 1;
}

void CL_WriteDemoRecord(FILE *file, const sizebuf *buf, const float angles[3]) {
  uint8_t head[16];
  int32_t length = FromLittleLong(buf->used);
  std::memcpy(head, &length, 4);
  for (int i = 0; i < 3; i++) {
    float f = FromLittleFloat(angles[i]);
    std::memcpy(head + 4 + 4 * i, &f, 4);
  }
  std::fwrite(head, 1, sizeof head, file);
  std::fwrite(buf->bytes, 1, static_cast<size_t>(buf->used), file);
  std::fflush(file);
}
