// Arbitrary text through the command buffer: line splitting, tokenizing,
// aliases, variables and bindings (scripts and stuffed text come from
// files and servers).  The core is set up afresh for every input so that
// what one input declares cannot fill the zone over a long run.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/keys.h"
#include "core/zone.h"

static void StartCore() {
  static std::vector<uint8_t> heap(8 << 20);
  static bool started;
  if (started) {
    // Free what lives in the zone before it is formatted again.
    Cmd_RunLine("unaliasall", CmdOrigin_Local);
    Cmd_RunLine("", CmdOrigin_Local);
    cvar_list = nullptr;
    cvar_developer = nullptr;
    std::memset(key_commands, 0, sizeof key_commands);
  }
  started = true;
  Memory_Init(heap.data(), static_cast<int>(heap.size()));
  Cbuf_Startup();
  Cmd_Startup();
  Cvar_Startup();
  Key_Setup();
  cls.state = ca_offline;
  Con_Startup();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  StartCore();
  // Pieces between NUL bytes are queued one after the other.
  std::string text(reinterpret_cast<const char *>(data), size);
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    Cbuf_AddText(text.substr(start, end - start).c_str());
    start = end + 1;
  }
  // A few frames: text behind a wait runs in the next one.
  for (int frame = 0; frame < 8; frame++) Cbuf_Drain();
  return 0;
}
