// Bounded formatting.
#include <cerrno>
#include <climits>
#include <cstdio>

#include "core/common.h"

int Com_vsnprintf(char *buffer, size_t size, const char *format, va_list list) {
  if (size > static_cast<size_t>(INT_MAX)) {
    errno = ENOMEM;
    return -1;
  }
  return std::vsnprintf(buffer, size, format, list);
}
