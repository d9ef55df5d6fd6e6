// Console variables.
#include "core/cvar.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/dstring.h"
#include "core/fconv.h"
#include "core/host.h"
#include "core/zone.h"
#if ENGINE_BVDOS
#include "bvclient/client.h"
#else
#include "sim/server.h"
#endif

// Holds the settings in one linked list, newest first, with each value kept as text plus the
// numbers read from it. Typed commands arrive through Cvar_TryCommand or "set" and mostly end in
// Cvar_Assign, which checks the flags, stores the text and announces some changes. A latched
// variable changed during a level keeps its new text aside until Cvar_CommitLatched moves it in.
// Cvar_Declare looks a name up before adding it, so names stay unique.
cvar *cvar_list;

cvar *cvar_developer;

// Walks the list and compares exactly, so case matters.
cvar *Cvar_Lookup(const char *name) {
  for (cvar *v = cvar_list; v; v = v->next)
    if (!std::strcmp(v->name, name)) return v;
  return nullptr;
}

// A missing variable and an empty one look the same here. The pointer is the variable's own text,
// which Cvar_SetText frees on the next change, so it must not be kept.
const char *Cvar_TextByName(const char *name) {
  cvar *v = Cvar_Lookup(name);
  return v ? v->text : "";
}

// Converts the text afresh instead of using the stored number; a missing variable gives 0.
float Cvar_FloatByName(const char *name) {
  cvar *v = Cvar_Lookup(name);
  return v ? Str_ToFloat(v->text) : 0;
}

// Fails on a backslash, a double quote or a semicolon; an empty text passes.
int Cvar_InfoSafe(const char *text) { return !std::strpbrk(text, "\\\";"); }

// The text's number and integer.  The integer is the runtime's conversion
// held to the int32 range (atoi itself is undefined beyond it).
static void Cvar_ReadNumbers(cvar *v) {
  // The two numbers are parsed separately and can differ: "1e3" gives number 1000 but integer 1,
  // as the integer stops at the first character that is not a digit. "3000000000" is held to
  // 2147483647.
  v->number = static_cast<float>(std::atof(v->text));
  long long whole = std::strtoll(v->text, nullptr, 10);
  v->integer = static_cast<int32_t>(whole < INT32_MIN ? INT32_MIN : whole > INT32_MAX ? INT32_MAX : whole);
}

static void Cvar_SetText(cvar *v, const char *text) {
  // The copy is made before the old text is freed, so a caller may pass the variable's own text.
  char *copy = Str_ZoneCopy(text);
  Z_Free(v->text);
  v->text = copy;
  Cvar_ReadNumbers(v);
}

// A null default only adds flags to an existing variable and returns null if there is none.
// Callers that pass CVF_INFO must also expect null, for a refused name or default.
cvar *Cvar_Declare(const char *name, const char *defaulttext, int flags) {
  if ((flags & CVF_INFO) && !Cvar_InfoSafe(name)) {
    Con_PlainMessage("invalid info cvar name\n");
    return nullptr;
  }
  // An existing variable keeps its current value, so one set before its owner declares it is not
  // reset. Flags are added, not replaced.
  if (cvar *v = Cvar_Lookup(name)) {
    v->flags |= flags;
    v->declflags |= flags;
    if (defaulttext) {
      Z_Free(v->defaulttext);
      v->defaulttext = Str_ZoneCopy(defaulttext);
    }
    return v;
  }
  if (!defaulttext) return nullptr;
  if ((flags & CVF_INFO) && !Cvar_InfoSafe(defaulttext)) {
    Con_PlainMessage("invalid info cvar value\n");
    return nullptr;
  }
  cvar *v = static_cast<cvar *>(Z_Malloc(sizeof(cvar)));
  v->name = Str_ZoneCopy(name);
  v->text = Str_ZoneCopy(defaulttext);
  Cvar_ReadNumbers(v);
  v->changed = 1;
  v->defaulttext = Str_ZoneCopy(defaulttext);
  v->flags = v->declflags = flags;
  v->next = cvar_list;
  cvar_list = v;
  return v;
}

