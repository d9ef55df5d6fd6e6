/*
 * Checks the common helpers for arguments, strings, numbers, formatting, paths, tokens, byte
 * order, checksums and linked rings, largely through tables of inputs and expected results. There
 * is no fixture: COM_SetupArgs rebuilds the argument list, the joined text and the game flags, and
 * the scanner leaves its word in scantoken, so a test makes the call and reads those globals
 * before the next call replaces them.
 */
#include "core/common.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(CommandLine, SafeModeAndGameFlags) {
  // With -safe, eight more options are appended after the four given, making 12, and -nosound
  // lands at index 6. The joined text still holds the given words alone, each followed by a space.
  const char *plain[] = {"brdos", "-safe", "+map", "start"};
  COM_SetupArgs(4, plain);
  EXPECT_EQ(12, COM_ArgTotal());
  EXPECT_EQ(6, COM_ArgIndex("-nosound"));
  EXPECT_EQ(0, COM_ArgIndex("-NOSOUND"));  // case-sensitive
  EXPECT_EQ(0, COM_ArgIndex("brdos"));     // the program path is not searched
  EXPECT_STREQ("", COM_ArgText(12));       // the entry after the last
  EXPECT_STREQ("", COM_ArgText(-1));
  EXPECT_STREQ("brdos -safe +map start ", com_cmdline_text);
  COM_BlankArg(2);
  EXPECT_EQ(0, COM_ArgIndex("+map"));
  EXPECT_STREQ("", COM_ArgText(2));

  // Every row calls COM_SetupArgs again, so the flags must be cleared there: drusk is back to 0 in
  // the row after -drusk. The -pellin option acts like -korvane, while -velmora and -warp set
  // korvane as well as their own flag and largemod.
  struct {
    const char *arg;
    int standard, drusk, korvane, velmora, warp, largemod;
  } cases[] = {
      {"-none", 1, 0, 0, 0, 0, 0},    {"-drusk", 0, 1, 0, 0, 0, 0},
      {"-korvane", 0, 0, 1, 0, 0, 0}, {"-pellin", 0, 0, 1, 0, 0, 0},
      {"-velmora", 0, 0, 1, 1, 0, 1}, {"-warp", 0, 0, 1, 0, 1, 1},
  };
  for (auto &c : cases) {
    const char *argv[] = {"brdos", c.arg};
    COM_SetupArgs(2, argv);
    EXPECT_EQ(2, COM_ArgTotal());
    EXPECT_EQ(c.standard, game_standard) << c.arg;
    EXPECT_EQ(c.drusk, game_drusk) << c.arg;
    EXPECT_EQ(c.korvane, game_korvane) << c.arg;
    EXPECT_EQ(c.velmora, game_velmora) << c.arg;
    EXPECT_EQ(c.warp, game_warp) << c.arg;
    EXPECT_EQ(c.largemod, game_largemod) << c.arg;
  }
}

TEST(CommandLine, LimitsOnCountAndText) {
  std::vector<std::string> words(60, std::string(9, 'a'));  // 10 bytes joined each
  words[55] = "-safe";                                      // beyond the 50 kept
  std::vector<const char *> argv;
  for (auto &w : words) argv.push_back(w.c_str());
  COM_SetupArgs(static_cast<int>(argv.size()), argv.data());
  EXPECT_EQ(50, COM_ArgTotal());
  EXPECT_EQ(0, COM_ArgIndex("-nosound"));
  // 50 words of 9 letters, each with its space, give 50 * 10 = 500. The -safe at index 55 is
  // dropped before it can add any options.
  EXPECT_EQ(500u, std::strlen(com_cmdline_text)) << "the 50 kept, whole";
  // Static so that the array outlives the test, as the argument list may go on pointing to it.
  static const char *plain[] = {"brdos"};  // the words above go with the test
  COM_SetupArgs(1, plain);
}

TEST(Strings, NumberParsing) {
  // Parsing stops at the first character that does not fit, so 1.5e3 reads as 1.5 with no exponent
  // and -2.25.7 as -2.25. A leading apostrophe gives the code of the next character, 65 for A.
  // 4294967297 is 2^32 + 1, which leaves 1 in 32 bits, and 0x1FFFFFFFF leaves 32 set bits, which
  // is -1; the float results keep the full size.
  struct {
    const char *text;
    int as_int;
    float as_float;
  } cases[] = {
      {"0x1F", 31, 31},   {"-0XfF", -255, -255}, {"-12abc", -12, -12}, {"'A", 65, 65},
      {"1.5e3", 1, 1.5f}, {"-2.25.7", -2, -2.25f}, {".5", 0, 0.5f},    {"", 0, 0},
      {"x12", 0, 0},
      // Overflow wraps at 32 bits instead of being undefined.
      {"4294967297", 1, 4294967297.0f}, {"0x1FFFFFFFF", -1, 8589934591.0f},
  };
  for (auto &c : cases) {
    EXPECT_EQ(c.as_int, Str_ToInt(c.text)) << c.text;
    EXPECT_FLOAT_EQ(c.as_float, Str_ToFloat(c.text)) << c.text;
  }
}

