// A level spawned from arbitrary input and a client signed on over the
// loopback.  The first byte picks the protocol (bit 0) and whether the rest
// is a map name (bit 1) or the text of an external entity file for the
// start map.  Every run must end normally or in the engine's error paths,
// and everything the server sends the client must read back whole with the
// protocol's readers.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"
#include "net/net.h"
#include "sim/edict.h"
#include "sim/model.h"
#include "sim/progs.h"
#include "sim/server.h"
#include "tests/support/server_stream.h"

namespace fs = std::filesystem;

namespace {
struct fatal {};
void Trap(const char *) { throw fatal{}; }

std::vector<clientslot> slots(MAX_CLIENTS);
fs::path scratch;
int mark;

// The generated game directory, or the staged files it is made from.
fs::path GameData() {
  fs::path stage = fs::path(PROGASM_GAME_PROGS).parent_path();
  fs::path kv1 = stage.parent_path().parent_path() / "kv1";
  return fs::exists(kv1 / "pak0.pak") ? kv1 : stage;
}

void Start() {
  static std::vector<uint8_t> heap(24 << 20);
  Memory_Init(heap.data(), static_cast<int>(heap.size()));
  Sys_SetFatalTrap(Trap);
  Cbuf_Startup();
  Cmd_Startup();
  Cvar_Startup();
  cls.state = ca_offline;  // a client: Host_Error returns to the frame
  for (const char *name : {"deathmatch", "coop"}) Cvar_Declare(name, "0", 0);
  Cvar_Declare("skill", "1", 0);
  Cvar_Declare("max_edicts", "600", 0);
  PR_Setup();
  Mod_Setup();
  SV_Setup();
  svs.maxclients = 1;
  svs.slot_limit = 4;
  svs.clients = slots.data();
  NET_Init();
  scratch = fs::temp_directory_path() / ("fuzz_svclient_" + std::to_string(getpid()));
  fs::create_directories(scratch / "maps");
  COM_AddSearchDir(GameData().c_str());
  COM_AddSearchDir(scratch.c_str());
  mark = Hunk_TakeLowMark();
}

void ReadAll(bsocket *client, int *protocol) {
  while (int kind = NET_GetMessage(client)) {
    if (kind < 0) return;
    Decoded d = Decode(*protocol);
    if (!d.complete) __builtin_trap();
    if (d.info.protocol) *protocol = d.info.protocol;
  }
}

void Run(const uint8_t *data, size_t size) {
  int protocol = (data[0] & 1) ? PROTOCOL_EXTENDED : PROTOCOL_STANDARD;
  std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
  std::string name = "start";
  if (data[0] & 2) {
    name = rest.substr(0, std::min<size_t>(rest.find('\0'), 63));
  } else {
    std::ofstream(scratch / "maps/start.ent", std::ios::binary | std::ios::trunc) << rest;
  }

  sv_protocol_setting = protocol;
  SpawnServer(name.c_str());
  if (!sv.active) return;

  bsocket *client = NET_OpenConnection("local");
  if (!client) return;
  Host_CheckForNewClients();
  clientslot *slot = &svs.clients[0];
  int read_protocol = protocol;
  if (slot->active) {
    SV_SendAllClients();
    ReadAll(client, &read_protocol);
    SZ_Append(&slot->message, sv.signon.bytes, sv.signon.used);
    slot->sendsignon = 1;
    slot->spawned = 1;
    for (int frame = 0; frame < 2; frame++) {
      sv.time += 0.1;
      SV_SendAllClients();
      ReadAll(client, &read_protocol);
    }
  }
  NET_CloseConnection(client);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!mark) Start();
  if (size < 1 || size > 16384) return 0;
  try {
    Run(data, size);
  } catch (const host_abort &) {
  } catch (const fatal &) {
    PR_ResetStack();
    host_in_error = 0;
  }
  for (clientslot &s : slots) {
    if (s.netconnection) NET_CloseConnection(s.netconnection);
    std::memset(&s, 0, sizeof s);
  }
  net_connected_clients = 0;
  sv.active = 0;
  Hunk_FreeToLowMark(mark);
  Mod_ResetAll();
  sv = {};
  return 0;
}
