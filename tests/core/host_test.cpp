// The host: client slots, frame pacing, the error paths and the
// configuration writer.
#include <unistd.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "support/sbar_lumps.h"
#include "core/keys.h"
#include "core/sys.h"
#include "core/zone.h"
#include "sim/server.h"
#include "core_env.h"
#include "platform/settings.h"
#include "support/files_fixture.h"
#include "support/traps.h"

namespace {

// Puts a program name in front, since element 0 of an argument list is not read as a switch.
// Calling it again replaces the earlier arguments.
void SetArgs(std::vector<const char *> args) {
  args.insert(args.begin(), "brdos");
  COM_SetupArgs(int(args.size()), args.data());
}

int error_frames;
// Counts before raising, because Host_Error does not return to its caller.
void RaiseError() {
  error_frames++;
  Host_Error("x");
}

// Start brings the host up just far enough for these tests: arguments, a fresh 8 MiB heap, the
// command system and then the host's own variables, which need the earlier steps. The clocks, the
// error flag and the counter are globals, so SetUp clears them, and TearDown clears the start-up
// and shutdown flags that some tests set.
struct Host : ::testing::Test {
  void Start(std::vector<const char *> args = {}) {
    SetArgs(args);
    FreshMemory(8 << 20);
    StartCommands();
    Host_RegisterLocals();
  }
  void SetUp() override {
    host_realclock = host_lastframe_clock = 0;
    host_in_error = 0;
    error_frames = 0;
  }
  void TearDown() override { host_initialized = host_down = 0; }
};

}  // namespace

TEST_F(Host, ClientSlotsFromTheSwitches) {
  // Without a number, or with 0, both switches give 8 clients. 20 is cut to 16. The slot limit
  // never goes below 4, so "-listen 2" has 2 clients but 4 slots. Either switch turns deathmatch
  // on, and -dedicated alone changes the client state.
  struct row {
    std::vector<const char *> args;
    int maxclients, slot_limit, deathmatch;
    int32_t state;
  } rows[] = {
      {{}, 1, 4, 0, ca_offline},
      {{"-listen"}, 8, 8, 1, ca_offline},
      {{"-listen", "2"}, 2, 4, 1, ca_offline},
      {{"-dedicated", "20"}, 16, 16, 1, ca_serveronly},
      {{"-dedicated"}, 8, 8, 1, ca_serveronly},
      {{"-dedicated", "0"}, 8, 8, 1, ca_serveronly},
  };
  // One start serves the whole table; a row swaps the arguments and sets up the slots again, so it
  // must also overwrite what the row before it left.
  Start();
  for (const row &r : rows) {
    SetArgs(r.args);
    Host_SetupClientSlots();
    EXPECT_EQ(r.maxclients, svs.maxclients);
    EXPECT_EQ(r.slot_limit, svs.slot_limit);
    EXPECT_EQ(r.deathmatch, Cvar_Lookup("deathmatch")->integer);
    EXPECT_EQ(r.state, cls.state);
  }
  SetArgs({"-dedicated", "-listen"});
  EXPECT_FATAL(Host_SetupClientSlots(), "Only one of -dedicated or -listen can be specified");
}

