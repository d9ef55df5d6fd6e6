// File system: the search path, pack archives, whole-file loading and
// writing, directory creation, file lists and the path and dir commands.
#include "core/files.h"

#include <cstdlib>
#include <cstring>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/pakformat.h"
#include "core/sys.h"
#include "render_sw/draw.h"

// Finds, loads and writes game files through a linked list of directories and pack archives,
// searched from its head. COM_Startup sets the byte-order functions and has COM_SetupFileSystem
// build the list from the command line; new entries go to the front, so later additions override
// earlier ones. Look-ups go through COM_FindFile, which returns a length and either a handle or a
// stream, and the loaders place the bytes in zone, hunk, cache or caller memory. Writing goes to
// game_dir, which follows the directory added last.
pathentry *search_path;
char game_dir[FS_PATH_SIZE];
// Empty means that directory files are read in place; otherwise they are read through copies below
// this directory.
char cache_tree[FS_PATH_SIZE];
// Set by COM_FindFile: the length of the file found last, or -1 after a failed search.
int32_t last_file_size = -1;
// Counts directories added through AddModDir; -game and -cddir do not raise it.
int32_t mod_dir_count;
// When set, COM_FindFile skips the first search entry for "progs.dat".
int32_t prog_hack;

// The launch block's directories, kept for COM_SetupFileSystem.
static const char *launch_base_dir = "";
static const char *launch_cache_dir;

static const char cmdline_description[] =
    "Adds command line parameters as script statements\n"
    "Commands lead with a +, and continue until a - or another +\n"
    "Example: brdos +map start +skill 2\n"
    "Example: brdos -game mymod +exec mymod.cfg +connect localhost\n";

// Formats into a FS_PATH_SIZE buffer; false when the result does not fit.
static bool FormatPath(char (&out)[FS_PATH_SIZE], const char *format, ...)
    __attribute__((format(printf, 2, 3)));
static bool FormatPath(char (&out)[FS_PATH_SIZE], const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = Com_vsnprintf(out, sizeof out, format, ap);
  va_end(ap);
  // The formatter returns the length it wanted, so a result equal to FS_PATH_SIZE is refused too:
  // the terminator would not fit.
  return n >= 0 && n < FS_PATH_SIZE;
}

// A name from outside that must stay inside the game tree: no ".."
// component, no leading "/" or "\", no drive colon.
static bool NameStaysInTree(const char *name) {
  if (name[0] == '/' || name[0] == '\\' || std::strchr(name, ':')) return false;
  const char *p = name;
  while (*p) {
    size_t n = std::strcspn(p, "/\\");
    // Compares whole components: "a/../b" is refused, while "a..b/c" passes because its first
    // component has four characters.
    if (n == 2 && p[0] == '.' && p[1] == '.') return false;
    p += n;
    if (*p) p++;
  }
  return true;
}

// --- pack archives ---

[[noreturn]] static void DirectoryTooLong(const char *directory) {
  Sys_Fatal("COM_AddSearchDir: directory name too long: %s", directory);
}

