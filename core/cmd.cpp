// Command buffer, commands and aliases.
#include "core/cmd.h"

#include <cstring>

#if ENGINE_BVDOS
#include "bvclient/client.h"
#else
#include "client/client.h"
#endif
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/dstring.h"
#include "core/files.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/msg.h"
#include "core/sys.h"
#include "core/zone.h"

cmdorigin cmd_origin = CmdOrigin_Local;
// Set by the wait command. Cbuf_Drain clears it and stops after the current line, so the rest of
// the buffer stays for the next call.
int32_t cbuf_wait;
// While nonzero, Cmd_Exec_f loads brdos.cfg when a script asks for config.cfg.
int32_t cbuf_startup_script = 1;

// Pending text, oldest first. Cbuf_Drain cuts lines off the front, so every move of these bytes
// has to be matched in cbuf_from_server.
static sizebuf cbuf_text;
// One mark per pending byte: 1 for text a server stuffed (and for what its
// lines expand to), which is filtered line by line as it runs.
static uint8_t cbuf_from_server[CBUF_SIZE];
// Nonzero while a line with server bytes runs. Cbuf_PrependText reads it so that an alias or
// script started by such a line keeps the server mark.
static int32_t cbuf_running_server_line;
// Newest first; the entries live on the hunk, each above the one before.
static cmdentry *cmd_list;
// Zone-allocated, newest first. Cmd_Alias_f looks names up with case, so "Foo" and "foo" can both
// exist; running either name then picks the newer one.
static aliasentry *alias_list;

// Words of the last split line. The values are zone copies that Cmd_SplitLine frees when the next
// line is split, so a handler must copy what it wants to keep.
static int32_t cmd_argcount;
static char *cmd_argvalues[CMD_MAX_ARGS];
// Points into the line being run rather than at a copy, so it is valid only as long as that text
// is. Null when the line has no second word.
static const char *cmd_argtail;

static cvar *cl_warncmd;

// Drains in progress (a command may drain the buffer itself) and the alias
// expansions and script executions the outermost one has performed.
static int cbuf_drain_depth;
// Set to zero when an outermost drain starts. A nested drain must not reset it, or an alias that
// drains the buffer could escape the limit.
static int cbuf_expansions;

static char *Cmd_LoadFromFiles(const char *name) {
  return reinterpret_cast<char *>(COM_LoadOnHunk(name));
}
static cmd_script_loader cmd_loader = Cmd_LoadFromFiles;

// Null restores the file loader. Cmd_Exec_f frees the hunk back to its mark once the text is in
// the buffer, so a loader may leave its result there.
void Cmd_SetScriptLoader(cmd_script_loader loader) {
  cmd_loader = loader ? loader : Cmd_LoadFromFiles;
}

// ---------------------------------------------------------------------------
// Command buffer

void Cbuf_Startup() {
  SZ_Create(&cbuf_text, CBUF_SIZE);
  cbuf_wait = 0;  // a wait of text that went with the old buffer
}

// Text that doesn't fit is dropped whole, not cut. The test keeps one byte spare: with a capacity
// of 8 and 5 bytes used, 2 more go in and 3 are refused.
static void Cbuf_Append(const char *text, uint8_t from_server) {
  int length = static_cast<int>(std::strlen(text));
  if (cbuf_text.used + length >= cbuf_text.capacity) {
    Con_PlainMessage("Cbuf_AddText: overflow\n");
    return;
  }
  // Marks are written first because their offset is the old end of the text, which the append
  // moves.
  std::memset(cbuf_from_server + cbuf_text.used, from_server, length);
  SZ_Append(&cbuf_text, text, length);
}

// No newline is added, so text without one joins whatever is appended next, or runs as a line if
// the drain reaches the end of the buffer first.
void Cbuf_AddText(const char *text) { Cbuf_Append(text, 0); }

void Cbuf_AddServerText(const char *text) { Cbuf_Append(text, 1); }

