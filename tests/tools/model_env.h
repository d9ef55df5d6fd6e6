// Shared set-up of the model loader tests: the started core with a fresh
// game directory per test, where the tests write their compiled maps and
// written models, and an empty model table.
#pragma once

#include <string>
#include <vector>

#include "core/files.h"
#include "sim/model.h"
#include "sim/modeldata.h"
#include "support/files_fixture.h"

namespace model_test {

class ModelTest : public FileTree {
 protected:
  void SetUp() override {
    // mcache is registered on the hunk, below every test's mark.
    StartCore();
    static int set_up_on = -1;
    if (FirstOnThisHeap(set_up_on)) Mod_Setup();
    FileTree::SetUp();
    std::filesystem::create_directories(Path("kv1"));
    COM_AddSearchDir(Path("kv1").c_str());
    ClearTable();
    modeldata = &modeldata_sw;
  }

  void TearDown() override {
    ClearTable();
    modeldata = &modeldata_sw;
    FileTree::TearDown();
  }

  // Frees the cached alias data and empties the table.
  static void ClearTable() {
    for (auto &m : mod_known) {
      if (m.kind == MODEL_ALIAS && m.cache.data) Cache_Free(&m.cache);
      m = model{};
    }
    mod_numknown = 0;
  }

  // Writes name (a game path such as "maps/t.bsp") into the game directory.
  void WriteGame(const std::string &name, const std::vector<uint8_t> &bytes) { Write("kv1/" + name, bytes); }

  // Writes the file and loads it with crash set.
  model *Load(const std::string &name, const std::vector<uint8_t> &bytes) {
    WriteGame(name, bytes);
    return Mod_LoadByName(name.c_str(), 1);
  }
};

}  // namespace model_test
