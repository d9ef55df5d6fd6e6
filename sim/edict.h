// Edicts: the entity records the bytecode works on, their allocation, the
// lookups of definitions by name and word, the printable value forms and
// the entity text of maps and savegames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/common.h"
#include "sim/progs.h"

enum { EDICT_MAX_LEAFS = 16 };

// The state sent as an entity's baseline.
struct entity_baseline {
  float origin[3];
  float angles[3];
  uint16_t model_index;
  uint16_t frame;
  uint8_t colormap;
  uint8_t skin;
  uint8_t alpha;
  int32_t effects;
};

// The engine's header comes first; the program's fields (pr_edict_size
// bytes in all) follow it.  The bytecode never sees the header: its entity
// and field values are offsets from the edict array, so the header's size
// is whatever this machine makes it.
struct edict {
  int32_t free;
  ringlink area;  // an area node's trigger or solid list
  int32_t num_leafs;
  int32_t leafnums[EDICT_MAX_LEAFS];
  entity_baseline baseline;
  uint8_t alpha;          // 0 unset, 1 alpha 0, n: (n - 1) / 254
  int32_t send_interval;  // the next think interval fits a byte of 1/255 s
  float free_time;        // server time at which the record was freed
  edictfields v;          // entity_fields words from here on
};

constexpr int32_t EDICT_FIELDS_OFFSET = static_cast<int32_t>(offsetof(edict, v));

// The field words of an edict, entity_fields of them.
inline int32_t *ED_FieldWords(edict *e) {
  return reinterpret_cast<int32_t *>(reinterpret_cast<uint8_t *>(e) + EDICT_FIELDS_OFFSET);
}

edict *ED_Alloc();
void ED_Release(edict *e);
void ED_Wipe(edict *e);

// Edict n; fatal unless 0 <= n < max_edicts.
edict *EDICT_NUM(int32_t n);
// The number of e; fatal unless it is one of the edicts in use.
int32_t NUM_FOR_EDICT(const edict *e);
edict *NEXT_EDICT(edict *e);
// The bytecode's entity value of e, and the edict of an entity value (a
// run-time error unless it names an edict in use).
int32_t EDICT_TO_PROG(const edict *e);
edict *PROG_TO_EDICT(int32_t value);

const progsdef *ED_GlobalDefAt(int32_t word);
const progsdef *ED_FieldDefAt(int32_t word);
const progsdef *ED_FieldDefByName(const char *name);
const progsdef *ED_GlobalDefByName(const char *name);
progsfunction *ED_FunctionByName(const char *name);
// The word of field name in e, or null when the program has no such
// field.  The last two names looked up are cached.
int32_t *ED_FindFieldValue(edict *e, const char *name);
// Forgets the cache of ED_FindFieldValue (PR_LoadProgs calls it).
void ED_ClearFieldCache();

// Readable and saved forms of a value (bit 15 of type is ignored).  The
// texts live in a buffer overwritten by the next call.
const char *PR_ValueText(int type, const int32_t *value);
const char *PR_SaveValueText(int type, const int32_t *value);
// The global word with its name and value, and with its name only, as the
// statement trace prints them.
const char *PR_GlobalText(int32_t word);
const char *PR_GlobalName(int32_t word);

// Alpha code of a text value: 0 for 0, else value x 254 + 1 clamped to
// 1..255 and rounded.
uint8_t ED_AlphaCode(float value);

void ED_PrintEdict(edict *e);
void ED_PrintEdictNumber(int32_t n);
void ED_SaveGlobals(FILE *file);
void ED_SaveEdict(FILE *file, edict *e);
// Both read the pairs after the caller consumed the "{"; they return the
// text after the closing brace.
const char *ED_ParseGlobals(const char *text);
const char *ED_ParseEdict(const char *text, edict *e);
// Stores a value text into the definition's word(s) at base; false when the
// text names no field or function of the program.
bool ED_ParsePair(int32_t *base, const progsdef *def, const char *text);
// A copy of text on the hunk with "\n" turned into a newline.
char *ED_CopyString(const char *text);
// Spawns a level's entities from its entity text.
void ED_LoadFromFile(const char *text);

// Console commands.
void ED_PrintEdict_f();
void ED_PrintEdicts_f();
void ED_Count_f();
