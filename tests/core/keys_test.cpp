/*
 * Feeds key events into the keyboard code and checks which commands, edit lines and console
 * messages come out. key_dest decides where a key goes: to its binding in the game, to the console
 * line or to the chat line. Commands that result are queued as text and run when the command
 * buffer is drained, where recorder commands log them in the list that Ran returns. Bindings,
 * key_dest and held modifiers are globals, so the tests put them back or rely on SetUp.
 */
#include "core_env.h"
#include "support/traps.h"

using Lines = std::vector<std::string>;

class Keys : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    AddRecorders({"+forward", "-forward", "+attack", "-attack", "map", "say", "say_team"});
    // A key still held from an earlier test would make the next press look like a repeat.
    Key_ReleaseAll();
    // Binding texts live in zone memory, so they are freed before the slot is cleared.
    for (auto &binding : key_commands) {
      if (binding) Z_Free(binding);
      binding = nullptr;
    }
    key_shift_held = 0;
    Cvar_Assign("developer", "0");
  }
  // A press and release, or only one of them, drained like a frame.
  static Lines Tap(int key) {
    // Ran is one shared list, so it is emptied first and the result holds just what this key
    // caused.
    Ran().clear();
    Key_HandleEvent(key, 1);
    Key_HandleEvent(key, 0);
    Cbuf_Drain();
    return Ran();
  }
  static Lines Type(const char *text) {
    Ran().clear();
    for (; *text; text++) {
      // The cast keeps characters above 127 from turning into negative key numbers. A '\r' in the
      // text acts as Enter.
      Key_HandleEvent(static_cast<unsigned char>(*text), 1);
      Key_HandleEvent(static_cast<unsigned char>(*text), 0);
    }
    Cbuf_Drain();
    return Ran();
  }
};

TEST_F(Keys, ButtonBindingsPressOnceAndRelease) {
  cls.state = ca_online;
  RunText("bind w +forward\n");
  // Only the first of the five presses queues the command; repeats are ignored for a "+" binding.
  // The 119 is the key number of 'w', added so that the command knows which key holds it.
  for (int i = 0; i < 5; i++) Key_HandleEvent('w', 1);  // held, repeating
  Cbuf_Drain();
  EXPECT_EQ(Lines{"+forward 119"}, Ran());
  Ran().clear();
  Key_HandleEvent('w', 0);
  Cbuf_Drain();
  EXPECT_EQ(Lines{"-forward 119"}, Ran());
}

TEST_F(Keys, ReleasingAfterShiftAlsoReleasesTheShiftedBinding) {
  cls.state = ca_online;
  RunText("bind ! +attack\n");
  Key_HandleEvent(K_SHIFT, 1);
  Key_HandleEvent('1', 1);
  Key_HandleEvent(K_SHIFT, 0);
  Key_HandleEvent('1', 0);
  Cbuf_Drain();
  // The press ran nothing, since '1' itself has no binding. The release looks at both the key and
  // its shifted form '!', so the button is let go even if Shift came up first. 49 is the number of
  // '1', not of '!'.
  EXPECT_EQ(Lines{"-attack 49"}, Ran());
}

TEST_F(Keys, TheConsoleLineRunsCommandsOrChats) {
  key_dest = key_console;
  EXPECT_EQ(Lines{"map e1m1"}, Type("map e1m1\r"));
  cls.state = ca_online;
  // Once online, a line that is not a command is sent as chat. A leading slash marks a command and
  // is removed before it runs.
  EXPECT_EQ(Lines{"say hello"}, Type("hello\r"));
  EXPECT_EQ(Lines{"map x"}, Type("/map x\r"));

  // History: the three lines just typed, newest first, then back down.
  struct { int key; const char *line; } walk[] = {
      {K_UPARROW, "]/map x"}, {K_UPARROW, "]hello"},   {K_UPARROW, "]map e1m1"},
      {K_DOWNARROW, "]hello"}, {K_DOWNARROW, "]/map x"}, {K_DOWNARROW, "]"},
  };
  for (auto &w : walk) {
    Key_HandleEvent(w.key, 1);
    Key_HandleEvent(w.key, 0);
    EXPECT_STREQ(w.line, key_edit_lines[key_edit_current]) << w.line;
  }
}

