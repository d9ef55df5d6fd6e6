// The engine core as the host starts it, set up afresh for every input so
// that what one input declares cannot fill the zone over a long run.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/keys.h"
#include "core/zone.h"

inline void FuzzStartCore() {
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
