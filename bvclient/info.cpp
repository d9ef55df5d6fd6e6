// Info strings and the MD4 block checksums.
#include "bvclient/info.h"

#include <cstring>

#include "core/common.h"
#include "core/console.h"

// ---------------------------------------------------------------------------
// info strings

// Copies at most size-1 characters of [start, end) into out.
static void CopySpan(char *out, size_t size, const char *start, const char *end) {
  size_t n = size_t(end - start);
  // size must be at least 1, because size - 1 wraps for 0 and the clamp would then let everything
  // through.
  if (n > size - 1) n = size - 1;
  std::memcpy(out, start, n);
  out[n] = 0;
}

// Scans from the front, so the first of two equal keys wins. A missing key and an empty value both
// give an empty text. A result survives three further calls; the fourth reuses its buffer.
const char *InfoStr_Get(const char *info, const char *key) {
  static char values[4][512];
  static int next;
  char *value = values[next];
  next = (next + 1) & 3;
  value[0] = 0;
  if (!info || !key) return value;

  const char *s = info;
  // The leading backslash is optional: "\name\bob" and "name\bob" read the same.
  if (*s == '\\') s++;
  char pkey[512];
  while (*s) {
    const char *start = s;
    while (*s && *s != '\\') s++;
    CopySpan(pkey, sizeof pkey, start, s);
    if (!*s) return value;  // a key without a value
    s++;
    start = s;
    while (*s && *s != '\\') s++;
    if (!std::strcmp(key, pkey)) {
      // sizeof values[0] gives the 512 bytes of the buffer; sizeof value would give the size of a
      // pointer.
      CopySpan(value, sizeof values[0], start, s);
      return value;
    }
    if (!*s) break;
    s++;
  }
  value[0] = 0;
  return value;
}

// Closes the gap in place and takes out the first match only. Removing a from "\a\1\b\2" leaves
// "\b\2".
void InfoStr_Remove(char *info, const char *key) {
  if (std::strchr(key, '\\')) {
    Con_PlainMessage("Can't use a key with a \\\n");
    return;
  }
  char *s = info;
  while (*s) {
    // pair stays on the separator before the key, so the removed part includes it and the next
    // pair keeps its own.
    char *pair = s;
    if (*s == '\\') s++;
    const char *kstart = s;
    while (*s && *s != '\\') s++;
    size_t klen = size_t(s - kstart);
    if (!*s) return;
    s++;
    while (*s && *s != '\\') s++;
    // The lengths are compared first, so that "na" does not match the start of "name".
    if (klen == std::strlen(key) && !std::strncmp(kstart, key, klen)) {
      // Source and target overlap, which rules out memcpy; the + 1 brings the terminator along.
      std::memmove(pair, s, std::strlen(s) + 1);
      return;
    }
  }
}

// The pair is removed and then appended, so a changed key moves to the end of the string.
void InfoStr_SetAny(char *info, const char *key, const char *value, int size) {
  if (std::strchr(key, '\\') || std::strchr(value, '\\')) {
    Con_PlainMessage("Can't use keys or values with a \\\n");
    return;
  }
  if (std::strchr(key, '"') || std::strchr(value, '"')) {
    Con_PlainMessage("Can't use keys or values with a \"\n");
    return;
  }
  // This limit also guarantees that pair below is large enough: two separators, 63 + 63 characters
  // and the terminator make 129 of its 132 bytes.
  if (std::strlen(key) >= MAX_INFO_KEY || std::strlen(value) >= MAX_INFO_KEY) {
    Con_PlainMessage("Keys and values must be < 64 characters.\n");
    return;
  }
  const char *old = InfoStr_Get(info, key);
  if (*old && std::strlen(info) + std::strlen(value) - std::strlen(old) > size_t(size)) {
    Con_PlainMessage("Info string length exceeded\n");
    return;
  }
  InfoStr_Remove(info, key);
  if (!*value) return;

  char pair[2 * MAX_INFO_KEY + 4];
  Com_sprintf(pair, sizeof pair, "\\%s\\%s", key, value);
  size_t length = std::strlen(info);
  // The + 1 is the terminator: 10 characters present and the 6 of "\ab\cd" need 17 bytes. The
  // filter below can only shorten the pair.
  if (length + std::strlen(pair) + 1 > size_t(size)) {
    Con_PlainMessage("Info string length exceeded\n");
    return;
  }
  // Names keep every character above 13 (high-bit letters included); other
  // keys lose the high bit and control characters, and team names are kept
  // in lower case.
  bool is_name = !Str_DiffersNoCase(key, "name");
  bool is_team = !Str_DiffersNoCase(key, "team");
  char *out = info + length;
  for (const char *p = pair; *p; p++) {
    // Without the cast, a signed char would turn byte 0xE1 into -31, and the test for 13 would
    // drop it from a name.
    int c = static_cast<unsigned char>(*p);
    if (is_name) {
      if (c <= 13) continue;
    } else {
      // The mask comes before the control test: 0xE1 becomes the letter a (0x61), while 0x8A
      // becomes 0x0A and is dropped.
      c &= 127;
      if (c < 32) continue;
      if (is_team) c = Char_ToLower(c);
    }
    *out++ = char(c);
  }
  *out = 0;
}

void InfoStr_Set(char *info, const char *key, const char *value, int size) {
  if (key[0] == '*') {
    Con_PlainMessage("Can't set * keys\n");
    return;
  }
  InfoStr_SetAny(info, key, value, size);
}

