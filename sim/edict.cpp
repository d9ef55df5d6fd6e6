// Edicts: allocation and release, definition lookups, value texts, printing,
// and the entity text of maps and savegames.
#include "sim/edict.h"

#include <cstdlib>
#include <cstring>

#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/dstring.h"
#include "core/fconv.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"
#include "sim/server.h"
#include "sim/world.h"

// ---------------------------------------------------------------------------
// Numbers, pointers and entity values

edict *EDICT_NUM(int32_t n) {
  // The limit is max_edicts, not num_edicts, so ED_Alloc can address the record it is just
  // bringing into use and ED_ParsePair can name one that has not been read yet.
  if (n < 0 || n >= sv.max_edicts) Sys_Fatal("EDICT_NUM: bad number %i", n);
  // Records lie pr_edict_size bytes apart, which includes the program's own fields, so plain edict
  // pointer arithmetic would land in the wrong place. The product is formed in 64 bits so that it
  // cannot overflow an int32_t.
  return reinterpret_cast<edict *>(reinterpret_cast<uint8_t *>(sv.edicts) +
                                   static_cast<int64_t>(n) * pr_edict_size);
}

int32_t NUM_FOR_EDICT(const edict *e) {
  int64_t bytes = reinterpret_cast<const uint8_t *>(e) - reinterpret_cast<const uint8_t *>(sv.edicts);
  int64_t n = bytes / pr_edict_size;
  // The remainder test rejects a pointer into the middle of a record, which the division alone
  // would round down to a valid-looking number.
  if (bytes < 0 || bytes % pr_edict_size || n >= sv.num_edicts) Sys_Fatal("NUM_FOR_EDICT: bad pointer");
  return static_cast<int32_t>(n);
}

// Steps by the run-time record size without a range check, so the caller must bound its own loop.
edict *NEXT_EDICT(edict *e) {
  return reinterpret_cast<edict *>(reinterpret_cast<uint8_t *>(e) + pr_edict_size);
}

// An entity value is a byte offset, not a number: were pr_edict_size 600, edict 3 would have the
// value 1800. The world, edict 0, has the value 0, so a cleared entity field refers to the world.
int32_t EDICT_TO_PROG(const edict *e) {
  return static_cast<int32_t>(reinterpret_cast<const uint8_t *>(e) -
                              reinterpret_cast<const uint8_t *>(sv.edicts));
}

// With records of 600 bytes, 1800 passes when more than 3 edicts are in use, while 1804 fails
// because it points inside a record.
static bool ValidEntity(int32_t value) {
  return value >= 0 && value % pr_edict_size == 0 && value / pr_edict_size < sv.num_edicts;
}

edict *PROG_TO_EDICT(int32_t value) {
  // The value comes from the running program, so a bad one is raised as a program error and not
  // through Sys_Fatal as in EDICT_NUM.
  if (!ValidEntity(value)) PR_RaiseRunError("bad entity %i", value);
  return reinterpret_cast<edict *>(reinterpret_cast<uint8_t *>(sv.edicts) + value);
}

// ---------------------------------------------------------------------------
// Allocation

void ED_Wipe(edict *e) {
  // Clears the program's fields only. Of the engine's header just the free flag changes, so alpha
  // and the area link keep what they held.
  std::memset(ED_FieldWords(e), 0, static_cast<size_t>(progs->entity_fields) * 4);
  e->free = 0;
}

edict *ED_Alloc() {
  // The search starts behind the world and the client slots 1 to maxclients, so those are not
  // handed out even when marked free. The lowest reusable record wins.
  for (int32_t i = svs.maxclients + 1; i < sv.num_edicts; i++) {
    edict *e = EDICT_NUM(i);
    // Records freed in the first seconds of a level are taken at once; later
    // ones rest half a second so that clients see the old entity go.
    if (e->free && (e->free_time < 2.0f || sv.time - e->free_time > 0.5)) {
      ED_Wipe(e);
      return e;
    }
  }
  // Tested before the count is raised; otherwise num_edicts would pass the array's end and
  // EDICT_NUM would stop the engine.
  if (sv.num_edicts >= sv.max_edicts)
    Host_Error("ED_Alloc: no free edicts (max_edicts is %i)", sv.max_edicts);
  edict *e = EDICT_NUM(sv.num_edicts++);
  ED_Wipe(e);
  return e;
}

