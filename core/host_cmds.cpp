// Host commands: quitting, the version, the map and mod lists, the map
// name and the game directory; starting, changing and joining games; the
// commands a player sends to the server (name, colour, chat, pause, cheats,
// the signon steps); the demo loop and the model viewer.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "client/demo.h"
#include "client/menu.h"
#include "client/protocol.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/fconv.h"
#include "core/files.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/savegame.h"
#include "core/sys.h"
#include "core/zone.h"
#include "net/net.h"
#include "render_sw/screen.h"
#include "sim/edict.h"
#include "sim/model.h"
#include "sim/model_alias.h"
#include "sim/progs.h"
#include "sim/server.h"

// Runs the console commands of the host and enters them in the command table in one pass at the
// end. Many session handlers branch on cmd_origin: a line typed locally is relayed to the server
// as text, while a line received from a client acts on host_client and is answered through
// Host_PrintToClient or the reliable datagram. A new game closes the connection and the old
// server, spawns the map and then connects locally; the signon goes on with prespawn, spawn and
// begin in that order. Handlers that address another client swap host_client and must put it back.
// The map and mod lists share one sorted linked list kept in zone memory.
static const double kVersion = 1.09;

int32_t startdemos_blocked;

// ---------------------------------------------------------------------------
// name lists: zone records sorted ignoring case, without duplicates

struct namelist_entry {
  namelist_entry *next;
  // Holds 63 characters and the terminating zero; InsertName turns longer names away.
  char name[64];
};

// Null means empty. For map_list it also tells Host_Maps_f that a scan is needed.
static namelist_entry *map_list, *mod_list;

// Walks the links rather than the entries, so putting a name before the head needs no special
// case. With "e1m1" and "start" in the list, "E1M2" stops at the link that leads to "start" and
// goes in there, while "START" compares equal and is dropped, which keeps the spelling that came
// first.
static void InsertName(namelist_entry **list, const char *name) {
  if (!name[0] || std::strlen(name) >= sizeof(namelist_entry::name)) return;
  namelist_entry **at = list;
  while (*at) {
    int order = strcasecmp(name, (*at)->name);
    if (order == 0) return;
    if (order < 0) break;
    at = &(*at)->next;
  }
  auto *e = static_cast<namelist_entry *>(Z_Malloc(sizeof(namelist_entry)));
  Str_AssignBounded(e->name, name, sizeof e->name);
  e->next = *at;
  *at = e;
}

// The head moves on before its entry is freed, so next is read while the entry is still valid. The
// list ends up null and can be filled again.
static void ClearNames(namelist_entry **list) {
  while (namelist_entry *e = *list) {
    *list = e->next;
    Z_Free(e);
  }
}

void Host_AddMapName(const char *name) { InsertName(&map_list, name); }
void Host_AddModName(const char *name) { InsertName(&mod_list, name); }
void Host_ClearMapList() { ClearNames(&map_list); }

// The name a path ends in, without its extension.
static void AddStem(namelist_entry **list, const char *path) {
  char stem[64];
  // "maps/e1m1.bsp" becomes "e1m1". Pack entries carry their folder, so it has to go before the
  // name is compared with one found in a directory.
  COM_DropExtension(COM_FileNamePart(path), stem, sizeof stem);
  InsertName(list, stem);
}

// Every maps/*.bsp of the search path: the directories' files and the
// packs' entries.  Names keep their case: the file system's lookups are
// case-sensitive on the host.
static void ScanMaps() {
  // The order of the search path doesn't affect the sorting, and a map present both in a pack and
  // in a directory is listed once, because InsertName drops the second one.
  for (pathentry *e = search_path; e; e = e->next) {
    if (e->pack) {
      for (int i = 0; i < e->pack->filecount; i++) {
        const char *name = e->pack->entries[i].name;
        size_t n = std::strlen(name);
        // "maps/" and ".bsp" take 9 characters, so n > 9 demands at least one character of map
        // name between them. The search for a slash starts behind "maps/" and leaves out files in
        // deeper folders, such as "maps/sub/a.bsp".
        if (!Str_DiffersNoCaseN(name, "maps/", 5) && n > 9 && !Str_DiffersNoCase(name + n - 4, ".bsp") &&
            !std::strchr(name + 5, '/'))
          AddStem(&map_list, name);
      }
      continue;
    }
    char pattern[FS_PATH_SIZE + 16];
    Com_sprintf(pattern, sizeof pattern, "%s/maps/*.bsp", e->dirname);
    for (const char *p = Sys_BeginFind(pattern, 0, SYS_ATTR_DIRECTORY); p; p = Sys_ContinueFind(0, SYS_ATTR_DIRECTORY))
      AddStem(&map_list, p);
    Sys_EndFind();
  }
}

// A directory of the base directory is a game directory when it holds game
// data: a pack, progs.dat, gfx.wad or a maps directory.
static bool IsGameDir(const char *dir) {
  static const char *const markers[] = {"pak0.pak", "progs.dat", "gfx.wad", "maps"};
  char path[FS_PATH_SIZE + 16];
  for (const char *m : markers) {
    Com_sprintf(path, sizeof path, "%s/%s", dir, m);
    // A time of -1 stands for a missing file, and the first marker found settles the question.
    if (Sys_ModifiedTime(path) != -1) return true;
  }
  return false;
}

static void ScanMods() {
  // The directories are collected first: only one search may be open.
  namelist_entry *dirs = nullptr;
  char pattern[FS_PATH_SIZE + 16];
  Com_sprintf(pattern, sizeof pattern, "%s/*.*", host_parms_copy.base_dir ? host_parms_copy.base_dir : ".");
  for (const char *p = Sys_BeginFind(pattern, SYS_ATTR_DIRECTORY, 0); p; p = Sys_ContinueFind(SYS_ATTR_DIRECTORY, 0))
    InsertName(&dirs, COM_FileNamePart(p));
  Sys_EndFind();
  char path[FS_PATH_SIZE + 80];
  for (namelist_entry *e = dirs; e; e = e->next) {
    Com_sprintf(path, sizeof path, "%s/%s", host_parms_copy.base_dir ? host_parms_copy.base_dir : ".", e->name);
    // The tests run only after the directory search is closed. The mod list gets entries of its
    // own, so the temporary list can be freed whole below.
    if (IsGameDir(path)) InsertName(&mod_list, e->name);
  }
  ClearNames(&dirs);
}