TEST(Strings, ComparisonsGiveZeroOrMinusOne) {
  // The results say equal or not and give no order, so they cannot drive a sort. A count beyond
  // the end is harmless, as with maps and 9, because the comparison ends at the terminator. The [
  // and { pair differs by 0x20 just as a letter's two cases do, which catches folding by a bare
  // bit operation.
  struct {
    const char *a, *b;
    size_t n;
    int differs, differs_n, nocase, nocase_n;
  } cases[] = {
      {"Maps", "MAPS", 4, -1, -1, 0, 0}, {"maps", "maps", 9, 0, 0, 0, 0},
      {"mapsX", "mapsY", 4, -1, 0, -1, 0}, {"ab", "abc", 5, -1, -1, -1, -1},
      {"a[", "A{", 2, -1, -1, -1, -1},  // only letters fold
  };
  for (auto &c : cases) {
    EXPECT_EQ(c.differs, Str_Differs(c.a, c.b)) << c.a << c.b;
    EXPECT_EQ(c.differs_n, Str_DiffersN(c.a, c.b, c.n)) << c.a << c.b;
    EXPECT_EQ(c.nocase, Str_DiffersNoCase(c.a, c.b)) << c.a << c.b;
    EXPECT_EQ(c.nocase_n, Str_DiffersNoCaseN(c.a, c.b, c.n)) << c.a << c.b;
  }
  EXPECT_EQ(-1, Mem_Compare("abcd", "abce", 4));
  EXPECT_EQ(0, Mem_Compare("abcd", "abce", 3));
}

TEST(Strings, CopiesAreBoundedAndTerminated) {
  char buf[8];
  // The filler makes a missing terminator show up, since the buffer would otherwise read on into #
  // characters.
  std::memset(buf, '#', sizeof buf);
  // Writes up to count + 1 bytes, here 4, so the destination needs room for one more than the
  // count.
  Str_AssignN(buf, "abcdef", 3);  // cut at count and terminated after it
  EXPECT_STREQ("abc", buf);
  Str_AssignN(buf, "ab", 5);
  EXPECT_STREQ("ab", buf);

  // Returns the length the full result would have had, so a value not below size means it was cut:
  // 6 against a size of 4 keeps 3 characters.
  EXPECT_EQ(6u, Str_AssignBounded(buf, "abcdef", 4));
  EXPECT_STREQ("abc", buf);
  EXPECT_EQ(6u, Str_ConcatBounded(buf, "def", 5));
  EXPECT_STREQ("abcd", buf);
  // With "abcd" in the buffer there is no terminator within the first 4 bytes, so the result is
  // the size plus the source length, 4 + 3 = 7.
  EXPECT_EQ(7u, Str_ConcatBounded(buf, "xyz", 4));  // dest already fills size

  std::memset(buf, '#', sizeof buf);
  Com_strcpy(buf, 6, "ab");
  // Bytes 6 and 7 keep their filler, so the padding stops at the given size.
  EXPECT_EQ(0, std::memcmp("ab\0\0\0\0##", buf, 8));  // NUL-filled up to size
  Com_strcpy(buf, 3, "abcdef");
  EXPECT_STREQ("ab", buf);
  Com_strcpy(buf, 0, "zz");  // refused, nothing copied
  Com_strcpy(buf, 6, nullptr);
  EXPECT_STREQ("ab", buf);

  char line[] = ",,one, two,,three";
  char *cursor = nullptr;
  std::vector<std::string> tokens;
  // The first call passes the text and later ones null, with cursor carrying the position. Runs of
  // delimiters count as one and leading ones are skipped, so no empty token appears.
  for (char *t = Str_SplitNext(line, ", ", &cursor); t; t = Str_SplitNext(nullptr, ", ", &cursor))
    tokens.push_back(t);
  EXPECT_EQ((std::vector<std::string>{"one", "two", "three"}), tokens);

  EXPECT_STREQ("/b", Str_FindLast("a/b/b", '/'));
  EXPECT_EQ(nullptr, Str_FindLast("abc", 'z'));
  // The bytes compare as unsigned; a signed char of 0xFF would be -1 and never equal 255.
  EXPECT_EQ(2, Mem_IndexOf("ab\xff", 3, 0xFF));
  EXPECT_EQ(-1, Mem_IndexOf("ab", 2, 'c'));
}

