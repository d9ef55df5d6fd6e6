// Savegames: writing the text file of a single-player game, and reading it
// back in two passes: Save_ScanText checks every line and block of the file
// before the running game is touched, Save_RestoreLevel then puts the
// checked file into the level the load spawned.
#include "core/savegame.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/client.h"
#include "client/protocol.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/fconv.h"
#include "core/files.h"
#include "core/host.h"
#include "core/zone.h"
#include "sim/edict.h"
#include "sim/progs.h"
#include "sim/server.h"
#include "sim/world.h"

void Save_MakeComment(const char *title, int killed, int total, char out[SAVE_COMMENT_LENGTH + 1]) {
  std::memset(out, ' ', SAVE_COMMENT_LENGTH);
  size_t n = std::strlen(title);
  std::memcpy(out, title, n < 22 ? n : 22);
  char kills[32];
  int k = std::snprintf(kills, sizeof kills, "kills:%3i/%3i", killed, total);
  if (k > SAVE_COMMENT_LENGTH - 22) k = SAVE_COMMENT_LENGTH - 22;
  std::memcpy(out + 22, kills, static_cast<size_t>(k));
  // The comment is read back as one word: no blanks, and no line ends a
  // title could carry.
  for (int i = 0; i < SAVE_COMMENT_LENGTH; i++)
    if (out[i] == ' ' || out[i] == '\n' || out[i] == '\r' || out[i] == 0) out[i] = '_';
  out[SAVE_COMMENT_LENGTH] = 0;
}

void Save_WriteFile(FILE *file, const savegame_header *h) {
  std::fprintf(file, "%i\n", SAVEGAME_VERSION);
  std::fprintf(file, "%s\n", h->comment);
  for (float parm : h->spawn_parms) std::fprintf(file, "%f\n", parm);
  std::fprintf(file, "%d\n", h->skill);
  std::fprintf(file, "%s\n", h->mapname);
  std::fprintf(file, "%f\n", h->time);
  for (const char *style : h->lightstyles) std::fprintf(file, "%s\n", style && style[0] ? style : "m");
  ED_SaveGlobals(file);
  for (int32_t i = 0; i < sv.num_edicts; i++) {
    ED_SaveEdict(file, EDICT_NUM(i));
    std::fflush(file);
  }
}

// ---------------------------------------------------------------------------
// Reading