static void PrintNames(const namelist_entry *list, const char *noun) {
  int n = 0;
  for (const namelist_entry *e = list; e; e = e->next, n++) Con_QuietMessage("   %s\n", e->name);
  if (n)
    Con_QuietMessage("%i %s(s)\n", n, noun);
  else
    Con_QuietMessage("no %ss found\n", noun);
}

static void Host_Maps_f() {
  // The path is scanned only while the list is empty. Maps copied in later don't show up until
  // something clears the list, as a change of game does; the mods command rescans on each call
  // instead.
  if (!map_list) ScanMaps();
  PrintNames(map_list, "map");
}

static void Host_Mods_f() {
  ClearNames(&mod_list);
  ScanMods();
  PrintNames(mod_list, "mod");
}

// ---------------------------------------------------------------------------

static void Host_Quit_f() {
  // With a client present the menu asks first. A dedicated server has nobody to show a menu to and
  // goes down at once.
  if (cls.state != ca_serveronly) {
    Menu_OpenQuit();
    return;
  }
  CL_CloseConnection();
  Host_ShutdownServer(0);
  Sys_QuitToDos();
}

static void Host_QuitNow_f() {
  CL_CloseConnection();
  Host_ShutdownServer(0);
  // std::exit doesn't return to the main loop, so the teardown has to happen here, after the
  // connection and the server are closed.
  Host_Teardown();
  std::exit(0);
}

static void Host_Version_f() {
  Con_PlainMessage("Version %4.2f\n", kVersion);
  Con_PlainMessage("Exe: 17:23:43 Sep  9 2018\n");
  Con_PlainMessage("SSE-aware compile.\n");
}

static void Host_Mapname_f() {
  const model *world = nullptr;
  // The local server's world is preferred; the client's copy serves when playing on a remote
  // server or a demo that leaves the client online.
  if (sv.active)
    world = sv.worldmodel;
  else if (cls.state == ca_online)
    world = cl.worldmodel;
  if (!world) {
    Con_PlainMessage("no map loaded\n");
    return;
  }
  const char *name = world->name;
  // "maps/start.bsp" is shown as "start". A name without the prefix keeps its full text apart from
  // the extension.
  if (!Str_DiffersN(name, "maps/", 5)) name += 5;
  char bare[64];
  COM_DropExtension(name, bare, sizeof bare);
  Con_PlainMessage("\"mapname\" is \"%s\"\n", bare);
}

static void Host_Game_f() {
  if (Cmd_ArgCount() < 2) {
    Con_PlainMessage("\"game\" is \"%s\"\n", COM_FileNamePart(game_dir));
    return;
  }
  const char *dir = Cmd_Arg(1);
  if (std::strstr(dir, "..")) {
    Con_PlainMessage("Relative pathnames are not allowed.\n");
    return;
  }
  char newdir[FS_PATH_SIZE];
  int n = std::snprintf(newdir, sizeof newdir, "%s/%s", host_parms_copy.base_dir, dir);
  // snprintf returns the length it wanted to write, so a value of sizeof newdir or more means the
  // path was cut. A cut path could name a different directory, hence the refusal.
  if (n < 0 || size_t(n) >= sizeof newdir) {
    Con_PlainMessage("Game directory name is too long.\n");
    return;
  }
  if (!Str_DiffersNoCase(newdir, game_dir)) {
    Con_PlainMessage("\"game\" is already \"%s\"\n", COM_FileNamePart(game_dir));
    return;
  }

  // The order matters: the game in progress ends before its files go away, and the configuration
  // is written while game_dir still names the old directory, since Host_StoreConfig writes into
  // the game directory.
  CL_CloseConnection();
  Host_ShutdownServer(1);
  Host_StoreConfig("brdos");

  // Remove the newest directory entry, and the packs above it, when it is
  // not one of the directories start-up added.
  int dirs = 0;
  for (pathentry *e = search_path; e; e = e->next)
    if (!e->pack) dirs++;
  // mod_dir_count + 1 directories belong to start-up and stay. With mod_dir_count 0 and the list
  // pack, pack, added directory, base packs, base directory, dirs is 2, so the loop pops the two
  // packs and the added directory and stops there. With dirs at 1 nothing is popped.
  if (dirs > mod_dir_count + 1) {
    while (pathentry *e = search_path) {
      search_path = e->next;
      bool was_dir = !e->pack;
      if (e->pack) COM_ClosePack(e->pack);
      Z_Free(e);
      if (was_dir) break;
    }
  }
  // "kv1" gets no new search entry: only game_dir is set, and files come from what the removal
  // above left on the path.
  if (Str_DiffersNoCase(dir, "kv1"))
    COM_AddSearchDir(newdir);
  else
    Str_AssignBounded(game_dir, newdir, sizeof game_dir);
  // Data cached from the old directory could otherwise be found again under the same file names.
  // Emptying the map list makes the next maps command scan the new path.
  Cache_FreeAll();
  Host_ClearMapList();
  Con_PlainMessage("\"game\" changed to \"%s\"\n", COM_FileNamePart(game_dir));
}

// ---------------------------------------------------------------------------
// Commands of a game session.  Many run on both sides of a connection:
// typed at the local console they go to the server as text; received from
// a client they act on the current slot and answer it.

// Typed at the local console: the line goes to the server and the command
// ends here.
static bool Relayed() {
  // A result of true tells the handler to return at once. Handlers call this before they touch
  // host_client, which is the sender only when the command came from a client.
  if (cmd_origin != CmdOrigin_Local) return false;
  Cmd_RelayToServer();
  return true;
}

// Cheats do nothing, silently, in deathmatch.
static bool CheatsBlocked() { return pr_global_struct->deathmatch != 0; }

// The index in svs.clients, which the update messages carry as one byte to name the player
// concerned.
static int SlotNumber(const clientslot *c) { return static_cast<int>(c - svs.clients); }

// size is that of the whole buffer, not the room left in it. Text that doesn't fit is cut, and a
// full buffer stays as it is.
static void AppendBounded(char *out, const char *text, size_t size) {
  size_t n = std::strlen(out);
  if (n < size) Str_AssignBounded(out + n, text, size - n);
}

// A text cut to the chat limit of 62 characters, with a line end.
static void ChatLine(char out[64], const char *prefix, const char *text) {
  // A size of 63 leaves at most 62 characters for prefix and text together. The line end then
  // lands at index 62 at the latest and the zero at 63, the last byte of out. A long player name
  // therefore shortens the text that follows it.
  Str_AssignBounded(out, prefix, 63);
  AppendBounded(out, text, 63);
  size_t n = std::strlen(out);
  out[n] = '\n';
  out[n + 1] = 0;
}

