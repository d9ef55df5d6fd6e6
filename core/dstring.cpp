// Dynamic strings.
#include "core/dstring.h"

#include <cstdlib>
#include <cstring>

#include "core/common.h"
#include "core/sys.h"

// Keeps growable byte buffers in records that carry their own allocator. Byte and text operations
// pass a larger length through SetLength, which has Resize enlarge the block before the length is
// stored, and then copy the bytes in. Raw-byte functions work from length alone, while text
// functions write a terminator and count it in length. Formatting goes through VFormatFrom, which
// writes at a given position and repeats the pass when the buffer proved too small. Growth may
// move the block, so pointers into the text last until the next growing call; failed growth ends
// in Sys_Fatal.
static void *Default_Allocate(void *, size_t size) { return std::calloc(1, size); }
static void Default_Release(void *, void *pointer) { std::free(pointer); }
static void *Default_Reallocate(void *, void *pointer, size_t size) {
  return std::realloc(pointer, size);
}

dstring_allocator dstring_default_allocator = {Default_Allocate, Default_Release,
                                               Default_Reallocate, nullptr};

// Must stay a power of two: RoundUp clears the low bits with a mask built from it.
static const uint32_t DSTRING_STEP = 1024;

// Reallocates the text to the given capacity; the record changes only once
// the block is there.
static void Resize(dstring *ds, uint32_t capacity) {
  void *p = ds->allocator->reallocate(ds->allocator->context, ds->text, capacity);
  if (!p) Sys_Fatal("dstring_adjust:  Failed to reallocate memory.");
  ds->text = static_cast<char *>(p);
  ds->capacity = capacity;
}

static uint32_t RoundUp(uint32_t length) {
  // 0 stays 0, 1 becomes 1024, 1024 stays 1024 and 1025 becomes 2048.
  return (length + (DSTRING_STEP - 1)) & ~(DSTRING_STEP - 1);
}

// Sets a new length, growing first: the record never states a length its
// block cannot hold.  A length whose capacity would not fit in 32 bits is
// an allocation failure.
static void SetLength(dstring *ds, uint64_t length) {
  // The limit is FFFFFC00h, itself a multiple of 1024, so the addition in RoundUp cannot wrap for
  // an accepted length.
  if (length > UINT32_MAX - (DSTRING_STEP - 1))
    Sys_Fatal("dstring_adjust:  Failed to reallocate memory.");
  uint32_t n = static_cast<uint32_t>(length);
  // A shorter length keeps the block, so shrinking and growing again within the capacity costs no
  // allocation.
  if (n > ds->capacity) Resize(ds, RoundUp(n));
  ds->length = n;
}

// For code that raised length directly; contents between the old and the new length are whatever
// the block holds.
void dstring_adjust(dstring *ds) {
  if (ds->length > ds->capacity) Resize(ds, RoundUp(ds->length));
}

// A zero-filled record owned by allocator: no text yet.
static dstring *NewRecord(dstring_allocator *allocator, const char *failure) {
  void *p = allocator->allocate(allocator->context, sizeof(dstring));
  if (!p) Sys_Fatal("%s", failure);
  dstring *ds = static_cast<dstring *>(p);
  ds->allocator = allocator;
  ds->length = 0;
  ds->capacity = 0;
  ds->text = nullptr;
  return ds;
}

dstring *dstring_new_using(dstring_allocator *allocator) {
  return NewRecord(allocator, "dstring_new: Failed to allocate memory.");
}

dstring *dstring_new() { return dstring_new_using(&dstring_default_allocator); }

dstring *dstring_newstr_using(dstring_allocator *allocator) {
  dstring *ds = NewRecord(allocator, "dstring_newstr:  Failed to allocate memory.");
  // The block is made at once, so text is not null and the terminator can be written.
  Resize(ds, DSTRING_STEP);
  ds->length = 1;
  ds->text[0] = 0;
  return ds;
}

dstring *dstring_newstr() { return dstring_newstr_using(&dstring_default_allocator); }

dstring *dstring_fromstr(const char *text) {
  dstring *ds = dstring_new();
  dstring_setstr(ds, text);
  return ds;
}

void dstring_discard(dstring *ds) {
  // The text goes first, because the allocator needed to release it is read from the record.
  if (ds->text) ds->allocator->release(ds->allocator->context, ds->text);
  ds->allocator->release(ds->allocator->context, ds);
}

