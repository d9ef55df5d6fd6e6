// A level for bytecode tests: programs assembled in-process, loaded, and a
// small edict array, with lookups of the program's names.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/core_env.h"
#include "core/zone.h"
#include "sim/edict.h"
#include "sim/progs.h"
#include "client/client.h"
#include "sim/server.h"
#include "sim/world.h"
#include "support/traps.h"
#include "tools/progasm/progasm.h"

// The generation of memory the first level's hunk mark was taken on.
inline int &LevelMarkOn() {
  static int on = -1;
  return on;
}

// The start-up run on the current memory after the machine's own.
inline void (*&HeapSetup())() {
  static void (*setup)() = nullptr;
  return setup;
}

// The engine core and the machine's commands and variables, with the
// commands and variables a fixture adds (setup) registered on the hunk
// below the level mark.  A fixture asking for other ones than the current
// memory holds gets memory of its own, so that none sees another's.
inline void StartHeap(void (*setup)() = nullptr) {
  static int started_on = -1;
  // Memory another start-up used, or one for other set-ups, holds what
  // this one must not see (their search paths, commands, variables):
  // StartCore sets memory up again.
  if (setup != HeapSetup() || started_on != TestHeap().generation) TestHeap().generation++;
  StartCore();
  if (FirstOnThisHeap(started_on)) {
    HeapSetup() = setup;
    PR_Setup();
    if (setup) setup();
  }
}

inline std::vector<uint8_t> AssembleProgram(const std::string &text) {
  std::vector<uint8_t> bytes;
  std::vector<std::string> errors;
  bool ok = PA_Assemble({{"t.pasm", text}}, pa_options{}, &bytes, &errors);
  EXPECT_TRUE(ok);
  for (auto &e : errors) ADD_FAILURE() << e;
  return bytes;
}

// Loads the program into a fresh level: the world, one client slot and
// max_edicts records in all.
inline void StartLevel(const std::vector<uint8_t> &bytes, int max_edicts = 32) {
  StartHeap(HeapSetup());
  static int mark = -1;
  if (FirstOnThisHeap(LevelMarkOn()))
    mark = Hunk_TakeLowMark();
  else
    Hunk_FreeToLowMark(mark);
  PR_LoadProgsFromMemory(bytes.data(), static_cast<int32_t>(bytes.size()));
  sv = {};
  SV_ResetAreaTree();  // no links left into the previous level's edicts
  static clientslot *slot = new clientslot{};  // one empty client slot
  std::memset(static_cast<void *>(slot), 0, sizeof *slot);
  svs = {};
  svs.clients = slot;
  svs.slot_limit = 1;
  svs.maxclients = 1;
  cls.state = ca_offline;  // a client: Host_Error returns to the frame
  sv.max_edicts = max_edicts;
  sv.edicts = static_cast<edict *>(Hunk_Alloc(max_edicts * pr_edict_size, "edicts"));
  sv.num_edicts = 2;
  sv.time = 1.0;
  sv.active = 1;
  sv.state = SS_LOADING;
}

inline void StartLevel(const std::string &text, int max_edicts = 32) {
  StartLevel(AssembleProgram(text), max_edicts);
}

inline int32_t Fn(const char *name) {
  progsfunction *f = ED_FunctionByName(name);
  EXPECT_NE(nullptr, f) << name;
  return f ? static_cast<int32_t>(f - pr_functions) : 0;
}

inline int32_t *Global(const char *name) {
  const progsdef *d = ED_GlobalDefByName(name);
  EXPECT_NE(nullptr, d) << name;
  static int32_t none[3];
  return d ? pr_globals + d->ofs : none;
}

inline float GlobalFloat(const char *name) { return PR_WordFloat(Global(name)); }
inline float ReturnFloat(int i = 0) { return PR_WordFloat(pr_globals + OFS_RETURN + i); }

// What save writes into a file, as text.
inline std::string Saved(const std::function<void(FILE *)> &save) {
  FILE *f = std::tmpfile();
  save(f);
  std::string text(static_cast<size_t>(std::ftell(f)), '\0');
  std::rewind(f);
  EXPECT_EQ(text.size(), std::fread(text.data(), 1, text.size(), f));
  std::fclose(f);
  return text;
}