// The tail of the command line with one pair of surrounding quotes removed.
static void TailUnquoted(char *out, size_t size) {
  const char *tail = Cmd_ArgTail();
  Str_AssignBounded(out, tail ? tail : "", size);
  size_t n = std::strlen(out);
  // Two characters are the minimum, or a lone quote would count as both the opening and the
  // closing one. For "hi" in quotes n is 4: two characters move down by one and the zero goes to
  // index 2. The ranges overlap, which is why this is a memmove.
  if (n >= 2 && out[0] == '"' && out[n - 1] == '"') {
    std::memmove(out, out + 1, n - 2);
    out[n - 2] = 0;
  }
}

// "maps/<name>.bsp" exists on the search path.  A name too long for the
// 64-byte path is not looked up.
static bool MapExists(const char *name) {
  // "maps/", ".bsp" and the zero take 10 of the 64 bytes, so names of up to 54 characters are
  // looked up.
  char path[64];
  int n = std::snprintf(path, sizeof path, "maps/%s.bsp", name);
  if (n < 0 || size_t(n) >= sizeof path) return false;
  int handle;
  COM_OpenHandle(path, &handle);
  if (handle == -1) return false;
  // The file was opened only to learn whether it exists, and the handle must be given back.
  COM_CloseHandle(handle);
  return true;
}

static void Host_Status_f() {
  // Typed locally, the report comes from the local server if one runs, else the request goes to
  // the remote one. From a client, the same lines are printed into that client's message.
  bool local = cmd_origin == CmdOrigin_Local;
  if (local && !sv.active) {
    Cmd_RelayToServer();
    return;
  }
  void (*print)(const char *, ...) = local ? Con_PlainMessage : Host_PrintToClient;
  print("host:    %s\n", Cvar_TextByName("hostname"));
  print("version: %4.2f\n", kVersion);
  if (net_tcpip_available) print("tcp/ip:  %s\n", net_tcpip_address_text);
  if (net_ipx_available) print("ipx:     %s\n", net_ipx_address_text);
  print("map:     %s\n", sv.name);
  int active = 0;
  for (int j = 0; j < svs.maxclients; j++)
    if (svs.clients[j].active) active++;
  print("players: %i active (%i max)\n\n", active, svs.maxclients);
  for (int j = 0; j < svs.maxclients; j++) {
    const clientslot *c = &svs.clients[j];
    if (!c->active) continue;
    // A slot can be active without a network connection; it then shows a time of 0 and an empty
    // address.
    int seconds = c->netconnection ? static_cast<int>(net_clock - c->netconnection->connect_time) : 0;
    int minutes = seconds / 60, hours = minutes / 60;
    // Hours have to come off the minutes before the seconds are reduced. For 3725 seconds, minutes
    // is 62 and hours 1, minutes becomes 2, and seconds is 3725 - 62 * 60 = 5, printed as 1:02:05.
    minutes -= hours * 60;
    seconds -= (hours * 60 + minutes) * 60;
    print("#%-2u %-16.16s  %3i  %2i:%02i:%02i\n", unsigned(j + 1), c->name,
          static_cast<int>(c->player->v.frags), hours, minutes, seconds);
    print("   %s\n", c->netconnection ? c->netconnection->address_text : "");
  }
}

// The toggles god, notarget, noclip and fly.
struct toggle_cheat {
  const char *label;  // "godmode ON"
  int flag;           // a bit of flags, or 0 for a move type
  int movetype;       // the move type while on
  const char *usage;
};

static void ToggleCheat(const toggle_cheat &t) {
  // The relay test comes first because the cheat test reads the server program's globals, which
  // matter only where the command is carried out.
  if (Relayed() || CheatsBlocked()) return;
  edict *player = host_client->player;
  int argc = Cmd_ArgCount();
  if (argc > 2) {
    Host_PrintToClient("%s", t.usage);
    return;
  }
  // Needed for the bare command, which flips the present state. With an argument the old state is
  // ignored and any value other than 0 turns the mode on.
  bool was_on = t.flag ? (Float_TruncToInt(player->v.flags) & t.flag) != 0
                       : Float_TruncToInt(player->v.move_type) == t.movetype;
  bool on = argc == 1 ? !was_on : Str_ToFloat(Cmd_Arg(1)) != 0;
  if (t.flag) {
    // The program keeps its flags as a float, so the bit is changed on an integer copy and the
    // other flags are written back unchanged.
    int flags = Float_TruncToInt(player->v.flags);
    player->v.flags = static_cast<float>(on ? flags | t.flag : flags & ~t.flag);
  } else {
    // Off means MOVETYPE_WALKER whatever the move type was before, so "noclip 0" ends flying as
    // well.
    player->v.move_type = static_cast<float>(on ? t.movetype : MOVETYPE_WALKER);
  }
  Host_PrintToClient("%s %s\n", t.label, on ? "ON" : "OFF");
}

static void Host_God_f() {
  ToggleCheat({"godmode", 64, 0, "god [value] : toggle god mode. values: 0 = off, 1 = on\n"});
}
static void Host_Notarget_f() {
  ToggleCheat({"notarget", 128, 0, "notarget [value] : toggle notarget mode. values: 0 = off, 1 = on\n"});
}
static void Host_Noclip_f() {
  ToggleCheat({"noclip", 0, MOVETYPE_GHOST, "noclip [value] : toggle noclip mode. values: 0 = off, 1 = on\n"});
}
static void Host_Fly_f() {
  ToggleCheat({"flymode", 0, MOVETYPE_FLYER, "fly [value] : toggle fly mode. values: 0 = off, 1 = on\n"});
}

// Arguments from first on, each followed by a blank, into out.
static void JoinArgs(int first, char *out, size_t size) {
  out[0] = 0;
  for (int i = first; i < Cmd_ArgCount(); i++) {
    AppendBounded(out, Cmd_Arg(i), size);
    AppendBounded(out, " ", size);
  }
}