// Returns 1 if the text went in, 0 if it was refused. A newline is added: with "b\n" pending, "a"
// gives "a\nb\n" and 4 bytes used.
int Cbuf_PrependText(const char *text) {
  int length = static_cast<int>(std::strlen(text));
  // The text goes in as an append would, with an append's message; the
  // pending text stays whole either way.
  if (cbuf_text.used + length + 1 >= cbuf_text.capacity) {
    Con_PlainMessage("Cbuf_AddText: overflow\n");
    return 0;
  }
  // Move the pending text up and put the new line in front of it.
  std::memmove(cbuf_text.bytes + length + 1, cbuf_text.bytes, cbuf_text.used);
  std::memmove(cbuf_from_server + length + 1, cbuf_from_server, cbuf_text.used);
  // The added newline gets a mark too, hence length + 1.
  std::memset(cbuf_from_server, cbuf_running_server_line ? 1 : 0, length + 1);
  std::memcpy(cbuf_text.bytes, text, length);
  cbuf_text.bytes[length] = '\n';
  cbuf_text.used += length + 1;
  return 1;
}

// Counts one alias expansion or script execution; past the limit the
// pending text is dropped and 0 returned.
static int Cbuf_CountExpansion() {
  // Stops an alias that expands to itself from keeping the drain busy forever. The message appears
  // just on the first count past the limit; later ones are silent.
  if (++cbuf_expansions <= CBUF_MAX_EXPANSIONS) return 1;
  if (cbuf_expansions == CBUF_MAX_EXPANSIONS + 1)
    Con_PlainMessage("Cbuf_Drain: more than %i alias or exec expansions, commands dropped\n",
                     CBUF_MAX_EXPANSIONS);
  SZ_Reset(&cbuf_text);
  return 0;
}

// Runs pending lines until the buffer is empty or a wait is met. Each line leaves the buffer
// before it runs, so an alias or script it expands to lands ahead of the remaining text and runs
// next.
void Cbuf_Drain() {
  // The destructor lowers the depth on each way out of the function, including the break after a
  // wait.
  struct depth_guard {
    depth_guard() {
      if (cbuf_drain_depth++ == 0) cbuf_expansions = 0;
    }
    ~depth_guard() { --cbuf_drain_depth; }
  } guard;

  char line[CMD_LINE_SIZE];
  while (cbuf_text.used > 0) {
    const char *text = reinterpret_cast<const char *>(cbuf_text.bytes);
    // A semicolon inside quotes doesn't end the line, but a newline does. In say "a;b";wait the
    // first semicolon has one quote before it and is kept; the second has two, so the cut is at
    // index 9.
    int quotes = 0, i;
    for (i = 0; i < cbuf_text.used; i++) {
      if (text[i] == '"') quotes++;
      if (text[i] == '\n' || (text[i] == ';' && !(quotes & 1))) break;
    }
    // An overlong line runs truncated. Its tail is discarded, not run as another line, because the
    // consumed count is taken from i.
    int keep = i < CMD_LINE_SIZE - 1 ? i : CMD_LINE_SIZE - 1;
    std::memcpy(line, text, keep);
    line[keep] = 0;

    // Includes the separator, unless the text ended without one.
    int consumed = i < cbuf_text.used ? i + 1 : i;
    // One marked byte is enough: local text that shares a line with server text is filtered as the
    // server's.
    int from_server = std::memchr(cbuf_from_server, 1, consumed) != nullptr;
    cbuf_text.used -= consumed;
    std::memmove(cbuf_text.bytes, cbuf_text.bytes + consumed, cbuf_text.used);
    std::memmove(cbuf_from_server, cbuf_from_server + consumed, cbuf_text.used);

    if (from_server && CL_IsMaliciousStufftext(line)) continue;
    // Restores the outer value afterwards, since a command can drain the buffer itself and run
    // lines of another source in between.
    struct origin_scope {
      int32_t outer = cbuf_running_server_line;
      explicit origin_scope(int server) { cbuf_running_server_line = server; }
      ~origin_scope() { cbuf_running_server_line = outer; }
    } scope(from_server);
    Cmd_RunLine(line, CmdOrigin_Local);
    if (cbuf_wait) {
      cbuf_wait = 0;
      break;
    }
  }
}

