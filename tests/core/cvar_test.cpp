/*
 * Exercises console variables from two sides: direct calls such as Cvar_Declare and Cvar_Assign,
 * and command text run through RunText, whose printed answers a ConsoleCapture reads back.
 * Declared variables outlive a test for as long as the core's memory is not set up afresh, and a
 * repeated declaration keeps the current value. The fixture therefore assigns its shared values
 * anew, and some tests restore by hand what they changed. sv.active stands in for a running level
 * and decides whether a latched variable changes at once or waits.
 */
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core_env.h"
#include "sim/server.h"

using Lines = std::vector<std::string>;

class Cvar : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // The host's variables, as its start-up declares them.
    Cvar_Declare("con_show_description", "1", CVF_CONFIG)->description = "Show descriptions for CVARs.";
    Cvar_Declare("con_show_dev_flags", "1", CVF_CONFIG);
    Cvar_Declare("cl_maxfps", "72.0", CVF_CONFIG)->description =
        "Maximum frames pers second to render.";
    Cvar_Declare("fraglimit", "0", CVF_INFO | CVF_LATCHED);
    Cvar_Declare("hostname", "UNNAMED", CVF_INFO);
    // Cleared before the assignments below, because a latched variable such as fraglimit holds a
    // new value back while a level is active.
    sv.active = 0;
    // Assigned as well as declared: declaring a variable that already exists would leave the value
    // of an earlier test in place.
    Cvar_Assign("fraglimit", "0");
    Cvar_Assign("hostname", "UNNAMED");
  }
  void TearDown() override { sv.active = 0; }
};

// The set command creates the variable first; the declaration then supplies the default and flags
// but leaves the text at "5". A second declaration returns the same variable.
TEST_F(Cvar, ASetBeforeTheDeclarationKeepsItsValue) {
  RunText("set early 5\n");
  cvar *v = Cvar_Declare("early", "1", CVF_CONFIG);
  EXPECT_STREQ("5", v->text);
  EXPECT_STREQ("1", v->defaulttext);
  EXPECT_EQ(CVF_CONFIG, v->flags);
  EXPECT_EQ(5, v->integer);
  EXPECT_EQ(v, Cvar_Declare("early", "2", CVF_LATCHED));
  // Flags of repeated declarations add up here, so the second one does not drop CVF_CONFIG.
  EXPECT_EQ(CVF_CONFIG | CVF_LATCHED, v->declflags);
}

TEST_F(Cvar, NumbersAndLookups) {
  cvar *v = Cvar_Declare("ticrate", "0.05", 0);
  EXPECT_FLOAT_EQ(0.05f, v->number);
  EXPECT_EQ(0, v->integer);
  Cvar_Assign("ticrate", "1e2");
  EXPECT_FLOAT_EQ(100, v->number);                  // the runtime's conversion takes exponents
  EXPECT_FLOAT_EQ(1, Cvar_FloatByName("ticrate"));  // the engine's own does not
  // An unknown name reads as empty text and as zero, so a caller gets a usable string and not a
  // null pointer.
  EXPECT_STREQ("", Cvar_TextByName("missing"));
  EXPECT_EQ(0, Cvar_FloatByName("missing"));

  // A whole number is written without decimals and a fraction with six; 1e20 lies far outside the
  // int32 range and must still keep its value.
  Cvar_AssignNumber("ticrate", 3);
  EXPECT_STREQ("3", v->text);
  Cvar_AssignNumber("ticrate", 2.5f);
  EXPECT_STREQ("2.500000", v->text);
  Cvar_AssignNumber("ticrate", 1e20f);
  EXPECT_FLOAT_EQ(1e20f, v->number);
  // The integer comes from the leading digits, after an optional space and sign, and is clamped:
  // 99999999999 exceeds 2147483647 and becomes INT32_MAX. Text without digits gives 0.
  struct { const char *text; int32_t integer; } integers[] = {
      {"12abc", 12}, {" -7", -7}, {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN}, {"x", 0}};
  for (auto &c : integers) {
    Cvar_Assign("ticrate", c.text);
    EXPECT_EQ(c.integer, v->integer) << c.text;
  }

  EXPECT_STREQ("ticrate", Cvar_MatchPrefix("tic"));
  // An empty prefix matches nothing, although every name would begin with it.
  EXPECT_EQ(nullptr, Cvar_MatchPrefix(""));
}

