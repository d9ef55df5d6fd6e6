// Background music from Ogg Vorbis and WAV files: what the card plays
// against the files decoded independently, the phases, broken files, the
// commands and the listing.
#include <tremor/ivorbisfile.h>

#include <algorithm>

#include "sound/snd_music.h"
#include "sound/sound_env.h"

namespace {
using toolkit::Bytes;

Bytes FixtureBytes(const std::string &name) {
  return toolkit::ReadFile(std::filesystem::path(MUSIC_FIXTURES_DIR) / name);
}

// A fixture decoded by the same library, as interleaved 16-bit samples.
std::vector<int16_t> Decode(const std::string &name) {
  std::vector<int16_t> out;
  FILE *f = std::fopen((std::string(MUSIC_FIXTURES_DIR) + "/" + name).c_str(), "rb");
  if (!f) return out;
  OggVorbis_File vf;
  // On failure the file still belongs to the caller and has to be closed here; after a successful
  // open, ov_clear does it.
  if (ov_open(f, &vf, nullptr, 0) < 0) {
    std::fclose(f);
    return out;
  }
  char buffer[4096];
  int bitstream = 0;
  long got;
  // OV_HOLE is a negative code for a gap in the data: the inner loop then adds nothing and reading
  // goes on. Zero, the end, or another error stops it. Each pair of bytes is joined low byte
  // first, with the low one masked so that its sign cannot spill into the high one.
  while ((got = ov_read(&vf, buffer, sizeof buffer, &bitstream)) > 0 || got == OV_HOLE)
    for (long i = 0; i + 1 < got; i += 2) out.push_back(int16_t((buffer[i] & 0xFF) | buffer[i + 1] << 8));
  ov_clear(&vf);  // closes the file
  return out;
}

// The console's text without its line breaks (long lines wrap).
// The console's text without blanks and line breaks (long lines wrap).
std::string Flat(std::string t) {
  t.erase(std::remove_if(t.begin(), t.end(), [](char c) { return c == ' ' || c == '\n'; }), t.end());
  return t;
}
std::string Flat(const ConsoleCapture &c) { return Flat(c.Text()); }
// Both texts are flattened, so a message matches wherever the console wrapped it.
bool Said(const ConsoleCapture &c, const std::string &text) {
  return Flat(c).find(Flat(text)) != std::string::npos;
}

class Music : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    // The valid and the broken files together make eight, the number that the search after
    // ogg_restart must report.
    for (const char *f : {"town.ogg", "11.ogg", "mono.ogg", "bad.ogg", "three.ogg", "headers.ogg",
                          "cuthead.ogg", "cut.ogg"})
      Write(std::string("music/") + f, FixtureBytes(f));
  }
  // The card at 22050 Hz, 16-bit stereo; effects silent.
  void StartMusic(std::vector<std::string> args = {}) {
    // The output runs at the rate the tracks are compared at, so their samples can be checked one
    // for one without resampling.
    args.insert(args.end(), {"-sspeed", "22050"});
    Start(args);
    Cvar_Declare("cl_ogg_music", "1", 0);
    Cvar_Declare("cl_wav_music", "1", 0);
    Cvar_Assign("volume", "0");
  }
  // A frame of 1/60 s is 22050 / 60 = 367.5 output frames, so 360 calls cover 132300. A test has
  // to run enough of them for the passes it compares.
  void Frames(int n) {
    for (int i = 0; i < n; i++) Frame();
  }
  // The recorded stereo samples from the first non-zero one on.
  std::vector<int16_t> Heard() {
    // Recorded() closes the audio output before it reads the file, so this comes after the last
    // frame of a test.
    RecordedWav w = Recorded();
    std::vector<int16_t> out;
    for (size_t i = 0; i < w.data.size() / 2; i++) out.push_back(int16_t(w.At(i / 2, int(i % 2))));
    auto first = std::find_if(out.begin(), out.end(), [](int16_t v) { return v != 0; });
    // The cut is rounded down to an even index to keep left and right paired: a first sound at
    // index 7 cuts at 6. A silent recording becomes empty.
    out.erase(out.begin(), first - (first - out.begin()) % 2);
    return out;
  }
  // Trims the expected samples exactly as Heard() trims the recording, so that a file opening with
  // silence still lines up.
  static std::vector<int16_t> FromFirstSound(std::vector<int16_t> v) {
    auto first = std::find_if(v.begin(), v.end(), [](int16_t s) { return s != 0; });
    v.erase(v.begin(), first - (first - v.begin()) % 2);
    return v;
  }
  // The recording may run on after the wanted samples. The loop measures the common prefix, so a
  // mismatch is reported once, at its first sample, and not for each sample after it.
  static void ExpectStartsWith(const std::vector<int16_t> &heard, const std::vector<int16_t> &want) {
    ASSERT_GE(heard.size(), want.size());
    size_t differ = 0;
    while (differ < want.size() && heard[differ] == want[differ]) differ++;
    EXPECT_EQ(want.size(), differ) << "first difference at sample " << differ << ": heard "
                                   << (differ < heard.size() ? heard[differ] : 0) << ", "
                                   << heard[differ + 1] << " want " << want[differ] << ", "
                                   << want[differ + 1];
  }
};

