// Arbitrary files as background music: the first byte picks the Ogg Vorbis
// module (even) or the WAV module (odd) and the loop count; the rest is
// music/fuzz.ogg or music/fuzz.wav, opened and streamed for a few seconds
// of simulated output, through every phase the file reaches.  A bad file
// must end in a message and the music stopped, never in a crash or a hang.
#include <cstring>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "fuzz_files.h"
#include "sound/snd_local.h"
#include "sound/snd_music.h"
#include "sound/sound.h"

namespace {
void StartSound() {
  FuzzGameDir();
  std::string music = FuzzGameDir() + "/music";
  COM_MakeDirs((music + "/").c_str());
  Cbuf_Startup();
  Cmd_Startup();
  Cvar_Startup();
  Con_Startup();
  static const char *argv[] = {"brdos", "-simsound"};
  COM_SetupArgs(2, argv);
  host_parms_copy.heap_size = 32 << 20;
  S_Setup();
  Cvar_Declare("cl_ogg_music", "1", 0);
  Cvar_Declare("cl_wav_music", "1", 0);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = (StartSound(), true);
  (void)ready;
  if (size < 1) return 0;
  bool wav = data[0] & 1;
  FuzzWrite(wav ? "music/fuzz.wav" : "music/fuzz.ogg", data + 1, size - 1);
  Cvar_Assign(wav ? "wav_loopcount" : "ogg_loopcount", (data[0] & 2) ? "0" : "2");
  Cvar_Assign(wav ? "wav_ambient_track" : "ogg_ambient_track", "fuzz");
  // Each input starts the simulated clock anew: carried over, it would
  // run past what the mixer's sample counters hold.
  snd_painted_time = snd_ring_end = 0;
  try {
    Cbuf_AddText(wav ? "wav play fuzz\n" : "ogg play fuzz\n");
    Cbuf_Drain();
    // The simulated output never plays: the painted time moves by hand.
    for (int frame = 0; frame < 40; frame++) {
      snd_painted_time += 2048;
      if (wav)
        S_UpdateWavStream();
      else
        S_UpdateOggStream();
    }
  } catch (const fuzz_fatal &) {
  }
  S_HaltMusic();
  return 0;
}