static void Host_Map_f() {
  // Text received from a client can't change the map through this command.
  if (cmd_origin != CmdOrigin_Local) return;
  char name[64];
  Str_AssignBounded(name, Cmd_Arg(1), sizeof name);
  // The length is tested on the argument, not on name, which is already a cut copy. The old game
  // is still running at this point, so a mistyped name costs nothing.
  if (std::strlen(Cmd_Arg(1)) >= sizeof name || !MapExists(name)) {
    Con_PlainMessage("cannot find map %s", Cmd_Arg(1));
    return;
  }
  // The arguments are kept before anything else runs commands.
  char mapstring[sizeof cls.mapstring], spawnparms[sizeof cls.spawnparms];
  // One byte less than the buffer is offered, so the line end added next still fits when the
  // arguments fill it. Joining starts at argument 0, so the string is the whole command again; the
  // spawn parameters start behind the map name.
  JoinArgs(0, mapstring, sizeof mapstring - 1);
  AppendBounded(mapstring, "\n", sizeof mapstring);
  JoinArgs(2, spawnparms, sizeof spawnparms);

  // -1 takes the client out of the demo loop, so no next demo interrupts the new game.
  cls.demonum = -1;
  CL_CloseConnection();
  Host_ShutdownServer(0);
  key_dest = key_game;
  SCR_LoadingBegin();
  Str_AssignBounded(cls.mapstring, mapstring, sizeof cls.mapstring);
  // A new game starts without the flags of the last one. restart and changelevel leave them alone.
  svs.server_flags = 0;
  SpawnServer(name);
  // Without a running server there is nothing to connect to, and a dedicated server has no local
  // client.
  if (!sv.active || cls.state == ca_serveronly) return;
  Str_AssignBounded(cls.spawnparms, spawnparms, sizeof cls.spawnparms);
  Cmd_RunLine("connect local", CmdOrigin_Local);
}

static void Host_Restart_f() {
  if (cmd_origin != CmdOrigin_Local || cls.demoplayback || !sv.active) return;
  char name[sizeof sv.name];
  // A copy keeps the name intact for the call and for the error text, whatever SpawnServer does to
  // sv in the meantime.
  Str_AssignBounded(name, sv.name, sizeof name);
  SpawnServer(name);
  if (!sv.active) Host_Error("cannot restart map %s", name);
}

static void Host_Changelevel_f() {
  if (Cmd_ArgCount() != 2) {
    Con_PlainMessage("changelevel <levelname> : continue game on a new level\n");
    return;
  }
  if (!sv.active || cls.demoplayback) {
    Con_PlainMessage("Only the server may changelevel\n");
    return;
  }
  char name[64];
  // Host_Error throws and doesn't return, so the lines below can count on a map that exists and a
  // name that fits.
  if (std::strlen(Cmd_Arg(1)) >= sizeof name || !MapExists(Cmd_Arg(1))) Host_Error("cannot find map %s", Cmd_Arg(1));
  Str_AssignBounded(name, Cmd_Arg(1), sizeof name);
  // Must come before SpawnServer: the parameters are taken from the players of the level that is
  // about to be replaced.
  SV_StoreSpawnParms();
  SpawnServer(name);
  if (!sv.active) Host_Error("cannot run map %s", name);
}

// The client starts its signon again (after a level change or a load).
void Host_Reconnect_f() {
  if (cls.demoplayback) return;
  SCR_LoadingBegin();
  // The signon counter goes back to the start, so the client runs through the steps again for the
  // new level.
  cls.signon = 0;
}

static void Host_Connect_f() {
  cls.demonum = -1;
  if (cls.demoplayback) {
    CL_EndDemoPlayback();
    CL_CloseConnection();
  }
  // The tokenizer makes host:port into host, ":" and port.
  char port[6], host[64];
  // Room for five digits and the zero, enough for the highest port, 65535. Without a port in the
  // command the text is empty and the default is used below.
  Str_AssignBounded(port, Cmd_Arg(3), sizeof port);
  Str_AssignBounded(host, Cmd_Arg(1), sizeof host);
  Con_DevMessage(DEVFLAG_NET, "Port: %s\n", port);
  Con_DevMessage(DEVFLAG_NET, "Net_hostport: %i\n", net_port);
  Con_DevMessage(DEVFLAG_NET, "DefaultNet: %i\n", net_default_port);
  if (port[0]) {
    net_port = Str_ToInt(port);
  } else {
    Con_DevMessage(DEVFLAG_NET, "No port argv passed.  Defaulting to %i.\n", net_default_port);
    net_port = net_default_port;
  }
  CL_EstablishConnection(host);
  Host_Reconnect_f();
  char line[32];
  // Queued as text rather than run now, so the connection attempt above has already used the
  // chosen port when the default is named again. A port given for one host therefore doesn't carry
  // over to the next.
  Com_sprintf(line, sizeof line, "port \"%i\"\n", net_default_port);
  Cbuf_AddText(line);
}

static void Host_Name_f() {
  if (Cmd_ArgCount() == 1) {
    Con_PlainMessage("\"name\" is \"%s\"\n", Cvar_TextByName("_cl_name"));
    return;
  }
  char name[16];
  const char *tail = Cmd_ArgTail();
  // A single argument is used as it is; several words without quotes are taken together from the
  // tail. Either way the name is cut to 15 characters.
  Str_AssignBounded(name, Cmd_ArgCount() == 2 || !tail ? Cmd_Arg(1) : tail, sizeof name);
  if (cmd_origin == CmdOrigin_Local) {
    // An unchanged name is not sent again. A new one is stored in the variable even while offline
    // and relayed only when there is a server to hear it.
    if (!std::strcmp(Cvar_TextByName("_cl_name"), name)) return;
    Cvar_Assign("_cl_name", name);
    if (cls.state == ca_online) Cmd_RelayToServer();
    return;
  }
  if (host_client->name[0] && std::strcmp(host_client->name, "unconnected") && std::strcmp(host_client->name, name))
    Con_PlainMessage("%s renamed to %s\n", host_client->name, name);
  Str_AssignBounded(host_client->name, name, sizeof host_client->name);
  host_client->player->v.net_name = PR_SetString(host_client->name);
  // The slot and the player's edict have the new name by now; this message carries it to the
  // clients, as the message type, the slot number and the text, in that order.
  MSG_PutByte(&sv.reliable_datagram, svc_updatename);
  MSG_PutByte(&sv.reliable_datagram, SlotNumber(host_client));
  MSG_PutString(&sv.reliable_datagram, host_client->name);
}

