/* A module that reaches the program: the stand-in's clock (a name the C
 * library does not have) and the program's bounded formatter. */
#include <stdarg.h>
#include <stddef.h>

extern long long uclock(void);
extern int vsnprintf(char *buffer, size_t size, const char *format, va_list list);

long long standin_clock(void) { return uclock(); }

int standin_format(char *buffer, size_t size, const char *format, ...) {
  va_list list;
  va_start(list, format);
  int n = vsnprintf(buffer, size, format, list);
  va_end(list);
  return n;
}
