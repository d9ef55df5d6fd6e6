// The module loader: a module's segments are copied into fresh memory,
// relocated with every import bound by name (see dxe.h for the order),
// protected as its program headers ask, and its start-up functions run.
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/dxe/dxe.h"

namespace {
struct module {
  uint8_t *mapping = nullptr;  // the whole span
  size_t mapped = 0;
  uint8_t *base = nullptr;  // where the file's address 0 lies
  dxe_image image;
  std::vector<void *> libs;  // the needed libraries, opened for this module
  bool global = false;
};

const dxe_symbol *exports;
dxe_unresolved_fn unresolved_handler;
std::vector<module *> modules;  // every open module, in the order opened
std::string last_error;

void *FromTable(const dxe_symbol *table, const std::string &name) {
  for (const dxe_symbol *e = table; e && e->name; e++)
    if (e->name[0] == '_' && name == e->name + 1) return e->address;
  return nullptr;
}

void *Defined(const module &m, const std::string &name) {
  for (const dxe_elf_symbol &s : m.image.symbols)
    if (s.defined && s.name == name) return m.base + s.value;
  return nullptr;
}

// A symbol that the library itself defines, not one of the libraries it
// depends on (the C library among them).
void *FromLibrary(void *lib, const std::string &name) {
  void *address = dlsym(lib, name.c_str());
  link_map *own = nullptr, *holder = nullptr;
  Dl_info info;
  if (!address || dlinfo(lib, RTLD_DI_LINKMAP, &own) != 0 ||
      !dladdr1(address, &info, reinterpret_cast<void **>(&holder), RTLD_DL_LINKMAP) ||
      holder != own)
    return nullptr;
  return address;
}

void *Lookup(const module &m, const std::string &name) {
  if (void *a = FromTable(exports, name)) return a;
  if (void *a = FromTable(dxe_standin_exports, name)) return a;
  for (const module *other : modules)
    if (other->global)
      if (void *a = Defined(*other, name)) return a;
  for (void *lib : m.libs)
    if (void *a = FromLibrary(lib, name)) return a;
  return nullptr;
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

int Protection(uint32_t flags) {
  return ((flags & PF_R) ? PROT_READ : 0) | ((flags & PF_W) ? PROT_WRITE : 0) |
         ((flags & PF_X) ? PROT_EXEC : 0);
}

void Release(module *m) {
  for (void *lib : m->libs) dlclose(lib);
  if (m->mapping) munmap(m->mapping, m->mapped);
  delete m;
}

// Maps the span, below 4 GB where the host allows (a DOS program's
// modules live in its 32-bit address space, and a module may hand out
// addresses of its own memory as 32-bit values), and copies the segments.
bool Map(module *m, const std::vector<uint8_t> &bytes) {
  const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
  const dxe_image &im = m->image;
  uint64_t low = im.low / page * page;
  m->mapped = size_t((im.high - low + page - 1) / page * page);
  void *p = mmap(nullptr, m->mapped, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  if (p == MAP_FAILED)
    p = mmap(nullptr, m->mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
  m->mapping = static_cast<uint8_t *>(p);
  m->base = m->mapping - low;
  for (const dxe_segment &s : im.segments)
    std::memcpy(m->base + s.vaddr, bytes.data() + s.offset, s.filesz);
  return true;
}

// Gives each page the union of the protections of the segments on it, then
// makes the read-only-after-relocation range read-only.
void Protect(module *m) {
  const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
  const dxe_image &im = m->image;
  uint64_t low = im.low / page * page;
  std::vector<int> prot(m->mapped / page, PROT_NONE);
  for (const dxe_segment &s : im.segments)
    for (uint64_t a = s.vaddr / page * page; a < s.vaddr + s.memsz; a += page)
      prot[(a - low) / page] |= Protection(s.flags);
  for (size_t i = 0; i < prot.size(); i++) mprotect(m->mapping + i * page, page, prot[i]);
  uint64_t start = (im.relro + page - 1) / page * page;
  uint64_t end = (im.relro + im.relro_size) / page * page;
  if (im.relro_size && end > start) mprotect(m->base + start, end - start, PROT_READ);
}

// Binds every import; the count of those nobody provides.
int Relocate(module *m) {
  const dxe_image &im = m->image;
  std::vector<uint64_t> address(im.symbols.size(), 0);
  int missing = 0;
  for (size_t k = 1; k < im.symbols.size(); k++) {
    const dxe_elf_symbol &s = im.symbols[k];
    if (s.defined) {
      address[k] = uint64_t(m->base + s.value);
      continue;
    }
    if (s.name.empty()) continue;
    void *a = Lookup(*m, s.name);
    if (!a && !s.weak) {
      missing++;
      if (unresolved_handler) a = unresolved_handler(s.name.c_str());
    }
    address[k] = uint64_t(a);
  }
  for (const dxe_reloc &r : im.relocs) {
    uint64_t value = r.type == R_X86_64_RELATIVE ? uint64_t(m->base) + uint64_t(r.addend)
                                                 : address[r.symbol] + uint64_t(r.addend);
    std::memcpy(m->base + r.offset, &value, sizeof value);
  }
  return missing;
}

using start_fn = void (*)();

start_fn Function(const module *m, uint64_t address) {
  return reinterpret_cast<start_fn>(m->base + address);
}

// The entries of a start-up or close-down table; 0 and -1 are no entry.
std::vector<start_fn> Table(const module *m, uint64_t array, uint64_t count) {
  std::vector<start_fn> out;
  for (uint64_t i = 0; i < count; i++) {
    uint64_t v;
    std::memcpy(&v, m->base + array + i * 8, 8);
    if (v != 0 && v != ~uint64_t(0)) out.push_back(reinterpret_cast<start_fn>(v));
  }
  return out;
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
  auto *m = new module;
  std::string why;
  if (!dxe_read_image(bytes.data(), bytes.size(), &m->image, &why)) {
    last_error = file + ": " + why;
    Release(m);
    return nullptr;
  }
  for (const std::string &lib : m->image.needed) {
    // A needed library stays loaded once opened: one that starts threads
    // of its own (a renderer's) cannot be unloaded under them.
    void *h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!h) {
      last_error = file + ": cannot open " + lib;
      Release(m);
      return nullptr;
    }
    m->libs.push_back(h);
  }
  if (!Map(m, bytes)) {
    last_error = file + ": out of memory";
    Release(m);
    return nullptr;
  }
  int missing = Relocate(m);
  Protect(m);
  if (missing) last_error = file + ": " + std::to_string(missing) + " unresolved symbol(s)";
  m->global = (mode & DXE_MODE_GLOBAL) != 0;
  modules.push_back(m);
  if (m->image.init) Function(m, m->image.init)();
  for (start_fn f : Table(m, m->image.init_array, m->image.init_count)) f();
  return m;
}

static module *Find(void *handle) {
  auto it = std::find(modules.begin(), modules.end(), static_cast<module *>(handle));
  return it == modules.end() ? nullptr : *it;
}

void *dxe_sym(void *handle, const char *name) {
  if (!name) return nullptr;
  const char *plain = name[0] == '_' ? name + 1 : name;
  if (!handle) {  // the global symbol space: every module opened global
    for (const module *m : modules)
      if (m->global)
        if (void *a = Defined(*m, plain)) return a;
    return nullptr;
  }
  module *m = Find(handle);
  return m ? Defined(*m, plain) : nullptr;
}

int dxe_close(void *handle) {
  module *m = Find(handle);
  if (!m) return -1;
  std::vector<start_fn> fini = Table(m, m->image.fini_array, m->image.fini_count);
  for (auto it = fini.rbegin(); it != fini.rend(); ++it) (*it)();
  if (m->image.fini) Function(m, m->image.fini)();
  modules.erase(std::find(modules.begin(), modules.end(), m));
  Release(m);
  return 0;
}

const char *dxe_error() { return last_error.c_str(); }
