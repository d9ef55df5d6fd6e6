// Common services: the command line and its game flags, the text scanner,
// string, memory and path helpers, bounded formatting, byte order, CRC-16
// and circular links.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// --- command line ---

enum {
  COM_MAX_ARGS = 50,       // arguments kept from the program's list
  COM_SAFE_ARGS = 8,       // switches that -safe appends
  COM_ADDED_ARGS = 2,      // arguments the program appends itself (COM_AddArg)
};

extern int com_argcount;
// The arguments, then an empty text; blanked arguments point at an empty text.
extern const char *com_argvalues[COM_MAX_ARGS + COM_SAFE_ARGS + COM_ADDED_ARGS + 1];
// The raw arguments kept (program path first), each followed by one blank,
// whole whatever their length.
extern const char *com_cmdline_text;

// Mission-pack and modification flags set from the arguments.
extern int game_standard, game_drusk, game_korvane, game_velmora, game_warp, game_largemod;

void COM_SetupArgs(int argc, const char *const *argv);
// Index 1..count-1 of the first argument equal to name (case-sensitive), else 0.
int COM_ArgIndex(const char *name);
int COM_ArgTotal();
const char *COM_ArgText(int index);  // an empty text when out of range
void COM_BlankArg(int index);
// Appends an argument (the text must outlive the program's arguments);
// ignored once COM_ADDED_ARGS have been added.
void COM_AddArg(const char *text);

// --- strings and memory (comparisons give 0 for equal, else -1) ---

void Mem_Fill(void *dest, int value, size_t count);
void Mem_Transfer(void *dest, const void *src, size_t count);  // copies forwards
int Mem_Compare(const void *a, const void *b, size_t count);
int Mem_IndexOf(const void *bytes, int length, int value);  // first index or -1

void Str_Assign(char *dest, const char *src);
// Copies at most count characters and always terminates after them: dest
// holds count + 1 bytes.
void Str_AssignN(char *dest, const char *src, size_t count);
size_t Str_CharCount(const char *text);
const char *Str_FindLast(const char *text, int character);
void Str_Concat(char *dest, const char *src);
int Str_Differs(const char *a, const char *b);
int Str_DiffersN(const char *a, const char *b, size_t count);
int Str_DiffersNoCaseN(const char *a, const char *b, size_t count);
int Str_DiffersNoCase(const char *a, const char *b);
// Optional "-", then "0x" and hexadecimal digits, a quote and one character
// (its code), or decimal digits; stops at the first other character.
// Overflow wraps at 32 bits.
int Str_ToInt(const char *text);
// As Str_ToInt with one optional "." among the decimal digits; no exponent.
float Str_ToFloat(const char *text);
// Copies at most size-1 characters, terminates when size > 0; returns the
// length of src.
size_t Str_AssignBounded(char *dest, const char *src, size_t size);
// Appends keeping dest below size characters; returns the length the full
// result would have.
size_t Str_ConcatBounded(char *dest, const char *src, size_t size);
int Char_ToUpper(int c);
int Char_ToLower(int c);
// Reentrant tokenizer: skips leading separators, terminates the token in
// place and stores where to go on; null when no token is left.
char *Str_SplitNext(char *text, const char *separators, char **cursor);

// printf-style into one shared buffer, overwritten by the next call.
const char *Str_Format(const char *format, ...) __attribute__((format(printf, 1, 2)));
// printf-style into a new text that the caller frees with free().
char *Str_FormatNew(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Copies at most size-1 characters, NUL-filling the rest; reports and
// copies nothing for a null dest or src or a size below 1.
void Com_strcpy(char *dest, int size, const char *src);

// --- formatting ---

// The program's own bounded formatter (printf conventions): a size above
// INT_MAX is refused with -1 and errno ENOMEM; size 0 writes nothing; else
// at most size-1 characters and a terminator.  Returns the length the full
// output would have.  Run-time modules receive it as "_vsnprintf".
int Com_vsnprintf(char *buffer, size_t size, const char *format, va_list list);
// Formats into dest and always terminates; reports an output that did not
// fit.  Returns the length the full output would have.
int Com_sprintf(char *dest, int size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// --- paths (outputs take their buffer size and are always terminated) ---

const char *COM_FileNamePart(const char *path);  // after the last "/"
void COM_DropExtension(const char *in, char *out, size_t size);  // up to the first "."
// At most 7 characters after the first "." in a shared buffer; empty without one.
const char *COM_ExtensionOf(const char *name);
// The text after the last "." of the path's last component, within the
// path; empty without one.  What a file's kind is told by, whatever dots
// the folders above it hold.
const char *COM_FileExtension(const char *path);
// The last component up to its last "."; "?model?" when there is no "." or
// nothing before it; empty for an empty path.
void COM_StemName(const char *path, char *out, size_t size);
void COM_DirectoryPart(const char *path, char *out, size_t size);  // up to the last "/"
// Appends extension (with its ".") when the last component has none.
void COM_EnsureExtension(char *path, size_t size, const char *extension);

// --- text scanner ---

enum { COM_TOKEN_SIZE = 1024 };
// The last token read; longer tokens are cut to 1023 characters.
extern char scantoken[COM_TOKEN_SIZE];
// Reads one token into scantoken; returns the position after it, or null
// at the end of the text.
const char *COM_ScanToken(const char *text);

// --- byte order: every file format is little-endian, the datagram header
// big-endian; COM_Startup installs the converters ---

extern int16_t (*FromLittleShort)(int16_t);
extern int16_t (*FromBigShort)(int16_t);
extern int32_t (*FromLittleLong)(int32_t);
extern int32_t (*FromBigLong)(int32_t);
extern float (*FromLittleFloat)(float);
extern float (*FromBigFloat)(float);

int16_t ByteOrder_KeepShort(int16_t v);
int16_t ByteOrder_SwapShort(int16_t v);
int32_t ByteOrder_KeepLong(int32_t v);
int32_t ByteOrder_SwapLong(int32_t v);
float ByteOrder_KeepFloat(float v);
float ByteOrder_SwapFloat(float v);

// --- CRC-16/CCITT-FALSE (polynomial 1021h, start FFFFh, no final XOR) ---

void CRC16_Begin(uint16_t *crc);
void CRC16_AddByte(uint16_t *crc, uint8_t byte);
uint16_t CRC16_Result(uint16_t crc);
uint16_t CRC16_OfBlock(const void *data, int length);

// --- circular doubly linked rings; an empty ring's head points to itself ---

struct ringlink {
  ringlink *prev, *next;
};

void Link_MakeEmpty(ringlink *head);
void Link_Detach(ringlink *node);  // the node's own links are left as they were
void Link_PutBefore(ringlink *node, ringlink *before);
void Link_PutAfter(ringlink *node, ringlink *after);