TEST_F(Host, FramePacing) {
  Start();
  // A rate of 10 means at least 0.1 s between frames, so 0.09 waits and 0.11 runs. A timescale of
  // 2 turns 0.03 into 0.06, while host_framerate replaces the elapsed time with a fixed 0.05.
  // Otherwise the step is held between 0.001 and 0.1: 0.5 becomes 0.1, and the timedemo's 0.0002
  // becomes 0.001.
  struct row {
    const char *maxfps, *timescale, *framerate;
    int timedemo;
    float elapsed;
    int due;
    double delta;
  } rows[] = {
      {"5", "0", "0", 0, 0.09f, 0, 0},       // 5 behaves as 10
      {"5", "0", "0", 0, 0.11f, 1, 0.1},
      {"5000", "0", "0", 0, 0.0005f, 0, 0},  // 5000 behaves as 1000
      {"72", "2", "0.05", 0, 0.03f, 1, 0.06},  // timescale is tested first
      {"72", "0", "0.05", 0, 0.02f, 1, 0.05},
      {"72", "0", "0", 0, 0.5f, 1, 0.1},
      {"72", "0", "0", 1, 0.0002f, 1, 0.001},  // a timedemo never skips
      {"72", "0", "0", 0, 0.05f, 1, 0.05},
  };
  for (const row &r : rows) {
    Cvar_Assign("cl_maxfps", r.maxfps);
    Cvar_Assign("host_timescale", r.timescale);
    Cvar_Assign("host_framerate", r.framerate);
    cls.timedemo = r.timedemo;
    // Time adds up in these clocks, so without the reset a row would inherit the time of the rows
    // before it.
    host_realclock = host_lastframe_clock = 0;
    host_delta = 0;
    EXPECT_EQ(r.due, Host_FrameDue(r.elapsed)) << r.maxfps << " " << r.elapsed;
    if (r.due) {
      // The elapsed time is a float, and values such as 0.03 are not exact in it, so the step is
      // compared with a tolerance.
      EXPECT_NEAR(r.delta, host_delta, 1e-6) << r.maxfps << " " << r.elapsed;
    }
  }
  cls.timedemo = 0;
}

TEST_F(Host, ServerProfilePrintsOncePerThousandFrames) {
  Start();
  cls.state = ca_offline;
  Cvar_Assign("serverprofile", "1");
  Cvar_Assign("cl_maxfps", "1000");
  testing::internal::CaptureStdout();
  // At 1000 frames per second a frame needs 0.001 s, so a step of 0.01 makes all 2500 calls run a
  // frame. That is two full thousands, and the remaining 500 print nothing.
  for (int i = 0; i < 2500; i++) Host_RunFrame(0.01f);
  std::string out = testing::internal::GetCapturedStdout();
  size_t lines = 0;
  for (size_t at = 0; (at = out.find("serverprofile:", at)) != std::string::npos; at++) lines++;
  EXPECT_EQ(2u, lines);
  EXPECT_NE(std::string::npos, out.find("serverprofile:  0 clients  0 msec\n"));
}

TEST_F(Host, ErrorEndsTheFrameAndTheNextOneRuns) {
  Start();
  cls.state = ca_offline;
  Cmd_AddCommand("raise_error", RaiseError);
  // Two raising lines show what happens to the rest of the buffer: the first error ends the frame,
  // but the second line stays queued and runs in the next one. The frame number goes up only in
  // the third call, which meets no error.
  Cbuf_AddText("raise_error\nraise_error\n");
  testing::internal::CaptureStdout();
  int frames = host_frame_number;
  Host_AdvanceFrame(0.1f);
  EXPECT_EQ(frames, host_frame_number);  // abandoned
  EXPECT_EQ(1, error_frames);
  EXPECT_EQ(0, host_in_error);
  EXPECT_EQ(-1, cls.demonum);
  Host_AdvanceFrame(0.1f);  // the second line raises again
  EXPECT_EQ(2, error_frames);
  Host_AdvanceFrame(0.1f);
  EXPECT_EQ(frames + 1, host_frame_number);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("Host_Error: x\n"));

  host_in_error = 1;  // as if raised from inside the error path
  EXPECT_FATAL(Host_Error("y"), "Host_Error: recursively entered");
  host_in_error = 0;

  // Without a local client there is nothing to fall back to, so the same error ends the program.
  cls.state = ca_serveronly;
  EXPECT_FATAL(Host_Error("x"), "Host_Error: x\n");
}

TEST_F(Host, ErrorEndsADedicatedServer) {
  // EXPECT_EXIT runs the block in a child process, so neither the exit nor the registered command
  // reaches the other tests. The message is matched against the child's standard error.
  EXPECT_EXIT(
      {
        Start({"-dedicated"});
        Cmd_AddCommand("raise_error", RaiseError);
        Cbuf_AddText("raise_error\n");
        Host_AdvanceFrame(0.1f);
      },
      testing::ExitedWithCode(1), "Error: Host_Error: x\n");
}

