// The server-list tests' environment: the core and the client start-up
// (which declares the master-server variables and registers the browser
// commands) on fresh memory, a hand clock that moves only by the engine's waits, and the
// test master and game servers stepped in the engine's own thread whenever
// it reads the clock or waits, so every run is deterministic.
#pragma once

#include <gtest/gtest.h>
#include <dirent.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/core_env.h"
#include "core/cvar.h"
#include "core/zone.h"
#include "master_core.h"
#include "net/gamespy.h"
#include "net/listquery.h"
#include "platform/net/sockets.h"
#include "platform/pc/machine.h"
#include "platform/settings.h"
#include "render_sw/vid.h"

// Milliseconds of the stand-in's clock, read without moving it.
inline uint64_t StandinMilliseconds() { return pc_ticks_now() * 1000u / PC_TIMER_HZ; }

// The fixtures stepped at every clock read and wait of the engine.
inline std::vector<std::function<void()>> &Stepped() {
  static std::vector<std::function<void()>> stepped;
  return stepped;
}
inline void StepFixtures() {
  for (auto &f : Stepped()) f();
}

// Open descriptors of this process: sockets opened by a query show here.
inline int OpenDescriptors() {
  int n = 0;
  if (DIR *d = opendir("/proc/self/fd")) {
    while (readdir(d)) n++;
    closedir(d);
  }
  return n;
}

class ServerListTest : public ::testing::Test {
 protected:
  std::vector<std::unique_ptr<fixture::GameServer>> servers;
  std::unique_ptr<fixture::Master> master;

  void SetUp() override {
    // Memory of its own for every test, so that no test before it can
    // have left the command list pointing into freed memory.
    FreshMemory();
    StartCore();
    vid.width = 2048;  // long lines stay on one console row
    Con_ResizeBuffers();
    Cvar_Declare("fov", "90", 0);
    CL_Startup();
    static bool hooked;
    if (!hooked) {
      pc_register_poll(StepFixtures);
      hooked = true;
    }
    Plat_OverrideSetting("CLOCK", "hand");
    Plat_OverrideSetting("CLOCK_STEP", "0");
    // The stack afresh, with names answered from a table of its own.
    tcp_standin_reset();
    tcp_standin_use_resolver_table();
    tcp_standin_add_host("master.test", 0x0100007F);
    tcp_exit_on_failure = 0;
    ASSERT_EQ(0, tcp_startup(0, 0));
    key_dest = key_console;
    for (const char *name : {"cl_master_server_ip", "cl_master_server_port", "cl_master_server_queries",
                             "cl_master_server_timeout", "cl_master_server_retries",
                             "cl_master_server_optout", "_cl_name"}) {
      cvar *v = Cvar_Lookup(name);
      Cvar_Assign(name, v->defaulttext);
    }
    Cvar_Assign("cl_master_server_ip", "127.0.0.1");
    Cvar_Assign("developer", "0");
  }

  void TearDown() override {
    if (gamespy_query) {
      ServerListDestroy(gamespy_query);
      gamespy_query = nullptr;
    }
    Stepped().clear();
    servers.clear();
    master.reset();
    Plat_OverrideSetting("CLOCK", nullptr);
    Plat_OverrideSetting("CLOCK_STEP", nullptr);
    tcp_standin_reset();
  }

  // A game server on 127.0.0.x, stepped with the engine.
  fixture::GameServer &AddServer(fixture::server_options o) {
    servers.push_back(std::make_unique<fixture::GameServer>(o, StandinMilliseconds));
    fixture::GameServer *s = servers.back().get();
    EXPECT_TRUE(s->Open());
    Stepped().push_back([s] { s->Step(); });
    return *s;
  }

  // The master listing the servers added so far (and extra entries), on
  // an ephemeral port that cl_master_server_port names.
  fixture::Master &StartMaster(fixture::master_options o = {}, bool list_servers = true) {
    if (list_servers)
      for (auto &s : servers) o.servers.push_back(s->Address());
    master = std::make_unique<fixture::Master>(o, StandinMilliseconds);
    EXPECT_TRUE(master->Listen(0));
    fixture::Master *m = master.get();
    Stepped().push_back([m] { m->Step(); });
    Cvar_Assign("cl_master_server_port", std::to_string(master->Port()).c_str());
    return *master;
  }
};