// The record stays in the array and num_edicts does not shrink, so the numbers of other edicts
// hold. Fields not reset here keep their old values until ED_Wipe clears them on reuse.
void ED_Release(edict *e) {
  SV_DetachEdict(e);
  e->free = 1;
  e->v.model_name = 0;
  e->v.take_damage = 0;
  e->v.model_index = 0;
  e->v.colormap = 0;
  e->v.skin = 0;
  e->v.frame = 0;
  e->v.solid_type = 0;
  for (int i = 0; i < 3; i++) e->v.origin[i] = e->v.angles[i] = 0;
  e->v.next_think = -1;
  // Reset here because alpha lies in the header, which ED_Wipe does not clear; a reused record
  // would otherwise inherit it.
  e->alpha = 0;
  // Starts the rest period that ED_Alloc checks: a record freed at 10.0 can be taken again once
  // the time is past 10.5.
  e->free_time = static_cast<float>(sv.time);
}

// ---------------------------------------------------------------------------
// Definition lookups

static const char *DefName(const progsdef *d) { return pr_strings + d->name; }

// Matches the exact starting word. The second word of a vector is found only if a definition of
// its own starts there.
static const progsdef *DefAt(const progsdef *defs, int32_t count, int32_t word) {
  for (int32_t i = 0; i < count; i++)
    if (defs[i].ofs == word) return defs + i;
  return nullptr;
}

// A linear scan in table order, so the first of several definitions with the same name wins.
static const progsdef *DefByName(const progsdef *defs, int32_t count, const char *name) {
  for (int32_t i = 0; i < count; i++)
    if (!std::strcmp(DefName(defs + i), name)) return defs + i;
  return nullptr;
}

const progsdef *ED_GlobalDefAt(int32_t word) { return DefAt(pr_globaldefs, progs->num_globaldefs, word); }
const progsdef *ED_FieldDefAt(int32_t word) { return DefAt(pr_fielddefs, progs->num_fielddefs, word); }
const progsdef *ED_FieldDefByName(const char *name) {
  return DefByName(pr_fielddefs, progs->num_fielddefs, name);
}
const progsdef *ED_GlobalDefByName(const char *name) {
  return DefByName(pr_globaldefs, progs->num_globaldefs, name);
}

// Callers subtract pr_functions from the result to get the function number that the program stores
// and PR_ExecuteProgram takes.
progsfunction *ED_FunctionByName(const char *name) {
  for (int32_t i = 0; i < progs->num_functions; i++)
    if (!std::strcmp(pr_strings + pr_functions[i].name, name)) return pr_functions + i;
  return nullptr;
}

enum { FIELD_CACHE_NAME = 64 };
// An entry with an empty name is unused. A null def beside a name is a remembered miss, which
// spares the full scan for a field the program lacks.
static struct {
  const progsdef *def;
  char name[FIELD_CACHE_NAME];
} field_cache[2];
static int field_cache_next;

// The entries point into the loaded program's definitions, so they must be dropped when another
// program takes its place.
void ED_ClearFieldCache() {
  std::memset(field_cache, 0, sizeof field_cache);
  field_cache_next = 0;
}

int32_t *ED_FindFieldValue(edict *e, const char *name) {
  const progsdef *def = nullptr;
  bool found = false;
  for (auto &entry : field_cache) {
    if (entry.name[0] && !std::strcmp(entry.name, name)) {
      def = entry.def;
      found = true;
      break;
    }
  }
  if (!found) {
    def = ED_FieldDefByName(name);
    // Longer names are looked up but not stored: cut to fit, one could later match a different
    // name.
    if (std::strlen(name) < FIELD_CACHE_NAME) {
      field_cache[field_cache_next].def = def;
      Str_AssignBounded(field_cache[field_cache_next].name, name, FIELD_CACHE_NAME);
      // Flips between 0 and 1, so the entry stored longest ago is replaced. A hit does not change
      // the turn.
      field_cache_next ^= 1;
    }
  }
  return def ? ED_FieldWords(e) + def->ofs : nullptr;
}

