// brdos as a user runs it: a command line, text typed on the dedicated
// server's console, what it prints and the files it leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <tremor/ivorbisfile.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/game_copy.h"
#include "support/lan_env.h"
#include "support/output_checks.h"
#include "support/shell.h"

namespace fs = std::filesystem;

namespace {

struct run_result {
  int status;  // exit status (137 when killed for hanging)
  std::string out, err;
};

std::string ReadAll(int fd) {
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  return text;
}

// A chunk of standard input, typed once the program's output holds
// `after`, or half a second after the chunk before when that is empty.
struct typed_chunk {
  std::string after, text;
};

// Runs brdos in dir with the arguments and the chunks typed on standard
// input.  The stand-in's clock and devices are left at their defaults.  A
// run still going after `seconds` is killed.
using env_list = std::vector<std::pair<std::string, std::string>>;
run_result RunBrdosTypedAfter(const fs::path &dir, std::vector<std::string> args,
                              const std::vector<typed_chunk> &typed, const char *windows = "0",
                              const env_list &env = {}, const char *seconds = "30") {
  int in[2], out[2], err[2];
  EXPECT_EQ(0, pipe(in));
  EXPECT_EQ(0, pipe(out));
  EXPECT_EQ(0, pipe(err));
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (chdir(dir.c_str()) != 0) _exit(127);
    setenv("STANDIN_WINDOWS", windows, 1);
    setenv("STANDIN_DISPLAY", "headless", 1);
    unsetenv("WATTCP_CFG");  // the WATTCP.CFG of the base directory
    for (const auto &e : env) setenv(e.first.c_str(), e.second.c_str(), 1);
    std::vector<char *> argv{const_cast<char *>("timeout"), const_cast<char *>("-s"),
                             const_cast<char *>("KILL"), const_cast<char *>(seconds),
                             const_cast<char *>(BRDOS_PATH)};
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("timeout", argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  run_result r;
  // Typing starts once the program has started up (or ended): on a busy
  // machine start-up can take longer than the pause between chunks, and
  // chunks that arrive together reach the program in one frame.
  // A chunk's text is looked for after what the chunk before found.
  bool typing = false;
  for (const typed_chunk &t : typed) typing = typing || !t.text.empty();
  size_t seen = 0;
  auto read_until = [&](const std::string &wanted) {
    char buf[4096];
    size_t found;
    for (ssize_t n; (found = r.out.find(wanted, seen)) == std::string::npos && (n = read(out[0], buf, sizeof buf)) > 0;)
      r.out.append(buf, size_t(n));
    if (found != std::string::npos) seen = found + wanted.size();
  };
  if (typing) read_until("Initialized=");
  for (size_t i = 0; i < typed.size(); i++) {
    if (!typed[i].after.empty())
      read_until(typed[i].after);
    else if (i > 0)
      usleep(500000);
    EXPECT_EQ(ssize_t(typed[i].text.size()), write(in[1], typed[i].text.data(), typed[i].text.size()));
  }
  close(in[1]);
  // The error stream is small; read it after the output.
  r.out += ReadAll(out[0]);
  r.err = ReadAll(err[0]);
  close(out[0]);
  close(err[0]);
  int status;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The chunks typed half a second apart.
run_result RunBrdosTyped(const fs::path &dir, std::vector<std::string> args, const std::vector<std::string> &typed,
                         const char *windows = "0", const env_list &env = {}, const char *seconds = "30") {
  std::vector<typed_chunk> chunks;
  for (const std::string &t : typed) chunks.push_back({"", t});
  return RunBrdosTypedAfter(dir, std::move(args), chunks, windows, env, seconds);
}

run_result RunBrdos(const fs::path &dir, std::vector<std::string> args, const std::string &input = "",
                    const char *windows = "0") {
  return RunBrdosTyped(dir, std::move(args), {input}, windows);
}

// A fresh base directory holding a copy of the generated game directory.
struct Brdos : ::testing::Test {
  fs::path base;
  void SetUp() override {
    // Dots in the folders above the game directory change nothing.
    char name[] = "/tmp/brelk-1.09.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(name));
    base = name;
    CopyGameDirectory(GAMEDATA_DIR, base / "kv1");
    // The server's LAN sockets on a loopback address of this test alone.
    std::string own = LanAddress(7);
    WriteLanConfig(base, own, own);
  }
  void TearDown() override { fs::remove_all(base); }
  std::string Config() {
    std::ifstream f(base / "kv1" / "brdos.cfg");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
};

}  // namespace

// The "+" commands run in the start-up drain, before the host is
// initialized; after "+wait" the rest runs in the first frame.
TEST_F(Brdos, DedicatedVersionAndQuit) {
  run_result r = RunBrdos(base, {"-basedir", ".", "-dedicated", "+version", "+quit"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(0u, r.out.find("Brelk DOS v1.09\n"));
  ExpectInOrder(r.out, {"Locked ", " Mb image\n", "malloc'd: 33554432\n", "Clearing allocated memory...\n",
                        "Done!  Continuing to load Brelk.\n", "Exe: 17:23:43 Sep  9 2018\n",
                        "32.0 megabyte heap\n", "Version 1.09\n", "SSE-aware compile.\n"});
  EXPECT_EQ("", r.err);
  EXPECT_FALSE(fs::exists(base / "kv1" / "brdos.cfg"));  // a dedicated server writes none

  r = RunBrdos(base, {"-basedir", ".", "-dedicated", "+wait", "+version", "+quit"});
  EXPECT_EQ(0, r.status) << r.err;
  ExpectInOrder(r.out, {"Brelk DOS v1.09\n", "========Brelk Initialized=========\n", "Version 1.09\n"});
  EXPECT_EQ("", r.err);
}

TEST_F(Brdos, FatalStartUps) {
  struct row {
    std::vector<std::string> args;
    std::string err;
  } rows[] = {
      {{"-basedir", ".", "-heapsize", "4000"}, "Error: Only  3.9 megs of memory available, can't execute game\n"},
      {{"-basedir", ".", "-dedicated", "-listen"}, "Error: Only one of -dedicated or -listen can be specified\n"},
  };
  for (const row &c : rows) {
    run_result r = RunBrdos(base, c.args);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(c.err, r.err);
  }
}

TEST_F(Brdos, NoClearDropsTheClearingLines) {
  run_result r = RunBrdos(base, {"-basedir", ".", "-dedicated", "-noclear", "-mem", "48", "+quit"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("malloc'd: 50331648\n"));
  EXPECT_EQ(std::string::npos, r.out.find("Clearing allocated memory"));
}

TEST_F(Brdos, DedicatedConsoleTakesTypedCommands) {
  run_result r = RunBrdos(base, {"-basedir", ".", "-dedicated"}, "version\nquit\n");
  EXPECT_EQ(0, r.status) << r.err;
  ExpectInOrder(r.out, {"========Brelk Initialized=========\n", "version\nquit\n", "Version 1.09\n"});
}

// A dedicated server on the generated map: the level is spawned, frames
// run while the typed line waits (ten waits are ten frames of at least
// sys_ticrate each, so the walker's next think moves on), and status
// reports the map and the free slots.
TEST_F(Brdos, DedicatedServerRunsTheMap) {
  std::string line = "edict 11;";
  for (int i = 0; i < 10; i++) line += "wait;";
  line += "edict 11;status;quit\n";
  run_result r = RunBrdos(base, {"-basedir", ".", "-dedicated", "+map", "start"}, line);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  ExpectInOrder(r.out, {"maps/start.bsp\n", "progs.dat\n", "========Brelk Initialized=========\n", line,
                        "EDICT 11:\n", "classname      monster_walker\n", "host:    ", "version: 1.09\n",
                        "map:     start\n", "players: 0 active (8 max)\n"});
  // The walker's next think, as each "edict 11" printed it.
  std::vector<float> thinks;
  for (size_t at = 0; (at = r.out.find("next_think", at)) != std::string::npos; at++)
    thinks.push_back(std::stof(r.out.substr(at + 10)));
  ASSERT_EQ(2u, thinks.size()) << r.out;
  EXPECT_GT(thinks[1], thinks[0] + 0.2f);
}

// quit! writes the configuration; the next start reads it back, and a
// binding holding a double quote never turns into commands.
TEST_F(Brdos, QuitWritesAConfigThatReadsBack) {
  run_result r = RunBrdos(base, {"-basedir", ".", "+bind", "k", "centerview", "+bind", "j", "a\";quit;\"", "+cl_maxfps",
                            "40", "+wait", "+quit!"});
  EXPECT_EQ(0, r.status) << r.err;
  std::string cfg = Config();
  EXPECT_EQ(0u, cfg.find("// This file is generated by BRDOS, do not modify.\n"
                         "// Use autoexec.cfg for adding custom settings.\n"));
  EXPECT_NE(std::string::npos, cfg.find("bind k \"centerview\"\n"));
  EXPECT_NE(std::string::npos, cfg.find("set cl_maxfps \"40\"\n"));
  EXPECT_EQ(std::string::npos, cfg.find(";quit;"));
  EXPECT_EQ(std::string::npos, cfg.find("bind j"));

  r = RunBrdos(base, {"-basedir", ".", "-dedicated", "+bind", "k", "+cl_maxfps", "+quit!"});
  EXPECT_EQ(0, r.status) << r.err;
  ExpectInOrder(r.out, {"\"k\" = \"centerview\"\n", "\"cl_maxfps\" is \"40\""});
}

TEST_F(Brdos, MapsAndModsListWhatExists) {
  fs::create_directories(base / "mymod" / "maps");
  std::ofstream(base / "mymod" / "maps" / "e1m1.bsp") << "";
  std::ofstream(base / "mymod" / "progs.dat") << "";
  fs::create_directories(base / "notes");  // no game data: not a mod
  run_result r = RunBrdos(base, {"-basedir", ".", "-dedicated", "+maps", "+mods", "+game", "mymod", "+maps", "+game",
                                 "+mapname", "+quit!"});
  EXPECT_EQ(0, r.status) << r.err;
  ExpectInOrder(r.out, {"   start\n1 map(s)\n", "   kv1\n   mymod\n2 mod(s)\n", "\"game\" changed to \"mymod\"\n",
                        "   e1m1\n   start\n2 map(s)\n", "\"game\" is \"mymod\"\n", "no map loaded\n"});
}

// Under Windows the image is only locked on request.
TEST_F(Brdos, WindowsChoosesHowToLock) {
  struct row {
    const char *windows, *lock_switch, *line;
  } rows[] = {
      {"0", "-winlock", "Locked "},
      {"1", "-nolock", "Loaded "},
      {"1", "-winlock", "Locked "},
      {"1", "-winlockunlock", "Locked and unlocked "},
  };
  for (const row &c : rows) {
    run_result r = RunBrdos(base, {"-basedir", ".", "-dedicated", c.lock_switch, "+quit"}, "", c.windows);
    EXPECT_EQ(0, r.status) << r.err;
    bool windows = c.windows[0] == '1';
    EXPECT_EQ(windows, r.out.find("Microsoft Windows detected.  Please run Brelk in pure DOS for best stability.\n") !=
                           std::string::npos);
    ExpectInOrder(r.out, {"Brelk DOS v1.09\n", std::string(c.line), " Mb image\n", "malloc'd: "});
    EXPECT_EQ(std::string(c.line) == "Locked and unlocked ", r.out.find("unlocked") != std::string::npos);
  }
}

// Demos from a base directory whose path holds dots: record one on the
// generated map, play it, time it, and start it as the demo loop of a fresh
// client.
TEST_F(Brdos, DemosRecordPlayAndLoopFromADottedBase) {
  std::vector<std::string> waits(40, "+wait");
  auto args = [&](std::vector<std::string> a) {
    std::vector<std::string> out{"-basedir", base.string()};
    out.insert(out.end(), a.begin(), a.end());
    out.insert(out.end(), waits.begin(), waits.end());
    out.push_back("+quit!");  // a client's quit asks first
    return out;
  };
  run_result r = RunBrdos(base, args({"+record", "d1", "start"}));
  EXPECT_EQ(0, r.status) << r.err;
  ExpectInOrder(r.out, {"recording to " + (base / "kv1" / "d1.dem").string() + ".\n", "Completed demo\n"});
  ASSERT_TRUE(fs::exists(base / "kv1" / "d1.dem")) << r.out;

  r = RunBrdos(base, args({"+playdemo", "d1"}));
  EXPECT_EQ(0, r.status) << r.err;
  ExpectInOrder(r.out, {"Playing demo from d1.dem.\n", "The Start"});

  r = RunBrdos(base, args({"+timedemo", "d1"}));
  EXPECT_EQ(0, r.status) << r.err;
  ExpectInOrder(r.out, {"Playing demo from d1.dem.\n", " frames ", " seconds ", " fps\n"});

  // The loop's playdemo is queued behind the rest of the command line, so
  // a quit there would come first: this run is stopped from outside.
  r = RunBrdosTyped(base, {"-basedir", base.string(), "+startdemos", "d1", "+wait", "+wait"}, {""}, "0", {},
                    "5");
  ExpectInOrder(r.out, {"1 demo(s) in loop\n", "Playing demo from d1.dem.\n"});

  r = RunBrdos(base, args({"+record", "x.txt"}));
  ExpectInOrder(r.out, {"Demo names must end in .dem.\n"});
  EXPECT_FALSE(fs::exists(base / "kv1" / "x.txt"));
}

// Headless, the terminal is the keyboard: typed lines reach the console,
// the screenshot is a PCX that ImageMagick reads back as the picture shown,
// and the last picture of that size is left as a PNG.
TEST_F(Brdos, HeadlessClientTakesTypedCommandsAndWritesAScreenshot) {
  fs::create_directory(base / "shots");
  // Without the LAN drivers' and the input devices' start-up lines the
  // console has not filled the screen yet, so the lines typed after the
  // screenshot move no row above.
  run_result r = RunBrdosTypedAfter(base, {"-basedir", ".", "-nolan", "-nomouse", "-nojoy"},
                                    {{"", "version\nscreenshot\n"}, {"Wrote brelk00.pcx\n", "quit!\n"}}, "0",
                                    {{"STANDIN_DISPLAY", "headless"},
                                     {"STANDIN_KEYBOARD", "terminal"},
                                     {"STANDIN_SCREENSHOT_DIR", (base / "shots").string()}},
                                    "120");
  EXPECT_EQ(0, r.status) << r.err;
  ExpectInOrder(r.out, {"========Brelk Initialized=========\n", "Version 1.09\n", "Wrote brelk00.pcx\n"});
  fs::path pcx = base / "kv1" / "brelk00.pcx";
  ASSERT_TRUE(fs::exists(pcx));
  EXPECT_EQ(64897u, fs::file_size(pcx));
  EXPECT_EQ("PCX 320x200\n", Shell("identify -format '%m %wx%h\\n' " + pcx.string()));
  fs::path png = base / "shots" / "screen-000.png";
  EXPECT_EQ("PNG 320x200\n", Shell("identify -format '%m %wx%h\\n' " + png.string()));
  // The DAC shows each palette byte's upper six bits, widened again.  The
  // console's lines moved on after the screenshot, so the text's pixels may
  // differ (how far up the text reaches depends on how much start-up
  // printed); everything else is the same picture.
  std::string from_pcx = Shell("convert " + pcx.string() + " -depth 8 rgb:-");
  std::string shown = Shell("convert " + png.string() + " -depth 8 rgb:-");
  ASSERT_EQ(size_t(320 * 200 * 3), from_pcx.size());
  ASSERT_EQ(from_pcx.size(), shown.size());
  size_t wrong = 0;
  for (size_t i = 0; i < from_pcx.size(); i++) {
    uint8_t c = uint8_t(from_pcx[i]);
    wrong += uint8_t(shown[i]) != uint8_t((c >> 2) << 2 | c >> 6);
  }
  EXPECT_LT(wrong, from_pcx.size() / 4);  // a wrong conversion misses nearly all
}

// What the card played, read back by Python's wave module: rate, channels,
// sample width, the index of the first frame that is not silence, frames.
std::string WavSummary(const fs::path &wav, int silence) {
  return Shell("python3 -c \"import wave,sys\nw=wave.open(sys.argv[1])\nn=w.getnframes()\n"
               "d=w.readframes(n)\ns=w.getsampwidth()*w.getnchannels()\nq=bytes([" +
               std::to_string(silence) +
               "])*s\nf=next((i for i in range(n) if d[i*s:i*s+s]!=q),-1)\n"
               "print(w.getframerate(),w.getnchannels(),w.getsampwidth(),f>0,n>f+2000)\" " +
               wav.string());
}

// Headless with the card recorded: silence until play runs, then the sound.
TEST_F(Brdos, PlayedSoundReachesTheHostAudio) {
  std::string waits;
  for (int i = 0; i < 20; i++) waits += "wait\n";
  std::ofstream(base / "kv1" / "autoexec.cfg") << waits << "play misc/talk\n" << waits << waits << "quit!\n";
  struct {
    std::vector<std::string> args;
    const char *version, *blaster, *expected;
    int silence;
  } rows[] = {
      {{}, "4.05", "A220 I5 D1 H5", "11025 2 2 True True\n", 0},
      {{"-sspeed", "22050"}, "4.05", "A220 I5 D1 H5", "22050 2 2 True True\n", 0},
      {{}, "2.01", "A220 I5 D1", "10989 1 1 True True\n", 128},
  };
  for (auto &r : rows) {
    SCOPED_TRACE(r.version);
    fs::path wav = base / "out.wav";
    std::vector<std::string> args = {"-basedir", "."};
    args.insert(args.end(), r.args.begin(), r.args.end());
    run_result run = RunBrdosTyped(base, args, {""}, "0",
                                   {{"STANDIN_DISPLAY", "headless"},
                                    {"STANDIN_AUDIO", "wav:" + wav.string()},
                                    {"STANDIN_SB_VERSION", r.version},
                                    {"BLASTER", r.blaster}});
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ(r.expected, WavSummary(wav, r.silence)) << run.out;
    fs::remove(wav);
  }
}

// The other outputs, each heard through the host audio: the wavetable
// card, the PCI module from the working directory, and the CD drive alone.
TEST_F(Brdos, OtherCardsAndTheCdAreHeard) {
  std::string waits;
  for (int i = 0; i < 20; i++) waits += "wait\n";
  fs::copy_file(SNDPCI_MODULE, base / "sndpci.dxe");
  struct {
    const char *name;
    std::vector<std::string> args;
    env_list env;
    const char *command, *expected;
  } rows[] = {
      {"wavetable", {}, {{"STANDIN_GUS", "1"}, {"ULTRASND", "240,3,3,11,7"}}, "play misc/talk",
       "19293 2 2 True True\n"},
      {"PCI", {"-sndpci"}, {}, "play misc/talk", "22050 2 2 True True\n"},
      {"CD", {"-nosound"}, {{"STANDIN_CDROM", CDROM_DIR}}, "cd play 2", "44100 2 2 True True\n"},
  };
  for (auto &r : rows) {
    SCOPED_TRACE(r.name);
    std::ofstream(base / "kv1" / "autoexec.cfg") << waits << r.command << "\n" << waits << waits << "quit!\n";
    fs::path wav = base / "out.wav";
    std::vector<std::string> args = {"-basedir", "."};
    args.insert(args.end(), r.args.begin(), r.args.end());
    env_list env = r.env;
    env.push_back({"STANDIN_AUDIO", "wav:" + wav.string()});
    env.push_back({"BLASTER", "A220 I5 D1 H5"});
    run_result run = RunBrdosTyped(base, args, {""}, "0", env);
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ(r.expected, WavSummary(wav, 0)) << run.out;
    fs::remove(wav);
  }
}

// The start map's track: silence until the map starts, then the samples of
// music/track02.ogg exactly as the decoder gives them.
TEST_F(Brdos, StartMapPlaysItsMusicTrack) {
  std::string waits;
  for (int i = 0; i < 200; i++) waits += "wait\n";
  std::ofstream(base / "kv1" / "autoexec.cfg") << "volume 0\nmap start\n" << waits << "quit!\n";
  fs::path wav = base / "out.wav";
  run_result run = RunBrdosTyped(base, {"-basedir", ".", "-sspeed", "22050"}, {""}, "0",
                                 {{"STANDIN_DISPLAY", "headless"},
                                  {"STANDIN_AUDIO", "wav:" + wav.string()},
                                  {"BLASTER", "A220 I5 D1 H5"}});
  ASSERT_EQ(0, run.status) << run.err;
  std::vector<int16_t> want;
  FILE *f = std::fopen((base / "kv1" / "music" / "track02.ogg").c_str(), "rb");
  ASSERT_NE(nullptr, f);
  OggVorbis_File vf;
  ASSERT_EQ(0, ov_open(f, &vf, nullptr, 0));
  char buffer[4096];
  int bitstream = 0;
  for (long got; (got = ov_read(&vf, buffer, sizeof buffer, &bitstream)) > 0;)
    for (long i = 0; i + 1 < got; i += 2) want.push_back(int16_t((buffer[i] & 0xFF) | buffer[i + 1] << 8));
  ov_clear(&vf);
  std::ifstream in(wav, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(bytes.size(), 44u);
  EXPECT_EQ(22050, int(uint8_t(bytes[24]) | uint8_t(bytes[25]) << 8));
  std::vector<int16_t> heard;
  for (size_t i = 44; i + 1 < bytes.size(); i += 2)
    heard.push_back(int16_t((uint8_t(bytes[i])) | uint8_t(bytes[i + 1]) << 8));
  auto first_sound = [](const std::vector<int16_t> &v) {
    size_t i = 0;
    while (i < v.size() && v[i] == 0) i++;
    return i - i % 2;
  };
  size_t h = first_sound(heard), w = first_sound(want);
  EXPECT_GT(h, 0u);  // silent before the map
  // Two seconds of music, after which the run may end at any moment.
  size_t n = 2 * 22050 * 2;
  ASSERT_GT(heard.size() - h, n) << run.out;
  size_t same = 0;
  while (same < n && heard[h + same] == want[w + same]) same++;
  EXPECT_EQ(n, same) << "first difference at sample " << same;
}

// Three programs on one machine: a dedicated server, a headless client that
// connects and stays, and a headless client that searches the LAN and
// queries the server.  Over UDP each has a loopback address of its own;
// over IPX each is a node of a network of this test alone.
TEST_F(Brdos, LanGameSearchAndQueries) {
  struct role {
    fs::path dir;
    std::string ip;
    env_list env;
  };
  std::string ipx_port = std::to_string(40000 + getpid() % 20000);
  struct {
    const char *name;
    bool ipx;
  } cases[] = {{"UDP", false}, {"IPX", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    role server{base, LanAddress(4), {}}, player{base / "player", LanAddress(5), {}},
        searcher{base / "searcher", LanAddress(6), {}};
    std::string peers = server.ip + " " + player.ip + " " + searcher.ip;
    int node = 2;
    for (role *r : {&server, &player, &searcher}) {
      fs::create_directories(r->dir);
      if (r != &server && !fs::exists(r->dir / "kv1"))
        fs::copy(base / "kv1", r->dir / "kv1", fs::copy_options::recursive);
      WriteLanConfig(r->dir, r->ip, peers);
      r->env = {{"STANDIN_IPX", c.ipx ? "1" : "0"},
                {"STANDIN_IPX_NODE", std::to_string(node++)},
                {"STANDIN_IPX_PORT", ipx_port}};
      if (r != &server)
        for (auto e : env_list{{"STANDIN_DISPLAY", "headless"}, {"STANDIN_KEYBOARD", "terminal"}})
          r->env.push_back(e);
    }
    std::string target = c.ipx ? "000000000002" : server.ip;

    // Typed lines every half second (the clients start a second after the
    // server): the searcher asks from 5 s to 9 s, the server shows its
    // status at 8 s and quits at 13 s; the player is connected from about 2 s until
    // then.  The margins are for slow builds on a busy machine.
    std::vector<std::string> server_typed(16, ""), player_typed(28, ""), searcher_typed(20, "");
    server_typed.push_back("status\n");
    server_typed.resize(26, "");
    server_typed.push_back("quit\n");
    // While connected the game has the keys; the console is back once the
    // server has quit.
    player_typed.push_back("quit!\n");
    searcher_typed[8] = "slist\n";
    searcher_typed[12] = "test3 " + target + "\n";  // after the search's 1.5 s
    searcher_typed[14] = "test " + target + "\n";
    searcher_typed[16] = "test2 " + target + "\n";
    searcher_typed.push_back("quit!\n");

    run_result s, p, q;
    std::thread server_run([&] {
      s = RunBrdosTyped(server.dir, {"-basedir", ".", "-dedicated", "+hostname", "lansrv", "+map", "start"},
                        server_typed, "0", server.env);
    });
    usleep(1000000);
    std::thread player_run([&] {
      p = RunBrdosTyped(player.dir, {"-basedir", ".", "+name", "tester", "+connect", target}, player_typed, "0",
                        player.env);
    });
    std::thread searcher_run(
        [&] { q = RunBrdosTyped(searcher.dir, {"-basedir", "."}, searcher_typed, "0", searcher.env); });
    server_run.join();
    player_run.join();
    searcher_run.join();

    EXPECT_EQ(0, s.status) << s.err;
    EXPECT_EQ(0, p.status) << p.err;
    EXPECT_EQ(0, q.status) << q.err;
    if (c.ipx) ExpectInOrder(s.out, {"IPX initialized\n", "Skipping WATTCP (IPX present)\n"});
    ExpectInOrder(p.out, {"trying...\n", "Connection accepted\n"});
    std::string client_address = c.ipx ? "   00000000:000000000003:" : "   " + player.ip + ":";
    ExpectInOrder(s.out, {"status\n", "#1  tester", "\n" + client_address});
    ExpectInOrder(q.out, {"Looking for Brelk servers...\n", "Server          Map             Users\n",
                          "--------------- --------------- -----\n", "lansrv          start            1/ 8\n",
                          "== end list ==\n", "Hostname: lansrv.  Map: start.  Players: 1/8.\n", "[0]tester\n",
                          "sv_gravity        800"});
  }
}

// quit on a client asks first: "y" on the quit screen ends the program
// with status 0, the archived settings written and the end screen shown
// (the text mode's last picture).
TEST_F(Brdos, QuitMenuYesEndsTheProgram) {
  fs::create_directory(base / "shots");
  // "y" once the console has taken the line: the quit screen opens in the
  // same frame, before the next keys are read.
  run_result r = RunBrdosTypedAfter(base, {"-basedir", ".", "+viewsize", "90"}, {{"", "quit\n"}, {"]quit\n", "y"}},
                                    "0",
                                    {{"STANDIN_DISPLAY", "headless"},
                                     {"STANDIN_KEYBOARD", "terminal"},
                                     {"STANDIN_SCREENSHOT_DIR", (base / "shots").string()}},
                                    "120");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, Config().find("set viewsize \"90\"\n")) << Config();
  std::string sizes = Shell("identify -format '%wx%h\\n' " + (base / "shots").string() + "/*.png");
  EXPECT_NE(std::string::npos, sizes.find("720x400\n")) << sizes;
}

// The whole file as bytes.
std::string FileBytes(const fs::path &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The start map drawn by the client of a listen game: a screenshot shows
// a textured, lit view, holding +forward moves it, and on the hand clock
// two runs of the same script leave the same pictures byte for byte.
TEST_F(Brdos, StartMapIsDrawnMovesAndRepeatsOnTheHandClock) {
  std::string waits;
  for (int i = 0; i < 10; i++) waits += "wait;";
  std::ofstream(base / "kv1" / "walk.cfg") << "map start\n"
                                           << waits + waits + waits + waits + waits << "\nscreenshot\n+forward\n"
                                           << waits + waits
                                           << "\n-forward\nscreenshot\nquit!\n";
  std::string pictures[2][3];
  for (int run = 0; run < 2; run++) {
    fs::path shots = base / ("shots" + std::to_string(run));
    fs::create_directory(shots);
    run_result r = RunBrdosTyped(base, {"-basedir", ".", "+exec", "walk.cfg"}, {""}, "0",
                                 {{"STANDIN_CLOCK", "hand"},
                                  {"STANDIN_DISPLAY", "headless"},
                                  {"STANDIN_SCREENSHOT_DIR", shots.string()}});
    ASSERT_EQ(0, r.status) << r.err;
    ExpectInOrder(r.out, {"player entered the game\n", "Wrote brelk00.pcx\n", "Wrote brelk01.pcx\n"});
    fs::path before = base / "kv1" / "brelk00.pcx", after = base / "kv1" / "brelk01.pcx";
    EXPECT_EQ("PCX 320x200\n", Shell("identify -format '%m %wx%h\\n' " + before.string()));
    EXPECT_LE(32, std::stoi(Shell("convert " + before.string() + " -format %k info:")));
    // compare prints the count of differing pixels on its error stream.
    std::string moved = Shell("compare -metric AE " + before.string() + " " + after.string() + " null: 2>&1");
    EXPECT_LT(1000, std::stoi(moved)) << moved;
    pictures[run][0] = FileBytes(before);
    pictures[run][1] = FileBytes(after);
    pictures[run][2] = FileBytes(shots / "screen-000.png");
    EXPECT_FALSE(pictures[run][2].empty());
    fs::remove(before);
    fs::remove(after);
  }
  for (int i = 0; i < 3; i++) EXPECT_TRUE(pictures[0][i] == pictures[1][i]) << "picture " << i;
}

// A screenshot's palette indexes, decoded from its run-length coded rows.
struct pcx_picture {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  int at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

pcx_picture ReadPcx(const fs::path &path) {
  std::string file = FileBytes(path);
  pcx_picture p;
  if (file.size() < 128 + 769) return p;
  auto word = [&](size_t at) { return int(uint8_t(file[at]) | uint8_t(file[at + 1]) << 8); };
  int width = word(8) - word(4) + 1, height = word(10) - word(6) + 1, stride = word(66);
  if (width <= 0 || height <= 0 || stride < width) return p;
  std::vector<uint8_t> rows;
  size_t want = size_t(stride) * size_t(height), in = 128, end = file.size() - 769;
  while (rows.size() < want && in < end) {
    uint8_t b = uint8_t(file[in++]);
    size_t run = 1;
    if (b >= 0xC0) {
      if (in == end) break;
      run = b & 0x3F;
      b = uint8_t(file[in++]);
    }
    rows.insert(rows.end(), run, b);
  }
  if (rows.size() < want) return p;
  p.width = width;
  p.height = height;
  for (int y = 0; y < height; y++)
    p.pixels.insert(p.pixels.end(), rows.begin() + ptrdiff_t(y) * stride, rows.begin() + ptrdiff_t(y) * stride + width);
  return p;
}

// Pixels of two pictures of one size that differ inside a rectangle.
int DifferingPixels(const pcx_picture &a, const pcx_picture &b, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) n += a.at(x, y) != b.at(x, y);
  return n;
}

// Pixels of the full-bright fire colours, which lighting never produces.
int FireColourPixels(const pcx_picture &p) {
  int n = 0;
  for (uint8_t c : p.pixels) n += c >= 224 && c <= 239;
  return n;
}

// The start map's entities as a player sees them, on the hand clock with
// frames of 0.05 s: the weapon at the foot of the view, the monster once
// the player has turned to face it, and the orb fired at it, whose
// explosion (sprite, particles and light) is there 0.2 s after it hits.
// The pictures are read from the screenshots themselves; notify lines are
// kept off them.
TEST_F(Brdos, WeaponMonsterAndExplosionAreDrawn) {
  const std::string two = "wait;wait\n";
  std::string waits;
  for (int i = 0; i < 10; i++) waits += "wait;";
  std::ofstream(base / "kv1" / "shots.cfg")
      << "host_framerate 0.05\ncon_notifytime -1\nmap start\n"
      << waits << "\nscreenshot\nr_drawviewmodel 0\n" << two << "screenshot\nr_drawviewmodel 1\n"
      // 45 degrees to the left: the monster stands ahead.
      << "cl_yawspeed 100\n+left\nwait;wait;wait;wait;wait;wait;wait;wait;wait\n-left\n" << two
      << "screenshot\nr_drawentities 0\n" << two << "screenshot\nr_drawentities 1\n" << two
      // The orb reaches the monster about 0.3 s after it is fired.
      << "screenshot\n+attack\nwait\n-attack\nwait;wait;wait;wait;wait;wait;wait;wait;wait\nscreenshot\nquit!\n";
  fs::create_directory(base / "shots");
  run_result r = RunBrdosTyped(base, {"-basedir", ".", "-nolan", "+exec", "shots.cfg"}, {""}, "0",
                               {{"STANDIN_CLOCK", "hand"}, {"STANDIN_SCREENSHOT_DIR", (base / "shots").string()}});
  ASSERT_EQ(0, r.status) << r.err;
  ExpectInOrder(r.out, {"player entered the game\n", "Wrote brelk05.pcx\n"});
  pcx_picture shot[6];
  for (int i = 0; i < 6; i++) {
    shot[i] = ReadPcx(base / "kv1" / ("brelk0" + std::to_string(i) + ".pcx"));
    ASSERT_EQ(320, shot[i].width) << i;
    ASSERT_EQ(200, shot[i].height) << i;
  }
  // The view is the 152 rows above the status bar.
  EXPECT_LT(1000, DifferingPixels(shot[0], shot[1], 160, 76, 320, 152)) << "the weapon";
  EXPECT_LT(0, DifferingPixels(shot[2], shot[3], 0, 0, 320, 152)) << "the monster and the door";
  EXPECT_LT(0, DifferingPixels(shot[4], shot[5], 0, 0, 320, 152));
  EXPECT_EQ(0, FireColourPixels(shot[4]));
  EXPECT_LT(0, FireColourPixels(shot[5]));
}

// The last picture of the size that a run left in its screenshot folder
// (a change of mode leaves the last picture of the old one, and the text
// mode of the exit one of its own); "" when there is none.
std::string LastPictureOfSize(const fs::path &dir, const std::string &size) {
  std::string found;
  for (const auto &e : fs::directory_iterator(dir))
    if (Shell("identify -format '%wx%h' " + e.path().string()) == size && e.path().string() > found)
      found = e.path().string();
  return found;
}

// The VESA modes follow the VGA modes in the listing unless the VGA modes
// are asked for alone; a VESA mode of the VGA mode's size shows the same
// picture, and every listed size leaves a screenshot of its size.  The
// console is cleared once the mode is set (at the first frame), so that
// the mode's name printed then does not tell the pictures apart, and the
// hand clock keeps the cursor's blink in step.
TEST_F(Brdos, VesaModesAreListedAndShowTheirPicture) {
  struct {
    std::vector<std::string> args;
    env_list env;
    bool vesa;
  } listings[] = {{{}, {}, true}, {{"-stdvid"}, {}, false}, {{}, {{"STANDIN_VESA", "0"}}, false}};
  for (auto &l : listings) {
    std::vector<std::string> args{"-basedir", ".", "-nolan", "-nomouse", "-nojoy"};
    args.insert(args.end(), l.args.begin(), l.args.end());
    args.insert(args.end(), {"+vid_describemodes", "+quit!"});
    run_result r = RunBrdosTyped(base, args, {""}, "0", l.env);
    EXPECT_EQ(0, r.status) << r.err;
    if (l.vesa) {
      ExpectInOrder(r.out, {"VESA 2.0 compliant adapter:\nStand-in PC video adapter\n", "10: 360x480\n",
                            "\n    ********* VESA modes *********    \n11: 320x200\n12: 640x400\n"
                            "13: 640x480\n14: 800x600\n"});
    } else {
      EXPECT_EQ(std::string::npos, r.out.find("VESA"));
      EXPECT_NE(std::string::npos, r.out.find("10: 360x480\n"));
      EXPECT_EQ(std::string::npos, r.out.find("11: "));
    }
  }

  auto shot_of = [&](const std::string &mode, const std::string &size) {
    return LastPictureOfSize(base / ("shots" + mode), size);
  };
  struct {
    const char *mode, *size;
  } shots[] = {{"0", "320x200"}, {"11", "320x200"}, {"12", "640x400"}, {"13", "640x480"}, {"14", "800x600"}};
  for (auto &s : shots) {
    fs::create_directory(base / (std::string("shots") + s.mode));
    run_result r = RunBrdosTyped(base,
                                 {"-basedir", ".", "-nolan", "-nomouse", "-nojoy", "+vid_mode", s.mode, "+wait",
                                  "+wait", "+clear", "+wait", "+wait", "+quit!"},
                                 {""}, "0",
                                 {{"STANDIN_CLOCK", "hand"},
                                  {"STANDIN_SCREENSHOT_DIR", (base / (std::string("shots") + s.mode)).string()}});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_NE("", shot_of(s.mode, s.size)) << s.mode;
  }
  // compare prints the count of differing pixels on its error stream.
  EXPECT_EQ("0", Shell("compare -metric AE " + shot_of("0", "320x200") + " " + shot_of("11", "320x200") +
                       " null: 2>&1"));
}

// Reviewed pictures of whole screens on the hand clock, compared pixel for
// pixel, in VGA mode 0 and in the 640x480 VESA mode (set once the level
// is shown), where the menus stand 160 pixels to the right and the status
// bar is centred.  GOLDEN_UPDATE=1 writes the pictures of this run over
// the golden ones instead (then look at them before committing): a change
// to the 3D view behind the menus changes those images too.  The status
// bar is compared on its own rows, which nothing else draws on.
TEST_F(Brdos, ScreensMatchTheirReviewedPictures) {
  struct row {
    const char *golden, *mode, *commands, *size, *crop;
  } rows[] = {
      {"main_menu.png", "0", "menu_main", "320x200", "320x200+0+0"},
      {"options_menu.png", "0", "menu_options", "320x200", "320x200+0+0"},
      {"status_bar.png", "0", "impulse 0", "320x200", "320x48+0+152"},
      {"scoreboard.png", "0", "+showscores", "320x200", "320x48+0+152"},
      {"main_menu_640.png", "13", "menu_main", "640x480", "640x480+0+0"},
      {"status_bar_640.png", "13", "impulse 0", "640x480", "640x48+0+432"},
      {"scoreboard_640.png", "13", "+showscores", "640x480", "640x48+0+432"},
  };
  std::string waits;
  for (int i = 0; i < 10; i++) waits += "wait;";
  bool update = getenv("GOLDEN_UPDATE") && std::string(getenv("GOLDEN_UPDATE")) == "1";
  for (const row &r : rows) {
    SCOPED_TRACE(r.golden);
    fs::path shots = base / "shots";
    fs::remove_all(shots);
    fs::create_directory(shots);
    std::string mode = std::string(r.mode) == "0" ? "" : std::string("vid_mode ") + r.mode + "\n" + waits + "\n";
    std::ofstream(base / "kv1" / "shot.cfg") << "map start\n"
                                             << waits << "\n"
                                             << mode << r.commands << "\n"
                                             << waits << "\nquit!\n";
    run_result run = RunBrdosTyped(base, {"-basedir", ".", "-nolan", "+exec", "shot.cfg"}, {""}, "0",
                                   {{"STANDIN_CLOCK", "hand"}, {"STANDIN_SCREENSHOT_DIR", shots.string()}});
    ASSERT_EQ(0, run.status) << run.err;
    fs::path png = LastPictureOfSize(shots, r.size);
    ASSERT_NE("", png.string()) << "no " << r.size << " picture";
    fs::path golden = fs::path(GOLDEN_DIR) / r.golden;
    std::string crop = std::string(" -crop ") + r.crop + " +repage ";
    if (update) Shell("convert " + png.string() + crop + golden.string());
    std::string shown = Shell("convert " + png.string() + crop + "-depth 8 rgb:-");
    std::string expected = Shell("convert " + golden.string() + " -depth 8 rgb:- 2>/dev/null");
    ASSERT_FALSE(expected.empty()) << "no golden picture " << golden;
    EXPECT_TRUE(shown == expected) << "differs from " << golden << "; the run's picture is " << png;
  }
}

// In the window (under Xvfb, keys typed with xdotool): the console is up
// with no map, a typed screenshot is a PCX ImageMagick reads, and "y" on
// the quit screen ends the program with status 0.
TEST_F(Brdos, WindowTakesTypedKeysScreenshotAndQuit) {
  if (std::system("command -v xvfb-run >/dev/null && command -v xdotool >/dev/null") != 0)
    GTEST_SKIP() << "xvfb-run or xdotool is not installed";
  std::ofstream(base / "typed.sh")
      << "cd \"$1\"\n"
         "STANDIN_DISPLAY=sdl STANDIN_WINDOWS=0 timeout -s KILL 240 \"$2\" -basedir . -nolan >out.txt 2>err.txt &\n"
         "pid=$!\n"
         // Each line is typed once the program has printed what the one
         // before it did (a minute at most on a busy machine).
         "printed() { for i in $(seq 300); do grep -qF \"$1\" out.txt && return; sleep 0.2; done; }\n"
         "w=$(xdotool search --sync --name 'stand-in PC' | head -1)\n"
         "printed 'Initialized='\n"
         "sleep 1\n"
         "xdotool windowactivate --sync $w 2>/dev/null || xdotool windowfocus --sync $w\n"
         "xdotool type --delay 60 --window $w screenshot; xdotool key --window $w Return\n"
         "printed 'Wrote brelk00.pcx'\n"
         "xdotool type --delay 60 --window $w quit; xdotool key --window $w Return\n"
         "printed ']quit'\n"
         "xdotool type --delay 60 --window $w y\n"
         "wait $pid\n"
         "echo $? >status.txt\n";
  std::string command = "timeout -s KILL 300 xvfb-run -a -s '-screen 0 1024x768x24' sh " + (base / "typed.sh").string() +
                        " " + base.string() + " " + BRDOS_PATH + " >/dev/null 2>&1";
  ASSERT_EQ(0, std::system(command.c_str()));
  EXPECT_EQ("0\n", Shell("cat " + (base / "status.txt").string()));
  std::string out = Shell("cat " + (base / "out.txt").string());
  ExpectInOrder(out, {"]screenshot\n", "Wrote brelk00.pcx\n", "]quit\n"});
  fs::path pcx = base / "kv1" / "brelk00.pcx";
  EXPECT_EQ("PCX 320x200\n", Shell("identify -format '%m %wx%h\\n' " + pcx.string()));
  // The console's backdrop fills the picture: more than the text's colours.
  EXPECT_LE(8, std::stoi(Shell("convert " + pcx.string() + " -format %k info:")));
}
