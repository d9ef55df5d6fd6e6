// Arbitrary bytes as a .bvd demo played by the internet client: a timedemo
// when the size is odd, else a paced playback, through whole host frames.
// A bad demo must end playback (or the program, with its message), never
// crash, read out of bounds or hang.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bvclient/cl_demo.h"
#include "bvclient/client.h"
#include "core/cmd.h"
#include "core/host.h"
#include "core/sys.h"
#include "tests/support/bv_client_start.h"
#include "tools/mapc/mapc.h"

struct fuzz_fatal {};
static void ThrowFatal(const char *) { throw fuzz_fatal{}; }

static const std::string kBase = "/tmp/fuzz_bvdemo";

// The map and sounds the seed demos' sign-on asks for, so that their
// playback goes on past it.
static const char kHall[] =
    "cell 32 32\nmaterial # solid wall\ntexture wall bricks 5 1\n"
    "layer\n###\n###\nend\nlayer\n...\n...\nend\nlayer 2\n...\n...\nend\n";

static void WriteGameFile(const std::string &name, const std::vector<uint8_t> &bytes) {
  if (FILE *f = std::fopen((kBase + "/" + name).c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

static void StartClient() {
  for (const char *dir : {"", "/bv", "/bv/sound", "/kv1", "/kv1/maps"}) Sys_MakeDir((kBase + dir).c_str());
  WriteGameFile("kv1/maps/x.bsp",
                mapc::write_bsp(mapc::compile_map(mapc::parse_map(kHall)), mapc::bsp_form::v29));
  WriteGameFile("bv/sound/a.wav", std::vector<uint8_t>(64, 1));
  WriteGameFile("bv/sound/b.wav", std::vector<uint8_t>(64, 2));
  StartBvClientOn(kBase, false);  // no pictures here: the menus and status bar stay down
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