// A latched change waits while a level runs: on the local server, or in
// the internet client (which has none) while a level is played.
static bool Cvar_LevelRunning() {
#if ENGINE_BVDOS
  return cls.state == ca_active;
#else
  return sv.active != 0;
#endif
}

// An unknown name is created without flags, with the text as both value and default. Otherwise the
// order matters: refusals come first, and the latched case returns before the common path that
// marks the variable changed and announces it.
void Cvar_Assign(const char *name, const char *text) {
  cvar *v = Cvar_Lookup(name);
  if (!v) {
    Cvar_Declare(name, text, 0);
    return;
  }
  if ((v->flags & CVF_INFO) && !Cvar_InfoSafe(text)) {
    Con_PlainMessage("invalid info cvar value\n");
    return;
  }
  if (v->flags & CVF_WRITEPROTECTED) {
    Con_PlainMessage("%s is write protected.\n", v->name);
    return;
  }
  if (v->flags & CVF_LATCHED) {
    // The new text is compared with the waiting one if there is one, else with the current one.
    // With "1" current and "2" waiting, setting "1" replaces the waiting text rather than removing
    // it, and the next commit applies "1".
    if (v->latched) {
      if (!std::strcmp(v->latched, text)) return;
      Z_Free(v->latched);
      v->latched = nullptr;
    } else if (!std::strcmp(v->text, text)) {
      return;
    }
    if (Cvar_LevelRunning()) {
      Con_PlainMessage("%s will be changed for next map.\n", v->name);
      v->latched = Str_ZoneCopy(text);
    } else {
      Cvar_SetText(v, text);
    }
    return;
  }
  // The comparison is by text, so going from "1" to "1.0" counts as a change.
  if (!std::strcmp(v->text, text)) return;
  v->changed = 1;
  Cvar_SetText(v, text);
#if ENGINE_BVDOS
  if (v->flags & CVF_SETINFO) CL_UserInfoVarChanged(v->name, v->text);
#else
  if ((v->flags & CVF_INFO) && sv.active)
    Host_PrintToAll("\"%s\" changed to \"%s\"\n", v->name, v->text);
#endif
}

void Cvar_AssignNumber(const char *name, float value) {
  dstring *text = dstring_newstr();
  int whole = Float_TruncToInt(value);
  // Whole values are written without decimals: 5 becomes "5" and 0.5 becomes "0.500000". INT32_MIN
  // takes the decimal form even when it is exact.
  if (whole != INT32_MIN && static_cast<float>(whole) == value)
    dstring_format(text, "%d", whole);
  else
    dstring_format(text, "%f", value);
  Cvar_Assign(name, text->text);
  dstring_discard(text);
}

// Unlike Cvar_Assign, this replaces the flags outright, writes at once even to a latched variable,
// and announces nothing. It marks the variable changed even if the text is the same.
void Cvar_AssignWithFlags(const char *name, const char *text, int flags) {
  cvar *v = Cvar_Lookup(name);
  if (!v) {
    Cvar_Declare(name, text, flags);
    return;
  }
  if (v->flags & CVF_WRITEPROTECTED) {
    Con_PlainMessage("%s is write protected.\n", v->name);
    return;
  }
  if (flags & CVF_INFO) {
    // These checks go by the flags being given, as the variable may not have been an info variable
    // before.
    if (!Cvar_InfoSafe(v->name)) {
      Con_PlainMessage("invalid info cvar name\n");
      return;
    }
    if (!Cvar_InfoSafe(text)) {
      Con_PlainMessage("invalid info cvar value\n");
      return;
    }
  }
  v->changed = 1;
  Cvar_SetText(v, text);
  v->flags = flags;
}

// Does not ask whether a level is running, so the caller picks the moment. The waiting text is
// freed only after Cvar_SetText has copied it.
void Cvar_CommitLatched() {
  for (cvar *v = cvar_list; v; v = v->next) {
    if (!v->latched) continue;
    Cvar_SetText(v, v->latched);
    Z_Free(v->latched);
    v->latched = nullptr;
  }
}