// Opens a pack and reads its directory into memory. Null means the file is missing or lists no
// files; a damaged pack stops the program. On success the handle stays open in the pack and serves
// later reads.
packfile *COM_OpenPack(const char *path) {
  int handle;
  int size = Sys_FdOpenRead(path, &handle);
  if (handle == -1) return nullptr;
  uint8_t header[PACK_HEADER_SIZE];
  if (Sys_FdRead(handle, header, PACK_HEADER_SIZE) != PACK_HEADER_SIZE ||
      std::memcmp(header, PACK_ID, 4) != 0) {
    Sys_FdClose(handle);
    Sys_Fatal("%s is not a packfile", path);
  }
  int32_t dirofs, dirlen;
  std::memcpy(&dirofs, header + 4, 4);
  std::memcpy(&dirlen, header + 8, 4);
  // The file stores little-endian numbers. COM_Startup must have set these function pointers
  // before a pack is opened.
  dirofs = FromLittleLong(dirofs);
  dirlen = FromLittleLong(dirlen);
  if (dirofs < 0 || dirlen < 0) {
    Sys_FdClose(handle);
    Sys_Fatal("Invalid packfile %s (dirlen: %i, dirofs: %i)", path, dirlen, dirofs);
  }
  // Integer division drops an incomplete record at the end of the directory.
  int count = dirlen / PACK_DIRENT_SIZE;
  if (count == 0) {
    Con_PlainMessage("WARNING: %s has no files, ignored\n", path);
    Sys_FdClose(handle);
    return nullptr;
  }
  if (count > PACK_MAX_FILES) {
    Sys_FdClose(handle);
    Sys_Fatal("%s has %i files", path, count);
  }
  // The directory must lie inside the file and read whole.
  auto *raw = static_cast<pack_dirent *>(std::malloc(count * sizeof(pack_dirent)));
  int want = count * PACK_DIRENT_SIZE;
  // The sum is formed in 64 bits, since offset plus size could pass the int32 range and look small
  // enough.
  if (!raw || int64_t{dirofs} + want > size || Sys_FdSeek(handle, dirofs) != dirofs ||
      Sys_FdRead(handle, raw, want) != want) {
    std::free(raw);
    Sys_FdClose(handle);
    Sys_Fatal("Invalid packfile %s (dirlen: %i, dirofs: %i)", path, dirlen, dirofs);
  }
  auto *entries = static_cast<packentry *>(Z_Malloc(count * sizeof(packentry)));
  for (int i = 0; i < count; i++) {
    packentry *e = &entries[i];
    std::memcpy(e->name, raw[i].name, PACK_NAME_MAX);
    // A name may fill its whole field in the file without a terminator, so one is added in the
    // extra byte.
    e->name[PACK_NAME_MAX] = 0;
    e->offset = FromLittleLong(raw[i].filepos);
    e->length = FromLittleLong(raw[i].filelen);
    // Checked once here, so that COM_FindFile can seek to an entry and trust its length without
    // testing again.
    if (e->offset < 0 || e->length < 0 || int64_t{e->offset} + e->length > size) {
      // Copied out first, because the message below is formatted after the entries are freed.
      int32_t offset = e->offset, length = e->length;
      std::free(raw);
      Z_Free(entries);
      Sys_FdClose(handle);
      Sys_Fatal("Invalid packfile %s (entry %i: offset %i, length %i)", path, i, offset,
                length);
    }
  }
  std::free(raw);
  auto *pack = static_cast<packfile *>(Z_Malloc(sizeof(packfile)));
  Str_AssignBounded(pack->path, path, sizeof pack->path);
  pack->handle = handle;
  pack->filecount = count;
  pack->entries = entries;
  return pack;
}

void COM_ClosePack(packfile *pack) {
  if (!pack) return;
  Sys_FdClose(pack->handle);
  Z_Free(pack->entries);
  Z_Free(pack);
}

// --- the search path ---

void COM_ForgetSearchPath() { search_path = nullptr; }

// Puts a directory and then its numbered packs at the front of the search path and makes it the
// game directory. With pak0 and pak1 present the order becomes pak1, pak0, directory, so packs win
// over loose files and higher numbers over lower ones.
void COM_AddSearchDir(const char *directory) {
  if (Str_CharCount(directory) >= FS_PATH_SIZE) DirectoryTooLong(directory);
  Str_Assign(game_dir, directory);
  // pack is not assigned here, so the entry counts as a directory only if Z_Malloc returns cleared
  // memory.
  auto *dir_entry = static_cast<pathentry *>(Z_Malloc(sizeof(pathentry)));
  Str_Assign(dir_entry->dirname, directory);
  dir_entry->next = search_path;
  search_path = dir_entry;
  // directory may be a shared formatting buffer: go on from the copy.
  for (int i = 0;; i++) {
    char path[FS_PATH_SIZE];
    if (!FormatPath(path, "%s/pak%i.pak", dir_entry->dirname, i)) break;
    packfile *pack = COM_OpenPack(path);
    // The first missing or empty pack ends the series: with pak0 and pak2 but no pak1, pak2 is not
    // opened.
    if (!pack) break;
    auto *entry = static_cast<pathentry *>(Z_Malloc(sizeof(pathentry)));
    entry->pack = pack;
    entry->next = search_path;
    search_path = entry;
  }
}