TEST_F(Music, OggPhasesIntroLoopThenAmbient) {
  StartMusic();
  Cvar_Assign("ogg_loopcount", "5");
  Run("ogg play town");
  Frames(60 * 6);
  std::vector<int16_t> town = Decode("town.ogg"), ambient = Decode("11.ogg");
  ASSERT_FALSE(town.empty());
  std::vector<int16_t> want;
  // One pass as the intro and five as the loop make six; after that the ambient track repeats.
  for (int i = 0; i < 6; i++) want.insert(want.end(), town.begin(), town.end());
  for (int i = 0; i < 3; i++) want.insert(want.end(), ambient.begin(), ambient.end());
  ExpectStartsWith(Heard(), FromFirstSound(want));
}

TEST_F(Music, OggLoopCountBelowOneRepeatsTheLoop) {
  StartMusic();
  Cvar_Assign("ogg_loopcount", "0");
  Run("ogg play town");
  Frames(60 * 6);
  std::vector<int16_t> town = Decode("town.ogg"), want;
  // With a count of 0 the Ogg module stays on the loop, so nine passes in a row are town and
  // 11.ogg is not reached. The WAV module treats 0 differently, see WavPhasesAndBrokenFiles.
  for (int i = 0; i < 9; i++) want.insert(want.end(), town.begin(), town.end());
  ExpectStartsWith(Heard(), FromFirstSound(want));
}

TEST_F(Music, MissingAmbientKeepsTheLoopPlaying) {
  StartMusic();
  Cvar_Assign("ogg_loopcount", "1");
  Cvar_Assign("ogg_ambient_track", "none");
  ConsoleCapture out;
  Run("ogg play town");
  Frames(60 * 3);
  EXPECT_TRUE(Said(out, "S_OpenBackgroundTrack: couldn't find music/none.ogg")) << out.Text();
  EXPECT_EQ(MUSIC_PLAYING, snd_ogg_module.state);
  std::vector<int16_t> town = Decode("town.ogg"), want;
  // The intro and the single loop pass end after two; the third and fourth show that the loop went
  // on when the ambient file failed to open.
  for (int i = 0; i < 4; i++) want.insert(want.end(), town.begin(), town.end());
  ExpectStartsWith(Heard(), FromFirstSound(want));
}

TEST_F(Music, OggStopPauseAndVolume) {
  StartMusic();
  Run("ogg play mono");
  Frames(10);
  Cvar_Assign("s_musicvolume", "0");
  // Taken after the volume change with no frame in between, so any later advance comes from the
  // silent frames.
  int32_t ring = snd_ring_end;
  Frames(10);
  EXPECT_EQ(ring, snd_ring_end);  // the ring stops advancing
  Cvar_Assign("s_musicvolume", "1");
  Frames(10);
  EXPECT_GT(snd_ring_end, ring);
  Run("ogg stop");
  EXPECT_EQ(MUSIC_STOPPED, snd_ogg_module.state);
  EXPECT_EQ(nullptr, snd_ogg_module.stream.file);
  Frames(60);  // what the ring held plays out
  RecordedWav w = Recorded();
  // Guards the subtraction below, which would wrap around for a recording shorter than 600 frames.
  ASSERT_GT(w.Frames(), 600u);
  for (size_t f = w.Frames() - 600; f < w.Frames(); f++) ASSERT_EQ(0, w.At(f, 0)) << f;
}