static void Host_SayText(bool team) {
  bool by_server = false;
  if (cmd_origin == CmdOrigin_Local) {
    if (cls.state != ca_serveronly) {
      Cmd_RelayToServer();
      return;
    }
    // Text typed at a dedicated server has no speaking player. Turning team off also keeps the
    // loop from reading speaker's player, since the team comparison is reached only when team is
    // set.
    by_server = true;
    team = false;
  }
  if (Cmd_ArgCount() < 2) return;
  char text[1024], prefix[64], line[64];
  TailUnquoted(text, sizeof text);
  // Both prefixes begin with a byte of value 1, which goes out to the clients. The echo at the end
  // prints from line + 1 to leave it out.
  if (by_server)
    std::snprintf(prefix, sizeof prefix, "%c<%s> ", 1, Cvar_TextByName("hostname"));
  else
    std::snprintf(prefix, sizeof prefix, "%c%s: ", 1, host_client->name);
  ChatLine(line, prefix, text);

  clientslot *speaker = host_client;
  bool teamplay = Cvar_FloatByName("teamplay") != 0;
  for (int j = 0; j < svs.maxclients; j++) {
    clientslot *c = &svs.clients[j];
    if (!c->active || !c->spawned) continue;
    if (team && teamplay && c->player->v.team != speaker->player->v.team) continue;
    // Host_PrintToClient writes to host_client, so each receiver takes its place in turn. The
    // speaker must be restored after the loop, because later code still expects the sender there.
    host_client = c;
    Host_PrintToClient("%s", line);
  }
  host_client = speaker;
  Sys_Echo("%s", line + 1);
}

static void Host_Say_f() { Host_SayText(false); }
static void Host_SayTeam_f() { Host_SayText(true); }

static void Host_Tell_f() {
  if (Relayed() || Cmd_ArgCount() < 3) return;
  char text[1024], prefix[40], line[64];
  std::snprintf(prefix, sizeof prefix, "%s: ", host_client->name);
  TailUnquoted(text, sizeof text);
  ChatLine(line, prefix, text);
  clientslot *sender = host_client;
  for (int j = 0; j < svs.maxclients; j++) {
    clientslot *c = &svs.clients[j];
    // The name is compared ignoring case, and the break below makes the first match the only
    // receiver.
    if (!c->active || !c->spawned || Str_DiffersNoCase(c->name, Cmd_Arg(1))) continue;
    host_client = c;
    Host_PrintToClient("%s", line);
    break;
  }
  host_client = sender;
}

static int ColorHalf(const char *text) {
  // The mask comes before the limit, so results stay within 0 to 13: 15 gives 13, 16 wraps to 0,
  // and -1 becomes 15 and then 13.
  int c = Str_ToInt(text) & 15;
  return c > 13 ? 13 : c;
}

static void Host_Color_f() {
  int argc = Cmd_ArgCount();
  if (argc == 1) {
    int color = static_cast<int>(Cvar_FloatByName("_cl_color"));
    Con_PlainMessage("\"color\" is \"%i %i\"\n", color >> 4, color & 15);
    Con_PlainMessage("color <0-13> [0-13]\n");
    return;
  }
  int top = ColorHalf(Cmd_Arg(1));
  int bottom = ColorHalf(Cmd_Arg(argc == 2 ? 1 : 2));
  // Two halves in one number: "color 4 12" gives 4 * 16 + 12 = 76, and the report above takes it
  // apart again as 76 >> 4 = 4 and 76 & 15 = 12. A single argument sets both halves.
  int color = top * 16 + bottom;
  if (cmd_origin == CmdOrigin_Local) {
    Cvar_AssignNumber("_cl_color", static_cast<float>(color));
    if (cls.state == ca_online) Cmd_RelayToServer();
    return;
  }
  host_client->colors = color;
  // The team follows the lower colour, plus one, so it runs from 1 to 14 and isn't 0. Host_Spawn_f
  // applies the same rule after clearing the fields.
  host_client->player->v.team = static_cast<float>(bottom + 1);
  MSG_PutByte(&sv.reliable_datagram, svc_updatecolors);
  MSG_PutByte(&sv.reliable_datagram, SlotNumber(host_client));
  MSG_PutByte(&sv.reliable_datagram, color);
}

static void Host_Kill_f() {
  if (Relayed()) return;
  edict *player = host_client->player;
  if (player->v.health <= 0) {
    Host_PrintToClient("Can't suicide -- allready dead!\n");
    return;
  }
  // The program learns the time and the player from these globals, so they must be set before it
  // runs.
  pr_global_struct->time = static_cast<float>(sv.time);
  pr_global_struct->self = EDICT_TO_PROG(player);
  PR_ExecuteProgram(pr_global_struct->client_kill_fn);
}

static void Host_Pause_f() {
  if (Relayed()) return;
  if (Cvar_FloatByName("pausable") == 0) {
    Host_PrintToClient("Pause not allowed.\n");
    return;
  }
  sv.paused = !sv.paused;
  const char *who = PR_GetString(host_client->player->v.net_name);
  Host_PrintToAll(sv.paused ? "%s paused the game\n" : "%s unpaused the game\n", who);
  MSG_PutByte(&sv.reliable_datagram, svc_setpause);
  MSG_PutByte(&sv.reliable_datagram, sv.paused);
}

// The signon steps come from the connecting client only, and once.
static bool SignonStepAllowed(const char *from_console, const char *spawned) {
  if (cmd_origin == CmdOrigin_Local) {
    Con_PlainMessage("%s", from_console);
    return false;
  }
  // A null text switches this test off; begin uses that and may be repeated without harm to its
  // result. For the other two steps a repeat would send the start-up data to a player already in
  // the game.
  if (spawned && host_client->spawned) {
    Con_PlainMessage("%s", spawned);
    return false;
  }
  return true;
}

static void Host_Prespawn_f() {
  if (!SignonStepAllowed("prespawn is not valid from the console\n", "prespawn not valid -- allready spawned\n"))
    return;
  // The level's signon data goes ahead of number 2, so the client has it in hand when it is told
  // to go on to the next step.
  SZ_Append(&host_client->message, sv.signon.bytes, sv.signon.used);
  MSG_PutByte(&host_client->message, svc_signonnum);
  MSG_PutByte(&host_client->message, 2);
  host_client->sendsignon = 1;
}