// Drops the search path built so far (start-up entries live in the zone).
[[maybe_unused]] static void DropSearchPath() {
  while (pathentry *entry = search_path) {
    // The head moves on before the entry is freed, as its next pointer is gone afterwards.
    search_path = entry->next;
    COM_ClosePack(entry->pack);
    Z_Free(entry);
  }
}

// The argument after a switch, or null when the switch is absent or last.
static const char *SwitchArgument(const char *name) {
  int i = COM_ArgIndex(name);
  // Index 0 means the switch is absent, and the bound rejects a switch that has nothing after it.
  return (i && i < COM_ArgTotal() - 1) ? COM_ArgText(i + 1) : nullptr;
}

[[maybe_unused]] static void AddModDir(const char *base, const char *name) {
  COM_AddSearchDir(Str_Format("%s/%s", base, name));
  mod_dir_count++;
}

#if ENGINE_BVDOS
// The entries a game directory change keeps: kv1, bv and the -cddir
// directory with their packs.
static pathentry *base_search_path;
// Kept after setup because COM_SetGameDirectory builds its paths from it.
static char base_dir_name[FS_PATH_SIZE];

// The internet client searches kv1 under the base, then bv, then the
// -cddir directory (newest first); it has no cache directory, no
// modification switches and no -path.
void COM_SetupFileSystem() {
  const char *from = SwitchArgument("-basedir");
  if (!from) from = launch_base_dir ? launch_base_dir : "";
  // The margin leaves room for the directory names appended below.
  if (Str_CharCount(from) >= FS_PATH_SIZE - 8) DirectoryTooLong(from);
  Str_Assign(base_dir_name, from);
  size_t n = Str_CharCount(base_dir_name);
  if (n && (base_dir_name[n - 1] == '/' || base_dir_name[n - 1] == '\\')) base_dir_name[n - 1] = 0;
  cache_tree[0] = 0;
  mod_dir_count = 0;
  COM_AddSearchDir(Str_Format("%s/kv1", base_dir_name));
  COM_AddSearchDir(Str_Format("%s/bv", base_dir_name));
  if (const char *cddir = SwitchArgument("-cddir")) COM_AddSearchDir(cddir);
  // Marks where the permanent entries begin; COM_SetGameDirectory removes what lies in front of
  // it.
  base_search_path = search_path;
}

const char *COM_BaseDirectory() { return base_dir_name; }