TEST_F(Music, BrokenOggFilesStopTheMusicWithAMessage) {
  StartMusic();
  struct {
    const char *track, *message;
  } rows[] = {
      {"bad", "S_OpenBackgroundTrack: couldn't open OGG stream (music/bad.ogg)"},
      {"three", "S_OpenBackgroundTrack: only mono and stereo OGG files supported (music/three.ogg)"},
      {"cuthead", "S_OpenBackgroundTrack: couldn't open OGG stream (music/cuthead.ogg)"},
      {"headers", "music/headers.ogg"},
      {"nothere", "S_OpenBackgroundTrack: couldn't find music/nothere.ogg"},
  };
  for (auto &r : rows) {
    SCOPED_TRACE(r.track);
    ConsoleCapture out;
    Run(std::string("ogg play ") + r.track);
    // The frames come before the checks so that a file that opens but fails while it is read is
    // caught too.
    Frames(3);
    EXPECT_TRUE(Said(out, r.message)) << out.Text();
    EXPECT_EQ(MUSIC_STOPPED, snd_ogg_module.state);
    // A valid track plays afterwards.
    Run("ogg play mono");
    // Playing a good track shows that the failure left the module usable.
    Frames(3);
    EXPECT_EQ(MUSIC_PLAYING, snd_ogg_module.state);
    Run("ogg stop");
  }
}

TEST_F(Music, HeadersOnlyLoopFileHalts) {
  StartMusic();
  ConsoleCapture out;
  // Called directly because intro and loop must be different files here: mono plays out first,
  // then the loop file opens but holds no audio. The module has to halt there instead of rewinding
  // it forever.
  S_PlayOggTrack("music/mono.ogg", "music/headers.ogg");
  Frames(120);
  EXPECT_EQ(MUSIC_STOPPED, snd_ogg_module.state);
  EXPECT_TRUE(Said(out, "music/headers.ogg")) << out.Text();
}

TEST_F(Music, OggCutInsideItsAudioPlaysWhatItHasAndLoops) {
  StartMusic();
  ConsoleCapture out;
  Cvar_Assign("ogg_loopcount", "0");
  Run("ogg play cut");
  Frames(60 * 3);
  EXPECT_EQ(MUSIC_PLAYING, snd_ogg_module.state);
  // Running into the cut counts as a normal end of the track, so nothing may be printed.
  EXPECT_EQ("", Flat(out));
  std::vector<int16_t> cut = Decode("cut.ogg"), want;
  ASSERT_FALSE(cut.empty());
  // The second pass shows that the file starts over after the cut.
  for (int i = 0; i < 2; i++) want.insert(want.end(), cut.begin(), cut.end());
  ExpectStartsWith(Heard(), FromFirstSound(want));
}

TEST_F(Music, OggCommands) {
  StartMusic();
  ConsoleCapture out;
  // Pausing with nothing playing must not turn the stopped state into a paused one.
  Run("ogg pause");
  EXPECT_EQ(MUSIC_STOPPED, snd_ogg_module.state);
  Run("ogg status");
  EXPECT_TRUE(Said(out, "Stopped.")) << out.Text();
  Run("ogg play town");
  Frames(30);
  ConsoleCapture status;
  Run("ogg status");
  EXPECT_TRUE(Said(status, "Playing file music/town.ogg at ")) << status.Text();
  Run("ogg pause");
  EXPECT_EQ(MUSIC_PAUSED, snd_ogg_module.state);
  int32_t ring = snd_ring_end;
  Frames(5);
  EXPECT_EQ(ring, snd_ring_end);
  Run("ogg resume");
  EXPECT_EQ(MUSIC_PLAYING, snd_ogg_module.state);
  // Both modules share the check: a name that climbs up with .. or begins with a slash or a
  // backslash is refused.
  for (const char *bad : {"ogg play ../x", "wav play /x", "wav play \\x"}) {
    ConsoleCapture refused;
    Run(bad);
    EXPECT_TRUE(Said(refused, "Relative pathnames are not allowed.")) << bad;
  }
  EXPECT_EQ(MUSIC_PLAYING, snd_ogg_module.state);  // a refused name changes nothing
  ConsoleCapture usage;
  // Three ways to get the usage text: no subcommand, an unknown one, and play without a track.
  Run("ogg");
  Run("ogg jump");
  Run("wav play");
  EXPECT_TRUE(Said(usage, "Usage: ogg {play | pause | resume | stop | status | list}")) << usage.Text();
  EXPECT_TRUE(Said(usage, "Usage: wav play {track}")) << usage.Text();
  ConsoleCapture restart;
  Run("ogg_restart");
  EXPECT_TRUE(Said(restart, "Searching for Ogg Vorbis files...")) << restart.Text();
  // The search goes by name and does not open the files, so the broken ones count as well.
  EXPECT_TRUE(Said(restart, "8 Ogg Vorbis files found.")) << restart.Text();
  EXPECT_EQ(MUSIC_STOPPED, snd_ogg_module.state);
  Run("ogg play mono");
  EXPECT_EQ(MUSIC_PLAYING, snd_ogg_module.state);
}

