// Player skins: the table of known skin names, the decoded pictures in the
// data cache, and the skin step of the sign-on check that ends with
// "begin".  The renderer turns a picture into a colour-translated texture.
#pragma once

#include <cstdint>

#include "core/zone.h"

enum {
  MAX_CACHED_SKINS = 128,
  SKIN_NAME_SIZE = 16,
  SKIN_WIDTH = 320,
  SKIN_HEIGHT = 480,
};

struct skinrecord {
  char name[SKIN_NAME_SIZE];  // without folder and extension
  int32_t failedload;         // not tried again until the table is refreshed
  cache_handle cache;         // the 320 x 480 picture while cached
};

extern skinrecord skin_table[MAX_CACHED_SKINS];
extern int32_t skin_count;
// Set by "allskins": every player wears it when not empty.
extern char skin_forced[128];

// Chooses the player's skin record (a new one for a name not known yet).
void Skin_Lookup(int slot);
// The decoded picture (rows of 320 palette indices), loading it when not
// cached; null when there is none.
uint8_t *Skin_Cache(skinrecord *skin);
// Notes a missing skin in the counting pass; each distinct name counts once.
void Skin_QueueMissing(const char *name);
// Runs or continues the skin check.
void Skin_NextDownload(int count_first);
// The end of the check: every player's skin loaded, then "begin".
void Skin_LoadAll();
// "skins": the table emptied and, when connected, checked again.
void Skin_Refresh();
// "allskins [name]".
void Skin_AllSkins();