// Returns 1 after a change, and 0 when the name is refused or is already the current directory.
int COM_SetGameDirectory(const char *name) {
  // An empty name would make the base directory the game directory.
  if (!name[0] || std::strstr(name, "..") || std::strchr(name, '/') || std::strchr(name, '\\') ||
      std::strchr(name, ':')) {
    Con_PlainMessage("Gamedir should be a single filename, not a path\n");
    return 0;
  }
  if (!Str_Differs(COM_FileNamePart(game_dir), name)) return 0;
  // Takes off the previous game directory and its packs, closing their handles, and stops at the
  // permanent part.
  while (search_path && search_path != base_search_path) {
    pathentry *entry = search_path;
    search_path = entry->next;
    COM_ClosePack(entry->pack);
    Z_Free(entry);
  }
  // Cached data may come from the directory just dropped and would otherwise hide the new one's
  // files.
  Cache_FreeAll();
  char path[FS_PATH_SIZE];
  if (!FormatPath(path, "%s/%s", base_dir_name, name)) return 0;
  // These two are already in the permanent part, so only the place for writing changes and no
  // second entry is made.
  if (!Str_Differs(name, "kv1") || !Str_Differs(name, "bv"))
    Str_Assign(game_dir, path);
  else
    COM_AddSearchDir(path);
  return 1;
}
#else
void COM_SetupFileSystem() {
  char base[FS_PATH_SIZE * 2];
  const char *from = SwitchArgument("-basedir");
  if (!from) from = launch_base_dir ? launch_base_dir : "";
  if (Str_CharCount(from) >= sizeof base) DirectoryTooLong(from);
  Str_Assign(base, from);
  size_t n = Str_CharCount(base);
  // Removes one trailing separator, since the formats below add their own.
  if (n && (base[n - 1] == '/' || base[n - 1] == '\\')) base[n - 1] = 0;

  cache_tree[0] = 0;
  const char *cache = launch_cache_dir;
  // The switch replaces the launch value even without a usable argument: at the end of the line,
  // or followed by something starting with "-", it turns the cache tree off.
  if (COM_ArgIndex("-cachedir")) {
    cache = SwitchArgument("-cachedir");
    if (cache && cache[0] == '-') cache = nullptr;
  }
  if (cache) {
    if (Str_CharCount(cache) >= FS_PATH_SIZE) DirectoryTooLong(cache);
    Str_Assign(cache_tree, cache);
  }

  COM_AddSearchDir(Str_Format("%s/kv1", base));

  mod_dir_count = 0;
  if (COM_ArgIndex("-drusk")) AddModDir(base, "drusk");
  if (COM_ArgIndex("-korvane")) AddModDir(base, "korvane");
  if (COM_ArgIndex("-pellin")) AddModDir(base, "pellin");
  // This one builds on korvane, so both are added and mod_dir_count rises by 2; velmora comes
  // second and is therefore searched first.
  if (COM_ArgIndex("-velmora")) {
    AddModDir(base, "korvane");
    AddModDir(base, "velmora");
  }
  if (COM_ArgIndex("-warp")) {
    AddModDir(base, "pellin");
    AddModDir(base, "warp");
  }

  if (const char *cddir = SwitchArgument("-cddir")) COM_AddSearchDir(cddir);
  // Added after the others, so its files override theirs and game_dir points to it.
  if (const char *game = SwitchArgument("-game")) COM_AddSearchDir(Str_Format("%s/%s", base, game));

  if (int i = COM_ArgIndex("-path")) {
    // -path replaces the list built above. game_dir is left alone, so writing still goes to the
    // directory added last.
    DropSearchPath();
    for (i++; i < COM_ArgTotal(); i++) {
      const char *arg = COM_ArgText(i);
      // The list of paths ends at the next switch or "+" command, or at an empty argument.
      if (!arg[0] || arg[0] == '+' || arg[0] == '-') break;
      if (Str_CharCount(arg) >= FS_PATH_SIZE) DirectoryTooLong(arg);
      // These entries come from the hunk, unlike those of COM_AddSearchDir, so they must not be
      // passed to Z_Free.
      auto *entry = static_cast<pathentry *>(Hunk_Alloc(sizeof(pathentry), "searchpath"));
      if (!Str_Differs(COM_FileExtension(arg), "pak")) {
        entry->pack = COM_OpenPack(arg);
        if (!entry->pack) Sys_Fatal("Couldn't load packfile: %s", arg);
      } else {
        Str_Assign(entry->dirname, arg);
      }
      // Each path goes to the front: after "-path a b", b is searched before a.
      entry->next = search_path;
      search_path = entry;
    }
  }

  if (COM_ArgIndex("-proghack")) prog_hack = 1;
}
#endif

