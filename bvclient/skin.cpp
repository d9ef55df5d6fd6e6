// Player skins: every player may wear an 8-bit PCX picture named by the
// "skin" key of its user information and kept in bv/skins.  Known names
// sit in a table of 128 records; a record's picture is decoded into the
// data cache when the renderer asks for it.  The skin step of the sign-on
// check counts the missing files, fetches them one after the other, loads
// every player's skin and then asks to enter the game.
#include "bvclient/skin.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bvclient/bv_ents.h"
#include "bvclient/client.h"
#include "bvclient/info.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/sys.h"

skinrecord skin_table[MAX_CACHED_SKINS];
int32_t skin_count;
char skin_forced[128];

enum {
  SKIN_QUEUE_SIZE = 128,
  PCX_HEADER_SIZE = 128,
};

// One entry of the counting pass's queue, by check position.
struct skin_queue_entry {
  char name[64];
  int32_t counted;
};
static skin_queue_entry *skin_queue;

static int DownloadSkinsAllowed() { return Cvar_FloatByName("allow_download_skins") != 0; }

void Skin_Lookup(int slot) {
  if (slot < 0 || slot >= MAX_CLIENTS) return;
  playerslot *player = &cl.players[slot];
  const char *chosen = skin_forced;
  if (!chosen[0]) chosen = InfoStr_Get(player->userinfo, "skin");
  if (!chosen[0]) chosen = Cvar_TextByName("baseskin");
  char text[128];
  Str_AssignBounded(text, chosen, sizeof text);
  if (std::strstr(text, "..") || text[0] == '.') Str_AssignBounded(text, "base", sizeof text);
  char name[128];
  COM_DropExtension(text, name, sizeof name);

  for (int i = 0; i < skin_count; i++) {
    if (!std::strcmp(name, skin_table[i].name)) {
      player->skin = &skin_table[i];
      Skin_Cache(player->skin);
      return;
    }
  }
  if (skin_count == MAX_CACHED_SKINS) {
    Skin_Refresh();
    return;
  }
  skinrecord *record = &skin_table[skin_count++];
  player->skin = record;
  *record = skinrecord{};
  Str_AssignBounded(record->name, name, sizeof record->name);
}

static uint8_t *Skin_LoadFile(const char *path) {
  Con_DevMessage(DEVFLAG_FILEIO, "Loading skin: %s\n", path);
  return COM_LoadTemporary(path);
}

uint8_t *Skin_Cache(skinrecord *skin) {
  if (!skin || cls.downloadtype == DLTYPE_SKIN || !DownloadSkinsAllowed() || skin->failedload)
    return nullptr;
  if (auto *picture = static_cast<uint8_t *>(Cache_Lookup(&skin->cache))) return picture;

  char path[128];
  std::snprintf(path, sizeof path, "skins/%s.pcx", skin->name);
  uint8_t *raw = Skin_LoadFile(path);
  if (!raw) {
    Con_PlainMessage("Couldn't load skin %s\n", path);
    std::snprintf(path, sizeof path, "skins/%s.pcx", Cvar_TextByName("baseskin"));
    raw = Skin_LoadFile(path);
    if (!raw) {
      skin->failedload = 1;
      return nullptr;
    }
  }
  const int filesize = last_file_size;

  // An 8-bit run-length coded PCX of at most 320 x 480; a file too short
  // for its header is as bad as a wrong one.
  int xmax = filesize < PCX_HEADER_SIZE ? SKIN_WIDTH : raw[8] | raw[9] << 8;
  int ymax = filesize < PCX_HEADER_SIZE ? SKIN_HEIGHT : raw[10] | raw[11] << 8;
  if (xmax >= SKIN_WIDTH || ymax >= SKIN_HEIGHT || raw[0] != 0x0A || raw[1] != 5 || raw[2] != 1 ||
      raw[3] != 8) {
    skin->failedload = 1;
    Con_PlainMessage("Bad skin %s\n", path);
    return nullptr;
  }

  auto *out = static_cast<uint8_t *>(Cache_Alloc(&skin->cache, SKIN_WIDTH * SKIN_HEIGHT, skin->name));
  if (!out) Sys_Fatal("Skin_Cache: couldn't allocate");
  std::memset(out, 0, SKIN_WIDTH * SKIN_HEIGHT);

  // The data ends in the loader's zero byte at offset filesize; a run may
  // end one column past xmax, on a line's padding byte.
  int pos = PCX_HEADER_SIZE, x = 0;
  bool malformed = false;
  for (int y = 0; y < ymax && !malformed; y++) {
    uint8_t *row = out + y * SKIN_WIDTH;
    for (x = 0; x <= xmax;) {
      if (pos > filesize) {
        malformed = true;
        break;
      }
      int b = raw[pos++], length = 1;
      if ((b & 0xC0) == 0xC0) {
        length = b & 0x3F;
        if (pos > filesize) {
          malformed = true;
          break;
        }
        b = raw[pos++];
      }
      if (x + length > xmax + 2) {
        malformed = true;
        break;
      }
      std::memset(row + x, b, size_t(length));
      x += length;
    }
  }
  Con_DevMessage(DEVFLAG_FILEIO, "Skin: %s, Size: %d, Width: %d\n", path, filesize, x);
  if (malformed || pos > filesize) {
    Cache_Free(&skin->cache);
    skin->failedload = 1;
    Con_PlainMessage("Skin %s was malformed.  You should delete it.\n", path);
    return nullptr;
  }
  skin->failedload = 0;
  return out;
}