TEST_F(Music, ListingDedupesNamesAndRepeatedDirectories) {
  // The same name in a second game directory, in another case.
  Write("../extra/music/TOWN.ogg", FixtureBytes("town.ogg"));
  // Only this name is new: 8 + 1 = 9, with TOWN.ogg folded into town.ogg.
  Write("../extra/music/only.ogg", FixtureBytes("town.ogg"));
  StartMusic({"-game", "extra"});
  ConsoleCapture out;
  Run("ogg list");
  std::string text = Flat(out);
  size_t first = text.find("town.ogg");
  ASSERT_NE(std::string::npos, first) << out.Text();
  // This finds a second lower-case entry; one listed as TOWN.ogg would show in the count of 9
  // below.
  EXPECT_EQ(std::string::npos, text.find("town.ogg", first + 1)) << out.Text();
  EXPECT_TRUE(Said(out, "9 Ogg Vorbis files.")) << out.Text();
  ConsoleCapture none;
  Run("wav list");
  EXPECT_TRUE(Said(none, "No WAV files to list.")) << none.Text();
}

// --- the WAV module ---

WavSpec Stereo16(int frames, int rate = 22050) {
  WavSpec s;
  s.rate = rate;
  s.bits = 16;
  s.channels = 2;
  for (int i = 0; i < frames; i++) {
    // Left runs from -9999 to 10000 and right from -18000 to -1, so swapped sides would show. The
    // first frame is not silent, which is why the WAV tests compare without FromFirstSound.
    s.values.push_back((i * 37) % 20000 - 10000 + 1);
    s.values.push_back(-((i * 53) % 18000) - 1);
  }
  return s;
}

TEST_F(Music, WavPlaysBitExactAndSkipsChunks) {
  WavSpec s = Stereo16(3000);
  // The second chunk has an odd length of 7. RIFF pads such a chunk to an even size, so the reader
  // has to step over 8 bytes to find the next header.
  s.before_data = {{"LIST", Bytes(10, 'x')}, {"odd ", Bytes(7, 'y')}};
  Bytes file = toolkit::WriteWav(s);
  // A trailing chunk after the data is not played.
  Bytes trailer(64, 0x7F);
  toolkit::PutBytes(file, "id3 ");
  toolkit::PutLE32(file, 64);
  // Played as sound, these bytes would be samples of 0x7F7F = 32639, well outside the range of
  // Stereo16, and break the comparison.
  file.insert(file.end(), trailer.begin(), trailer.end());
  Write("music/x.wav", file);
  StartMusic();
  Cvar_Assign("wav_loopcount", "0");
  // The ambient track is the same file, so the expected samples stay plain repeats whichever phase
  // is playing.
  Cvar_Assign("wav_ambient_track", "x");
  Run("wav play x");
  Frames(40);
  std::vector<int16_t> want;
  for (int i = 0; i < 3; i++)
    for (int v : s.values) want.push_back(int16_t(v));
  ExpectStartsWith(Heard(), want);
}

// A track of a few frames as loop and ambient file plays on as long as
// the others, each step taking up again where the last one stopped.
TEST_F(Music, WavOfAFewFramesPlaysOn) {
  WavSpec s = Stereo16(3);
  Write("music/few.wav", toolkit::WriteWav(s));
  StartMusic();
  Cvar_Assign("wav_loopcount", "0");
  Cvar_Assign("wav_ambient_track", "few");
  Run("wav play few");
  Frames(40);
  EXPECT_EQ(MUSIC_PLAYING, snd_wav_module.state);
  std::vector<int16_t> want;
  // 200 passes of 3 frames are 600 output frames, more than a single host frame's 367.5, so the
  // track restarts many times within one step.
  for (int i = 0; i < 200; i++)
    for (int v : s.values) want.push_back(int16_t(v));
  ExpectStartsWith(Heard(), want);
}