void COM_Startup(const char *base_dir, const char *cache_dir) {
  // Set before COM_SetupFileSystem, which opens packs and converts their numbers. Little-endian
  // values are kept and big-endian ones swapped, which suits a little-endian processor.
  FromLittleShort = ByteOrder_KeepShort;
  FromBigShort = ByteOrder_SwapShort;
  FromLittleLong = ByteOrder_KeepLong;
  FromBigLong = ByteOrder_SwapLong;
  FromLittleFloat = ByteOrder_KeepFloat;
  FromBigFloat = ByteOrder_SwapFloat;

  if (game_velmora) {
    static const char velmora_description[] = "Special internal CVAR for velmora mod.";
    if (cvar *v = Cvar_Declare("cutscene", "1", CVF_CONFIG)) v->description = velmora_description;
    // Declares velx00 to velx19; six characters and the terminator fit in name.
    for (int i = 0; i < 20; i++) {
      char name[8];
      Com_sprintf(name, sizeof name, "velx%02d", i);
      if (cvar *v = Cvar_Declare(name, "0", CVF_CONFIG)) v->description = velmora_description;
    }
  }
  if (cvar *v = Cvar_Declare("cmdline", "", 0)) v->description = cmdline_description;
  Cmd_AddCommand("path", COM_ShowSearchPath_f);
  Cmd_AddCommand("dir", COM_ListDirectory_f);

  // The pointers are kept, not copied, so both strings must stay valid for as long as
  // COM_SetupFileSystem may read them.
  launch_base_dir = base_dir;
  launch_cache_dir = cache_dir;
  COM_SetupFileSystem();

  Cvar_Assign("cmdline", com_cmdline_text);
}

// --- finding files ---

// Opens path (a file in a directory entry) the way the lookup was asked to.
static int OpenFound(const char *path, int *handle, FILE **stream) {
  int fd;
  int length = Sys_FdOpenRead(path, &fd);
  if (fd == -1) return -1;
  if (handle) {
    *handle = fd;
  } else {
    // For a stream the handle served to learn the length; the file is then opened again through
    // the C library.
    Sys_FdClose(fd);
    *stream = std::fopen(path, "rb");
    if (!*stream) return -1;
  }
  return length;
}

// The path to read a directory's file through: the file itself, or its
// copy in the cache tree, refreshed first when the original is newer.
// False when the cache path does not fit.
static bool CachedPath(const char *netpath, char (&path)[FS_PATH_SIZE]) {
  // Without a cache tree the original file is read directly.
  if (!cache_tree[0]) {
    Str_Assign(path, netpath);
    return true;
  }
  if (!FormatPath(path, "%s%s", cache_tree, netpath)) return false;
  int cached = Sys_ModifiedTime(path);
  // A missing copy has time -1, which is below the time of an existing original, so the first use
  // makes the copy too.
  if (cached < Sys_ModifiedTime(netpath)) COM_DuplicateFile(netpath, path);
  return true;
}

// Searches the path from the front and stops at the first usable match. Exactly one of handle and
// stream must be given. Returns the length, or -1 with the handle set to -1 or the stream to null.
int COM_FindFile(const char *name, int *handle, FILE **stream) {
  if (handle && stream) Sys_Fatal("COM_FindFile: both handle and file set");
  if (!handle && !stream) Sys_Fatal("COM_FindFile: neither handle or file set");
  // Applies to directories only. Pack entries are compared as plain text and cannot lead outside
  // the archive, so such a name can still match there.
  bool dirs_allowed = NameStaysInTree(name);
  pathentry *entry = search_path;
  if (prog_hack && entry && !Str_Differs(name, "progs.dat")) entry = entry->next;
  for (; entry; entry = entry->next) {
    if (packfile *pack = entry->pack) {
      for (int i = 0; i < pack->filecount; i++) {
        packentry *e = &pack->entries[i];
        // The comparison is exact, so the name must be spelled as the pack stores it.
        if (Str_Differs(e->name, name)) continue;
        if (handle) {
          // The handle belongs to the pack and is shared, so another look-up in the same pack
          // moves its position; read the data first. A failed seek goes on with the next search
          // entry.
          if (Sys_FdSeek(pack->handle, e->offset) != e->offset) break;
          *handle = pack->handle;
        } else {
          *stream = std::fopen(pack->path, "rb");
          // A stream is opened separately, so it has its own position and the caller closes it.
          if (!*stream) break;
          if (std::fseek(*stream, e->offset, SEEK_SET) != 0) {
            std::fclose(*stream);
            *stream = nullptr;
            break;
          }
        }
        Sys_Echo("PackFile: %s : %s\n", pack->path, name);
        last_file_size = e->length;
        // A pack handle or stream runs on into the following data, so the caller must stop after
        // this many bytes.
        return e->length;
      }
      continue;
    }
    if (!dirs_allowed) continue;
    char netpath[FS_PATH_SIZE], path[FS_PATH_SIZE];
    if (!FormatPath(netpath, "%s/%s", entry->dirname, name)) continue;
    // -1 means there is no such file, so the next entry is tried before a cache copy is
    // considered.
    if (Sys_ModifiedTime(netpath) == -1) continue;
    if (!CachedPath(netpath, path)) continue;
    Sys_Echo("FindFile: %s\n", path);
    int length = OpenFound(path, handle, stream);
    if (length < 0) continue;
    last_file_size = length;
    return length;
  }
  Sys_Echo("FindFile: can't find %s\n", name);
  if (handle) *handle = -1;
  if (stream) *stream = nullptr;
  last_file_size = -1;
  return -1;
}