// Marks needn't be cleared: only those below the used count are read, and adding text writes marks
// for its own bytes.
void Cbuf_Clear() { SZ_Reset(&cbuf_text); }

// Queues a set line for each "+set name value" on the command line. The result is the number of
// arguments, not of sets found.
int Cbuf_AddEarlySets(int blank) {
  int count = COM_ArgTotal();
  for (int i = 0; i < count; i++) {
    if (std::strcmp(COM_ArgText(i), "+set") != 0) continue;
    dstring *line = dstring_newstr();
    dstring_format(line, "set %s %s\n", COM_ArgText(i + 1), COM_ArgText(i + 2));
    Cbuf_AddText(line->text);
    dstring_discard(line);
    if (blank) {
      COM_BlankArg(i);
      // The bounds tests cover a "+set" that stands at the end without its name or value.
      if (i + 1 < count) COM_BlankArg(i + 1);
      if (i + 2 < count) COM_BlankArg(i + 2);
    }
    // Steps over name and value; the loop adds one more. A "+set" at 1 continues at 4.
    i += 2;
  }
  return count;
}

// ---------------------------------------------------------------------------
// Lookups

static cmdentry *Cmd_FindNoCase(const char *name) {
  // Registration compares names with case, so two may differ in case alone; the newest is found
  // first.
  for (cmdentry *c = cmd_list; c; c = c->next)
    if (!Str_DiffersNoCase(c->name, name)) return c;
  return nullptr;
}

static aliasentry *Alias_FindNoCase(const char *name) {
  for (aliasentry *a = alias_list; a; a = a->next)
    if (!Str_DiffersNoCase(a->name, name)) return a;
  return nullptr;
}

static aliasentry *Alias_Find(const char *name) {
  for (aliasentry *a = alias_list; a; a = a->next)
    if (!std::strcmp(a->name, name)) return a;
  return nullptr;
}

int Cmd_IsDefined(const char *name) {
  for (cmdentry *c = cmd_list; c; c = c->next)
    if (!std::strcmp(c->name, name)) return 1;
  return 0;
}

int Cmd_NameIsKnown(const char *name) {
  return Cmd_IsDefined(name) || Alias_Find(name) || Cvar_Lookup(name);
}

static int StartsWith(const char *name, const char *prefix, size_t length) {
  return !std::strncmp(name, prefix, length);
}

static int StartsWithNoCase(const char *name, const char *prefix, size_t length) {
  return !Str_DiffersNoCaseN(name, prefix, length) && std::strlen(name) >= length;
}

// An exact name of either kind beats any partial one, and commands come before aliases. Among
// partial matches the newest entry wins. Empty text returns null, as it would match everything.
const char *Cmd_MatchPrefix(const char *text) {
  size_t length = std::strlen(text);
  if (!length) return nullptr;
  for (cmdentry *c = cmd_list; c; c = c->next)
    if (!std::strcmp(c->name, text)) return c->name;
  for (aliasentry *a = alias_list; a; a = a->next)
    if (!std::strcmp(a->name, text)) return a->name;
  for (cmdentry *c = cmd_list; c; c = c->next)
    if (StartsWith(c->name, text, length)) return c->name;
  for (aliasentry *a = alias_list; a; a = a->next)
    if (StartsWith(a->name, text, length)) return a->name;
  return nullptr;
}

