// Model records.
#pragma once

#include <cstdint>

enum model_kind { MODEL_BRUSH = 0, MODEL_SPRITE = 1, MODEL_ALIAS = 2 };

struct model {
  char name[64];
  int32_t loadstate;
  int32_t kind;  // model_kind
  int32_t numframes;
  int32_t synctype;
  int32_t flags;
};

// Marks a model of the new level's list as used.
void Mod_MarkUsed(const char *name);
// Finds and loads a model; null when it is missing and crash is 0.
model *Mod_LoadByName(const char *name, int crash);
