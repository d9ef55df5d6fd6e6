// The phases of a piece of background music (an intro once, a loop file a
// number of times, then an ambient track for ever), the stream step that
// keeps the music ring filled, the listing of the music files and the
// console command, shared by the Ogg Vorbis and WAV modules.
#include "sound/snd_music.h"

#include <cstdlib>
#include <cstring>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "sound/cdaudio.h"
#include "sound/snd_local.h"
#include "sound/sound.h"

namespace {
// The name the status line and the messages use for the file now playing.
const char *CurrentName(const music_stream &s) {
  if (s.in_ambient) return s.ambient;
  if (s.in_loop) return s.loop;
  return s.intro;
}

int CvarInt(cvar *v) { return v ? S_SaturateToInt(v->number) : 0; }

void Rewind(music_module *m) {
  m->rewind(&m->stream);
  m->stream.fresh_bytes = 0;
}

// A rate beyond any card's would have every step read (and throw away)
// a great span of the file for each sample it queues.
constexpr int32_t kHighestRate = 192000;
// Ends of file one step goes through at most: a file of a few frames as
// the loop or ambient track is otherwise reopened for every few samples.
constexpr int kEndsPerStep = 256;

bool Open(music_module *m, const char *path) {
  m->stream.fresh_bytes = 0;
  if (!m->open(path, &m->stream)) return false;
  if (m->stream.rate <= kHighestRate) return true;
  Con_PlainMessage("Unsupported sample rate %d in %s\n", m->stream.rate, path);
  return false;
}

// The end of the current file: the next phase starts.  False when the
// music was halted and the step must end.
bool EndOfFile(music_module *m) {
  music_stream &s = m->stream;
  if (!s.fresh_bytes) {
    // Nothing since the open or the rewind: the file has no audio, and
    // reopening or rewinding it would never give any.
    Con_PlainMessage("%s: no audio in %s\n", m->step_name, CurrentName(s));
    S_HaltMusic();
    return false;
  }
  if (!s.in_loop) {
    m->close(&s);
    if (!Open(m, s.loop)) {
      S_HaltMusic();
      return false;
    }
    s.in_loop = 1;
    Rewind(m);
    return true;
  }
  int count = CvarInt(m->loopcount);
  if (m->loop_forever_below_one && count < 1) {
    Rewind(m);
    return true;
  }
  if (m->loop_counter < INT32_MAX) m->loop_counter++;
  if (m->loop_counter < count) {
    Rewind(m);
    return true;
  }
  m->close(&s);
  if (Open(m, s.ambient)) {
    s.in_ambient = 1;
    Rewind(m);
    return true;
  }
  // No ambient track: the loop file plays on, and the ambient track is
  // tried again at its next end.
  m->close(&s);
  if (Open(m, s.loop)) {
    s.in_ambient = 0;
    Rewind(m);
    return true;
  }
  S_HaltMusic();
  return false;
}

// A track name from the console or a server: below the music folder only.
bool SafeTrackName(const char *name) {
  if (std::strstr(name, "..") || name[0] == '/' || name[0] == '\\' || std::strchr(name, ':')) {
    Con_PlainMessage("Relative pathnames are not allowed.\n");
    return false;
  }
  return true;
}

void ListMusic(music_module *m) {
  m->file_count = 0;
  m->files = static_cast<char **>(std::calloc(MUSIC_MAX_FILES, sizeof(char *)));
  if (!m->files) return;
  char previous[256] = "";
  bool first = true;
  for (const char *dir = COM_NextSearchDir(nullptr); dir; dir = COM_NextSearchDir(dir)) {
    // A directory standing twice in a row in the search path is read once.
    if (!first && !Str_Differs(dir, previous)) continue;
    first = false;
    char pattern[256];
    Com_sprintf(pattern, sizeof pattern, "%s/music/*.%s", dir, m->extension);
    int count = 0;
    char **found = COM_ListFiles(pattern, &count, 0, 0);
    char dotted[8];
    Com_sprintf(dotted, sizeof dotted, ".%s", m->extension);
    // count is the names plus the closing null.
    for (int i = 0; found && i + 1 < count && found[i]; i++) {
      const char *name = COM_FileNamePart(found[i]);
      if (!std::strstr(name, dotted) || m->file_count >= MUSIC_MAX_FILES) continue;
      if (COM_FileListHas(name, m->file_count, m->files)) continue;
      size_t n = std::strlen(name) + 1;
      char *copy = static_cast<char *>(std::malloc(n));
      if (!copy) continue;
      std::memcpy(copy, name, n);
      m->files[m->file_count++] = copy;
    }
    COM_FreeFileList(found, count);
    Str_AssignBounded(previous, dir, sizeof previous);
  }
}
}  // namespace