// Returns the full name when the text is an exact name or has a single match, after telling the
// key code the line is complete. With several matches it lists them and returns null.
const char *Cmd_TabComplete(const char *text) {
  if (!text || !*text) return nullptr;
  if (*text == '/' || *text == '\\') text++;

  for (cmdentry *c = cmd_list; c; c = c->next)
    if (!std::strcmp(c->name, text)) return Key_CompleteLine(), c->name;
  for (aliasentry *a = alias_list; a; a = a->next)
    if (!std::strcmp(a->name, text)) return Key_CompleteLine(), a->name;
  if (cvar *v = Cvar_Lookup(text)) return Key_CompleteLine(), v->name;

  size_t length = std::strlen(text);
  // Counted in a first pass so that the list is printed only for two or more matches; the second
  // pass uses the same test.
  int matches = 0;
  const char *only = nullptr;
  for (cmdentry *c = cmd_list; c; c = c->next)
    if (StartsWithNoCase(c->name, text, length)) matches++, only = c->name;
  for (aliasentry *a = alias_list; a; a = a->next)
    if (StartsWithNoCase(a->name, text, length)) matches++, only = a->name;
  for (cvar *v = cvar_list; v; v = v->next)
    if (StartsWithNoCase(v->name, text, length)) matches++, only = v->name;
  if (matches == 0) return nullptr;
  if (matches == 1) {
    Key_CompleteLine();
    return only;
  }
  Con_PlainMessage("Listing matches for '%s'...\n", text);
  for (cmdentry *c = cmd_list; c; c = c->next)
    if (StartsWithNoCase(c->name, text, length)) Con_PlainMessage("  %s [C]\n", c->name);
  for (aliasentry *a = alias_list; a; a = a->next)
    if (StartsWithNoCase(a->name, text, length)) Con_PlainMessage("  %s [A]\n", a->name);
  for (cvar *v = cvar_list; v; v = v->next)
    if (StartsWithNoCase(v->name, text, length)) Con_PlainMessage("  %s [V]\n", v->name);
  Con_PlainMessage("Found %i matches.\n", matches);
  return nullptr;
}

// ---------------------------------------------------------------------------
// Arguments and dispatch

int Cmd_ArgCount() { return cmd_argcount; }

const char *Cmd_Arg(int index) {
  // Missing arguments read as empty text, so handlers needn't check the count first.
  if (index < 0 || index >= cmd_argcount) return "";
  return cmd_argvalues[index];
}

#if ENGINE_BVDOS
// The internet client's callers format the tail into their lines directly.
const char *Cmd_ArgTail() { return cmd_argtail ? cmd_argtail : ""; }
#else
const char *Cmd_ArgTail() { return cmd_argtail; }
#endif

// Starts at 1 to skip the command name, which leaves 0 free to mean not found.
int Cmd_CheckParm(const char *name) {
  if (!name) Sys_Fatal("Cmd_CheckParm: NULL");
  for (int i = 1; i < cmd_argcount; i++)
    if (!Str_DiffersNoCase(name, cmd_argvalues[i])) return i;
  return 0;
}

// The old values are freed before the new text is read, so text must not point into one of them.
static void Cmd_SplitLine(const char *text) {
  for (int i = 0; i < cmd_argcount; i++) Z_Free(cmd_argvalues[i]);
  cmd_argcount = 0;
  cmd_argtail = nullptr;

  const char *p = text;
  for (;;) {
    while (*p && static_cast<unsigned char>(*p) <= ' ' && *p != '\n') p++;
    if (*p == '\n' || !*p) break;
    // The tail starts at the second word and runs to the end of the text, unsplit. For "say a b"
    // it is "a b".
    if (cmd_argcount == 1) cmd_argtail = p;
    p = COM_ScanToken(p);
    if (!p) break;
    // Words past CMD_MAX_ARGS are scanned but not stored; they remain in the tail.
    if (cmd_argcount < CMD_MAX_ARGS) cmd_argvalues[cmd_argcount++] = Str_ZoneCopy(scantoken);
  }
}