TEST_F(Keys, LineEditingKeys) {
  key_dest = key_console;
  Type("mapz");
  Tap(K_BACKSPACE);
  EXPECT_EQ(Lines{"map x"}, Type(" x\r"));
  Key_HandleEvent(K_SHIFT, 1);
  Type("a");
  Key_HandleEvent(K_SHIFT, 0);
  EXPECT_STREQ("]A", key_edit_lines[key_edit_current]);
  Con_EmptyInputLine();
  // Keypad keys type their characters here: Home gives 7 and the plus key gives +.
  Tap(K_KP_HOME);
  Tap(K_KP_PLUS);
  EXPECT_STREQ("]7+", key_edit_lines[key_edit_current]);
  Con_EmptyInputLine();
  Key_HandleEvent(K_CTRL, 1);
  Ran().clear();
  // The Ctrl shortcuts issue ordinary commands, which need recorders to be seen.
  AddRecorders({"reconnect", "disconnect"});
  EXPECT_EQ(Lines{"reconnect"}, Tap('r'));
  EXPECT_EQ(Lines{"disconnect"}, Tap('c'));
  Key_HandleEvent(K_CTRL, 0);
}

TEST_F(Keys, TabCompletesOrListsMatches) {
  key_dest = key_console;
  AddRecorders({"maxtest_cmd"});
  RunText("alias maxtest_alias echo\n");
  Cvar_Declare("maxtest_var", "0", 0);
  Type("maxtest");
  ConsoleCapture out;
  Tap(K_TAB);
  // With several matches the names are listed by kind: C for commands, A for aliases, V for
  // variables.
  EXPECT_EQ((Lines{"Listing matches for 'maxtest'...", "  maxtest_cmd [C]", "  maxtest_alias [A]",
                   "  maxtest_var [V]", "Found 3 matches."}),
            out.Lines());
  Con_EmptyInputLine();
  Type("maxtest_c");
  Tap(K_TAB);
  // A single match is completed with a slash in front and a space behind. The cursor counts the
  // prompt too: 1 + 1 + 11 + 1 = 14.
  EXPECT_STREQ("]/maxtest_cmd ", key_edit_lines[key_edit_current]);
  EXPECT_EQ(14, key_edit_cursor);
  Con_EmptyInputLine();
}

TEST_F(Keys, BindCommands) {
  ConsoleCapture out;
  RunText("bind\nbind foo x\nbind w +forward\nbind w\nbind x\nunbind\nunbind foo\n");
  // Seven commands give six lines, because a successful bind prints nothing.
  EXPECT_EQ((Lines{"bind <key> [command] : attach a command to a key",
                   "\"foo\" isn't a valid key", "\"w\" = \"+forward\"", "\"x\" is not bound",
                   "unbind <key> : remove commands from a key", "\"foo\" isn't a valid key"}),
            out.Lines());
  RunText("bind x +attack\nunbind x\n");
  // Unbinding leaves an empty text, not a null pointer.
  EXPECT_STREQ("", key_commands['x']);

  Cvar_Assign("cl_unbindall_protection", "1");
  vid.width = 1280;  // the warning on one line
  Con_ResizeBuffers();
  ConsoleCapture refused;
  RunText("unbindall\n");
  EXPECT_EQ((Lines{"Warning: Unbindall protection enabled.  It is recommended to do exec "
                   "default.cfg instead!",
                   "Use cl_unbindall_protection 0 to continue."}),
            [&] {
              Lines lines = refused.Lines();
              // Some console text has the top bit set on its characters, so it is masked off
              // before comparing.
              for (auto &l : lines)
                for (auto &ch : l) ch = static_cast<char>(ch & 0x7f);
              return lines;
            }());
  vid.width = 640;
  Con_ResizeBuffers();
  EXPECT_STREQ("+forward", key_commands['w']);
  RunText("cl_unbindall_protection 0\nunbindall\n");
  EXPECT_STREQ("", key_commands['w']);
  // The permission lasts for one unbindall: running it switches the protection on again.
  EXPECT_STREQ("1", Cvar_TextByName("cl_unbindall_protection"));
}

