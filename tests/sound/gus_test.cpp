// The wavetable card driver on the stand-in's card: which card the
// environment names, the GF1's and the codec's programming read back from
// the port trace, the play position, what the card played against the
// Sound Blaster's DSP 4 at the same rate, and the configuration file.
#include <algorithm>
#include <map>

#include "platform/pc/gus.h"
#include "sound/sound_env.h"

namespace {
// Tests start the driver through StartGus, then read back what it wrote to the ports as short
// texts they can count. The environment variables and the codec fault belong to the whole process,
// so TearDown has to undo them or the next test would start with this one's card.
class Gus : public SoundTest {
 protected:
  void TearDown() override {
    SoundTest::TearDown();
    for (const char *v : {"ULTRASND", "ULTRA16", "INTERWAVE"}) unsetenv(v);
    pc_gus_set_codec_fault(pc_gus_codec_fault::none);
    pc_gus_configure();
  }
  // The card as the settings say ("name=value" pairs, without STANDIN_),
  // the environment, then the host's sound start-up.
  using pairs = std::vector<std::pair<const char *, const char *>>;
  // The three card variables are cleared before env is applied, so env must name every one the
  // start needs. Settings are not cleared: a pair given to an earlier call stays in force until it
  // is overwritten or reset with a null value.
  void StartGus(const pairs &settings, const pairs &env, std::vector<std::string> args = {}) {
    Setting("GUS", "1");
    for (auto &s : settings) Setting(s.first, s.second);
    for (const char *v : {"ULTRASND", "ULTRA16", "INTERWAVE"}) unsetenv(v);
    for (auto &e : env) setenv(e.first, e.second, 1);
    Start(args);
  }
  std::string IwIni(const std::string &text) const {
    std::string path = base + "/iw.ini";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the path is returned. The name is fixed, so a second call in the same test replaces the
    // first file.
    std::ofstream(path) << text;
    return path;
  }