// Looks for a command, then an alias, then a variable, so a command hides an alias of the same
// name. Case is ignored for commands and aliases.
void Cmd_RunLine(const char *text, cmdorigin origin) {
  cmd_origin = origin;
  Cmd_SplitLine(text);
  if (!cmd_argcount) return;
  const char *name = cmd_argvalues[0];

  if (cmdentry *c = Cmd_FindNoCase(name)) {
    c->handler();
    return;
  }
  // A connected client reaches registered commands only: an alias would run
  // later as local text, and a variable is the host's to set.
  if (origin == CmdOrigin_Local) {
    if (aliasentry *a = Alias_FindNoCase(name)) {
      // The expansion isn't run here but put in front of the pending text for the drain. If the
      // limit refuses it, the line still counts as handled.
      if (Cbuf_CountExpansion()) Cbuf_PrependText(a->expansion);
      return;
    }
    if (Cvar_TryCommand()) return;
  }
  if ((cl_warncmd && cl_warncmd->number != 0) || (cvar_developer && cvar_developer->number != 0)) {
#if !ENGINE_BVDOS
    if (!std::strncmp(name, "init", 4))
      Con_DevMessage(DEVFLAG_VERBOSE, "Unknown Command init hack for some servers\n");
    else
#endif
      Con_PlainMessage("Unknown command \"%s\"\n", name);
  }
}

// Frees nothing, so the caller must be discarding the memory itself. The zero count keeps the next
// Cmd_SplitLine from freeing stale values.
void Cmd_ForgetAll() {
  cmd_list = nullptr;
  alias_list = nullptr;
  cmd_argcount = 0;
  cmd_argtail = nullptr;
}

// The name is stored by pointer and must outlive the entry. On a clash with a variable or command
// the newcomer is reported and ignored.
void Cmd_AddCommand(const char *name, cmdhandler handler) {
  if (host_initialized) Sys_Fatal("Cmd_AddCommand after host_initialized");
  if (Cvar_Lookup(name)) {
    Con_PlainMessage("Cmd_AddCommand: %s already defined as a var\n", name);
    return;
  }
  if (Cmd_IsDefined(name)) {
    Con_PlainMessage("Cmd_AddCommand: %s already defined\n", name);
    return;
  }
  cmdentry *c = static_cast<cmdentry *>(Hunk_AllocUnnamed(sizeof(cmdentry)));
  c->name = name;
  c->handler = handler;
  c->next = cmd_list;
  cmd_list = c;
}

void Cmd_ForgetFreed(const void *low_end) {
  // Addresses fall along the list, so it can stop at the first survivor. With entries at 300, 200
  // and 100 and a low end of 200, the first two go.
  while (cmd_list && reinterpret_cast<const uint8_t *>(cmd_list) >= static_cast<const uint8_t *>(low_end))
    cmd_list = cmd_list->next;
}

#if ENGINE_BVDOS
void Cmd_RelayToServer() { CL_ForwardToServer(); }
#else
void Cmd_RelayToServer() {
  if (cls.state != ca_online) {
    Con_PlainMessage("Can't \"%s\", not connected\n", Cmd_Arg(0));
    return;
  }
  if (cls.demoplayback) return;
  // False for the cmd command itself, whose name is left out: "cmd god" sends "god", while a
  // relayed "god" sends its own name.
  bool named = Str_DiffersNoCase(Cmd_Arg(0), "cmd");
  const char *tail = Cmd_ArgCount() > 1 && cmd_argtail ? cmd_argtail : "\n";
  // For a bare "god" this is 1 for the newline, 3 for the name and 1 for the space. Room is
  // checked before the first byte is written, so no partial command is left in the message.
  int length = static_cast<int>(std::strlen(tail)) +
               (named ? static_cast<int>(std::strlen(Cmd_Arg(0))) + 1 : 0);
  // Commands pile up while a reliable message is in flight: one that does
  // not fit is dropped rather than overflowing the buffer.
  if (!CL_RoomForText("Cmd_RelayToServer", length)) return;
  MSG_PutByte(&cls.message, clc_textcmd);
  if (named) {
    SZ_AppendText(&cls.message, Cmd_Arg(0));
    SZ_AppendText(&cls.message, " ");
  }
  SZ_AppendText(&cls.message, tail);
}
#endif

// The copy belongs to the caller, who releases it with Z_Free.
char *Str_ZoneCopy(const char *text) {
  size_t size = std::strlen(text) + 1;
  char *copy = static_cast<char *>(Z_Malloc(static_cast<int>(size)));
  std::memcpy(copy, text, size);
  return copy;
}

// ---------------------------------------------------------------------------
// Script-safe texts