namespace {

// A cursor over the file text, which need not end in a terminator.
struct save_reader {
  const char *pos;
  const char *end;
  char *error;
  size_t errsize;
};

bool Fail(save_reader *r, const char *format, ...) __attribute__((format(printf, 2, 3)));
bool Fail(save_reader *r, const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(r->error, r->errsize, format, args);
  va_end(args);
  return false;
}

// The header's lines in the order they are read, for the messages.
const char *LineName(int line) {
  if (line == 1) return "version";
  if (line == 2) return "comment";
  if (line <= 18) return "spawn parameter";
  if (line == 19) return "skill";
  if (line == 20) return "map name";
  if (line == 21) return "time";
  return "light style";
}

// The next line without its "\n" or "\r\n"; false at the end of the text.
bool NextLine(save_reader *r, const char **text, size_t *length) {
  if (r->pos >= r->end) return false;
  const char *nl = static_cast<const char *>(std::memchr(r->pos, '\n', static_cast<size_t>(r->end - r->pos)));
  const char *stop = nl ? nl : r->end;
  *text = r->pos;
  *length = static_cast<size_t>(stop - r->pos);
  if (*length && (*text)[*length - 1] == '\r') (*length)--;
  r->pos = nl ? nl + 1 : r->end;
  return true;
}

// A header line that is one word: no blanks, no control characters.
bool IsWord(const char *text, size_t length) {
  if (!length) return false;
  for (size_t i = 0; i < length; i++)
    if (static_cast<unsigned char>(text[i]) <= ' ') return false;
  return true;
}

// A header line as one word in out (size bytes); a damaged, missing or too
// long line fails.
bool ReadWord(save_reader *r, int line, char *out, size_t size) {
  const char *text;
  size_t length;
  if (!NextLine(r, &text, &length))
    return Fail(r, "Loadgame: the file ends before line %i (%s)\n", line, LineName(line));
  if (!IsWord(text, length) || length >= size)
    return Fail(r, "Loadgame: line %i (%s) is damaged\n", line, LineName(line));
  std::memcpy(out, text, length);
  out[length] = 0;
  return true;
}

bool ReadNumber(save_reader *r, int line, double *value) {
  char word[64];
  if (!ReadWord(r, line, word, sizeof word)) return false;
  char *stop;
  errno = 0;
  *value = std::strtod(word, &stop);
  if (*stop || stop == word || errno == ERANGE)
    return Fail(r, "Loadgame: line %i (%s) is damaged\n", line, LineName(line));
  return true;
}

// One block of the entity section into block: the characters up to and
// including the next "}", the end of the text or a NUL (which is skipped).
// false when it does not fit.
bool CollectBlock(const char **pos, const char *end, char *block) {
  size_t n = 0;
  while (*pos < end) {
    char c = *(*pos)++;
    if (!c) break;
    if (n == SAVE_BLOCK_SIZE - 1) return false;
    block[n++] = c;
    if (c == '}') break;
  }
  block[n] = 0;
  return true;
}

char block_text[SAVE_BLOCK_SIZE];

// Checks that a collected block holds "{", whole key and value pairs and
// "}", as the entity text parser reads them.  0 for a block without any
// token (the end of the section), 1 for a sound block, -1 with the message.
int CheckBlock(save_reader *r, int number) {
  char name[32];
  if (number < 0)
    Str_AssignBounded(name, "the globals block", sizeof name);
  else
    std::snprintf(name, sizeof name, "the block of entity %i", number);
  const char *text = COM_ScanToken(block_text);
  if (!text) return 0;
  if (std::strcmp(scantoken, "{")) return Fail(r, "First token isn't a brace\n"), -1;
  for (;;) {
    text = COM_ScanToken(text);
    if (scantoken[0] == '}') return 1;
    if (!text) break;
    text = COM_ScanToken(text);
    if (!text) break;
    if (scantoken[0] == '}')
      return Fail(r, "Loadgame: %s has a closing brace without data\n", name), -1;
  }
  return Fail(r, "Loadgame: %s is not closed\n", name), -1;
}

}  // namespace

bool Save_ScanText(const char *text, size_t size, int32_t max_edicts, savegame_scan *scan,
                   char *error, size_t errsize) {
  save_reader r{text, text + size, error, errsize};
  char word[SAVE_MAPNAME_SIZE];
  double number;

  if (!ReadNumber(&r, 1, &number)) return false;
  if (number != std::floor(number) || std::fabs(number) > 1e9)
    return Fail(&r, "Loadgame: line 1 (version) is damaged\n");
  if (static_cast<int>(number) != SAVEGAME_VERSION)
    return Fail(&r, "Savegame is version %i, not %i\n", static_cast<int>(number), SAVEGAME_VERSION);

  const char *line;
  size_t length;
  if (!NextLine(&r, &line, &length)) return Fail(&r, "Loadgame: the file ends before line 2 (comment)\n");

  for (int i = 0; i < SAVE_SPAWN_PARMS; i++) {
    if (!ReadNumber(&r, 3 + i, &number)) return false;
    scan->spawn_parms[i] = static_cast<float>(number);
  }
  if (!ReadNumber(&r, 19, &number)) return false;
  if (!(std::fabs(number) < 1e6)) return Fail(&r, "Loadgame: line 19 (skill) is damaged\n");
  scan->skill = static_cast<float>(number);
  if (!ReadWord(&r, 20, word, sizeof word)) return false;
  Str_AssignBounded(scan->mapname, word, sizeof scan->mapname);
  if (!ReadNumber(&r, 21, &scan->time)) return false;
  if (!std::isfinite(scan->time) || scan->time < 0) return Fail(&r, "Loadgame: line 21 (time) is damaged\n");

  for (int i = 0; i < SAVE_LIGHTSTYLES; i++) {
    int n = 22 + i;
    if (!NextLine(&r, &line, &length))
      return Fail(&r, "Loadgame: the file ends before line %i (%s)\n", n, LineName(n));
    if (!IsWord(line, length) || length > SAVE_BLOCK_SIZE)
      return Fail(&r, "Loadgame: line %i (%s) is damaged\n", n, LineName(n));
    scan->lightstyles[i].text = line;
    scan->lightstyles[i].length = static_cast<int32_t>(length);
  }

  scan->entities = r.pos;
  scan->end = r.end;
  int blocks = 0;
  for (;;) {
    if (!CollectBlock(&r.pos, r.end, block_text)) return Fail(&r, "Loadgame buffer overflow\n");
    int state = CheckBlock(&r, blocks - 1);
    if (state < 0) return false;
    if (state == 0) break;
    if (++blocks - 1 > max_edicts)
      return Fail(&r, "Loadgame: more than %i entities (max_edicts)\n", max_edicts);
  }
  // The globals, the world and the player at least.
  if (blocks < 3) return Fail(&r, "Loadgame: the file holds no game (%i entity blocks)\n", blocks);
  scan->edict_blocks = blocks - 1;
  return true;
}

