// Common services: command line, strings and memory, paths, byte order and
// circular links.
#include "core/common.h"

#include <cstring>
#include <string>

// --- command line ---

int com_argcount;
// At its fullest the list holds 50 + 8 + 2 = 60 arguments at indexes 0 to 59, which leaves index
// 60 for the closing empty text.
const char *com_argvalues[COM_MAX_ARGS + COM_SAFE_ARGS + COM_ADDED_ARGS + 1];
static int com_added_args;
// Owns the characters that com_cmdline_text points to, so a pointer kept from an earlier
// COM_SetupArgs goes stale when it runs again.
static std::string cmdline_joined;
const char *com_cmdline_text = "";

int game_standard = 1, game_drusk, game_korvane, game_velmora, game_warp, game_largemod;

#if ENGINE_BVDOS
static const char *const safe_args[] = {"-stdvid",  "-nolan", "-nosound", "-nocdaudio",
                                        "-nojoy",   "-nomouse", "-safevga"};
#else
static const char *const safe_args[] = {
    "-stdvid", "-nolan", "-nosound", "-nocdaudio", "-nojoy", "-nomouse", "-dibonly", "-safevga"};
#endif
// The -safe loop in COM_SetupArgs appends without a bounds check; this assertion is what keeps a
// longer list from eating the slots kept for COM_AddArg.
static_assert(sizeof safe_args / sizeof safe_args[0] <= COM_SAFE_ARGS, "room for -safe");

// Stores the argv pointers without copying the texts, so these must outlive every use of
// com_argvalues. Arguments past the first 50 are dropped from both the list and the joined text.
void COM_SetupArgs(int argc, const char *const *argv) {
  int count = argc < COM_MAX_ARGS ? argc : COM_MAX_ARGS;
  if (count < 0) count = 0;

  // Whole, so that stuffcmds sees every "+" command typed.
  cmdline_joined.clear();
  for (int i = 0; i < count; i++) {
    cmdline_joined += argv[i] ? argv[i] : "";
    cmdline_joined += ' ';
  }
  // Taken only after the last append, because a growing string may move its storage.
  com_cmdline_text = cmdline_joined.c_str();

  bool safe = false;
  for (int i = 0; i < count; i++) {
    com_argvalues[i] = argv[i] ? argv[i] : "";
    if (!std::strcmp(com_argvalues[i], "-safe")) safe = true;
  }
  com_argcount = count;
  com_added_args = 0;
  if (safe)
    for (const char *s : safe_args) com_argvalues[com_argcount++] = s;
  com_argvalues[com_argcount] = "";

  game_standard = 1;
  game_drusk = game_korvane = game_velmora = game_warp = game_largemod = 0;
  // The flags are read through COM_ArgIndex, so com_argvalues and com_argcount must be complete by
  // here.
  if (COM_ArgIndex("-drusk")) {
    game_drusk = 1;
    game_standard = 0;
  }
  game_velmora = COM_ArgIndex("-velmora") != 0;
  game_warp = COM_ArgIndex("-warp") != 0;
  game_largemod = game_velmora || game_warp;
  // Either large modification also counts as korvane: "-warp" alone leaves game_warp,
  // game_largemod and game_korvane at 1 and game_standard at 0.
  if (COM_ArgIndex("-korvane") || COM_ArgIndex("-pellin") || game_largemod) {
    game_korvane = 1;
    game_standard = 0;
  }
}

int COM_ArgIndex(const char *name) {
  // Starts at 1 because argument 0 is the program path, which leaves 0 free to mean "not found".
  for (int i = 1; i < com_argcount; i++)
    if (!std::strcmp(com_argvalues[i], name)) return i;
  return 0;
}

int COM_ArgTotal() { return com_argcount; }

const char *COM_ArgText(int index) {
  return index >= 0 && index < com_argcount ? com_argvalues[index] : "";
}

void COM_BlankArg(int index) {
  // Only the pointer changes, so the count and the indexes of the other arguments stay valid for a
  // caller walking the list.
  if (index >= 0 && index < com_argcount) com_argvalues[index] = "";
}

void COM_AddArg(const char *text) {
  if (com_added_args >= COM_ADDED_ARGS) return;
  com_added_args++;
  // The new argument takes the slot of the closing empty text, which is then written again one
  // place further on.
  com_argvalues[com_argcount++] = text;
  com_argvalues[com_argcount] = "";
}

// --- strings and memory ---

void Mem_Fill(void *dest, int value, size_t count) { std::memset(dest, value, count); }

void Mem_Transfer(void *dest, const void *src, size_t count) {
  auto *d = static_cast<unsigned char *>(dest);
  auto *s = static_cast<const unsigned char *>(src);
  if (d + count <= s || s + count <= d) {
    std::memcpy(d, s, count);
    return;
  }
  // With dest one byte above src, each byte written is the next one read: copying 3 bytes within
  // "abcd" gives "aaaa", where memmove would give "aabc". With dest below src the block shifts
  // intact.
  for (size_t i = 0; i < count; i++) d[i] = s[i];  // overlapping: strictly forwards
}

