// A level for the collision and builtin tests: a map compiled by the map
// compiler into a game directory of the test run, loaded as the world with
// its submodels, a program assembled in-process, client slots and the
// server's buffers, set up in the order a level spawns.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "client/protocol.h"
#include "core/files.h"
#include "core/zone.h"
#include "sim/edict.h"
#include "sim/model.h"
#include "sim/progs.h"
#include "sim/server.h"
#include "sim/world.h"
#include "tools/mapc/mapc.h"
#include "vm_env.h"

namespace world_test {

inline std::filesystem::path GameDir() {
  static std::filesystem::path dir = [] {
    auto d = std::filesystem::path(::testing::TempDir()) / ("world_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(d / "maps");
    return d;
  }();
  return dir;
}

inline void WriteGameFile(const std::string &name, const std::vector<uint8_t> &bytes) {
  std::filesystem::path p = GameDir() / name;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A text on the hunk, as the bytecode sees it.
inline int32_t HunkString(const char *text) {
  size_t n = std::strlen(text) + 1;
  char *copy = static_cast<char *>(Hunk_Alloc(static_cast<int>(n), "str"));
  std::memcpy(copy, text, n);
  return PR_SetString(copy);
}

inline const char *HunkText(const char *text) { return PR_GetString(HunkString(text)); }

// Client slots live outside the hunk: each holds a 64000-byte buffer.
inline clientslot *ClientSlots() {
  static std::vector<clientslot> slots(MAX_CLIENTS);
  return slots.data();
}

// The models' commands, the game directory and the recorders the builtin
// tests watch, below the level mark.
inline void WorldSetup() {
  Mod_Setup();
  COM_AddSearchDir(GameDir().c_str());
  AddRecorders({"rec", "changelevel", "quit"});
}

// Compiles the map to maps/<name>.bsp (once per name and text) and starts
// a level on it with the program, on memory set up by setup (which runs
// WorldSetup).
inline void StartWorld(const std::string &name, const std::string &map_text, const std::string &program,
                       int maxclients = 1, int max_edicts = 64, void (*setup)() = WorldSetup) {
  StartHeap(setup);
  static std::map<std::string, std::string> written;
  if (written[name] != map_text) {
    mapc::bsp_data bsp = mapc::compile_map(mapc::parse_map(map_text, name));
    WriteGameFile("maps/" + name + ".bsp", mapc::write_bsp(bsp, mapc::bsp_form::v29));
    written[name] = map_text;
  }

  StartLevel(program, max_edicts);  // frees the previous level's hunk
  Mod_ResetAll();
  svs.maxclients = maxclients;
  svs.slot_limit = maxclients < 4 ? 4 : maxclients;
  svs.clients = ClientSlots();
  svs.changelevel_issued = 0;
  sv.num_edicts = maxclients + 1;
  for (int i = 0; i < MAX_CLIENTS; i++) {
    clientslot *c = &svs.clients[i];
    std::memset(c, 0, sizeof *c);
    c->message.bytes = c->msgbuf;
    c->message.capacity = CLIENT_MESSAGE_SIZE;
    c->message.allowoverflow = 1;
    if (i < maxclients) c->player = EDICT_NUM(i + 1);
  }
  sv.protocol = PROTOCOL_EXTENDED;
  SZ_Create(&sv.datagram, SV_DATAGRAM_SIZE);
  SZ_Create(&sv.reliable_datagram, SV_DATAGRAM_SIZE);
  SZ_Create(&sv.signon, SV_SIGNON_SIZE);

  std::string modelname = "maps/" + name + ".bsp";
  std::snprintf(sv.name, sizeof sv.name, "%s", name.c_str());
  std::snprintf(sv.modelname, sizeof sv.modelname, "%s", modelname.c_str());
  sv.worldmodel = Mod_LoadByName(sv.modelname, 1);
  ASSERT_NE(nullptr, sv.worldmodel);
  sv.models[1] = sv.worldmodel;
  SV_ResetAreaTree();
  sv.sound_precache[0] = pr_strings;
  sv.model_precache[0] = pr_strings;
  sv.model_precache[1] = HunkText(modelname.c_str());
  for (int i = 1; i < sv.worldmodel->numsubmodels; i++) {
    std::string sub = "*" + std::to_string(i);
    sv.model_precache[i + 1] = HunkText(sub.c_str());
    sv.models[i + 1] = Mod_LoadByName(sub.c_str(), 0);
  }
  edict *world = sv.edicts;
  ED_Wipe(world);
  world->v.model_name = PR_SetString(sv.model_precache[1]);
  world->v.model_index = 1;
  world->v.solid_type = SOLID_BSP;
  world->v.move_type = MOVETYPE_PUSH;
  sv.state = SS_LOADING;
  // Not active, so that a run-time error (Host_Error) leaves the level in
  // place for the checks that follow it.
  sv.active = 0;
}

// A new edict with a box at origin, linked without touching.
inline edict *SpawnBox(const vec_xyz origin, const vec_xyz mins, const vec_xyz maxs, int solid = SOLID_BOX) {
  edict *e = ED_Alloc();
  Vec3_Copy(origin, e->v.origin);
  Vec3_Copy(mins, e->v.mins);
  Vec3_Copy(maxs, e->v.maxs);
  Vec3_Sub(maxs, mins, e->v.size);
  e->v.solid_type = static_cast<float>(solid);
  SV_AttachEdict(e, false);
  return e;
}

}  // namespace world_test