int COM_OpenHandle(const char *name, int *handle) { return COM_FindFile(name, handle, nullptr); }

int COM_OpenStream(const char *name, FILE **stream) { return COM_FindFile(name, nullptr, stream); }

void COM_CloseHandle(int handle) {
  // A handle that belongs to a pack stays open, because later look-ups still read through it;
  // others are closed.
  for (pathentry *e = search_path; e; e = e->next)
    if (e->pack && e->pack->handle == handle) return;
  Sys_FdClose(handle);
}

// --- loading whole files ---

static uint8_t *LoadFile(const char *name, int destination, cache_handle *cache,
                         uint8_t *buffer, int buffer_size) {
  int handle;
  int length = COM_OpenHandle(name, &handle);
  if (handle == -1) return nullptr;
  char stem[32];
  COM_StemName(name, stem, sizeof stem);
  uint8_t *data = nullptr;
  // One byte more than the file, for the zero written below: a 100-byte file takes 101.
  int size = length + 1;  // lengths stay below INT_MAX (Sys_FdOpenRead, packs)
  switch (destination) {
    case LOAD_ZONE: data = static_cast<uint8_t *>(Z_Malloc(size)); break;
    case LOAD_HUNK: data = static_cast<uint8_t *>(Hunk_Alloc(size, stem)); break;
    case LOAD_TEMPORARY: data = static_cast<uint8_t *>(Hunk_ScratchAlloc(size)); break;
    case LOAD_CACHE:
      if (cache) data = static_cast<uint8_t *>(Cache_Alloc(cache, size, stem));
      else destination = -1;
      break;
    case LOAD_BUFFER:
      // The terminator counts: a 1024-byte buffer takes a file of up to 1023 bytes, and a larger
      // file goes to scratch memory instead.
      if (!buffer) destination = -1;
      else data = size <= buffer_size ? buffer : static_cast<uint8_t *>(Hunk_ScratchAlloc(size));
      break;
    default: destination = -1; break;
  }
  // Tested before data, which is null here as well, so that a bad request is not reported as lack
  // of memory.
  if (destination == -1) {
    COM_CloseHandle(handle);
    Sys_Fatal("COM_LoadFile: bad usehunk");
  }
  if (!data) {
    COM_CloseHandle(handle);
    Sys_Fatal("COM_LoadFile: not enough space for %s", name);
  }
  // Ends the data with a zero, so text files can be read as strings; the read below stops just
  // before it.
  data[length] = 0;
  Draw_DiscOn();
  int got = Sys_FdRead(handle, data, length);
  // Closed and the disc sign taken down before the length check, so a short read leaves neither
  // behind.
  COM_CloseHandle(handle);
  Draw_DiscOff();
  if (got != length) Sys_Fatal("COM_LoadFile: read %i of %i bytes of %s", got, length, name);
  return data;
}

uint8_t *COM_LoadFile(const char *name, int destination) {
  return LoadFile(name, destination, nullptr, nullptr, 0);
}

uint8_t *COM_LoadOnHunk(const char *name) { return COM_LoadFile(name, LOAD_HUNK); }

