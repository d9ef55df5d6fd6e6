// Seam for the file system until it is built: no file is found.
#include "core/files.h"
#include "core/wad.h"

pathentry *search_path;
char game_dir[FS_PATH_SIZE];
int32_t last_file_size = -1;
int32_t mod_dir_count;

void COM_Startup(const char *, const char *) {}
void COM_AddSearchDir(const char *) {}
void COM_ClosePack(packfile *) {}
uint8_t *COM_LoadOnHunk(const char *) { return nullptr; }
char **COM_ListFiles(const char *, int *count, int, int) {
  *count = 0;
  return nullptr;
}
void COM_FreeFileList(char **, int) {}

void W_LoadWadFile(const char *) {}

#include "core/sys.h"
void Sys_AppendLog(const char *, const char *, ...) {}