TEST_F(Keys, NamesAndNumbers) {
  // Names ignore case, but a single character stands for its own code, so "a" and "A" are
  // different keys.
  struct { const char *name; int number; } names[] = {
      {"semicolon", 59}, {"MOUSE1", 200}, {"a", 'a'}, {"A", 'A'}, {"kp_plus", 174},
      {"aux32", 238},    {"PAUSE", 255},  {"", -1},   {"nokey", -1},
  };
  for (auto &n : names) EXPECT_EQ(n.number, Key_NumForName(n.name)) << n.name;
  EXPECT_EQ(-1, Key_NumForName(nullptr));

  // Key 59 gives ";" here, which a script would read as a command separator; saved bindings
  // therefore use SEMICOLON.
  struct { int number; const char *name; } numbers[] = {
      {-1, "<KEY NOT FOUND>"}, {250, "<UNKNOWN KEYNUM>"}, {'w', "w"}, {59, ";"},
      {32, "SPACE"},           {K_F12, "F12"},            {168, "KP_PGDN"},
  };
  for (auto &n : numbers) EXPECT_STREQ(n.name, Key_NameForNum(n.number)) << n.number;

  ConsoleCapture out;
  Tap(K_MOUSE2);
  Tap(K_MOUSE2);
  EXPECT_EQ(Lines(2, "MOUSE2 is unbound, hit F4 to set."), out.Lines());
}

TEST_F(Keys, TheChatLineSaysItsTextWithoutQuotes) {
  RunText("messagemode\n");
  EXPECT_EQ(Lines{"say hi"}, Type("hi\r"));
  EXPECT_EQ(key_game, key_dest);

  RunText("messagemode2\n");
  // The quote is taken out before the text is sent. Left in, it would end the quoted text and
  // "echo b" would run as a command of its own.
  EXPECT_EQ(Lines{"say_team a;echo b"}, Type("a\";echo b\r"));

  RunText("messagemode\n");
  Type("abc");
  Tap(K_ESCAPE);
  EXPECT_EQ(key_game, key_dest);
  EXPECT_STREQ("", chat_text);

  // History: the last line said comes back with UPARROW.
  RunText("messagemode\n");
  Tap(K_UPARROW);
  // History keeps the line as typed, quote included. The text dropped with Escape was not stored,
  // or "abc" would come back here.
  EXPECT_STREQ("a\";echo b", chat_text);
  Tap(K_ESCAPE);

  key_dest = 7;
  // Escape and ordinary keys take separate paths, and each must reject an unknown destination.
  EXPECT_FATAL(Key_HandleEvent(K_ESCAPE, 1), "Bad key_dest");
  EXPECT_FATAL(Key_HandleEvent('x', 1), "Bad key_dest");
  key_dest = key_game;
}

TEST_F(Keys, OutOfRangeKeysAreIgnored) {
  Key_HandleEvent(-5, 1);
  // 255 is the last valid key number, so 256 is the first one past the end.
  Key_HandleEvent(256, 1);
  Key_StoreBinding(-1, "x");
  Key_StoreBinding(300, "x");
  EXPECT_EQ(nullptr, key_commands[0]);
}

TEST_F(Keys, SavedBindingsReadBackAsOneKeyAndOneText) {
  Key_StoreBinding(';', "+jump");
  Key_StoreBinding('"', "+attack");
  Key_StoreBinding('q', "say \"x\"");
  Key_StoreBinding('e', "echo a;echo b");
  char *buffer = nullptr;
  size_t size = 0;
  std::FILE *f = open_memstream(&buffer, &size);
  ConsoleCapture out;
  Key_SaveBindings(f);
  // The memory stream's buffer and size are reliable only after a flush or close, and the buffer
  // must then be released with free.
  std::fclose(f);
  std::string written(buffer, size);
  std::free(buffer);
  EXPECT_NE(std::string::npos, written.find("bind SEMICOLON \"+jump\"\n"));
  EXPECT_NE(std::string::npos, written.find("bind e \"echo a;echo b\"\n"));
  EXPECT_EQ(std::string::npos, written.find("+attack"));
  EXPECT_EQ(std::string::npos, written.find("say"));
  // Keys 34 and 113 are the double quote and 'q'. A quote in the key or in its text cannot be
  // written so that it reads back, so the binding is skipped with a message.
  EXPECT_EQ((Lines{"Key_SaveBindings: can't write the binding of key 34",
                   "Key_SaveBindings: can't write the binding of key 113"}),
            out.Lines());
  for (int key : {';', '"', 'q', 'e'}) {
    Z_Free(key_commands[key]);
    // SetUp frees bindings that are not null, so a pointer left here could be freed twice.
    key_commands[key] = nullptr;
  }
}