uint8_t *COM_LoadTemporary(const char *name) { return COM_LoadFile(name, LOAD_TEMPORARY); }

void COM_LoadIntoCache(const char *name, cache_handle *cache) {
  // The result is reached through the cache handle, so the returned pointer is dropped.
  LoadFile(name, LOAD_CACHE, cache, nullptr, 0);
}

// The caller must use the returned pointer: it differs from buffer when the file did not fit.
uint8_t *COM_LoadIntoBuffer(const char *name, uint8_t *buffer, int size) {
  return LoadFile(name, LOAD_BUFFER, nullptr, buffer, size);
}

// --- writing files ---

bool COM_GameDirPath(const char *name, const char *extension, char (&path)[FS_PATH_SIZE]) {
  // Adds the full extension length even when the name already ends in it, so a path near the limit
  // may be refused although it would fit.
  if (!FormatPath(path, "%s/%s", game_dir, name) || std::strlen(path) + std::strlen(extension) >= FS_PATH_SIZE)
    return false;
  COM_EnsureExtension(path, FS_PATH_SIZE, extension);
  return true;
}

void COM_WriteFile(const char *name, const void *data, int length) {
  char path[FS_PATH_SIZE];
  // A refused name is reported on the console and nothing is written.
  if (!NameStaysInTree(name)) {
    Con_PlainMessage("COM_WriteFile: refused to write %s\n", name);
    return;
  }
  if (!FormatPath(path, "%s/%s", game_dir, name)) {
    Con_PlainMessage("COM_WriteFile: path too long for %s\n", name);
    return;
  }
  // Makes the game directory itself; a subdirectory within name must exist already.
  Sys_MakeDir(game_dir);
  int handle = Sys_FdOpenWrite(path);
  Con_DevMessage(DEVFLAG_FILEIO, "COM_WriteFile: %s\n", path);
  int written = Sys_FdWrite(handle, data, length);
  Sys_FdClose(handle);
  // A short write is reported but not returned, so callers cannot tell it from success.
  if (written != length) Con_PlainMessage("COM_WriteFile: error writing %s\n", path);
}

void COM_MakeDirs(const char *path) {
  char copy[FS_PATH_SIZE * 4];
  Str_AssignBounded(copy, path, sizeof copy);
  // Starting at the second character skips a leading slash. For "a/b/c.txt" it makes "a" and
  // "a/b"; the last part is taken as a file name and not created.
  for (char *p = copy + 1; *p; p++) {
    if (*p != '/') continue;
    *p = 0;
    Sys_MakeDir(copy);
    *p = '/';
  }
}

void COM_DuplicateFile(const char *from, const char *to) {
  int in;
  int remaining = Sys_FdOpenRead(from, &in);
  if (in == -1) return;
  // The copy keeps the directory layout of the original, which may not exist in the target yet.
  COM_MakeDirs(to);
  int out = Sys_FdOpenWrite(to);
  uint8_t chunk[4096];
  while (remaining > 0) {
    // The last piece is shorter: 10000 bytes go as 4096, 4096 and 1808.
    int n = remaining < static_cast<int>(sizeof chunk) ? remaining : static_cast<int>(sizeof chunk);
    int got = Sys_FdRead(in, chunk, n);
    if (got != n || Sys_FdWrite(out, chunk, n) != n) {
      // A short copy would pass for a fresh one; leave nothing behind.
      Sys_FdClose(in);
      Sys_FdClose(out);
      std::remove(to);
      Sys_Fatal("COM_DuplicateFile: couldn't copy %s to %s", from, to);
    }
    remaining -= n;
  }
  Sys_FdClose(in);
  Sys_FdClose(out);
}

// --- file lists ---

