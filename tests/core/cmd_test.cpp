/*
 * Feeds small scripts to the command interpreter and checks which lines reach a recording command,
 * what the console prints and what the cvars hold. Text goes in through RunText, which hands back
 * the lines recorded for it, or straight through Cmd_RunLine, which runs one line at once under a
 * given origin and bypasses the buffer. Commands, aliases, cvars, buffered text, the script loader
 * and the program arguments are global, so the fixture resets some of them first and several tests
 * put back what they replaced.
 */
#include <map>
#include <string>

#include "core/common.h"
#include "core/msg.h"
#include "core_env.h"
#include "support/traps.h"

using Lines = std::vector<std::string>;

// Starts from quiet settings and an empty alias list. The base SetUp has to come first because the
// lines after it already use cvars and run commands. Unknown-command warnings are off so that
// captured output holds just what a test provokes.
class Cmd : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    Cvar_Assign("cl_warncmd", "0");
    Cvar_Assign("developer", "0");
    RunText("unaliasall\n");
  }
};

TEST_F(Cmd, LinesSplitAtNewlinesAndUnquotedSemicolons) {
  // A recorded line is the parsed arguments joined by single spaces, so quotes vanish: rec "a b" c
  // has three arguments and records as rec a b c. Braces and parentheses split into arguments of
  // their own even without spaces around them. Text that lacks a final newline still runs, and
  // blank lines or lone semicolons run nothing.
  struct { const char *text; Lines ran; } cases[] = {
      {"rec a;rec b\n", {"rec a", "rec b"}},
      {"rec \"a;b\"\n", {"rec a;b"}},
      {"rec a\r\nrec b\r\n", {"rec a", "rec b"}},
      {"rec a // comment\n", {"rec a"}},
      {"rec {x}(y)\n", {"rec { x } ( y )"}},
      {"rec \"a b\" c\n", {"rec a b c"}},
      {"rec last", {"rec last"}},
      {"\n;\n  \n", {}},
  };
  for (auto &c : cases) EXPECT_EQ(c.ran, RunText(c.text)) << c.text;
}

TEST_F(Cmd, LongLinesAreCutAndExtraArgumentsDropped) {
  std::string line = "rec " + std::string(1500, 'x') + "\n";
  ASSERT_EQ(1u, RunText(line.c_str()).size());
  // 4 characters of "rec " plus 1019 x make 1023, the longest line kept; the other 481 are
  // discarded and do not run as a second line.
  EXPECT_EQ(std::string("rec ") + std::string(1019, 'x'), Ran()[0]);

  std::string many = "rec";
  // Gives 101 words. The first 80 stay, so index 0 is rec and index 79 holds "78"; reading past
  // the count yields an empty string.
  for (int i = 0; i < 100; i++) many += " " + std::to_string(i);
  Cmd_RunLine(many.c_str(), CmdOrigin_Local);
  EXPECT_EQ(80, Cmd_ArgCount());
  EXPECT_STREQ("78", Cmd_Arg(79));
  EXPECT_STREQ("", Cmd_Arg(80));
  EXPECT_STREQ("0 1 2", std::string(Cmd_ArgTail()).substr(0, 5).c_str());
}

TEST_F(Cmd, WaitDefersTheRestToTheNextDrain) {
  EXPECT_EQ(Lines{"rec 1"}, RunText("rec 1\nwait\nrec 2\n"));
  // Ran() keeps growing when the buffer is drained directly, so the first half is cleared to see
  // what the second drain adds.
  Ran().clear();
  Cbuf_Drain();
  EXPECT_EQ(Lines{"rec 2"}, Ran());
}

TEST_F(Cmd, AliasesStoreListAndRemove) {
  ConsoleCapture out;
  RunText("alias foo echo hi\nalias\nalias foo\n");
  // A bare alias prints the entries and then a count, while alias with a known name prints that
  // entry alone, hence foo appears twice.
  EXPECT_EQ((Lines{"   foo: echo hi", "1 alias command(s)", "   foo: echo hi"}), out.Lines());

  // Alias names match without regard to case, so BAR finds bar.
  EXPECT_EQ(Lines{"rec a b"}, RunText("alias bar rec a b\nBAR\n"));

  ConsoleCapture tooLong;
  RunText(("alias " + std::string(64, 'n') + " rec x\n").c_str());
  EXPECT_EQ("Alias name is too long", tooLong.Text());

  // bar is the head of the list; removing it keeps foo reachable.
  RunText("unalias bar\n");
  ConsoleCapture rest;
  RunText("alias\n");
  EXPECT_EQ((Lines{"   foo: echo hi", "1 alias command(s)"}), rest.Lines());

  ConsoleCapture none;
  RunText("unaliasall\nalias\n");
  EXPECT_EQ("no alias commands found", none.Text());
}

