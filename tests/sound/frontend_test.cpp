// The front end on the simulated output (-simsound: 16-bit stereo, 22050
// Hz, a buffer that never plays): names, channels, panning, merging, the
// play commands and the music ring.
#include <string>

#include "sound/sound_env.h"

namespace {
const float kOrigin[3] = {0, 0, 0};

class FrontEnd : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    // A long sound, so that channels stay busy.
    WriteSound("test/long.wav", Constant(8, 200, 11025 * 10));
    WriteSound("test/short.wav", Constant(8, 200, 1103));
    WavSpec loop = Constant(16, 1000, 2000, 22050);
    loop.cue = 0;
    WriteSound("test/loop16.wav", loop);
    Start({"-simsound"});
    Frame();
  }
  sfx_t *Sfx(const char *name) {
    sfx_t *s = S_PrepareSound(name);
    EXPECT_NE(nullptr, s) << name;
    return s;
  }
  static int Busy() {
    int n = 0;
    for (int i = NUM_AMBIENTS; i < FIRST_STATIC_CHANNEL; i++) n += snd_channels[i].sfx != nullptr;
    return n;
  }
};

TEST_F(FrontEnd, PansByDistanceAndSide) {
  sfx_t *sfx = Sfx("test/long.wav");
  struct {
    float x, y;
    int entity, left, right;
  } rows[] = {
      {0, -500, 2, 0, 255}, {500, 0, 2, 127, 127}, {0, 500, 2, 255, 0},
      {0, -250, 2, 0, 382}, {1000, 0, 2, -1, -1},  {0, -900, 1, 255, 255},
  };
  for (auto &r : rows) {
    SCOPED_TRACE(std::to_string(r.x) + "," + std::to_string(r.y));
    S_CancelAllSounds(0);
    const float at[3] = {r.x, r.y, 0};
    S_EmitSound(r.entity, 1, sfx, at, 1, 1);
    sound_channel &ch = snd_channels[NUM_AMBIENTS];
    if (r.left < 0) {
      EXPECT_EQ(0, Busy());  // too far away: nothing starts
      continue;
    }
    ASSERT_EQ(sfx, ch.sfx);
    EXPECT_EQ(r.left, ch.vol_left);
    EXPECT_EQ(r.right, ch.vol_right);
  }
  // A static sound's attenuation is scaled by 64.
  S_CancelAllSounds(0);
  sfx_t *looped = Sfx("ambience/hum1.wav");
  const float right[3] = {0, -500, 0};
  S_SpawnStaticSound(looped, right, 255, 64);
  EXPECT_EQ(0, snd_channels[FIRST_STATIC_CHANNEL].vol_left);
  EXPECT_EQ(255, snd_channels[FIRST_STATIC_CHANNEL].vol_right);
}