// ---------------------------------------------------------------------------
// Value texts

static int BaseType(int type) { return type & ~DEF_SAVEGLOBAL; }
// A type outside the size table counts as one word, which keeps the lookup inside the table.
static int TypeWords(int type) {
  type = BaseType(type);
  return type < PT_COUNT ? progs_type_size[type] : 1;
}

// Made on first use and shared by both value forms, so a caller must use or copy one text before
// asking for the next.
static dstring *ValueBuffer() {
  static dstring *text;
  if (!text) text = dstring_newstr();
  return text;
}

// The entity number of a value, or -1 when it names no edict in use.
static int32_t EntityNumber(int32_t value) { return ValidEntity(value) ? value / pr_edict_size : -1; }

static const char *FunctionName(int32_t number) {
  return number >= 0 && number < progs->num_functions ? pr_strings + pr_functions[number].name
                                                       : nullptr;
}

// Both forms share the cases that read names and strings; save chooses the
// stored form of numbers.
static const char *ValueText(int type, const int32_t *value, bool save) {
  dstring *text = ValueBuffer();
  type = BaseType(type);
  // Only the first word is read here. The other two are read in the vector case, since other
  // values may have nothing of their own behind them.
  float f[3] = {PR_WordFloat(value), 0, 0};
  switch (type) {
    case PT_VOID: dstring_setstr(text, "void"); break;
    case PT_STRING: {
      const char *s = PR_StringOrNull(*value);
      if (s)
        dstring_setstr(text, s);
      else
        dstring_format(text, "bad string %i", *value);
      break;
    }
    // 0.1 is saved as "0.100000" but shown as "  0.1", padded to line up in columns.
    case PT_FLOAT: dstring_format(text, save ? "%f" : "%5.1f", f[0]); break;
    case PT_VECTOR:
      f[1] = PR_WordFloat(value + 1);
      f[2] = PR_WordFloat(value + 2);
      dstring_format(text, save ? "%f %f %f" : "'%5.1f %5.1f %5.1f'", f[0], f[1], f[2]);
      break;
    case PT_ENTITY: {
      // The text carries the edict number, not the byte offset, so it does not depend on the
      // record size. ED_ParsePair turns the number back into an offset.
      int32_t n = EntityNumber(*value);
      if (n < 0)
        dstring_format(text, "bad entity %i", *value);
      else
        dstring_format(text, save ? "%i" : "entity %i", n);
      break;
    }
    case PT_FIELD: {
      // Fields and functions are written by name because their offsets and numbers belong to one
      // build of the program; ED_ParsePair looks the names up again.
      const progsdef *d = ED_FieldDefAt(*value);
      if (!d)
        dstring_format(text, "bad field %i", *value);
      else
        dstring_format(text, save ? "%s" : ".%s", DefName(d));
      break;
    }
    case PT_FUNCTION: {
      const char *name = FunctionName(*value);
      if (!name)
        dstring_format(text, "bad function %i", *value);
      else
        dstring_format(text, save ? "%s" : "%s()", name);
      break;
    }
    case PT_POINTER:
      if (!save) {
        dstring_setstr(text, "pointer");
        break;
      }
      // A pointer has no stored form, so saving one yields the "bad type" text.
      [[fallthrough]];
    default: dstring_format(text, "bad type %i", type); break;
  }
  return text->text;
}

const char *PR_ValueText(int type, const int32_t *value) { return ValueText(type, value, false); }
const char *PR_SaveValueText(int type, const int32_t *value) { return ValueText(type, value, true); }