TEST_F(Cmd, RecursionEndsWithAMessageAndWaitLoopsKeepRunning) {
  ConsoleCapture out;
  RunText("alias a a\na\nrec after\n");
  EXPECT_EQ(Lines{}, Ran());  // the pending text went with the loop
  // The message begins with a number, so just the fixed part of the text is searched for.
  EXPECT_NE(std::string::npos, out.Text().find("alias or exec expansions, commands dropped"));

  // The quotes keep the semicolons inside the alias; unquoted, they would end the alias command
  // after "rec tick". Every pass records one tick, stops at wait and leaves "loop" in the buffer,
  // so each later drain gives exactly one more.
  EXPECT_EQ(Lines{"rec tick"}, RunText("alias loop \"rec tick;wait;loop\"\nloop\n"));
  for (int frame = 0; frame < 3; frame++) {
    Ran().clear();
    Cbuf_Drain();
    EXPECT_EQ(Lines{"rec tick"}, Ran());
  }
  // Has to bypass the buffer: "loop" is still pending there and would run ahead of queued text.
  Cmd_RunLine("unaliasall", CmdOrigin_Local);
  Cbuf_Drain();  // the loop's last turn finds no alias
}

TEST_F(Cmd, ClientLinesReachOnlyRegisteredCommands) {
  RunText("alias sayfoo rec bad\n");
  Cvar_Declare("clientvar", "0", 0);

  Cmd_RunLine("sayfoo", CmdOrigin_Client);
  Cmd_RunLine("clientvar 5", CmdOrigin_Client);
  // An expanded alias would put its body in the buffer instead of running it on the spot, so the
  // drain is needed for a wrongly accepted sayfoo to show up in Ran().
  Cbuf_Drain();
  EXPECT_EQ(Lines{}, Ran());
  EXPECT_STREQ("0", Cvar_TextByName("clientvar"));

  Cmd_RunLine("rec from client", CmdOrigin_Client);
  EXPECT_EQ(CmdOrigin_Client, cmd_origin);
  EXPECT_EQ(Lines{"rec from client"}, Ran());

  Cmd_RunLine("clientvar 5", CmdOrigin_Local);
  EXPECT_STREQ("5", Cvar_TextByName("clientvar"));
}

// LoadScript is a plain function and can capture nothing, so the test passes it the scripts
// through this shared map.
static std::map<std::string, std::string> &Scripts() {
  static std::map<std::string, std::string> scripts;
  return scripts;
}

// Stands in for reading a file. The text goes on the low end of the hunk with its terminator,
// hence size + 1, and the caller gives the memory back by restoring the mark. Null means there is
// no such script.
static char *LoadScript(const char *name) {
  auto it = Scripts().find(name);
  if (it == Scripts().end()) return nullptr;
  char *text = static_cast<char *>(Hunk_Alloc(static_cast<int>(it->second.size()) + 1, "script"));
  std::memcpy(text, it->second.c_str(), it->second.size() + 1);
  return text;
}

TEST_F(Cmd, ExecRunsScriptsAndFreesTheirMemory) {
  Cmd_SetScriptLoader(LoadScript);
  Scripts() = {{"x.cfg", "rec one\nrec two\n"},
               {"self.cfg", "rec again\nexec self.cfg\n"},
               {"default.cfg", "rec defaults\n"},
               {"big.cfg", std::string(8200, ' ')}};

  int mark = Hunk_TakeLowMark();
  ConsoleCapture out;
  EXPECT_EQ((Lines{"rec one", "rec two"}), RunText("exec x.cfg\n"));
  // The low mark is where it was before the exec, so the script's copy has been released once its
  // lines have run.
  EXPECT_EQ(mark, Hunk_TakeLowMark());
  RunText("exec nofile.cfg\nexec\n");
  EXPECT_EQ((Lines{"execing x.cfg", "couldn't exec nofile.cfg",
                   "exec <filename> : execute a script file"}),
            out.Lines());

  // Running default.cfg sets this cvar back to 0.
  Cvar_Assign("cl_unbindall_protection", "1");
  RunText("exec default.cfg\n");
  EXPECT_STREQ("0", Cvar_TextByName("cl_unbindall_protection"));

  // A script that runs itself stops at the limit.
  EXPECT_EQ(static_cast<size_t>(CBUF_MAX_EXPANSIONS), RunText("exec self.cfg\n").size());

  // A script too large for the buffer is refused by it, and the pending
  // text kept.
  ConsoleCapture big;
  EXPECT_EQ(Lines{"rec kept"}, RunText("exec big.cfg\nrec kept\n"));
  EXPECT_EQ("execing big.cfg\nCbuf_AddText: overflow", big.Text());
  Cmd_SetScriptLoader(nullptr);
}