TEST_F(FrontEnd, ClaimsChannels) {
  sfx_t *lng = Sfx("test/long.wav"), *shrt = Sfx("test/short.wav");
  // The local player's sounds are kept from other entities.
  for (int i = 0; i < MAX_DYNAMIC_CHANNELS; i++) S_EmitSound(cl.viewentity, 0, lng, kOrigin, 1, 1);
  EXPECT_EQ(MAX_DYNAMIC_CHANNELS, Busy());
  S_EmitSound(5, 0, shrt, kOrigin, 1, 1);
  for (int i = NUM_AMBIENTS; i < FIRST_STATIC_CHANNEL; i++) EXPECT_NE(5, snd_channels[i].entity);

  // The same entity and channel replaces; channel 0 never does.
  S_CancelAllSounds(0);
  S_EmitSound(7, 3, lng, kOrigin, 1, 1);
  S_EmitSound(7, 3, shrt, kOrigin, 1, 1);
  EXPECT_EQ(1, Busy());
  EXPECT_EQ(shrt, snd_channels[NUM_AMBIENTS].sfx);
  S_EmitSound(7, 0, lng, kOrigin, 1, 1);
  S_EmitSound(7, 0, lng, kOrigin, 1, 1);
  EXPECT_EQ(3, Busy());

  // Otherwise the channel with the least time left is taken.
  S_CancelAllSounds(0);
  for (int i = 0; i < MAX_DYNAMIC_CHANNELS; i++) S_EmitSound(9, 0, i == 60 ? shrt : lng, kOrigin, 1, 1);
  S_EmitSound(10, 0, lng, kOrigin, 1, 1);
  EXPECT_EQ(10, snd_channels[NUM_AMBIENTS + 60].entity);

  // Every dynamic channel can be stopped, the last ones too; the ambient
  // records are not searched.
  S_CancelAllSounds(0);
  for (int i = 0; i < MAX_DYNAMIC_CHANNELS; i++) S_EmitSound(100 + i, 1, lng, kOrigin, 1, 1);
  snd_channels[0].entity = 100;
  snd_channels[0].entity_channel = 1;
  S_CancelSound(100 + 127, 1);
  EXPECT_EQ(nullptr, snd_channels[FIRST_STATIC_CHANNEL - 1].sfx);
  S_CancelSound(100, 1);
  EXPECT_EQ(nullptr, snd_channels[NUM_AMBIENTS].sfx);
}

TEST_F(FrontEnd, SameSoundInOneFrameStartsLater) {
  sfx_t *lng = Sfx("test/long.wav");
  S_EmitSound(2, 1, lng, kOrigin, 1, 1);
  S_EmitSound(3, 1, lng, kOrigin, 1, 1);
  const sound_channel &a = snd_channels[NUM_AMBIENTS], &b = snd_channels[NUM_AMBIENTS + 1];
  EXPECT_EQ(0, a.position);
  EXPECT_GT(b.position, 0);
  EXPECT_LT(b.position, 2205);
  EXPECT_EQ(a.end_time - b.position, b.end_time);
}

TEST_F(FrontEnd, StaticCopiesOfOneSoundMerge) {
  sfx_t *loop = Sfx("test/loop16.wav");
  Cvar_Assign("volume", "1");
  for (int i = 0; i < 3; i++) S_SpawnStaticSound(loop, kOrigin, 100, 64);
  int32_t start = snd_painted_time;
  Frame();
  EXPECT_EQ(300, snd_channels[FIRST_STATIC_CHANNEL].vol_left);
  EXPECT_EQ(300, snd_channels[FIRST_STATIC_CHANNEL].vol_right);
  for (int i = 1; i < 3; i++) EXPECT_EQ(0, snd_channels[FIRST_STATIC_CHANNEL + i].vol_left);
  // One channel at the summed volume: (256 * 300 >> 8) * 1000 >> 8.  The
  // simulated output never plays, so the test paints on by hand.
  S_PaintAhead(start + 100);
  auto *frames = reinterpret_cast<int16_t *>(shm->buffer);
  for (int32_t t = start; t < start + 100; t++) {
    EXPECT_EQ(1171, frames[2 * t]);
    EXPECT_EQ(1171, frames[2 * t + 1]);
  }
  // A static sound of a sound that does not loop takes a record and says so.
  ConsoleCapture out;
  S_SpawnStaticSound(Sfx("test/short.wav"), kOrigin, 100, 64);
  EXPECT_EQ("Sound test/short.wav not looped", out.Text());
  EXPECT_EQ(FIRST_STATIC_CHANNEL + 4, snd_total_channels);
}

