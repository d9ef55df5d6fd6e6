// The Sound Blaster driver on the stand-in's card: BLASTER, the DSP and
// 8237 programming read back from the port trace, the play position, what
// the card played (recorded as a WAV file) against the mixer's formulas,
// and the output's life cycle.
#include <algorithm>

#include "sound/sound_env.h"

namespace {
// Each test writes any fixture sounds, starts the host's sound on a simulated card and advances
// time by calling Frame. The results are then read from the shared sound state, the console, the
// port trace or the recording. Environment settings must be in place before the start, because the
// start-up picks the card and its DMA channel from them. A recording is read only after
// S_Teardown, and the port trace is cleared between phases so that one start's writes don't mix
// with another's.
const float kOrigin[3] = {0, 0, 0};

// StartCard sets the environment before it calls Start, and a null blaster removes the variable
// instead of leaving an earlier value. Writes and DspBytes turn the port trace into text in trace
// order, so a failed comparison prints readable port programming.
class Blaster : public SoundTest {
 protected:
  // The card's version and BLASTER, then the host's sound start-up.
  void StartCard(const char *version, const char *blaster, std::vector<std::string> args = {}) {
    Setting("SB_VERSION", version);
    if (blaster)
      setenv("BLASTER", blaster, 1);
    else
      unsetenv("BLASTER");
    Start(args);
  }
  // Writes of the trace as "port<-value" texts, from the first write to
  // one of the ports.
  static std::vector<std::string> Writes(std::initializer_list<uint16_t> ports) {
    std::vector<std::string> out;
    for (const port_access &a : pc_port_trace()) {
      if (!a.write || std::find(ports.begin(), ports.end(), a.port) == ports.end()) continue;
      char text[32];
      std::snprintf(text, sizeof text, "%02X<-%02X", a.port, a.value);
      out.push_back(text);
    }
    return out;
  }
  // Port base + 0Ch takes both DSP commands and their arguments, so the result is one flat byte
  // sequence: a command is told from an argument only by its place.
  static std::vector<std::string> DspBytes(uint16_t base = 0x220) {
    std::vector<std::string> out;
    for (const port_access &a : pc_port_trace())
      if (a.write && a.port == base + 0xC) {
        char text[8];
        std::snprintf(text, sizeof text, "%02X", a.value);
        out.push_back(text);
      }
    return out;
  }
};

// The rows pair a BLASTER text with a DSP version and follow the choice between them. H5 gives 16
// bits on channel 5, but -dsp 3 on the same card falls back to 8 bits on D1. H12 is ignored on
// version 2, which has no use for a high channel, and fatal on version 4.
TEST_F(Blaster, ReadsBlasterAndTheDsp) {
  struct {
    const char *blaster, *version;
    std::vector<std::string> args;
    const char *message;  // printed; with a card: nullptr for none expected
    // Zero channels marks a row whose start must fail; its bits are then not looked at.
    int channels, bits, dma;
  } rows[] = {
      {"A220 I5 D1 T3", "2.01", {}, "Version 2 SB startup", 1, 8, 1},
      {"a220 i7 d1 h5", "4.05", {}, "Using DMA channel 5", 2, 16, 5},
      {"a220 i7 d1 h5", "4.05", {"-dsp", "3"}, "Using DMA channel 1", 2, 8, 1},
      {"A220 I5 D1 H12", "2.01", {}, "Using DMA channel 1", 1, 8, 1},
      {"A220 I5 D1", "4.05", {"-dsp", "5"}, "-dsp parameter can only be 2, 3, or 4", 2, 16, 1},
      {"A220 I5 D1", "3.02", {"-dsp", "4"}, "Can't -dsp 4 on v3 hardware", 2, 8, 1},
      {"A220 I5", "4.05", {}, "The BLASTER environment variable is not set,", 0, 0, 0},
      {"A220 I5 D9", "2.01", {}, "Sound Blaster support is disabled.", 0, 0, 0},
      {"A220 I5 D1 H12", "4.05", {}, "Sound Blaster support is disabled.", 0, 0, 0},
      {"A240 I5 D1", "4.05", {}, "Could not reset SB", 0, 0, 0},
      {"A220 I5 D1", "1.05", {}, "Sound blaster must be at least v2.0", 0, 0, 0},
  };
  for (auto &r : rows) {
    SCOPED_TRACE(std::string(r.blaster) + " " + r.version);
    ConsoleCapture out;
    StartCard(r.version, r.blaster, r.args);
    EXPECT_NE(std::string::npos, out.Text().find(r.message)) << out.Text();
    if (r.channels) {
      ASSERT_EQ(SND_DRIVER_BLASTER, SNDDMA_Kind());
      EXPECT_EQ(r.channels, shm->channels);
      EXPECT_EQ(r.bits, shm->samplebits);
      EXPECT_EQ(11025, shm->speed);
      // The buffer is 0x4000 bytes in both formats, and samples counts single values, not stereo
      // pairs: 16384 at 8 bits, 8192 at 16.
      EXPECT_EQ(0x4000 / (r.bits / 8), shm->samples);
    } else {
      EXPECT_EQ(nullptr, shm);
      EXPECT_NE(std::string::npos, out.Text().find("S_Startup: SNDDMA_Init failed.")) << out.Text();
    }
    S_Teardown();
  }
}

TEST_F(Blaster, ProgramsTheCardForEachVersion) {
  pc_trace_writes_only(true);
  pc_clear_port_trace();
  StartCard("2.01", "A220 I5 D1");
  // The 8237 takes the address in parts: bits 16 and up go to the page register, the lower 16 bits
  // to port 02 as low byte, then high byte.
  uint32_t linear = dos_linearaddr(shm->buffer);
  char page[16], low[16], high[16];
  std::snprintf(page, sizeof page, "83<-%02X", linear >> 16);
  std::snprintf(low, sizeof low, "02<-%02X", linear & 0xFF);
  std::snprintf(high, sizeof high, "02<-%02X", (linear >> 8) & 0xFF);
  // Order matters here: channel 1 is masked (05) while it is programmed and unmasked (01) last. A
  // write to 0C resets the byte flip-flop, without which the low and high halves could land
  // swapped. The count is the length less one: 16384 - 1 = 3FFF.
  EXPECT_EQ((std::vector<std::string>{"0A<-05", "0B<-59", page, "0C<-00", low, high, "0C<-00",
                                      "03<-FF", "03<-3F", "0E<-00", "0A<-01"}),
            Writes({0x0A, 0x0B, 0x83, 0x0C, 0x02, 0x03, 0x0E}));
  std::vector<std::string> dsp = DspBytes();
  // The time constant is 65536 - 256000000 / 11025 = 42317, and the DSP gets its high byte, A5 =
  // 165. The real rate is therefore 1000000 / (256 - 165) = 10989, the figure the timing tests
  // below use.
  EXPECT_EQ((std::vector<std::string>{"D1", "40", "A5", "48", "FF", "3F", "1C"}),
            std::vector<std::string>(dsp.begin() + 1, dsp.end()));  // after E1h
  ConsoleCapture info;
  Run("sbinfo");
  EXPECT_NE(std::string::npos, info.Text().find("timeconstant=42317")) << info.Text();
  S_Teardown();

  pc_clear_port_trace();
  StartCard("3.02", "A220 I5 D1");
  // Stereo doubles the rate the DSP is given: 65536 - 256000000 / 22050 = 53927, high byte D2 =
  // 210. That gives 1000000 / 46 = 21739 bytes a second, or 10869 stereo frames.
  EXPECT_EQ((std::vector<std::string>{"E1", "D1", "14", "00", "00", "40", "D2", "48", "FF", "3F", "90"}),
            DspBytes());
  // Each read of the mixer selects its register first.
  EXPECT_EQ((std::vector<std::string>{"224<-0E", "224<-0E", "225<-02", "224<-0E", "224<-0E", "225<-22"}),
            Writes({0x224, 0x225}));
  pc_clear_port_trace();
  S_Teardown();
  // The output register as it was before, then the speaker off.
  EXPECT_EQ((std::vector<std::string>{"224<-0E", "225<-00"}), Writes({0x224, 0x225}));
  EXPECT_EQ((std::vector<std::string>{"D3"}), DspBytes());
  EXPECT_EQ((std::vector<std::string>{"0A<-05"}), Writes({0x0A}));

  pc_clear_port_trace();
  StartCard("4.05", "A220 I5 D1 H5");
  Cvar_Assign("s_khz", "22050");
  Run("snd_restart");
  // The first restart applied the new rate; clearing here leaves only the second restart in the
  // trace. Its shutdown writes come first, which is why the start sequence is searched for instead
  // of compared whole.
  pc_clear_port_trace();
  Run("snd_restart");
  EXPECT_EQ(22050, shm->speed);
  std::vector<std::string> dsp4 = DspBytes();
  // Version 4 takes the rate itself, high byte first: 5622h = 22050. The length goes low byte
  // first and counts 16-bit samples, so 16384 bytes become 8192 - 1 = 1FFF.
  std::vector<std::string> start4 = {"D1", "41", "56", "22", "B6", "30", "FF", "1F"};
  EXPECT_TRUE(std::search(dsp4.begin(), dsp4.end(), start4.begin(), start4.end()) != dsp4.end());
  std::vector<std::string> dma = Writes({0xD4, 0xD6, 0x8B, 0xD8, 0xC4, 0xC6, 0xDC});
  std::vector<std::string> counts = {"C6<-FF", "C6<-1F"};
  EXPECT_TRUE(std::search(dma.begin(), dma.end(), counts.begin(), counts.end()) != dma.end());
  EXPECT_NE(dma.end(), std::find(dma.begin(), dma.end(), "D6<-59"));
  // A value that is not one of the accepted rates falls back to 11025.
  Cvar_Assign("s_khz", "22");
  Run("snd_restart");
  EXPECT_EQ(11025, shm->speed);
}

TEST_F(Blaster, PositionFollowsTheDmaCountAndWraps) {
  StartCard("2.01", "A220 I5 D1");
  // Ticks after which the card has taken n bytes at 10989 bytes a second.
  auto ticks_for = [](uint64_t n) { return (n * PC_TIMER_HZ + 10988) / 10989; };
  uint64_t at = 0;
  for (uint64_t n : {1000, 16383, 16384}) {
    // The clock only moves forward, so each step advances by the difference from the last. The
    // three counts cover mid-buffer, the last byte (16383) and the wrap, where 16384 reads as 0.
    pc_clock_advance(ticks_for(n) - at);
    at = ticks_for(n);
    EXPECT_EQ(int(n & 0x3FFF), SB_ReadPosition());
  }
}

TEST_F(Blaster, DspThatStopsAnsweringNeverHangs) {
  pc_sb_set_unresponsive(true);
  ConsoleCapture out;
  StartCard("4.05", "A220 I5 D1 H5");
  EXPECT_NE(std::string::npos, out.Text().find("Could not reset SB")) << out.Text();
  EXPECT_EQ(nullptr, shm);
  Frame();
}

// The card's recording against the mixer's formulas: from the painted time
// P the sound's values, before it silence.
TEST_F(Blaster, PlaysWhatTheMixerPainted) {
  // The values include both 8-bit extremes, zero and -1, which shows the rounding of negative
  // numbers; 128 is added because 8-bit WAV data is unsigned.
  std::vector<int> stored = {127, -128, 0, 64, -1, 100};
  WavSpec fixture;
  for (int i = 0; i < 3000; i++) fixture.values.push_back(stored[size_t(i) % stored.size()] + 128);
  WriteSound("test/fix.wav", fixture);
  struct {
    const char *version;
    int rate, channels, bits;
  } rows[] = {{"2.01", 10989, 1, 8}, {"3.02", 10869, 2, 8}, {"4.05", 11025, 2, 16}};
  for (auto &r : rows) {
    SCOPED_TRACE(r.version);
    StartCard(r.version, "A220 I5 D1 H5");
    Cvar_Assign("volume", "1");
    for (int i = 0; i < 10; i++) Frame();
    // Painting runs ahead of playing, so a sound started now is first heard at frame p of the
    // recording, not at the current play position.
    int32_t p = snd_painted_time;
    // DSP 3 and 4 play stereo: the sound comes from the right.
    const float right[3] = {0, -500, 0};
    if (r.channels == 1)
      S_LocalSound("test/fix.wav");
    else
      S_EmitSound(2, 1, S_PrepareSound("test/fix.wav"), right, 1, 1);
    for (int i = 0; i < 30; i++) Frame();
    S_Teardown();
    RecordedWav w = Recorded();
    EXPECT_EQ(r.rate, w.rate);
    EXPECT_EQ(r.channels, w.channels);
    EXPECT_EQ(r.bits, w.bits);
    // Strictly greater, because the check after the loop reads frame p + 3000 itself.
    ASSERT_GT(w.Frames(), size_t(p) + 3000);
    int silence = r.bits == 8 ? 128 : 0;
    for (size_t f = 1; f < size_t(p); f++) ASSERT_EQ(silence, w.At(f, r.channels - 1)) << f;
    for (int i = 0; i < 3000; i++) {
      // For 127: 127 * 63488 >> 8 = 31496, the 16-bit output; >> 8 again gives 123, and + 128
      // gives 251. The shifts round down, so -1 becomes -248, then -1, and is heard as 127, not as
      // silence.
      int64_t paint = int64_t(stored[size_t(i) % stored.size()]) * 63488;
      int v16 = int(paint >> 8);
      int expected = r.bits == 16 ? v16 : (v16 >> 8) + 128;
      ASSERT_EQ(expected, w.At(size_t(p + i), r.channels - 1)) << i;
      if (r.channels == 2) {
        ASSERT_EQ(silence, w.At(size_t(p + i), 0)) << i;
      }
    }
    EXPECT_EQ(silence, w.At(size_t(p) + 3000, r.channels - 1));
  }
}

TEST_F(Blaster, ClockFollowsTheCardAcrossWraps) {
  WavSpec tone;
  // The period of 110 does not divide the 16384-sample buffer (104 samples remain), so a stretch
  // of stale or misplaced buffer would show up as a break in phase.
  for (int i = 0; i < 110; i++) tone.values.push_back(i % 11 < 5 ? 192 : 64);
  tone.cue = 0;
  WriteSound("test/tone.wav", tone);
  StartCard("2.01", "A220 I5 D1");
  Cvar_Assign("volume", "1");
  uint64_t ticks = uint64_t(1.0 / 60 * double(PC_TIMER_HZ) + 0.5);
  Frame();
  S_SpawnStaticSound(S_PrepareSound("test/tone.wav"), kOrigin, 255, 64);
  int32_t p = snd_painted_time;
  for (int i = 0; i < 300; i++) {
    Frame();
    // The tick count is rounded per frame and then summed, just as the clock advances; computing
    // it from i / 60 would drift away from the exact comparison below.
    ticks += uint64_t(1.0 / 60 * double(PC_TIMER_HZ) + 0.5);
    int32_t consumed = int32_t(ticks * 10989 / PC_TIMER_HZ);
    ASSERT_EQ(consumed, snd_sound_time) << i;
    // The mixer keeps 2205 samples ahead, which is 0.2 seconds at the nominal 11025.
    ASSERT_EQ(2205, snd_painted_time - snd_sound_time) << i;
  }
  S_Teardown();
  RecordedWav w = Recorded();
  // About 301 frames at 183 samples each give some 55000 samples, enough to pass the buffer's end
  // three times.
  ASSERT_GT(w.Frames(), size_t(3 * 16384));
  for (size_t f = size_t(p); f < w.Frames(); f++) {
    int s = tone.values[(f - size_t(p)) % 110] - 128;
    ASSERT_EQ(((s * 63488) >> 8 >> 8) + 128, w.At(f)) << f;
  }
}

TEST_F(Blaster, TimeStartsAgainBeforeItOverflows) {
  StartCard("2.01", "A220 I5 D1");
  S_SpawnStaticSound(S_PrepareSound("ambience/hum1.wav"), kOrigin, 255, 64);
  Frame();
  // Just past 0x40000000, the point beyond which the next buffer wrap stops the channels and
  // restarts the time. A wrap comes within 16384 / 183, or about 90 frames, so 120 are enough; the
  // emptied static channel is the sign that it happened.
  snd_painted_time = 0x40000001;
  for (int i = 0; i < 120 && snd_channels[FIRST_STATIC_CHANNEL].sfx; i++) Frame();
  EXPECT_EQ(nullptr, snd_channels[FIRST_STATIC_CHANNEL].sfx);
  EXPECT_EQ(16384, snd_painted_time);
  // Painted time now stands a whole buffer in, at 16384, and the usual lead returns only once
  // sound time has caught up. These frames play about 36600 samples, well beyond that.
  for (int i = 0; i < 200; i++) Frame();
  EXPECT_EQ(2205, snd_painted_time - snd_sound_time);
}

TEST_F(Blaster, OutputStopsAndStartsAgain) {
  StartCard("4.05", "A220 I5 D1 H5");
  Frame();
  Run("snd_shutdown");
  // With the output shut down, frames must no longer advance the painted time.
  int32_t painted = snd_painted_time;
  for (int i = 0; i < 10; i++) Frame();
  EXPECT_EQ(painted, snd_painted_time);
  ConsoleCapture out;
  Run("snd_restart");
  EXPECT_NE(std::string::npos, out.Text().find("Sound Restarting\nUsing DMA channel 5")) << out.Text();
  EXPECT_NE(std::string::npos, out.Text().find("Sound sampling rate: 11025")) << out.Text();
  for (int i = 0; i < 10; i++) Frame();
  EXPECT_EQ(2205, snd_painted_time - snd_sound_time);
  S_LocalSound("misc/talk.wav");
  EXPECT_NE(nullptr, snd_channels[NUM_AMBIENTS].sfx);

  // With the card gone, the restart fails and sound stays idle.
  unsetenv("BLASTER");
  ConsoleCapture gone;
  Run("snd_restart");
  EXPECT_NE(std::string::npos, gone.Text().find("S_Startup: SNDDMA_Init failed.")) << gone.Text();
  EXPECT_EQ(std::string::npos, gone.Text().find("sampling rate")) << gone.Text();
  EXPECT_EQ(nullptr, snd_channels[NUM_AMBIENTS].sfx);
  for (int i = 0; i < 10; i++) Frame();
  // Playing a sound and shutting down again must both be harmless when there is no output.
  S_LocalSound("misc/talk.wav");
  Run("snd_shutdown");
}

TEST_F(Blaster, WithoutACardTheGameRunsSilent) {
  struct {
    const char *card;
    std::vector<std::string> args;
    const char *message;
  } rows[] = {
      {"1", {"-nosound"}, "Sound Initialization"},
      {"0", {}, "Could not reset SB\nS_Startup: SNDDMA_Init failed."},
  };
  for (auto &r : rows) {
    SCOPED_TRACE(r.message);
    Setting("SB", r.card);
    ConsoleCapture out;
    Start(r.args);
    EXPECT_NE(std::string::npos, out.Text().find(r.message)) << out.Text();
    Frame();
    S_LocalSound("misc/talk.wav");
    EXPECT_EQ(nullptr, shm);
    if (!r.args.empty()) {
      EXPECT_FALSE(Cmd_IsDefined("snd_restart"));  // -nosound registers nothing
    }
    S_Teardown();
  }
}
// A restart at another rate goes on in the same recording, converted to
// the rate the run began with.
TEST_F(Blaster, RestartAtAnotherRateKeepsOneRecording) {
  WriteSound("test/const.wav", Constant(16, 8000, 8000, 22050));
  StartCard("4.05", "A220 I5 D1 H5");
  Cvar_Assign("volume", "1");
  for (int i = 0; i < 30; i++) Frame();
  Cvar_Assign("s_khz", "22050");
  Run("snd_restart");
  ASSERT_EQ(22050, shm->speed);
  S_LocalSound("test/const.wav");
  for (int i = 0; i < 30; i++) Frame();
  S_Teardown();
  RecordedWav w = Recorded();
  EXPECT_EQ(11025, w.rate);
  // Two runs of 30 frames make one second, or 11025 frames at the first rate. If the second half
  // were stored unconverted at 22050, the total would be near 16500, far outside the 5% margin.
  EXPECT_NEAR(11025.0, double(w.Frames()), 11025 * 0.05) << "both halves of the second";
  size_t loud = 0;
  for (size_t f = 0; f < w.Frames(); f++) loud += w.At(f, 0) != 0;
  EXPECT_LT(loud, w.Frames() / 2) << "silence before the restart";
  EXPECT_GT(loud, size_t(11025 * 0.2)) << "the sound after it, at the first rate";
}

}  // namespace