// Uses a buffer of its own because the value text, which lives in the ValueBuffer string, is an
// input to the line.
static const char *GlobalLabel(int32_t word, bool with_value) {
  static dstring *line;
  if (!line) line = dstring_newstr();
  const progsdef *d = ED_GlobalDefAt(word);
  if (!d)
    dstring_format(line, "%i(?)", word);
  else if (with_value)
    dstring_format(line, "%i(%s)%s", word, DefName(d), PR_ValueText(d->type, pr_globals + word));
  else
    dstring_format(line, "%i(%s)", word, DefName(d));
  while (line->length - 1 < 20) dstring_addstr(line, " ");
  // The label is filled to 20 characters and then gets one more blank, so a longer label is still
  // set off from what follows. "28(self)" has 8 characters and ends up 21 long.
  dstring_addstr(line, " ");
  return line->text;
}

const char *PR_GlobalText(int32_t word) { return GlobalLabel(word, true); }
const char *PR_GlobalName(int32_t word) { return GlobalLabel(word, false); }

uint8_t ED_AlphaCode(float value) {
  // Code 0 means unset, so exactly 0 is kept apart from the clamped range. A negative value gives
  // code 1, fully transparent.
  if (value == 0) return 0;
  float x = value * 254 + 1;
  // Written as a negated test so that a NaN also becomes 1 instead of reaching the integer
  // conversion.
  if (!(x >= 1)) x = 1;
  if (x > 255) x = 255;
  // 0.5 gives 0.5 x 254 + 1 = 128, which decodes as 127 / 254 = 0.5; 1 gives 255.
  return static_cast<uint8_t>(Float_TruncToInt(x + 0.5f));
}

// ---------------------------------------------------------------------------
// Printing and saving

// Print and save leave out the first field definition, the components of
// vectors (names ending in "_x" and the like) and fields whose words are 0.
static bool ShownField(const progsdef *d, const int32_t *fields) {
  const char *name = DefName(d);
  size_t len = std::strlen(name);
  // Goes by the next-to-last character alone, so any name of that shape is left out, whatever its
  // type.
  if (len >= 2 && name[len - 2] == '_') return false;
  // The raw words are compared, not their float values, so a negative zero counts as set.
  const int32_t *v = fields + d->ofs;
  for (int i = 0; i < TypeWords(d->type); i++)
    if (v[i]) return true;
  return false;
}

void ED_PrintEdict(edict *e) {
  if (e->free) {
    Con_PlainMessage("FREE\n");
    return;
  }
  // A free edict has returned by now. For the rest NUM_FOR_EDICT is fatal if e is not one of the
  // edicts in use.
  Con_PlainMessage("\nEDICT %i:\n", NUM_FOR_EDICT(e));
  int32_t *fields = ED_FieldWords(e);
  for (int32_t i = 1; i < progs->num_fielddefs; i++) {
    const progsdef *d = pr_fielddefs + i;
    if (!ShownField(d, fields)) continue;
    Con_PlainMessage("%-15s%s\n", DefName(d), PR_ValueText(d->type, fields + d->ofs));
  }
}

void ED_PrintEdictNumber(int32_t n) { ED_PrintEdict(EDICT_NUM(n)); }

void ED_SaveEdict(FILE *file, edict *e) {
  std::fprintf(file, "{\n");
  // A free edict still writes an empty pair of braces, which holds its place in the sequence.
  // ED_ParseEdict marks a block without pairs as free again.
  if (e->free) {
    std::fprintf(file, "}\n");
    return;
  }
  int32_t *fields = ED_FieldWords(e);
  for (int32_t i = 1; i < progs->num_fielddefs; i++) {
    const progsdef *d = pr_fielddefs + i;
    if (!ShownField(d, fields)) continue;
    std::fprintf(file, "\"%s\" ", DefName(d));
    std::fprintf(file, "\"%s\"\n", PR_SaveValueText(d->type, fields + d->ofs));
  }
  // A program with its own alpha field has it written by the loop above. Otherwise the header's
  // code is converted back: 128 becomes 0.5. Code 1 is written as -1, since 0 would be read back
  // as unset.
  if (!pr_has_alpha_field && e->alpha)
    std::fprintf(file, "\"alpha\" \"%f\"\n", e->alpha == 1 ? -1.0 : (e->alpha - 1) / 254.0);
  std::fprintf(file, "}\n");
}

