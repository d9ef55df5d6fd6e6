// Arbitrary bytes as a .bvd demo played by the internet client: a timedemo
// when the size is odd, else a paced playback, through whole host frames.
// A bad demo must end playback (or the program, with its message), never
// crash, read out of bounds or hang.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "bvclient/cl_demo.h"
#include "bvclient/client.h"
#include "core/cmd.h"
#include "core/host.h"
#include "core/sys.h"
#include "tests/support/bv_client_start.h"

struct fuzz_fatal {};
static void ThrowFatal(const char *) { throw fuzz_fatal{}; }

static const std::string kBase = "/tmp/fuzz_bvdemo";

static void StartClient() {
  Sys_MakeDir(kBase.c_str());
  Sys_MakeDir((kBase + "/bv").c_str());
  StartBvClientOn(kBase);
  Cvar_Assign("cl_maxfps", "0");
  Sys_SetFatalTrap(ThrowFatal);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool started = (StartClient(), true);
  (void)started;
  // A demo's command texts run as typed ones: those that end the program
  // or reach the network are left out of the inputs.
  for (const char *word : {"quit", "connect", "packet", "rcon"})
    if (memmem(data, size, word, std::strlen(word))) return 0;
  std::string path = std::string(game_dir) + "/fuzz.bvd";
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  Cbuf_Clear();
  Cbuf_AddText(size & 1 ? "timedemo fuzz\n" : "playdemo fuzz\n");
  try {
    Cbuf_Drain();
    // A demo ends within a bounded number of frames or is cut off here.
    for (int frame = 0; frame < 400 && cls.demoplayback; frame++) {
      host_lastframe_clock = host_realclock - 0.05;
      Host_RunFrame(0.05f);
      Cbuf_Clear();
    }
  } catch (const fuzz_fatal &) {
  }
  CL_EndDemoPlayback();
  cls.timedemo = 0;
  Cbuf_Clear();
  return 0;
}