TEST_F(Music, WavEightBitThroughTheEightBitCard) {
  WavSpec s;
  s.rate = 22050;
  s.channels = 2;
  // Values run from 1 to 255 and start at 1. The search for the first sound below skips 0x80 and 0
  // as silence, so the first value must be neither.
  for (int i = 0; i < 2000; i++) s.values.push_back(1 + (i * 7) % 255);
  WriteSound("../music/u8.wav", s);
  // Set before StartMusic, since Start() configures the card from the settings.
  Setting("SB_VERSION", "3.02");
  StartMusic();
  ASSERT_EQ(8, shm->samplebits);
  Run("wav play u8");
  Frames(20);
  RecordedWav w = Recorded();
  ASSERT_EQ(8, w.bits);
  size_t first = 0;
  while (first < w.data.size() && (w.data[first] == 0x80 || w.data[first] == 0)) first++;
  // Keeps the comparison inside the recorded data.
  ASSERT_LT(first + s.values.size(), w.data.size());
  for (size_t i = 0; i < s.values.size(); i++)
    ASSERT_EQ(s.values[i], w.data[first + i]) << i;
}

TEST_F(Music, WavPhasesAndBrokenFiles) {
  WavSpec one = Stereo16(500);
  Write("music/a.wav", toolkit::WriteWav(one));
  // No test line sets wav_ambient_track here, so this file is found under the default name.
  Write("music/track11.wav", toolkit::WriteWav(Stereo16(300)));
  WavSpec past = Stereo16(100);
  // The header claims 100000 bytes where 100 stereo 16-bit frames take only 400.
  past.data_length_field = 100000;
  Write("music/past.wav", toolkit::WriteWav(past));
  WavSpec deep = Stereo16(100);
  deep.bits = 24;
  Write("music/deep.wav", toolkit::WriteWav(deep));
  WavSpec empty = Stereo16(0);
  Write("music/empty.wav", toolkit::WriteWav(empty));
  WavSpec negative = Stereo16(10);
  // Read as a signed 32-bit number, this length is negative. The search for chunks has to stop
  // there, so the data chunk behind it is reported missing.
  negative.before_data = {{"junk", Bytes(4, 0), 0x80000000}};
  Write("music/negative.wav", toolkit::WriteWav(negative));
  WavSpec shortfmt = Stereo16(10);
  // A PCM format chunk takes 16 bytes; a shorter one is treated as if there were none.
  shortfmt.fmt_length = 14;
  Write("music/shortfmt.wav", toolkit::WriteWav(shortfmt));
  Write("music/fast.wav", toolkit::WriteWav(Stereo16(10, 318000000)));
  StartMusic();
  struct {
    const char *track;
    std::vector<const char *> messages;
  } rows[] = {
      {"past", {"music/past.wav data size mismatch"}},
      {"deep", {"music/deep.wav is not 8 or 16 bit"}},
      {"empty", {"music/empty.wav has zero samples"}},
      {"negative", {"WAV: Negative chunk length", "music/negative.wav is missing data chunk"}},
      {"shortfmt", {"music/shortfmt.wav is missing fmt chunk"}},
      {"fast", {"Unsupported sample rate 318000000 in music/fast.wav"}},
      {"gone", {"Couldn't find music/gone.wav"}},
  };
  for (auto &r : rows) {
    SCOPED_TRACE(r.track);
    ConsoleCapture out;
    Run(std::string("wav play ") + r.track);
    for (const char *m : r.messages) EXPECT_TRUE(Said(out, m)) << out.Text();
    // No frame has run since the command, so these files are rejected while being opened and not
    // later during playback.
    EXPECT_EQ(MUSIC_STOPPED, snd_wav_module.state);
  }
  // wav_loopcount 0: the ambient track follows the first play of the loop.
  Cvar_Assign("wav_loopcount", "0");
  Run("wav play a");
  Frames(30);
  ConsoleCapture status;
  Run("wav status");
  EXPECT_TRUE(Said(status, "Playing file music/track11.wav.")) << status.Text();
  std::vector<int16_t> want;
  // The intro and one pass of the loop make two, 1000 frames, before the ambient track takes over.
  for (int pass = 0; pass < 2; pass++)
    for (int v : one.values) want.push_back(int16_t(v));
  // Stereo16 gives the same values for the same length, so this repeats the contents of
  // track11.wav.
  WavSpec ambient = Stereo16(300);
  for (int pass = 0; pass < 3; pass++)
    for (int v : ambient.values) want.push_back(int16_t(v));
  ExpectStartsWith(Heard(), want);
}
}  // namespace