TEST(Formatting, BoundedFormatter) {
  char buf[6];
  // The return value is the length needed, 7, while the 6-byte buffer receives 5 characters and a
  // terminator.
  EXPECT_EQ(7, Com_sprintf(buf, sizeof buf, "%s", "abcdefg"));  // reports the overflow
  EXPECT_STREQ("abcde", buf);
  EXPECT_EQ(3, Com_sprintf(buf, sizeof buf, "%d", 123));
  EXPECT_STREQ("123", buf);
  EXPECT_EQ(2, Com_sprintf(buf, 0, "%s", "ab"));  // nothing written
  EXPECT_STREQ("123", buf);

  // A negative size seen as unsigned is refused.
  errno = 0;
  va_list none{};
  // The cast yields the largest size_t. Since the format has no conversions, the empty argument
  // list is not read.
  EXPECT_EQ(-1, Com_vsnprintf(buf, static_cast<size_t>(-1), "x", none));
  EXPECT_EQ(ENOMEM, errno);

  const char *shared = Str_Format("%s-%d", "a", 1);
  EXPECT_STREQ("a-1", shared);
  // The returned pointer is valid until the next Str_Format call; a caller that needs the text
  // longer must copy it or use Str_FormatNew, whose result the caller frees.
  EXPECT_EQ(shared, Str_Format("%d", 2));  // one buffer, overwritten
  EXPECT_STREQ("2", shared);

  char *own = Str_FormatNew("%04d", 7);
  EXPECT_STREQ("0007", own);
  std::free(own);
}

TEST(Paths, Helpers) {
  char out[16];
  // The stem runs from the last slash to the last dot, giving c.d for a.b/c.d.e, and becomes
  // ?model? when there is no dot or nothing before it. COM_DropExtension cuts at the first dot in
  // the whole path, so the same input gives a.
  struct {
    const char *path, *stem, *directory, *no_extension;
  } cases[] = {
      {"progs/player.mdl", "player", "progs", "progs/player"},
      {"progs.dat", "progs", "", "progs"},
      {"maps/start", "?model?", "maps", "maps/start"},
      {"a.b/c.d.e", "c.d", "a.b", "a"},
      {"dir/.cfg", "?model?", "dir", "dir/"},
      {"", "", "", ""},
  };
  for (auto &c : cases) {
    COM_StemName(c.path, out, sizeof out);
    EXPECT_STREQ(c.stem, out) << c.path;
    COM_DirectoryPart(c.path, out, sizeof out);
    EXPECT_STREQ(c.directory, out) << c.path;
    COM_DropExtension(c.path, out, sizeof out);
    EXPECT_STREQ(c.no_extension, out) << c.path;
  }
  // Outputs are cut to their size.
  COM_StemName("maps/averyveryverylongname.bsp", out, 8);
  EXPECT_STREQ("averyve", out);
  COM_DirectoryPart("averyveryverylongdir/x", out, 4);
  EXPECT_STREQ("ave", out);

  // COM_ExtensionOf starts after the first dot anywhere and returns at most 7 characters, here
  // "./x/pak". COM_FileExtension below looks for the last dot within the file name, so dots in
  // directories do not count.
  EXPECT_STREQ("./x/pak", COM_ExtensionOf("../x/pak0.pak"));
  EXPECT_STREQ("wav", COM_ExtensionOf("sound/a.wav"));
  EXPECT_STREQ("", COM_ExtensionOf("noext"));
  for (auto [path, extension] : {std::pair{"/tmp/brelk-1.09/kv1/t1.dem", "dem"},
                                 std::pair{"a.b/pak0.pak", "pak"}, std::pair{"v1.0/demo", ""},
                                 std::pair{"t1.tar.dem", "dem"}, std::pair{"x.", ""}})
    EXPECT_STREQ(extension, COM_FileExtension(path)) << path;
  EXPECT_STREQ("b.mdl", COM_FileNamePart("a/b.mdl"));
  EXPECT_STREQ("b.mdl", COM_FileNamePart("b.mdl"));

  char path[12] = "maps/e1m1";
  COM_EnsureExtension(path, sizeof path, ".bsp");
  // 9 + 4 characters need 14 bytes with the terminator; the 12-byte buffer keeps 11.
  EXPECT_STREQ("maps/e1m1.b", path);  // cut to the buffer
  char dotted[16] = "v1.0/demo";
  COM_EnsureExtension(dotted, sizeof dotted, ".dem");
  // The dot in v1.0 belongs to the directory, so the name still counts as having no extension. The
  // second call finds .dem and changes nothing.
  EXPECT_STREQ("v1.0/demo.dem", dotted);
  COM_EnsureExtension(dotted, sizeof dotted, ".dem");
  EXPECT_STREQ("v1.0/demo.dem", dotted);
}

