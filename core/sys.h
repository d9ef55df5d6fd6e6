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

// Seconds of the 1193180 Hz timer.
double Sys_Seconds();