char *dstring_detach(dstring *ds) {
  char *text = ds->text;
  // A record that never had text skips this and the caller receives null. Size 0 is avoided
  // because realloc may then free the block and return null.
  if (text && ds->length < ds->capacity) {
    // A failed shrink keeps the larger block: the text is still whole.
    void *p = ds->allocator->reallocate(ds->allocator->context, text, ds->length ? ds->length : 1);
    if (p) text = static_cast<char *>(p);
  }
  ds->allocator->release(ds->allocator->context, ds);
  return text;
}

// --- bytes ---

void dstring_setbytes(dstring *ds, const void *data, uint32_t count) {
  SetLength(ds, count);
  // With count 0 on a fresh record text is still null, so the copy is skipped.
  if (count) std::memcpy(ds->text, data, count);
}

void dstring_addbytes(dstring *ds, const void *data, uint32_t count) {
  uint32_t old = ds->length;
  // The sum is taken in 64 bits, so that a total past 32 bits reaches the check in SetLength
  // instead of wrapping.
  SetLength(ds, uint64_t{old} + count);
  if (count) std::memcpy(ds->text + old, data, count);
}

void *dstring_extend(dstring *ds, uint32_t count) {
  uint32_t old = ds->length;
  SetLength(ds, uint64_t{old} + count);
  // The new bytes are not cleared; the caller fills them before the next growing call.
  return ds->text + old;
}

void dstring_putbytes(dstring *ds, uint32_t position, const void *data, uint32_t count) {
  uint32_t p = position < ds->length ? position : ds->length;
  uint32_t old = ds->length;
  SetLength(ds, uint64_t{old} + count);
  if (!count) return;
  // Opens the gap from the back part: with 4 bytes in use, 2 inserted at position 1 move the last
  // 3 bytes from 1 to 3. The old length is used because SetLength has already changed the field.
  std::memmove(ds->text + p + count, ds->text + p, old - p);
  std::memcpy(ds->text + p, data, count);
}

void dstring_cut(dstring *ds, uint32_t position, uint32_t count) {
  uint32_t p = position < ds->length ? position : ds->length;
  // Comparing with what remains, instead of adding position and count, keeps a huge count from
  // wrapping.
  uint32_t n = count < ds->length - p ? count : ds->length - p;
  if (!n) return;
  std::memmove(ds->text + p, ds->text + p + n, ds->length - p - n);
  ds->length -= n;
}

void dstring_splice(dstring *ds, uint32_t position, uint32_t count, const void *data,
                    uint32_t size) {
  uint32_t p = position < ds->length ? position : ds->length;
  uint32_t n = count < ds->length - p ? count : ds->length - p;
  uint32_t old = ds->length;
  // Example: 10 bytes, position 2, count 3, size 5 leaves a tail of 5, which moves from 5 to 7 for
  // a new length of 12.
  uint32_t tail = old - p - n;
  if (size > n) {
    SetLength(ds, uint64_t{old} - n + size);
  } else {
    ds->length = old - n + size;
  }
  // The tail moves before the new data is written, or a longer replacement would overwrite it.
  // When shrinking, the tail is still there, as the block keeps its size.
  if (tail) std::memmove(ds->text + p + size, ds->text + p + n, tail);
  if (size) std::memcpy(ds->text + p, data, size);
}

void dstring_empty(dstring *ds) { ds->length = 0; }

// --- text ---

// The position of the first NUL within length bytes, or length.
static uint32_t TextEnd(const dstring *ds) {
  if (!ds->text) return 0;
  // Raw bytes may hold no terminator; appended text then starts right after the last byte.
  const void *nul = std::memchr(ds->text, 0, ds->length);
  return nul ? static_cast<uint32_t>(static_cast<const char *>(nul) - ds->text) : ds->length;
}

static uint32_t BoundedLength(const char *text, uint32_t max) {
  // Reads at most max bytes, so text needs no terminator when it is that long.
  const void *nul = std::memchr(text, 0, max);
  return nul ? static_cast<uint32_t>(static_cast<const char *>(nul) - text) : max;
}

static uint32_t TextLength(const char *text) {
  size_t n = std::strlen(text);
  // Leaves room for the terminator: n + 1 must still fit in 32 bits.
  if (n >= UINT32_MAX) Sys_Fatal("dstring_adjust:  Failed to reallocate memory.");
  return static_cast<uint32_t>(n);
}