void ED_SaveGlobals(FILE *file) {
  std::fprintf(file, "{\n");
  for (int32_t i = 0; i < progs->num_globaldefs; i++) {
    const progsdef *d = pr_globaldefs + i;
    if (!(d->type & DEF_SAVEGLOBAL)) continue;
    int type = BaseType(d->type);
    // Marked globals of other types, such as vectors and functions, are not written.
    if (type != PT_STRING && type != PT_FLOAT && type != PT_ENTITY) continue;
    std::fprintf(file, "\"%s\" ", DefName(d));
    std::fprintf(file, "\"%s\"\n", PR_SaveValueText(type, pr_globals + d->ofs));
  }
  std::fprintf(file, "}\n");
}

// ---------------------------------------------------------------------------
// Parsing

char *ED_CopyString(const char *text) {
  // Each escape turns two characters into one, so len + 1 bytes are enough for the result.
  size_t len = std::strlen(text);
  auto *copy = static_cast<char *>(Hunk_Alloc(static_cast<int>(len + 1), "edstring"));
  char *out = copy;
  for (size_t i = 0; i < len; i++) {
    // A backslash before n gives a newline; before another character the pair gives a single
    // backslash. A backslash at the very end has no partner and is copied as it is.
    if (text[i] == '\\' && i < len - 1) {
      i++;
      *out++ = text[i] == 'n' ? '\n' : '\\';
    } else {
      *out++ = text[i];
    }
  }
  *out = 0;
  return copy;
}

// Keys of sky and fog settings belong to the renderers' map options; they
// are not reported when the program has no such field.
static bool QuietKey(const char *key) {
  return !std::strncmp(key, "sky", 3) || !std::strcmp(key, "fog");
}

// Callers treat a false result as a fatal error of the text, so it is returned only for names that
// cannot be resolved.
bool ED_ParsePair(int32_t *base, const progsdef *def, const char *text) {
  int32_t *d = base + def->ofs;
  switch (BaseType(def->type)) {
    // The string needs its own copy because the caller's text buffer is reused for the next pair.
    case PT_STRING: *d = PR_SetString(ED_CopyString(text)); break;
    case PT_FLOAT: PR_SetWordFloat(d, static_cast<float>(std::atof(text))); break;
    case PT_VECTOR: {
      // Up to three numbers separated by single blanks; missing ones are 0.
      const char *p = text;
      for (int i = 0; i < 3; i++) {
        PR_SetWordFloat(d + i, static_cast<float>(std::atof(p)));
        while (*p && *p != ' ') p++;
        // Steps over the blank but not past the terminator, so with "10 20" the third number is
        // read from an empty text and becomes 0.
        if (*p) p++;
      }
      break;
    }
    case PT_ENTITY: {
      // Entity text comes from files: a number outside the array is an
      // error of the text, not of the engine.
      int32_t n = Str_ToInt(text);
      // Checked before EDICT_NUM, which would stop the engine for the same number. The limit is
      // max_edicts because the text may refer to an entity that comes later.
      if (n < 0 || n >= sv.max_edicts) Host_Error("ED_ParsePair: bad entity number %s", text);
      *d = EDICT_TO_PROG(EDICT_NUM(n));
      break;
    }
    case PT_FIELD: {
      const progsdef *field = ED_FieldDefByName(text);
      if (!field) {
        if (!QuietKey(text)) Con_DevMessage(DEVFLAG_PROGS, "Can't find field %s\n", text);
        return false;
      }
      *d = field->ofs;
      break;
    }
    case PT_FUNCTION: {
      progsfunction *f = ED_FunctionByName(text);
      if (!f) {
        Con_PlainMessage("Can't find function %s\n", text);
        return false;
      }
      *d = static_cast<int32_t>(f - pr_functions);
      break;
    }
    // Other types store nothing and still count as parsed.
    default: break;
  }
  return true;
}

