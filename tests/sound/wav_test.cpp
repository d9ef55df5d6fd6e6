// WAV files through the loader: conversions to the output rate and width,
// loop points, and every malformed form, after each of which sound still
// works.
#include <cmath>

#include "sound/sound_env.h"

namespace {
// Builds WAV files in memory, runs them through the sound loader and checks the resulting cache:
// its length, loop start, rate and sample values. Load writes the file where the loader finds it
// by name and gives null when it is refused; Value then reads a sample of either width as a signed
// integer. The output rate in shm->speed and the loadas8bit variable are shared state that the
// conversion test sets before each Load.
class WavLoading : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    Start({"-simsound"});
  }
  sound_cache *Load(const std::string &name, const toolkit::Bytes &file) {
    Write("sound/" + name, file);
    sfx_t *sfx = S_FindName(name.c_str());
    return sfx ? S_FetchSample(sfx) : nullptr;
  }
  static int Value(sound_cache *sc, int i) {
    uint8_t *d = S_CacheSamples(sc);
    // Two-byte samples are joined low byte first and narrowed to int16_t to recover the sign:
    // bytes FE FF give 0xFFFE, which is -2.
    return sc->width == 1 ? int(int8_t(d[i])) : int(int16_t(d[2 * i] | d[2 * i + 1] << 8));
  }
  static void ExpectSoundStillPlays() {
    // Frees the dynamic channels first, so that a sound found on the first of them can only be the
    // one started here.
    S_CancelAllSounds(0);
    S_LocalSound("misc/menu1.wav");
    EXPECT_NE(nullptr, snd_channels[NUM_AMBIENTS].sfx);
  }
};

WavSpec Ramp16(int n, int rate, int channels = 1) {
  WavSpec s;
  s.rate = rate;
  s.bits = 16;
  s.channels = channels;
  // In stereo, frame k holds 2k on the left and -(2k + 1) on the right. The expected 2 * i thus
  // proves that the left channel is kept; averaging both would give values near zero.
  for (int i = 0; i < n * channels; i++) s.values.push_back(channels == 2 && i % 2 ? -i : i);
  return s;
}

TEST_F(WavLoading, ConvertsToTheOutput) {
  struct row {
    const char *name;
    WavSpec spec;
    int speed;
    const char *as8bit;
    int length, loop_start;
    int (*expected)(int i);
  };
  // Halving the rate keeps every second sample, so 3000 samples become 1500 and the cue moves from
  // 1000 to 500.
  WavSpec cue1000 = Ramp16(3000, 22050);
  cue1000.cue = 1000;
  WavSpec cue_only = Ramp8(300);
  cue_only.cue = 100;
  WavSpec cue_mark = Ramp8(300);
  cue_mark.cue = 100;
  // The mark counts samples from the cue, so the sound ends at 100 + 50 = 150 although the file
  // holds 300.
  cue_mark.mark = 50;
  WavSpec odd = Ramp8(301);  // an odd data chunk, and an odd chunk and a LIST before it
  odd.before_data = {{"LIST", toolkit::Bytes{'I', 'N', 'F', 'O', 'x'}}, {"junk", toolkit::Bytes(3, 7)}};
  // The two theme.wav rows have the same samples and no cue; only the one under music/ is expected
  // to loop from 0.
  row rows[] = {
      {"down.wav", cue1000, 11025, "0", 1500, 500, [](int i) { return 2 * i; }},
      {"up.wav", Ramp16(100, 11025), 22050, "0", 200, -1, [](int i) { return i / 2; }},
      {"stereo.wav", Ramp16(100, 11025, 2), 11025, "0", 100, -1, [](int i) { return 2 * i; }},
      {"as8.wav", Ramp16(3000, 11025), 11025, "1", 3000, -1, [](int i) { return i >> 8; }},
      {"eight.wav", Ramp8(256), 11025, "0", 256, -1, [](int i) { return i - 128; }},
      {"cue.wav", cue_only, 11025, "0", 300, 100, [](int i) { return (i & 0xFF) - 128; }},
      {"mark.wav", cue_mark, 11025, "0", 150, 100, [](int i) { return (i & 0xFF) - 128; }},
      {"odd.wav", odd, 11025, "0", 301, -1, [](int i) { return (i & 0xFF) - 128; }},
      {"music/theme.wav", Ramp8(200), 11025, "0", 200, 0, [](int i) { return i - 128; }},
      {"misc/theme.wav", Ramp8(200), 11025, "0", 200, -1, [](int i) { return i - 128; }},
  };
  for (row &r : rows) {
    SCOPED_TRACE(r.name);
    shm->speed = r.speed;
    Cvar_Assign("loadas8bit", r.as8bit);
    sound_cache *sc = Load(r.name, toolkit::WriteWav(r.spec));
    ASSERT_NE(nullptr, sc);
    EXPECT_EQ(r.length, sc->length);
    EXPECT_EQ(r.loop_start, sc->loop_start);
    EXPECT_EQ(r.speed, sc->rate);
    for (int i = 0; i < sc->length; i++) ASSERT_EQ(r.expected(i), Value(sc, i)) << i;
  }
  // 11025 Hz at 48000: the 24.8 step truncates, so the input is not used
  // up to its end.
  shm->speed = 48000;
  Cvar_Assign("loadas8bit", "0");
  sound_cache *sc = Load("odd_rate.wav", toolkit::WriteWav(Ramp16(1000, 11025)));
  ASSERT_NE(nullptr, sc);
  // The step is 0.2296875, so the length is int(4353.7) = 4353. In 24.8 form it is 58.8, cut to
  // 58, and the last output sample reads input 4352 * 58 >> 8 = 986, short of 999.
  float step = 11025.0f / 48000.0f;
  EXPECT_EQ(int(1000 / step), sc->length);
  for (int k = 0; k < sc->length; k++) ASSERT_EQ((k * 58) >> 8, Value(sc, k));
  EXPECT_LT((sc->length - 1) * 58 >> 8, 999);
}

