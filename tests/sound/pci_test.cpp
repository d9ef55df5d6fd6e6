// The PCI sound driver through the module sndpci.dxe in the working
// directory: when it is loaded, the calls it makes (from the module's own
// call log), the checks on what the module reports, and what the card
// plays against the Sound Blaster's DSP 4 at the same rate.
#include <unistd.h>

#include "core/dxe.h"
#include "sound/sound_env.h"

namespace {
class Pci : public SoundTest {
 protected:
  std::filesystem::path home;
  std::string log_path;

  void SetUp() override {
    SoundTest::SetUp();
    home = std::filesystem::current_path();
    std::filesystem::current_path(base);
    log_path = base + "/sndpci.log";
    Setting("SNDPCI_LOG", log_path.c_str());
    UseModule(SNDPCI_MODULE);
    DXE_Startup();
  }
  void TearDown() override {
    S_Teardown();
    std::filesystem::current_path(home);
    SoundTest::TearDown();
  }

  void UseModule(const std::string &path) const {
    std::filesystem::remove(std::filesystem::path(base) / "sndpci.dxe");
    std::filesystem::create_symlink(path, std::filesystem::path(base) / "sndpci.dxe");
  }

  // The module's calls so far, one a line; the log starts again.
  std::string Calls() const {
    std::ifstream in(log_path);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(log_path);
    return text;
  }
};

TEST_F(Pci, LoadedOnlyWithTheOptionAndAskedForTheRate) {
  struct {
    std::vector<std::string> args;
    const char *khz, *rates;
    sound_driver_kind kind;
    int speed;
    const char *khz_after, *calls;
  } rows[] = {
      {{}, "22050", nullptr, SND_DRIVER_BLASTER, 22050, "22050", ""},
      {{"-sndpci"}, "8000", nullptr, SND_DRIVER_PCI, 22050, "22050",
       "load\nAU_search(1)\nAU_setrate(22050, 16, 2)\nAU_getinfo\nAU_setmixer_all(80)\nAU_start\n"},
      {{"-sndpci"}, "44100", "8000,22050,48000", SND_DRIVER_PCI, 48000, "48000",
       "load\nAU_search(1)\nAU_setrate(44100, 16, 2)\nAU_getinfo\nAU_setmixer_all(80)\nAU_start\n"},
      {{"-sndpci"}, "11025", nullptr, SND_DRIVER_PCI, 11025, "11025", nullptr},
  };
  for (auto &r : rows) {
    SCOPED_TRACE(r.khz);
    Setting("SNDPCI_RATES", r.rates);
    ConsoleCapture out;
    Start(r.args);
    Cvar_Assign("s_khz", r.khz);
    Run("snd_restart");
    EXPECT_EQ(r.kind, SNDDMA_Kind()) << out.Text();
    ASSERT_NE(nullptr, shm);
    EXPECT_EQ(r.speed, shm->speed);
    EXPECT_STREQ(r.khz_after, Cvar_TextByName("s_khz"));
    std::string calls = Calls();
    if (r.calls) {
      // The start-up's own attempt came first, at the default rate.
      size_t at = calls.rfind("load\n");
      EXPECT_EQ(r.calls, at == std::string::npos ? calls : calls.substr(at)) << calls;
    }
    if (r.kind == SND_DRIVER_PCI) {
      EXPECT_NE(std::string::npos, out.Text().find("PCI audio device (stand-in")) << out.Text();
      EXPECT_EQ(32768, shm->samples);
      EXPECT_EQ(16, shm->samplebits);
      EXPECT_EQ(2, shm->channels);
    }
    S_Teardown();
    EXPECT_EQ(r.kind == SND_DRIVER_PCI ? "AU_close\nunload\n" : "", Calls());
  }
}

// A module that cannot be used is unloaded, and the next driver is tried.
TEST_F(Pci, DeclinesAModuleItCannotUse) {
  struct {
    const char *module;
    const char *card;  // STANDIN_SNDPCI
    const char *message, *calls;
  } rows[] = {
      {"sndpci_no_cardbuf_space.dxe", "1", "PCI Audio: failed loading sndpci.dxe\n", "load\nunload\n"},
      {"sndpci_divisor_zero.dxe", "1", "PCI Audio: Detection failed.\n",
       "load\nAU_search(1)\nAU_setrate(22050, 16, 2)\nAU_getinfo\nAU_close\nunload\n"},
      {"sndpci_samples_3000.dxe", "1", "PCI Audio: Detection failed.\n",
       "load\nAU_search(1)\nAU_setrate(22050, 16, 2)\nAU_getinfo\nAU_close\nunload\n"},
      {nullptr, "0", "PCI Audio: Detection failed.\n", "load\nAU_search(1)\nunload\n"},
  };
  for (auto &r : rows) {
    SCOPED_TRACE(r.module ? r.module : "no card");
    UseModule(r.module ? std::string(SNDPCI_VARIANTS_DIR) + "/" + r.module : SNDPCI_MODULE);
    Setting("SNDPCI", r.card);
    ConsoleCapture out;
    Start({"-sndpci"});
    EXPECT_NE(std::string::npos, out.Text().find(r.message)) << out.Text();
    EXPECT_EQ(SND_DRIVER_BLASTER, SNDDMA_Kind());
    EXPECT_EQ(r.calls, Calls());
    S_Teardown();
  }
}

TEST_F(Pci, PositionPastTheSamplesStaysInsideTheBuffer) {
  UseModule(std::string(SNDPCI_VARIANTS_DIR) + "/sndpci_position_past.dxe");
  Start({"-sndpci"});
  ASSERT_EQ(SND_DRIVER_PCI, SNDDMA_Kind());
  for (int i = 0; i < 120; i++) {
    Frame();
    ASSERT_LT(SNDDMA_ReadPosition(), shm->samples);
    ASSERT_EQ(4410, snd_painted_time - snd_sound_time);
  }
}

// What the module plays is what the DSP 4 plays at the same rate, from the
// first frame of each, and the sound starts at the painted time.
TEST_F(Pci, PlaysWhatTheSoundBlasterPlays) {
  WavSpec fixture;
  fixture.bits = 16;
  fixture.rate = 22050;
  for (int i = 0; i < 4000; i++) fixture.values.push_back((i * 977) % 50000 - 25000);
  WriteSound("test/fix16.wav", fixture);
  RecordedWav got[2];
  int32_t painted[2];
  const std::vector<std::string> args[2] = {{"-sndpci"}, {"-sspeed", "22050"}};
  for (int k = 0; k < 2; k++) {
    Start(args[k]);
    ASSERT_EQ(k == 0 ? SND_DRIVER_PCI : SND_DRIVER_BLASTER, SNDDMA_Kind());
    Cvar_Assign("volume", "1");
    for (int i = 0; i < 10; i++) Frame();
    painted[k] = snd_painted_time;
    S_LocalSound("test/fix16.wav");
    for (int i = 0; i < 30; i++) Frame();
    S_Teardown();
    got[k] = Recorded();
  }
  EXPECT_EQ("load\nAU_search(1)\nAU_setrate(22050, 16, 2)\nAU_getinfo\nAU_setmixer_all(80)\n"
            "AU_start\nAU_close\nunload\n",
            Calls());
  ASSERT_EQ(22050, got[0].rate);
  ASSERT_EQ(2, got[0].channels);
  ASSERT_EQ(16, got[0].bits);
  // The module's first frame is sound time 0: the sound starts at P.
  size_t p = size_t(painted[0]), q = size_t(painted[1]);
  for (size_t f = 0; f < p; f++) ASSERT_EQ(0, got[0].At(f, 0)) << f;
  for (size_t f = 0; f < q; f++) ASSERT_EQ(0, got[1].At(f, 0)) << f;
  ASSERT_NE(0, got[0].At(p, 0));
  ASSERT_GT(got[0].Frames(), p + 4000);
  ASSERT_GT(got[1].Frames(), q + 4000);
  for (size_t i = 0; i <= 4000; i++)
    for (int c = 0; c < 2; c++) ASSERT_EQ(got[1].At(q + i, c), got[0].At(p + i, c)) << i;
}
}  // namespace
