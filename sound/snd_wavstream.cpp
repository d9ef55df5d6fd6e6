// WAV background music: PCM samples read straight from RIFF WAVE files in
// the search directories, through a chunk reader of the module's own.
#include <cstring>

#include "core/console.h"
#include "sound/snd_local.h"
#include "sound/snd_music.h"
#include "sound/sound.h"

namespace {
// The open file's format, apart from the record.
struct wav_format {
  // Width is in bytes per sample, frames counts whole frames only, and data_start is the file
  // offset of the first sample byte.
  int32_t rate, width, channels, frames, data_start;
};
// One copy serves the whole module: ReadHeader fills it and RewindTrack depends on it, so opening
// another track replaces what a rewind of the earlier one would need.
wav_format format;

int64_t DataBytes() { return int64_t(format.frames) * format.width * format.channels; }

bool Fail(const char *message, const char *path) {
  Con_PlainMessage(message, path);
  return false;
}

bool ReadHeader(const char *path, music_stream *s) {
  uint8_t head[12];
  if (std::fread(head, 1, 12, s->file) != 12 || std::memcmp(head, "RIFF", 4) ||
      std::memcmp(head + 8, "WAVE", 4))
    return Fail("%s is missing RIFF/WAVE chunks\n", path);
  int32_t fmt_length = WAV_FindChunk(s->file, "fmt ");
  // WAV_FindChunk gives -1 for an absent chunk, so this one test covers both a missing and a too
  // short chunk.
  if (fmt_length < 16) return Fail("%s is missing fmt chunk\n", path);
  int32_t tag = WAV_ReadShort(s->file);
  if (tag != 1) return Fail("%s is not Microsoft PCM format\n", path);
  int32_t channels = WAV_ReadShort(s->file);
  int32_t rate = WAV_ReadLong(s->file);
  // Read only to move the file position on to the sample size.
  WAV_ReadLong(s->file);   // byte rate
  WAV_ReadShort(s->file);  // block align
  int32_t bits = WAV_ReadShort(s->file);
  if (bits != 8 && bits != 16) return Fail("%s is not 8 or 16 bit\n", path);
  // Steps over any extension (2 bytes when the length is 18), so that the next search starts on a
  // chunk header.
  if (fmt_length > 16 && std::fseek(s->file, long(fmt_length - 16), SEEK_CUR) != 0)
    return Fail("%s is missing data chunk\n", path);
  int32_t data_length = WAV_FindChunk(s->file, "data");
  if (data_length < 0) return Fail("%s is missing data chunk\n", path);
  long data_start = std::ftell(s->file);
  if (data_start < 0 || std::fseek(s->file, 0, SEEK_END) != 0) return Fail("%s data size mismatch\n", path);
  long file_length = std::ftell(s->file);
  // The 64-bit sum cannot wrap where long has 32 bits, and a failed ftell (-1) is refused here
  // too.
  if (file_length < data_start + int64_t(data_length)) return Fail("%s data size mismatch\n", path);
  // Must come before the division below, which a channel count of 0 would break.
  if (channels != 1 && channels != 2) {
    Con_PlainMessage("Unsupported number of channels %d in %s\n", channels, path);
    return false;
  }
  format.rate = rate;
  format.width = bits / 8;
  format.channels = channels;
  // Integer division drops a partial frame: 1003 bytes of 16-bit stereo give 250 frames, so
  // DataBytes returns 1000.
  format.frames = data_length / format.width / channels;
  format.data_start = int32_t(data_start);
  if (format.frames == 0) return Fail("%s has zero samples\n", path);
  if (rate <= 0) return Fail("%s is missing fmt chunk\n", path);
  s->rate = rate;
  s->width = format.width;
  s->channels = channels;
  s->data_left = DataBytes();
  // Measuring the file left the position at its end; reading has to start at the samples.
  return std::fseek(s->file, data_start, SEEK_SET) == 0;
}

int OpenTrack(const char *path, music_stream *s) {
  s->file = Music_OpenFile(path, 256);
  if (!s->file) {
    Con_PlainMessage("Couldn't find %s\n", path);
    return 0;
  }
  // Cleared first, so a refused header leaves no values from the previous track.
  format = wav_format{};
  return ReadHeader(path, s) ? 1 : 0;
}

void CloseTrack(music_stream *s) {
  if (s->file) std::fclose(s->file);
  s->file = nullptr;
}

// Only the data chunk's whole frames are played: what follows it (LIST or
// id3 chunks, a partial frame) is the end of the file.
long ReadTrack(music_stream *s, uint8_t *buffer, int length) {
  if (!s->file || s->data_left <= 0 || length <= 0) return 0;
  // Never more than length, so the 64-bit remainder narrows without loss.
  size_t want = size_t(length < s->data_left ? length : s->data_left);
  size_t got = std::fread(buffer, 1, want, s->file);
  s->data_left -= int64_t(got);
  return long(got);
}

// The byte count is restored with the position; otherwise ReadTrack would go on returning 0 after
// the end.
void RewindTrack(music_stream *s) {
  if (!s->file) return;
  std::fseek(s->file, format.data_start, SEEK_SET);
  s->data_left = DataBytes();
}

// Builds each value from its low byte first, which gives the right result on either byte order.
// Single bytes need no change, and an odd last byte is left alone.
void ToHostOrder(uint8_t *buffer, int bytes, int width) {
  if (width != 2) return;
  for (int i = 0; i + 1 < bytes; i += 2) {
    int16_t v = int16_t(buffer[i] | buffer[i + 1] << 8);
    std::memcpy(buffer + i, &v, 2);
  }
}
}  // namespace

