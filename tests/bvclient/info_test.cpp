// Info strings, their commands and the MD4 block checksums.
#include <cstdio>
#include <string>

#include "bv_env.h"
#include "bvclient/info.h"

namespace {

// Checks info strings, which are flat text of the form \key\value\key\value, by editing them
// through the InfoStr functions and comparing the whole string or one looked-up value. A BvConsole
// created before a call captures what is printed, which is how refusals are told apart from plain
// misses. The last test goes through console commands instead: text is queued with Cbuf_AddText
// and takes effect at Cbuf_Drain, after which cls.userinfo or cl.serverinfo is read. The checksum
// test needs no info string at all.
class InfoTest : public BvClientTest {};

TEST_F(InfoTest, SetGetAndRemoveFollowTheRules) {
  struct row {
    const char *key, *value, *stored, *message;
  };
  // Exactly 64 characters, the shortest value the limit refuses.
  static const std::string long_value(64, 'v');
  // 0xC1 is 'A' with the high bit set, and 0xC1 & 0x7F = 0x41, so skin stores Axe while name keeps
  // the byte. A refused row expects an empty stored value because its key never entered the
  // string.
  const row rows[] = {
      {"team", "RED", "red", ""},
      {"name", "\xC1xe", "\xC1xe", ""},                 // the high bit stays in names
      {"skin", "\xC1xe", "Axe", ""},                    // and is dropped elsewhere
      {"name", "a\x01" "b", "ab", ""},                      // control characters dropped
      {"bad\\key", "v", "", "Can't use keys or values with a \\"},
      {"k", "with\"quote", "", "Can't use keys or values with a \""},
      {"k", long_value.c_str(), "", "Keys and values must be < 64 characters."},
  };
  for (const row &r : rows) {
    // Each row starts from an unrelated pair, which must survive both an accepted and a refused
    // set.
    char info[MAX_INFO_STRING] = "\\old\\1";
    BvConsole console;
    InfoStr_SetAny(info, r.key, r.value, sizeof info);
    std::string text = console.Text();
    EXPECT_EQ(std::string(r.stored), InfoStr_Get(info, r.key)) << r.key;
    if (*r.message) {
      EXPECT_NE(std::string::npos, text.find(r.message)) << text;
    }
    EXPECT_EQ("1", std::string(InfoStr_Get(info, "old")));
  }

  char info[MAX_INFO_STRING] = "";
  InfoStr_SetAny(info, "a", "1", sizeof info);
  InfoStr_SetAny(info, "b", "2", sizeof info);
  // The old pair is taken out and the new one appended, so \a\1\b\2 becomes \b\2\a\3; the order of
  // keys is not stable across updates.
  InfoStr_SetAny(info, "a", "3", sizeof info);  // replaced at the end
  EXPECT_STREQ("\\b\\2\\a\\3", info);
  InfoStr_SetAny(info, "b", "", sizeof info);  // the empty value removes
  EXPECT_STREQ("\\a\\3", info);
  InfoStr_Remove(info, "a");
  EXPECT_STREQ("", info);
}

TEST_F(InfoTest, MalformedStringsAndLimits) {
  // A last key without a value, an empty string, a missing key.
  EXPECT_STREQ("", InfoStr_Get("\\a\\1\\last", "last"));
  EXPECT_STREQ("", InfoStr_Get("", "a"));
  EXPECT_STREQ("1", InfoStr_Get("\\a\\1\\last", "a"));
  // Four backslashes hold nothing but empty keys and values; the search must still end and find
  // nothing.
  EXPECT_STREQ("", InfoStr_Get("\\\\\\\\", "a"));

  // Four rotating buffers: the fifth call reuses the first.
  const char *first = InfoStr_Get("\\a\\1", "a");
  // Three more calls use up the other buffers, so the first result is still intact. The next call
  // overwrites it in place, and a result needed for longer has to be copied.
  for (int i = 0; i < 3; i++) InfoStr_Get("\\a\\2", "a");
  EXPECT_STREQ("1", first);
  InfoStr_Get("\\a\\3", "a");
  EXPECT_STREQ("3", first);

  // A buffer that cannot take the pair refuses it and keeps what it had.
  char small[16] = "\\ab\\cdef";
  BvConsole console;
  // The old text and the new pair are 8 characters each; with the terminator that makes 17 bytes,
  // one more than the buffer holds.
  InfoStr_SetAny(small, "gh", "ijkl", sizeof small);
  EXPECT_STREQ("\\ab\\cdef", small);
  EXPECT_TRUE(console.Has("Info string length exceeded"));
  InfoStr_SetAny(small, "ab", "c", sizeof small);  // shrinking fits
  EXPECT_STREQ("\\ab\\c", small);

  // Star keys only through SetAny; stripping by prefix.
  char info[MAX_INFO_STRING] = "";
  BvConsole star;
  InfoStr_Set(info, "*ver", "1", sizeof info);
  EXPECT_TRUE(star.Has("Can't set * keys"));
  InfoStr_SetAny(info, "*ver", "1", sizeof info);
  InfoStr_SetAny(info, "name", "x", sizeof info);
  InfoStr_SetAny(info, "*ip", "2", sizeof info);
  // The string is \*ver\1\name\x\*ip\2 here, so a pair is stripped at the start and another at the
  // end.
  InfoStr_StripPrefixed(info, '*');
  EXPECT_STREQ("\\name\\x", info);
}

TEST_F(InfoTest, PrintPadsKeysAndStopsAtAMissingValue) {
  BvConsole console;
  InfoStr_Print("\\name\\walker\\broken");
  // Keys are padded to 20 columns: name gets 16 spaces and broken gets 14. No newline follows the
  // missing value.
  EXPECT_EQ("name                walker\nbroken              MISSING VALUE", console.Text());
}

TEST_F(InfoTest, Md4MatchesTheReferenceVectors) {
  struct row {
    std::string text;
    const char *digest;
  };
  // The lengths matter: MD4 appends at least 9 bytes and works in blocks of 64, so the
  // 62-character text spills its padding into a second block, and the 80-character one fills more
  // than a block with data.
  const row rows[] = {
      {"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
      {"a", "bde52cb31de33e46245e05fbdbd6fb24"},
      {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
      {"message digest", "d9130a8164549fe818874806e1c7014b"},
      {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "043f8582f241db351ce627e153e7f0e4"},
      {std::string("1234567890") + "1234567890" + "1234567890" + "1234567890" + "1234567890" +
           "1234567890" + "1234567890" + "1234567890",
       "e33b4ddc9c38f2199c3e7b164fcc0536"},
  };
  for (const row &r : rows) {
    uint8_t digest[16];
    Com_BlockFullChecksum(r.text.data(), int(r.text.size()), digest);
    char hex[33];
    // Each call writes two digits and a terminator that the next call overwrites; the last
    // terminator lands in hex[32].
    for (int i = 0; i < 16; i++) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    EXPECT_STREQ(r.digest, hex) << "\"" << r.text << "\"";
  }
  // The 32-bit form folds the four little-endian words.
  EXPECT_EQ(0xe0cfd631u ^ 0x31e96ad1u ^ 0xd7593cb7u ^ 0xc089c0e0u, Com_BlockChecksum("", 0));
}

TEST_F(InfoTest, UserInfoCommandsAndVariables) {
  struct row {
    const char *command, *top, *bottom;
  };
  // The results fit a mask to four bits followed by a cap at 13: 15 gives 13, 20 & 15 gives 4, and
  // -1 & 15 = 15 gives 13. A single argument sets both colors.
  const row colors[] = {{"color 15 20", "13", "4"}, {"color 3", "3", "3"}, {"color -1 2", "13", "2"}};
  for (const row &r : colors) {
    Cbuf_AddText((std::string(r.command) + "\n").c_str());
    Cbuf_Drain();
    EXPECT_STREQ(r.top, InfoStr_Get(cls.userinfo, "topcolor")) << r.command;
    EXPECT_STREQ(r.bottom, InfoStr_Get(cls.userinfo, "bottomcolor")) << r.command;
  }

  BvConsole console;
  Cbuf_AddText("setinfo *mine 1\nsetinfo a\nsetinfo pmodel 123\nsetinfo team BLUE\n");
  // The refused emodel pair does not stop the command: skin after it is still stored, and only
  // then does the key without a value end the parse.
  Cbuf_AddText("fullinfo \\emodel\\9\\skin\\dark\\lonely\n");
  Cbuf_Drain();
  EXPECT_TRUE(console.Has("Can't set * keys"));
  EXPECT_TRUE(console.Has("usage: setinfo [ <key> <value> ]"));
  EXPECT_TRUE(console.Has("MISSING VALUE"));
  EXPECT_STREQ("", InfoStr_Get(cls.userinfo, "pmodel"));  // model-check keys are the program's
  EXPECT_STREQ("", InfoStr_Get(cls.userinfo, "emodel"));
  EXPECT_STREQ("blue", InfoStr_Get(cls.userinfo, "team"));
  EXPECT_STREQ("dark", InfoStr_Get(cls.userinfo, "skin"));

  // A user-information variable goes into the user information too.
  Cvar_Assign("name", "Walker");
  EXPECT_STREQ("Walker", InfoStr_Get(cls.userinfo, "name"));
  EXPECT_STREQ("BVDOS v2.40", InfoStr_Get(cls.userinfo, "*ver"));

  BvConsole server;
  Cbuf_AddText("fullserverinfo \\*version\\2.4\\maxclients\\8\n");
  Cbuf_Drain();
  EXPECT_STREQ("8", InfoStr_Get(cl.serverinfo, "maxclients"));
  // The version is printed with two decimals, so the stored 2.4 shows as 2.40.
  EXPECT_TRUE(server.Has("Version 2.40 Server"));
}

}  // namespace
