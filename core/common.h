// Common services: the command line and its game flags, the text scanner,
// string, memory and path helpers, bounded formatting, byte order, CRC-16
// and circular links.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// --- formatting ---

// The program's own bounded formatter (printf conventions): a size above
// INT_MAX is refused with -1 and errno ENOMEM; size 0 writes nothing; else
// at most size-1 characters and a terminator.  Returns the length the full
// output would have.  Run-time modules receive it as "_vsnprintf".
int Com_vsnprintf(char *buffer, size_t size, const char *format, va_list list);
