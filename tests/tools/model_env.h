// Shared set-up of the model loader tests: one engine heap for the whole
// run, a fresh model table per test, and a game directory the tests write
// their compiled maps and written models into.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/zone.h"
#include "sim/model.h"
#include "sim/modeldata.h"

namespace model_test {

// Writes name (a game path such as "maps/t.bsp") into the test game
// directory, where the file system finds it.
void WriteGameFile(const std::string &name, const std::vector<uint8_t> &bytes);

// Frees what the previous test loaded and empties the model table.
class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Writes the file and loads it with crash set.
  model *Load(const std::string &name, const std::vector<uint8_t> &bytes);

 private:
  int low_mark_ = 0;
};

}  // namespace model_test
