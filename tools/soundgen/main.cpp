// soundgen: writes the base game's sounds.
//
//   soundgen <stage dir>
//
// Every sound goes to its path in the game below the stage directory
// ("sound/misc/talk.wav", ...).
#include <cstdio>
#include <exception>

#include "tools/lib/wav.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: soundgen <stage dir>\n");
    return 2;
  }
  try {
    for (const toolkit::GameSound& s : toolkit::GameSounds())
      toolkit::WriteFile(std::filesystem::path(argv[1]) / s.name, s.data);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "soundgen: %s\n", e.what());
    return 1;
  }
  return 0;
}
