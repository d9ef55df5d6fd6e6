// Command buffer, commands and aliases.
//
// All console input (typed lines, bindings, scripts, "+" commands, text a
// server stuffs, lines a client sends to the local server) waits in one
// 8192-byte buffer; Cbuf_Drain cuts it into lines and Cmd_RunLine splits
// each line into arguments and dispatches argument 0 to a command, an alias
// or a console variable.
#pragma once

#include <cstdint>

enum {
  CBUF_SIZE = 8192,     // the pending text, no terminator
  CMD_LINE_SIZE = 1024, // a line keeps at most 1023 characters
  CMD_MAX_ARGS = 80,    // further arguments are dropped
  ALIAS_NAME_SIZE = 64, // at most 63 characters and a NUL
  // Alias expansions and script executions one drain may perform before
  // it gives up on the pending text (a self-expanding alias or a script
  // that execs itself would otherwise never end).
  CBUF_MAX_EXPANSIONS = 4096,
};

using cmdhandler = void (*)();

struct cmdentry {
  cmdentry *next;
  const char *name;  // the caller's constant text
  cmdhandler handler;
};

struct aliasentry {
  aliasentry *next;
  char name[ALIAS_NAME_SIZE];
  char *expansion;  // zone text ending in "\n"
};

enum cmdorigin : int32_t {
  CmdOrigin_Client = 0,  // a line a connected client sent to the local server
  CmdOrigin_Local = 1,   // everything else
};

// Set by every Cmd_RunLine.
extern cmdorigin cmd_origin;
// Set by the wait command: the drain stops after the current line.
extern int32_t cbuf_wait;
// Set until the host has run its start-up scripts: while it is set, exec of
// "config.cfg..." reads "brdos.cfg".
extern int32_t cbuf_startup_script;

void Cbuf_Startup();
// Appends text; when it does not fit prints "Cbuf_AddText: overflow" and
// drops it (the pending text stays).
void Cbuf_AddText(const char *text);
// Appends text a server stuffed: each of its lines is refused as it runs
// when the client finds it malicious, and so is what those lines expand to.
void Cbuf_AddServerText(const char *text);
// Puts text and a "\n" in front of the pending text.  Returns 0, printing
// "Cbuf_PrependText: overflow", when both do not fit together; the pending
// text then stays as it was.
int Cbuf_PrependText(const char *text);
// Runs pending lines until the buffer is empty or wait is set.
void Cbuf_Drain();
// Drops the pending text (after a Host_Error abandoned a drain).
void Cbuf_Clear();
// Queues the command line's "+set" triples ("set name value\n"); with blank
// set the three arguments are blanked.  Returns the argument count.
int Cbuf_AddEarlySets(int blank);

// Registers cl_warncmd and the built-in commands.  Commands may be added
// before it (the memory start-up registers its own first).
void Cmd_Startup();
// Forgets the commands, aliases and arguments: the memory they lived on is
// being set up again.
void Cmd_ForgetAll();
// Forgets the commands whose entries lay at or above low_end of the hunk's
// low side, which the hunk has just freed (the older ones stay).
void Cmd_ForgetFreed(const void *low_end);
void Cmd_AddCommand(const char *name, cmdhandler handler);
void Cmd_RunLine(const char *text, cmdorigin origin);

int Cmd_ArgCount();
const char *Cmd_Arg(int index);  // an empty text when index >= count
const char *Cmd_ArgTail();       // the text after argument 0, or null
// Index 1..count-1 of the first argument equal to name ignoring case, else 0.
int Cmd_CheckParm(const char *name);
int Cmd_IsDefined(const char *name);  // exact, case-sensitive
// 1 when a command, alias or variable has exactly this name.
int Cmd_NameIsKnown(const char *name);
// First command, then alias, named exactly text, else beginning with it.
const char *Cmd_MatchPrefix(const char *text);
// The console's TAB: completes a single match, lists several.
const char *Cmd_TabComplete(const char *text);
// Sends the current line to the server in the client's reliable message.
void Cmd_RelayToServer();

// 1 when text reads back from a command line as exactly one word equal to
// itself (no blanks, quotes, ";", comment or single-character tokens).  The
// configuration writers use it for names.
int Cmd_IsPlainWord(const char *text);
// 1 when text can be written between double quotes on one script line and
// read back unchanged as one argument.
int Cmd_IsQuotable(const char *text);

// A copy of text in zone memory, freed with Z_Free.
char *Str_ZoneCopy(const char *text);

// Reads a script for exec; null when it cannot be found.  The default loads
// it on the hunk through the file system; tests supply scripts from memory.
// The text must live on the hunk above the mark exec takes before loading.
using cmd_script_loader = char *(*)(const char *name);
void Cmd_SetScriptLoader(cmd_script_loader loader);
