// Info strings: backslash-separated key/value pairs in fixed buffers (the
// user information 1024 bytes, the server information 2048), and the MD4
// block checksums.
#pragma once

#include <cstddef>
#include <cstdint>

enum {
  MAX_INFO_STRING = 1024,
  MAX_SERVERINFO_STRING = 2048,
  MAX_INFO_KEY = 64,  // keys and values are shorter than this
};

// The value of key, or an empty text; one of four rotating buffers.
const char *InfoStr_Get(const char *info, const char *key);
void InfoStr_Remove(char *info, const char *key);
// Sets a pair (star keys too) within a buffer of size bytes; an empty
// value removes the key.  Refusals are printed and change nothing.
void InfoStr_SetAny(char *info, const char *key, const char *value, int size);
// As InfoStr_SetAny, refusing keys that begin with "*".
void InfoStr_Set(char *info, const char *key, const char *value, int size);
// Removes every pair whose key begins with c.
void InfoStr_StripPrefixed(char *info, int c);
// One console line per pair, the key padded to 20 columns.
void InfoStr_Print(const char *info);

// MD4 of the data, and its four little-endian words folded by XOR.
void Com_BlockFullChecksum(const void *data, int length, uint8_t digest[16]);
uint32_t Com_BlockChecksum(const void *data, int length);