TEST_F(Cmd, StuffCmdsRunsThePlusCommandsOfTheCommandLine) {
  // The program name is registered too because stuffcmds runs the words before the first option as
  // a command. A word with a leading minus and its value are skipped up to the next plus.
  AddRecorders({"prog", "map", "skill"});
  const char *argv[] = {"prog", "-game", "x", "+map", "start", "+skill", "2"};
  COM_SetupArgs(7, argv);
  Cvar_Assign("cmdline", com_cmdline_text);
  EXPECT_EQ((Lines{"prog", "map start", "skill 2"}), RunText("stuffcmds\n"));
  // A long command line loses none of its commands.
  std::vector<std::string> words{std::string(300, 'p'), "-basedir", std::string(200, 'd')};
  // The first three words take 301 + 10 + 201 = 512 characters with their spaces, so every +skill
  // lies beyond that point in the joined text.
  Lines want;  // the long program path is no command
  for (int i = 0; i < 23; i++) {  // 49 arguments: all are kept
    words.push_back("+skill");
    words.push_back(std::to_string(i));
    want.push_back("skill " + std::to_string(i));
  }
  // The pointers borrow from words, so they are collected after the last push_back; growing the
  // vector could move the strings.
  std::vector<const char *> long_argv;
  for (auto &w : words) long_argv.push_back(w.c_str());
  COM_SetupArgs(static_cast<int>(long_argv.size()), long_argv.data());
  Cvar_Assign("cmdline", com_cmdline_text);
  EXPECT_EQ(want, RunText("stuffcmds\n"));
  COM_SetupArgs(7, argv);  // the words above go with the test
}

TEST_F(Cmd, EarlySetsQueueTheSetTriples) {
  const char *argv[] = {"prog", "+set", "early_a", "5", "+map", "x", "+set", "early_b"};
  COM_SetupArgs(8, argv);
  EXPECT_EQ(8, Cbuf_AddEarlySets(1));
  // The triples are merely queued, so the cvars do not exist until the buffer is drained.
  Cbuf_Drain();
  EXPECT_STREQ("5", Cvar_TextByName("early_a"));
  // A queued triple is blanked in the argument list so that it is not run again, while +map stays
  // for later.
  EXPECT_STREQ("", COM_ArgText(1));
  EXPECT_STREQ("+map", COM_ArgText(4));
  // The missing value gives a two-argument set, which is refused.
  EXPECT_EQ(nullptr, Cvar_Lookup("early_b"));
}

TEST_F(Cmd, UnknownCommandsAreReportedOnRequest) {
  // The name initfoo takes another path than foo: cl_warncmd does not report it, but developer
  // 65536 does, with a different text.
  struct { const char *warn, *developer, *line, *printed; } cases[] = {
      {"0", "0", "foo\n", ""},
      {"1", "0", "foo\n", "Unknown command \"foo\""},
      {"1", "0", "initfoo\n", ""},
      {"0", "65536", "initfoo\n", "Unknown Command init hack for some servers"},
  };
  for (auto &c : cases) {
    Cvar_Assign("cl_warncmd", c.warn);
    Cvar_Assign("developer", c.developer);
    ConsoleCapture out;
    RunText(c.line);
    EXPECT_EQ(c.printed, out.Text()) << c.warn << " " << c.developer << " " << c.line;
  }
}

