// Model records.
#pragma once

#include <cstdint>

struct model {
  char name[64];
};

void Mod_Setup();
// Forgets every model but keeps the records (a new level).
void Mod_ResetAll();
