// System layer: the program's contact with DOS, the DPMI host and the
// runtime library (clock, raw files, directory search, keyboard ring,
// dedicated console line, fatal error and quit path).
#pragma once

#include <cstdarg>

// The unrecoverable error: formats the text, tears the host down, writes
// "Error: %s\n" to standard error and exits with status 1.
[[noreturn]] void Sys_Fatal(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Tests install a trap that receives the formatted text before anything is
// torn down; the trap must not return (it throws).  Null restores the
// normal path.
using sys_fatal_trap = void (*)(const char *text);
void Sys_SetFatalTrap(sys_fatal_trap trap);

// The system console's print hook: shows the text nowhere in the DOS
// programs.
void Sys_Echo(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Formats the text and appends it to the file (created when missing).
void Sys_AppendLog(const char *path, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// --- raw files on the host's file system ---

// Opens a regular file for reading; returns its length and the handle, or
// -1 with handle -1 when it is missing or not a regular file.
int Sys_FdOpenRead(const char *path, int *handle);
// Creates or truncates a regular file for reading and writing (0666 under
// the process umask); failure is fatal.
int Sys_FdOpenWrite(const char *path);
void Sys_FdClose(int handle);
// Seeks to an absolute position; returns it, or -1.
int Sys_FdSeek(int handle, int position);
// Read and write count bytes; return the count done (short only at the end
// of the file or on an error, -1 when an error came before any byte).
int Sys_FdRead(int handle, void *dest, int count);
int Sys_FdWrite(int handle, const void *data, int count);
// Modification time in seconds, -1 when the path does not exist.
int Sys_ModifiedTime(const char *path);
// Creates a directory (0777 under the process umask); the result is ignored.
void Sys_MakeDir(const char *path);

// --- directory search ---

// Attribute bits of the required and excluded masks.
enum {
  SYS_ATTR_HIDDEN = 2,     // names that begin with "."
  SYS_ATTR_READONLY = 4,   // no write permission
  SYS_ATTR_DIRECTORY = 8,
  SYS_ATTR_SYSTEM = 16,    // never set on the host
};

// Starts a search of the directory named before the pattern's last "/" for
// names matching its last component: DOS wildcards ("*", "?", and "*.*"
// matches every name), letters compared ignoring case.  An entry is
// accepted unless it is "." or "..", or for one of the attribute bits it
// has the bit and excluded holds it, or lacks it and required holds it;
// hidden entries need required to hold the hidden bit, directories need
// excluded to lack the directory bit.  Returns "%s/%s" (directory, name) of
// the first accepted entry, or null.  Only one search may be open: a second
// is fatal "Sys_BeginFind without close".
const char *Sys_BeginFind(const char *pattern, int required, int excluded);
// The next accepted entry, or null when there is none or no search is open.
const char *Sys_ContinueFind(int required, int excluded);
void Sys_EndFind();

// --- clock ---

double Sys_Seconds();  // ticks of the 1193180 Hz timer / 1193180
