// System layer: raw file handles, the directory search and the log file on
// the host's file system.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/sys.h"

// Opens path with flags and keeps the descriptor only when it names a
// regular file.  O_NONBLOCK keeps a FIFO from blocking the open; it is
// cleared again once the file is known to be regular.
static int OpenRegular(const char *path, int flags, struct stat *st) {
  int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  if (fstat(fd, st) != 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return -2;
  }
  if (!S_ISREG(st->st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

int Sys_FdOpenRead(const char *path, int *handle) {
  struct stat st;
  int fd = OpenRegular(path, O_RDONLY, &st);
  if (fd == -2) Sys_Fatal("Error fstating %s", path);
  // A length the engine's 32-bit sizes cannot hold counts as unreadable.
  if (fd >= 0 && st.st_size > INT_MAX - 1) {
    close(fd);
    fd = -1;
  }
  *handle = fd;
  return fd < 0 ? -1 : static_cast<int>(st.st_size);
}

int Sys_FdOpenWrite(const char *path) {
  struct stat st;
  int fd = OpenRegular(path, O_RDWR | O_CREAT, &st);
  if (fd < 0) Sys_Fatal("Error opening %s: %s", path, std::strerror(errno));
  if (ftruncate(fd, 0) != 0) {
    int saved = errno;
    close(fd);
    Sys_Fatal("Error opening %s: %s", path, std::strerror(saved));
  }
  return fd;
}

void Sys_FdClose(int handle) { close(handle); }

int Sys_FdSeek(int handle, int position) {
  return static_cast<int>(lseek(handle, position, SEEK_SET));
}

int Sys_FdRead(int handle, void *dest, int count) {
  int done = 0;
  while (done < count) {
    ssize_t n = read(handle, static_cast<char *>(dest) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return done ? done : -1;
    if (n == 0) break;
    done += static_cast<int>(n);
  }
  return done;
}

int Sys_FdWrite(int handle, const void *data, int count) {
  int done = 0;
  while (done < count) {
    ssize_t n = write(handle, static_cast<const char *>(data) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return done ? done : -1;
    done += static_cast<int>(n);
  }
  return done;
}

int Sys_ModifiedTime(const char *path) {
  struct stat st;
  if (stat(path, &st) != 0) return -1;
  return static_cast<int>(st.st_mtime);
}

void Sys_MakeDir(const char *path) { mkdir(path, 0777); }

void Sys_AppendLog(const char *path, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  char small[1024];
  va_list copy;
  va_copy(copy, ap);
  int length = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  std::string text;
  if (length >= static_cast<int>(sizeof small)) {
    text.resize(length + 1);
    std::vsnprintf(text.data(), text.size(), format, ap);
    text.resize(length);
  } else if (length > 0) {
    text.assign(small, length);
  }
  va_end(ap);
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return;
  Sys_FdWrite(fd, text.data(), static_cast<int>(text.size()));
  close(fd);
}

// --- directory search ---

enum { FIND_NAME_MAX = 259, FIND_DIR_SIZE = 256 };

// One search at a time: the matching names are read when the search
// begins, in a fixed order, and handed out one by one.
static struct {
  int open = -1;  // -1 closed, 0 open, else the last begin failed
  char directory[FIND_DIR_SIZE];
  bool has_directory;
  std::vector<std::string> names;
  size_t next;
  char result[FIND_DIR_SIZE + 1 + FIND_NAME_MAX + 1];
} find_state;

static int FoldCase(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// "*" matches any run of characters, "?" any one, letters ignore case.
static bool WildMatch(const char *pattern, const char *name) {
  const char *star = nullptr, *resume = nullptr;
  while (*name) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || (*pattern && FoldCase(*pattern) == FoldCase(*name))) {
      pattern++;
      name++;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') pattern++;
  return *pattern == 0;
}

// DOS rule: a pattern ending in ".*" also matches names without a dot, so
// "*.*" matches every name and "readme.*" matches readme.
static bool DosMatch(const char *pattern, const char *name) {
  if (WildMatch(pattern, name)) return true;
  size_t n = std::strlen(pattern);
  if (n < 2 || std::strcmp(pattern + n - 2, ".*") != 0 || std::strchr(name, '.')) return false;
  std::string stem(pattern, n - 2);
  return WildMatch(stem.c_str(), name);
}

static int Attributes(const char *path, const char *name) {
  struct stat st;
  int attr = 0;
  if (name[0] == '.') attr |= SYS_ATTR_HIDDEN;
  if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) attr |= SYS_ATTR_DIRECTORY;
  if (access(path, W_OK) != 0) attr |= SYS_ATTR_READONLY;
  return attr;
}

static bool Accepted(int attr, int required, int excluded) {
  // What the DOS search itself returns: normal and read-only entries, plus
  // hidden ones when asked for, plus directories unless excluded.
  if ((attr & SYS_ATTR_HIDDEN) && !(required & SYS_ATTR_HIDDEN)) return false;
  if ((attr & SYS_ATTR_DIRECTORY) && (excluded & SYS_ATTR_DIRECTORY)) return false;
  for (int bit : {SYS_ATTR_DIRECTORY, SYS_ATTR_READONLY, SYS_ATTR_HIDDEN, SYS_ATTR_SYSTEM}) {
    if ((attr & bit) ? (excluded & bit) : (required & bit)) return false;
  }
  return true;
}

const char *Sys_BeginFind(const char *pattern, int required, int excluded) {
  if (find_state.open == 0) Sys_Fatal("Sys_BeginFind without close");
  find_state.names.clear();
  find_state.next = 0;
  find_state.open = 1;
  const char *slash = std::strrchr(pattern, '/');
  size_t dirlen = slash ? static_cast<size_t>(slash - pattern) : 0;
  if (dirlen >= FIND_DIR_SIZE) return nullptr;
  std::memcpy(find_state.directory, pattern, dirlen);
  find_state.directory[dirlen] = 0;
  find_state.has_directory = slash != nullptr;
  const char *mask = slash ? slash + 1 : pattern;
  DIR *dir = opendir(slash ? (dirlen ? find_state.directory : "/") : ".");
  if (!dir) return nullptr;
  while (dirent *e = readdir(dir)) {
    if (std::strlen(e->d_name) > FIND_NAME_MAX) continue;
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    if (DosMatch(mask, e->d_name)) find_state.names.emplace_back(e->d_name);
  }
  closedir(dir);
  std::sort(find_state.names.begin(), find_state.names.end());
  find_state.open = 0;
  return Sys_ContinueFind(required, excluded);
}

const char *Sys_ContinueFind(int required, int excluded) {
  if (find_state.open != 0) return nullptr;
  while (find_state.next < find_state.names.size()) {
    const char *name = find_state.names[find_state.next++].c_str();
    // A pattern without a directory searches the current one and gives
    // bare names.
    if (find_state.has_directory)
      std::snprintf(find_state.result, sizeof find_state.result, "%s/%s",
                    find_state.directory, name);
    else
      std::snprintf(find_state.result, sizeof find_state.result, "%s", name);
    if (Accepted(Attributes(find_state.result, name), required, excluded))
      return find_state.result;
  }
  return nullptr;
}

void Sys_EndFind() {
  find_state.open = -1;
  find_state.names.clear();
}