TEST_F(Cvar, LatchedValuesWaitForTheNextMap) {
  sv.active = 1;
  ConsoleCapture out;
  // The first line only stores the new value as latched; the second queries the variable, which
  // still reads "0".
  RunText("set fraglimit 10\nfraglimit\n");
  EXPECT_EQ((Lines{"fraglimit will be changed for next map.",
                   "\"fraglimit\" is \"0\", Default: \"0\", Latched to: \"10\""}),
            out.Lines());
  // The commit moves the latched text into the value, updates the integer and leaves no latched
  // text behind.
  Cvar_CommitLatched();
  cvar *v = Cvar_Lookup("fraglimit");
  EXPECT_STREQ("10", v->text);
  EXPECT_EQ(10, v->integer);
  EXPECT_EQ(nullptr, v->latched);

  sv.active = 0;
  // Cleared so that the check below sees only this set: with no level active, 20 applies at once
  // and changed stays 0.
  v->changed = 0;
  RunText("fraglimit 20\n");
  EXPECT_STREQ("20", v->text);
  EXPECT_EQ(0, v->changed);
}

TEST_F(Cvar, QueriesShowValueDefaultAndDescription) {
  ConsoleCapture out;
  RunText("cl_maxfps\n");
  EXPECT_EQ((Lines{"\"cl_maxfps\" is \"72.0\",  Default: \"72.0\".",
                   "Description: Maximum frames pers second to render."}),
            out.Lines());
  Cvar_Assign("con_show_description", "0");
  // A fresh capture is needed because the first one reads on to the newest console line and would
  // include this output too. With the switch off, cl_maxfps loses its description, but
  // con_show_description still prints its own.
  ConsoleCapture hidden;
  RunText("cl_maxfps\ncon_show_description\n");
  EXPECT_EQ((Lines{"\"cl_maxfps\" is \"72.0\",  Default: \"72.0\".",
                   "\"con_show_description\" is \"0\",  Default: \"1\".",
                   "Description: Show descriptions for CVARs."}),
            hidden.Lines());
  Cvar_Assign("con_show_description", "1");
}

TEST_F(Cvar, CvarListMarksFlags) {
  ConsoleCapture out;
  RunText("cvarlist cl_max\ncvarlist host\ncvarlist frag\n");
  // The columns before the name are fixed: * for CVF_CONFIG, s for CVF_INFO and l for CVF_LATCHED,
  // with a blank for a flag that is not set.
  EXPECT_EQ((Lines{"*   cl_maxfps \"72.0\"", "1 cvars beginning with \"cl_max\"",
                   " s  hostname \"UNNAMED\"", "1 cvars beginning with \"host\"",
                   " sl fraglimit \"0\"", "1 cvars beginning with \"frag\""}),
            out.Lines());
  // Counted from the list itself, since the total depends on which tests ran earlier in the
  // process.
  int count = 0;
  for (cvar *v = cvar_list; v; v = v->next) count++;
  ConsoleCapture all;
  RunText("cvarlist\n");
  EXPECT_EQ(std::to_string(count) + " cvars", all.Lines().back());
}

TEST_F(Cvar, DeveloperReportListsTheToggledFlags) {
  // The value is a set of bits: 65538 is 65536 + 2 and lists two flags. The value 1 stands for a
  // whole group, which leaves out 65536.
  struct { const char *value; Lines flags; } cases[] = {
      {"1",
       {" * Standard messages - 2", " * Sound messages - 4", " * Network messages - 8",
        " * File IO messages - 16", " * Graphics Renderer messages - 32",
        " * CD Player messages - 64", " * Memory messages - 128", " * Server messages - 256",
        " * Prog messages - 512", " * Physics messages - 2048", " * Entity messages - 16384",
        " * Save/Restore messages - 32768"}},
      {"65538", {" * Standard messages - 2", " * Extremely Verbose messages - 65536"}},
  };
  for (auto &c : cases) {
    ConsoleCapture out;
    RunText((std::string("developer ") + c.value + "\n").c_str());
    Lines expected = {"\"developer\" is \"" + std::string(c.value) + "\", Default: \"0\"",
                      "Toggled flags:"};
    expected.insert(expected.end(), c.flags.begin(), c.flags.end());
    EXPECT_EQ(expected, out.Lines()) << c.value;
  }
  // Zero has no flags to list, so the description is printed instead. This also leaves developer
  // off for later tests.
  ConsoleCapture off;
  RunText("developer 0\n");
  Lines lines = off.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ("\"developer\" is \"0\", Default: \"0\"", lines[0]);
  EXPECT_EQ("Description: Enable the use of developer messages.", lines[1]);
}

