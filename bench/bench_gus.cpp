// The wavetable driver's bounded codec waits on the stand-in's port bus: a
// codec that never ends its calibration makes the start-up poll to the end
// of every wait (about 1.6 million port accesses), against a bound of
// 100 ms; and a normal codec start-up beside it.
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"
#include "platform/pc/gus.h"
#include "platform/settings.h"
#include "sound/snd_local.h"
#include "sound/sound.h"

namespace {
double Seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The best of five start-ups, in milliseconds; the result of the last.
double TimeInit(pc_gus_codec_fault fault, int *result) {
  double best = 1e9;
  for (int run = 0; run < 5; run++) {
    pc_gus_set_codec_fault(fault);
    pc_gus_configure();
    double start = Seconds();
    *result = GUS_Init();
    best = std::min(best, (Seconds() - start) * 1000);
    if (*result) GUS_Shutdown();
  }
  return best;
}
}  // namespace

int main() {
  static std::vector<uint8_t> heap(16 << 20);
  Memory_Init(heap.data(), int(heap.size()));
  Cbuf_Startup();
  Cmd_Startup();
  Cvar_Startup();
  const char *args[] = {"bench_gus"};
  COM_SetupArgs(1, args);
  host_parms_copy.heap_size = int32_t(heap.size());
  Plat_OverrideSetting("CLOCK", "hand");
  Plat_OverrideSetting("GUS", "1");
  Plat_OverrideSetting("GUS_CODEC", "32C");
  Plat_OverrideSetting("GUS_CODEC_DMA", "7");
  setenv("ULTRASND", "240,3,3,11,7", 1);
  setenv("ULTRA16", "32C,7,11,0", 1);
  const double bound = 100;
  int result = 0;
  double stuck = TimeInit(pc_gus_codec_fault::never_calibrated, &result);
  std::printf("codec never calibrated: %.2f ms (declined: %s), bound %.0f ms, ratio %.3f\n", stuck,
              result ? "no" : "yes", bound, stuck / bound);
  double normal = TimeInit(pc_gus_codec_fault::none, &result);
  std::printf("codec start-up: %.2f ms (started: %s), bound %.0f ms, ratio %.3f\n", normal,
              result ? "yes" : "no", bound, normal / bound);
  return 0;
}