void Skin_QueueMissing(const char *name) {
  if (!name || !name[0] || !skin_queue) return;
  int position = cls.downloadlistpos;
  if (position < 0 || position >= SKIN_QUEUE_SIZE) return;
  Str_AssignBounded(skin_queue[position].name, name, sizeof skin_queue[position].name);
  for (int i = 0; i <= position; i++) {
    if (!skin_queue[i].name[0] || std::strcmp(skin_queue[i].name, skin_queue[position].name)) continue;
    if (skin_queue[i].counted) return;
    skin_queue[i].counted = 1;
    cls.downloadmissing++;
    return;
  }
}

void Skin_NextDownload(int count_first) {
  if (count_first && cls.downloadlistpos == 0) {
    Con_PlainMessage("Checking skins...\n");
    cls.downloadmissing = cls.downloadstarted = 0;
    std::free(skin_queue);
    skin_queue = static_cast<skin_queue_entry *>(std::calloc(SKIN_QUEUE_SIZE, sizeof(skin_queue_entry)));
    if (!skin_queue) Sys_Fatal("Failed to crated skin queue buffer!");
  }
  cls.downloadtype = DLTYPE_SKIN;
  for (; cls.downloadlistpos < MAX_CLIENTS; cls.downloadlistpos++) {
    int slot = cls.downloadlistpos;
    playerslot *player = &cl.players[slot];
    if (!player->name[0]) continue;
    if (!count_first) Skin_Lookup(slot);
    if (!DownloadSkinsAllowed() || !player->skin) continue;
    char file[64];
    std::snprintf(file, sizeof file, "skins/%s.pcx", player->skin->name);
    if (count_first) {
      if (!CL_CheckOrDownloadFile(file, 1)) Skin_QueueMissing(player->skin->name);
    } else if (!CL_CheckOrDownloadFile(file, 0)) {
      return;  // the download's end continues the check
    }
  }
  if (count_first) {
    cls.downloadlistpos = 0;
    std::free(skin_queue);
    skin_queue = nullptr;
    Skin_NextDownload(0);
    return;
  }
  Skin_LoadAll();
}

void Skin_LoadAll() {
  cls.downloadtype = DLTYPE_NONE;
  for (playerslot &player : cl.players) {
    if (!player.name[0]) continue;
    Skin_Cache(player.skin);
    player.skin = nullptr;  // looked up again before the player is drawn
  }
  if (cls.state == ca_active) return;
  CL_StringCmd(1, "begin %i", cl.servercount);
  Cache_ShowSize();
}

void Skin_Refresh() {
  for (int i = 0; i < skin_count; i++)
    if (skin_table[i].cache.data) Cache_Free(&skin_table[i].cache);
  skin_count = 0;
  if (cls.state == ca_idle) return;
  cls.downloadlistpos = 0;
  cls.downloadtype = DLTYPE_SKIN;
  Skin_NextDownload(1);
}

void Skin_AllSkins() {
  Str_AssignBounded(skin_forced, Cmd_Arg(1), sizeof skin_forced);
  Skin_Refresh();
}

void CL_RegisterSkinCommands() {
  Cmd_AddCommand("skins", Skin_Refresh);
  Cmd_AddCommand("allskins", Skin_AllSkins);
}
