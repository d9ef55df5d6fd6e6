// Arbitrary bytes as a server message to a signed-on client.  The first
// byte picks the protocol (odd: 666), the rest is the message.  A bad
// message must end in Host_Error, never in a crash or a read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "client/client.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/zone.h"
#include "render_sw/vid.h"
#include "sim/model.h"

static model fuzz_models[4];

// The client started once; returns the hunk mark each input frees back to.
static int StartClient() {
  static std::vector<uint8_t> heap(32 << 20);
  Memory_Init(heap.data(), static_cast<int>(heap.size()));
  Cbuf_Startup();
  Cmd_Startup();
  Cvar_Startup();
  Key_Setup();
  cls.state = ca_offline;
  Con_Startup();
  static uint8_t colormap[64 * 256];
  vid.colormap = colormap;
  if (!net_message.bytes) SZ_Create(&net_message, 65536);
  Cvar_Declare("max_edicts", "2048", 0);
  V_Startup();
  CL_Startup();
  const char *names[4] = {"", "maps/fuzz.bsp", "progs/a.mdl", "progs/b.mdl"};
  for (int i = 0; i < 4; i++) {
    Str_Assign(fuzz_models[i].name, names[i]);
    fuzz_models[i].kind = i == 1 ? MODEL_BRUSH : MODEL_ALIAS;
    fuzz_models[i].flags = i == 3 ? MF_ROTATE | MF_ROCKET : 0;
  }
  return Hunk_TakeLowMark();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static int mark = StartClient();
  if (size < 1 || size - 1 > static_cast<size_t>(net_message.capacity)) return 0;
  Hunk_FreeToLowMark(mark);
  CL_ResetLevelState();
  cls.state = ca_online;
  cls.signon = 4;
  cl.protocol = (data[0] & 1) ? PROTOCOL_EXTENDED : PROTOCOL_STANDARD;
  cl.maxclients = 4;
  cl.scores = static_cast<score_slot *>(Hunk_Alloc(sizeof(score_slot) * 4, "scores"));
  for (int i = 1; i < 4; i++) cl.model_precache[i] = &fuzz_models[i];
  cl.worldmodel = &fuzz_models[1];
  cl_entities[0].model = cl.worldmodel;

  SZ_Reset(&net_message);
  SZ_Append(&net_message, data + 1, static_cast<int>(size - 1));
  try {
    CL_ParseServerMessage();
    cl.time += 0.05;
    CL_PlaceEntities();
  } catch (const host_abort &) {
  }
  return 0;
}