TEST_F(Host, EndGameIsQuiet) {
  Start();
  cls.state = ca_offline;
  cls.demonum = -1;
  testing::internal::CaptureStdout();
  try {
    // Host_EndGame leaves by throwing host_abort, so the line after it is reached only if the call
    // returned. The end_game flag tells this quiet end from an error.
    Host_EndGame("over");
    ADD_FAILURE() << "Host_EndGame returned";
  } catch (const host_abort &a) {
    EXPECT_TRUE(a.end_game);
  }
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  cls.state = ca_serveronly;
  EXPECT_FATAL(Host_EndGame("over"), "Host_EndGame: over\n");
}

// The configuration script reads back to the same bindings and variables;
// a binding holding a double quote is never written as commands.
TEST_F(Host, ConfigReadsBack) {
  Start();
  Key_Setup();
  char dir[] = "/tmp/hostcfgXXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  Str_AssignBounded(game_dir, dir, sizeof game_dir);
  Cmd_RunLine("bind w +forward", CmdOrigin_Local);
  // This binding contains double quotes. Written out between quotes, its own quote would close the
  // text early and "quit" would run as a command when the file is read.
  Cmd_RunLine("bind k a\";quit;\"", CmdOrigin_Local);
  Cvar_Assign("cl_maxfps", "40");

  host_initialized = 0;
  Host_StoreConfig("brdos");  // nothing before start-up finished
  std::string path = std::string(dir) + "/brdos.cfg";
  EXPECT_NE(0, access(path.c_str(), F_OK));

  host_initialized = 1;
  Host_StoreConfig("brdos");
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::string cfg = text.str();
  // Position 0 means the file begins with this header, and the bindings follow it at once.
  EXPECT_EQ(0u, cfg.find("// This file is generated by BRDOS, do not modify.\n"
                         "// Use autoexec.cfg for adding custom settings.\n"
                         "bind"));
  EXPECT_NE(std::string::npos, cfg.find("bind w \"+forward\"\n"));
  EXPECT_LT(cfg.find("bind w"), cfg.find("set cl_maxfps \"40\"\n"));
  EXPECT_EQ(std::string::npos, cfg.find("quit"));

  // Read back into a fresh state.
  Key_StoreBinding('w', "");
  Cvar_Assign("cl_maxfps", "72");
  std::stringstream lines(cfg);
  for (std::string line; std::getline(lines, line);) Cmd_RunLine(line.c_str(), CmdOrigin_Local);
  EXPECT_STREQ("+forward", key_commands['w']);
  EXPECT_STREQ("40", Cvar_Lookup("cl_maxfps")->text);

  // A path that does not fit is reported and nothing is written.
  std::string deep = std::string(dir) + "/" + std::string(200, 'd');
  Str_AssignBounded(game_dir, deep.c_str(), sizeof game_dir);
  testing::internal::CaptureStdout();
  Host_StoreConfig(std::string(60, 'n').c_str());
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("Couldn't write"));

  sys_dedicated = 1;  // a dedicated server writes nothing
  // The file from the earlier write has to go first, or its presence would hide whether the
  // dedicated server wrote one.
  unlink(path.c_str());
  Str_AssignBounded(game_dir, dir, sizeof game_dir);
  Host_StoreConfig("brdos");
  EXPECT_NE(0, access(path.c_str(), F_OK));
  sys_dedicated = 0;
  // rmdir removes only an empty directory, which this is once the configuration file is unlinked.
  rmdir(dir);
}

TEST_F(Host, TeardownBeforeStartUpIsSafe) {
  testing::internal::CaptureStdout();
  Host_Teardown();
  // The first call prints nothing and marks the host as down. The second sees the mark, prints the
  // message and goes no further.
  Host_Teardown();
  EXPECT_EQ("recursive shutdown\n", testing::internal::GetCapturedStdout());
}

