// The sounds of temporary entities: each effect's sound on entity -1,
// channel 0, at its origin, full volume, attenuation 1.
#include <cstring>
#include <string>

#include "client/tent.h"
#include "sound/sound_env.h"

namespace {

// Feeds one hand-built temporary entity per table row to CL_ParseTEnt and inspects the dynamic
// channels left busy. SetUp precaches the effect sounds before a row is parsed, and each row first
// cancels what the previous one started, so the channels found belong to that row alone.
class TentSound : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    Start({"-simsound"});
    Frame();
    CL_PrecacheTempSounds();
  }
  // The names of the sounds on busy dynamic channels.
  static std::vector<const sound_channel *> Playing() {
    std::vector<const sound_channel *> out;
    for (int i = NUM_AMBIENTS; i < FIRST_STATIC_CHANNEL; i++)
      if (snd_channels[i].sfx) out.push_back(&snd_channels[i]);
    return out;
  }
};

TEST_F(TentSound, EffectsPlayTheirSounds) {
  const struct {
    int kind;
    const char *sound;  // null: none; "" any ricochet or tink
  } cases[] = {{TE_EXPLOSION, "weapons/r_exp3.wav"}, {TE_EXPLOSION2, "weapons/r_exp3.wav"},
               {TE_BLOBEXPLOSION, "weapons/r_exp3.wav"}, {TE_WIZARDHIT, "wizard/hit.wav"},
               {TE_KNIGHTHIT, "hknight/hit.wav"}, {TE_GUNSHOTHIT, nullptr}, {TE_SPIKEHIT, ""},
               {TE_LAVASPLASHFX, nullptr}};
  for (const auto &c : cases) {
    S_CancelAllSounds(0);
    tempentity_record te{};
    te.kind = c.kind;
    te.origin[0] = 100;
    te.colorlength = 4;
    CL_ParseTEnt(te);
    auto playing = Playing();
    if (!c.sound) {
      EXPECT_TRUE(playing.empty()) << c.kind;
      continue;
    }
    // Stops the test on a wrong count, because playing[0] below would read past the end of an
    // empty vector.
    ASSERT_EQ(1u, playing.size()) << c.kind;
    const sound_channel &ch = *playing[0];
    std::string name = ch.sfx->name;
    // A search with rfind from position 0 can match only at the start, so the other branch accepts
    // names beginning with "weapons/ric".
    if (*c.sound) EXPECT_EQ(c.sound, name);
    else EXPECT_TRUE(name == "weapons/tink1.wav" || name.rfind("weapons/ric", 0) == 0) << name;
    EXPECT_EQ(-1, ch.entity);
    EXPECT_EQ(0, ch.entity_channel);
    EXPECT_EQ(255, ch.master_volume);
    // Attenuation 1 divided by 1000 gives the expected scale, 0.001.
    EXPECT_FLOAT_EQ(1.0f / 1000, ch.atten_scale);
    EXPECT_EQ(100, ch.origin[0]);
  }
}

}  // namespace