  // GF1 register writes from the trace, as "voice:register=value" texts.
  static std::vector<std::string> Gf1Writes(uint16_t gf1) {
    std::vector<std::string> out;
    // Voice and register selections are latched: they hold until the next select, so one select
    // can serve several data writes. With gf1 = 220h, writing 1 to 322h, 3 to 323h and the word
    // 0200h to 324h yields "1:03=0200".
    int voice = 0, reg = 0;
    for (const port_access &a : pc_port_trace()) {
      if (!a.write) continue;
      char text[32];
      if (a.port == gf1 + 0x102) voice = a.value;
      if (a.port == gf1 + 0x103) reg = a.value;
      // Register 0Eh and those from 40h up are the card's, not a voice's.
      std::string who = reg == 0x0E || reg >= 0x40 ? "G" : std::to_string(voice);
      // The data port is matched by width as well, so a byte written to gf1 + 104h falls through
      // to the continue and is left out of the list.
      if (a.port == gf1 + 0x104 && a.width == 16)
        std::snprintf(text, sizeof text, "%s:%02X=%04X", who.c_str(), reg, a.value);
      else if (a.port == gf1 + 0x105)
        std::snprintf(text, sizeof text, "%s:%02X=%02X", who.c_str(), reg, a.value);
      else
        continue;
      out.push_back(text);
    }
    return out;
  }
  static size_t Count(const std::vector<std::string> &v, const std::string &item) {
    return size_t(std::count(v.begin(), v.end(), item));
  }
  // The codec register writes (index, then data) as "register=value".
  static std::vector<std::string> CodecWrites(uint16_t codec) {
    std::vector<std::string> out;
    int index = 0;
    for (const port_access &a : pc_port_trace()) {
      if (!a.write) continue;
      // The mask keeps the five register bits, so an index written with higher bits set is still
      // listed under its register: 48h counts as 08.
      if (a.port == codec) index = a.value & 0x1F;
      if (a.port != codec + 1) continue;
      char text[16];
      std::snprintf(text, sizeof text, "%02X=%02X", index, a.value);
      out.push_back(text);
    }
    return out;
  }
};

// The rows below copy these three entries one by one because they go into a braced list, where
// further pairs such as GUS_CODEC can follow them.
const std::pair<const char *, const char *> kClassic220[] = {
    {"SB", "0"}, {"GUS_BASE", "220"}, {"GUS_DMA", "1"}};

TEST_F(Gus, TheEnvironmentChoosesTheCard) {
  struct {
    const char *name;
    pairs settings, env;
    std::vector<std::string> args;
    const char *ini;  // iw.ini's text, when INTERWAVE names it
    sound_driver_kind kind;
    // In these rows gus_active is 1 with the voices at 19293 Hz and 2 with the codec at 11025 Hz.
    // It is 0 both for the Sound Blaster and for no driver, so kind has to tell those apart. A
    // speed of 0 skips the check of shm.
    int gus_active, speed;
    const char *message;
  } rows[] = {
      {"GF1 beside a DSP 4", {}, {{"ULTRASND", "240,3,3,11,7"}}, {}, nullptr, SND_DRIVER_GUS, 1,
       19293, "Sound Card is UltraSound\nIf you experience garbage sound run\nULTRAMID.EXE\n"},
      {"-nogus", {}, {{"ULTRASND", "240,3,3,11,7"}}, {"-nogus"}, nullptr, SND_DRIVER_BLASTER, 0,
       11025, "Using DMA channel 5"},
      {"classic at 220h", {kClassic220[0], kClassic220[1], kClassic220[2]},
       {{"ULTRASND", "220,1,1,11,7"}}, {}, nullptr, SND_DRIVER_GUS, 1, 19293,
       "Sound Card is UltraSound\n"},
      {"ULTRASND without its DMA", {kClassic220[0], kClassic220[1], kClassic220[2]},
       {{"ULTRASND", "220"}}, {}, nullptr, SND_DRIVER_NONE, 0, 0, "SNDDMA_Init failed"},
      {"no card at ULTRASND's port", {}, {{"ULTRASND", "260,3,3,11,7"}}, {}, nullptr,
       SND_DRIVER_BLASTER, 0, 11025, "Using DMA channel 5"},
      {"MAX", {kClassic220[0], kClassic220[1], kClassic220[2], {"GUS_CODEC", "32C"}, {"GUS_CODEC_DMA", "5"}},
       {{"ULTRASND", "220,1,1,11,7"}, {"ULTRA16", "32C,5,11,0"}}, {}, nullptr, SND_DRIVER_GUS, 2,
       11025, "Sound Card is UltraSound MAX\nIf you experience garbage sound run\nULTRAMID.EXE\n"},
      {"MAX with ULTRA16 short", {kClassic220[0], kClassic220[1], kClassic220[2], {"GUS_CODEC", "32C"}},
       {{"ULTRASND", "220,1,1,11,7"}, {"ULTRA16", "32C,5"}}, {}, nullptr, SND_DRIVER_GUS, 1, 19293,
       "Sound Card is UltraSound\n"},
      {"PnP", {{"GUS_CODEC", "32C"}, {"GUS_CODEC_DMA", "1"}}, {}, {},
       "[setup 0]\nCodecBase=32C\nDMA2=1\n", SND_DRIVER_GUS, 2, 11025,
       "Sound Card is UltraSound PnP\nIf you experience garbage sound run\nULTRAMID.EXE\n"},
      {"PnP with DMA2 0", {{"GUS_CODEC", "32C"}}, {{"ULTRASND", "240,3,3,11,7"}}, {},
       "[setup 0]\nCodecBase=32C\nDMA2=0\n", SND_DRIVER_GUS, 1, 19293, "Sound Card is UltraSound\n"},
      {"PnP with DMA2 9", {{"GUS_CODEC", "32C"}}, {}, {}, "[setup 0]\nCodecBase=32C\nDMA2=9\n",
       SND_DRIVER_BLASTER, 0, 11025, "Using DMA channel 5"},
  };
  for (auto &r : rows) {
    SCOPED_TRACE(r.name);
    // Settings outlive a row. Without this reset the SB=0 of a classic row would still hold in "no
    // card at ULTRASND's port", which expects to fall back to the Sound Blaster.
    Setting("SB", nullptr);
    for (const char *s : {"GUS_BASE", "GUS_DMA", "GUS_CODEC", "GUS_CODEC_DMA"}) Setting(s, nullptr);
    pairs env = r.env;
    // Declared outside the if because env keeps only the pointer from c_str(); the string must
    // live until StartGus has handed it to setenv, which makes its own copy.
    std::string path;
    if (r.ini) {
      path = IwIni(r.ini);
      env.push_back({"INTERWAVE", path.c_str()});
    }
    ConsoleCapture out;
    StartGus(r.settings, env, r.args);
    EXPECT_NE(std::string::npos, out.Text().find(r.message)) << out.Text();
    EXPECT_EQ(r.kind, SNDDMA_Kind());
    EXPECT_EQ(r.gus_active, snd_gus_active);
    if (r.speed) {
      ASSERT_NE(nullptr, shm);
      EXPECT_EQ(r.speed, shm->speed);
    }
    if (r.kind == SND_DRIVER_GUS) {
      EXPECT_EQ(2, shm->channels);
      EXPECT_EQ(16, shm->samplebits);
      // The count is of single values, not frames: 8192 values in stereo are 4096 frames. The
      // position tests below rely on the same unit.
      EXPECT_EQ(0x2000, shm->samples);
    }
    S_Teardown();
  }
}

TEST_F(Gus, ProgramsTheVoicesOverTheCopy) {
  for (const char *khz : {"", "22050"}) {
    SCOPED_TRACE(khz);
    pc_trace_writes_only(true);
    pc_clear_port_trace();
    Cvar_Assign("s_khz", khz);
    StartGus({kClassic220[0], kClassic220[1], kClassic220[2]}, {{"ULTRASND", "220,1,1,11,7"}});
    if (*khz) {
      // The start-up ran at the default rate; the restart takes s_khz.
      pc_clear_port_trace();
      Run("snd_restart");
    }
    ASSERT_EQ(SND_DRIVER_GUS, SNDDMA_Kind());
    std::vector<std::string> w = Gf1Writes(0x220);
    EXPECT_EQ(*khz ? 22050 : 19293, shm->speed);
    // Set up for 32 voices, started with 32 (19293 Hz) or 28 (22050 Hz).
    if (*khz) {
      // The low five bits are the voice count less one: DFh gives 31 + 1 = 32 and DBh gives 27 + 1
      // = 28. Fewer voices mean a higher rate: 28 * 22050 = 617400, and 617400 / 32 is 19293 when
      // cut to a whole number. After the restart DFh may appear only for the set-up.
      EXPECT_EQ(1u, Count(w, "G:0E=DF"));
      EXPECT_LE(1u, Count(w, "G:0E=DB"));
    } else {
      // At the default rate set-up and start both ask for 32 voices, so the same write must appear
      // at least twice. EXPECT_LE with the constant first means "at least".
      EXPECT_LE(2u, Count(w, "G:0E=DF"));
    }
    // Only presence is checked, not order, and repeats are allowed. The text before the colon is
    // the voice, or G for a register of the card as a whole.
    for (const char *item : {"0:02=0000", "0:03=0000", "0:04=003F", "0:05=FC00", "0:0C=00",
                             "1:03=0200", "1:02=0000", "1:04=003F", "1:05=FE00", "1:0C=0F",
                             "0:01=0800", "1:01=0800", "0:09=FFF0", "G:42=0000", "G:41=41",
                             "G:4C=07"})
      EXPECT_LE(1u, Count(w, item)) << item;
    // Each start of the voices runs both twice, a delay between.
    EXPECT_EQ(4 * Count(w, "G:41=41"), Count(w, "0:00=0C") + Count(w, "1:00=0C"));
    S_Teardown();
  }
}

// The play position follows voice 0 a whole number of 128-value steps at a
// time; a finished copy into the card starts again at once.
TEST_F(Gus, PositionFollowsVoiceZeroAndTheCopyRestarts) {
  StartGus({kClassic220[0], kClassic220[1], kClassic220[2]}, {{"ULTRASND", "220,1,1,11,7"}});
  ASSERT_EQ(SND_DRIVER_GUS, SNDDMA_Kind());
  // Taken after start-up as the zero point for both steps. The targets are absolute, so the second
  // pass advances only by what is left, and the values of n must rise or the unsigned difference
  // would wrap. Adding 19292 before dividing by 19293 rounds up, so frame n has been reached.
  const uint64_t t0 = pc_ticks_now();
  for (uint64_t n : {1000u, 4000u}) {
    // The tick at which voice 0 has played n frames.
    pc_clock_advance(t0 + (n * PC_TIMER_HZ + 19292) / 19293 - pc_ticks_now());
    pc_trace_writes_only(true);
    pc_clear_port_trace();
    // Reading the position has a side effect: the same call restarts a finished copy. The trace is
    // cleared just before it so that the writes counted below come from this call alone.
    int pos = SNDDMA_ReadPosition();
    // Two values per frame, wrapped at the buffer size and rounded down to a multiple of 128.
    // After 4000 frames that is 8000, which gives 7936.
    EXPECT_EQ(int((2 * n) % 0x2000) & ~0x7F, pos) << n;  // 1920 after 1000 frames
    std::vector<std::string> w = Gf1Writes(0x220);
    EXPECT_EQ(1u, Count(w, "G:42=0000"));
    EXPECT_EQ(1u, Count(w, "G:41=41"));
    bool programmed = false;
    // Port 0Bh is the mode register of the first 8237, and the low two bits of the value select
    // the channel: 59h ends in 01, channel 1, as in GUS_DMA.
    for (const port_access &a : pc_port_trace()) programmed |= a.write && a.port == 0x0B && a.value == 0x59;
    EXPECT_TRUE(programmed) << "the 8237 channel is programmed again";
  }
}

TEST_F(Gus, CodecRatesAndPosition) {
  // A requested rate is replaced by one the codec offers, so 30000 becomes 32000 and 50000 becomes
  // 48000. The format text is the codec write that must go with that rate.
  struct {
    const char *khz;
    int speed;
    const char *format;
  } rows[] = {{"", 11025, "08=53"}, {"30000", 32000, "08=56"}, {"50000", 48000, "08=5C"}};
  for (auto &r : rows) {
    SCOPED_TRACE(r.khz);
    Cvar_Assign("s_khz", r.khz);
    pc_trace_writes_only(true);
    pc_clear_port_trace();
    StartGus({kClassic220[0], kClassic220[1], kClassic220[2], {"GUS_CODEC", "32C"}, {"GUS_CODEC_DMA", "5"}},
             {{"ULTRASND", "220,1,1,11,7"}, {"ULTRA16", "32C,5,11,0"}});
    if (*r.khz) {
      // The first start does not take s_khz, so its writes are dropped and only those of the
      // restart are examined.
      pc_clear_port_trace();
      Run("snd_restart");
    }
    ASSERT_EQ(SND_DRIVER_GUS, SNDDMA_Kind());
    EXPECT_EQ(r.speed, shm->speed);
    std::vector<std::string> w = CodecWrites(0x32C);
    EXPECT_LE(1u, Count(w, r.format));
    EXPECT_LE(1u, Count(w, "09=01"));
    bool board = false;
    for (const port_access &a : pc_port_trace()) board |= a.write && a.port == 0x326 && a.value == 0x42;
    EXPECT_TRUE(board);
    // A quarter of the buffer's frames later: its channel is a word channel.
    pc_clock_advance(uint64_t(PC_TIMER_HZ) * 1024 / uint64_t(r.speed) + 1);
    // 1024 frames of two values each. Channel 5 counts 16-bit words, so its count is already in
    // values; halving it as if it were bytes would give 1024.
    EXPECT_EQ(2048, SNDDMA_ReadPosition());
    S_Teardown();
  }
}

TEST_F(Gus, CodecThatNeverGetsReadyIsGivenUp) {
  struct {
    pc_gus_codec_fault fault;
    sound_driver_kind kind;
    int gus_active;
  } rows[] = {{pc_gus_codec_fault::stuck_in_init, SND_DRIVER_GUS, 1},
              {pc_gus_codec_fault::never_calibrated, SND_DRIVER_NONE, 0}};
  for (auto &r : rows) {
    pc_gus_set_codec_fault(r.fault);
    StartGus({kClassic220[0], kClassic220[1], kClassic220[2], {"GUS_CODEC", "32C"}, {"GUS_CODEC_DMA", "5"}},
             {{"ULTRASND", "220,1,1,11,7"}, {"ULTRA16", "32C,5,11,0"}});
    EXPECT_EQ(r.kind, SNDDMA_Kind());
    EXPECT_EQ(r.gus_active, snd_gus_active);
    S_Teardown();
  }
}

// What the card plays equals what a DSP 4 plays at the same rate, from the
// first frame of the sound on.
TEST_F(Gus, PlaysWhatTheSoundBlasterPlays) {
  WavSpec fixture;
  fixture.bits = 16;
  fixture.rate = 11025;
  // The values run from -30000 to 29999, within 16 bits, and the first is -30000. It must not be
  // zero, because the start of the sound is later found as the first non-zero value.
  for (int i = 0; i < 3000; i++) fixture.values.push_back((i * 1231) % 60000 - 30000);
  WriteSound("test/fix16.wav", fixture);
  struct {
    const char *name;
    bool codec;
    int rate;
  } rows[] = {{"GF1", false, 19293}, {"codec", true, 11025}};
  for (auto &r : rows) {
    SCOPED_TRACE(r.name);
    RecordedWav got[2];
    int32_t painted[2];
    for (int k = 0; k < 2; k++) {
      if (k == 0 && r.codec)
        // Channel 7: the Sound Blaster of the second run keeps 5.
        StartGus({{"GUS_CODEC", "32C"}, {"GUS_CODEC_DMA", "7"}},
                 {{"ULTRASND", "240,3,3,11,7"}, {"ULTRA16", "32C,7,11,0"}});
      else if (k == 0)
        StartGus({}, {{"ULTRASND", "240,3,3,11,7"}});
      else
        Start({"-nogus", "-sspeed", std::to_string(r.rate)});
      ASSERT_EQ(k == 0 ? SND_DRIVER_GUS : SND_DRIVER_BLASTER, SNDDMA_Kind());
      ASSERT_EQ(r.rate, shm->speed);
      Cvar_Assign("volume", "1");
      for (int i = 0; i < 10; i++) Frame();
      // Noted just before the sound is emitted. The check on first[0] uses it to show that the
      // card's recording has nothing audible on the right before this point.
      painted[k] = snd_painted_time;
      // At this spot the sound is at full volume on the right and silent on the left, which is why
      // the search for its start looks at channel 1.
      const float right[3] = {0, -500, 0};
      S_EmitSound(2, 1, S_PrepareSound("test/fix16.wav"), right, 1, 1);
      for (int i = 0; i < 40; i++) Frame();
      S_Teardown();
      got[k] = Recorded();
    }
    ASSERT_EQ(r.rate, got[0].rate);
    ASSERT_EQ(2, got[0].channels);
    ASSERT_EQ(16, got[0].bits);
    // The first frame of the sound in each recording, then the sound and
    // the silence after it.
    size_t first[2];
    // The two recordings need not begin the sound at the same frame, so each is aligned on its own
    // start. If nothing was heard, first[k] ends at Frames() and the length checks below fail
    // before any frame is compared.
    for (int k = 0; k < 2; k++) {
      first[k] = 0;
      while (first[k] < got[k].Frames() && got[k].At(first[k], 1) == 0) first[k]++;
    }
    // The sound's length at the output rate: 3000 * 19293 / 11025 = 5249 frames for the GF1 row,
    // 3000 for the codec. The 200 extra frames make sure both fall silent alike.
    size_t sound = size_t(3000) * size_t(r.rate) / 11025, n = sound + 200;
    ASSERT_GE(got[0].Frames(), first[0] + n);
    ASSERT_GE(got[1].Frames(), first[1] + n);
    EXPECT_GE(first[0], size_t(painted[0]));
    for (size_t i = 0; i < n; i++)
      for (int c = 0; c < 2; c++)
        ASSERT_EQ(got[1].At(first[1] + i, c), got[0].At(first[0] + i, c)) << i << " " << c;
  }
}

TEST(IniFile, FindsKeysInSections) {
  // The process id keeps test processes running side by side from sharing the file.
  std::string path = ::testing::TempDir() + "iw_test_" + std::to_string(getpid()) + ".ini";
  {
    std::ofstream out(path);
    out << "; InterWave set-up\n[first]\nCodecBase=530\nname = one\n";
    // A line longer than the 256-byte value buffer, placed ahead of the keys that the rows look up
    // in this section, which must still be found after it.
    out << "[SETUP 0]\n" << std::string(600, 'x') << "=long\n";
    // These lines cover leading blanks, a trailing comment, a carriage return and a bracket inside
    // a value. The expected results are "32C" and "1", so the bracket is dropped and does not open
    // a section.
    out << "  CodecBase = 32C;comment\r\nDMA2=[1\n[last]\nkey=9\n";
  }
  FILE *f = std::fopen(path.c_str(), "r");
  ASSERT_NE(nullptr, f);
  // The rows share one open file, so their order matters: a lookup may begin where the last one
  // stopped. "*" matches any section or key. A key is sought only inside its section, so "name"
  // under "setup 0" gives an empty string although [first] has it.
  struct {
    const char *section, *key, *value;
  } rows[] = {
      {"*", "name", "one"},            {"setup 0", "CodecBase", "32C"},
      {"setup 0", "codecbase", "32C"},
      {"SETUP 0", "DMA2", "1"},        {"first", "*", "530"},
      {"last", "key", "9"},            {"setup 0", "CodecBase", "32C"},  // wraps round to it
      {"setup 0", "name", ""},
      {"missing", "CodecBase", ""},    {"first", "nothing", ""},
  };
  char value[256];
  for (auto &r : rows) {
    SCOPED_TRACE(std::string(r.section) + "/" + r.key);
    // Filled without a terminator, so a row that expects an empty string passes only if the call
    // writes one itself.
    std::memset(value, 'z', sizeof value);
    INI_GetString(f, r.section, r.key, value);
    EXPECT_STREQ(r.value, value);
  }
  INI_Forget();
  // A search that starts past the section wraps round to it.
  std::fseek(f, 0, SEEK_END);
  INI_GetString(f, "setup 0", "DMA2", value);
  EXPECT_STREQ("1", value);
  INI_Forget();
  std::fclose(f);
  std::remove(path.c_str());
}
}  // namespace