FILE *Music_OpenFile(const char *path, size_t path_size) {
  for (const char *dir = COM_NextSearchDir(nullptr); dir; dir = COM_NextSearchDir(dir)) {
    char full[1024];
    if (path_size > sizeof full) path_size = sizeof full;
    int n = std::snprintf(full, path_size, "%s/%s", dir, path);
    if (n < 0 || size_t(n) >= path_size) continue;
    if (FILE *f = std::fopen(full, "rb")) return f;
  }
  return nullptr;
}

void Music_Init(music_module *m) {
  if (m->initialized) return;
  m->loopcount = Cvar_Declare(m->loopcount_name, "5", CVF_CONFIG);
  m->ambient = Cvar_Declare(m->ambient_name, m->ambient_default, CVF_CONFIG);
  if (!host_initialized && !Cmd_IsDefined(m->command)) {
    if (m == &snd_ogg_module) Cmd_AddCommand(m->command, [] { Music_Command(&snd_ogg_module); });
    if (m == &snd_wav_module) Cmd_AddCommand(m->command, [] { Music_Command(&snd_wav_module); });
  }
  Con_PlainMessage("Searching for %s files...\n", m->kind);
  ListMusic(m);
  Con_PlainMessage("%d %s files found.\n", m->file_count, m->kind);
  if (!m->ever_started) m->state = MUSIC_STOPPED;
  m->ever_started = 1;
  m->initialized = 1;
}

void Music_Shutdown(music_module *m) {
  if (!m->initialized) return;
  S_HaltMusic();
  for (int i = 0; m->files && i < m->file_count; i++) std::free(m->files[i]);
  std::free(m->files);
  m->files = nullptr;
  m->file_count = 0;
  m->initialized = 0;
}

void Music_Stop(music_module *m) {
  if (!m->initialized) return;
  m->close(&m->stream);
  m->state = MUSIC_STOPPED;
  m->stream = music_stream{};
}

void Music_Play(music_module *m, const char *intro, const char *loop) {
  if (!m->initialized) return;
  S_HaltMusic();
  music_stream &s = m->stream;
  Str_AssignBounded(s.intro, intro, sizeof s.intro);
  Str_AssignBounded(s.loop, loop, sizeof s.loop);
  Com_sprintf(s.ambient, sizeof s.ambient, "music/%s.%s", m->ambient->text, m->extension);
  m->loop_counter = 0;
  if (!Open(m, s.intro)) {
    S_HaltMusic();
    return;
  }
  m->state = MUSIC_PLAYING;
  Music_Step(m);
}

// Fills the music ring up to the painted time plus its size, reading the
// file and moving through the phases at each end of file.
void Music_Step(music_module *m) {
  music_stream &s = m->stream;
  if (!s.file || !shm || shm->speed <= 0) return;
  if (Cvar_FloatByName("s_musicvolume") == 0 || !S_SaturateToInt(Cvar_FloatByName(m->music_cvar)))
    return;
  if (s.rate <= 0 || s.channels < 1 || s.width < 1) return;
  // Music that starts (or comes back after running dry) starts ahead of
  // the card: queued at a painted time the card has reached, its first
  // frames would be skipped by the next mix.
  if (snd_ring_end <= snd_painted_time) S_MixAheadNow();
  if (snd_ring_end < snd_painted_time) snd_ring_end = snd_painted_time;
  float scale = float(s.rate) / float(shm->speed);
  int most = MUSIC_READ_BYTES / s.channels / s.width;
  static uint8_t buffer[MUSIC_READ_BYTES];
  int ends = 0;
  for (;;) {
    float room = float(snd_painted_time - snd_ring_end + STREAM_RING_SIZE) * scale;
    int frames = room >= float(most) ? most : int(room);
    if (frames < 1) return;
    int frame_bytes = s.width * s.channels;
    int wanted = frame_bytes * frames;
    int filled = 0;
    bool step_done = false;
    while (filled < wanted) {
      long got = m->read(&s, buffer + filled, wanted - filled);
      if (got > 0) {
        filled += int(got);
        s.fresh_bytes = 1;
      } else if (got < 0) {
        S_HaltMusic();
        return;
      } else if (++ends > kEndsPerStep) {
        step_done = true;  // the next step goes on from this end
        break;
      } else if (!EndOfFile(m)) {
        return;
      }
    }
    frames = filled / frame_bytes;
    if (frames < 1) return;
    if (m->to_host_order) m->to_host_order(buffer, frames * frame_bytes, s.width);
    int32_t before = snd_ring_end;
    S_QueueRawSamples(frames, s.rate, s.width, s.channels, buffer, 1);
    if (step_done || snd_ring_end == before) return;  // the ring takes nothing now
  }
}

