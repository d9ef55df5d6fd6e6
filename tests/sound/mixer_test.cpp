// The mixer on a plain-memory descriptor (the simulated output's buffer,
// reshaped where a case needs another output), painted by hand.
#include "sound/sound_env.h"

namespace {
const float kOrigin[3] = {0, 0, 0};

class Mixer : public SoundTest {
 protected:
  int32_t start = 0;
  void SetUp() override {
    SoundTest::SetUp();
    Start({"-simsound"});
    Cvar_Assign("volume", "1");
    // The 8-bit scale table is derived from the volume, so it is built again whenever an 8-bit
    // check follows a volume change.
    S_BuildScaleTable();
    start = snd_painted_time;
  }
  // Plays a generated sound on the local player's channel ch and paints
  // frames from the painted time.
  void PlayAndPaint(const char *name, const WavSpec &spec, int frames, int ch = 1) {
    WriteSound(name, spec);
    S_EmitSound(cl.viewentity, ch, S_PrepareSound(name), kOrigin, 1, 1);
    S_PaintAhead(snd_painted_time + frames);
  }
  // shm->samples counts both sides, so half of it is the length in frames, which must be a power
  // of two for the mask: with 32768 samples, t = 16385 wraps to frame 1, values 2 and 3.
  int16_t Out16(int32_t t, int side) const {
    return reinterpret_cast<int16_t *>(shm->buffer)[2 * (t & ((shm->samples >> 1) - 1)) + side];
  }
};

// Full channel volume is 255 of 256: 32767 * 255 >> 8 = 32639, and two such channels sum to 65278
// and clip to 32767. An 8-bit 255 is 127 above the midpoint and scales by 31 * 8 = 248, giving
// 31496.
TEST_F(Mixer, ClipsAndScalesEachKindOfSample) {
  struct {
    const char *name;
    int bits, value, channels;
    const char *volume;
    int expected;
  } rows[] = {
      {"a.wav", 16, 32767, 1, "1", 32639},   {"b.wav", 16, -32768, 1, "1", -32640},
      {"c.wav", 16, 32767, 2, "1", 32767},   {"d.wav", 16, -32768, 2, "1", -32768},
      {"e.wav", 8, 255, 1, "1", 31496},      {"f.wav", 8, 255, 1, "0.7", 22046},
      {"g.wav", 8, 255, 1, "0", 0},          {"h.wav", 16, 32767, 1, "0", 0},
  };
  for (auto &r : rows) {
    SCOPED_TRACE(r.name);
    S_CancelAllSounds(1);
    Cvar_Assign("volume", r.volume);
    S_BuildScaleTable();
    WavSpec spec = Constant(r.bits, r.value, 8000, 22050);  // outlasts the same-frame skip
    WriteSound(r.name, spec);
    int32_t at = snd_painted_time;
    for (int c = 0; c < r.channels; c++)
      S_EmitSound(cl.viewentity, c + 1, S_PrepareSound(r.name), kOrigin, 1, 1);
    S_PaintAhead(at + 3000);
    for (int32_t t = at; t < at + 3000; t += 499) {
      EXPECT_EQ(r.expected, Out16(t, 0));
      EXPECT_EQ(r.expected, Out16(t, 1));
    }
  }
  // The last row left the volume at 0, so even the loudest row of the table must be silent.
  for (int b = 0; b < 256; b++) EXPECT_EQ(0, snd_scale_table[31][b]);

  // 8-bit output: (31496 >> 8) + 128.
  Cvar_Assign("volume", "1");
  S_BuildScaleTable();
  S_CancelAllSounds(1);
  shm->samplebits = 8;
  int32_t at = snd_painted_time;
  S_EmitSound(cl.viewentity, 1, S_PrepareSound("e.wav"), kOrigin, 1, 1);
  S_PaintAhead(at + 100);
  EXPECT_EQ(251, shm->buffer[(2 * at) & (shm->samples - 1)]);
  EXPECT_EQ(251, shm->buffer[(2 * at + 1) & (shm->samples - 1)]);
}

TEST_F(Mixer, LoopsWithinAChunkAndAcrossTheBufferEnd) {
  WavSpec ramp;
  ramp.rate = 22050;
  ramp.bits = 16;
  for (int i = 0; i < 100; i++) ramp.values.push_back(i * 256);
  ramp.cue = 40;
  // Start just before the buffer's end, so the copy-out wraps too.
  snd_painted_time = start = (shm->samples >> 1) - 150;
  PlayAndPaint("ramp.wav", ramp, 3000);
  for (int j = 0; j < 3000; j++) {
    // The loop is 60 samples long, from 40 to 99: j = 159 reads value 99 and j = 160 is back at
    // 40. The buffer wraps at j = 150, inside the first repeat.
    int i = j < 100 ? j : 40 + (j - 100) % 60;
    ASSERT_EQ(255 * i, Out16(start + j, 0)) << j;
  }
}

TEST_F(Mixer, LoopThatCannotAdvanceEndsTheSound) {
  WavSpec spec = Constant(16, 1000, 50, 22050);
  spec.cue = 0;
  WriteSound("deg.wav", spec);
  sfx_t *sfx = S_PrepareSound("deg.wav");
  S_EmitSound(cl.viewentity, 1, sfx, kOrigin, 1, 1);
  // As a cue at the end would leave it.
  auto *sc = static_cast<sound_cache *>(Cache_Lookup(&sfx->cache));
  // Going back to sample 50 of 50 yields nothing to mix, so the painter has to free the channel
  // instead of looping on the spot.
  sc->loop_start = sc->length;
  S_PaintAhead(snd_painted_time + 4096);
  EXPECT_EQ(nullptr, snd_channels[NUM_AMBIENTS].sfx);
}

TEST_F(Mixer, MonoOutputTakesTheLeftSide) {
  shm->channels = 1;
  shm->samplebits = 8;
  // The output rate equals the rate of the queued samples, so 500 samples fill exactly 500 frames.
  shm->speed = 11025;
  std::vector<int16_t> music;
  for (int i = 0; i < 500; i++) music.insert(music.end(), {1000, -1000});
  int32_t at = snd_painted_time;
  S_QueueRawSamples(500, 11025, 2, 2, reinterpret_cast<uint8_t *>(music.data()), 1);
  S_PaintAhead(at + 500);
  // Left gives (1000 >> 8) + 128 = 131; the right side would give 124 and an average 128.
  for (int32_t t = at; t < at + 500; t++) ASSERT_EQ(131, shm->buffer[t & (shm->samples - 1)]);
}

TEST_F(Mixer, ManyLoudChannelsSaturate) {
  // 128 full-scale 16-bit channels at 510 (the panning maximum) and a
  // large volume: far past int32 in the paint sums.
  Cvar_Assign("volume", "100");
  WriteSound("loud.wav", Constant(16, 32767, 4000, 22050));
  sfx_t *sfx = S_PrepareSound("loud.wav");
  // Separate entity numbers keep one start from replacing another.
  for (int i = 0; i < MAX_DYNAMIC_CHANNELS; i++) S_EmitSound(50 + i, 1, sfx, kOrigin, 1, 1);
  for (int i = NUM_AMBIENTS; i < FIRST_STATIC_CHANNEL; i++) {
    snd_channels[i].vol_left = snd_channels[i].vol_right = 510;
    // Copies started in the same frame may have been skipped ahead, so all are lined up at the
    // first sample.
    snd_channels[i].position = 0;
    snd_channels[i].end_time = snd_painted_time + 2000;
  }
  int32_t at = snd_painted_time;
  S_PaintAhead(at + 1000);
  EXPECT_EQ(32767, Out16(at, 0));
  EXPECT_EQ(32767, Out16(at + 999, 1));
}
}  // namespace