static void Host_Spawn_f() {
  if (!SignonStepAllowed("spawn is not valid from the console\n", "Spawn not valid -- allready spawned\n")) return;
  edict *player = host_client->player;
  // In a loaded game the player's edict already holds the saved state. Clearing it or running the
  // connect functions would overwrite that, so only the pause is lifted.
  if (sv.loadgame) {
    sv.paused = 0;
  } else {
    // entity_fields counts words of 4 bytes, so exactly the program's fields are cleared and
    // nothing of an earlier player is left. Colour map, team and name have to be set after this,
    // not before.
    std::memset(ED_FieldWords(player), 0, static_cast<size_t>(progs->entity_fields) * 4);
    player->v.colormap = static_cast<float>(NUM_FOR_EDICT(player));
    player->v.team = static_cast<float>((host_client->colors & 15) + 1);
    player->v.net_name = PR_SetString(host_client->name);
    // The parameters kept in the slot carry the player's state from the last level; they must be
    // in the globals before the program's functions run and read them.
    std::memcpy(pr_global_struct->spawn_parm, host_client->spawn_parms, sizeof pr_global_struct->spawn_parm);
    pr_global_struct->time = static_cast<float>(sv.time);
    pr_global_struct->self = EDICT_TO_PROG(player);
    PR_ExecuteProgram(pr_global_struct->client_connect_fn);
    // The entry is reported only if the connection is no older than the level. Connected for 30
    // seconds on a level running for 100, the player is new; connected for 500 on a level at 2
    // seconds, the player came over from an earlier level and gets no line.
    if (host_client->netconnection && net_clock - host_client->netconnection->connect_time <= sv.time)
      Sys_Echo("%s entered the game\n", host_client->name);
    PR_ExecuteProgram(pr_global_struct->put_client_in_server_fn);
  }

  sizebuf *msg = &host_client->message;
  // Whatever is still in the message is dropped; the full state written below takes its place.
  SZ_Reset(msg);
  MSG_PutByte(msg, svc_time);
  MSG_PutFloat(msg, static_cast<float>(sv.time));
  // Empty slots are sent too, so the client's table keeps no player from an earlier level.
  for (int s = 0; s < svs.maxclients; s++) {
    const clientslot *c = &svs.clients[s];
    MSG_PutByte(msg, svc_updatename);
    MSG_PutByte(msg, s);
    MSG_PutString(msg, c->name);
    MSG_PutByte(msg, svc_updatefrags);
    MSG_PutByte(msg, s);
    MSG_PutShort(msg, c->old_frags);
    MSG_PutByte(msg, svc_updatecolors);
    MSG_PutByte(msg, s);
    MSG_PutByte(msg, c->colors);
  }
  for (int i = 0; i < MAX_LIGHTSTYLES; i++) {
    MSG_PutByte(msg, svc_lightstyle);
    MSG_PutByte(msg, i);
    MSG_PutString(msg, sv.lightstyles[i]);
  }
  // The order of this array is fixed by the stat numbers: entry i is sent as STAT_TOTALSECRETS +
  // i, so moving one entry would show its count under another stat.
  const float stats[4] = {pr_global_struct->total_secrets, pr_global_struct->total_monsters,
                          pr_global_struct->found_secrets, pr_global_struct->killed_monsters};
  for (int i = 0; i < 4; i++) {
    MSG_PutByte(msg, svc_updatestat);
    MSG_PutByte(msg, STAT_TOTALSECRETS + i);
    MSG_PutLong(msg, Float_TruncToInt(stats[i]));
  }
  MSG_PutByte(msg, svc_setangle);
  MSG_PutAngle(msg, player->v.angles[0]);
  MSG_PutAngle(msg, player->v.angles[1]);
  // The third angle is sent as 0 instead of the edict's value, so the view starts level.
  MSG_PutAngle(msg, 0);
  SV_EmitClientData(player, msg);
  // The signon number comes last, behind all the state the client needs for its next step.
  MSG_PutByte(msg, svc_signonnum);
  MSG_PutByte(msg, 3);
  host_client->sendsignon = 1;
}

static void Host_Begin_f() {
  // From here on chat reaches the client, since the chat loops pass over slots that aren't marked
  // spawned.
  if (SignonStepAllowed("begin is not valid from the console\n", nullptr)) host_client->spawned = 1;
}

// The text after the first token of tail (a quoted or a plain word).
static const char *AfterWord(const char *p) {
  while (*p == ' ') p++;
  // A quoted word may contain blanks: for "Bad Guy" bye the result starts at the blank before bye.
  // Without a closing quote the rest of the text counts as the word and the result is its empty
  // end.
  if (*p == '"') {
    const char *end = std::strchr(p + 1, '"');
    return end ? end + 1 : p + std::strlen(p);
  }
  while (*p && *p != ' ') p++;
  return p;
}

static void Host_Kick_f() {
  // The local console may kick on its own server even in deathmatch and relays the line when it
  // has none. For a client the command counts as a cheat and is blocked in deathmatch.
  if (cmd_origin == CmdOrigin_Local) {
    if (!sv.active) {
      Cmd_RelayToServer();
      return;
    }
  } else if (CheatsBlocked()) {
    return;
  }
  clientslot *kicker = host_client;
  clientslot *target = nullptr;
  bool by_number = Cmd_ArgCount() > 2 && !std::strcmp(Cmd_Arg(1), "#");
  if (by_number) {
    // Players are numbered from 1, as the status command prints them, so "kick # 2" means index 1.
    // Numbers out of range and empty slots are ignored without a message.
    int i = Float_TruncToInt(Str_ToFloat(Cmd_Arg(2))) - 1;
    if (i < 0 || i >= svs.maxclients || !svs.clients[i].active) return;
    target = &svs.clients[i];
  } else {
    for (int i = 0; i < svs.maxclients && !target; i++)
      if (svs.clients[i].active && !Str_DiffersNoCase(svs.clients[i].name, Cmd_Arg(1))) target = &svs.clients[i];
  }
  if (!target) return;
  const char *who;
  if (cmd_origin == CmdOrigin_Local)
    who = cls.state == ca_serveronly ? "Console" : Cvar_TextByName("_cl_name");
  else if (target == kicker)
    return;  // a client cannot kick itself
  else
    who = kicker->name;

  const char *message = nullptr;
  // The reason is whatever follows the target. In "# 2 go away" the first skip passes "#", the
  // second passes "2", and after the blanks the message is "go away". With nothing left, message
  // stays null and the shorter text is used.
  if (const char *tail = Cmd_ArgTail()) {
    const char *p = AfterWord(tail);
    if (by_number) p = AfterWord(p);
    while (*p == ' ') p++;
    if (*p) message = p;
  }
  // Both the print and the removal act on host_client, so the target takes that place until the
  // end. The notice has to be written before the slot is removed.
  host_client = target;
  if (message)
    Host_PrintToClient("Kicked by %s: %s\n", who, message);
  else
    Host_PrintToClient("Kicked by %s\n", who);
  Host_RemoveClient(0);
  host_client = kicker;
}

