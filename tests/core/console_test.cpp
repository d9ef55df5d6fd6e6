/*
 * Prints through the console's message functions and compares the lines a ConsoleCapture collected
 * with the expected ones, covering wrapping, developer masks, timestamps, centred text, key focus
 * and resizing. The output depends on cvars and client globals, so the fixture sets a plain
 * baseline and the tests change those before they print. The resize test reads the console's text
 * buffer directly instead.
 */
#include <ctime>

#include "core/host.h"
#include "net/gamespy.h"
#include "core_env.h"

using Lines = std::vector<std::string>;

// Timestamps and developer prints are off so that plain output has no extra text, and gametype 0
// keeps the deathmatch rule for centred messages out of the way.
class Console : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    Cvar_Assign("developer", "0");
    Cvar_Assign("timestamp", "0");
    Cvar_Assign("con_logcenterprint", "1");
    cl.gametype = 0;
  }
};

TEST_F(Console, CarriageReturnOverwritesAndLongWordsWrap) {
  ConsoleCapture out;
  Con_PlainMessage("abc\r");
  // The carriage return sends the next print back to the start of the same row without clearing
  // it, so x replaces just the a.
  Con_PlainMessage("x\n");
  EXPECT_EQ("xbc", out.Text());

  // A word longer than the line stays where it starts and is cut once its
  // rest would fit a line of its own.
  ConsoleCapture cut;
  Con_PlainMessage("ab %s\n", std::string(100, 'x').c_str());
  // The word starts at column 3. After 23 letters the remaining 77 fit a row of their own, so the
  // break comes there: 23 + 77 = 100.
  EXPECT_EQ((Lines{"ab " + std::string(23, 'x'), std::string(77, 'x')}), cut.Lines());

  ConsoleCapture wrap;
  // 70 + 1 + 12 = 83 characters do not fit one row, so the second word moves down whole.
  Con_PlainMessage("%s %s\n", std::string(70, 'a').c_str(), std::string(12, 'b').c_str());
  EXPECT_EQ((Lines{std::string(70, 'a'), std::string(12, 'b')}), wrap.Lines());
}

TEST_F(Console, MarkerBytesSelectTheAlternateSet) {
  ConsoleCapture out;
  // The leading byte 1 or 2 is not shown; it sets the high bit on the characters of that print, so
  // h, 0x68, becomes 0xE8. The next print starts plain again.
  Con_PlainMessage("\x01hi\n");
  Con_PlainMessage("\x02ok\n");
  Con_PlainMessage("plain\n");
  EXPECT_EQ((Lines{"\xe8\xe9", "\xef\xeb", "plain"}), out.Lines());
}

TEST_F(Console, DeveloperPrintsFollowTheMask) {
  const int flags[] = {DEVFLAG_STANDARD, DEVFLAG_NET,     DEVFLAG_SAVE,
                       DEVFLAG_VERBOSE,  DEVFLAG_VERBOSE_GAMESPY};
  // Value 1 shows the standard, net and save flags but not the two verbose ones, which need their
  // own bits: 196608 is 65536 + 131072. Other values select by bit, so 8 shows one line.
  struct { const char *developer; Lines shown; } cases[] = {
      {"0", {}},
      {"8", {"8"}},
      {"1", {"2", "8", "32768"}},
      {"65536", {"65536"}},
      {"196608", {"65536", "131072"}},
  };
  for (auto &c : cases) {
    Cvar_Assign("developer", c.developer);
    ConsoleCapture out;
    for (int flag : flags) Con_DevMessage(flag, "%i\n", flag);
    EXPECT_EQ(c.shown, out.Lines()) << c.developer;
    ConsoleCapture quiet;
    for (int flag : flags) Con_QuietDevMessage(flag, "%i\n", flag);
    EXPECT_EQ(c.shown, quiet.Lines()) << c.developer;
  }
}

TEST_F(Console, TimestampsPrefixEachPrint) {
  struct { const char *value, *layout; } cases[] = {
      {"1", "[%m/%d/%y @ %k:%M:%S %p] "},
      {"2", "[%m/%d/%y @ %l:%M:%S %p] "},
  };
  for (auto &c : cases) {
    auto stamp = [&] {
      char text[80];
      std::time_t now = std::time(nullptr);
      std::tm local{};
      localtime_r(&now, &local);
      std::strftime(text, sizeof text, c.layout, &local);
      return std::string(text);
    };
    Cvar_Assign("timestamp", c.value);
    ConsoleCapture out;
    // The clock may tick during the print, so the stamp is taken before and after it and either
    // one is accepted.
    std::string before = stamp();
    Con_PlainMessage("hi\n");
    std::string after = stamp();
    Cvar_Assign("timestamp", "0");
    std::string shown = out.Text();
    EXPECT_TRUE(shown == before + "hi" || shown == after + "hi") << shown;
  }
}

