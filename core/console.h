// Console: the print pipeline, developer prints and the console ring.
#pragma once

// Developer message flags: the first argument of Con_DevMessage, tested
// against the console variable developer.
enum {
  DEVFLAG_ALL_BUT_VERBOSE = 1,
  DEVFLAG_STANDARD = 2,
  DEVFLAG_SOUND = 4,
  DEVFLAG_NET = 8,
  DEVFLAG_FILEIO = 16,
  DEVFLAG_RENDERER = 32,
  DEVFLAG_CDAUDIO = 64,
  DEVFLAG_MEMORY = 128,
  DEVFLAG_SERVER = 256,
  DEVFLAG_PROGS = 512,
  DEVFLAG_PHYSICS = 2048,
  DEVFLAG_ENTITY = 16384,
  DEVFLAG_SAVE = 32768,
  DEVFLAG_VERBOSE = 65536,
  DEVFLAG_VERBOSE_GAMESPY = 131072,
};

void Con_PlainMessage(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Con_DevMessage(int flags, const char *format, ...) __attribute__((format(printf, 2, 3)));
void Con_QuietMessage(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Con_QuietDevMessage(int flags, const char *format, ...) __attribute__((format(printf, 2, 3)));
void Con_WarnMessage(const char *format, ...) __attribute__((format(printf, 1, 2)));