static void Host_Ping_f() {
  if (Relayed()) return;
  Host_PrintToClient("Client ping times:\n");
  for (int i = 0; i < svs.maxclients; i++) {
    const clientslot *c = &svs.clients[i];
    if (!c->active) continue;
    // The samples are in seconds and the result is their mean in milliseconds: a sum of 1.6 gives
    // 1.6 / 16 * 1000 = 100. The divisor has to match the number of samples in ping_times.
    float total = 0;
    for (float t : c->ping_times) total += t;
    Host_PrintToClient("%4i %s\n", static_cast<int>(total / 16 * 1000), c->name);
  }
}

// A field of the program by name, when it has one.
static void SetFieldIfAny(edict *e, const char *name, float value) {
  // Fields that exist only in some game programs are looked up by name, and a program without the
  // field is left untouched.
  if (int32_t *word = ED_FindFieldValue(e, name)) PR_SetWordFloat(word, value);
}

static void Host_Give_f() {
  if (Relayed() || CheatsBlocked()) return;
  edict *player = host_client->player;
  const char *item = Cmd_Arg(1);
  int value = Str_ToInt(Cmd_Arg(2));
  int items = Float_TruncToInt(player->v.items);
  int weapon = Float_TruncToInt(player->v.weapon);
  switch (item[0]) {
    // In the general case the digit picks a bit counted from '2': '2' gives 1, '5' gives 8 and '9'
    // gives 128. game_korvane remaps '6', '9' and '0', and there "6a" sets a different bit from
    // plain "6". Outside that game '0' sets nothing.
    case '0': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
      if (game_korvane && item[0] == '6')
        items |= item[1] == 'a' ? 65536 : 16;
      else if (game_korvane && item[0] == '9')
        items |= 8388608;
      else if (game_korvane && item[0] == '0')
        items |= 128;
      else if (item[0] >= '2')
        items |= 1 << (item[0] - '2');
      break;
    case 'a':
      if (value < 0) break;
      // All three armour bits are cleared first, so the player ends up with exactly one. Values
      // from 0 to 100 give the 0.3 type, 101 to 150 the 0.6 type and anything above the 0.8 type.
      items &= ~(8192 | 16384 | 32768);
      if (value > 150) {
        player->v.armor_type = 0.8f;
        items |= 32768;
      } else if (value > 100) {
        player->v.armor_type = 0.6f;
        items |= 16384;
      } else {
        player->v.armor_type = 0.3f;
        items |= 8192;
      }
      player->v.armor_value = static_cast<float>(value);
      break;
    case 'h': player->v.health = static_cast<float>(value); break;
    case 's':
      if (game_drusk) SetFieldIfAny(player, "ammo_shells1", static_cast<float>(value));
      player->v.ammo_1 = static_cast<float>(value);
      break;
    case 'n': case 'r': case 'c': {
      static const char *const drusk[] = {"ammo_nails1", "ammo_rockets1", "ammo_cells1"};
      int k = item[0] == 'n' ? 0 : item[0] == 'r' ? 1 : 2;
      float *count = k == 0 ? &player->v.ammo_2 : k == 1 ? &player->v.ammo_3 : &player->v.ammo_4;
      if (game_drusk) {
        SetFieldIfAny(player, drusk[k], static_cast<float>(value));
        // With game_drusk two sets of ammunition share the counters ammo_2 to ammo_4, and the
        // weapon in hand decides which set they show. The named field is set in any case; the
        // shared counter follows only for weapons up to 64 here, and only above 64 in the next
        // group. Holding weapon 32, "give m 10" changes ammo_multi_rockets and leaves ammo_3
        // alone.
        if (weapon <= 64) *count = static_cast<float>(value);
      } else {
        *count = static_cast<float>(value);
      }
      break;
    }
    case 'l': case 'm': case 'p': {
      if (!game_drusk) break;
      static const char *const fields[] = {"ammo_lava_nails", "ammo_multi_rockets", "ammo_plasma"};
      int k = item[0] == 'l' ? 0 : item[0] == 'm' ? 1 : 2;
      float *count = k == 0 ? &player->v.ammo_2 : k == 1 ? &player->v.ammo_3 : &player->v.ammo_4;
      SetFieldIfAny(player, fields[k], static_cast<float>(value));
      if (weapon > 64) *count = static_cast<float>(value);
      break;
    }
    default: break;
  }
  player->v.items = static_cast<float>(items);

  // The current-ammo field follows the current weapon.
  switch (weapon) {
    case 1: case 2: player->v.current_ammo = player->v.ammo_1; break;
    case 4: case 8: case 8192: player->v.current_ammo = player->v.ammo_2; break;
    case 4096:
      if (game_drusk) player->v.current_ammo = player->v.ammo_2;
      break;
    case 16: case 32: case 16384: case 32768: player->v.current_ammo = player->v.ammo_3; break;
    case 64: case 128: case 8388608: player->v.current_ammo = player->v.ammo_4; break;
    // The same weapon number draws on different counters in the two games, and in neither of them
    // the field keeps its value.
    case 65536:
      if (game_drusk) player->v.current_ammo = player->v.ammo_4;
      if (game_korvane) player->v.current_ammo = player->v.ammo_3;
      break;
    default: break;
  }
}

static bool StartupDemosDisabled() { return COM_ArgIndex("-nodemo") || Cvar_FloatByName("cl_demos") == 0; }

static void Host_Startdemos_f() {
  if (StartupDemosDisabled()) {
    Con_PlainMessage("Startup demos disabled.\n");
    startdemos_blocked = 1;
    cls.demonum = -1;
    return;
  }
  // A dedicated server plays no demos. It uses this command to start the map "start", unless a map
  // is already running.
  if (cls.state == ca_serveronly) {
    if (!sv.active) Cbuf_AddText("map start\n");
    return;
  }
  int count = Cmd_ArgCount() - 1;
  if (count > CL_DEMO_NAMES) {
    Con_PlainMessage("Max %i demos in demoloop\n", CL_DEMO_NAMES);
    count = CL_DEMO_NAMES;
  }
  Con_PlainMessage("%i demo(s) in loop\n", count);
  // All slots are written, the unused ones with empty text, so no name from an earlier, longer
  // list remains in the loop.
  for (int i = 0; i < CL_DEMO_NAMES; i++)
    Str_AssignBounded(cls.demos[i], i < count ? Cmd_Arg(i + 1) : "", sizeof cls.demos[i]);
  // A demonum of -1 means something has already left the loop, as the map command does. The names
  // are then kept but nothing starts playing.
  if (!sv.active && cls.demonum != -1 && !cls.demoplayback) {
    cls.demonum = 0;
    CL_PlayNextDemo();
  } else {
    cls.demonum = -1;
  }
}