int Cmd_IsPlainWord(const char *text) {
  if (!*text) return 0;
  for (const char *p = text; *p; p++)
    if (static_cast<unsigned char>(*p) <= ' ' || *p == '"' || *p == ';') return 0;
  // The tokenizer has the last word: the text must come back as one token, unchanged, with nothing
  // left over. This overwrites scantoken.
  const char *end = COM_ScanToken(text);
  return end && !*end && !std::strcmp(scantoken, text);
}

// A quote would close the string early and a newline ends a line even inside quotes; a semicolon
// is harmless there.
int Cmd_IsQuotable(const char *text) { return !std::strpbrk(text, "\"\n"); }

// ---------------------------------------------------------------------------
// Console commands

static void Cmd_Wait_f() { cbuf_wait = 1; }

// Copies the "+" commands of the command line into one line: "+" starts a
// command (ending the previous one with ";"), a "-" that starts a word
// stops copying until the next "+".  The line never grows longer than the
// command line, so a buffer of its length holds every command typed.
static void Cmd_StuffCmds_f() {
  const char *text = Cvar_TextByName("cmdline");
  dstring *line = dstring_newstr();
  int copying = 1;
  for (int i = 0; text[i]; i++) {
    char c = text[i];
    if (c == '+') {
      copying = 1;
      if (line->length > 1) {
#if ENGINE_BVDOS
        // Each "+" command is a line of its own.
        line->text[line->length - 2] = '\n';
#else
        // The length counts the terminator, so length - 2 is the last character, normally the
        // space before "+". "+map a +god" becomes "map a; god".
        line->text[line->length - 2] = ';';
        dstring_addstr(line, " ");
#endif
      }
      continue;
    }
    // A "-" inside a word is copied like any other character.
    if (c == '-' && (i == 0 || text[i - 1] == ' ')) {
      copying = 0;
      continue;
    }
    if (copying) dstring_addstrn(line, &c, 1);
  }
  Cbuf_PrependText(line->text);
  dstring_discard(line);
}

static void Cmd_Exec_f() {
  if (Cmd_ArgCount() != 2) {
    Con_PlainMessage("exec <filename> : execute a script file\n");
    return;
  }
  const char *name = Cmd_Arg(1);
  if (!std::strncmp(name, "default.cfg", 11)) {
    Con_DevMessage(DEVFLAG_VERBOSE, "default.cfg unbindall protection hack\n");
    Cvar_Assign("cl_unbindall_protection", "0");
  }
  if (cbuf_startup_script && !std::strncmp(name, "config.cfg", 10)) name = "brdos.cfg";

  // The script is needed on the hunk only until Cbuf_PrependText has copied it into the buffer.
  int mark = Hunk_TakeLowMark();
  const char *text = cmd_loader(name);
  if (!text) {
    Con_PlainMessage("couldn't exec %s\n", name);
  } else if (Cbuf_CountExpansion()) {
    // A script that does not fit in front of the pending text is refused
    // by the buffer, which keeps the pending text.
    Con_PlainMessage("execing %s\n", name);
    // Its lines run before what follows the exec: in "exec a.cfg; echo done" the echo comes last.
    Cbuf_PrependText(text);
  }
  Hunk_FreeToLowMark(mark);
}

static void Cmd_Echo_f() {
  dstring *text = dstring_newstr();
  for (int i = 1; i < Cmd_ArgCount(); i++) dstring_format_add(text, "%s ", Cmd_Arg(i));
  dstring_addstr(text, "\n");
  // Printed through "%s" so that percent signs in the text aren't taken as formats.
  Con_PlainMessage("%s", text->text);
  dstring_discard(text);
}