music_module snd_wav_module = {
    "wav", "wav", "WAV", "S_UpdateWavStream", "wav_loopcount", "wav_ambient_track", "track11",
    "cl_wav_music", false, false, OpenTrack, CloseTrack, ReadTrack, RewindTrack, nullptr,
    ToHostOrder, {}, MUSIC_STOPPED, 0, 0, 0, nullptr, 0, nullptr, nullptr};

int32_t WAV_ReadLong(FILE *f) {
  uint8_t b[4] = {};
  if (std::fread(b, 1, 4, f) != 4) return 0;
  return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

// Sign-extends, so the bytes FE FF give -2. A short read gives 0, which ReadHeader refuses as a
// format tag or sample size.
int32_t WAV_ReadShort(FILE *f) {
  uint8_t b[2] = {};
  if (std::fread(b, 1, 2, f) != 2) return 0;
  return int16_t(b[0] | b[1] << 8);
}

// Searches forward from the current position only and leaves the file at the chunk's contents, so
// "fmt " has to precede "data".
int32_t WAV_FindChunk(FILE *f, const char *tag) {
  for (;;) {
    char id[4];
    if (std::fread(id, 1, 4, f) != 4) return -1;
    uint8_t b[4];
    if (std::fread(b, 1, 4, f) != 4) return -1;
    int32_t length =
        int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    if (length < 0) {
      Con_PlainMessage("WAV: Negative chunk length\n");
      return -1;
    }
    if (!std::memcmp(id, tag, 4)) return length;
    // Chunks are padded to even lengths: 5 skips 6 bytes, 6 skips 6. Widening first keeps the
    // largest length from overflowing.
    int64_t skip = (int64_t(length) + 1) & ~int64_t(1);
    // A seek past the end may succeed; the next header read then fails and ends the loop.
    if (std::fseek(f, long(skip), SEEK_CUR) != 0) return -1;
  }
}

int S_OpenWavTrack(const char *path, music_stream *s) { return OpenTrack(path, s); }
void S_CloseWavFile() { CloseTrack(&snd_wav_module.stream); }
void S_StopWavStream() {
  if (!snd_wav_module.initialized) return;
  format = wav_format{};
  Music_Stop(&snd_wav_module);
}

void S_WavInit() { Music_Init(&snd_wav_module); }
void S_WavShutdown() { Music_Shutdown(&snd_wav_module); }
void S_WavRestart() {
  S_WavShutdown();
  S_WavInit();
}
void S_UpdateWavStream() {
  if (snd_wav_module.state == MUSIC_PLAYING) Music_Step(&snd_wav_module);
}
void S_PlayWavTrack(const char *intro, const char *loop) {
  Music_Play(&snd_wav_module, intro, loop);
}