void InfoStr_StripPrefixed(char *info, int c) {
  for (;;) {
    const char *s = info;
    if (*s == '\\') s++;
    char key[512];
    bool removed = false;
    while (*s) {
      const char *start = s;
      while (*s && *s != '\\') s++;
      CopySpan(key, sizeof key, start, s);
      // A last key without a value ends the scan and stays in the string.
      if (!*s) break;
      s++;
      while (*s && *s != '\\') s++;
      if (key[0] == c) {
        // The removal shifts the text under s, so the scan starts again from the front until a
        // pass finds nothing.
        InfoStr_Remove(info, key);
        removed = true;
        break;
      }
      if (*s) s++;
    }
    if (!removed) return;
  }
}

void InfoStr_Print(const char *info) {
  const char *s = info;
  if (*s == '\\') s++;
  while (*s) {
    char line[MAX_INFO_STRING + 32];
    const char *start = s;
    while (*s && *s != '\\') s++;
    size_t n = size_t(s - start);
    if (n > sizeof line - 2) n = sizeof line - 2;
    std::memcpy(line, start, n);
    // The key left-aligned in 20 columns.
    while (n < 20) line[n++] = ' ';
    line[n] = 0;
    // Printed through "%s" so that a percent sign in the text is not taken as a format.
    Con_PlainMessage("%s", line);
    if (!*s) {
      Con_PlainMessage("MISSING VALUE\n");
      return;
    }
    s++;
    start = s;
    while (*s && *s != '\\') s++;
    CopySpan(line, sizeof line, start, s);
    Con_PlainMessage("%s\n", line);
    if (*s) s++;
  }
}

// ---------------------------------------------------------------------------
// MD4 (RFC 1320)

namespace {

struct md4_state {
  uint32_t a, b, c, d;
};

// n must be 1 to 31, since a shift by 32 is undefined; the tables below stay within 3 to 19.
inline uint32_t Rotate(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (x & z) | (y & z); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }

void Md4Block(md4_state *st, const uint8_t block[64]) {
  uint32_t x[16];
  // Assembling the words from bytes makes the result independent of the host's byte order and of
  // the block's alignment.
  for (int i = 0; i < 16; i++)
    x[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8 |
           uint32_t(block[i * 4 + 2]) << 16 | uint32_t(block[i * 4 + 3]) << 24;
  uint32_t a = st->a, b = st->b, c = st->c, d = st->d;
  static const int r1[4] = {3, 7, 11, 19};
  for (int i = 0; i < 16; i++) {
    uint32_t t = a + F(b, c, d) + x[i];
    // The registers change roles after each step, so one loop body serves all sixteen. The
    // assignments run left to right, and b must come last because c takes its old value.
    a = d, d = c, c = b, b = Rotate(t, r1[i & 3]);
  }
  static const int r2[4] = {3, 5, 9, 13};
  static const int k2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
  for (int i = 0; i < 16; i++) {
    uint32_t t = a + G(b, c, d) + x[k2[i]] + 0x5A827999u;
    a = d, d = c, c = b, b = Rotate(t, r2[i & 3]);
  }
  static const int r3[4] = {3, 9, 11, 15};
  // The index with its four bits reversed: 1 (0001) gives 8 (1000), 3 gives 12.
  static const int k3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  for (int i = 0; i < 16; i++) {
    uint32_t t = a + H(b, c, d) + x[k3[i]] + 0x6ED9EBA1u;
    a = d, d = c, c = b, b = Rotate(t, r3[i & 3]);
  }
  st->a += a, st->b += b, st->c += c, st->d += d;
}

}  // namespace

void Com_BlockFullChecksum(const void *data, int length, uint8_t digest[16]) {
  md4_state st = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
  const uint8_t *p = static_cast<const uint8_t *>(data);
  // A negative length counts as no data.
  size_t n = length > 0 ? size_t(length) : 0;
  // Rounds down to whole blocks: 130 bytes give 128 here and a rest of 2.
  size_t whole = n & ~size_t(63);
  for (size_t i = 0; i < whole; i += 64) Md4Block(&st, p + i);

  // Padding: a 1 bit, zeros to 56 bytes modulo 64, the length in bits.
  uint8_t tail[128] = {};
  size_t rest = n - whole;
  if (rest) std::memcpy(tail, p + whole, rest);
  tail[rest] = 0x80;
  // The 0x80 byte and the 8 length bytes need 9 bytes: a rest of 55 still fits one block, 56 takes
  // a second.
  size_t tail_size = rest < 56 ? 64 : 128;
  uint64_t bits = uint64_t(n) * 8;
  for (int i = 0; i < 8; i++) tail[tail_size - 8 + i] = uint8_t(bits >> (8 * i));
  Md4Block(&st, tail);
  if (tail_size == 128) Md4Block(&st, tail + 64);

  uint32_t words[4] = {st.a, st.b, st.c, st.d};
  for (int w = 0; w < 4; w++)
    for (int i = 0; i < 4; i++) digest[w * 4 + i] = uint8_t(words[w] >> (8 * i));
}

// Rebuilds each word from digest bytes, low byte first, so the folded value is the same on every
// host.
uint32_t Com_BlockChecksum(const void *data, int length) {
  uint8_t digest[16];
  Com_BlockFullChecksum(data, length, digest);
  uint32_t result = 0;
  for (int w = 0; w < 4; w++)
    result ^= uint32_t(digest[w * 4]) | uint32_t(digest[w * 4 + 1]) << 8 |
              uint32_t(digest[w * 4 + 2]) << 16 | uint32_t(digest[w * 4 + 3]) << 24;
  return result;
}