int Mem_Compare(const void *a, const void *b, size_t count) {
  return std::memcmp(a, b, count) ? -1 : 0;
}

int Mem_IndexOf(const void *bytes, int length, int value) {
  auto *b = static_cast<const unsigned char *>(bytes);
  // The value is cut to its low byte, so -1 finds a byte of 255. A length of zero or less finds
  // nothing.
  for (int i = 0; i < length; i++)
    if (b[i] == static_cast<unsigned char>(value)) return i;
  return -1;
}

void Str_Assign(char *dest, const char *src) { std::memmove(dest, src, std::strlen(src) + 1); }

void Str_AssignN(char *dest, const char *src, size_t count) {
  // The count is tested before src is read, so src needs no terminator within its first count
  // characters.
  size_t n = 0;
  while (n < count && src[n]) n++;
  std::memmove(dest, src, n);
  dest[n] = 0;
}

size_t Str_CharCount(const char *text) { return std::strlen(text); }

const char *Str_FindLast(const char *text, int character) {
  const char *last = nullptr;
  // The loop ends before the terminator is compared, so searching for character 0 gives null,
  // unlike strrchr.
  for (; *text; text++)
    if (*text == static_cast<char>(character)) last = text;
  return last;
}

void Str_Concat(char *dest, const char *src) { Str_Assign(dest + std::strlen(dest), src); }

int Str_Differs(const char *a, const char *b) { return std::strcmp(a, b) ? -1 : 0; }

int Str_DiffersN(const char *a, const char *b, size_t count) {
  return std::strncmp(a, b, count) ? -1 : 0;
}

int Str_DiffersNoCaseN(const char *a, const char *b, size_t count) {
  for (size_t i = 0; i < count; i++) {
    if (Char_ToLower(static_cast<unsigned char>(a[i])) !=
        Char_ToLower(static_cast<unsigned char>(b[i])))
      return -1;
    // The characters already matched, so a NUL in a means b ends here too and nothing past either
    // end is read.
    if (!a[i]) return 0;
  }
  return 0;
}

int Str_DiffersNoCase(const char *a, const char *b) { return Str_DiffersNoCaseN(a, b, 99999); }

static int HexDigit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The magnitude after an optional "-": hexadecimal after "0x", the code of
// the character after a quote, or decimal digits, with one "." among them
// when point is set.  T is uint32_t (wrapping at 32 bits) or double.
template <typename T>
static T ParseMagnitude(const char *text, bool point) {
  T value = 0;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    // HexDigit gives -1 for the terminator, which ends the loop. "0x1F" gives 1 * 16 + 15 = 31,
    // and "0x" without digits gives 0.
    for (text += 2; HexDigit(static_cast<unsigned char>(*text)) >= 0; text++)
      value = value * 16 + static_cast<T>(HexDigit(static_cast<unsigned char>(*text)));
    return value;
  }
  if (text[0] == '\'') return static_cast<unsigned char>(text[1]);
  int decimals = -1;  // digits after the point, once one is seen
  for (;; text++) {
    if (point && *text == '.' && decimals < 0) {
      decimals = 0;
    } else if (*text >= '0' && *text <= '9') {
      value = value * 10 + static_cast<T>(*text - '0');
      if (decimals >= 0) decimals++;
    } else {
      break;
    }
  }
  // Digits are gathered as a whole number and scaled last: "1.25" reaches 125 with decimals at 2,
  // then becomes 12.5 and 1.25. Without point, decimals stays -1 and nothing is divided.
  for (; decimals > 0; decimals--) value /= 10;
  return value;
}

int Str_ToInt(const char *text) {
  bool negative = *text == '-';
  uint32_t value = ParseMagnitude<uint32_t>(text + negative, false);
  // Negating in unsigned arithmetic keeps overflow defined: for "-5", 0 - 5 wraps to 4294967291,
  // which converts to -5.
  return static_cast<int32_t>(negative ? 0u - value : value);
}

float Str_ToFloat(const char *text) {
  bool negative = *text == '-';
  double value = ParseMagnitude<double>(text + negative, true);
  return static_cast<float>(negative ? -value : value);
}

size_t Str_AssignBounded(char *dest, const char *src, size_t size) {
  size_t n = std::strlen(src);
  if (size > 0) {
    // The size test above keeps size - 1 from wrapping. "abcdef" with size 4 stores "abc" and
    // returns 6; a result of size or more tells the caller that text was cut.
    size_t copy = n < size - 1 ? n : size - 1;
    std::memmove(dest, src, copy);
    dest[copy] = 0;
  }
  return n;
}

size_t Str_ConcatBounded(char *dest, const char *src, size_t size) {
  size_t used = 0;
  while (used < size && dest[used]) used++;
  // No terminator was found within size, so dest is left untouched and its length counts as size.
  if (used == size) return size + std::strlen(src);
  return used + Str_AssignBounded(dest + used, src, size - used);
}

int Char_ToUpper(int c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }
int Char_ToLower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