// Needs cvar_developer to be set, which its caller has checked by matching it to a variable it
// found.
static void Cvar_DeveloperReport() {
  static const struct {
    int flag;
    const char *text;
  } flags[] = {
      {DEVFLAG_STANDARD, " * Standard messages - 2\n"},
      {DEVFLAG_SOUND, " * Sound messages - 4\n"},
      {DEVFLAG_NET, " * Network messages - 8\n"},
      {DEVFLAG_FILEIO, " * File IO messages - 16\n"},
      {DEVFLAG_RENDERER, " * Graphics Renderer messages - 32\n"},
      {DEVFLAG_CDAUDIO, " * CD Player messages - 64\n"},
      {DEVFLAG_MEMORY, " * Memory messages - 128\n"},
#if !ENGINE_BVDOS  // the internet client has no server, programs or savegames
      {DEVFLAG_SERVER, " * Server messages - 256\n"},
      {DEVFLAG_PROGS, " * Prog messages - 512\n"},
#endif
      {DEVFLAG_PHYSICS, " * Physics messages - 2048\n"},
      {DEVFLAG_ENTITY, " * Entity messages - 16384\n"},
#if !ENGINE_BVDOS
      {DEVFLAG_SAVE, " * Save/Restore messages - 32768\n"},
#endif
      {DEVFLAG_VERBOSE, " * Extremely Verbose messages - 65536\n"},
      {DEVFLAG_VERBOSE_GAMESPY, " * Extremely Verbose GameSpy messages - 131072\n"},
  };
  Con_PlainMessage("\"%s\" is \"%s\", Default: \"%s\"\n", cvar_developer->name, cvar_developer->text,
                   cvar_developer->defaulttext);
  if (cvar_developer->integer < 1) {
    if (cvar_developer->description && Cvar_FloatByName("con_show_description") != 0)
      Con_PlainMessage("Description: %s\n", cvar_developer->description);
    return;
  }
  // Uses the same mask as the prints, so the list shows what really gets through: 18 lists
  // standard and file messages, and 1 lists those below the verbose flags.
  int mask = Con_DeveloperMask();
  Con_PlainMessage("Toggled flags:\n");
  for (auto &f : flags)
    if (mask & f.flag) Con_PlainMessage("%s", f.text);
}

// Returns 1 when the first word names a variable, even if the change is then refused, and 0 so the
// caller can try something else.
int Cvar_TryCommand() {
  cvar *v = Cvar_Lookup(Cmd_Arg(0));
  if (!v) return 0;
  if (v == cvar_developer && Cvar_FloatByName("con_show_dev_flags") != 0) {
    // An empty argument counts as none here, so it only reports.
    if (*Cmd_Arg(1)) Cvar_Assign(v->name, Cmd_Arg(1));
    Cvar_DeveloperReport();
    return 1;
  }
  if (Cmd_ArgCount() == 1) {
    if ((v->flags & CVF_LATCHED) && v->latched)
      Con_PlainMessage("\"%s\" is \"%s\", Default: \"%s\", Latched to: \"%s\"\n", v->name,
                       v->text, v->defaulttext, v->latched);
    else
      Con_PlainMessage("\"%s\" is \"%s\",  Default: \"%s\".\n", v->name, v->text,
                       v->defaulttext);
    if (v->description &&
        (Cvar_FloatByName("con_show_description") != 0 ||
         !std::strcmp(v->name, "con_show_description")))
      Con_PlainMessage("Description: %s\n", v->description);
    return 1;
  }
  // Only the first argument is used; further words are ignored.
  Cvar_Assign(v->name, Cmd_Arg(1));
  return 1;
}

int Cvar_SaveArchived(const char *path) {
  // Opened for appending, so what the file already holds stays in front. Only a failed open
  // returns 0; a variable that cannot be written is reported and skipped.
  std::FILE *f = std::fopen(path, "a");
  if (!f) return 0;
  for (cvar *v = cvar_list; v; v = v->next) {
    if (!(v->flags & CVF_CONFIG)) continue;
    // A line the command buffer would cut or split would not read back.
    if (!Cmd_IsPlainWord(v->name) || !Cmd_IsQuotable(v->text) ||
        std::strlen(v->name) + std::strlen(v->text) + 7 >= CMD_LINE_SIZE) {
      Con_PlainMessage("Cvar_SaveArchived: can't write %s\n", v->name);
      continue;
    }
    // The 7 in the length test is "set ", the space and the two quotes. The current text is saved,
    // not a latched one still waiting.
    std::fprintf(f, "set %s \"%s\"\n", v->name, v->text);
  }
  std::fclose(f);
  return 1;
}