TEST_F(FrontEnd, PlayCommands) {
  Run("play misc/talk misc/talk.wav");
  sfx_t *talk = S_FindName("misc/talk.wav");
  EXPECT_EQ(talk, snd_channels[NUM_AMBIENTS].sfx);
  EXPECT_EQ(345, snd_channels[NUM_AMBIENTS].entity);
  EXPECT_EQ(talk, snd_channels[NUM_AMBIENTS + 1].sfx);
  EXPECT_EQ(346, snd_channels[NUM_AMBIENTS + 1].entity);
  Run("play2 misc/menu1");
  EXPECT_EQ(345, snd_channels[NUM_AMBIENTS + 2].entity);
  Run("playvol misc/menu2 0.5");
  EXPECT_EQ(543, snd_channels[NUM_AMBIENTS + 3].entity);
  EXPECT_EQ(127, snd_channels[NUM_AMBIENTS + 3].master_volume);

  struct {
    std::string line, message;
  } rows[] = {
      {"play misc/x", "Couldn't load sound/misc/x.wav"},
      {"play " + std::string(70, 'a'), "Sound name too long:"},
      {"play " + std::string(300, 'b'), "Sound name too long: bbb"},
  };
  for (auto &r : rows) {
    ConsoleCapture out;
    Run(r.line);
    EXPECT_NE(std::string::npos, out.Text().find(r.message)) << out.Text();
  }
  // Sound still works.
  S_CancelAllSounds(0);
  S_LocalSound("misc/menu1.wav");
  EXPECT_EQ(1, Busy());

  ConsoleCapture info;
  Run("soundinfo");
  auto lines = info.Lines();
  ASSERT_EQ(8u, lines.size()) << info.Text();
  EXPECT_EQ("    1 stereo", lines[0]);
  EXPECT_EQ("32768 samples", lines[1]);
  EXPECT_EQ("   16 samplebits", lines[3]);
  EXPECT_EQ("22050 speed", lines[5]);
  EXPECT_EQ("  132 total_channels", lines[7]);
}

TEST_F(FrontEnd, FullTableRefusesNewNames) {
  int have = 0;
  while (S_FindName(("n" + std::to_string(have)).c_str())) have++;
  EXPECT_EQ(MAX_SFX, have + 2);  // the ambient sounds came first
  ConsoleCapture out;
  EXPECT_EQ(nullptr, S_PrepareSound("one/more.wav"));
  EXPECT_EQ("S_FindName: out of sfx_t", out.Text());
  EXPECT_NE(nullptr, S_FindName("n0"));  // names already known still are
  EXPECT_FATAL(S_FindName(nullptr), "S_FindName: NULL\n");
}

TEST_F(FrontEnd, QueuesMusicIntoTheRing) {
  shm->speed = 11025;
  Cvar_Assign("s_musicvolume", "0.5");
  std::vector<int16_t> stereo;
  for (int i = 0; i < 100; i++) {
    stereo.push_back(int16_t(i * 10));
    stereo.push_back(int16_t(-i * 10));
  }
  int32_t start = snd_painted_time;
  S_QueueRawSamples(100, 22050, 2, 2, reinterpret_cast<uint8_t *>(stereo.data()), 1);
  EXPECT_EQ(start + 50, snd_ring_end);
  for (int k = 0; k < 50; k++) {
    const stereo_sample &s = snd_stream_ring[(start + k) & (STREAM_RING_SIZE - 1)];
    EXPECT_EQ(128 * 20 * k, s.left);
    EXPECT_EQ(-128 * 20 * k, s.right);
  }
  Cvar_Assign("s_musicvolume", "1");
  uint8_t byte = 200;
  S_QueueRawSamples(1, 11025, 1, 1, &byte, 1);
  EXPECT_EQ(256 * 256 * 72, snd_stream_ring[(start + 50) & (STREAM_RING_SIZE - 1)].left);
  // Gains beyond the sample range saturate instead of overflowing.
  Cvar_Assign("s_musicvolume", "1e9");
  int16_t loud = 32767;
  S_QueueRawSamples(1, 11025, 2, 1, reinterpret_cast<uint8_t *>(&loud), 1);
  EXPECT_EQ(INT32_MAX, snd_stream_ring[(start + 51) & (STREAM_RING_SIZE - 1)].left);
}
}  // namespace
