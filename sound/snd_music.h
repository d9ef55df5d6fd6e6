// Background music from files: the record both streaming modules (Ogg
// Vorbis and WAV) keep, and the phase logic, file listing and console
// command they share.  Each module supplies how a file is opened, read,
// rewound and closed; the rest is the same for both.
#pragma once

#include <cstdint>
#include <cstdio>

struct cvar;
struct OggVorbis_File;

enum { MUSIC_NAME_SIZE = 64, MUSIC_MAX_FILES = 512, MUSIC_READ_BYTES = 8192 };
enum music_state { MUSIC_PLAYING = 0, MUSIC_PAUSED = 1, MUSIC_STOPPED = 2 };

struct music_stream {
  char intro[MUSIC_NAME_SIZE];
  char loop[MUSIC_NAME_SIZE];
  char ambient[MUSIC_NAME_SIZE];
  int32_t in_loop;
  int32_t in_ambient;
  FILE *file;
  int32_t loop_start;  // Ogg: the raw position after the stream headers
  int32_t rate, width, channels;
  OggVorbis_File *decoder;  // Ogg only, on the zone
  int32_t opened;           // the decoder's open succeeded: it needs a clear
  // Bytes read since the last open or rewind: an end of file with none
  // means a file without audio, which would otherwise be reopened for ever.
  int32_t fresh_bytes;
  // WAV only: the data chunk's bytes not read yet.  Its end is the file's
  // end for the phases, so trailing chunks are never played.
  int64_t data_left;
};

struct music_module {
  // Fixed description.
  const char *extension;  // "ogg" or "wav"
  const char *command;    // "ogg" or "wav"
  const char *kind;       // "Ogg Vorbis" or "WAV": listing messages
  const char *step_name;  // the stream step's name, for its messages
  const char *loopcount_name, *ambient_name, *ambient_default;
  const char *music_cvar;  // the client's switch: cl_ogg_music, cl_wav_music
  bool timed_status;       // the status line carries the play time
  bool loop_forever_below_one;  // a loop count below 1 repeats the loop
  // Opens path into the record: 1, or 0 with a message.
  int (*open)(const char *path, music_stream *s);
  void (*close)(music_stream *s);
  // Up to length bytes at buffer: > 0 bytes read, 0 end of file, < 0 an
  // error (which the module has reported and the caller halts on).
  long (*read)(music_stream *s, uint8_t *buffer, int length);
  void (*rewind)(music_stream *s);      // back to the loop start
  double (*seconds)(music_stream *s);  // play time, for the status line
  void (*to_host_order)(uint8_t *buffer, int bytes, int width);

  // State.
  music_stream stream;
  int32_t state;
  int32_t loop_counter;
  int32_t initialized;
  int32_t ever_started;
  char **files;  // MUSIC_MAX_FILES names below music/, heap copies
  int32_t file_count;
  cvar *loopcount, *ambient;
};

extern music_module snd_ogg_module, snd_wav_module;

// The search directories' first file "dir/path" that opens, else null.
FILE *Music_OpenFile(const char *path, size_t path_size);
void Music_Init(music_module *m);
void Music_Shutdown(music_module *m);
void Music_Play(music_module *m, const char *intro, const char *loop);
void Music_Step(music_module *m);
// Closes the file and clears the record; the module is stopped.
void Music_Stop(music_module *m);
void Music_Command(music_module *m);

// The Ogg module's file access.
int S_OpenBackgroundTrack(const char *path, music_stream *s);
void S_CloseBackgroundTrack(music_stream *s);
// The WAV module's file access and chunk reader: a chunk's length with the
// file at its data, or -1.
int S_OpenWavTrack(const char *path, music_stream *s);
void S_CloseWavFile();
void S_StopWavStream();
int32_t WAV_FindChunk(FILE *f, const char *tag);
int32_t WAV_ReadLong(FILE *f);
int32_t WAV_ReadShort(FILE *f);