// Reads one key and value pair into key and scantoken; false at the
// closing brace.
static const char *ReadPair(const char *text, char *key, bool *more) {
  text = COM_ScanToken(text);
  if (scantoken[0] == '}') {
    *more = false;
    return text;
  }
  if (!text) Sys_Fatal("ED_ParseEntity: EOF without closing brace");
  // The key must be copied out before the value is read, since both arrive in scantoken.
  Str_AssignBounded(key, scantoken, COM_TOKEN_SIZE);
  text = COM_ScanToken(text);
  if (!text) Sys_Fatal("ED_ParseEntity: EOF without closing brace");
  if (scantoken[0] == '}') Sys_Fatal("ED_ParseEntity: closing brace without data");
  *more = true;
  return text;
}

// Reads back what ED_SaveGlobals writes. A name the program no longer has is reported and passed
// over.
const char *ED_ParseGlobals(const char *text) {
  char key[COM_TOKEN_SIZE];
  for (;;) {
    bool more;
    text = ReadPair(text, key, &more);
    if (!more) return text;
    const progsdef *d = ED_GlobalDefByName(key);
    if (!d) {
      Con_PlainMessage("'%s' is not a global\n", key);
      // ReadPair has already consumed the value, so the loop goes on at the next key.
      continue;
    }
    if (!ED_ParsePair(pr_globals, d, scantoken)) Host_Error("ED_ParseGlobals: parse error");
  }
}

const char *ED_ParseEdict(const char *text, edict *e) {
  char key[COM_TOKEN_SIZE];
  // The extra room takes the "0 " and " 0" put around a lone yaw.
  char value[COM_TOKEN_SIZE + 8];
  bool seen = false;
  // The world keeps the fields it had before the parse, and its pairs only overwrite some of them.
  // Other edicts start from zero, so a missing key means 0.
  if (e != sv.edicts) std::memset(ED_FieldWords(e), 0, static_cast<size_t>(progs->entity_fields) * 4);
  for (;;) {
    bool more;
    text = ReadPair(text, key, &more);
    if (!more) break;
    seen = true;
    // The yaw alone stands for the angles; "light" is stored under a name
    // of its own.
    bool yaw_only = false;
    // "angle" "90" is stored as "angles" "0 90 0".
    if (!std::strcmp(key, "angle")) {
      Str_AssignBounded(key, "angles", sizeof key);
      yaw_only = true;
    } else if (!std::strcmp(key, "light")) {
      Str_AssignBounded(key, "light_lev", sizeof key);
    }
    // Trailing blanks would make the field lookup by name fail.
    for (size_t n = std::strlen(key); n > 0 && key[n - 1] == ' '; n--) key[n - 1] = 0;
    // Keys with a leading underscore are skipped without a message, but they still count as seen,
    // so the edict is not marked free.
    if (key[0] == '_') continue;
    // The header's alpha is set whether or not the program has such a field. If it has one, the
    // value is also stored there below.
    if (!std::strcmp(key, "alpha")) e->alpha = ED_AlphaCode(static_cast<float>(std::atof(scantoken)));

    const progsdef *d = ED_FieldDefByName(key);
    if (!d) {
      if (!QuietKey(key) && std::strcmp(key, "alpha"))
        Con_DevMessage(DEVFLAG_PROGS, "\"%s\" is not a field\n", key);
      continue;
    }
    if (yaw_only)
      std::snprintf(value, sizeof value, "0 %s 0", scantoken);
    else
      Str_AssignBounded(value, scantoken, sizeof value);
    if (!ED_ParsePair(ED_FieldWords(e), d, value)) Host_Error("ED_ParseEdict: parse error");
  }
  // An empty block stands for a free record, as ED_SaveEdict writes it.
  if (!seen) e->free = 1;
  return text;
}

