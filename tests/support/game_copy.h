// The generated game directory copied into a test's own base directory.
//
// Only the files the generator wrote are copied, named in the list it
// keeps beside the directory (kv1.files): a configuration, screenshot or
// saved game that a program run by hand left in the build's kv1 never
// reaches a test.
#pragma once

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

inline void CopyGameDirectory(const std::filesystem::path &game, const std::filesystem::path &to) {
  namespace fs = std::filesystem;
  fs::path list = game.string() + ".files";
  std::ifstream names(list);
  if (!names) throw std::runtime_error("no list of the game's files at " + list.string());
  fs::create_directories(to);
  for (std::string name; std::getline(names, name);) {
    if (name.empty()) continue;
    fs::create_directories((to / name).parent_path());
    fs::copy_file(game / name, to / name);
  }
}