TEST_F(Cvar, ServerInfoChangesAreCheckedAndAnnouncedOnce) {
  cvar *v = Cvar_Lookup("hostname");
  v->changed = 0;
  // Setting the value it already has does not raise changed; only a different one does.
  RunText("hostname UNNAMED\n");
  EXPECT_EQ(0, v->changed);
  RunText("hostname arena\n");
  EXPECT_EQ(1, v->changed);

  ConsoleCapture out;
  // The trailing s makes set treat the variable as server info, where a backslash is refused. The
  // third line is valid and prints nothing, hence two messages for three commands.
  RunText("hostname a\\b\nset hostname a\\b s\nset cl_maxfps 30 s\n");
  EXPECT_EQ((Lines{"invalid info cvar value", "invalid info cvar value"}), out.Lines());
  EXPECT_STREQ("arena", v->text);
  cvar *fps = Cvar_Lookup("cl_maxfps");
  EXPECT_EQ(CVF_INFO, fps->flags);  // the archive flag is gone
  EXPECT_STREQ("30", fps->text);
  // Puts back both text and flags, because SaveArchivedWritesOnlyLinesThatReadBack expects
  // cl_maxfps to be archived as "72.0".
  Cvar_AssignWithFlags("cl_maxfps", "72.0", CVF_CONFIG);

  ConsoleCapture names;
  EXPECT_EQ(nullptr, Cvar_Declare("bad;name", "1", CVF_INFO));
  EXPECT_EQ(nullptr, Cvar_Declare("goodname", "a\"b", CVF_INFO));
  RunText("set bad\\name 1 s\n");
  EXPECT_EQ((Lines{"invalid info cvar name", "invalid info cvar value", "invalid info cvar name"}),
            names.Lines());
}

TEST_F(Cvar, WriteProtectionHoldsForEverySet) {
  cvar *v = Cvar_Declare("locked", "1", CVF_WRITEPROTECTED);
  ConsoleCapture out;
  RunText("locked 2\nset locked 3\nset locked 4 s\n");
  // All three routes are refused with the same line: the name as a command, set, and set with s.
  // The last must fail before it replaces the flags.
  EXPECT_EQ(Lines(3, "locked is write protected."), out.Lines());
  EXPECT_STREQ("1", v->text);
  EXPECT_EQ(CVF_WRITEPROTECTED, v->flags);
}

TEST_F(Cvar, SetUsage) {
  ConsoleCapture out;
  // set takes two or three arguments, so none, one and four print the usage; a third argument
  // other than s has its own message.
  RunText("set\nset x\nset x 1 2 3\nset x 1 q\n");
  EXPECT_EQ((Lines{"usage: set <variable> <value> [s]", "usage: set <variable> <value> [s]",
                   "usage: set <variable> <value> [s]", "flags can only be 's'"}),
            out.Lines());
}

TEST_F(Cvar, SaveArchivedWritesOnlyLinesThatReadBack) {
  // The semicolon and space survive because the value is written in quotes. The next three cannot
  // be read back: a quote inside the value, an overlong line, and a name that splits into several
  // words.
  Cvar_Declare("saved_plain", "a;b c", CVF_CONFIG);
  Cvar_Declare("saved_quote", "say \"hi\"", CVF_CONFIG);
  Cvar_Declare("saved_long", std::string(1100, 'x').c_str(), CVF_CONFIG);
  Cvar_Declare("saved not a word", "1", CVF_CONFIG);
  Cvar_Declare("saved_unarchived", "1", 0);

  char path[] = "/tmp/cvarsaveXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Only the unique name is wanted; Cvar_SaveArchived gets the path, not this descriptor.
  close(fd);
  ConsoleCapture out;
  // Refused variables are reported and skipped, and the save still counts as a success.
  ASSERT_EQ(1, Cvar_SaveArchived(path));
  std::ifstream in(path);
  std::stringstream written;
  written << in.rdbuf();
  std::remove(path);

  EXPECT_NE(std::string::npos, written.str().find("set saved_plain \"a;b c\"\n"));
  EXPECT_NE(std::string::npos, written.str().find("set cl_maxfps \"72.0\"\n"));
  for (const char *name : {"saved_quote", "saved_long", "saved not", "saved_unarchived"})
    EXPECT_EQ(std::string::npos, written.str().find(name)) << name;
  // Order matters in this comparison: the refusals appear in the reverse of their declaration
  // above. saved_unarchived is left out without a message.
  EXPECT_EQ((Lines{"Cvar_SaveArchived: can't write saved not a word",
                   "Cvar_SaveArchived: can't write saved_long",
                   "Cvar_SaveArchived: can't write saved_quote"}),
            out.Lines());
  EXPECT_EQ(0, Cvar_SaveArchived("/nonexistent/dir/x.cfg"));
}
