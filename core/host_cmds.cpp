// Host commands that need no running server: quitting, the version, the
// map and mod lists, the map name and the game directory.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "client/menu.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"
#include "sim/model.h"
#include "sim/server.h"

static const double kVersion = 1.09;

// ---------------------------------------------------------------------------
// name lists: zone records sorted ignoring case, without duplicates

struct namelist_entry {
  namelist_entry *next;
  char name[64];
};

static namelist_entry *map_list, *mod_list;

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
  COM_DropExtension(COM_FileNamePart(path), stem, sizeof stem);
  InsertName(list, stem);
}

// Every maps/*.bsp of the search path: the directories' files and the
// packs' entries.  Names keep their case: the file system's lookups are
// case-sensitive on the host.
static void ScanMaps() {
  for (pathentry *e = search_path; e; e = e->next) {
    if (e->pack) {
      for (int i = 0; i < e->pack->filecount; i++) {
        const char *name = e->pack->entries[i].name;
        size_t n = std::strlen(name);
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
  if (sv.active)
    world = sv.worldmodel;
  else if (cls.state == ca_online)
    world = cl.worldmodel;
  if (!world) {
    Con_PlainMessage("no map loaded\n");
    return;
  }
  const char *name = world->name;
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
  if (n < 0 || size_t(n) >= sizeof newdir) {
    Con_PlainMessage("Game directory name is too long.\n");
    return;
  }
  if (!Str_DiffersNoCase(newdir, game_dir)) {
    Con_PlainMessage("\"game\" is already \"%s\"\n", COM_FileNamePart(game_dir));
    return;
  }

  CL_CloseConnection();
  Host_ShutdownServer(1);
  Host_StoreConfig("brdos");

  // Remove the newest directory entry, and the packs above it, when it is
  // not one of the directories start-up added.
  int dirs = 0;
  for (pathentry *e = search_path; e; e = e->next)
    if (!e->pack) dirs++;
  if (dirs > mod_dir_count + 1) {
    while (pathentry *e = search_path) {
      search_path = e->next;
      bool was_dir = !e->pack;
      if (e->pack) COM_ClosePack(e->pack);
      Z_Free(e);
      if (was_dir) break;
    }
  }
  if (Str_DiffersNoCase(dir, "kv1"))
    COM_AddSearchDir(newdir);
  else
    Str_AssignBounded(game_dir, newdir, sizeof game_dir);
  Cache_FreeAll();
  Host_ClearMapList();
  Con_PlainMessage("\"game\" changed to \"%s\"\n", COM_FileNamePart(game_dir));
}

void Host_RegisterCommands() {
  Cmd_AddCommand("maps", Host_Maps_f);
  Cmd_AddCommand("game", Host_Game_f);
  Cmd_AddCommand("mods", Host_Mods_f);
  Cmd_AddCommand("mapname", Host_Mapname_f);
  Cmd_AddCommand("quit", Host_Quit_f);
  Cmd_AddCommand("quit!", Host_QuitNow_f);
  Cmd_AddCommand("version", Host_Version_f);
  Cvar_Declare("cl_demos", "1", CVF_CONFIG)->description = "Set to 0 to disable startup demos.";
}
