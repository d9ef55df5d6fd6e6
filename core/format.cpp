// Bounded formatting and formatting into dynamic strings.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "core/common.h"
#include "core/console.h"
#include "core/dstring.h"

// Formats text into the caller's buffer or into dynamic strings. Com_sprintf goes through
// Com_vsnprintf, which bounds the write by size and refuses sizes above INT_MAX, while Str_Format
// and Str_FormatNew leave the work to dstring_vformat. Str_Format reuses one shared string, so its
// result holds only until the next call.
int Com_vsnprintf(char *buffer, size_t size, const char *format, va_list list) {
  if (size > static_cast<size_t>(INT_MAX)) {
    errno = ENOMEM;
    return -1;
  }
  return std::vsnprintf(size ? buffer : nullptr, size, format, list);
}

int Com_sprintf(char *dest, int size, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int length = Com_vsnprintf(dest, size > 0 ? static_cast<size_t>(size) : 0, format, args);
  va_end(args);
  if (size > 0) dest[size - 1] = 0;
  // The length is what the whole text needs without its NUL, so a length equal to size has already
  // lost a character: 8 characters into 8 bytes keep 7.
  if (length >= size) Con_PlainMessage("Com_sprintf: overflow of %i in %i\n", length, size);
  return length;
}

const char *Str_Format(const char *format, ...) {
  static dstring *shared;
  if (!shared) shared = dstring_newstr();
  va_list args;
  va_start(args, format);
  dstring_vformat(shared, format, args);
  va_end(args);
  return shared->text;
}

char *Str_FormatNew(const char *format, ...) {
  dstring *ds = dstring_new();
  va_list args;
  va_start(args, format);
  dstring_vformat(ds, format, args);
  va_end(args);
  return dstring_detach(ds);
}

void Com_strcpy(char *dest, int size, const char *src) {
  if (!dest) {
    Con_PlainMessage("Com_strcpy: NULL dst\n");
    return;
  }
  if (!src) {
    Con_PlainMessage("Com_strcpy: NULL src\n");
    return;
  }
  if (size < 1) {
    Con_PlainMessage("Com_strcpy: dstSize < 1\n");
    return;
  }
  std::strncpy(dest, src, static_cast<size_t>(size - 1));
  dest[size - 1] = 0;
}
