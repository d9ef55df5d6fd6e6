// Console variables: named text values with a cached number, declared by
// their owners, set from the console, scripts and the command line, and
// written to the configuration script when archived.  Owners keep the
// pointer Cvar_Declare returns and read text, number or integer directly.
#pragma once

#include <cstdint>

enum {
  CVF_CONFIG = 1,          // written to the configuration script
  CVF_SETINFO = 2,         // internet client only
  CVF_INFO = 4,            // server information: no \ " or ; in name or value
  CVF_WRITEPROTECTED = 8,  // ordinary sets are refused
  CVF_LATCHED = 16,        // a change while a local server runs waits for the next map
};

struct cvar {
  char *name;
  char *text;
  char *latched;  // value waiting for the next map, or null
  int32_t flags;
  int32_t changed;  // set when an ordinary set changes the value
  float number;     // atof of text
  int32_t integer;  // atoi of text, held to the int32 range
  char *defaulttext;
  const char *description;  // owned by the declaring module
  int32_t declflags;        // union of the flags given at declarations
  cvar *next;
};

// Newest declaration first.
extern cvar *cvar_list;
// The variable developer, declared by Cvar_Startup.
extern cvar *cvar_developer;

// Registers a variable, or adds flags and a new default to an existing one
// (whose value stays).  Null for an unsafe server-info name or value, or a
// null default for a new variable.
cvar *Cvar_Declare(const char *name, const char *defaulttext, int flags);
cvar *Cvar_Lookup(const char *name);        // case-sensitive
const char *Cvar_TextByName(const char *name);  // "" when missing
float Cvar_FloatByName(const char *name);   // 0 when missing
void Cvar_Assign(const char *name, const char *text);
void Cvar_AssignNumber(const char *name, float value);
// Sets text and replaces the flags (the "set ... s" form).  Write
// protection and the server-info checks still apply.
void Cvar_AssignWithFlags(const char *name, const char *text, int flags);
void Cvar_CommitLatched();
// Handles a command line whose argument 0 names a variable; 0 when none.
int Cvar_TryCommand();
// Appends "set name \"text\"" for every archived variable.  A variable that
// would not read back as written is left out with a message.  Returns 0
// when the file cannot be opened.
int Cvar_SaveArchived(const char *path);
const char *Cvar_MatchPrefix(const char *text);
int Cvar_InfoSafe(const char *text);  // no \ " or ;
void Cvar_Startup();
// Drops every variable without freeing it: the memory they lived on was set
// up again.
void Cvar_ForgetAll();