char **COM_ListFiles(const char *pattern, int *count, int required, int excluded) {
  int found = 0;
  // The first pass counts so that the list can be allocated in one block. Names ending in a dot
  // are left out, which covers "." and "..".
  for (const char *p = Sys_BeginFind(pattern, required, excluded); p;
       p = Sys_ContinueFind(required, excluded)) {
    size_t n = Str_CharCount(p);
    if (n && p[n - 1] != '.') found++;
  }
  Sys_EndFind();
  *count = 0;
  if (!found) return nullptr;
  // The extra slot stays null and ends the list.
  auto **list = static_cast<char **>(std::calloc(found + 1, sizeof(char *)));
  if (!list) Sys_Fatal("COM_ListFiles: not enough memory for %i names", found);
  int filled = 0;
  // The directory may have changed since the count: fill at most that many.
  for (const char *p = Sys_BeginFind(pattern, required, excluded); p && filled < found;
       p = Sys_ContinueFind(required, excluded)) {
    size_t n = Str_CharCount(p);
    if (!n || p[n - 1] == '.') continue;
    char *copy = static_cast<char *>(std::malloc(n + 1));
    if (!copy) Sys_Fatal("COM_ListFiles: not enough memory for %s", p);
    // Runs up to and including n, so the terminator is copied as well.
    for (size_t i = 0; i <= n; i++) copy[i] = static_cast<char>(Char_ToLower(p[i]));
    list[filled++] = copy;
  }
  Sys_EndFind();
  *count = filled + 1;
  // The count includes the null at the end: three names give 4. When nothing was found the list is
  // null and the count 0.
  return list;
}

void COM_FreeFileList(char **list, int count) {
  if (!list) return;
  // The count may include the null at the end, as free accepts null.
  for (int i = 0; i < count; i++) std::free(list[i]);
  std::free(list);
}

int COM_FileListHas(const char *name, int count, char **list) {
  if (!list) return 0;
  // Stops at the null end as well as at count, so the count from COM_ListFiles can be passed
  // unchanged.
  for (int i = 0; i < count && list[i]; i++)
    if (!Str_DiffersNoCase(list[i], name)) return 1;
  return 0;
}

// Steps through the directories to list: null starts with game_dir, and passing back the previous
// result gives the next directory entry of the search path, packs skipped. Null ends the walk.
const char *COM_NextSearchDir(const char *previous) {
  if (!previous) return game_dir;
  pathentry *e = search_path;
  // Entries are matched by address, not by text, so previous must be the pointer returned before,
  // not a copy of it.
  if (previous != game_dir) {
    while (e && e->dirname != previous) e = e->next;
    if (!e) return nullptr;
    e = e->next;
  }
  for (; e; e = e->next)
    if (!e->pack) return e->dirname;
  return nullptr;
}

// --- console commands ---

void COM_ShowSearchPath_f() {
  Con_PlainMessage("Current search path:\n");
  for (pathentry *e = search_path; e; e = e->next) {
#if ENGINE_BVDOS
    // The game directory's entries above the line, the kept ones below.
    if (e == base_search_path) Con_PlainMessage("----------\n");
#endif
    if (e->pack) Con_PlainMessage("%s (%i files)\n", e->pack->path, e->pack->filecount);
    else Con_PlainMessage("%s\n", e->dirname);
  }
}

void COM_ListDirectory_f() {
  // Without an argument the command lists everything that "*.*" matches.
  const char *pattern = Cmd_ArgCount() > 1 ? Cmd_Arg(1) : "*.*";
  for (const char *dir = COM_NextSearchDir(nullptr); dir; dir = COM_NextSearchDir(dir)) {
    char path[1024];
    Com_sprintf(path, sizeof path, "%s/%s", dir, pattern);
    // Separators are unified after joining, so a pattern typed with backslashes works too.
    for (char *p = path; *p; p++)
      if (*p == '\\') *p = '/';
    Con_PlainMessage("Directory of %s\n", path);
    Con_PlainMessage("----\n");
    int count;
    char **list = COM_ListFiles(path, &count, 0, 0);
    // Runs to the null end instead of count, which includes that null; a null list prints nothing.
    for (int i = 0; list && list[i]; i++) Con_PlainMessage("%s\n", COM_FileNamePart(list[i]));
    COM_FreeFileList(list, count);
    Con_PlainMessage("\n");
  }
}