// Spawn flags that keep an entity out of the current game mode and skill.
static bool Inhibited(const edict *e) {
  int32_t flags = Float_TruncToInt(e->v.spawn_flags);
  // In deathmatch only this flag counts and the skill flags are ignored.
  if (Cvar_FloatByName("deathmatch") != 0) return flags & 2048;
  // The skill is cut to a whole number, with values below 0 treated as 0 and those above 2 as 2.
  // Flags of 768 (256 + 512) keep an entity out at skills 0 and 1 and let it in at 2.
  int32_t skill = Float_TruncToInt(Cvar_FloatByName("skill"));
  return (skill <= 0 && (flags & 256)) || (skill == 1 && (flags & 512)) ||
         (skill >= 2 && (flags & 1024));
}

void ED_LoadFromFile(const char *text) {
  edict *e = nullptr;
  int inhibited = 0;
  // Set before the loop because spawn functions may read the time.
  pr_global_struct->time = static_cast<float>(sv.time);
  for (;;) {
    text = COM_ScanToken(text);
    if (!text) break;
    if (std::strcmp(scantoken, "{")) Sys_Fatal("ED_LoadFromFile: found %s when expecting {", scantoken);
    // The first block fills the world, edict 0. Later blocks take records behind the client slots.
    e = e ? ED_Alloc() : EDICT_NUM(0);
    text = ED_ParseEdict(text, e);
    // The world is never released: the level's collision hangs on it.
    bool world = e == sv.edicts;
    // Decided before the spawn function is looked up, so an entity kept out runs no program code.
    if (!world && Inhibited(e)) {
      ED_Release(e);
      inhibited++;
      continue;
    }
    if (!e->v.class_name) {
      Con_PlainMessage("No classname for:\n");
      // Printed before the release, after which only "FREE" would appear.
      ED_PrintEdict(e);
      if (!world) ED_Release(e);
      continue;
    }
    // The class name is itself the name of the function that sets the entity up.
    progsfunction *spawn = ED_FunctionByName(PR_GetString(e->v.class_name));
    if (!spawn) {
      Con_PlainMessage("No spawn function for:\n");
      ED_PrintEdict(e);
      if (!world) ED_Release(e);
      continue;
    }
    // The spawn function finds its entity through self, so this must be set before the program
    // runs.
    pr_global_struct->self = EDICT_TO_PROG(e);
    PR_ExecuteProgram(static_cast<int32_t>(spawn - pr_functions));
  }
  Con_DevMessage(DEVFLAG_PROGS, "%i entities inhibited\n", inhibited);
}

// ---------------------------------------------------------------------------
// Commands

void ED_PrintEdict_f() {
  int32_t n = Str_ToInt(Cmd_Arg(1));
  // Checked against the edicts in use, because a typing mistake would otherwise end in a fatal
  // error in EDICT_NUM or NUM_FOR_EDICT.
  if (n < 0 || n >= sv.num_edicts) {
    Con_PlainMessage("Bad edict number\n");
    return;
  }
  ED_PrintEdictNumber(n);
}

void ED_PrintEdicts_f() {
  Con_PlainMessage("%i entities\n", sv.num_edicts);
  for (int32_t i = 0; i < sv.num_edicts; i++) ED_PrintEdictNumber(i);
}

// num_edicts includes free records, while the other four counts skip them. One edict can count in
// several of these.
void ED_Count_f() {
  int active = 0, models = 0, solid = 0, step = 0;
  for (int32_t i = 0; i < sv.num_edicts; i++) {
    edict *e = EDICT_NUM(i);
    if (e->free) continue;
    active++;
    if (e->v.solid_type != 0) solid++;
    if (e->v.model_name) models++;
    if (e->v.move_type == 4) step++;
  }
  Con_PlainMessage("num_edicts:%3i\n", sv.num_edicts);
  Con_PlainMessage("active    :%3i\n", active);
  Con_PlainMessage("view      :%3i\n", models);
  Con_PlainMessage("touch     :%3i\n", solid);
  Con_PlainMessage("step      :%3i\n", step);
}