void Save_RestoreLevel(const savegame_scan *scan) {
  if (scan->edict_blocks > sv.max_edicts)
    Host_Error("Loadgame: %i entities, the server holds %i", scan->edict_blocks, sv.max_edicts);

  for (int i = 0; i < SAVE_LIGHTSTYLES; i++) {
    int32_t length = scan->lightstyles[i].length;
    auto *style = static_cast<char *>(Hunk_Alloc(length + 1, "lightstyle"));
    std::memcpy(style, scan->lightstyles[i].text, static_cast<size_t>(length));
    style[length] = 0;
    sv.lightstyles[i] = style;
  }

  // Edicts are counted in use while they are filled, so that linking and
  // entity values may name any of them.
  int32_t spawned = sv.num_edicts;
  if (sv.num_edicts < scan->edict_blocks) sv.num_edicts = scan->edict_blocks;
  const char *pos = scan->entities;
  int32_t entnum = -1;  // the globals block comes first
  for (;;) {
    // The scan checked every block; a file that changed since is refused
    // the same way.
    if (!CollectBlock(&pos, scan->end, block_text)) Host_Error("Loadgame buffer overflow");
    const char *text = COM_ScanToken(block_text);
    if (!text) break;
    if (std::strcmp(scantoken, "{")) Host_Error("First token isn't a brace");
    if (entnum == -1) {
      ED_ParseGlobals(text);
    } else {
      if (entnum >= scan->edict_blocks) break;
      edict *e = EDICT_NUM(entnum);
      // A record the map linked is unlinked first: a block may free it.
      SV_DetachEdict(e);
      std::memset(ED_FieldWords(e), 0, static_cast<size_t>(progs->entity_fields) * 4);
      e->free = 0;
      ED_ParseEdict(text, e);
      if (!e->free) SV_AttachEdict(e, false);
    }
    entnum++;
  }
  // What the map spawned beyond the file's edicts goes.
  for (int32_t i = entnum; i < spawned; i++) {
    edict *e = EDICT_NUM(i);
    SV_DetachEdict(e);
    e->free = 1;
  }
  sv.num_edicts = entnum;
  sv.time = scan->time;
}

// ---------------------------------------------------------------------------
// The commands

// The edicts the next level will hold: max_edicts (its value waiting for
// the next map, when one is) clamped to 256..32000.
static int32_t EdictCapacity() {
  const cvar *v = Cvar_Lookup("max_edicts");
  if (!v) return SAVE_MAX_EDICTS;
  int32_t n = Str_ToInt(v->latched ? v->latched : v->text);
  return n < 256 ? 256 : n > SAVE_MAX_EDICTS ? SAVE_MAX_EDICTS : n;
}