const char *Cvar_MatchPrefix(const char *text) {
  size_t length = std::strlen(text);
  // An empty prefix would match the first variable in the list.
  if (!length) return nullptr;
  // Exact names go first, since a longer name declared later stands earlier in the list and would
  // otherwise win. Among mere prefixes the newest variable is returned.
  for (cvar *v = cvar_list; v; v = v->next)
    if (!std::strcmp(v->name, text)) return v->name;
  for (cvar *v = cvar_list; v; v = v->next)
    if (!std::strncmp(v->name, text, length)) return v->name;
  return nullptr;
}

static void Cvar_Set_f() {
  int count = Cmd_ArgCount();
  // The count includes the command word, so 3 is a name and a value, and 4 adds the "s".
  if (count == 3) {
    Cvar_Assign(Cmd_Arg(1), Cmd_Arg(2));
  } else if (count == 4) {
    if (std::strcmp(Cmd_Arg(3), "s"))
      Con_PlainMessage("flags can only be 's'\n");
    else
      Cvar_AssignWithFlags(Cmd_Arg(1), Cmd_Arg(2), CVF_INFO);
  } else {
    Con_PlainMessage("usage: set <variable> <value> [s]\n");
  }
}

static void Cvar_List_f() {
  const char *prefix = Cmd_ArgCount() > 1 ? Cmd_Arg(1) : nullptr;
  size_t length = prefix ? std::strlen(prefix) : 0;
  int shown = 0;
  for (cvar *v = cvar_list; v; v = v->next) {
    if (prefix && std::strncmp(v->name, prefix, length)) continue;
    // Quiet prints hold back screen updates while the list runs. The marks are "*" for CVF_CONFIG,
    // "s" for CVF_INFO and "l" for CVF_LATCHED.
    Con_QuietMessage("%s%s%s %s \"%s\"\n", v->flags & CVF_CONFIG ? "*" : " ",
                     v->flags & CVF_INFO ? "s" : " ", v->flags & CVF_LATCHED ? "l" : " ",
                     v->name, v->text);
    shown++;
  }
  if (prefix)
    Con_QuietMessage("%i cvars beginning with \"%s\"\n", shown, prefix);
  else
    Con_QuietMessage("%i cvars\n", shown);
}

// Only the list head is dropped; the variables are not freed here, and cvar_developer keeps its
// old pointer until Cvar_Startup declares it again.
void Cvar_ForgetAll() { cvar_list = nullptr; }

void Cvar_Startup() {
  // Until this runs, Con_DeveloperMask gives 0 and developer prints stay silent. With a default
  // and no CVF_INFO the declaration cannot be refused, so the result is used without a test.
  cvar_developer = Cvar_Declare("developer", "0", 0);
  cvar_developer->description =
      "Enable the use of developer messages. \nAvailable flags:\n"
      "  * All flags except verbose msgs - 1\n"
      "  * Standard msgs - 2\n"
      "  * Sound msgs - 4\n"
      "  * Network msgs - 8\n"
      "  * File IO msgs - 16\n"
      "  * Graphics renderer msgs - 32\n"
      "  * CD Player msgs - 64\n"
      "  * Memory management msgs - 128\n"
      "  * Server msgs - 256\n"
      "  * Progs msgs - 512\n"
      "  * Physics msgs - 2048\n"
      "  * Entity msgs - 16384\n"
      "  * Save/Restore msgs - 32768\n"
      "  * Extremely verbose msgs - 65536\n"
      "  * Extremely verbose gamespy msgs - 131072\n";
  Cmd_AddCommand("set", Cvar_Set_f);
  Cmd_AddCommand("cvarlist", Cvar_List_f);
}
