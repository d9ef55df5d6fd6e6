// The text scanner shared by the command tokenizer, the entity parser and
// the savegame reader.
#include "core/common.h"

char scantoken[COM_TOKEN_SIZE];

// The internet client splits words at blanks only: its addresses
// ("host:port") and info strings are single words.
static bool IsSingleCharToken(unsigned char c) {
#if ENGINE_BVDOS
  (void)c;
  return false;
#else
  return c == '{' || c == '}' || c == '(' || c == ')' || c == '\'' || c == ':';
#endif
}

const char *COM_ScanToken(const char *text) {
  int len = 0;
  scantoken[0] = 0;
  if (!text) return nullptr;
  // Unsigned, so that bytes from 80h up are word characters, not blanks.
  auto *p = reinterpret_cast<const unsigned char *>(text);

  for (;;) {
    while (*p <= ' ') {
      if (!*p) return nullptr;
      p++;
    }
    if (p[0] == '/' && p[1] == '/') {
      while (*p && *p != '\n') p++;
    } else if (p[0] == '/' && p[1] == '*') {
      p += 2;
      while (*p && !(p[0] == '*' && p[1] == '/')) p++;
      if (*p) p += 2;
    } else {
      break;
    }
  }

  auto put = [&len](unsigned char c) {
    if (len < COM_TOKEN_SIZE - 1) scantoken[len++] = static_cast<char>(c);
  };

  if (*p == '"') {
    for (p++; *p && *p != '"'; p++) put(*p);
    if (*p) p++;  // past the closing quote; an unterminated one ends the text
  } else if (IsSingleCharToken(*p)) {
    put(*p++);
  } else {
    for (; *p > ' ' && !IsSingleCharToken(*p); p++) put(*p);
  }
  scantoken[len] = 0;
  return reinterpret_cast<const char *>(p);
}
