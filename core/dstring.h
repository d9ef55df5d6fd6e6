// Dynamic strings: a growable byte buffer and text whose capacity grows in
// 1024-byte steps and never shrinks, with printf-style formatting that
// formats a second time into a larger buffer when the first pass did not
// fit.  Print functions keep one as their format buffer for the life of the
// program, so ordinary messages format without allocating.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// The allocation functions a record and its text are managed with.
struct dstring_allocator {
  void *(*allocate)(void *context, size_t size);  // zero-filled, or null
  void (*release)(void *context, void *pointer);
  void *(*reallocate)(void *context, void *pointer, size_t size);  // null pointer allocates
  void *context;
};

// calloc, free and realloc of the runtime library.
extern dstring_allocator dstring_default_allocator;

struct dstring {
  dstring_allocator *allocator;
  uint32_t length;    // bytes in use; text counts its terminator
  uint32_t capacity;  // 0 or a multiple of 1024
  char *text;         // null while capacity is 0
};

dstring *dstring_new();
dstring *dstring_new_using(dstring_allocator *allocator);
dstring *dstring_newstr();  // holds the empty text
dstring *dstring_newstr_using(dstring_allocator *allocator);
dstring *dstring_fromstr(const char *text);
void dstring_discard(dstring *ds);
// Shrinks the text to length bytes, releases the record and hands the text
// to the caller, who frees it through the same allocator.
char *dstring_detach(dstring *ds);
// Grows the capacity to hold the current length.
void dstring_adjust(dstring *ds);

// Raw bytes: length counts bytes, nothing is terminated.  Positions beyond
// the end are clamped to the end, counts to what remains.
void dstring_setbytes(dstring *ds, const void *data, uint32_t count);
void dstring_addbytes(dstring *ds, const void *data, uint32_t count);
void *dstring_extend(dstring *ds, uint32_t count);
void dstring_putbytes(dstring *ds, uint32_t position, const void *data, uint32_t count);
void dstring_cut(dstring *ds, uint32_t position, uint32_t count);
void dstring_splice(dstring *ds, uint32_t position, uint32_t count, const void *data,
                    uint32_t size);
void dstring_empty(dstring *ds);

// Text: length counts the terminator, so the empty text has length 1.
void dstring_setstr(dstring *ds, const char *text);
void dstring_setstrn(dstring *ds, const char *text, uint32_t max);
void dstring_addstr(dstring *ds, const char *text);
void dstring_addstrn(dstring *ds, const char *text, uint32_t max);
void dstring_putstr(dstring *ds, uint32_t position, const char *text);
void dstring_putstrn(dstring *ds, uint32_t position, const char *text, uint32_t max);
// Room for count more characters at the text end; the caller writes them
// and a terminator through the returned pointer.
char *dstring_extendstr(dstring *ds, uint32_t count);
void dstring_emptystr(dstring *ds);

// Formatting replaces the contents (format) or appends to the text
// (format_add); each returns the number of characters formatted.
int dstring_vformat(dstring *ds, const char *format, va_list args);
int dstring_format(dstring *ds, const char *format, ...) __attribute__((format(printf, 2, 3)));
int dstring_vformat_add(dstring *ds, const char *format, va_list args);
int dstring_format_add(dstring *ds, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