static void Cmd_Alias_f() {
  int count = Cmd_ArgCount();
  if (count < 3) {
    int shown = 0;
    for (aliasentry *a = alias_list; a; a = a->next) {
      if (count == 2 && std::strcmp(a->name, Cmd_Arg(1))) continue;
      // No newline in the format, because a stored expansion ends with one.
      Con_PlainMessage("   %s: %s", a->name, a->expansion);
      shown++;
    }
    if (count == 1) {
      if (shown)
        Con_PlainMessage("%i alias command(s)\n", shown);
      else
        Con_PlainMessage("no alias commands found\n");
    }
    return;
  }
  const char *name = Cmd_Arg(1);
  if (std::strlen(name) >= ALIAS_NAME_SIZE) {
    Con_PlainMessage("Alias name is too long\n");
    return;
  }
  dstring *expansion = dstring_newstr();
  // Rebuilt from the split words, each followed by a space: "alias x echo hi" stores "echo hi "
  // and a newline.
  for (int i = 2; i < count; i++) dstring_format_add(expansion, "%s ", Cmd_Arg(i));
  dstring_addstr(expansion, "\n");

  aliasentry *a = Alias_Find(name);
  if (a) {
    // A redefined alias keeps its entry and its place in the list. It may even redefine itself
    // while running, since the buffer holds a copy of the expansion.
    Z_Free(a->expansion);
  } else {
    a = static_cast<aliasentry *>(Z_Malloc(sizeof(aliasentry)));
    Str_AssignBounded(a->name, name, sizeof a->name);
    a->next = alias_list;
    alias_list = a;
  }
  a->expansion = Str_ZoneCopy(expansion->text);
  dstring_discard(expansion);
}

#if !ENGINE_BVDOS  // the internet client has no unalias, unaliasall or cmdlist
static void Alias_Release(aliasentry *a) {
  Z_Free(a->expansion);
  Z_Free(a);
}

static void Cmd_Unalias_f() {
  if (Cmd_ArgCount() != 2) {
    Con_PlainMessage("unalias <name> : delete alias\n");
    return;
  }
  // Walks the links rather than the entries, so removing the first alias needs no special case. An
  // unknown name is ignored silently.
  for (aliasentry **link = &alias_list; *link; link = &(*link)->next) {
    if (std::strcmp((*link)->name, Cmd_Arg(1))) continue;
    aliasentry *a = *link;
    *link = a->next;
    Alias_Release(a);
    // Must leave the loop here: its step would follow a link inside the entry just freed.
    return;
  }
}

static void Cmd_UnaliasAll_f() {
  while (aliasentry *a = alias_list) {
    // The head moves on before the entry is freed, as its next pointer is gone afterwards.
    alias_list = a->next;
    Alias_Release(a);
  }
}

static void Cmd_List_f() {
  const char *prefix = Cmd_ArgCount() > 1 ? Cmd_Arg(1) : nullptr;
  size_t length = prefix ? std::strlen(prefix) : 0;
  int shown = 0;
  for (cmdentry *c = cmd_list; c; c = c->next) {
    if (prefix && !StartsWith(c->name, prefix, length)) continue;
    Con_PlainMessage("   %s\n", c->name);
    shown++;
  }
  if (prefix)
    Con_PlainMessage("%i commands beginning with \"%s\"\n", shown, prefix);
  else
    Con_PlainMessage("%i commands\n", shown);
}
#endif

// Has to run before host_initialized is set, since Cmd_AddCommand is fatal after that. Until it
// has run, cl_warncmd is null, which Cmd_RunLine allows for.
void Cmd_Startup() {
  cl_warncmd = Cvar_Declare("cl_warncmd", "0", 0);
  cl_warncmd->description = "Warn about unknown commands.";
#if !ENGINE_BVDOS
  Cmd_AddCommand("cmdlist", Cmd_List_f);
  Cmd_AddCommand("unalias", Cmd_Unalias_f);
  Cmd_AddCommand("unaliasall", Cmd_UnaliasAll_f);
#endif
  Cmd_AddCommand("stuffcmds", Cmd_StuffCmds_f);
  Cmd_AddCommand("exec", Cmd_Exec_f);
  Cmd_AddCommand("echo", Cmd_Echo_f);
  Cmd_AddCommand("alias", Cmd_Alias_f);
  Cmd_AddCommand("cmd", Cmd_RelayToServer);
  Cmd_AddCommand("wait", Cmd_Wait_f);
}
