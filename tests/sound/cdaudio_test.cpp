// CD audio against the stand-in's CD-ROM extension: start-up, the cd
// command, play and loop with the end of a track noticed by polling, the
// volume on the drive's channels and bad track numbers.
#include "sound/cdaudio.h"

#include "core/console.h"
#include "platform/dos/cdrom.h"
#include "sound_env.h"

namespace {
// A disc of n audio tracks of 44100 Hz 16-bit stereo, track k + 1 being
// k seconds long (75 k frames).
std::string WriteDisc(const std::string &folder, int n) {
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/track01.dat", std::ios::binary) << std::string(2048, '\0');
  for (int k = 1; k <= n; k++) {
    WavSpec s;
    s.rate = 44100;
    s.bits = 16;
    s.channels = 2;
    s.values.assign(size_t(2 * 44100 * k), 1000 * k);
    toolkit::Bytes b = toolkit::WriteWav(s);
    char name[32];
    std::snprintf(name, sizeof name, "/track%02d.wav", k + 1);
    std::ofstream(folder + name, std::ios::binary)
        .write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
  }
  return folder;
}

class CdAudio : public SoundTest {
 protected:
  std::string disc;

  void SetUp() override {
    SoundTest::SetUp();
    disc = WriteDisc(base + "/cdrom", 3);
    Setting("CDROM", disc.c_str());
    host_realclock = 0;
  }
  void TearDown() override {
    CDAudio_Forget();
    cdrom_set_hooks(cdrom_hooks{});
    SoundTest::TearDown();
  }