TEST_F(Console, CentreMessagesAreLoggedOnce) {
  std::string bar = "\x1d" + std::string(38, '\x1e') + "\x1f";
  Lines logged = {bar, std::string(17, ' ') + "Hello", bar};
  // The rows depend on their order, since a text equal to the last remembered one is skipped.
  // "Other" is remembered although nothing is printed, and the refused deathmatch row does not
  // store "Hello"; otherwise the last row would count as a repeat. The indent is (40 - 5) / 2 =
  // 17.
  struct { int gametype; const char *value; const char *text; Lines shown; } cases[] = {
      {0, "1", "Hello", logged},
      {0, "1", "Hello", {}},  // repeated
      {0, "0", "Other", {}},
      {1, "1", "Hello", {}},  // deathmatch needs 2
      {1, "2", "Hello", logged},
  };
  for (auto &c : cases) {
    cl.gametype = c.gametype;
    Cvar_Assign("con_logcenterprint", c.value);
    ConsoleCapture out;
    Con_LogCentered(c.text);
    EXPECT_EQ(c.shown, out.Lines()) << c.gametype << " " << c.value << " " << c.text;
  }
}

TEST_F(Console, CentredLinesAndDividers) {
  ConsoleCapture out;
  // Each line is centred separately: (20 - 2) / 2 = 9 spaces for ab, and none for a line wider
  // than 20.
  Con_CenterMessage(20, "ab\n%s\n", "longer than twenty chars");
  EXPECT_EQ((Lines{std::string(9, ' ') + "ab", "longer than twenty chars"}), out.Lines());
  EXPECT_STREQ("\x1d\x1e\x1e\x1e\x1f\n", Con_DividerLine(5));
  // A request for 60 is capped at 40 characters; the 1 taken off is the newline.
  EXPECT_EQ(40u, std::strlen(Con_DividerLine(60)) - 1);
}

TEST_F(Console, ChatAndAwayCommands) {
  struct { const char *command; int team; } cases[] = {{"messagemode", 0}, {"messagemode2", 1}};
  for (auto &c : cases) {
    key_dest = key_game;
    RunText((std::string(c.command) + "\n").c_str());
    EXPECT_EQ(key_message, key_dest);
    EXPECT_EQ(c.team, chat_to_team);
  }
  ConsoleCapture out;
  RunText("afk\nafk\n");
  EXPECT_EQ((Lines{"AFK Mode ON", "AFK Mode OFF"}), out.Lines());

  key_dest = key_game;
  RunText("toggleconsole\n");
  EXPECT_EQ(key_console, key_dest);
  RunText("toggleconsole\n");  // offline: the console keeps the keyboard
  EXPECT_EQ(key_console, key_dest);
  cls.state = ca_online;
  RunText("toggleconsole\n");
  EXPECT_EQ(key_game, key_dest);
}

TEST_F(Console, ClearAndResizeKeepTheNewestLines) {
  for (int i = 0; i < 20; i++) Con_PlainMessage("line %i\n", i);
  // The text buffer is a ring of rows, so writeline is reduced modulo con_lines. Rows are padded
  // with spaces and have no terminator, so the length is passed and the padding trimmed; for a
  // blank row npos + 1 is 0, which gives an empty string. The globals are read on each call
  // because resizing changes them.
  auto bottom = [] {
    const uint8_t *row = con_active->text + (con_active->writeline % con_lines) * con_linewidth;
    std::string s(reinterpret_cast<const char *>(row), con_linewidth);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  };
  vid.width = 320;
  Con_ResizeBuffers();
  // The widths fit vid.width / 8 - 2: 320 gives 38 and 640 gives 78.
  EXPECT_EQ(38, con_linewidth);
  EXPECT_EQ(1724, con_lines);
  EXPECT_EQ("line 19", bottom());
  vid.width = 640;
  Con_ResizeBuffers();
  EXPECT_EQ(78, con_linewidth);
  EXPECT_EQ("line 19", bottom());

  RunText("clear\n");
  EXPECT_EQ("", bottom());
}

