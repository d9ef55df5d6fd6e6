// Arbitrary bytes as the entity, player and projectile messages of the
// internet client.  The first byte picks the message and the extensions,
// the second the base frame; the rest is the message.  A bad message must
// end the game or reach a fatal error, never crash or read out of bounds;
// the entities that come through are then linked into the render list.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bvclient/bv_ents.h"
#include "bvclient/bv_pred.h"
#include "bvclient/client.h"
#include "bvclient/pmove.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"
#include "sim/model.h"

static model fuzz_models[4];
// The world: solid below z = 0.
static plane fuzz_plane;
static clipnode fuzz_node;

struct fuzz_fatal {};
static void ThrowFatal(const char *) { throw fuzz_fatal{}; }

static void StartClient() {
  static std::vector<uint8_t> heap(32 << 20);
  Memory_Init(heap.data(), static_cast<int>(heap.size()));
  Cbuf_Startup();
  Cmd_Startup();
  Cvar_Startup();
  Con_Startup();
  CL_Startup();
  PM_InitBoxHull();
  static uint8_t buffer[8192];
  net_message.bytes = buffer;
  net_message.capacity = sizeof buffer;
  Sys_SetFatalTrap(ThrowFatal);
  fuzz_plane.normal[2] = 1;
  fuzz_plane.type = 2;
  fuzz_node.children[0] = -1;
  fuzz_node.children[1] = -2;
  for (hull &h : fuzz_models[1].hulls) {
    h.clipnodes = &fuzz_node;
    h.planes = &fuzz_plane;
  }
  const char *names[4] = {"", "maps/fuzz.bsp", "progs/player.mdl", "progs/b.mdl"};
  for (int i = 0; i < 4; i++) {
    std::strcpy(fuzz_models[i].name, names[i]);
    fuzz_models[i].kind = i == 1 ? MODEL_BRUSH : MODEL_ALIAS;
    fuzz_models[i].flags = i == 3 ? 8 | 1 : 0;
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool started = (StartClient(), true);
  (void)started;
  if (size < 2 || size - 2 > static_cast<size_t>(net_message.capacity)) return 0;

  std::memset(static_cast<void *>(&cl), 0, sizeof cl);
  cls.state = ca_active;
  cls.negotiated_extensions = (data[0] & 0x10 ? PEXT_ENTITYDBL : 0) | (data[0] & 0x20 ? PEXT_FLOATCOORDS : 0);
  msg_coordsize = data[0] & 0x20 ? 4 : 2;
  msg_anglesize = data[0] & 0x20 ? 2 : 1;
  cls.netchan.incoming_sequence = 100;
  cls.netchan.outgoing_sequence = 101 + (data[0] >> 6) * 30;
  cl.parsecount = 100;
  for (int i = 1; i < 4; i++) {
    cl.model_precache[i] = &fuzz_models[i];
    std::strcpy(cl.model_name[i], fuzz_models[i].name);
  }
  cl.playerindex = 2;
  cl.spikeindex = 3;
  cl.validsequence = 100;
  // A base frame of a few entities to merge with.
  packetentities &base = cl.frames[99 & UPDATE_MASK].entities;
  base.count = 3;
  for (int i = 0; i < 3; i++) base.entities[i] = netentity{2 * i + 1, 0, {}, {}, i + 1, 0, 0, 0, 0};
  cl.frames[100 & UPDATE_MASK].delta_sequence = data[1] & 1 ? 99 : data[1];

  net_message.used = static_cast<int32_t>(size - 2);
  std::memcpy(net_message.bytes, data + 2, size - 2);
  MSG_BeginGet();
  try {
    switch (data[0] & 3) {
      case 0: CL_ParsePacketEntities(0); break;
      case 1: CL_ParsePacketEntities(1); break;
      case 2: CL_ParsePlayerinfo(); break;
      default: CL_ResetProjectiles(); CL_ParseProjectiles(); break;
    }
    CL_SetSolidEntities();
    CL_EmitEntities();
  } catch (const host_abort &) {
  } catch (const fuzz_fatal &) {
  }
  return 0;
}