namespace {
// Writes the text and pads it with zero bytes up to size, so a size of 768 without text gives 768
// zeros. A text longer than size is written whole.
void WriteFile(const std::string &path, size_t size, const std::string &text = "") {
  std::ofstream f(path, std::ios::binary);
  f << text;
  for (size_t i = text.size(); i < size; i++) f.put(0);
}

// Start-up on a directory with the lumps; the exit status and what it
// printed on standard error.
void StartOn(const char *dir) {
  const char *args[] = {"brdos", "-basedir", dir};
  COM_SetupArgs(3, args);
  Plat_OverrideSetting("DISPLAY", "headless");
  FreshMemory(8 << 20);  // start-up sets it up again
  launch_parms parms = {dir, nullptr, com_argcount, com_argvalues, TestHeap().heap, 8 << 20};
  testing::internal::CaptureStdout();
  Host_Startup(&parms);
  bool ok = host_initialized && !cbuf_startup_script &&
            testing::internal::GetCapturedStdout().find("========Brelk Initialized=========") != std::string::npos;
  // Status 3 means that start-up returned but left something undone, which keeps it apart from the
  // 1 of a fatal error. _Exit skips exit handlers and static destructors, so nothing else runs in
  // the child.
  std::_Exit(ok ? 0 : 3);
}
}  // namespace

// Short palette or colour-map lumps are fatal.
TEST(HostStartup, LumpSizes) {
  // The last column is a regular expression for standard error, hence the escaped parentheses;
  // "^$" demands that a good start prints nothing there. 16383 is a single byte short.
  struct row {
    size_t palette, colormap;
    int status;
    const char *err;
  } rows[] = {
      {768, 16384, 0, "^$"},
      {100, 16384, 1, "Error: Host_Startup: gfx/palette.lmp is too short \\(100 bytes, 768 needed\\)"},
      {768, 16383, 1, "Error: Host_Startup: gfx/colormap.lmp is too short \\(16383 bytes, 16384 needed\\)"},
  };
  for (const row &r : rows) {
    char dir[] = "/tmp/hoststartXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    std::string game = std::string(dir) + "/kv1";
    mkdir(game.c_str(), 0777);
    mkdir((game + "/gfx").c_str(), 0777);
    // The 2D drawing's, the screen's and the status bar's lumps.
    std::vector<WadLump> lumps = {{"conchars", WAD_TYPE_RAW, Bytes(16384)},
                                  {"disc", WAD_TYPE_PIC, PicBytes(24, 24, 1)},
                                  {"backtile", WAD_TYPE_PIC, PicBytes(8, 8, 2)},
                                  {"ram", WAD_TYPE_PIC, PicBytes(4, 4, 3)},
                                  {"net", WAD_TYPE_PIC, PicBytes(4, 4, 4)},
                                  {"turtle", WAD_TYPE_PIC, PicBytes(4, 4, 5)}};
    for (WadLump &l : StatusBarLumps()) lumps.push_back(l);
    Bytes wad = WadBytes(lumps);
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // wad is complete before start-up reads it.
    std::ofstream(game + "/gfx.wad", std::ios::binary)
        .write(reinterpret_cast<const char *>(wad.data()), std::streamsize(wad.size()));
    WriteFile(game + "/gfx/palette.lmp", r.palette);
    WriteFile(game + "/gfx/colormap.lmp", r.colormap);
    EXPECT_EXIT(StartOn(dir), testing::ExitedWithCode(r.status), r.err);
    std::filesystem::remove_all(dir);
  }
}

// A Host_Error raised by a start-up script or a "+" command is reported;
// the rest of that text is dropped and start-up goes on.
TEST_F(Host, StartupDrainSurvivesHostError) {
  Start();
  cls.state = ca_offline;
  Cmd_AddCommand("raise_error", RaiseError);
  // The second line is the probe: the variable would exist if the text after the error were still
  // run.
  Cbuf_AddText("raise_error\nset after_error 1\n");
  testing::internal::CaptureStdout();
  Host_DrainStartupText();
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("Host_Error: x\n"));
  EXPECT_EQ(1, error_frames);
  EXPECT_EQ(nullptr, Cvar_Lookup("after_error"));
  // A second drain shows that the rest was dropped and not just postponed, unlike an error within
  // a normal frame, where the remaining lines run later.
  Cbuf_Drain();  // nothing left
  EXPECT_EQ(nullptr, Cvar_Lookup("after_error"));
}