static void Host_Demos_f() {
  if (StartupDemosDisabled()) {
    startdemos_blocked = 0;
    cls.demonum = -1;
    CL_DisconnectCommand();
    return;
  }
  if (cls.state == ca_serveronly) return;
  // Only a loop that was off gets a new position; one in progress goes on from where it stands.
  if (cls.demonum == -1) cls.demonum = 1;
  CL_DisconnectCommand();
  CL_PlayNextDemo();
}

static void Host_Stopdemo_f() {
  if (cls.state == ca_serveronly || !cls.demoplayback) return;
  CL_EndDemoPlayback();
  CL_CloseConnection();
}

// The viewthing: the first edict of class "viewthing", for looking at
// models and their frames.
static edict *ViewThing() {
  // Without a running server the loop body isn't entered and the message below is printed. Free
  // edicts are skipped, since their class name may be left over from an earlier use.
  for (int i = 0; sv.active && i < sv.num_edicts; i++) {
    edict *e = EDICT_NUM(i);
    const char *name = e->free ? nullptr : PR_StringOrNull(e->v.class_name);
    if (name && !std::strcmp(name, "viewthing")) return e;
  }
  Con_PlainMessage("No viewthing on map\n");
  return nullptr;
}

static void Host_Viewmodel_f() {
  edict *e = ViewThing();
  if (!e) return;
  model *m = Mod_LoadByName(Cmd_Arg(1), 0);
  if (!m) {
    Con_PlainMessage("Can't load %s\n", Cmd_Arg(1));
    return;
  }
  // The new model may have fewer frames than the old one, so the frame goes back to the first.
  e->v.frame = 0;
  int index = Float_TruncToInt(e->v.model_index);
  // The model is exchanged in the client's table, not in the edict, so anything else that uses the
  // same index changes its looks too. Index 0 stands for no model and is left alone.
  if (index > 0 && index < CL_MAX_MODELS) cl.model_precache[index] = m;
}

// The viewthing's model in the client's slot, when it is an alias model.
static model *ViewThingModel(edict *e) {
  int index = Float_TruncToInt(e->v.model_index);
  if (index <= 0 || index >= CL_MAX_MODELS) return nullptr;
  return cl.model_precache[index];
}

static int ClampFrame(int frame, const model *m) {
  // Frames stop at the ends and don't wrap round: with 6 frames, 7 becomes 5 and -1 becomes 0. For
  // a model without frames last is -1 and the result is still 0, which is why PrintFrame checks
  // the number again.
  int last = m->numframes - 1;
  if (frame > last) frame = last;
  return frame < 0 ? 0 : frame;
}

static void PrintFrame(model *m, int frame) {
  // Frame names are read from an alias header; other kinds of model have none, so stepping through
  // them prints nothing.
  if (m->kind != MODEL_ALIAS) return;
  auto *block = static_cast<aliasheader *>(Mod_Extradata(m));
  if (!block || frame >= m->numframes) return;
  // The frame records lie directly behind the header, so block + 1 is the address of the first
  // one.
  const aliasframe *frames = reinterpret_cast<const aliasframe *>(block + 1);
  Con_PlainMessage("frame %i: %s\n", frame, frames[frame].name);
}

static void Host_Viewframe_f() {
  edict *e = ViewThing();
  if (!e) return;
  model *m = ViewThingModel(e);
  if (!m) return;
  e->v.frame = static_cast<float>(ClampFrame(Str_ToInt(Cmd_Arg(1)), m));
}

static void StepFrame(int step) {
  edict *e = ViewThing();
  if (!e) return;
  model *m = ViewThingModel(e);
  if (!m) return;
  int frame = ClampFrame(Float_TruncToInt(e->v.frame) + step, m);
  e->v.frame = static_cast<float>(frame);
  PrintFrame(m, frame);
}

static void Host_Viewnext_f() { StepFrame(1); }
static void Host_Viewprev_f() { StepFrame(-1); }

void Host_RegisterCommands() {
  static const struct {
    const char *name;
    cmdhandler handler;
  } commands[] = {
      {"maps", Host_Maps_f},         {"game", Host_Game_f},           {"mods", Host_Mods_f},
      {"mapname", Host_Mapname_f},   {"status", Host_Status_f},       {"quit", Host_Quit_f},
      {"quit!", Host_QuitNow_f},     {"god", Host_God_f},             {"notarget", Host_Notarget_f},
      {"fly", Host_Fly_f},           {"map", Host_Map_f},             {"restart", Host_Restart_f},
      {"changelevel", Host_Changelevel_f}, {"connect", Host_Connect_f}, {"reconnect", Host_Reconnect_f},
      {"name", Host_Name_f},         {"noclip", Host_Noclip_f},       {"version", Host_Version_f},
      {"say", Host_Say_f},           {"say_team", Host_SayTeam_f},    {"tell", Host_Tell_f},
      {"color", Host_Color_f},       {"kill", Host_Kill_f},           {"pause", Host_Pause_f},
      {"spawn", Host_Spawn_f},       {"begin", Host_Begin_f},         {"prespawn", Host_Prespawn_f},
      {"kick", Host_Kick_f},         {"ping", Host_Ping_f},           {"load", Host_Loadgame_f},
      {"save", Host_Savegame_f},     {"give", Host_Give_f},           {"startdemos", Host_Startdemos_f},
      {"demos", Host_Demos_f},       {"stopdemo", Host_Stopdemo_f},   {"viewmodel", Host_Viewmodel_f},
      {"viewframe", Host_Viewframe_f}, {"viewnext", Host_Viewnext_f}, {"viewprev", Host_Viewprev_f},
  };
  // Must run before start-up sets host_initialized, since commands can't be added afterwards. load
  // and save are handled outside the code above but are entered here with the others.
  for (const auto &c : commands) Cmd_AddCommand(c.name, c.handler);
  // StartupDemosDisabled reads this variable by name each time it is asked, so a change takes
  // effect at the next startdemos or demos.
  Cvar_Declare("cl_demos", "1", CVF_CONFIG)->description = "Set to 0 to disable startup demos.";
}