TEST_F(WavLoading, MalformedFilesAreRefusedWithAMessage) {
  auto with = [](auto change) {
    WavSpec s = Ramp8(100);
    change(s);
    return toolkit::WriteWav(s);
  };
  toolkit::Bytes ten(toolkit::WriteWav(Ramp8(100)));
  // Ten bytes end inside the 12-byte RIFF header, after the first two letters of WAVE.
  ten.resize(10);
  // At 22050 output, rate1.wav would need 100000 * 22050 = 2205000000 samples, more than a signed
  // 32-bit int holds. In cue_end.wav the cue equals the length of 100, which leaves nothing to
  // loop, while mark.wav asks for an end at 210.
  struct {
    const char *name;
    toolkit::Bytes file;
    const char *message;  // null: it plays
  } rows[] = {
      {"ten.wav", ten, "Missing RIFF/WAVE chunks"},
      {"fmt4.wav", with([](WavSpec &s) { s.fmt_length = 4; }), "Missing fmt chunk"},
      {"float.wav", with([](WavSpec &s) { s.format = 3; }), "Microsoft PCM format only"},
      {"four.wav", with([](WavSpec &s) { s.bits = 4; }), "four.wav is not 8 or 16 bit"},
      {"rate0.wav", with([](WavSpec &s) { s.rate = 0; }), "rate0.wav has a bad sample rate 0"},
      {"rate1.wav", with([](WavSpec &s) { s.rate = 1; s.values.assign(100000, 1); }),
       "rate1.wav is too long to convert"},
      {"fast.wav", with([](WavSpec &s) { s.rate = 1970040694; s.channels = 2; }),
       "fast.wav has a bad sample rate 1970040694"},
      {"three.wav", with([](WavSpec &s) { s.channels = 3; s.values.resize(99); }),
       "three.wav has an invalid number of channels"},
      {"long.wav", with([](WavSpec &s) { s.data_length_field = 0x7FFFFFFF; }), nullptr},
      {"neg.wav", with([](WavSpec &s) { s.before_data = {{"junk", {1, 2}, 0xFFFFFFFF}}; }),
       "Missing data chunk"},
      {"mark.wav", with([](WavSpec &s) { s.cue = 10; s.mark = 200; }),
       "Sound mark.wav has a bad loop length"},
      {"cue.wav", with([](WavSpec &s) { s.cue = 0x80000000; }), "Sound cue.wav has a bad loop length"},
      {"cue_end.wav", with([](WavSpec &s) { s.cue = 100; }), "Sound cue_end.wav has a bad loop length"},
      {"empty.wav", with([](WavSpec &s) { s.values.clear(); }), "Sound empty.wav has no samples"},
      {"music/empty.wav", with([](WavSpec &s) { s.values.clear(); }),
       "Sound music/empty.wav has no samples"},
  };
  for (auto &r : rows) {
    SCOPED_TRACE(r.name);
    // Made anew for each row and before Load, so the text searched holds this row's message and
    // none from earlier rows.
    ConsoleCapture out;
    sound_cache *sc = Load(r.name, r.file);
    if (r.message) {
      EXPECT_EQ(nullptr, sc);
      EXPECT_NE(std::string::npos, out.Text().find(r.message)) << out.Text();
    } else {
      ASSERT_NE(nullptr, sc);
      EXPECT_EQ(100 * 2, sc->length);  // what the file holds, at 22050
    }
    ExpectSoundStillPlays();
  }
}

TEST_F(WavLoading, RoundingCannotPutTheLoopOnTheEnd) {
  // 3 samples at step 2 give length 1 with the loop at 1.
  WavSpec s = Ramp16(3, 44100);
  s.cue = 2;
  sound_cache *sc = Load("three.wav", toolkit::WriteWav(s));
  ASSERT_NE(nullptr, sc);
  EXPECT_EQ(1, sc->length);
  // A loop start equal to the length would leave no sample to repeat, so it has to come back to 0.
  EXPECT_EQ(0, sc->loop_start);
}
}  // namespace