void Host_Savegame_f() {
  if (cmd_origin != CmdOrigin_Local) return;
  if (!sv.active) {
    Con_PlainMessage("Not playing a local game.\n");
    return;
  }
  if (cl.intermission) {
    Con_PlainMessage("Can't save in intermission.\n");
    return;
  }
  if (svs.maxclients != 1) {
    Con_PlainMessage("Can't save multiplayer games.\n");
    return;
  }
  if (Cmd_ArgCount() != 2) {
    Con_PlainMessage("save <savename> : save a game\n");
    return;
  }
  if (std::strstr(Cmd_Arg(1), "..")) {
    Con_PlainMessage("Relative pathnames are not allowed.\n");
    return;
  }
  for (int i = 0; i < svs.maxclients; i++) {
    const clientslot *c = &svs.clients[i];
    if (c->active && c->player->v.health <= 0) {
      Con_PlainMessage("Can't savegame with a dead player\n");
      return;
    }
  }
  char path[FS_PATH_SIZE];
  if (!COM_GameDirPath(Cmd_Arg(1), ".sav", path)) {
    Con_PlainMessage("Savegame name is too long.\n");
    return;
  }
  Con_PlainMessage("Saving game to %s...\n", path);
  FILE *file = std::fopen(path, "w");
  if (!file) {
    Con_PlainMessage("ERROR: couldn't open.\n");
    return;
  }
  savegame_header h{};
  Save_MakeComment(cl.levelname, cl.stats[STAT_MONSTERS], cl.stats[STAT_TOTALMONSTERS], h.comment);
  std::memcpy(h.spawn_parms, svs.clients[0].spawn_parms, sizeof h.spawn_parms);
  h.skill = Float_TruncToInt(Cvar_FloatByName("skill"));
  Str_AssignBounded(h.mapname, sv.name, sizeof h.mapname);
  h.time = sv.time;
  for (int i = 0; i < SAVE_LIGHTSTYLES; i++) h.lightstyles[i] = sv.lightstyles[i];
  Save_WriteFile(file, &h);
  bool failed = std::ferror(file) != 0;
  if (std::fclose(file) != 0 || failed) {
    Con_PlainMessage("ERROR: couldn't write %s.\n", path);
    return;
  }
  Con_PlainMessage("done.\n");
}

void Host_Loadgame_f() {
  if (cmd_origin != CmdOrigin_Local) return;
  if (Cmd_ArgCount() != 2) {
    Con_PlainMessage("load <savename> : load a game\n");
    return;
  }
  cls.demonum = -1;
  char path[FS_PATH_SIZE];
  if (!COM_GameDirPath(Cmd_Arg(1), ".sav", path)) {
    Con_PlainMessage("Savegame name is too long.\n");
    return;
  }
  Con_PlainMessage("Loading game from %s...\n", path);
  // The whole file is read and checked before the running game changes.
  FILE *file = std::fopen(path, "rb");
  if (!file) {
    Con_PlainMessage("ERROR: couldn't open.\n");
    return;
  }
  std::string text;
  char chunk[8192];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, n);
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    Con_PlainMessage("ERROR: couldn't read %s.\n", path);
    return;
  }
  savegame_scan scan;
  char error[256];
  if (!Save_ScanText(text.data(), text.size(), EdictCapacity(), &scan, error, sizeof error)) {
    Con_PlainMessage("%s", error);
    return;
  }
  Cvar_AssignNumber("skill", static_cast<float>(Float_TruncToInt(scan.skill + 0.1)));

  CL_DisconnectCommand();
  SpawnServer(scan.mapname);
  if (!sv.active) {
    Con_PlainMessage("Couldn't load map\n");
    return;
  }
  sv.paused = 1;
  sv.loadgame = 1;
  Save_RestoreLevel(&scan);
  std::memcpy(svs.clients[0].spawn_parms, scan.spawn_parms, sizeof scan.spawn_parms);
  if (cls.state != ca_serveronly) {
    CL_EstablishConnection("local");
    Host_Reconnect_f();
  }
}