  // The host's start-up of sound and CD audio: what CD audio printed.
  std::string StartCd(std::vector<std::string> args = {}, int *result = nullptr) {
    Start(std::move(args));
    CDAudio_Forget();
    ConsoleCapture console;
    int r = CDAudio_Init();
    if (result) *result = r;
    return console.Text();
  }
  static std::string Printed(const std::string &command) {
    ConsoleCapture console;
    Run(command);
    return console.Text();
  }
  // Host frames of the given length with a poll after each.
  static void Poll(double seconds, int frames = 1) {
    for (int i = 0; i < frames; i++) {
      pc_clock_advance(uint64_t(seconds * double(PC_TIMER_HZ) + 0.5));
      host_realclock += seconds;
      CDAudio_Poll();
    }
  }
  static bool Reports(const std::string &line) {
    return Printed("cd info").find(line) != std::string::npos;
  }
};

TEST_F(CdAudio, StartUp) {
  struct Case {
    const char *cdrom;  // the stand-in's disc folder; "" no extension; null the test's
    std::vector<std::string> args;
    int result;
    const char *printed;
  } cases[] = {
      {"", {}, -1, "MSCDEX not loaded, CD Audio is disabled."},
      {nullptr, {}, 0, "CDAudio_Init: Using CD-ROM drive D:\nCD Audio Initialized"},
      {nullptr, {"-cddev", "d:"}, 0, "CDAudio_Init: Using CD-ROM drive D:\nCD Audio Initialized"},
      {nullptr, {"-cddev", "D:\\"}, 0, "CDAudio_Init: Using CD-ROM drive D:\nCD Audio Initialized"},
      {nullptr, {"-cddev", "dd"}, -1, "Invalid argument to -cddev"},
      {nullptr, {"-cddev", "e:"}, -1, "E: is not a CDROM drive\nInvalid argument to -cddev"},
      {nullptr, {"-nocd"}, -1, ""},
      {nullptr, {"-nocdaudio"}, -1, ""},
  };
  for (const Case &c : cases) {
    FreshMemory();  // the command cd forgotten
    StartCore();
    Setting("CDROM", c.cdrom ? c.cdrom : disc.c_str());
    int result = 1;
    std::string printed = StartCd(c.args, &result);
    std::string what = c.args.empty() ? std::string(c.cdrom ? "no extension" : "normal") : c.args.back();
    EXPECT_EQ(c.result, result) << what;
    EXPECT_EQ(c.printed, printed) << what;
    EXPECT_EQ(c.result == 0, Cmd_IsDefined("cd") != 0) << what;
    S_Teardown();
  }
}

TEST_F(CdAudio, InfoOnTheToolsDisc) {
  Setting("CDROM", CDROM_DIR);
  StartCd();
  std::string info = Printed("cd info");
  EXPECT_EQ(0u, info.find("5 tracks\n"
                          "Track  1: data  at  0:02\n"
                          "Track  2: music at  0:"))
      << info;
  EXPECT_NE(std::string::npos, info.find("Track  5: music at  0:")) << info;
  EXPECT_NE(std::string::npos, info.find("\nVolume is 255\nStatus ")) << info;
}

TEST_F(CdAudio, NoDiscLeavesItDisabled) {
  StartCd();
  Run("cd eject");
  EXPECT_EQ("No CD in player.", Printed("cd info"));
  CDAudio_Forget();
  std::string printed = StartCd();  // the tray is still open
  EXPECT_NE(std::string::npos, printed.find("CDAudio_Init: No CD in player.\n")) << printed;
  EXPECT_EQ(0, CDAudio_Play(2, 0));
}

TEST_F(CdAudio, PlayStopPauseResume) {
  StartCd();
  Run("cd play 3");
  EXPECT_TRUE(Reports("Currently playing track 3"));
  Run("cd pause");
  EXPECT_FALSE(Reports("Currently"));
  Poll(5, 1);  // paused: the track does not run on
  Run("cd resume");
  EXPECT_TRUE(Reports("Currently playing track 3"));
  Run("cd stop");
  EXPECT_FALSE(Reports("Currently"));
  // Playing the track already playing keeps even its looping flag.
  Run("cd play 2");
  Run("cd loop 2");
  EXPECT_TRUE(Reports("Currently playing track 2"));
  Run("cd loop 3");
  EXPECT_TRUE(Reports("Currently looping track 3"));
}

TEST_F(CdAudio, EndOfTrackIsPolledAndLoops) {
  StartCd();
  Run("cd play 2");  // 1 s
  Poll(0.1, 15);
  EXPECT_FALSE(Reports("Currently")) << "the end of a track is noticed";

  Run("cd loop 2");
  Poll(0.1, 15);
  EXPECT_TRUE(Reports("Currently looping track 2"));
  Poll(0.1, 8);  // the restarted track is still playing on the drive
  EXPECT_TRUE(Reports("Currently looping track 2"));

  // Polls closer than a quarter second ask nothing.
  Run("cd stop");
  Run("cd play 2");
  Poll(1.2, 1);
  Poll(0.2, 1);
  EXPECT_FALSE(Reports("Currently"));
  Run("cd play 3");  // 2 s
  Poll(0.3, 1);
  Poll(1.6, 1);
  Poll(0.2, 1);  // ended, but only 0.2 s since the last poll: not yet noticed
  EXPECT_TRUE(Reports("Currently playing track 3"));
  Poll(0.1, 1);
  EXPECT_FALSE(Reports("Currently"));
}

TEST_F(CdAudio, MediaCheckPollsEveryFiveSeconds) {
  StartCd({"-cdmediacheck"});
  CDAudio_MediaChange();  // the new disc's one-shot change answer
  Run("cd play 2");
  Poll(0.5, 9);  // 4.5 s: no media check has run yet
  EXPECT_TRUE(Reports("Currently playing track 2"));
  Poll(0.5, 1);
  EXPECT_FALSE(Reports("Currently"));
}

TEST_F(CdAudio, BadTracksAreRefused) {
  StartCd();
  Run("developer 64");
  for (const char *track : {"200", "0", "5", "-1"}) {
    std::string printed = Printed(std::string("cd play ") + track);
    EXPECT_NE(std::string::npos, printed.find("CDAudio_Play: Bad track number")) << track;
    EXPECT_FALSE(Reports("Currently")) << track;
  }
  EXPECT_EQ("CDAudio_Play: Can not play data.", Printed("cd play 1"));
  EXPECT_FALSE(Reports("Currently"));
  EXPECT_EQ(1, CDAudio_Play(4, 0)) << "a good track still plays";
}

TEST_F(CdAudio, Remap) {
  StartCd();
  Run("cd remap 3 2");
  EXPECT_EQ("  1 -> 3", Printed("cd remap"));  // 2 -> 2 is the identity
  Run("cd remap 4 3");
  EXPECT_EQ("  1 -> 4\n  2 -> 3", Printed("cd remap"));
  Run("cd play 1");
  EXPECT_TRUE(Reports("Currently playing track 4"));
  Run("cd reset");
  EXPECT_EQ("", Printed("cd remap"));
}

TEST_F(CdAudio, VolumeIsClampedAndWrittenBack) {
  StartCd();
  struct Case {
    const char *set, *written;
    int volume;
  } cases[] = {{"1.5", "1", 255}, {"-0.2", "0", 0}, {"0.5", "0.5", 127}, {"300", "1", 255}};
  for (const Case &c : cases) {
    Run(std::string("bgmvolume ") + c.set);
    Poll(0.3);
    EXPECT_STREQ(c.written, Cvar_Lookup("bgmvolume")->text) << c.set;
    EXPECT_TRUE(Reports("Volume is " + std::to_string(c.volume) + "\n")) << c.set;
  }
  Run("bgmvolume 0");
  Run("cd play 2");
  CDAudio_Teardown();
  EXPECT_TRUE(Reports("Volume is 255\n"));
  EXPECT_FALSE(Reports("Currently"));
}
// What the drive plays reaches the host output: with no card, exactly the
// track file's frames from the play request on; a pause is silence and
// the resume goes on where it paused.
TEST_F(CdAudio, TracksAreHeardThroughTheHostOutput) {
  Setting("CDROM", CDROM_DIR);
  RecordedWav track2 = ReadWav(std::string(CDROM_DIR) + "/track02.wav");
  RecordedWav track3 = ReadWav(std::string(CDROM_DIR) + "/track03.wav");
  ASSERT_EQ(44100u, size_t(track2.Frames()));
  StartCd({"-nosound"});
  Run("cd play 2");
  Poll(0.25, 6);
  CDAudio_Teardown();
  RecordedWav w = Recorded();
  EXPECT_EQ(44100, w.rate);
  EXPECT_EQ(2, w.channels);
  EXPECT_EQ(16, w.bits);
  EXPECT_TRUE(w.data == track2.data) << w.Frames() << " frames";

  StartCd({"-nosound"});
  Run("cd play 3");
  Poll(0.25, 2);
  Run("cd pause");
  Poll(0.25, 2);
  Run("cd resume");
  Poll(0.25, 10);
  CDAudio_Teardown();
  w = Recorded();
  size_t p = 0;
  while (p < w.Frames() && p < track3.Frames() && w.At(p, 0) == track3.At(p, 0) &&
         w.At(p, 1) == track3.At(p, 1))
    p++;
  EXPECT_NEAR(22050.0, double(p), 2.0) << "half a second before the pause";
  for (size_t f = p + 10; f < p + 21000; f++) ASSERT_EQ(0, w.At(f, 0) | w.At(f, 1)) << f;
  // The resume follows half a second of silence with the next frame.
  size_t resumed = p + 22050;
  ASSERT_GE(w.Frames(), resumed + (track3.Frames() - p) - 100);
  size_t shift = 0;
  for (; shift < 200; shift++) {
    bool same = true;
    for (size_t i = 0; i < 2000 && same; i++)
      same = w.At(resumed - 100 + shift + i, 0) == track3.At(p + i, 0);
    if (same) break;
  }
  EXPECT_LT(shift, 200u) << "the track goes on where it paused";
}

// The music volume reaches the drive's channels; at 0 the drive is silent.
TEST_F(CdAudio, VolumeZeroIsSilence) {
  StartCd({"-nosound"});
  cdrom_clear_requests();
  Run("bgmvolume 0");
  Run("cd play 2");
  std::vector<std::vector<uint8_t>> controls;
  for (const cdrom_request &r : cdrom_requests())
    if (r.command == 12 && r.code == 3) controls.push_back(r.block);
  ASSERT_EQ(2u, controls.size());
  EXPECT_EQ((std::vector<uint8_t>{3, 0, 0, 1, 0, 2, 0, 3, 0}), controls[0]);
  EXPECT_EQ((std::vector<uint8_t>{3, 0, 0, 1, 0, 2, 0, 3, 0}), controls[1]);
  cdrom_clear_requests();
  Run("bgmvolume 1");
  Poll(0.3);
  controls.clear();
  for (const cdrom_request &r : cdrom_requests())
    if (r.command == 12 && r.code == 3) controls.push_back(r.block);
  ASSERT_EQ(2u, controls.size());
  EXPECT_EQ((std::vector<uint8_t>{3, 0, 0, 1, 0, 2, 0, 3, 0}), controls[0]);
  EXPECT_EQ((std::vector<uint8_t>{3, 0, 255, 1, 255, 2, 0, 3, 0}), controls[1]);
  Run("bgmvolume 0");
  Poll(0.3);
  Poll(0.25, 2);
  CDAudio_Teardown();
  RecordedWav w = Recorded();
  ASSERT_GT(w.Frames(), 44100u / 2);
  size_t loud = 0;
  for (size_t f = 0; f < w.Frames(); f++) loud += w.At(f, 0) != 0;
  EXPECT_LT(loud, 44100u * 3 / 10 + 50) << "only while bgmvolume was 1";
  EXPECT_GT(loud, 44100u / 10);
}

// With the card playing, the CD is mixed into the card's output format.
TEST_F(CdAudio, MixedIntoTheCardsOutput) {
  Setting("CDROM", CDROM_DIR);
  StartCd();
  ASSERT_NE(nullptr, shm);
  for (int i = 0; i < 6; i++) Frame();
  Run("cd play 5");
  // Each host frame reads the clock, which lets the drive play on.
  for (int i = 0; i < 60; i++) {
    Frame();
    Sys_Seconds();
  }
  Run("cd stop");
  for (int i = 0; i < 60; i++) {
    Frame();
    Sys_Seconds();
  }
  S_Teardown();
  RecordedWav w = Recorded();
  EXPECT_EQ(11025, w.rate);
  EXPECT_EQ(2, w.channels);
  EXPECT_EQ(16, w.bits);
  ASSERT_GT(w.Frames(), 11025u * 2);
  auto loud = [&](size_t from, size_t to) {
    size_t n = 0;
    for (size_t f = from; f < to; f++) n += w.At(f, 0) != 0;
    return n;
  };
  EXPECT_GT(loud(11025 / 10 + 200, 11025), 11025u / 2) << "the CD's tone while it plays";
  EXPECT_EQ(0u, loud(11025 * 3 / 2, w.Frames())) << "only the (silent) card after cd stop";
}

TEST_F(CdAudio, DriveFaults) {
  struct {
    const char *name;
    cdrom_hooks hooks;
    const char *printed;
    int result;
  } rows[] = {
      {"old extension", {true, false, 0, 0}, "CDAudio_Init: MSCDEX version 2.00 or later required.", -1},
      // Without the list the first drive is used.
      {"no drive list", {false, true, 0, 0},
       "CDAudio_Init: Couldn't get available CD drive letters\nCDAudio_Init: Using CD-ROM drive D:", 0},
  };
  for (auto &r : rows) {
    SCOPED_TRACE(r.name);
    cdrom_set_hooks(r.hooks);
    int result = 0;
    EXPECT_NE(std::string::npos, StartCd({}, &result).find(r.printed));
    EXPECT_EQ(r.result, result);
    CDAudio_Teardown();
    S_Teardown();
  }
  // A disc claiming 120 tracks is read up to 99; a bad track sends nothing.
  cdrom_set_hooks(cdrom_hooks{false, false, 0, 120});
  StartCd();
  Printed("cd info");
  cdrom_clear_requests();
  Run("cd play 200");
  for (const cdrom_request &q : cdrom_requests()) EXPECT_NE(132, q.command);
  // A request that fails leaves the next one answered.
  cdrom_set_hooks(cdrom_hooks{false, false, 0x0C, 0});
  Run("cd play 2");
  Run("cd stop");
  Run("cd play 3");
  EXPECT_TRUE(Reports("Currently playing track 3"));
}

}  // namespace
