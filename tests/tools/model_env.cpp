/*
 * Gives the model loader tests a started core, a game directory of their own and an empty model
 * table. SetUp runs EngineOnce, which does its work on the first call only and makes GameDir the
 * current directory, then takes the hunk mark that TearDown frees back to. Load writes the bytes
 * under GameDir and hands the same relative name to the loader.
 */
#include "model_env.h"

#include <unistd.h>

#include <fstream>

#include "core/core_env.h"
#include "core/files.h"

namespace model_test {

namespace {

std::filesystem::path GameDir() {
  static std::filesystem::path dir = [] {
    std::filesystem::path d = std::filesystem::path(::testing::TempDir()) / ("model_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// The engine heap and the file system, set up once for the run.
void EngineOnce() {
  static bool done = [] {
    StartCore();
    Mod_Setup();
    std::filesystem::current_path(GameDir());
    return true;
  }();
  (void)done;
}

}  // namespace

void WriteGameFile(const std::string &name, const std::vector<uint8_t> &bytes) {
  std::filesystem::path p = GameDir() / name;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void ModelTest::SetUp() {
  EngineOnce();
  low_mark_ = Hunk_TakeLowMark();
  mod_numknown = 0;
  modeldata = &modeldata_sw;
}

void ModelTest::TearDown() {
  // Cached alias data is freed while the entries still hold their cache handles; the reset in the
  // next loop wipes them.
  for (int i = 0; i < MAX_MOD_KNOWN; i++)
    if (mod_known[i].kind == MODEL_ALIAS && mod_known[i].cache.data) Cache_Free(&mod_known[i].cache);
  for (auto &m : mod_known) m = model{};
  mod_numknown = 0;
  Hunk_FreeToLowMark(low_mark_);
  modeldata = &modeldata_sw;
}

model *ModelTest::Load(const std::string &name, const std::vector<uint8_t> &bytes) {
  WriteGameFile(name, bytes);
  return Mod_LoadByName(name.c_str(), 1);
}

}  // namespace model_test
