// The runtime library's module loader of the stand-in.  A run-time module
// (DXE file) is a shared object the project builds, loaded by a loader of
// our own rather than the host's: its segments are copied into memory
// below 4 GB, and every symbol it imports is bound first to the registered
// export table, then to the stand-in's own table, then to modules opened
// earlier with DXE_MODE_GLOBAL, and last to what the libraries it names as
// needed define themselves (never to the C library they depend on).  A
// name nobody provides goes to the unresolved-symbol handler, whose
// address is bound in its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One name/address pair offered to modules; names carry the object
// format's leading underscore ("_malloc").  A table ends with a null name.
struct dxe_symbol {
  const char *name;
  void *address;
};

enum { DXE_MODE_GLOBAL = 0x100 };

void dxe_register_exports(const dxe_symbol *table);

// What the stand-in itself offers to modules (its host audio sink, ...).
extern const dxe_symbol dxe_standin_exports[];

// Called once per unresolved symbol; returns the address to bind in its
// place, and the module still loads.
using dxe_unresolved_fn = void *(*)(const char *name);
void dxe_set_unresolved_handler(dxe_unresolved_fn handler);

// Opens a module; a path without "/" is looked up in the current
// directory ("gl.dxe" opens "./gl.dxe").  Null on failure (dxe_error).
void *dxe_open(const char *path, int mode);
// A symbol by its underscored name ("_AU_search" finds AU_search); a null
// handle searches every module opened with DXE_MODE_GLOBAL.
void *dxe_sym(void *handle, const char *name);
int dxe_close(void *handle);
const char *dxe_error();

// A module file as the loader sees it, read from its program and section
// headers.  Addresses are the file's own (relative to the load base).
struct dxe_segment {
  uint64_t vaddr, memsz, offset, filesz;
  uint32_t flags;  // PF_R, PF_W, PF_X
};
struct dxe_elf_symbol {
  std::string name;
  uint64_t value;
  bool defined, weak;
};
struct dxe_reloc {
  uint64_t offset;
  uint32_t type, symbol;
  int64_t addend;
};
struct dxe_image {
  std::vector<dxe_segment> segments;
  uint64_t low = 0, high = 0;  // the span of the segments
  uint64_t relro = 0, relro_size = 0;
  std::vector<dxe_elf_symbol> symbols;  // by dynamic symbol index
  std::vector<dxe_reloc> relocs;
  std::vector<std::string> needed;
  uint64_t init = 0, fini = 0;  // DT_INIT, DT_FINI; 0 when absent
  uint64_t init_array = 0, init_count = 0, fini_array = 0, fini_count = 0;
};

// Reads a module file.  False, with a reason, when the bytes are not a
// well-formed shared object of this host or use what the loader does not
// support (thread-local storage, relocation kinds other than those of
// position-independent code).
bool dxe_read_image(const uint8_t *data, size_t size, dxe_image *out, std::string *error);
