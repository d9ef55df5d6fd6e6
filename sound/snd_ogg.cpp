// Ogg Vorbis background music, decoded by the integer Vorbis decoder
// through file callbacks on the module's own stdio stream (loose files in
// the search directories, never inside packs).
#include <tremor/ivorbisfile.h>

#include <cstring>

#include "core/console.h"
#include "core/zone.h"
#include "sound/snd_local.h"
#include "sound/snd_music.h"
#include "sound/sound.h"

namespace {
// Holes (lost pages) in a row that a read skips before it gives up.
enum { MAX_HOLES = 64 };

size_t ReadCallback(void *buffer, size_t size, size_t count, void *source) {
  auto *s = static_cast<music_stream *>(source);
  if (!size || !count || !s->file) return 0;
  return std::fread(buffer, 1, size * count, s->file) / size;
}

int SeekCallback(void *source, ogg_int64_t offset, int whence) {
  auto *s = static_cast<music_stream *>(source);
  if (whence < 0 || whence > 2 || !s->file) return -1;
  return std::fseek(s->file, long(int32_t(offset)), whence);
}

// The module closes its file itself.
int CloseCallback(void *) { return 0; }

long TellCallback(void *source) {
  auto *s = static_cast<music_stream *>(source);
  return s->file ? std::ftell(s->file) : -1;
}

const ov_callbacks kCallbacks = {ReadCallback, SeekCallback, CloseCallback, TellCallback};

void CloseTrack(music_stream *s) {
  if (s->decoder) {
    if (s->opened) ov_clear(s->decoder);
    Z_Free(s->decoder);
    s->decoder = nullptr;
  }
  s->opened = 0;
  if (s->file) std::fclose(s->file);
  s->file = nullptr;
}

int OpenTrack(const char *path, music_stream *s) {
  s->file = Music_OpenFile(path, 1024);
  if (!s->file) {
    Con_PlainMessage("S_OpenBackgroundTrack: couldn't find %s\n", path);
    return 0;
  }
  s->decoder = static_cast<OggVorbis_File *>(Z_Malloc(int(sizeof(OggVorbis_File))));
  if (ov_open_callbacks(s, s->decoder, nullptr, 0, kCallbacks) < 0) {
    Con_PlainMessage("S_OpenBackgroundTrack: couldn't open OGG stream (%s)\n", path);
    return 0;
  }
  s->opened = 1;
  vorbis_info *info = ov_info(s->decoder, -1);
  if (!info || (info->channels != 1 && info->channels != 2) || info->rate <= 0) {
    Con_PlainMessage("S_OpenBackgroundTrack: only mono and stereo OGG files supported (%s)\n",
                     path);
    return 0;
  }
  // The raw position after the headers: this decoder leaves its position
  // wherever the open's scan for the stream's end stopped, so a seekable
  // stream takes the offset of its first audio page.
  ogg_int64_t start = ov_raw_tell(s->decoder);
  if (s->decoder->seekable && s->decoder->dataoffsets) start = s->decoder->dataoffsets[0];
  s->loop_start = start < 0 || start > INT32_MAX ? 0 : int32_t(start);
  s->width = 2;
  s->rate = info->rate > INT32_MAX ? INT32_MAX : int32_t(info->rate);
  s->channels = info->channels;
  return 1;
}

long ReadTrack(music_stream *s, uint8_t *buffer, int length) {
  if (!s->opened) return 0;
  for (int holes = 0;;) {
    int bitstream = 0;
    long got = ov_read(s->decoder, reinterpret_cast<char *>(buffer), length, &bitstream);
    if (got >= 0) return got;
    if (got == OV_HOLE && ++holes < MAX_HOLES) continue;
    const char *name = s->in_ambient ? s->ambient : s->in_loop ? s->loop : s->intro;
    Con_PlainMessage("S_UpdateOggStream: error %ld decoding %s\n", got, name);
    return -1;
  }
}

void RewindTrack(music_stream *s) {
  if (s->opened) ov_raw_seek(s->decoder, s->loop_start);
}

double TrackSeconds(music_stream *s) {
  return s->opened ? double(ov_time_tell(s->decoder)) / 1000.0 : 0.0;
}
}  // namespace

music_module snd_ogg_module = {
    "ogg", "ogg", "Ogg Vorbis", "S_UpdateOggStream", "ogg_loopcount", "ogg_ambient_track", "11",
    "cl_ogg_music", true, true, OpenTrack, CloseTrack, ReadTrack, RewindTrack, TrackSeconds,
    nullptr, {}, MUSIC_STOPPED, 0, 0, 0, nullptr, 0, nullptr, nullptr};

int S_OpenBackgroundTrack(const char *path, music_stream *s) { return OpenTrack(path, s); }
void S_CloseBackgroundTrack(music_stream *s) { CloseTrack(s); }

void S_OggInit() { Music_Init(&snd_ogg_module); }
void S_OggShutdown() { Music_Shutdown(&snd_ogg_module); }
void S_OggRestart() {
  S_OggShutdown();
  S_OggInit();
}
void S_UpdateOggStream() {
  if (snd_ogg_module.state == MUSIC_PLAYING) Music_Step(&snd_ogg_module);
}
void S_PlayOggTrack(const char *intro, const char *loop) {
  Music_Play(&snd_ogg_module, intro, loop);
}