// Collects the tokens of a text. scantoken is overwritten by the next scan, so it is copied at
// once, and a null return, not an empty token, marks the end.
std::vector<std::string> ScanAll(const char *text) {
  std::vector<std::string> tokens;
  while ((text = COM_ScanToken(text))) tokens.push_back(scantoken);
  return tokens;
}

TEST(Scanner, Tokens) {
  using V = std::vector<std::string>;
  // Braces, parentheses, colons and apostrophes are tokens by themselves outside quotes. An
  // unclosed quote or comment runs to the end of the text, and "" gives an empty token.
  struct {
    const char *text;
    V tokens;
  } cases[] = {
      {"{ \"a b\" c // x\nd", V{"{", "a b", "c", "d"}},
      {"key:(1)'x'{}", V{"key", ":", "(", "1", ")", "'", "x", "'", "{", "}"}},
      {"a /* note */ b /* open", V{"a", "b"}},
      {"\"open quote", V{"open quote"}},
      {"\"\" x", V{"", "x"}},
      {"caf\xe9 //", V{"caf\xe9"}},  // high bytes are word characters
      {"   ", V{}},
  };
  for (auto &c : cases) EXPECT_EQ(c.tokens, ScanAll(c.text)) << c.text;

  // The word is stored up to 1023 characters but skipped in full, so the scan resumes at " next"
  // and not amid the w's.
  std::string text = std::string(2000, 'w') + " next";
  const char *end = COM_ScanToken(text.c_str());
  EXPECT_EQ(1023u, std::strlen(scantoken));
  ASSERT_NE(nullptr, end);
  EXPECT_STREQ(" next", end);
  EXPECT_EQ(nullptr, COM_ScanToken(nullptr));
  EXPECT_STREQ("", scantoken);
}

TEST(ByteOrder, Converters) {
  // Expects a little-endian host: the little-endian converters return the value unchanged and the
  // big-endian ones swap its bytes.
  EXPECT_EQ(int16_t{0x1234}, FromLittleShort(0x1234));
  EXPECT_EQ(int16_t{-2}, FromBigShort(static_cast<int16_t>(0xFEFF)));  // sign-extended
  EXPECT_EQ(0x78563412, FromBigLong(0x12345678));
  EXPECT_EQ(-5, FromLittleLong(-5));
  EXPECT_EQ(1.5f, FromBigFloat(FromBigFloat(1.5f)));
  EXPECT_EQ(1.5f, FromLittleFloat(1.5f));
  uint32_t bits = 0x0000C03F;  // 1.5f with its bytes reversed
  float swapped;
  // Copies the bits through memory because a numeric conversion would change them. 1.5f is
  // 0x3FC00000, which reversed is 0x0000C03F.
  std::memcpy(&swapped, &bits, 4);
  EXPECT_EQ(1.5f, ByteOrder_SwapFloat(swapped));
}

TEST(Crc16, CheckValueAndIncremental) {
  // The standard check value of CRC-16 with polynomial 0x1021 and start value 0xFFFF. An empty
  // block returns the start value, and feeding the bytes one at a time must agree with the block
  // call.
  EXPECT_EQ(0x29B1, CRC16_OfBlock("123456789", 9));
  EXPECT_EQ(0xFFFF, CRC16_OfBlock("", 0));
  uint16_t crc;
  CRC16_Begin(&crc);
  for (const char *c = "123456789"; *c; c++) CRC16_AddByte(&crc, static_cast<uint8_t>(*c));
  EXPECT_EQ(0x29B1, CRC16_Result(crc));
}

TEST(Rings, InsertAndDetach) {
  ringlink head, a, b, c;
  // The head is itself a link, and an empty ring is a head that points to itself. Inserting before
  // the head therefore appends at the tail, and a walk ends on coming back to the head.
  Link_MakeEmpty(&head);
  EXPECT_EQ(&head, head.next);
  Link_PutBefore(&a, &head);  // a at the tail
  Link_PutBefore(&b, &head);  // then b
  Link_PutAfter(&c, &head);   // c at the front
  std::vector<ringlink *> order;
  for (ringlink *l = head.next; l != &head; l = l->next) order.push_back(l);
  EXPECT_EQ((std::vector<ringlink *>{&c, &a, &b}), order);
  Link_Detach(&a);
  EXPECT_EQ(&b, c.next);
  EXPECT_EQ(&c, b.prev);
  EXPECT_EQ(&b, a.next);  // its own links are left as they were
}

}  // namespace
