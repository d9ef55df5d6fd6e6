/*
 * Exercises the growable byte string. Its length counts bytes: the text calls include a closing
 * NUL in that count, while the byte calls add none, and capacity grows in steps of 1024. Tests
 * build a string, apply operations and compare length, capacity and content; a Discard releases
 * the string at the end of the scope unless dstring_detach has handed its text over. An allocator
 * that fails after a set number of calls reaches the paths where memory runs out.
 */
#include "core/dstring.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/traps.h"

namespace {

// Built from the length and not up to the first NUL, so embedded and closing NULs take part in the
// comparison.
std::string Bytes(const dstring *ds) { return std::string(ds->text, ds->length); }

// Releases the string when the scope ends. It must not be paired with dstring_detach, which
// already gives the string up.
struct Discard {
  dstring *ds;
  ~Discard() { dstring_discard(ds); }
};

TEST(Dstring, TextLengthAndCapacity) {
  struct {
    size_t chars;
    uint32_t length, capacity;
  } cases[] = {{0, 1, 1024}, {1023, 1024, 1024}, {1024, 1025, 2048}, {3000, 3001, 3072}};
  for (auto &c : cases) {
    std::string text(c.chars, 'x');
    dstring *ds = dstring_fromstr(text.c_str());
    Discard d{ds};
    EXPECT_EQ(c.length, ds->length) << c.chars;
    EXPECT_EQ(c.capacity, ds->capacity) << c.chars;
    EXPECT_EQ(text, ds->text);
  }

  dstring *ds = dstring_newstr();
  Discard d{ds};
  dstring_addstr(ds, "abc");
  EXPECT_EQ(4u, ds->length);
  EXPECT_EQ(1024u, ds->capacity);
  EXPECT_STREQ("abc", ds->text);
  dstring_addstrn(ds, "defgh", 2);
  EXPECT_STREQ("abcde", ds->text);
  // The limit of 10 is an upper bound; copying stops at the NUL, which gives 3 characters and a
  // length of 4.
  dstring_setstrn(ds, "xyz", 10);
  EXPECT_EQ(4u, ds->length);
  // Capacity never shrinks.
  dstring_setstr(ds, std::string(2000, 'y').c_str());
  dstring_setstr(ds, "z");
  EXPECT_EQ(2048u, ds->capacity);
  EXPECT_EQ(2u, ds->length);
}

TEST(Dstring, TextEndAndExtend) {
  dstring *ds = dstring_new();
  Discard d{ds};
  dstring_setbytes(ds, "ab\0cd", 5);  // text end is the first NUL
  // X takes the place of that NUL, and the bytes behind it, "cd", are dropped.
  dstring_addstr(ds, "X");
  EXPECT_EQ(std::string("abX\0", 4), Bytes(ds));

  dstring_emptystr(ds);
  // The returned pointer is where the old NUL stood, so the copy of four bytes writes three
  // characters and a new NUL.
  char *p = dstring_extendstr(ds, 3);
  std::memcpy(p, "hi!", 4);
  EXPECT_EQ(4u, ds->length);
  EXPECT_STREQ("hi!", ds->text);

  dstring_putstr(ds, 2, "--");
  EXPECT_STREQ("hi--!", ds->text);
  dstring_putstrn(ds, 0, ">>>>", 1);
  EXPECT_STREQ(">hi--!", ds->text);
}

// A position past the end is moved to the end, and a count is cut to what is left. Replacing 9
// bytes at 10 removes just two of the twelve, and a splice at 50 removes none and appends.
TEST(Dstring, ByteOperationsClampPositions) {
  const std::string twelve = "0123456789ab";
  struct {
    const char *what;
    void (*op)(dstring *);
    std::string result;
  } cases[] = {
      {"cut inside", [](dstring *ds) { dstring_cut(ds, 2, 3); }, "0156789ab"},
      {"cut over the end", [](dstring *ds) { dstring_cut(ds, 10, 5); }, "0123456789"},
      {"cut beyond the end", [](dstring *ds) { dstring_cut(ds, 20, 5); }, "0123456789ab"},
      {"put inside", [](dstring *ds) { dstring_putbytes(ds, 1, "XY", 2); }, "0XY123456789ab"},
      {"put beyond the end", [](dstring *ds) { dstring_putbytes(ds, 99, "XY", 2); },
       "0123456789abXY"},
      {"add", [](dstring *ds) { dstring_addbytes(ds, "Z", 1); }, "0123456789abZ"},
      {"splice grows", [](dstring *ds) { dstring_splice(ds, 2, 1, "ABCD", 4); },
       "01ABCD3456789ab"},
      {"splice shrinks", [](dstring *ds) { dstring_splice(ds, 2, 6, "-", 1); }, "01-89ab"},
      {"splice beyond the end", [](dstring *ds) { dstring_splice(ds, 50, 6, "-", 1); },
       "0123456789ab-"},
      {"splice over the end", [](dstring *ds) { dstring_splice(ds, 10, 9, "", 0); },
       "0123456789"},
      {"empty", [](dstring *ds) { dstring_empty(ds); }, ""},
  };
  for (auto &c : cases) {
    dstring *ds = dstring_new();
    Discard d{ds};
    dstring_setbytes(ds, twelve.data(), 12);
    c.op(ds);
    EXPECT_EQ(c.result, Bytes(ds)) << c.what;
    EXPECT_LE(ds->length, ds->capacity) << c.what;
  }

  // Growing by extend crosses a step and keeps the bytes.
  dstring *ds = dstring_new();
  Discard d{ds};
  dstring_setbytes(ds, "ab", 2);
  // Returns the start of the added room, behind the two old bytes: 2 + 1500 = 1502, which needs a
  // capacity of 2048.
  char *p = static_cast<char *>(dstring_extend(ds, 1500));
  std::memset(p, 'q', 1500);
  EXPECT_EQ(1502u, ds->length);
  EXPECT_EQ(2048u, ds->capacity);
  EXPECT_EQ("ab" + std::string(1500, 'q'), Bytes(ds));
}

TEST(Dstring, FormattingGrowsAndAppends) {
  const std::string long_text(1500, 'w');
  dstring *ds = dstring_new();
  Discard d{ds};
  // The result counts characters without the closing NUL, so length is one more.
  EXPECT_EQ(1500, dstring_format(ds, "%s", long_text.c_str()));
  EXPECT_EQ(1501u, ds->length);
  EXPECT_EQ(2048u, ds->capacity);
  EXPECT_EQ(long_text, ds->text);

  EXPECT_EQ(3, dstring_format(ds, "%d", 123));
  EXPECT_STREQ("123", ds->text);
  EXPECT_EQ(4u, ds->length);
  EXPECT_EQ(2, dstring_format_add(ds, "%c%c", 'x', 'y'));
  EXPECT_STREQ("123xy", ds->text);
  EXPECT_EQ(6u, ds->length);

  // Appending past the capacity formats a second time into the larger buffer.
  dstring_format_add(ds, "%s|%d", long_text.c_str(), 7);
  EXPECT_EQ("123xy" + long_text + "|7", ds->text);
  // The old length of 6 already includes the NUL, so only the 1500 letters and the two characters
  // of "|7" are added.
  EXPECT_EQ(6u + 1502u, ds->length);

  dstring *fresh = dstring_new();
  Discard f{fresh};
  // A new string has no NUL to append at; formatting must still end up with one, hence a length of
  // 3.
  EXPECT_EQ(2, dstring_format_add(fresh, "%s", "ok"));
  EXPECT_STREQ("ok", fresh->text);
  EXPECT_EQ(3u, fresh->length);

  // A conversion the formatter cannot represent (a wide character outside
  // the C locale) leaves the empty text instead of growing without end.
  const wchar_t unrepresentable[] = {0x20AC, 0};
  EXPECT_EQ(0, dstring_format_add(fresh, "%ls", unrepresentable));
  EXPECT_STREQ("ok", fresh->text);
  EXPECT_EQ(3u, fresh->length);
}

TEST(Dstring, DetachHandsOverAnExactBlock) {
  dstring *ds = dstring_fromstr("abc");
  // Detaching consumes the string as well as handing over its text, so no Discard is declared
  // here.
  char *text = dstring_detach(ds);
  EXPECT_STREQ("abc", text);
  std::free(text);  // ASan checks that the block is 4 bytes and heap-owned
}

// An allocator that fails from the nth call on (counting allocate and
// reallocate), so each failure path can be reached.
struct failing_allocator {
  int calls_left;
};

// Each request uses up one of calls_left, and at zero it returns null. Memory is handed out
// zeroed.
void *FailAllocate(void *context, size_t size) {
  auto *f = static_cast<failing_allocator *>(context);
  if (f->calls_left-- <= 0) return nullptr;
  return std::calloc(1, size);
}
void FailRelease(void *, void *p) { std::free(p); }
// On refusal the old block is left untouched, as with realloc;
// DetachKeepsTheTextWhenTheShrinkFails depends on that.
void *FailReallocate(void *context, void *p, size_t size) {
  auto *f = static_cast<failing_allocator *>(context);
  if (f->calls_left-- <= 0) return nullptr;
  return std::realloc(p, size);
}

TEST(Dstring, AllocationFailuresAreFatal) {
  failing_allocator state{0};
  dstring_allocator failing{FailAllocate, FailRelease, FailReallocate, &state};

  EXPECT_FATAL(dstring_new_using(&failing), "dstring_new: Failed to allocate memory.");
  EXPECT_FATAL(dstring_newstr_using(&failing), "dstring_newstr:  Failed to allocate memory.");

  state.calls_left = 1;  // the record, then the text fails
  dstring *ds = dstring_new_using(&failing);
  Discard d{ds};
  EXPECT_FATAL(dstring_setstr(ds, "abc"), "dstring_adjust:  Failed to reallocate memory.");
  // The failed call above took the count below zero; it is put back so that formatting fails on
  // its own first request.
  state.calls_left = 0;
  EXPECT_FATAL(dstring_format(ds, "%d", 1), "dstring_adjust:  Failed to reallocate memory.");
}

TEST(Dstring, DetachKeepsTheTextWhenTheShrinkFails) {
  failing_allocator state{2};  // the record and the text succeed
  dstring_allocator failing{FailAllocate, FailRelease, FailReallocate, &state};
  dstring *ds = dstring_new_using(&failing);
  dstring_setstr(ds, "kept");
  // The shrink is the third request and is refused, so the text comes back in its larger block and
  // is still freed by the caller.
  char *text = dstring_detach(ds);
  ASSERT_NE(nullptr, text);
  EXPECT_STREQ("kept", text);
  std::free(text);
}

}  // namespace