void dstring_setstr(dstring *ds, const char *text) {
  uint32_t n = TextLength(text);
  SetLength(ds, uint64_t{n} + 1);
  std::memcpy(ds->text, text, n + 1);
}

void dstring_setstrn(dstring *ds, const char *text, uint32_t max) {
  uint32_t n = BoundedLength(text, max);
  SetLength(ds, uint64_t{n} + 1);
  std::memcpy(ds->text, text, n);
  ds->text[n] = 0;
}

void dstring_addstr(dstring *ds, const char *text) {
  // Appending starts at the first NUL and drops what followed it: "ab" with length 3 plus "cd"
  // gives position 2 and length 5.
  uint32_t e = TextEnd(ds);
  uint32_t n = TextLength(text);
  SetLength(ds, uint64_t{e} + n + 1);
  std::memcpy(ds->text + e, text, n + 1);
}

void dstring_addstrn(dstring *ds, const char *text, uint32_t max) {
  uint32_t e = TextEnd(ds);
  uint32_t n = BoundedLength(text, max);
  SetLength(ds, uint64_t{e} + n + 1);
  std::memcpy(ds->text + e, text, n);
  ds->text[e + n] = 0;
}

void dstring_putstr(dstring *ds, uint32_t position, const char *text) {
  // Inserts the characters without their terminator. A position equal to length lies behind the
  // existing terminator, so text to be appended belongs at length - 1.
  dstring_putbytes(ds, position, text, TextLength(text));
}

void dstring_putstrn(dstring *ds, uint32_t position, const char *text, uint32_t max) {
  dstring_putbytes(ds, position, text, BoundedLength(text, max));
}

char *dstring_extendstr(dstring *ds, uint32_t count) {
  uint32_t base = ds->length;
  // Steps back over a final terminator, so that the new characters replace it and the text stays
  // in one piece.
  if (base > 0 && ds->text[base - 1] == 0) base--;
  SetLength(ds, uint64_t{base} + count + 1);
  return ds->text + base;
}

void dstring_emptystr(dstring *ds) {
  if (ds->capacity == 0) Resize(ds, DSTRING_STEP);
  ds->length = 1;
  ds->text[0] = 0;
}

// --- formatting ---

// Formats from position p, replacing what follows it; returns the number of
// characters formatted.  Each pass reads its own copy of the argument list,
// so a second pass into a larger buffer sees the same arguments.
static int VFormatFrom(dstring *ds, uint32_t p, const char *format, va_list args) {
  // Gives the formatter a real buffer; a record without capacity has length 0, so its callers pass
  // position 0.
  if (ds->capacity == 0) dstring_emptystr(ds);
  va_list pass;
  va_copy(pass, args);
  int r = Com_vsnprintf(ds->text + p, ds->capacity - p, format, pass);
  va_end(pass);
  if (r < 0) {
    // Only a conversion the formatter cannot represent fails here (the size
    // is always one it accepts): leave the empty text, as growing would not
    // help.
    ds->text[p] = 0;
    ds->length = p + 1;
    return 0;
  }
  // The formatter reports the full length even when it cut the output. From position 1000, 100
  // characters need 1101 bytes, so a 1024-byte block grows to 2048 and the pass is repeated.
  uint64_t length = uint64_t{p} + static_cast<uint32_t>(r) + 1;
  if (length > ds->capacity) {
    SetLength(ds, length);
    // The first pass used up its copy, so the second needs a fresh one.
    va_copy(pass, args);
    Com_vsnprintf(ds->text + p, ds->capacity - p, format, pass);
    va_end(pass);
  }
  ds->length = static_cast<uint32_t>(length);
  return r;
}

int dstring_vformat(dstring *ds, const char *format, va_list args) {
  return VFormatFrom(ds, 0, format, args);
}

int dstring_format(dstring *ds, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int r = VFormatFrom(ds, 0, format, args);
  va_end(args);
  return r;
}

int dstring_vformat_add(dstring *ds, const char *format, va_list args) {
  // Starts on the terminator, so the new text overwrites it; an empty record starts at 0.
  return VFormatFrom(ds, ds->length ? ds->length - 1 : 0, format, args);
}

int dstring_format_add(dstring *ds, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int r = VFormatFrom(ds, ds->length ? ds->length - 1 : 0, format, args);
  va_end(args);
  return r;
}