void S_HaltMusic() {
  S_StopWavStream();
  Music_Stop(&snd_ogg_module);
}

namespace {
int FileExists(const char *name) {
  int handle;
  if (COM_FindFile(name, &handle, nullptr) < 0) return 0;
  COM_CloseHandle(handle);
  return 1;
}
}  // namespace

// The track's music file (WAV first when cl_wav_music is set or there is
// no Ogg file), else the CD's track; track 0 stops the music.
void CL_PlayBackgroundTrack(int track) {
  Con_DevMessage(DEVFLAG_CDAUDIO, "CL_PlayBackgroundTrack\n");
  if (track == 0) {
    Con_PlainMessage("CL_PlayBackgroundTrack: stopping\n");
    CDAudio_Halt();
    S_HaltMusic();
    return;
  }
  char wav[32], ogg[32];
  Com_sprintf(wav, sizeof wav, "music/track%02i.wav", track);
  Com_sprintf(ogg, sizeof ogg, "music/track%02i.ogg", track);
  bool has_wav = FileExists(wav), has_ogg = FileExists(ogg);
  if (has_wav && (Cvar_FloatByName("cl_wav_music") != 0 || !has_ogg)) {
    CDAudio_Halt();
    S_PlayWavTrack(wav, wav);
  } else if (has_ogg) {
    CDAudio_Halt();
    S_PlayOggTrack(ogg, ogg);
  } else {
    CDAudio_Play(static_cast<uint8_t>(track), 1);
  }
}

void Music_Command(music_module *m) {
  const char *what = Cmd_Arg(1);
  if (Cmd_ArgCount() < 2) {
    Con_PlainMessage("Usage: %s {play | pause | resume | stop | status | list}\n", m->command);
  } else if (!Str_DiffersNoCase(what, "play")) {
    if (Cmd_ArgCount() < 3) {
      Con_PlainMessage("Usage: %s play {track}\n", m->command);
      return;
    }
    if (!SafeTrackName(Cmd_Arg(2))) return;
    char path[MUSIC_NAME_SIZE];
    Com_sprintf(path, sizeof path, "music/%s.%s", Cmd_Arg(2), m->extension);
    Music_Play(m, path, path);
  } else if (!Str_DiffersNoCase(what, "pause")) {
    if (m->state == MUSIC_PLAYING) m->state = MUSIC_PAUSED;
  } else if (!Str_DiffersNoCase(what, "resume")) {
    if (m->state == MUSIC_PAUSED) m->state = MUSIC_PLAYING;
  } else if (!Str_DiffersNoCase(what, "stop")) {
    S_HaltMusic();
  } else if (!Str_DiffersNoCase(what, "status")) {
    const char *name = CurrentName(m->stream);
    const char *verb = m->state == MUSIC_PLAYING ? "Playing" : "Paused";
    if (m->state == MUSIC_STOPPED)
      Con_PlainMessage("Stopped.\n");
    else if (m->timed_status)
      Con_PlainMessage("%s file %s at %0.2f seconds.\n", verb, name, m->seconds(&m->stream));
    else
      Con_PlainMessage("%s file %s.\n", verb, name);
  } else if (!Str_DiffersNoCase(what, "list")) {
    if (!m->file_count) {
      Con_PlainMessage("No %s files to list.\n", m->kind);
      return;
    }
    for (int i = 0; i < m->file_count; i++) Con_PlainMessage("%d %s\n", i + 1, m->files[i]);
    Con_PlainMessage("%d %s files.\n", m->file_count, m->kind);
  } else {
    Con_PlainMessage("Usage: %s {play | pause | resume | stop | status | list}\n", m->command);
  }
}