TEST_F(Cmd, OverflowKeepsThePendingText) {
  // 9 + 8000 = 8009 characters fit, but 500 more do not. Both ways of adding refuse the whole text
  // rather than a part, and the prepending one also returns 0.
  std::string pending = "rec kept\n" + std::string(8000, ' ');
  Cbuf_AddText(pending.c_str());
  ConsoleCapture out;
  Cbuf_AddText(std::string(500, 'x').c_str());
  EXPECT_EQ(0, Cbuf_PrependText(std::string(500, 'y').c_str()));
  EXPECT_EQ("Cbuf_AddText: overflow\nCbuf_AddText: overflow", out.Text());
  EXPECT_EQ(Lines{"rec kept"}, RunText(""));
}

TEST_F(Cmd, RegistryLookupsAndErrors) {
  ConsoleCapture out;
  Cmd_AddCommand("rec", RecordLine);
  Cmd_AddCommand("developer", RecordLine);
  EXPECT_EQ("Cmd_AddCommand: rec already defined\nCmd_AddCommand: developer already defined as a var",
            out.Text());

  // The lookup is case-sensitive, unlike dispatch, which finds rec for REC and leaves the argument
  // as typed.
  EXPECT_EQ(1, Cmd_IsDefined("rec"));
  EXPECT_EQ(0, Cmd_IsDefined("REC"));
  EXPECT_EQ(Lines{"REC x"}, RunText("REC x\n"));  // dispatch ignores case

  Cmd_RunLine("rec a -B c", CmdOrigin_Local);
  // Returns the argument's index, ignoring case. 0 means absent, so the command name at index 0 is
  // not searched.
  EXPECT_EQ(2, Cmd_CheckParm("-b"));
  EXPECT_EQ(0, Cmd_CheckParm("rec"));
  EXPECT_FATAL(Cmd_CheckParm(nullptr), "Cmd_CheckParm: NULL");

  RunText("alias recalias rec\n");
  // Commands and aliases are both candidates, and an empty prefix matches nothing.
  EXPECT_STREQ("rec", Cmd_MatchPrefix("rec"));
  EXPECT_STREQ("recalias", Cmd_MatchPrefix("reca"));
  EXPECT_EQ(nullptr, Cmd_MatchPrefix(""));

  host_initialized = 1;
  EXPECT_FATAL(Cmd_AddCommand("late", RecordLine), "Cmd_AddCommand after host_initialized");
  host_initialized = 0;
}

TEST_F(Cmd, RelayToServerWritesOneTextCommand) {
  ConsoleCapture out;
  RunText("cmd hello\n");
  EXPECT_EQ("Can't \"cmd\", not connected", out.Text());

  static uint8_t storage[256];
  // Points the client's outgoing message at local storage so that the bytes written can be
  // compared.
  cls.message = {0, 0, storage, sizeof storage, 0};
  cls.state = ca_online;
  // The server-bound say is not a local command; running it leaves its arguments parsed for the
  // relay call that follows.
  Cmd_RunLine("say hello  there", CmdOrigin_Local);
  Cmd_RelayToServer();
  Cmd_RunLine("cmd status", CmdOrigin_Local);  // the cmd command relays its tail
  Cmd_RunLine("kill", CmdOrigin_Local);
  Cmd_RelayToServer();
  // Every message is a 0x04 byte, the text and a NUL. The tail is sent as typed, so the double
  // space survives, and a command without arguments gets " \n" after its name. The array's own
  // terminator serves as the last NUL.
  static const char expected[] = "\x04say hello  there\0\x04status\0\x04kill \n";
  EXPECT_EQ(std::string(expected, sizeof expected),
            std::string(reinterpret_cast<char *>(storage), cls.message.used));
  cls.message = {};
}

TEST(ScriptText, WordsAndQuotableTexts) {
  // A plain word can stand unquoted as one argument; a quotable text can stand between quotes. A
  // semicolon, space, brace or // needs quotes, an empty text can be written as "", and an
  // embedded quote or newline fits neither form.
  struct { const char *text; int word, quotable; } cases[] = {
      {"name", 1, 1},     {"+forward", 1, 1}, {"(", 1, 1},     {"a b", 0, 1},
      {"a;b", 0, 1},      {"a\"b", 0, 0},     {"", 0, 1},      {"//x", 0, 1},
      {"a{b", 0, 1},      {"x\ny", 0, 0},     {"a'", 0, 1},    {"SEMICOLON", 1, 1},
  };
  for (auto &c : cases) {
    EXPECT_EQ(c.word, Cmd_IsPlainWord(c.text)) << c.text;
    EXPECT_EQ(c.quotable, Cmd_IsQuotable(c.text)) << c.text;
  }
}
