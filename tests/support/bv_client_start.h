// The internet client started in process as its host starts it: the core
// (memory, commands, variables, file system on base), the view, the UDP
// socket on any port, the channel, keys, console, the client and the
// particle pool, ending with the host initialised.  For the tests and the
// fuzz targets.
#pragma once

#include <string>
#include <vector>

#include "bvclient/client.h"
#include "bvclient/netchan.h"
#include "bvclient/udp.h"
#include "client/menu.h"
#include "client/sbar.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/zone.h"
#include "render_sw/particles.h"
#include "render_sw/vid.h"

inline void StartBvClientOn(const std::string &base) {
  static std::vector<uint8_t> heap(16 << 20);
  static std::string kept;
  kept = base;
  static const char *argv[3];
  argv[0] = "bvdos";
  argv[1] = "-basedir";
  argv[2] = kept.c_str();
  COM_SetupArgs(3, argv);
  COM_AddArg("-game");
  COM_AddArg("bv");
  Memory_Init(heap.data(), int(heap.size()));
  Cbuf_Startup();
  Cmd_Startup();
  Cvar_Startup();
  COM_Startup(kept.c_str(), nullptr);
  CL_CreateSessionTexts();
  Host_RestoreTexts();
  V_Startup();
  NET_Init(-1);
  Chan_Startup();
  Key_Setup();
  vid.width = 640;
  Con_Startup();
  Menu_Startup();
  Sbar_Startup();
  CL_Startup();
  R_AllocParticles();  // below the level mark, as the renderer's start-up takes it
  Hunk_Alloc(0, "-HOST_HUNKLEVEL-");
  host_level_mark = Hunk_TakeLowMark();
  host_initialized = 1;
}
