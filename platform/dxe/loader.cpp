// The module loader: dlopen with the unresolved-symbol check first.
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/dxe/dxe.h"

namespace {
const dxe_symbol *exports;
dxe_unresolved_fn unresolved_handler;
std::vector<void *> global_modules;
std::string last_error;

bool Exported(const std::string &name) {
  for (const dxe_symbol *e = exports; e && e->name; e++)
    if (e->name[0] == '_' && name == e->name + 1) return true;
  return false;
}

bool ReadFile(const std::string &path, std::vector<uint8_t> *out) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  // No module of this program comes near this size; a bigger file is
  // refused rather than read whole.
  const size_t kMaxModule = size_t(256) << 20;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && out->size() <= kMaxModule)
    out->insert(out->end(), buf, buf + n);
  bool ok = !std::ferror(f) && out->size() <= kMaxModule;
  std::fclose(f);
  return ok;
}

// Asks the handler about every import nobody provides; the count of them.
int ReportUnresolved(const std::vector<std::string> &undefined,
                     const std::vector<std::string> &needed) {
  std::vector<void *> libs;
  for (const std::string &lib : needed) {
    void *h = dlopen(lib.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    if (!h) h = dlopen(lib.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (h) libs.push_back(h);
  }
  int missing = 0;
  for (const std::string &name : undefined) {
    bool found = Exported(name);
    for (size_t i = 0; !found && i < global_modules.size(); i++)
      found = dlsym(global_modules[i], name.c_str()) != nullptr;
    for (size_t i = 0; !found && i < libs.size(); i++)
      found = dlsym(libs[i], name.c_str()) != nullptr;
    if (found) continue;
    missing++;
    if (unresolved_handler) unresolved_handler(name.c_str());
  }
  for (void *h : libs) dlclose(h);
  return missing;
}
}  // namespace

void dxe_register_exports(const dxe_symbol *table) { exports = table; }

void dxe_set_unresolved_handler(dxe_unresolved_fn handler) { unresolved_handler = handler; }

void *dxe_open(const char *path, int mode) {
  std::string file = std::strchr(path, '/') ? path : std::string("./") + path;
  std::vector<uint8_t> bytes;
  if (!ReadFile(file, &bytes)) {
    last_error = file + ": cannot read";
    return nullptr;
  }
  std::vector<std::string> undefined, needed;
  std::string why;
  if (!dxe_read_imports(bytes.data(), bytes.size(), &undefined, &needed, &why)) {
    last_error = file + ": " + why;
    return nullptr;
  }
  if (int missing = ReportUnresolved(undefined, needed)) {
    last_error = file + ": " + std::to_string(missing) + " unresolved symbol(s)";
    return nullptr;
  }
  void *h = dlopen(file.c_str(), RTLD_NOW | ((mode & DXE_MODE_GLOBAL) ? RTLD_GLOBAL : RTLD_LOCAL));
  if (!h) {
    const char *e = dlerror();
    last_error = e ? e : file + ": cannot open";
    return nullptr;
  }
  if ((mode & DXE_MODE_GLOBAL) &&
      std::find(global_modules.begin(), global_modules.end(), h) == global_modules.end())
    global_modules.push_back(h);
  return h;
}

void *dxe_sym(void *handle, const char *name) {
  if (!handle || !name) return nullptr;
  return dlsym(handle, name[0] == '_' ? name + 1 : name);
}

int dxe_close(void *handle) {
  if (!handle) return -1;
  auto it = std::find(global_modules.begin(), global_modules.end(), handle);
  if (it != global_modules.end()) global_modules.erase(it);
  return dlclose(handle);
}

const char *dxe_error() { return last_error.c_str(); }