char *Str_SplitNext(char *text, const char *separators, char **cursor) {
  // Pass the text on the first call and null afterwards to go on from the cursor. The text is
  // modified, so it must be writable.
  char *s = text ? text : *cursor;
  if (!s) return nullptr;
  // A whole run of separators is skipped, so "a,,b" split at "," gives "a" and "b" with no empty
  // token between them.
  s += std::strspn(s, separators);
  if (!*s) {
    *cursor = s;
    return nullptr;
  }
  char *end = s + std::strcspn(s, separators);
  // Steps past the separator just overwritten; at the end of the text it stays on the terminator,
  // so the next call returns null.
  if (*end) *end++ = 0;
  *cursor = end;
  return s;
}

// --- paths ---

const char *COM_FileNamePart(const char *path) {
  const char *slash = Str_FindLast(path, '/');
  return slash ? slash + 1 : path;
}

// Copies count characters of src into out, cut to fit size, terminated.
static void CopyPart(char *out, size_t size, const char *src, size_t count) {
  if (size == 0) return;
  if (count > size - 1) count = size - 1;
  // memmove allows out to be the very buffer that holds src, so a path can be shortened in place.
  std::memmove(out, src, count);
  out[count] = 0;
}

void COM_DropExtension(const char *in, char *out, size_t size) {
  CopyPart(out, size, in, std::strcspn(in, "."));
}

const char *COM_ExtensionOf(const char *name) {
  // Shared by all calls: the next one overwrites the text an earlier caller still points to.
  static char extension[8];
  const char *dot = std::strchr(name, '.');
  CopyPart(extension, sizeof extension, dot ? dot + 1 : "", dot ? std::strlen(dot + 1) : 0);
  return extension;
}

const char *COM_FileExtension(const char *path) {
  const char *part = COM_FileNamePart(path);
  const char *dot = Str_FindLast(part, '.');
  return dot ? dot + 1 : part + std::strlen(part);
}

void COM_StemName(const char *path, char *out, size_t size) {
  if (!*path) {
    CopyPart(out, size, "", 0);
    return;
  }
  const char *part = COM_FileNamePart(path);
  const char *dot = Str_FindLast(part, '.');
  // A leading dot leaves no stem, so ".cfg" gives "?model?" while "progs/player.mdl" gives
  // "player".
  if (!dot || dot == part) {
    CopyPart(out, size, "?model?", 7);
    return;
  }
  CopyPart(out, size, part, static_cast<size_t>(dot - part));
}

void COM_DirectoryPart(const char *path, char *out, size_t size) {
  const char *slash = Str_FindLast(path, '/');
  // A path without "/" gives an empty text, and so does one whose only "/" comes first.
  CopyPart(out, size, path, slash ? static_cast<size_t>(slash - path) : 0);
}

void COM_EnsureExtension(char *path, size_t size, const char *extension) {
  // Only the last component is checked, so a dot in a folder name does not stop the extension from
  // being added.
  if (std::strchr(COM_FileNamePart(path), '.')) return;
  Str_ConcatBounded(path, extension, size);
}

// --- byte order ---

int16_t ByteOrder_KeepShort(int16_t v) { return v; }
int16_t ByteOrder_SwapShort(int16_t v) {
  // Unsigned, so the right shift brings in no copies of the sign bit; 1234h becomes 3412h.
  auto u = static_cast<uint16_t>(v);
  return static_cast<int16_t>(static_cast<uint16_t>((u >> 8) | (u << 8)));
}
int32_t ByteOrder_KeepLong(int32_t v) { return v; }
int32_t ByteOrder_SwapLong(int32_t v) {
  return static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(v)));
}
float ByteOrder_KeepFloat(float v) { return v; }
float ByteOrder_SwapFloat(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  bits = __builtin_bswap32(bits);
  std::memcpy(&v, &bits, 4);
  return v;
}

// The host is little-endian.  COM_Startup installs these again; starting
// with them installed keeps a reader that runs earlier from calling null.
int16_t (*FromLittleShort)(int16_t) = ByteOrder_KeepShort;
// Swapping twice restores the value, so the same converter serves for reading and for writing.
int16_t (*FromBigShort)(int16_t) = ByteOrder_SwapShort;
int32_t (*FromLittleLong)(int32_t) = ByteOrder_KeepLong;
int32_t (*FromBigLong)(int32_t) = ByteOrder_SwapLong;
float (*FromLittleFloat)(float) = ByteOrder_KeepFloat;
float (*FromBigFloat)(float) = ByteOrder_SwapFloat;

// --- rings ---

void Link_MakeEmpty(ringlink *head) { head->prev = head->next = head; }

// The node must be linked into a ring, since both neighbours are written through its links.
void Link_Detach(ringlink *node) {
  node->next->prev = node->prev;
  node->prev->next = node->next;
}

void Link_PutBefore(ringlink *node, ringlink *before) {
  node->next = before;
  // before->prev must be read here, ahead of the last line, which overwrites it with node. Putting
  // a node before the head makes it the last in the ring.
  node->prev = before->prev;
  node->prev->next = node;
  node->next->prev = node;
}

// Putting a node after the head makes it the first in the ring.
void Link_PutAfter(ringlink *node, ringlink *after) {
  node->next = after->next;
  node->prev = after;
  node->prev->next = node;
  node->next->prev = node;
}
